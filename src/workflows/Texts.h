#pragma once

#include "workflows/PatchTool.h"

#include <QString>

namespace mendrel {

// Texts shared by both panels.
inline const QString kErrorTitle = QStringLiteral("Mendrel Error");

// The file dialogs' filter of ROM images and programs.
inline const QString kRomAndProgramFilter =
    QStringLiteral(
        "Roms and Programs|*.smc; *.swc; *.fig; *.n64; *.v64; *.z64; *.smd; *.bin; *.exe|") +
    QStringLiteral("Super Nintendo Roms|*.smc; *.swc; *.fig|Nintendo64 Roms|*.n64; *.v64; "
                   "*.z64|Mega Drive Roms|*.smd; *.bin|") +
    QStringLiteral("Programs|*.exe|All files|*.*");

// A failed tool run, told in plain words with the tool's own message.
QString toolFailureText(const QString& whatFailed, const PatchToolOutcome& outcome);

} // namespace mendrel
