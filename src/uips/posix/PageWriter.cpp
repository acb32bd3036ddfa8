#include "uips/posix/PageWriter.h"

#include "platform/replacement/posix/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace mendrel::uips::posix {

namespace {

constexpr std::uint64_t kPage = 4096;

using replacement::posix::readAllAt;
using replacement::posix::writeAllAt;

// The pages the patch touches. Those of one window of the file are held side by side in memory
// at a time: a page's place there is the number of touched pages before it in the window, so the
// pages of a stretch, and the bytes of a record, stay in order.
class TouchedPages {
public:
    explicit TouchedPages(std::uint64_t pages)
        : m_touched(pages, false)
        , m_places(pages, 0) {}

    void mark(const ips::Record& record) {
        const std::uint64_t last = (record.end() - 1) / kPage;
        for (std::uint64_t page = record.offset / kPage; page <= last; ++page) {
            m_count += m_touched[page] ? 0 : 1;
            m_touched[page] = true;
        }
    }

    std::uint64_t count() const { return m_count; }
    std::uint64_t pages() const { return m_touched.size(); }

    // Holds the touched pages from the page `first` on, as many as `most`, and gives the end of
    // the window they make.
    std::uint64_t hold(std::uint64_t first, std::uint64_t most) {
        if (m_capacity < std::min(most, m_count)) {
            m_capacity = std::min(most, m_count);
            m_memory = std::make_unique_for_overwrite<std::uint8_t[]>(m_capacity * kPage);
        }
        std::uint64_t held = 0;
        std::uint64_t page = first;
        for (; page < m_touched.size() && (held < most || !m_touched[page]); ++page) {
            m_places[page] = held;
            held += m_touched[page] ? 1 : 0;
        }
        m_first = first;
        m_end = page;
        m_held = held;
        return page;
    }

    // Holds as many as `most` touched pages up to the touched page `last`.
    void holdUpTo(std::uint64_t last, std::uint64_t most) {
        std::uint64_t first = last;
        for (std::uint64_t held = 1; first > 0 && held < most;)
            held += m_touched[--first] ? 1 : 0;
        hold(first, most);
    }

    std::uint64_t held() const { return m_held; }

    // Holds nothing, keeping the memory.
    void letGo() { m_first = m_end = m_held = 0; }

    // The memory of the byte at `offset`, which lies in a touched page of the window.
    std::uint8_t* at(std::uint64_t offset) const {
        return m_memory.get() + m_places[offset / kPage] * kPage + offset % kPage;
    }

    // Whether the window holds the byte at `offset`.
    bool holds(std::uint64_t offset) const {
        return offset / kPage >= m_first && offset / kPage < m_end;
    }

    // Where the part of `record` that lies in the window ends.
    std::uint64_t partEnd(const ips::Record& record) const {
        return std::min<std::uint64_t>(record.end(), m_end * kPage);
    }

    // Applies the part of `record` that lies in the window, and gives where that part ends.
    std::uint64_t apply(const ips::Record& record) const {
        const std::uint64_t from = std::max<std::uint64_t>(record.offset, m_first * kPage);
        const std::uint64_t to = partEnd(record);
        if (from >= to)
            return to;
        std::uint8_t* const into = at(from);
        if (record.isRun)
            std::memset(into, record.value, to - from);
        else
            std::memcpy(into, record.bytes.data() + (from - record.offset), to - from);
        return to;
    }

