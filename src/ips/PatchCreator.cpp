#include "ips/PatchCreator.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

// The smallest patch is found by a dynamic programme over the positions that must be written
// ("needed": some source differs there, or is too short and the target byte is not the zero a
// gap would get anyway). f(i) is the cheapest set of records, all ending by i, that covers every
// needed position before i. f only grows, and it is flat across positions that are not needed,
// so the programme steps from needed position to needed position:
//  - a literal record [j, i) costs f(j) + 5 + (i - j): the best j is the minimum of f(j) - j over
//    a sliding window of the last 65535 positions, kept in a monotone deque;
//  - a run record [j, i) costs f(j) + 8 and needs the target bytes there to be equal: since f
//    only grows, the best j is simply the leftmost one allowed.
// Only the step of f at each needed position is kept (a nibble), and the records are recovered
// by walking the positions backwards, so memory stays at half a byte per needed position.

namespace mendrel::ips {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::uint32_t kLiteralHeader = 5;
constexpr std::uint32_t kRunRecord = 8;

std::uint64_t loadWord(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The lowest- and highest-addressed non-zero byte of a word read from memory.
int firstByte(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(word) / 8;
    else
        return std::countl_zero(word) / 8;
}

int lastByte(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little)
        return 7 - std::countl_zero(word) / 8;
    else
        return 7 - std::countr_zero(word) / 8;
}

void putBig(std::uint8_t* at, std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

// The smallest q >= low such that every byte of [q, end) equals value.
std::size_t equalRunStart(const std::uint8_t* data, std::size_t low, std::size_t end,
                          std::uint8_t value) {
    const std::uint64_t pattern = 0x0101010101010101ULL * value;
    std::size_t at = end;
    while (at - low >= 8) {
        const std::uint64_t differ = loadWord(data + at - 8) ^ pattern;
        if (differ != 0)
            return at - 8 + static_cast<std::size_t>(lastByte(differ)) + 1;
        at -= 8;
    }
    while (at > low && data[at - 1] == value)
        --at;
    return at;
}

// Finds the positions that must be written, a word at a time. The sources' lengths cut the
// target into segments; within one, every source either has all its bytes or none of them.
class NeededPositions {
public:
    NeededPositions(std::span<const Bytes> sources, Bytes target)
        : m_target(target) {
        const std::size_t size = target.size();
        std::vector<std::size_t> cuts = {0, size};
        for (const Bytes source : sources) {
            if (source.size() < size) {
                cuts.push_back(source.size());
                m_lastNeeded = true;
            }
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            Segment segment{cuts[i], cuts[i + 1], {}, false};
            for (const Bytes source : sources) {
                if (source.size() >= segment.end)
                    segment.longer.push_back(source.data());
                else
                    segment.anyShorter = true;
            }
            m_segments.push_back(std::move(segment));
        }
    }

    // The first needed position at or after `from`, or the target's size when there is none.
    std::size_t next(std::size_t from) const {
        const std::size_t size = m_target.size();
        if (from >= size)
            return size;
        std::size_t found = size;
        for (auto segment = segmentOf(from); segment != m_segments.end(); ++segment) {
            const std::size_t at = scanForward(*segment, std::max(from, segment->begin));
            if (at < segment->end) {
                found = at;
                break;
            }
        }
        // A source too short for the target only reaches its full length through a record that
        // ends exactly there.
        return m_lastNeeded ? std::min(found, size - 1) : found;
    }

    // The last needed position before `before`, or kNone.
    std::size_t previous(std::size_t before) const {
        const std::size_t size = m_target.size();
        before = std::min(before, size);
        if (before == 0)
            return kNone;
        if (m_lastNeeded && before == size)
            return size - 1;
        for (auto segment = segmentOf(before - 1);; --segment) {
            const std::size_t at = scanBackward(*segment, std::min(before, segment->end));
            if (at != kNone)
                return at;
            if (segment == m_segments.begin())
                return kNone;
        }
    }

private:
    struct Segment {
        std::size_t begin;
        std::size_t end;
        std::vector<const std::uint8_t*> longer; // sources that have every byte of the segment
        bool anyShorter;                         // some source has none of them
    };

    std::vector<Segment>::const_iterator segmentOf(std::size_t position) const {
        return std::prev(std::upper_bound(
            m_segments.begin(), m_segments.end(), position,
            [](std::size_t value, const Segment& segment) { return value < segment.begin; }));
    }

    // Non-zero in each byte that is needed among the 8 at `at`.
    std::uint64_t neededMask(const Segment& segment, std::size_t at) const {
        const std::uint64_t target = loadWord(m_target.data() + at);
        std::uint64_t mask = segment.anyShorter ? target : 0;
        for (const std::uint8_t* source : segment.longer)
            mask |= loadWord(source + at) ^ target;
        return mask;
    }

    bool anyNeededIn32(const Segment& segment, std::size_t at) const {
        return (neededMask(segment, at) | neededMask(segment, at + 8) |
                neededMask(segment, at + 16) | neededMask(segment, at + 24)) != 0;
    }

    bool isNeeded(const Segment& segment, std::size_t at) const {
        const std::uint8_t target = m_target[at];
        if (segment.anyShorter && target != 0)
            return true;
        return std::any_of(segment.longer.begin(), segment.longer.end(),
                           [&](const std::uint8_t* source) { return source[at] != target; });
    }

    std::size_t scanForward(const Segment& segment, std::size_t at) const {
        while (segment.end - at >= 32 && !anyNeededIn32(segment, at))
            at += 32;
        for (; segment.end - at >= 8; at += 8) {
            if (const std::uint64_t mask = neededMask(segment, at))
                return at + static_cast<std::size_t>(firstByte(mask));
        }
        for (; at < segment.end; ++at) {
            if (isNeeded(segment, at))
                return at;
        }
        return segment.end;
    }

    std::size_t scanBackward(const Segment& segment, std::size_t before) const {
        std::size_t at = before;
        while (at - segment.begin >= 32 && !anyNeededIn32(segment, at - 32))
            at -= 32;
        for (; at - segment.begin >= 8; at -= 8) {
            if (const std::uint64_t mask = neededMask(segment, at - 8))
                return at - 8 + static_cast<std::size_t>(lastByte(mask));
        }
        while (at > segment.begin) {
            --at;
            if (isNeeded(segment, at))
                return at;
        }
        return kNone;
    }

    Bytes m_target;
    std::vector<Segment> m_segments;
    bool m_lastNeeded = false;
};

// A fixed-capacity double-ended queue for the sliding windows.
template <typename T>
class Window {
public:
    explicit Window(std::size_t capacity)
        : m_items(std::make_unique_for_overwrite<T[]>(capacity))
        , m_capacity(capacity) {}

    bool empty() const { return m_size == 0; }
    const T& front() const { return m_items[m_head]; }
    const T& back() const { return m_items[wrap(m_head + m_size - 1)]; }

    void pushBack(const T& item) {
        assert(m_size < m_capacity);
        m_items[wrap(m_head + m_size)] = item;
        ++m_size;
    }
    void popBack() { --m_size; }
    void popFront() {
        m_head = wrap(m_head + 1);
        --m_size;
    }

private:
    std::size_t wrap(std::size_t index) const {
        return index >= m_capacity ? index - m_capacity : index;
    }

    std::unique_ptr<T[]> m_items;
    std::size_t m_capacity;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

// A position and f there.
struct Entry {
    std::uint32_t position;
    std::uint32_t cost;
};

std::int64_t literalKey(const Entry& entry) {
    return std::int64_t{entry.cost} - std::int64_t{entry.position};
}

// Per needed position, how much f grew there and whether a run record achieved it: one nibble
// each, with the rare large steps kept aside. Read back last-in, first-out.
class DecisionLog {
public:
    void push(std::uint32_t step, bool run) {
        const auto code = static_cast<std::uint8_t>(std::min(step, kEscape));
        if (code == kEscape)
            m_largeSteps.push_back(step);
        const auto nibble = static_cast<std::uint8_t>(code | (run ? kRunBit : 0));
        const std::size_t byte = m_count / 2;
        if (byte % kChunkSize == 0 && m_count % 2 == 0)
            m_chunks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize));
        std::uint8_t& slot = m_chunks[byte / kChunkSize][byte % kChunkSize];
        slot = m_count % 2 == 0 ? nibble : static_cast<std::uint8_t>(slot | (nibble << 4));
        ++m_count;
    }

    std::pair<std::uint32_t, bool> pop() {
        assert(m_count > 0);
        --m_count;
        const std::size_t byte = m_count / 2;
        const std::uint8_t slot = m_chunks[byte / kChunkSize][byte % kChunkSize];
        const std::uint8_t nibble = m_count % 2 == 0 ? slot & 0xF : slot >> 4;
        std::uint32_t step = nibble & kEscape;
        if (step == kEscape) {
            step = m_largeSteps.back();
            m_largeSteps.pop_back();
        }
        return {step, (nibble & kRunBit) != 0};
    }

private:
    static constexpr std::uint32_t kEscape = 7;
    static constexpr std::uint8_t kRunBit = 8;
    static constexpr std::size_t kChunkSize = std::size_t{1} << 16;

    std::vector<std::unique_ptr<std::uint8_t[]>> m_chunks;
    std::vector<std::uint32_t> m_largeSteps;
    std::size_t m_count = 0;
};

class Optimiser {
public:
    Optimiser(std::span<const Bytes> sources, Bytes target, const RecordLimits& limits)
        : m_target(target)
        , m_limits(limits)
        , m_needed(sources, target) {}

