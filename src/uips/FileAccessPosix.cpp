#include "uips/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mendrel::uips {

namespace {

namespace fs = std::filesystem;

std::string withReason(const std::string& what, int error) {
    return what + " (" + std::generic_category().message(error) + ")";
}

FileError fileError(const fs::path& where, const std::string& what) {
    return FileError{where, withReason(what, errno)};
}

// The temporary file that a stop signal must not leave behind: a program that is asked to
// stop (Mendrel's window closing, a terminal's Ctrl+C) removes it and leaves the user's file
// as it was.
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

// Closes and removes the temporary file unless it made it into place.
class TemporaryFile {
public:
    // The file is already created; called with the stop signals held.
    TemporaryFile(std::string path, int descriptor)
        : m_path(std::move(path))
        , m_descriptor(descriptor) {
        if (m_path.size() < sizeof g_unfinishedPath) {
            std::memcpy(g_unfinishedPath, m_path.c_str(), m_path.size() + 1);
            g_hasUnfinished = 1;
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        const StopSignalsHeld held;
        if (!m_renamed)
            ::unlink(m_path.c_str());
        g_hasUnfinished = 0;
    }

    int descriptor() const { return m_descriptor; }

    bool close() {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return ::close(descriptor) == 0;
    }
    // Renames the finished file over the destination; from then on it is the user's file.
    bool renameTo(const fs::path& destination) {
        const StopSignalsHeld held;
        if (::rename(m_path.c_str(), destination.c_str()) != 0)
            return false;
        m_renamed = true;
        g_hasUnfinished = 0;
        return true;
    }

private:
    std::string m_path;
    int m_descriptor;
    bool m_renamed = false;
};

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

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

FileResult<std::vector<std::uint8_t>> readFile(const fs::path& path, std::size_t capacity) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return fileError(path, "cannot read the file");
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};

    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return fileError(path, "cannot read the file");
    if (S_ISDIR(status.st_mode))
        return FileError{path, "is a folder, not a file"};
    if (!S_ISREG(status.st_mode))
        return FileError{path, "is not a regular file"};

    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::max(capacity, static_cast<std::size_t>(status.st_size)));
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fileError(path, "cannot read the file");
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

FileResult<ips::Done> replaceFile(const fs::path& destination, ips::Bytes data) {
    // Past a file-size limit the kernel would otherwise kill us in the middle of the write,
    // leaving the temporary file behind; as an error it is cleaned up like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    removeUnfinishedOnStop();

    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
    struct stat existing;
    const bool exists = ::stat(destination.c_str(), &existing) == 0;

    std::string name = (folder / ".uips-XXXXXX").native();
    std::optional<StopSignalsHeld> held(std::in_place);
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0)
        return fileError(folder, "cannot write the folder");
    TemporaryFile temporary(std::move(name), descriptor);
    held.reset();

    if (!writeAll(descriptor, data))
        return fileError(destination, "cannot write the file");
    if (exists) {
        // Keeping the owner only works for the owner or root; anyone else gets their own file,
        // as with any editor that saves by renaming.
        [[maybe_unused]] const int kept = ::fchown(descriptor, existing.st_uid, existing.st_gid);
    }
    if (::fchmod(descriptor, exists ? existing.st_mode & 07777 : newFileMode()) != 0)
        return fileError(destination, "cannot set the permissions of the file");
    if (::fsync(descriptor) != 0)
        return fileError(destination, "cannot flush the file to disk");
    if (!temporary.close())
        return fileError(destination, "cannot write the file");
    if (!temporary.renameTo(destination))
        return fileError(destination, "cannot replace the file");

    // The rename itself only lasts through a power cut once the folder is on disk too. The file
    // is in place either way, so a failure here is not reported.
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return ips::Done{};
}

bool isSameFile(const fs::path& first, const fs::path& second) {
    struct stat a;
    struct stat b;
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace mendrel::uips
