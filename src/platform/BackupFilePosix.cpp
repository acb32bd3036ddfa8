/*
 * Checks whether a file may be replaced, and copies a file to its backup, with direct POSIX and
 * Linux calls. writeBackupCopy fills an UnfinishedCopy in the backup's own folder, gives it the
 * source's owner and mode, flushes it, and only then lets it take the backup's name. An older
 * backup thus stays in place until the final rename, and a return before that leaves the clean-up
 * to the destructors.
 */
#include "platform/BackupFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mendrel {

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Owns one file descriptor and closes it on every way out. It cannot be copied, since two owners
// would close the same number twice; a negative number from a failed open is held but not closed.
class Descriptor {
public:
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// The copy beside the backup: unnamed until it is complete where the filesystem allows, else
// named and removed unless it took the backup's place.
class UnfinishedCopy {
public:
    // Mode 0600 keeps the contents to the owner until writeBackupCopy sets the source's mode.
    explicit UnfinishedCopy(const std::string& folder)
        : m_folder(folder)
        , m_descriptor(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)) {
        // These three errors mean that unnamed files are not supported here, so a named one is
        // tried. Any other error stands, and the caller sees a negative descriptor.
        if (m_descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return;
        // mkostemp writes the chosen letters over the X's in m_name itself.
        m_name = folder + "/.mendrel-backup-XXXXXX";
        m_descriptor = ::mkostemp(m_name.data(), O_CLOEXEC);
        if (m_descriptor < 0)
            m_name.clear();
    }
    UnfinishedCopy(const UnfinishedCopy&) = delete;
    UnfinishedCopy& operator=(const UnfinishedCopy&) = delete;
    ~UnfinishedCopy() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        if (!m_name.empty() && !m_placed)
            ::unlink(m_name.c_str());
    }

    int descriptor() const { return m_descriptor; }

    // Gives the finished copy the backup's name; an unnamed copy is first linked under a
    // temporary one, as no call renames a file that has none.
    bool placeAt(const std::string& backup) {
        if (m_name.empty()) {
            // Following this /proc link reaches the open file, which is how linkat can name a file
            // that has no path.
            const std::string self = "/proc/self/fd/" + std::to_string(m_descriptor);
            static std::random_device entropy;
            // A name already taken leads to another random number, up to 100 times; any other
            // error ends the attempt at once.
            for (int attempt = 0; attempt < 100 && m_name.empty(); ++attempt) {
                std::string name = m_folder + "/.mendrel-backup-" + std::to_string(entropy());
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
                    0)
                    m_name = std::move(name);
                else if (errno != EEXIST)
                    return false;
            }
            if (m_name.empty())
                return false;
        }
        // Both names lie in one folder, so the rename stays within a filesystem and replaces an
        // older backup in one step.
        m_placed = ::rename(m_name.c_str(), backup.c_str()) == 0;
        if (!m_placed)
            ::unlink(m_name.c_str());
        // The temporary name is finished with either way, so the destructor must not unlink it.
        m_name.clear();
        return m_placed;
    }

private:
    std::string m_folder;
    int m_descriptor;
    std::string m_name; // empty while the copy has none
    bool m_placed = false;
};

// Copies in the kernel where it can, in pieces, so that a stop is seen within one piece.
bool copyContents(int from, int to, const std::atomic<bool>& stop) {
    // 8 MiB at most per round: if every call moves all it may, 20 MiB goes as 8, 8 and 4, then a 0
    // marks the end.
    constexpr std::size_t kPiece = std::size_t{8} << 20;
    bool inKernel = true;
    std::string buffer;
    for (;;) {
        if (stop)
            return false;
        ssize_t copied = -1;
        if (inKernel) {
            copied = ::copy_file_range(from, nullptr, to, nullptr, kPiece, 0);
            if (copied < 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                // Both ways of copying advance the descriptors' own offsets, so read and write
                // carry on where the kernel copy left off.
                inKernel = false;
                continue;
            }
        } else {
            buffer.resize(kPiece);
            copied = ::read(from, buffer.data(), buffer.size());
            // write may take less than it is given, so the rest is offered again; an interrupted
            // write counts as 0 bytes and is repeated.
            for (ssize_t written = 0; copied > 0 && written < copied;) {
                const ssize_t done = ::write(to, buffer.data() + written,
                                             static_cast<std::size_t>(copied - written));
                if (done < 0 && errno != EINTR)
                    return false;
                written += done > 0 ? done : 0;
            }
        }
        if (copied == 0)
            return true;
        if (copied < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

std::optional<QString> whyFileCannotBeReplaced(const QString& path) {
    struct stat status;
    // stat follows symbolic links, so the checks below judge the target.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("cannot read the file (%1)").arg(reason(errno));
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("is a folder, not a file");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("is not a regular file");
    const uid_t user = ::geteuid();
    if (user != 0 && status.st_uid != user)
        return QStringLiteral("belongs to another user");
    // Root is not held back by the mode, so for root a file is read-only only when nobody has a
    // write bit; for the owner only the owner's bit counts. Mode 0464 therefore passes for root
    // and is refused for its owner.
    const mode_t writeBits = user == 0 ? S_IWUSR | S_IWGRP | S_IWOTH : S_IWUSR;
    if ((status.st_mode & writeBits) == 0)
        return QStringLiteral("is read-only");
    if (status.st_nlink > 1)
        return QStringLiteral("has %1 names (hard links), and patching it would change it under "
                              "this name only")
            .arg(status.st_nlink);
    return std::nullopt;
}

std::optional<QString> writeBackupCopy(const QString& source, const QString& backup,
                                       const std::atomic<bool>& stop) {
    const QByteArray sourceName = QFile::encodeName(source);
    const QByteArray backupName = QFile::encodeName(backup);
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the regular-file
    // check below then refuses it.
    const Descriptor input(::open(sourceName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (input.get() < 0 && errno == ENOENT)
        return QStringLiteral("The file is no longer there.");
    if (input.get() < 0 || ::fstat(input.get(), &status) != 0)
        return reason(errno);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("It is not a regular file.");

    // The copy must start in the backup's folder for the rename to work: "/a/b" gives "/a", "/b"
    // gives "/", and a bare "b" gives ".".
    std::string folder = backupName.toStdString();
    const std::size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    UnfinishedCopy copy(folder);
    if (copy.descriptor() < 0)
        return reason(errno);
    if (!copyContents(input.get(), copy.descriptor(), stop))
        return stop ? QStringLiteral("The copy was stopped.") : reason(errno);
    // Root keeps the file's owner for its copy; anyone else keeps their own group where they
    // belong to it, and the copy is theirs anyway.
    [[maybe_unused]] const int owned = ::fchown(copy.descriptor(), status.st_uid, status.st_gid);
    // The mode comes after fchown, which can clear the set-user and set-group bits. The flush
    // comes before the rename, so that the backup's name does not reach data still unwritten. This
    // is the last point where a stop is heeded.
    if (::fchmod(copy.descriptor(), status.st_mode & 07777) != 0 ||
        ::fsync(copy.descriptor()) != 0 || stop)
        return stop ? QStringLiteral("The copy was stopped.") : reason(errno);
    if (!copy.placeAt(backupName.toStdString()))
        return reason(errno);
    return std::nullopt;
}

} // namespace mendrel
