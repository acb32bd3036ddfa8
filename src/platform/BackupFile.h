#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mendrel {

// Why the patch tool would not put a new file in place of `path`, in its own words: gone, not a
// regular file, read-only, another user's, or a file with several names. Nothing when it would.
// Asked before a backup is made, so that no backup replaces an older one for a file that will
// not be patched.
std::optional<QString> whyFileCannotBeReplaced(const QString& path);

// Told how many bytes of how many are copied; returning false stops the copy.
using BackupProgress = std::function<bool(std::uint64_t copied, std::uint64_t total)>;

// Copies `source` to `backup` the way the patch tool writes its files (they share one way of
// replacing a file): complete or not at all, with the owner, group, permissions, access control
// list and extended attributes of `source`, or not made when those cannot be kept; an older
// backup that may not be replaced (one made read-only) is refused. Returns why the copy was not
// made, or nothing when it was; a stopped copy returns a reason too and leaves nothing behind.
std::optional<QString> writeBackupCopy(const QString& source, const QString& backup,
                                       const BackupProgress& progress);

} // namespace mendrel
