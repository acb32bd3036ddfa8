#include "platform/replacement/Replacement.h"
#include "platform/replacement/posix/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <linux/fs.h>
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

CopyEnd copyContents(NativeFile from, NativeFile to, const CopyProgress& progress) {
    const std::size_t piece = progress ? kToldPiece : kLargestPiece;
    std::uint64_t copied = 0;
    const auto tell = [&](std::uint64_t more) {
        copied += more;
        return !progress || progress(copied);
    };
    struct stat source;
    if (::ioctl(to, FICLONE, from) == 0)
        return ::fstat(from, &source) == 0 && !tell(static_cast<std::uint64_t>(source.st_size))
                   ? CopyEnd::Stopped
                   : CopyEnd::Copied;
    for (;;) {
        const ssize_t got = ::copy_file_range(from, nullptr, to, nullptr, piece, 0);
        if (got > 0) {
            if (!tell(static_cast<std::uint64_t>(got)))
                return CopyEnd::Stopped;
            continue;
        }
        if (got == 0) {
            // Some filesystems' files tell no length and copy nothing in the kernel (the
            // kernel's own); reading them shows whether they really are empty.
            if (copied > 0)
                return CopyEnd::Copied;
            break;
        }
        if (errno == EINTR)
            continue;
        if (copied > 0 || !isCopyInKernelMissing(errno))
            return CopyEnd::Failed;
        break;
    }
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
        if (!tell(static_cast<std::uint64_t>(got)))
            return CopyEnd::Stopped;
    }
}

} // namespace mendrel::replacement