    // Runs the forward pass; false when some needed position cannot be reached by any record.
    bool findCost() {
        const std::uint8_t* const data = m_target.data();
        const std::uint64_t reach = std::uint64_t{m_limits.maxOffset} + m_limits.maxRecordSize;
        // Both windows hold at most one entry per needed position of the last record's length.
        const std::size_t capacity =
            std::min<std::size_t>(m_limits.maxRecordSize, m_target.size()) + 2;
        Window<Entry> literals(capacity); // (start, f there)
        Window<Entry> recent(capacity);   // (needed position, f there)
        std::uint32_t cost = 0;
        std::size_t previous = kNone;
        std::size_t previousRunStart = 0;

        for (std::size_t at = m_needed.next(0); at < m_target.size(); at = m_needed.next(at + 1)) {
            if (at >= reach)
                return false;
            const std::size_t end = at + 1;
            const std::size_t windowStart = this->windowStart(end);

            // f is flat from just after the previous needed position up to here, so the latest
            // allowed start in that stretch is the only literal start worth remembering.
            const std::size_t start = latestStart(at);
            if (start != kNone && (previous == kNone || start > previous)) {
                const Entry candidate{static_cast<std::uint32_t>(start), cost};
                while (!literals.empty() && literalKey(literals.back()) >= literalKey(candidate))
                    literals.popBack();
                literals.pushBack(candidate);
            }
            while (!literals.empty() && literals.front().position < windowStart)
                literals.popFront();

            recent.pushBack({static_cast<std::uint32_t>(at), cost});
            const std::uint8_t value = data[at];
            const std::size_t low =
                previous == kNone ? windowStart : std::max(windowStart, previous + 1);
            std::size_t runStart = equalRunStart(data, low, at, value);
            if (runStart == low && previous != kNone && low == previous + 1 &&
                data[previous] == value)
                runStart = std::max(previousRunStart, windowStart);
            previousRunStart = runStart;
            const std::size_t runBegin = allowedRunBegin(runStart);
            while (!recent.empty() && recent.front().position < runBegin)
                recent.popFront();

            std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
            bool run = false;
            if (!literals.empty())
                best = static_cast<std::uint64_t>(literalKey(literals.front()) + kLiteralHeader +
                                                  static_cast<std::int64_t>(end));
            if (runBegin <= at && runBegin <= m_limits.maxOffset &&
                std::uint64_t{recent.front().cost} + kRunRecord < best) {
                best = std::uint64_t{recent.front().cost} + kRunRecord;
                run = true;
            }
            if (best == std::numeric_limits<std::uint64_t>::max())
                return false;
            m_log.push(static_cast<std::uint32_t>(best - cost), run);
            cost = static_cast<std::uint32_t>(best);
            previous = at;
        }
        m_cost = cost;
        return true;
    }

