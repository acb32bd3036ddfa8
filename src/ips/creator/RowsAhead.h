#pragma once

// Where a run record can pay: rows of four equal bytes ahead.

#include "ips/PatchFormat.h"
#include "ips/creator/ByteScan.h"

#include <algorithm>
#include <array>
#include <bit>

namespace mendrel::ips::creator {

// Where a run can pay. A run over [j, i), with the literals inside it that put back its holes,
// is never cheaper than one literal over [j, i) unless four bytes of its value in a row lie
// inside the span: with k inner literals, the literal costs 5 + (i - j), at most 5 plus the inner
// literals' bytes plus the bytes left bare, and the run costs 8 plus those bytes plus 5k. The bare
// bytes form at most k + 1 rows of the run's value; if none is four long, they number at most
// 3k + 3, which is never more than 3 + 5k. The literal may start where the run did, and is no
// longer than it. So a start is only kept when its value has four in a row within a record's
// length after it, which in data with few repeats leaves no run to keep track of.
class RowsAhead {
public:
    RowsAhead(Bytes target, std::size_t span)
        : m_data(target.data())
        , m_size(target.size())
        , m_span(span) {
        m_lastRow.fill(kNone);
    }

    // Whether four bytes `value` in a row lie inside [at, at + span), or a little further: the
    // target is read ahead a piece at a time, so a row up to readAhead() bytes past the span may
    // count too. That only keeps a start the pass would not need, never drops one it needs. Calls
    // come with `at` mostly growing, so the target is read once.
    bool anyWithin(std::size_t at, std::uint8_t value) {
        if (m_span < 4 || m_size < 4)
            return false;
        if (const std::size_t limit = std::min(at + m_span - 4, m_size - 4); m_next <= limit)
            scanTo(std::min(limit + readAhead(), m_size - 4));
        return m_lastRow[value] != kNone && m_lastRow[value] >= at;
    }

    // How far past the span anyWithin may count a row: a sixteenth of it.
    std::size_t readAhead() const { return m_span / 16; }

    // The first position at or after `at` where four equal bytes begin, or the target's size.
    // Calls come with `at` never decreasing.
    std::size_t nextRow(std::size_t at) {
        if (m_size < 4)
            return m_size;
        if (m_nextRow == kNone || m_nextRow < at) {
            const std::size_t row = at > m_size - 4 ? m_size : findRow(at, m_size - 4);
            m_nextRow = row > m_size - 4 ? m_size : row;
        }
        return m_nextRow;
    }

private:
    static constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

    // Records, for every p up to `limit` where four equal bytes begin, p as the latest of its
    // value.
    [[gnu::noinline]] void scanTo(std::size_t limit) {
        while (m_next <= limit) {
            if (m_next + 3 < m_rowEnd) {
                // Inside a row every position begins four equal bytes.
                const std::size_t last = std::min(m_rowEnd - 4, limit);
                m_lastRow[m_data[m_next]] = last;
                m_next = last + 1;
            } else if (m_next < m_noRowUntil) {
                // No row begins before m_noRowUntil, so there is nothing to record on the way.
                m_next = m_noRowUntil;
            } else {
                // Searches ahead of the limit, which mostly grows a byte a call.
                const std::size_t ahead = std::min(m_size - 4, std::max(limit, m_next + 4096));
                const std::size_t row = findRow(m_next, ahead);
                if (row > ahead)
                    m_noRowUntil = ahead + 1;
                else if (row > m_next)
                    m_noRowUntil = row;
                else
                    m_rowEnd = equalRunEnd(m_data, row, m_size, m_data[row]);
            }
        }
    }

    // The first p in [from, limit] where four equal bytes begin, or a position past `limit`.
    std::size_t findRow(std::size_t from, std::size_t limit) const {
        std::size_t at = from;
#if defined(__SSE2__)
        for (; at <= limit && at + 19 <= m_size; at += 16) {
            const auto load = [&](std::size_t offset) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_data + at + offset));
            };
            const __m128i a = load(0);
            const __m128i b = load(1);
            const __m128i c = load(2);
            const __m128i d = load(3);
            const __m128i same = _mm_and_si128(
                _mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c)), _mm_cmpeq_epi8(c, d));
            if (const int rows = _mm_movemask_epi8(same))
                return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(rows)));
        }
#endif
        for (; at <= limit && at + 11 <= m_size; at += 8) {
            const std::uint64_t a = loadWord(m_data + at);
            const std::uint64_t b = loadWord(m_data + at + 1);
            const std::uint64_t c = loadWord(m_data + at + 2);
            const std::uint64_t d = loadWord(m_data + at + 3);
            const std::uint64_t differ = (a ^ b) | (b ^ c) | (c ^ d);
            const std::uint64_t zeroBytes = ~((((differ & kLow7) + kLow7) | differ) | kLow7);
            if (zeroBytes != 0)
                return at + static_cast<std::size_t>(firstByte(zeroBytes));
        }
        for (; at <= limit; ++at) {
            if (m_data[at] == m_data[at + 1] && m_data[at] == m_data[at + 2] &&
                m_data[at] == m_data[at + 3])
                return at;
        }
        return at;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_span;
    std::size_t m_next = 0;
    std::size_t m_rowEnd = 0;
    std::size_t m_noRowUntil = 0; // no row begins in [m_next, m_noRowUntil)
    std::size_t m_nextRow = kNone;
    std::array<std::size_t, 256> m_lastRow;
};

} // namespace mendrel::ips::creator
