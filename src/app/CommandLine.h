#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mendrel {

// What Mendrel answers on its command line without starting: the help for -h or --help, the
// version for -v or --version. Anything else (the one patch path of a double-click among it)
// starts the window, which reads the arguments as the shell gave them. Asked of the
// arguments before any setting or desktop file is written.
std::optional<QString> commandLineAnswer(const QStringList& arguments);

} // namespace mendrel
