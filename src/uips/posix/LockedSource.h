#pragma once

#include "platform/replacement/Replacement.h"

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <variant>

// Another program must not lose its work to a patch: the file a patch is applied to is locked
// (flock, exclusive) for the whole apply, so a second uips.exe on the same file waits and then
// patches the result of the first; and just before the new file takes the old one's place, the
// file must still be the one that was read, with the same size and times.
namespace mendrel::uips::posix {

// The file a patch is applied to, open and locked for as long as the object lives, and what it
// was when it was read.
struct LockedSource {
    replacement::ReadableFile file;
    struct stat status;
};

// Waits for any other uips.exe that works on the same file. Once the lock is had, the name may
// already stand for the file that one put in place: then that one is opened and locked instead.
std::variant<LockedSource, replacement::FileError>
openLockedSource(const std::filesystem::path& path);

// Whether the source is still, under its name, the very file that was read, untouched.
std::optional<replacement::FileError> unchangedSince(const std::filesystem::path& path,
                                                     const LockedSource& source);

} // namespace mendrel::uips::posix
