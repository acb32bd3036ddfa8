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

// The program's argument text as a Windows shell passes it: everything after the
// program's own name, with the quote characters as they were given.
QString hostArgumentText();

// True inside a Flatpak sandbox, which marks itself with this file. There the package's own
// menu entry makes Mendrel the opener of .ips files, and the user's desktop settings are out
// of reach, so the association is not Mendrel's to switch.
bool runsInFlatpakSandbox(const QString& sandboxInfoFile = QStringLiteral("/.flatpak-info"));

// How a host that hands over the arguments already split gives them back as one text:
// each argument in double quotes unless it already begins and ends with one, joined by
// single spaces.
QString argumentTextFromArguments(const QStringList& arguments);

} // namespace mendrel
