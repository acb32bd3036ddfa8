/*
 * Wraps the POSIX file calls so that failures to open, write or map become exceptions naming the
 * path. Inputs go through writeFile, which ends in flushToDisk, while measured output goes through
 * writeAndFlush, which makes a single trip on one descriptor. Mapping holds a whole file in view
 * from its constructor to its destructor.
 */
#include "Files.h"

#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace bench {

void flushToDisk(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor < 0 || ::fsync(descriptor) != 0)
        throw std::runtime_error("cannot flush " + path.string());
    ::close(descriptor);
}

void writeFile(const fs::path& path, const ByteVector& bytes) {
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
        if (!stream)
            throw std::runtime_error("cannot write " + path.string());
    }
    // The inner scope has closed the stream by now, so its buffered bytes are with the kernel; an
    // fsync before that would miss them.
    flushToDisk(path);
}

ByteVector readWhole(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
        throw std::runtime_error("cannot read " + path.string());
    ByteVector bytes(fs::file_size(path));
    std::size_t filled = 0;
    // read may return less than was asked for, so each pass continues behind the bytes already
    // filled.
    while (filled < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    return bytes;
}

int openOrThrow(const fs::path& path, int flags) {
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (descriptor < 0)
        throw std::runtime_error("cannot open " + path.string());
    return descriptor;
}

void writeAndFlush(const fs::path& path, const ByteVector& bytes) {
    const int descriptor = openOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC);
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t done = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (done <= 0)
            throw std::runtime_error("cannot write " + path.string());
        written += static_cast<std::size_t>(done);
    }
    ::fsync(descriptor);
    ::close(descriptor);
}

Mapping::Mapping(const fs::path& path)
    : m_size(fs::file_size(path)) {
    const int descriptor = openOrThrow(path, O_RDONLY);
    // mmap refuses a length of zero, so an empty file keeps a null m_data, and the destructor
    // skips munmap by the same test. The mapping outlives the descriptor closed next.
    if (m_size > 0)
        m_data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    ::close(descriptor);
    if (m_data == MAP_FAILED)
        throw std::runtime_error("cannot map " + path.string());
}

Mapping::~Mapping() {
    if (m_size > 0)
        ::munmap(m_data, m_size);
}

} // namespace bench
