#include "platform/HostEnvironment.h"

#include <windows.h>

namespace mendrel {

// Windows keeps the command line as one text; skip the program's own name (quoted or
// not) and the blanks after it, and keep the rest exactly as it was given.
QString hostArgumentText() {
    const QString commandLine = QString::fromWCharArray(GetCommandLineW());
    qsizetype position = 0;
    if (commandLine.startsWith(u'"')) {
        const qsizetype closing = commandLine.indexOf(u'"', 1);
        position = closing < 0 ? commandLine.size() : closing + 1;
    } else {
        while (position < commandLine.size() && commandLine[position] != u' ' &&
               commandLine[position] != u'\t')
            ++position;
    }
    while (position < commandLine.size() &&
           (commandLine[position] == u' ' || commandLine[position] == u'\t'))
        ++position;
    return commandLine.mid(position);
}

} // namespace mendrel
