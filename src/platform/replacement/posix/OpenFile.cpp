#include "platform/replacement/Replacement.h"
#include "platform/replacement/posix/SystemCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mendrel::replacement {

OpenFile::OpenFile()
    : m_file(-1) {}

OpenFile::OpenFile(NativeFile file)
    : m_file(file) {}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : m_file(std::exchange(other.m_file, -1)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    std::swap(m_file, other.m_file);
    return *this;
}

OpenFile::~OpenFile() {
    if (m_file >= 0)
        ::close(m_file);
}

bool OpenFile::isOpen() const {
    return m_file >= 0;
}

NativeFile OpenFile::release() {
    return std::exchange(m_file, -1);
}

// Opening a named pipe for reading waits for a writer, so the file is opened without waiting and
// only used once it has turned out to be a regular file.
std::variant<ReadableFile, FileError> openToRead(const std::filesystem::path& path) {
    OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        return posix::fileError(path, "cannot read the file");
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return posix::fileError(path, "cannot read the file");
    if (S_ISDIR(status.st_mode))
        return FileError{path, "is a folder, not a file"};
    if (!S_ISREG(status.st_mode))
        return FileError{path, "is not a regular file"};
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return posix::fileError(path, "cannot read the file");
    return ReadableFile{std::move(file), static_cast<std::uint64_t>(status.st_size)};
}

} // namespace mendrel::replacement