    // The size of all records together.
    std::uint32_t cost() const { return m_cost; }

    // Writes the records ending at `recordsEnd`, walking back from the last needed position.
    void writeRecords(std::uint8_t* patch, std::size_t recordsEnd) {
        const std::uint8_t* const data = m_target.data();
        std::size_t at = m_needed.previous(m_target.size());
        std::uint32_t after = m_cost; // f just past `at`
        while (at != kNone) {
            const auto [step, run] = m_log.pop();
            const std::size_t end = at + 1;
            const std::size_t windowStart = this->windowStart(end);
            // Walk over the needed positions the record covers, tracking f at each.
            std::size_t covered = at;
            std::uint32_t coveredCost = after - step;
            std::size_t before = m_needed.previous(covered);
            const auto stepBack = [&] {
                assert(before != kNone);
                coveredCost -= m_log.pop().first;
                covered = before;
                before = m_needed.previous(covered);
            };

            std::size_t start;
            if (run) {
                start = allowedRunBegin(equalRunStart(data, windowStart, at, data[at]));
                while (before != kNone && before >= start)
                    stepBack();
                assert(coveredCost + kRunRecord == after);
                recordsEnd -= kRunRecord;
                putBig(patch + recordsEnd + 5, end - start, 2);
                patch[recordsEnd + 7] = data[at];
            } else {
                for (;;) {
                    start = latestStart(covered);
                    if (start != kNone && (before == kNone || start > before) &&
                        start >= windowStart &&
                        coveredCost + kLiteralHeader + (end - start) == after)
                        break;
                    stepBack();
                }
                recordsEnd -= kLiteralHeader + (end - start);
                putBig(patch + recordsEnd + 3, end - start, 2);
                std::memcpy(patch + recordsEnd + 5, data + start, end - start);
            }
            putBig(patch + recordsEnd, start, 3);
            after = coveredCost;
            at = before;
        }
        assert(recordsEnd == kHeader.size());
    }

private:
    std::size_t windowStart(std::size_t end) const {
        return end > m_limits.maxRecordSize ? end - m_limits.maxRecordSize : 0;
    }

