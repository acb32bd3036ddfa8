#pragma once

#include <QString>
#include <QStringList>

namespace mendrel {

// Turns "description|pattern; pattern|description|pattern" into Qt name filters, in order.
// Patterns match names in any letter case, and "*.*" means every file, as on Windows, also
// names without a full stop. The patterns are no longer fit to show: a dialog lists the
// descriptions alone (QFileDialog::HideNameFilterDetails).
QStringList nameFiltersFromDialogFilter(const QString& filter);

} // namespace mendrel
