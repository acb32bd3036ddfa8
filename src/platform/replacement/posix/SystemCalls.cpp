/*
 * Turns errno into error messages and repeats partial reads and writes until a whole span is done.
 * The error helpers build on each other: each ends in withReason, which adds the system's text to
 * the caller's words. They read errno when called, so they must come before any other call that
 * could change it.
 */
#include "platform/replacement/posix/SystemCalls.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace mendrel::replacement::posix {

namespace fs = std::filesystem;

std::string withReason(const std::string& what, int error) {
    return what + " (" + std::generic_category().message(error) + ")";
}

FileError fileError(const fs::path& where, const std::string& what) {
    return FileError{where, withReason(what, errno)};
}

FileError writeError(const fs::path& where) {
    // EDQUOT counts as a full disk too, since the user's remedy is the same.
    if (errno == ENOSPC || errno == EDQUOT)
        return fileError(where, "cannot write the file: its disk is full");
    return fileError(where, "cannot write the file");
}

} // namespace mendrel::replacement::posix

namespace mendrel::replacement {

FileError systemFailure(const std::filesystem::path& where, const std::string& what) {
    return posix::fileError(where, what);
}

FileError writeFailure(const std::filesystem::path& where) {
    return posix::writeError(where);
}

} // namespace mendrel::replacement

namespace mendrel::replacement::posix {

fs::path folderOf(const fs::path& path) {
    // "notes.txt" gives ".", "a/b" gives "a".
    return path.has_parent_path() ? path.parent_path() : ".";
}

bool writeAll(int descriptor, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t written = ::write(descriptor, data.data(), data.size());
        if (written < 0) {
            // An interrupted call wrote nothing, so the same span is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // If 60 of 100 bytes were taken, the next round writes the remaining 40.
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeAllAt(int descriptor, std::span<const std::uint8_t> data, off_t offset) {
    while (!data.empty()) {
        const ssize_t written = ::pwrite(descriptor, data.data(), data.size(), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data = data.subspan(static_cast<std::size_t>(written));
        // The offset must advance with the span, or the rest would overwrite what was just
        // written.
        offset += written;
    }
    return true;
}

bool readAllAt(int descriptor, std::span<std::uint8_t> bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t got = ::pread(descriptor, bytes.data(), bytes.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // End of file is no error to pread and leaves errno alone, so a reason is set for the
            // caller's message.
            if (got == 0)
                errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(got));
        offset += got;
    }
    return true;
}

} // namespace mendrel::replacement::posix