    // The latest offset at or before `position` that a record may start at.
    std::size_t latestStart(std::size_t position) const {
        const std::size_t start = std::min<std::size_t>(position, m_limits.maxOffset);
        if (start == m_limits.forbiddenOffset)
            return start == 0 ? kNone : start - 1;
        return start;
    }

    std::size_t allowedRunBegin(std::size_t runStart) const {
        return runStart == m_limits.forbiddenOffset ? runStart + 1 : runStart;
    }

    Bytes m_target;
    RecordLimits m_limits;
    NeededPositions m_needed;
    DecisionLog m_log;
    std::uint32_t m_cost = 0;
};

} // namespace

Result<std::vector<std::uint8_t>> createPatch(std::span<const Bytes> sources, Bytes target,
                                              const RecordLimits& limits) {
    assert(limits.maxOffset <= kMaxOffset && limits.maxRecordSize <= kMaxRecordSize &&
           limits.maxRecordSize > 0 && limits.maxTruncation <= kMaxTruncation);
    const bool truncate = std::any_of(sources.begin(), sources.end(),
                                      [&](Bytes source) { return source.size() > target.size(); });
    if (truncate && target.size() > limits.maxTruncation)
        return Error(ErrorKind::TargetTooLarge);

    Optimiser optimiser(sources, target, limits);
    if (!optimiser.findCost())
        return Error(ErrorKind::TargetTooLarge);

    const std::size_t recordsEnd = kHeader.size() + optimiser.cost();
    std::vector<std::uint8_t> patch(recordsEnd + kEndMarker.size() + (truncate ? 3 : 0));
    std::copy(kHeader.begin(), kHeader.end(), patch.begin());
    std::copy(kEndMarker.begin(), kEndMarker.end(), patch.begin() + recordsEnd);
    if (truncate)
        putBig(patch.data() + recordsEnd + kEndMarker.size(), target.size(), 3);
    optimiser.writeRecords(patch.data(), recordsEnd);
    return patch;
}

} // namespace mendrel::ips
