#pragma once

#include <QString>

#include <atomic>
#include <optional>

namespace mendrel {

// Why the patch tool would not put a new file in place of `path`, in its own words: not a
// regular file, read-only, another user's, or a file with several names. Nothing when it would.
// Asked before a backup is made, so that no backup replaces an older one for a file that will
// not be patched.
std::optional<QString> whyFileCannotBeReplaced(const QString& path);

// Copies `source` to `backup` the way the patch tool writes its files: the copy is made beside
// the backup without a name (where the filesystem allows; elsewhere with a temporary name that
// every failure and stop removes), gets the source's owner, group and permissions, is flushed
// to disk, and only then takes the backup's name, replacing an older backup whole. Setting
// `stop` (from any thread) ends the copy early. Returns why the copy was not made, or nothing
// when it was; a stopped copy returns a reason too and leaves nothing behind.
std::optional<QString> writeBackupCopy(const QString& source, const QString& backup,
                                       const std::atomic<bool>& stop);

} // namespace mendrel
