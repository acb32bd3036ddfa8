#pragma once

#include "Bench.h"

#include <string>

// Files as the bench handles them: written and flushed before any timing, read whole, mapped.
namespace bench {

void flushToDisk(const fs::path& path);
// Inputs go to disk before any timing, so that no measured flush has to write them out too.
void writeFile(const fs::path& path, const ByteVector& bytes);
ByteVector readWhole(const fs::path& path);
int openOrThrow(const fs::path& path, int flags);
void writeAndFlush(const fs::path& path, const ByteVector& bytes);

// A read-only mapping of a whole file, as a tool that never copies its inputs would see them.
class Mapping {
public:
    explicit Mapping(const fs::path& path);
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping();
    const void* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    std::size_t m_size;
    void* m_data = nullptr;
};

} // namespace bench
