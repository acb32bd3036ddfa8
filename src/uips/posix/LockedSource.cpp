/*
 * Opens and locks the file a patch is applied to, then records its status as the baseline that
 * unchangedSince compares with later. The flock lock is advisory and holds back only programs that
 * take it too, so the later comparison is what notices other writers.
 */
#include "uips/posix/LockedSource.h"

#include "platform/replacement/posix/SystemCalls.h"

#include <cerrno>
#include <ctime>
#include <sys/file.h>

namespace mendrel::uips::posix {

namespace {

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::variant<LockedSource, replacement::FileError>
openLockedSource(const std::filesystem::path& path) {
    for (;;) {
        auto opened = replacement::openToRead(path);
        if (auto* error = std::get_if<replacement::FileError>(&opened))
            return *error;
        auto& file = std::get<replacement::ReadableFile>(opened);
        const int descriptor = file.file.get();
        // A filesystem without locks is patched without one; the last check still holds.
        while (::flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat locked;
        struct stat named;
        if (::fstat(descriptor, &locked) != 0)
            return replacement::posix::fileError(path, "cannot read the file");
        // Device and inode together identify a file. If the name was replaced or removed during
        // the wait for the lock, the loop opens it afresh.
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
            named.st_ino == locked.st_ino) {
            // The size is taken again under the lock, as the file may have changed while this call
            // waited.
            file.size = static_cast<std::uint64_t>(locked.st_size);
            return LockedSource{std::move(file), locked};
        }
    }
}

std::optional<replacement::FileError> unchangedSince(const std::filesystem::path& path,
                                                     const LockedSource& source) {
    const struct stat& read = source.status;
    struct stat now;
    struct stat named;
    // Identity is checked through the name, size and times through the open descriptor. The change
    // time also shows a write whose modification time was set back afterwards. A failed stat
    // counts as changed.
    if (::fstat(source.file.file.get(), &now) == 0 && ::stat(path.c_str(), &named) == 0 &&
        named.st_dev == read.st_dev && named.st_ino == read.st_ino && now.st_size == read.st_size &&
        sameTime(now.st_mtim, read.st_mtim) && sameTime(now.st_ctim, read.st_ctim))
        return std::nullopt;
    return replacement::FileError{path, "changed while it was being patched; nothing was written"};
}

} // namespace mendrel::uips::posix
