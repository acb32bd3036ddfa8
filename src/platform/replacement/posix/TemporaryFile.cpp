/*
 * Creates, names, locks and cleans up the file that later takes the destination's place. An
 * unnamed file is tried first and gets a name only in placeAt; otherwise createNamed gives it one
 * at once. A name is passed to the stop-signal cleanup while those signals are held, and withdrawn
 * once the file is placed or removed. The flock taken at creation lasts until the descriptor
 * closes, and removeLeftovers uses it to tell abandoned files from those in use.
 */
#include "platform/replacement/posix/TemporaryFile.h"

#include "platform/replacement/posix/StopCleanup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mendrel::replacement::posix {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = ".mendrel-";
constexpr std::size_t kDigits = 8;

std::string temporaryName(const fs::path& folder) {
    static std::random_device entropy;
    char digits[kDigits + 1];
    // Padding keeps the length fixed: 0x2a gives ".mendrel-0000002a", the 17 characters
    // isTemporaryName expects.
    std::snprintf(digits, sizeof digits, "%08x", entropy());
    return (folder / (std::string(kPrefix) + digits)).native();
}

bool isTemporaryName(std::string_view name) {
    // The exact length and lowercase hex digits keep a user's own file, such as ".mendrel-notes",
    // from being taken for a leftover.
    if (name.size() != kPrefix.size() + kDigits || !name.starts_with(kPrefix))
        return false;
    for (const char digit : name.substr(kPrefix.size())) {
        if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f')))
            return false;
    }
    return true;
}

bool isSameFile(const struct stat& a, const struct stat& b) {
    // Inode numbers are unique only within one device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Locks a named new file as its own. The lock is only had once a run that cleans leftovers has
// let go of it, and that run may have taken the name away meanwhile: then it is not ours.
bool lockAsOwn(int descriptor, const std::string& path) {
    while (::flock(descriptor, LOCK_EX) != 0) {
        // A filesystem without locks has no cleaning runs either.
        if (errno != EINTR)
            return true;
    }
    // The open file is compared with what the name now leads to; if the name is gone, lstat fails
    // and createNamed goes on to another.
    struct stat own;
    struct stat named;
    return ::fstat(descriptor, &own) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           isSameFile(own, named);
}

// A name of its own from the start, for filesystems without unnamed files.
int createNamed(const fs::path& folder, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = temporaryName(folder);
        // O_EXCL makes an existing name fail with EEXIST instead of opening someone else's file.
        const int descriptor =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        if (lockAsOwn(descriptor, path))
            return descriptor;
        ::close(descriptor);
    }
    // The attempts may also have ended in lockAsOwn, which need not leave a fitting errno, so one
    // is set for the caller.
    errno = EEXIST;
    return -1;
}

} // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::create(const fs::path& folder) {
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        // Locked while still unnamed, so the file is already held when giveName makes it visible
        // to a cleaning run.
        while (::flock(unnamed, LOCK_EX) != 0 && errno == EINTR) {
        }
        return std::unique_ptr<TemporaryFile>(new TemporaryFile(folder, {}, unnamed));
    }
    // Filesystems without unnamed files answer in one of these ways, depending on the kernel.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return nullptr;
    std::string path;
    // Held from before the name exists until the constructor has remembered it; a stop in between
    // would leave a file the handler does not know of.
    const StopSignalsHeld held;
    const int named = createNamed(folder, path);
    if (named < 0)
        return nullptr;
    return std::unique_ptr<TemporaryFile>(new TemporaryFile(folder, std::move(path), named));
}

TemporaryFile::TemporaryFile(fs::path folder, std::string path, int descriptor)
    : m_folder(std::move(folder))
    , m_path(std::move(path))
    , m_descriptor(descriptor) {
    if (!m_path.empty())
        rememberUnfinished(m_path);
}

TemporaryFile::~TemporaryFile() {
    const StopSignalsHeld held;
    // This also covers a file that giveName named but rename could not move. One that is still
    // unnamed disappears when its descriptor closes.
    if (!m_path.empty() && !m_placed) {
        ::unlink(m_path.c_str());
        forgetUnfinished();
    }
    ::close(m_descriptor);
}

bool TemporaryFile::placeAt(const fs::path& destination) {
    // Naming, renaming and forgetting happen under one hold. On failure the signals are let
    // through again, and the name is still remembered for the handler.
    StopSignalsHeld held;
    if (m_path.empty() && !giveName())
        return false;
    if (::rename(m_path.c_str(), destination.c_str()) != 0)
        return false;
    m_placed = true;
    forgetUnfinished();
    held.keepForGood();
    return true;
}

// Linking through /proc needs no privilege; without /proc, AT_EMPTY_PATH may still do.
bool TemporaryFile::giveName() {
    const std::string self = "/proc/self/fd/" + std::to_string(m_descriptor);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(m_folder);
        int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(m_descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            m_path = std::move(name);
            rememberUnfinished(m_path);
            return true;
        }
        // Only a name already taken is worth another try; other errors would come back with the
        // next name too.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void TemporaryFile::removeLeftovers(const fs::path& folder) {
    DIR* const entries = ::opendir(folder.c_str());
    if (entries == nullptr)
        return;
    const int folderDescriptor = ::dirfd(entries);
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(entries)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        // O_NONBLOCK keeps a named pipe with such a name from blocking the run, and O_NOFOLLOW
        // makes a symbolic link fail to open.
        const int leftover = ::openat(folderDescriptor, entry->d_name,
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (leftover < 0)
            continue;
        struct stat own;
        struct stat named;
        // LOCK_NB skips a file that a living run holds. The name is compared again after locking,
        // because its owner may have renamed the file into place between the open and the lock.
        if (::fstat(leftover, &own) == 0 && S_ISREG(own.st_mode) && own.st_uid == user &&
            ::flock(leftover, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folderDescriptor, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            isSameFile(own, named))
            ::unlinkat(folderDescriptor, entry->d_name, 0);
        ::close(leftover);
    }
    ::closedir(entries);
}

} // namespace mendrel::replacement::posix
