#include "platform/replacement/Replacement.h"
#include "platform/replacement/posix/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mendrel::replacement {

namespace {

// Without anyone to tell, the kernel copies as much as it likes at once.
constexpr std::size_t kLargestPiece = std::size_t{1} << 30;
// Told, a piece is what takes a fraction of a second on a slow disk.
constexpr std::size_t kToldPiece = std::size_t{8} << 20;

bool isCopyInKernelMissing(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

namespace {

// Tells how far the copy is, where someone asks; false when they want it stopped.
class Teller {
public:
    explicit Teller(const CopyProgress& progress)
        : m_progress(progress) {}

    bool tell(std::uint64_t more) {
        m_copied += more;
        return !m_progress || m_progress(m_copied);
    }
    std::uint64_t copied() const { return m_copied; }

private:
    const CopyProgress& m_progress;
    std::uint64_t m_copied = 0;
};

// Copies in the kernel; nothing when it cannot copy these files (then nothing was copied).
std::optional<CopyEnd> copyInKernel(NativeFile from, NativeFile to, std::size_t piece,
                                    Teller& teller) {
    if (::ioctl(to, FICLONE, from) == 0) {
        struct stat source;
        return ::fstat(from, &source) == 0 &&
                       !teller.tell(static_cast<std::uint64_t>(source.st_size))
                   ? CopyEnd::Stopped
                   : CopyEnd::Copied;
    }
    for (;;) {
        const ssize_t got = ::copy_file_range(from, nullptr, to, nullptr, piece, 0);
        if (got > 0) {
            if (!teller.tell(static_cast<std::uint64_t>(got)))
                return CopyEnd::Stopped;
        } else if (got == 0) {
            // Some filesystems' files tell no length and copy nothing in the kernel (the
            // kernel's own); reading them shows whether they really are empty.
            return teller.copied() > 0 ? std::optional(CopyEnd::Copied) : std::nullopt;
        } else if (errno != EINTR) {
            if (teller.copied() > 0 || !isCopyInKernelMissing(errno))
                return CopyEnd::Failed;
            return std::nullopt;
        }
    }
}

CopyEnd copyByReading(NativeFile from, NativeFile to, std::size_t piece, Teller& teller) {
    std::vector<std::uint8_t> buffer(std::min(piece, std::size_t{1} << 20));
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return CopyEnd::Failed;
        }
        if (got == 0)
            return CopyEnd::Copied;
        if (!posix::writeAll(to, {buffer.data(), static_cast<std::size_t>(got)}))
            return CopyEnd::Failed;
        if (!teller.tell(static_cast<std::uint64_t>(got)))
            return CopyEnd::Stopped;
    }
}

} // namespace

CopyEnd copyContents(NativeFile from, NativeFile to, const CopyProgress& progress) {
    const std::size_t piece = progress ? kToldPiece : kLargestPiece;
    Teller teller(progress);
    if (const std::optional<CopyEnd> copied = copyInKernel(from, to, piece, teller))
        return *copied;
    return copyByReading(from, to, piece, teller);
}

} // namespace mendrel::replacement
