#pragma once

#include "ips/PatchFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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
namespace mendrel::uips::posix {

// Memory for the held pages, reserved for the whole reach of a patch: only pages in use take
// any, and they can be given back. A page reads as zeros until it is written, and again once it
// has been given back.
class PageMemory {
public:
    explicit PageMemory(std::size_t size);
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;
    ~PageMemory();

    std::uint8_t* get() const { return m_begin; }
    // `from` and `length` are whole pages.
    void giveBack(std::size_t from, std::size_t length);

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
    RecordWriter(int file, std::uint64_t size, std::uint64_t reach);

    // False (errno set) when the record could not be written.
    bool write(const ips::Record& record);

    // Writes the held pages back and cuts the file to its length.
    bool finish();

private:
    // A page's state: how often records were written straight into it, or held.
    static constexpr std::uint8_t kHeld = 0xFF;
    // 8 MiB: a patch that changes every few bytes of a 16 MiB file stays within its memory
    // budget (the patch and 16 MiB).
    static constexpr std::uint64_t kMostHeldPages = 2048;
    static constexpr std::uint64_t kMostReadAhead = 256;

    bool writeBack(bool letGo);
    std::span<std::uint8_t> bytesOf(std::uint64_t firstPage, std::uint64_t endPage) const;
    bool grow(std::uint64_t end);
    bool hold(std::uint64_t page);
    void copyInto(const ips::Record& record, std::uint64_t begin, std::uint64_t end);
    bool writeStraight(const ips::Record& record);

    int m_file;
    std::uint64_t m_size;  // the file's length: the old one, or the end of the furthest record
    std::uint64_t m_taken; // the file's length on disk, which may run ahead of m_size
    std::uint64_t m_reach;
    PageMemory m_pages;
    std::uint64_t m_heldCount = 0;
    std::vector<std::uint8_t> m_state;
    std::unique_ptr<std::uint8_t[]> m_run;
    // The pages read by the last hold, and how many the next one in the same direction reads.
    std::uint64_t m_lastHeldFirst;
    std::uint64_t m_lastHeldEnd;
    std::uint64_t m_readAhead = 1;
};

} // namespace mendrel::uips::posix
