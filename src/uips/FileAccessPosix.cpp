#include "uips/FileAccess.h"
#include "uips/Tool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace mendrel::uips {

namespace {

namespace fs = std::filesystem;

std::string withReason(const std::string& what, int error) {
    return what + " (" + std::generic_category().message(error) + ")";
}

FileError fileError(const fs::path& where, const std::string& what) {
    return FileError{where, withReason(what, errno)};
}

// A write that failed; on a full disk (or quota), what patching needs room for.
FileError writeError(const fs::path& where, std::optional<std::uint64_t> copySize = {}) {
    if (errno == ENOSPC || errno == EDQUOT) {
        if (copySize)
            return fileError(where, "cannot be patched: patching needs room for a complete copy "
                                    "of the file beside it (" +
                                        std::to_string(*copySize) +
                                        " bytes), and its disk has less");
        return fileError(where, "cannot write the file: its disk is full");
    }
    return fileError(where, "cannot write the file");
}

fs::path folderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : ".";
}

class Descriptor {
public:
    explicit Descriptor(int descriptor = -1)
        : m_descriptor(descriptor) {}
    Descriptor(Descriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    ~Descriptor() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

struct OpenedFile {
    Descriptor descriptor;
    std::size_t size = 0;
};

// Opening a named pipe for reading waits for a writer, so the file is opened without waiting and
// only used once it has turned out to be a regular file.
FileResult<OpenedFile> openRegularFile(const fs::path& path) {
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.get() < 0)
        return fileError(path, "cannot read the file");
    struct stat status;
    if (::fstat(descriptor.get(), &status) != 0)
        return fileError(path, "cannot read the file");
    if (S_ISDIR(status.st_mode))
        return FileError{path, "is a folder, not a file"};
    if (!S_ISREG(status.st_mode))
        return FileError{path, "is not a regular file"};
    const int flags = ::fcntl(descriptor.get(), F_GETFL);
    if (flags < 0 || ::fcntl(descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fileError(path, "cannot read the file");
    return OpenedFile{std::move(descriptor), static_cast<std::size_t>(status.st_size)};
}

// Reads up to `size` bytes; fewer when the file has become shorter since.
bool readAll(int descriptor, std::vector<std::uint8_t>& bytes, std::size_t size) {
    bytes.resize(size);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return true;
}

bool writeAll(int descriptor, ips::Bytes data) {
    while (!data.empty()) {
        const ssize_t written = ::write(descriptor, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeAllAt(int descriptor, ips::Bytes data, off_t offset) {
    while (!data.empty()) {
        const ssize_t written = ::pwrite(descriptor, data.data(), data.size(), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data = data.subspan(static_cast<std::size_t>(written));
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
            // Only a file that another program shortened ends early here.
            if (got == 0)
                errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(got));
        offset += got;
    }
    return true;
}

// ---- Stop signals ----------------------------------------------------------------------------

// A temporary file that has a name in the user's folder and that a stop signal must not leave
// behind: a program that is asked to stop (Mendrel's window closing, a terminal's Ctrl+C)
// removes it and leaves the user's file as it was.
char g_unfinishedPath[PATH_MAX];
volatile std::sig_atomic_t g_hasUnfinished = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void removeUnfinishedAndStop(int signalNumber) {
    if (g_hasUnfinished)
        ::unlink(g_unfinishedPath);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signalNumber : kStopSignals)
        sigaddset(&signals, signalNumber);
    return signals;
}

// Stop signals wait while the unfinished file changes hands, so the handler never sees a
// name that is half written.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        const sigset_t signals = stopSignals();
        ::sigprocmask(SIG_BLOCK, &signals, &m_previous);
    }
    ~StopSignalsHeld() { ::sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t m_previous;
};

void removeUnfinishedOnStop() {
    // Past a file-size limit the kernel would otherwise kill us in the middle of the write,
    // leaving a named temporary file behind; as an error it is cleaned up like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = removeUnfinishedAndStop;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kStopSignals) {
        struct sigaction current {};
        // A signal that the starting program wanted ignored stays ignored.
        if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(signalNumber, &action, nullptr);
    }
}

// ---- Mappings ---------------------------------------------------------------------------------

// A mapped input that another program shortens while the tool reads it raises SIGBUS at the first
// page past its new end. That is reported as a failure to read that file, in the tool's usual one
// line, the unfinished file removed, instead of the tool ending as a crash.
struct Mapping {
    std::uint8_t* begin;
    std::size_t size;
    std::string report;
    Mapping* next;
};

Mapping* volatile g_mappings = nullptr;

extern "C" void reportMappingFault(int, siginfo_t* info, void*) {
    const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
    for (const Mapping* mapping = g_mappings; mapping != nullptr; mapping = mapping->next) {
        if (address >= mapping->begin && address < mapping->begin + mapping->size) {
            if (g_hasUnfinished)
                ::unlink(g_unfinishedPath);
            (void)writeAll(STDERR_FILENO,
                           {reinterpret_cast<const std::uint8_t*>(mapping->report.data()),
                            mapping->report.size()});
            ::_exit(kFailure);
        }
    }
    // Any other fault is a fault of the tool: returning repeats it without this handler.
    ::signal(SIGBUS, SIG_DFL);
}

void reportMappingFaults() {
    struct sigaction action {};
    action.sa_sigaction = reportMappingFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

// A whole input mapped into memory, unmapped when the object goes. A fault inside it ends the tool
// with `report`.
class GuardedMapping {
public:
    // Null when the file cannot be mapped (some filesystems cannot map their files).
    static std::unique_ptr<GuardedMapping> map(int descriptor, std::size_t size,
                                               std::string report) {
        void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        reportMappingFaults();
        return std::unique_ptr<GuardedMapping>(
            new GuardedMapping(static_cast<std::uint8_t*>(mapped), size, std::move(report)));
    }

    GuardedMapping(const GuardedMapping&) = delete;
    GuardedMapping& operator=(const GuardedMapping&) = delete;
    ~GuardedMapping() {
        Mapping* volatile* link = &g_mappings;
        while (*link != &m_mapping)
            link = &(*link)->next;
        *link = m_mapping.next;
        ::munmap(m_mapping.begin, m_mapping.size);
    }

    ips::Bytes bytes() const { return {m_mapping.begin, m_mapping.size}; }

private:
    GuardedMapping(std::uint8_t* begin, std::size_t size, std::string report)
        : m_mapping{begin, size, std::move(report), g_mappings} {
        g_mappings = &m_mapping;
    }

    Mapping m_mapping;
};

// The whole of an open regular file: mapped where the filesystem can, read otherwise.
FileResult<InputFile> inputOf(const OpenedFile& file, const fs::path& path) {
    if (file.size == 0)
        return InputFile{};
    std::shared_ptr<const GuardedMapping> mapping =
        GuardedMapping::map(file.descriptor.get(), file.size,
                            "uips.exe: " + path.native() +
                                ": cannot read the file (it became shorter while it was read)\n");
    if (mapping) {
        const ips::Bytes bytes = mapping->bytes();
        return InputFile{bytes, std::move(mapping)};
    }
    auto copy = std::make_shared<std::vector<std::uint8_t>>(file.size);
    if (!readAllAt(file.descriptor.get(), *copy, 0))
        return fileError(path, "cannot read the file");
    return InputFile{*copy, copy};
}

// ---- Temporary files -------------------------------------------------------------------------

std::string temporaryName(const fs::path& folder) {
    static std::random_device entropy;
    char letters[16];
    std::snprintf(letters, sizeof letters, "%08x", entropy());
    return (folder / (std::string(".uips-") + letters)).native();
}

// The new file, built beside the one it replaces. Where the filesystem can, it has no name until
// it is complete, so not even SIGKILL or a power cut can leave it behind; elsewhere it has a
// name from the start, which a stop signal removes. It is removed unless it made it into place.
class TemporaryFile {
public:
    // Null (with errno set) when the folder takes no new file.
    static std::unique_ptr<TemporaryFile> create(const fs::path& folder) {
        const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (unnamed >= 0)
            return std::unique_ptr<TemporaryFile>(new TemporaryFile(folder, {}, unnamed));
        // Filesystems without unnamed files answer in one of these ways, depending on the kernel.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return nullptr;
        std::string name = (folder / ".uips-XXXXXX").native();
        const StopSignalsHeld held;
        const int named = ::mkostemp(name.data(), O_CLOEXEC);
        if (named < 0)
            return nullptr;
        return std::unique_ptr<TemporaryFile>(new TemporaryFile(folder, std::move(name), named));
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        ::close(m_descriptor);
        const StopSignalsHeld held;
        if (!m_path.empty() && !m_placed)
            ::unlink(m_path.c_str());
        g_hasUnfinished = 0;
    }

    int descriptor() const { return m_descriptor; }

    // Moves the finished file over `destination`; from then on it is the user's file. An unnamed
    // file first gets a temporary name: no call replaces a file with one that has none.
    bool placeAt(const fs::path& destination) {
        const StopSignalsHeld held;
        if (m_path.empty() && !giveName())
            return false;
        if (::rename(m_path.c_str(), destination.c_str()) != 0)
            return false;
        m_placed = true;
        g_hasUnfinished = 0;
        return true;
    }

private:
    TemporaryFile(fs::path folder, std::string path, int descriptor)
        : m_folder(std::move(folder))
        , m_path(std::move(path))
        , m_descriptor(descriptor) {
        remember();
    }

    void remember() {
        if (!m_path.empty() && m_path.size() < sizeof g_unfinishedPath) {
            std::memcpy(g_unfinishedPath, m_path.c_str(), m_path.size() + 1);
            g_hasUnfinished = 1;
        }
    }

    // Linking through /proc needs no privilege; without /proc, AT_EMPTY_PATH may still do.
    bool giveName() {
        const std::string self = "/proc/self/fd/" + std::to_string(m_descriptor);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName(m_folder);
            int linked =
                ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT)
                linked = ::linkat(m_descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
            if (linked == 0) {
                m_path = std::move(name);
                remember();
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    fs::path m_folder;
    std::string m_path; // empty while the file has no name
    int m_descriptor;
    bool m_placed = false;
};

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// What is known of the file to be replaced; nothing when there is none yet. A path that cannot
// be looked at counts as new: making the file in its folder then fails with the reason.
FileResult<std::optional<struct stat>> replaceableStatus(const fs::path& destination) {
    struct stat status;
    if (::stat(destination.c_str(), &status) != 0)
        return std::optional<struct stat>();
    if (S_ISDIR(status.st_mode))
        return FileError{destination, "is a folder, not a file"};
    if (!S_ISREG(status.st_mode))
        return FileError{destination, "is not a regular file"};
    // A renamed-over file gets the owner of whoever renames, and only root can give it back.
    const uid_t user = ::geteuid();
    if (user != 0 && status.st_uid != user)
        return FileError{destination, "belongs to another user"};
    // Renaming needs only the folder's permission, so the file's own is honoured here. Root may
    // write any file, except one that nobody may write.
    const mode_t writeBits = user == 0 ? S_IWUSR | S_IWGRP | S_IWOTH : S_IWUSR;
    if ((status.st_mode & writeBits) == 0)
        return FileError{destination, "is read-only"};
    return std::optional<struct stat>(status);
}

// Access control lists: a file that keeps its mode bits but loses one of these is readable or
// writable by other people than before.
bool isAccessControl(std::string_view attribute) {
    return attribute == "system.posix_acl_access" || attribute == "system.nfs4_acl" ||
           attribute == "system.richacl";
}

// The names of a file's extended attributes, NUL-separated; empty when it has none or the
// filesystem has none.
std::vector<char> attributeNames(const fs::path& path) {
    for (;;) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<char> names(static_cast<std::size_t>(size));
        const ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE)
            return {};
    }
}

// Gives the new file every extended attribute of `destination` that this process may set, as
// cp --preserve=all does. An access control list that cannot be set fails: the file would be
// open to other people than before. One that the new file inherited from its folder, but the
// old file did not have, is taken away again.
FileResult<ips::Done> carryAttributes(const fs::path& destination, int descriptor) {
    const std::vector<char> names = attributeNames(destination);
    bool hadAccessList = false;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        hadAccessList = hadAccessList || name == "system.posix_acl_access";
        ssize_t size = ::getxattr(destination.c_str(), name.c_str(), nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = ::getxattr(destination.c_str(), name.c_str(), value.data(), value.size());
        }
        const bool carried = size >= 0 && ::fsetxattr(descriptor, name.c_str(), value.data(),
                                                      static_cast<std::size_t>(size), 0) == 0;
        if (!carried && isAccessControl(name))
            return fileError(destination,
                             "has an access control list that the patched file could not be "
                             "given; nothing was written");
    }
    if (!hadAccessList && ::fremovexattr(descriptor, "system.posix_acl_access") != 0 &&
        errno != ENODATA && errno != ENOTSUP)
        return fileError(destination, "cannot set the permissions of the file");
    return ips::Done{};
}

// Gives the finished temporary file the owner, permissions and attributes of the file it replaces,
// flushes it to disk, makes the last check `unchanged` and moves it into place.
template <typename Unchanged>
FileResult<ips::Done> putInPlace(TemporaryFile& temporary, const fs::path& destination,
                                 const std::optional<struct stat>& existing,
                                 const Unchanged& unchanged) {
    const int descriptor = temporary.descriptor();
    if (existing) {
        // Root keeps the owner; the owner keeps the group where they belong to it.
        [[maybe_unused]] const int kept = ::fchown(descriptor, existing->st_uid, existing->st_gid);
    }
    if (::fchmod(descriptor, existing ? existing->st_mode & 07777 : newFileMode()) != 0)
        return fileError(destination, "cannot set the permissions of the file");
    if (existing) {
        if (const auto carried = carryAttributes(destination, descriptor); !carried)
            return carried.error();
    }
    if (::fsync(descriptor) != 0)
        return writeError(destination);
    if (const auto still = unchanged(); !still)
        return still.error();
    if (!temporary.placeAt(destination))
        return fileError(destination, "cannot replace the file");

    // The rename itself only lasts through a power cut once the folder is on disk too. The file
    // is in place either way, so a failure here is not reported.
    const Descriptor folder(
        ::open(folderOf(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return ips::Done{};
}

// Copies inside the kernel: shared blocks where the filesystem can clone, otherwise a copy that
// never passes through this process; plain reading and writing only where neither works.
bool copyContents(int from, int to) {
    if (::ioctl(to, FICLONE, from) == 0)
        return true;
    constexpr std::size_t kLargestCopy = std::size_t{1} << 30;
    bool copiedAny = false;
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, kLargestCopy, 0);
        if (copied > 0) {
            copiedAny = true;
            continue;
        }
        if (copied == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (copiedAny ||
            (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP))
            return false;
        break;
    }
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (!writeAll(to, {buffer.data(), static_cast<std::size_t>(got)}))
            return false;
    }
}

// Builds the new file beside `destination` through `fill`, which gets its descriptor, and puts it
// in place of the old one once it is complete and `unchanged` agrees.
template <typename Fill, typename Unchanged>
FileResult<ips::Done> buildInPlaceOf(const fs::path& destination, const Fill& fill,
                                     const Unchanged& unchanged) {
    const auto existing = replaceableStatus(destination);
    if (!existing)
        return existing.error();

    removeUnfinishedOnStop();
    const fs::path folder = folderOf(destination);
    const auto temporary = TemporaryFile::create(folder);
    if (!temporary) {
        // "." says nothing to the user; the folder's own name does.
        std::error_code ignored;
        const fs::path named = destination.has_parent_path() ? folder : fs::current_path(ignored);
        return fileError(named.empty() ? folder : named, "cannot write the folder");
    }
    if (const auto filled = fill(temporary->descriptor()); !filled)
        return filled.error();
    return putInPlace(*temporary, destination, existing.value(), unchanged);
}

FileResult<ips::Done> alwaysUnchanged() {
    return ips::Done{};
}

// The file a patch is applied to, open and locked for as long as the object lives, and what it
// was when it was read.
struct LockedSource {
    OpenedFile file;
    struct stat status;
};

// Waits for any other uips.exe that works on the same file. Once the lock is had, the name may
// already stand for the file that one put in place: then that one is opened and locked instead.
FileResult<LockedSource> openLockedSource(const fs::path& path) {
    for (;;) {
        auto opened = openRegularFile(path);
        if (!opened)
            return opened.error();
        const int descriptor = opened.value().descriptor.get();
        // A filesystem without locks is patched without one; the last check still holds.
        while (::flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat locked;
        struct stat named;
        if (::fstat(descriptor, &locked) != 0)
            return fileError(path, "cannot read the file");
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
            named.st_ino == locked.st_ino) {
            opened.value().size = static_cast<std::size_t>(locked.st_size);
            return LockedSource{std::move(opened).value(), locked};
        }
    }
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the source is still, under its name, the very file that was read, untouched.
FileResult<ips::Done> unchangedSince(const fs::path& path, const LockedSource& source) {
    const struct stat& read = source.status;
    struct stat now;
    struct stat named;
    if (::fstat(source.file.descriptor.get(), &now) == 0 && ::stat(path.c_str(), &named) == 0 &&
        named.st_dev == read.st_dev && named.st_ino == read.st_ino && now.st_size == read.st_size &&
        sameTime(now.st_mtim, read.st_mtim) && sameTime(now.st_ctim, read.st_ctim))
        return ips::Done{};
    return FileError{path, "changed while it was being patched; nothing was written"};
}

// Writes a patch's records into the new file, which already holds the source's bytes, so that the
// cost follows the bytes written, however many records there are and in whatever order. A record
// is written straight from the patch with one call, unless it is small and lands on a page that
// records have written a few times already: such pages are held in memory from then on (read
// back from the file), take every later record that touches them, and are written back once at
// the end. So a patch of records far apart costs a call per record, and millions of records that
// keep returning to the same pages cost little more than those pages. A record that covers held
// pages is written into them as well, so the patch's order holds wherever records overlap. Only
// held pages take memory, and no more than kMostHeldPages of them at once: beyond that, they are
// all written back and let go, and a record that returns to one of them reads it from the new
// file again. Where pages come to be held one after another, as under a patch that
// changes every few bytes on its way through the file (forwards or backwards), each read takes
// twice as many pages as the one before, so such a patch costs a few calls per megabyte, not
// one per page.
// Memory for the held pages, reserved for the whole reach of a patch: only pages in use take
// any, and they can be given back. A page reads as zeros until it is written, and again once it
// has been given back.
class PageMemory {
public:
    explicit PageMemory(std::size_t size)
        : m_size(size) {
        void* const mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        m_begin = static_cast<std::uint8_t*>(mapped);
    }
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;
    ~PageMemory() { ::munmap(m_begin, m_size); }

    std::uint8_t* get() const { return m_begin; }
    // `from` and `length` are whole pages.
    void giveBack(std::size_t from, std::size_t length) {
        ::madvise(m_begin + from, length, MADV_DONTNEED);
    }

private:
    std::uint8_t* m_begin = nullptr;
    std::size_t m_size;
};

class RecordWriter {
public:
    static constexpr std::uint64_t kPage = 4096;
    // Holding a page costs about as much as a few calls (on its first use the memory is made), so
    // a page is only held once it has been written this often.
    static constexpr std::uint8_t kWritesBeforeHolding = 3;

    // `size` is the file's length now; no record ends beyond `reach`. The file grows as records
    // reach past its end, every byte between its old end and a record reading as zero.
    RecordWriter(int file, std::uint64_t size, std::uint64_t reach)
        : m_file(file)
        , m_size(size)
        , m_taken(size)
        , m_reach(reach)
        , m_pages((reach + kPage - 1) / kPage * kPage)
        , m_state((reach + kPage - 1) / kPage, 0) {}

    bool write(const ips::Record& record) {
        if (record.end() > m_size && !grow(record.end()))
            return false;
        if (m_heldCount >= kMostHeldPages && !writeBack(true))
            return false;
        const std::uint64_t first = record.offset / kPage;
        const std::uint64_t last = (record.end() - 1) / kPage;
        // Most records of a patch that returns to its pages fall inside one held page.
        if (first == last && m_state[first] == kHeld) {
            copyInto(record, record.offset, record.end());
            return true;
        }
        bool allHeld = true;
        bool oftenWritten = false;
        for (std::uint64_t page = first; page <= last; ++page) {
            allHeld = allHeld && m_state[page] == kHeld;
            oftenWritten = oftenWritten || m_state[page] >= kWritesBeforeHolding;
        }
        if (allHeld || (oftenWritten && record.size < kPage)) {
            for (std::uint64_t page = first; page <= last; ++page) {
                if (m_state[page] != kHeld && !hold(page))
                    return false;
            }
            copyInto(record, record.offset, record.end());
            return true;
        }
        for (std::uint64_t page = first; page <= last; ++page) {
            if (m_state[page] == kHeld)
                copyInto(record, page * kPage, (page + 1) * kPage);
            else if (m_state[page] < kWritesBeforeHolding)
                ++m_state[page];
        }
        return writeStraight(record);
    }

    // The file's length: the old one, or the end of the furthest record.
    std::uint64_t size() const { return m_size; }

    // Writes the held pages back and cuts the file to its length.
    bool finish() {
        return writeBack(false) &&
               (m_taken == m_size || ::ftruncate(m_file, static_cast<off_t>(m_size)) == 0);
    }

private:
    // A page's state: how often records were written straight into it, or held.
    static constexpr std::uint8_t kHeld = 0xFF;
    // 8 MiB: a patch that changes every few bytes of a 16 MiB file stays within its memory
    // budget (the patch and 16 MiB).
    static constexpr std::uint64_t kMostHeldPages = 2048;

    // Writes each stretch of held pages back with one call; with `letGo`, the pages are no
    // longer held and their memory goes back.
    bool writeBack(bool letGo) {
        for (std::uint64_t page = 0; page < m_state.size();) {
            if (m_state[page] != kHeld) {
                ++page;
                continue;
            }
            const std::uint64_t first = page;
            while (page < m_state.size() && m_state[page] == kHeld)
                ++page;
            if (!writeAllAt(m_file, bytesOf(first, page), static_cast<off_t>(first * kPage)))
                return false;
            if (letGo) {
                std::fill(m_state.begin() + static_cast<std::ptrdiff_t>(first),
                          m_state.begin() + static_cast<std::ptrdiff_t>(page), 0);
                m_pages.giveBack(first * kPage, (page - first) * kPage);
            }
        }
        if (letGo) {
            m_heldCount = 0;
            m_lastHeldFirst = m_lastHeldEnd = std::numeric_limits<std::uint64_t>::max();
            m_readAhead = 1;
        }
        return true;
    }

    // The held bytes of those pages that lie inside the file.
    std::span<std::uint8_t> bytesOf(std::uint64_t firstPage, std::uint64_t endPage) const {
        const std::uint64_t begin = std::min(firstPage * kPage, m_size);
        const std::uint64_t end = std::min(endPage * kPage, m_size);
        return {m_pages.get() + begin, end - begin};
    }

    // The blocks are taken ahead of the records, a megabyte at a time, so that a full disk is
    // told at once and a patch that grows the file record by record costs a call per megabyte;
    // a filesystem that cannot take them ahead gets a longer file with nothing in the new part.
    // finish() cuts the file back to the end of the furthest record.
    bool grow(std::uint64_t end) {
        if (end > m_taken) {
            constexpr std::uint64_t kStep = std::uint64_t{1} << 20;
            const std::uint64_t upTo = std::min(m_reach, (end + kStep - 1) / kStep * kStep);
            const auto from = static_cast<off_t>(m_taken);
            if (::fallocate(m_file, 0, from, static_cast<off_t>(upTo) - from) != 0 &&
                (errno != EOPNOTSUPP || ::ftruncate(m_file, static_cast<off_t>(upTo)) != 0))
                return false;
            m_taken = upTo;
        }
        m_size = end;
        return true;
    }

    // A page is held by itself, unless it lies just after or just before the pages held last:
    // a page's first use in memory costs more than a call, so neighbours that no record returns
    // to are only read in with it where records walk through the file.
    bool hold(std::uint64_t page) {
        std::uint64_t first = page;
        std::uint64_t end = page + 1;
        if (page == m_lastHeldEnd) {
            m_readAhead = std::min(m_readAhead * 2, kMostReadAhead);
            while (end < m_state.size() && end - first < m_readAhead && m_state[end] != kHeld)
                ++end;
        } else if (page + 1 == m_lastHeldFirst) {
            m_readAhead = std::min(m_readAhead * 2, kMostReadAhead);
            while (first > 0 && end - first < m_readAhead && m_state[first - 1] != kHeld)
                --first;
        } else {
            m_readAhead = 1;
        }
        m_lastHeldFirst = first;
        m_lastHeldEnd = end;
        m_heldCount += end - first;
        std::fill(m_state.begin() + static_cast<std::ptrdiff_t>(first),
                  m_state.begin() + static_cast<std::ptrdiff_t>(end), kHeld);
        // Only what lies inside the file now is read: the memory of a page not held reads as
        // zeros, as the file does once it grows over the rest.
        const std::uint64_t begin = first * kPage;
        const std::uint64_t fileEnd = std::clamp(m_size, begin, end * kPage);
        return readAllAt(m_file, {m_pages.get() + begin, fileEnd - begin},
                         static_cast<off_t>(begin));
    }

    // The part of `record` that lies in [begin, end), into the held pages.
    void copyInto(const ips::Record& record, std::uint64_t begin, std::uint64_t end) {
        begin = std::max<std::uint64_t>(begin, record.offset);
        end = std::min(end, record.end());
        std::uint8_t* const at = m_pages.get() + begin;
        const std::uint64_t count = end - begin;
        if (record.isRun) {
            std::memset(at, record.value, count);
            return;
        }
        const std::uint8_t* const from = record.bytes.data() + (begin - record.offset);
        // Most records that land on held pages are a few bytes long, where a call costs more
        // than the copy.
        if (count <= 8) {
            for (std::uint64_t i = 0; i < count; ++i)
                at[i] = from[i];
        } else {
            std::memcpy(at, from, count);
        }
    }

    bool writeStraight(const ips::Record& record) {
        if (!record.isRun)
            return writeAllAt(m_file, record.bytes, static_cast<off_t>(record.offset));
        if (!m_run)
            m_run = std::make_unique_for_overwrite<std::uint8_t[]>(ips::kMaxRecordSize);
        std::fill(m_run.get(), m_run.get() + record.size, record.value);
        return writeAllAt(m_file, {m_run.get(), record.size}, static_cast<off_t>(record.offset));
    }

    int m_file;
    std::uint64_t m_size;
    std::uint64_t m_taken; // the file's length on disk, which may run ahead of m_size
    std::uint64_t m_reach;
    PageMemory m_pages;
    std::uint64_t m_heldCount = 0;
    std::vector<std::uint8_t> m_state;
    std::unique_ptr<std::uint8_t[]> m_run;
    // The pages read by the last hold, and how many the next one in the same direction reads.
    static constexpr std::uint64_t kMostReadAhead = 256;
    std::uint64_t m_lastHeldFirst = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t m_lastHeldEnd = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t m_readAhead = 1;
};

} // namespace

FileResult<std::vector<std::uint8_t>> readFile(const fs::path& path, std::size_t capacity) {
    auto file = openRegularFile(path);
    if (!file)
        return file.error();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::max(capacity, file.value().size));
    if (!readAll(file.value().descriptor.get(), bytes, file.value().size))
        return fileError(path, "cannot read the file");
    return bytes;
}

FileResult<InputFile> openInputFile(const fs::path& path) {
    const auto file = openRegularFile(path);
    if (!file)
        return file.error();
    return inputOf(file.value(), path);
}

FileResult<ips::Done> checkReplaceable(const fs::path& destination) {
    const auto status = replaceableStatus(destination);
    if (!status)
        return status.error();
    return ips::Done{};
}

FileResult<ips::Done> replaceFile(const fs::path& destination, ips::Bytes data) {
    return buildInPlaceOf(
        destination,
        [&](int output) -> FileResult<ips::Done> {
            if (!writeAll(output, data))
                return writeError(destination);
            return ips::Done{};
        },
        alwaysUnchanged);
}

FileResult<ips::Done> replaceWithPatchedFile(const fs::path& source, const fs::path& destination,
                                             ips::Bytes patch, ips::Shift shift,
                                             const fs::path& patchName) {
    const auto input = openLockedSource(source);
    if (!input)
        return input.error();
    return buildInPlaceOf(
        destination,
        [&](int output) -> FileResult<ips::Done> {
            if (!copyContents(input.value().file.descriptor.get(), output))
                return writeError(destination, input.value().file.size);
            struct stat copied;
            if (::fstat(output, &copied) != 0)
                return fileError(destination, "cannot write the file");

            // The patch is checked as it is applied, in one pass over its records: a patch found
            // broken leaves only the new file, which is dropped, and the old one as it was.
            const auto size = static_cast<std::uint64_t>(copied.st_size);
            const std::uint64_t reach = std::uint64_t{ips::kMaxOffset} + ips::kMaxRecordSize +
                                        static_cast<std::uint64_t>(std::max(shift.bytes, 0));
            RecordWriter writer(output, size, reach);
            bool written = true;
            const auto read = ips::readPatch(
                patch,
                [&](const ips::Record& record) { written = written && writer.write(record); },
                shift);
            if (!written)
                return writeError(destination, std::max(size, writer.size()));
            if (!read)
                return FileError{patchName, read.error().message()};
            if (!writer.finish())
                return writeError(destination, writer.size());
            const ips::PatchSummary& summary = read.value();
            if (summary.truncation && *summary.truncation < writer.size() &&
                ::ftruncate(output, static_cast<off_t>(*summary.truncation)) != 0)
                return fileError(destination, "cannot write the file");
            return ips::Done{};
        },
        [&] { return unchangedSince(source, input.value()); });
}

bool isSameFile(const fs::path& first, const fs::path& second) {
    struct stat a;
    struct stat b;
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::uint64_t nameCount(const fs::path& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? status.st_nlink : 0;
}

bool isStandardOutput(const fs::path& path) {
    struct stat output;
    struct stat named;
    return ::fstat(STDOUT_FILENO, &output) == 0 && ::stat(path.c_str(), &named) == 0 &&
           output.st_dev == named.st_dev && output.st_ino == named.st_ino;
}

FileResult<ips::Done> writeStandardOutput(ips::Bytes data) {
    if (!writeAll(STDOUT_FILENO, data))
        return fileError("standard output", "cannot be written");
    return ips::Done{};
}

FileResult<std::vector<std::uint8_t>> readStandardInput(std::size_t limit) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fileError("standard input", "cannot be read");
        }
        if (got == 0)
            return bytes;
        if (bytes.size() + static_cast<std::size_t>(got) > limit)
            return FileError{"standard input",
                             "holds more than " + std::to_string(limit >> 20) +
                                 " MiB, more than any patch uips.exe reads from it"};
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
}

} // namespace mendrel::uips
