/*
 * Replaces a file by filling a temporary file in the same folder and renaming it over the
 * destination, so the old content stays whole until the new one is complete. One status, taken at
 * the start of replaceFile, decides whether the destination may be replaced and also serves as the
 * default model for the new file's look. Filling, permissions, flushing and the caller's last
 * check follow in that order, and a FileError from one of them ends the run before the rename. The
 * TemporaryFile then cleans up after itself as it goes out of scope.
 */
#include "platform/replacement/Replacement.h"

#include "platform/replacement/posix/LookAlike.h"
#include "platform/replacement/posix/SystemCalls.h"
#include "platform/replacement/posix/TemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mendrel::replacement {

namespace {

namespace fs = std::filesystem;

using namespace posix;

// What the new file is to look like: `lookAlike` when given, else the file it replaces.
std::variant<std::optional<LookAlike>, FileError>
lookAlikeOf(const Replacement& replacement, const std::optional<struct stat>& existing) {
    // With no model given and no file to replace, the empty optional makes replaceFile choose
    // giveNewFileLook.
    if (replacement.lookAlike.empty()) {
        if (!existing)
            return std::optional<LookAlike>();
        return std::optional<LookAlike>(LookAlike{replacement.destination, *existing});
    }
    struct stat status;
    if (::stat(replacement.lookAlike.c_str(), &status) != 0)
        return fileError(replacement.lookAlike, "cannot read the file");
    return std::optional<LookAlike>(LookAlike{replacement.lookAlike, status});
}

// "." says nothing to the user; the folder's own name does.
FileError folderError(const fs::path& destination) {
    const fs::path folder = folderOf(destination);
    std::error_code ignored;
    // For a bare "notes.txt" the folder is ".", so the current directory is named instead; if that
    // cannot be found out, "." is used after all.
    const fs::path named = destination.has_parent_path() ? folder : fs::current_path(ignored);
    return fileError(named.empty() ? folder : named, "cannot write the folder");
}

} // namespace

std::optional<FileError> checkReplaceable(const fs::path& destination) {
    const auto status = replaceableStatus(destination);
    if (const auto* error = std::get_if<FileError>(&status))
        return *error;
    return std::nullopt;
}

std::uint64_t nameCount(const fs::path& path) {
    struct stat status;
    // stat follows symbolic links, so the names of the target are counted: a file with one extra
    // hard link gives 2, a missing path or a folder 0.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? status.st_nlink : 0;
}

std::optional<FileError> replaceFile(const Replacement& replacement) {
    const fs::path& destination = replacement.destination;
    const auto existing = replaceableStatus(destination);
    if (const auto* error = std::get_if<FileError>(&existing))
        return *error;
    const auto model = lookAlikeOf(replacement, std::get<0>(existing));
    if (const auto* error = std::get_if<FileError>(&model))
        return *error;
    const std::optional<LookAlike>& lookAlike = std::get<0>(model);

    const fs::path folder = folderOf(destination);
    TemporaryFile::removeLeftovers(folder);
    const auto temporary = TemporaryFile::create(folder);
    if (!temporary)
        return folderError(destination);
    const int descriptor = temporary->descriptor();
    // The content goes in while the file still has the mode 0600 it was created with; wider
    // permissions come only after it is complete.
    if (auto filled = replacement.fill(descriptor))
        return filled;
    if (auto looks = lookAlike ? giveLookOf(*lookAlike, descriptor, destination)
                               : giveNewFileLook(descriptor, destination))
        return looks;
    // Without this flush before the rename, a power cut could leave the destination's name on a
    // file whose content never reached the disk.
    if (::fsync(descriptor) != 0)
        return writeError(destination);
    // Asked as late as possible: an error here still leaves the destination untouched.
    if (replacement.lastCheck) {
        if (auto last = replacement.lastCheck())
            return last;
    }
    if (!temporary->placeAt(destination))
        return fileError(destination, "cannot replace the file");

    // The rename itself only lasts through a power cut once the folder is on disk too. The file
    // is in place either way, so a failure here is not reported.
    const OpenFile folderFile(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFile.isOpen())
        ::fsync(folderFile.get());
    return std::nullopt;
}

} // namespace mendrel::replacement
