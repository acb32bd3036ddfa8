#pragma once

#include <QString>
#include <QStringList>

namespace mendrel {

// Turns "description|pattern; pattern|description|pattern" into Qt name filters, in order.
// "*.*" means every file, as it does on Windows, also for names without a full stop.
QStringList nameFiltersFromDialogFilter(const QString& filter);

} // namespace mendrel