    // Calls `each(first, end)` for every stretch of touched pages [first, end) in the window.
    template <typename Each>
    bool forEachStretch(const Each& each) const {
        for (std::uint64_t page = m_first; page < m_end;) {
            if (!m_touched[page]) {
                ++page;
                continue;
            }
            const std::uint64_t first = page;
            while (page < m_end && m_touched[page])
                ++page;
            if (!each(first, page))
                return false;
        }
        return true;
    }

private:
    std::vector<bool> m_touched;
    std::vector<std::uint64_t> m_places;
    std::uint64_t m_count = 0;
    std::unique_ptr<std::uint8_t[]> m_memory;
    std::uint64_t m_capacity = 0; // in pages
    std::uint64_t m_first = 0;
    std::uint64_t m_end = 0;
    std::uint64_t m_held = 0;
};

// The most pages held at once where the records go back and forth. A patch can touch 16 MiB;
// holding a quarter of that keeps the memory small beside the patch itself, and costs at most
// five passes over the patch's records, which is quick beside reading and writing the pages.
constexpr std::uint64_t kWindowPages = (std::uint64_t{4} << 20) / kPage;

// The pages held at once where a window follows the records in one pass, as it does where they
// go forward or back through the file, or keep to a few places. Its memory is used again and
// again, so it costs no fresh pages from the system, each of which costs more than reading a page
// of the file where the system runs under a hypervisor.
constexpr std::uint64_t kFollowingPages = (std::uint64_t{64} << 10) / kPage;

// Makes room for the file to grow to `largest` at once, so that a full disk is told before
// anything is written; a filesystem that cannot take the blocks ahead gets a longer file with
// nothing in the new part.
bool grow(int file, std::uint64_t size, std::uint64_t largest) {
    if (largest <= size)
        return true;
    return ::fallocate(file, 0, static_cast<off_t>(size), static_cast<off_t>(largest - size)) ==
               0 ||
           (errno == EOPNOTSUPP && ::ftruncate(file, static_cast<off_t>(largest)) == 0);
}

using Progress = std::function<void(std::uint64_t, std::uint64_t)>;

// The new file, grown to its largest, as the patch is applied to the pages it touches. Each
// function gives false where reading or writing the file failed, with errno set.
class PatchedPages {
public:
    PatchedPages(int file, std::uint64_t size, std::uint64_t largest, TouchedPages& pages,
                 const Progress& progress)
        : m_file(file)
        , m_written(size)
        , m_largest(largest)
        , m_pages(pages)
        , m_progress(progress) {}

    bool apply(ips::Bytes patch, ips::Shift shift) {
        // Where the small window holds every page touched, one pass in place of following does it
        // all, without a pass to count first.
        const std::optional<std::uint64_t> following =
            m_pages.count() <= kFollowingPages ? std::nullopt : pagesFollowing(patch, shift);
        m_work = 2 * following.value_or(m_pages.count()) * kPage;
        return following ? applyFollowing(patch, shift) : applyInPasses(patch, shift);
    }

private:
    // The pages a window following the records would read, where that is at most four times the
    // pages the patch touches; beyond, passes over a large window cost less. A run with records
    // inside it, as patch makers write them, reads its pages twice; reading a page of the file
    // again costs far less than a fresh page of memory.
    std::optional<std::uint64_t> pagesFollowing(ips::Bytes patch, ips::Shift shift) {
        const std::uint64_t most = 4 * m_pages.count();
        std::uint64_t read = 0;
        (void)ips::readPatch(
            patch,
            [&](const ips::Record& record) {
                noteDirection(record);
                for (std::uint64_t from = record.offset; read <= most && from < record.end();
                     from = m_pages.partEnd(record)) {
                    if (!m_pages.holds(from)) {
                        place(from);
                        read += m_pages.held();
                    }
                }
            },
            shift);
        m_pages.letGo();
        m_previous = 0;
        if (read > most)
            return std::nullopt;
        return read;
    }

    // One pass over the records: the window moves wherever the next part of a record lies
    // outside it. Every record lands on what the file holds by then, as a part of it the window
    // let go is read again, as written.
    bool applyFollowing(ips::Bytes patch, ips::Shift shift) {
        bool wrote = true;
        (void)ips::readPatch(
            patch,
            [&](const ips::Record& record) {
                noteDirection(record);
                for (std::uint64_t from = record.offset; wrote && from < record.end();) {
                    wrote = m_pages.holds(from) || follow(from);
                    if (wrote)
                        from = m_pages.apply(record);
                }
            },
            shift);
        return wrote && writeHeld();
    }

    // A pass over every record for each window, where they may go back and forth.
    bool applyInPasses(ips::Bytes patch, ips::Shift shift) {
        for (std::uint64_t first = 0; first < m_pages.pages() && m_pages.count() > 0;) {
            first = m_pages.hold(first, kWindowPages);
            if (!readHeld())
                return false;
            (void)ips::readPatch(
                patch, [&](const ips::Record& record) { (void)m_pages.apply(record); }, shift);
            if (!writeHeld())
                return false;
        }
        return true;
    }

