#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace mendrel {

// The host's path separator, used wherever a folder and a name are joined for the user
// or for the patch tool.
QChar pathSeparator();

// The part of a path after its last separator; all of it when it has none.
QString nameAfterLastSeparator(const QString& path);

// The folder of the running program with symbolic links resolved, without a trailing
// separator: the patch tool and the readme lie there.
QString programFolder();

// The running program's own file, with symbolic links resolved.
QString programPath();

// True inside a Flatpak sandbox, which marks itself with this file. There the package's own
// menu entry makes Mendrel the opener of .ips files, and the user's desktop settings are out
// of reach, so the association is not Mendrel's to switch.
bool runsInFlatpakSandbox(const QString& sandboxInfoFile = QStringLiteral("/.flatpak-info"));

} // namespace mendrel
