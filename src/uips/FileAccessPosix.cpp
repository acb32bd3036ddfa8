#include "uips/FileAccess.h"
#include "uips/Tool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

// Writes a patch's records into the new file. Records that lie close together are gathered: the
// stretch they cover is read back once, patched in memory in the patch's order and written once,
// so a patch of many small records costs a few calls instead of one or two per record.
class RecordWriter {
public:
    explicit RecordWriter(int descriptor)
        : m_descriptor(descriptor) {}

    bool add(const ips::Record& record) {
        if (!m_gathered.empty() && joinsGathered(record)) {
            m_gathered.push_back(record);
            m_end = std::max(m_end, record.end());
            return m_gathered.size() < kMostGathered || flush();
        }
        if (!flush())
            return false;
        m_gathered.push_back(record);
        m_start = record.offset;
        m_end = record.end();
        return true;
    }

    bool flush() {
        if (m_gathered.empty())
            return true;
        bool written = false;
        if (m_gathered.size() == 1) {
            const ips::Record& record = m_gathered.front();
            ips::Bytes bytes = record.bytes;
            if (record.isRun) {
                const auto run = m_stretch.first(record.size);
                std::fill(run.begin(), run.end(), record.value);
                bytes = run;
            }
            written = writeAllAt(m_descriptor, bytes, record.offset);
        } else {
            const auto stretch = m_stretch.first(m_end - m_start);
            written = readAllAt(m_descriptor, stretch, static_cast<off_t>(m_start));
            for (const ips::Record& record : m_gathered) {
                const auto at = stretch.subspan(record.offset - m_start, record.size);
                if (record.isRun)
                    std::fill(at.begin(), at.end(), record.value);
                else
                    std::copy(record.bytes.begin(), record.bytes.end(), at.begin());
            }
            written = written && writeAllAt(m_descriptor, stretch, static_cast<off_t>(m_start));
        }
        m_gathered.clear();
        return written;
    }

private:
    // Unchanged bytes between two records are read and written again when there are few of them;
    // a call costs more than copying a page.
    static constexpr std::uint64_t kLargestGap = 4096;
    static constexpr std::uint64_t kLargestStretch = std::uint64_t{1} << 20;
    // Bounds the list, whatever the patch repeats.
    static constexpr std::size_t kMostGathered = 4096;

    bool joinsGathered(const ips::Record& record) const {
        return record.offset >= m_start && record.offset <= m_end + kLargestGap &&
               std::max(m_end, record.end()) - m_start <= kLargestStretch;
    }

    int m_descriptor;
    std::vector<ips::Record> m_gathered;
    std::uint64_t m_start = 0;
    std::uint64_t m_end = 0;
    // Holds a gathered stretch, or the bytes of a run; no record is longer than a stretch. Left
    // unfilled, so that a patch with only far-apart records never touches most of it.
    std::unique_ptr<std::uint8_t[]> m_buffer =
        std::make_unique_for_overwrite<std::uint8_t[]>(kLargestStretch + ips::kMaxRecordSize);
    std::span<std::uint8_t> m_stretch{m_buffer.get(), kLargestStretch + ips::kMaxRecordSize};
};

// ---- Mapped inputs ---------------------------------------------------------------------------

// A mapped input that another program shortens while the tool reads it raises SIGBUS at the
// first page past its new end. That is reported as a failure to read that file, in the tool's
// usual one line, instead of ending the tool as a crash.
struct Mapping {
    const std::uint8_t* begin;
    std::size_t size;
    std::string report;
    Mapping* next;
};

Mapping* volatile g_mappings = nullptr;

extern "C" void reportShortenedInput(int, siginfo_t* info, void*) {
    const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
    for (const Mapping* mapping = g_mappings; mapping != nullptr; mapping = mapping->next) {
        if (address >= mapping->begin && address < mapping->begin + mapping->size) {
            (void)writeAll(STDERR_FILENO,
                           {reinterpret_cast<const std::uint8_t*>(mapping->report.data()),
                            mapping->report.size()});
            ::_exit(kFailure);
        }
    }
    // Any other fault is a fault of the tool: returning repeats it without this handler.
    ::signal(SIGBUS, SIG_DFL);
}