    bool follow(std::uint64_t offset) {
        if (!writeHeld())
            return false;
        place(offset);
        return readHeld();
    }

    // Whether the records go back at `record`: a record that starts after the one before it goes
    // on forwards, even where that one reached further.
    void noteDirection(const ips::Record& record) {
        m_goingBack = record.offset < m_previous;
        m_previous = record.offset;
    }

    // Moves the window to hold `offset`: from its page on while the records go forwards, up to it
    // when they go back, so that it moves as seldom as they allow either way.
    void place(std::uint64_t offset) {
        const std::uint64_t page = offset / kPage;
        if (m_goingBack)
            m_pages.holdUpTo(page, kFollowingPages);
        else
            m_pages.hold(page, kFollowingPages);
    }

    bool readHeld() {
        return m_pages.forEachStretch([this](auto first, auto end) { return read(first, end); });
    }

    bool writeHeld() {
        return m_pages.forEachStretch([this](auto first, auto end) { return write(first, end); });
    }

    // What lies past the file's old end, and past all written since, reads as zeros, as the file
    // does once it has grown; it is not read.
    bool read(std::uint64_t first, std::uint64_t end) {
        const std::uint64_t begin = first * kPage;
        const std::uint64_t inFile = std::clamp(m_written, begin, end * kPage);
        std::uint8_t* const memory = m_pages.at(begin);
        if (!readAllAt(m_file, {memory, inFile - begin}, static_cast<off_t>(begin)))
            return false;
        std::memset(memory + (inFile - begin), 0, end * kPage - inFile);
        tell((end - first) * kPage);
        return true;
    }

    bool write(std::uint64_t first, std::uint64_t end) {
        const std::uint64_t begin = first * kPage;
        const std::uint64_t inFile = std::min(end * kPage, m_largest);
        if (inFile > begin &&
            !writeAllAt(m_file, {m_pages.at(begin), inFile - begin}, static_cast<off_t>(begin)))
            return false;
        m_written = std::max(m_written, inFile);
        tell((end - first) * kPage);
        return true;
    }

    void tell(std::uint64_t more) {
        m_done += more;
        if (m_progress)
            m_progress(m_done, m_work);
    }

    int m_file;
    std::uint64_t m_written;
    std::uint64_t m_largest;
    TouchedPages& m_pages;
    const Progress& m_progress;
    std::uint64_t m_work = 0;
    std::uint64_t m_previous = 0; // the offset of the record before
    bool m_goingBack = false;
    std::uint64_t m_done = 0;
};

} // namespace

ips::Result<PageWriting> writePatchedPages(int file, std::uint64_t size, ips::Bytes patch,
                                           ips::Shift shift, const Progress& progress) {
    const std::uint64_t reach = std::uint64_t{ips::kMaxOffset} + ips::kMaxRecordSize +
                                static_cast<std::uint64_t>(std::max(shift.bytes, 0));
    TouchedPages pages((reach + kPage - 1) / kPage);
    const auto summary = ips::readPatch(
        patch, [&](const ips::Record& record) { pages.mark(record); }, shift);
    if (!summary)
        return summary.error();
    PageWriting outcome{std::max(size, summary.value().extent), 0};
    const auto failed = [&] {
        outcome.writeError = errno;
        return outcome;
    };
    if (!grow(file, size, outcome.largest))
        return failed();
    PatchedPages patched(file, size, outcome.largest, pages, progress);
    if (!patched.apply(patch, shift))
        return failed();

    const std::optional<std::uint32_t>& truncation = summary.value().truncation;
    if (outcome.largest > size || (truncation && *truncation < outcome.largest)) {
        const std::uint64_t final =
            truncation ? std::min<std::uint64_t>(*truncation, outcome.largest) : outcome.largest;
        if (::ftruncate(file, static_cast<off_t>(final)) != 0)
            return failed();
    }
    return outcome;
}

} // namespace mendrel::uips::posix
