#include "uips/posix/RecordWriter.h"

#include "platform/replacement/posix/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace mendrel::uips::posix {

using replacement::posix::readAllAt;
using replacement::posix::writeAllAt;

PageMemory::PageMemory(std::size_t size)
    : m_size(size) {
    void* const mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    m_begin = static_cast<std::uint8_t*>(mapped);
}

PageMemory::~PageMemory() {
    ::munmap(m_begin, m_size);
}

void PageMemory::giveBack(std::size_t from, std::size_t length) {
    ::madvise(m_begin + from, length, MADV_DONTNEED);
}

RecordWriter::RecordWriter(int file, std::uint64_t size, std::uint64_t reach)
    : m_file(file)
    , m_size(size)
    , m_taken(size)
    , m_reach(reach)
    , m_pages((reach + kPage - 1) / kPage * kPage)
    , m_state((reach + kPage - 1) / kPage, 0)
    , m_lastHeldFirst(std::numeric_limits<std::uint64_t>::max())
    , m_lastHeldEnd(std::numeric_limits<std::uint64_t>::max()) {}

bool RecordWriter::write(const ips::Record& record) {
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

// Writes the held pages back and cuts the file to its length.
bool RecordWriter::finish() {
    return writeBack(false) &&
           (m_taken == m_size || ::ftruncate(m_file, static_cast<off_t>(m_size)) == 0);
}

// Writes each stretch of held pages back with one call; with `letGo`, the pages are no
// longer held and their memory goes back.
bool RecordWriter::writeBack(bool letGo) {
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
std::span<std::uint8_t> RecordWriter::bytesOf(std::uint64_t firstPage,
                                              std::uint64_t endPage) const {
    const std::uint64_t begin = std::min(firstPage * kPage, m_size);
    const std::uint64_t end = std::min(endPage * kPage, m_size);
    return {m_pages.get() + begin, end - begin};
}

// The blocks are taken ahead of the records, a megabyte at a time, so that a full disk is
// told at once and a patch that grows the file record by record costs a call per megabyte;
// a filesystem that cannot take them ahead gets a longer file with nothing in the new part.
// finish() cuts the file back to the end of the furthest record.
bool RecordWriter::grow(std::uint64_t end) {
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
bool RecordWriter::hold(std::uint64_t page) {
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
    return readAllAt(m_file, {m_pages.get() + begin, fileEnd - begin}, static_cast<off_t>(begin));
}

// The part of `record` that lies in [begin, end), into the held pages.
void RecordWriter::copyInto(const ips::Record& record, std::uint64_t begin, std::uint64_t end) {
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

bool RecordWriter::writeStraight(const ips::Record& record) {
    if (!record.isRun)
        return writeAllAt(m_file, record.bytes, static_cast<off_t>(record.offset));
    if (!m_run)
        m_run = std::make_unique_for_overwrite<std::uint8_t[]>(ips::kMaxRecordSize);
    std::fill(m_run.get(), m_run.get() + record.size, record.value);
    return writeAllAt(m_file, {m_run.get(), record.size}, static_cast<off_t>(record.offset));
}

} // namespace mendrel::uips::posix