void reportShortenedInputs() {
    struct sigaction action {};
    action.sa_sigaction = reportShortenedInput;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

class MappedInput {
public:
    MappedInput(const std::uint8_t* begin, std::size_t size, const fs::path& path)
        : m_mapping{begin, size,
                    "uips.exe: " + path.native() +
                        ": cannot read the file (it became shorter while it was read)\n",
                    g_mappings} {
        g_mappings = &m_mapping;
    }
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;
    ~MappedInput() {
        Mapping* volatile* link = &g_mappings;
        while (*link != &m_mapping)
            link = &(*link)->next;
        *link = m_mapping.next;
        ::munmap(const_cast<std::uint8_t*>(m_mapping.begin), m_mapping.size);
    }

private:
    Mapping m_mapping;
};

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

// Gives the finished temporary file the owner and permissions of the file it replaces, flushes
// it to disk and moves it into place.
FileResult<ips::Done> putInPlace(TemporaryFile& temporary, const fs::path& destination,
                                 const std::optional<struct stat>& existing) {
    const int descriptor = temporary.descriptor();
    if (existing) {
        // Root keeps the owner; the owner keeps the group where they belong to it.
        [[maybe_unused]] const int kept = ::fchown(descriptor, existing->st_uid, existing->st_gid);
    }
    if (::fchmod(descriptor, existing ? existing->st_mode & 07777 : newFileMode()) != 0)
        return fileError(destination, "cannot set the permissions of the file");
    if (::fsync(descriptor) != 0)
        return fileError(destination, "cannot flush the file to disk");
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
// in place of the old one once it is complete.
template <typename Fill>
FileResult<ips::Done> buildInPlaceOf(const fs::path& destination, const Fill& fill) {
    const auto existing = replaceableStatus(destination);
    if (!existing)
        return existing.error();

    removeUnfinishedOnStop();
    const fs::path folder = folderOf(destination);
    const auto temporary = TemporaryFile::create(folder);
    if (!temporary)
        return fileError(folder, "cannot write the folder");
    if (const auto filled = fill(temporary->descriptor()); !filled)
        return filled.error();
    return putInPlace(*temporary, destination, existing.value());
}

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
    auto file = openRegularFile(path);
    if (!file)
        return file.error();
    const std::size_t size = file.value().size;
    if (size == 0)
        return InputFile{};
    void* const mapped =
        ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.value().descriptor.get(), 0);
    if (mapped != MAP_FAILED) {
        reportShortenedInputs();
        const auto* begin = static_cast<const std::uint8_t*>(mapped);
        return InputFile{{begin, size}, std::make_shared<MappedInput>(begin, size, path)};
    }
    // Some filesystems cannot map their files; those are read.
    auto copy = std::make_shared<std::vector<std::uint8_t>>();
    if (!readAll(file.value().descriptor.get(), *copy, size))
        return fileError(path, "cannot read the file");
    return InputFile{*copy, copy};
}

FileResult<ips::Done> checkReplaceable(const fs::path& destination) {
    const auto status = replaceableStatus(destination);
    if (!status)
        return status.error();
    return ips::Done{};
}

FileResult<ips::Done> replaceFile(const fs::path& destination, ips::Bytes data) {
    return buildInPlaceOf(destination, [&](int output) -> FileResult<ips::Done> {
        if (!writeAll(output, data))
            return fileError(destination, "cannot write the file");
        return ips::Done{};
    });
}

FileResult<ips::Done> replaceWithPatchedFile(const fs::path& source, const fs::path& destination,
                                             ips::Bytes patch, const ips::PatchSummary& summary) {
    const auto input = openRegularFile(source);
    if (!input)
        return input.error();
    return buildInPlaceOf(destination, [&](int output) -> FileResult<ips::Done> {
        if (!copyContents(input.value().descriptor.get(), output))
            return fileError(destination, "cannot write the file");
        struct stat copied;
        if (::fstat(output, &copied) != 0)
            return fileError(destination, "cannot write the file");

        // Growing once up front leaves every gap between the old end and a record reading as
        // zeros, as the records would leave it one by one.
        auto size = static_cast<std::uint64_t>(copied.st_size);
        if (summary.extent > size) {
            if (::ftruncate(output, static_cast<off_t>(summary.extent)) != 0)
                return fileError(destination, "cannot write the file");
            size = summary.extent;
        }
        RecordWriter writer(output);
        bool written = true;
        (void)ips::readPatch(
            patch, [&](const ips::Record& record) { written = written && writer.add(record); });
        if (!written || !writer.flush())
            return fileError(destination, "cannot write the file");
        if (summary.truncation && *summary.truncation < size &&
            ::ftruncate(output, static_cast<off_t>(*summary.truncation)) != 0)
            return fileError(destination, "cannot write the file");
        return ips::Done{};
    });
}

bool isSameFile(const fs::path& first, const fs::path& second) {
    struct stat a;
    struct stat b;
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace mendrel::uips
