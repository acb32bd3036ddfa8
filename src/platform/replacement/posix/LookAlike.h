#pragma once

#include "platform/replacement/Replacement.h"

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <variant>

// Who may read and write a file is part of it: a new file that takes an old one's place, or
// copies it, gets its owner, group, permissions, access control list and extended attributes.
namespace mendrel::replacement::posix {

// What is known of the file to be replaced; nothing when there is none yet, or an error when it
// may not be replaced (see checkReplaceable). A path that cannot be looked at counts as new:
// making the file in its folder then fails with the reason.
std::variant<std::optional<struct stat>, FileError>
replaceableStatus(const std::filesystem::path& destination);

// The file a new one is to look like, and what it was when looked at.
struct LookAlike {
    std::filesystem::path path;
    struct stat status;
};

// Gives the new file `descriptor` the look of `model`. Root keeps the owner; a group the file
// cannot be given, or an access control list that cannot be set, fails with the reason, since
// the file would be open to other people than before; other extended attributes are carried as
// far as this process may set them. An access control list the new file inherited from its
// folder, which `model` lacks, is taken away again. `destination` names the new file's place in
// messages.
std::optional<FileError> giveLookOf(const LookAlike& model, int descriptor,
                                    const std::filesystem::path& destination);

// A file that looks like nothing else gets the permissions any new file gets.
std::optional<FileError> giveNewFileLook(int descriptor, const std::filesystem::path& destination);

} // namespace mendrel::replacement::posix
