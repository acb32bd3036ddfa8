#pragma once

#include <QString>

#include <optional>

namespace mendrel {

// The path of a file's backup copy: the full name followed by ".bak" (game.smc.bak).
QString backupPathFor(const QString& filePath);

// Copies the file to its backup copy, replacing an older copy only once the new one is
// complete, so a failed copy never leaves a half-written backup behind. Returns why the
// copy could not be made, or nothing when it was made.
std::optional<QString> makeBackupCopy(const QString& filePath);

} // namespace mendrel
