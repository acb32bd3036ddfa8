#include "ips/PatchCreator.h"

#include "ips/creator/BackwardWriter.h"
#include "ips/creator/ByteScan.h"
#include "ips/creator/DecisionLog.h"
#include "ips/creator/NeededPositions.h"
#include "ips/creator/RowsAhead.h"
#include "ips/creator/SlidingWindows.h"
#include "ips/creator/ValuesAhead.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

// The smallest patch is found by a dynamic programme over the positions that must be written
// ("needed": some source differs there, or is too short and the target byte is not the zero a
// gap would get anyway). f(i) is the cheapest set of records, all ending by i, that covers every
// needed position before i. f only grows, and it is flat across positions that are not needed.
// A record ending just past a needed position i is one of:
//  - a literal [j, i): f(j) + 5 + (i - j). Within a flat stretch of f the latest allowed start is
//    the best, and the minimum of f(j) - j over the last 65535 positions is kept in a monotone
//    deque;
//  - a run [j, i) of the value v at j and at i - 1, followed by literals inside it that put back
//    its holes, the bytes that differ from v. Covering holes h1 < h2 < ... costs a fresh literal
//    for h1 (6 bytes, more where the forbidden offset or the last offset pushes its start back),
//    then for each next hole the cheaper of bridging the gap inside the previous literal or a
//    literal of its own. Summed over all holes of v that is a running total T_v, so the run costs
//    f(j) + 8 + fresh(h1) - T_v(h1) + T_v(last hole), and the first part is fixed once the
//    stretch of v holding j has ended. Each value keeps those starts in a monotone deque of its
//    own; a start still inside its stretch has no holes yet and costs just f(j) + 8.
// Per-value state is touched only where the target holds that value, so every position looked at
// costs constant amortised work. Positions a whole record away from the next needed one are
// skipped, and so is every stretch where no run start is left, unless the forbidden offset or a
// byte past the last offset that needs writing lies within reach: a start that is not needed only
// serves a needed position shortly after it, and a run never keeps a long row of holes that need
// no writing (kLongHoles). Positions that can take no start and hold no value with starts left
// are passed over in a tight loop. A run only starts where four bytes of its value in a row lie
// within reach (RowsAhead), and where none does and no start is in reach, f is the literal's
// alone (a rowless stretch). Where the literal from the oldest start is the cheapest record, a
// steady row takes the positions without the pass's checks, and the bytes unlike their
// neighbours whose value no run can win at in a tight loop, dropping their starts (the next byte
// of their value serves every run as well); a stretch of equal bytes that a run already covers,
// where f stays flat, is taken whole. Only the step of f at each needed position is kept (a
// nibble), and the records are recovered by walking the positions backwards, where the same rows
// are passed over whole, and written out from the patch's end a piece at a time.

namespace mendrel::ips {

namespace {

using namespace creator;

constexpr std::uint32_t kLiteralHeader = 5;
constexpr std::uint32_t kRunRecord = 8;
// This many holes that need no writing, after a run's start and after the last needed position,
// are never worth keeping inside the run. Ending the run just after that needed position, dropping
// the literals over those holes (a literal reaching across them becomes two), and starting another
// run at the next byte of its value that may start one, with the literals after it cut to begin
// there, saves at least a byte per hole. It costs at most 18: the second run (8) and at most two
// literals split in two (5 each). Where the next byte of the value lies past needed positions, a
// literal for it at the forbidden offset may be needed too, so that case keeps clear of it.
constexpr std::size_t kLongHoles = 20;
// The cost of a hole no literal can reach (see literalCostFrom).
constexpr std::int64_t kNoLiteral = std::int64_t{1} << 32;
// The cost of a record where none can be made.
constexpr std::int64_t kNoRecord = std::numeric_limits<std::int64_t>::max();
// How far before a needed position run starts are still looked at: a start that is not needed
// and lies further back serves no run (see where starts are taken).
constexpr std::size_t kQuietSpan = kLongHoles;
// Bounds of f - position, for values that are always or never cold (see refreshColdness).
constexpr std::int64_t kAlwaysCold = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// How many blocks a steady row looks ahead for the next byte of each value, and how large those
// blocks are at most (see lookAhead).
constexpr std::size_t kLookaheadBlocks = 2;
constexpr std::size_t kLargestBlock = 2048;
// How many of a block's bytes a steady row takes one at a time before the lookahead is read, at
// most: a few scattered edits are not worth reading the blocks ahead for. Small blocks (of
// small records, as in the tests) wait for an eighth of theirs.
constexpr std::size_t kWarmUp = 16;
// The longest stretch of needed bytes a steady row takes at once.
constexpr std::size_t kShortStretch = 8;
// The shortest rowless stretch worth taking at once.
constexpr std::size_t kRowlessAtLeast = 64;

// The blocks of steady rows hold a power of two of bytes, a sixteenth of a record or less, so
// that a literal reaching past the lookahead leaves steady rows most of a record's length.
int lookaheadShift(std::uint32_t maxRecordSize) {
    const std::size_t size = std::clamp<std::size_t>(maxRecordSize / 16, 1, kLargestBlock);
    return std::countr_zero(std::bit_floor(size));
}

void putBig(std::uint8_t* at, std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

// A position and f there.
struct Entry {
    std::uint32_t position;
    std::uint32_t cost;
};

std::int64_t literalKey(const Entry& entry) {
    return std::int64_t{entry.cost} - std::int64_t{entry.position};
}

// A run start whose stretch of equal bytes has ended: the cost of a run from there is
// `key` plus the hole cost of its value up to the run's last hole.
struct RunStart {
    std::uint32_t position;
    std::int64_t key;
};

class Optimiser {
public:
    Optimiser(const PatchPlan& plan, Bytes target)
        : m_target(target)
        , m_limits(plan.limits)
        , m_needed(plan.needed)
        , m_rows(target, plan.limits.maxRecordSize)
        , m_neededPastLastOffset(neededPastLastOffset())
        , m_plainBefore(std::min(std::size_t{plan.limits.forbiddenOffset},
                                 std::size_t{plan.limits.maxOffset} + 1))
        , m_log(m_needed.count())
        , m_blockShift(lookaheadShift(plan.limits.maxRecordSize))
        , m_valuesAhead(target, m_blockShift) {
        m_coldFrom.fill(kAlwaysCold);
        m_stopBelow.fill(kNever);
    }

    // Runs the forward pass; false when some needed position cannot be reached by any record.
    // Its steps are called once per position or row: all of them are inlined into the loop,
    // where the compiler's own budget would leave some out.
    [[gnu::flatten]] bool findCost() {
        const std::size_t size = m_target.size();
        const std::uint64_t reach = std::uint64_t{m_limits.maxOffset} + m_limits.maxRecordSize;
        Pass pass;
        pass.needed = m_needed.next(0);
        pass.nextSweep = sweepInterval();
        while (pass.needed < size) {
            if (pass.needed >= reach || !advance(pass))
                return false;
        }
        m_cost = pass.cost;
        return true;
    }

    // The size of all records together.
    std::uint32_t cost() const { return m_cost; }

    // Puts the records, the last first, walking back from the last needed position.
    void writeRecords(BackwardWriter& writer) {
        std::size_t at = m_needed.previous(m_target.size());
        std::uint32_t after = m_cost; // f just past `at`
        while (at != kNone) {
            const auto [step, run] = m_log.pop();
            Walk walk{at, after - step, m_needed.previous(at)};
            if (run)
                writeRun(writer, walk, at, after);
            else
                writeLiteral(writer, walk, at, after);
            after = walk.coveredCost;
            at = walk.before;
        }
        assert(after == 0);
    }

private:
    // What the forward pass carries from one position to the next.
    struct Pass {
        Window<Entry> literals;        // (start, f there)
        Window<Entry> stretchStarts;   // run starts in the current stretch, f there
        int stretchValue = -1;         // the value of the open stretch, or -1
        std::uint32_t cost = 0;        // f at `at`
        std::size_t at = 0;            // the position looked at next
        std::size_t needed = 0;        // the first needed position from `at` on
        std::size_t previous = kNone;  // the last needed position before `at`
        std::size_t lastLive = 0;      // the last position whose value had run starts
        std::size_t lastStart = kNone; // the last run start taken
        std::size_t nextSweep = 0;
    };

    // Moves the pass over one position, or over a row of them taken together; false when a needed
    // position is reached by no record.
    bool advance(Pass& pass) {
        sweepWhenDue(pass);
        if (dropStartsOutOfUse(pass))
            return true;
        if (pass.at == pass.needed && (takeRowlessStretch(pass) || takeSteadyRow(pass)))
            return true;
        const std::uint8_t value = m_target[pass.at];
        if (value != pass.stretchValue)
            changeStretch(pass, value);
        if (passQuiet(pass) || passFarInsideStretch(pass, value))
            return true;
        if (pass.at == pass.needed && takeFlatRun(pass, value))
            return true;
        if (isTakenStart(pass.at, value, pass.needed))
            takeStart(pass, {static_cast<std::uint32_t>(pass.at), pass.cost});
        if (hasRunStarts(pass, value))
            pass.lastLive = pass.at;
        if (pass.at == pass.needed && !takeCheapestRecord(pass, value))
            return false;
        ++pass.at;
        return true;
    }

    // Where no start left reaches the next needed position, or none is of use any more, every
    // start is dropped and the pass jumps ahead.
    bool dropStartsOutOfUse(Pass& pass) {
        const bool unreachable = isOutOfReach(pass.at, pass.needed);
        if (!unreachable && !areStartsSpent(pass.at, pass.needed, pass.lastLive, pass.previous))
            return false;
        pass.at = unreachable ? pass.needed + 1 - m_limits.maxRecordSize : pass.needed - kQuietSpan;
        dropAllStarts();
        pass.stretchStarts.clear();
        pass.stretchValue = -1;
        return true;
    }

    // Positions that need no writing, take no start and hold no value with starts left change
    // nothing but which stretch is open.
    bool passQuiet(Pass& pass) {
        if (pass.at == pass.needed || hasRunStarts(pass, pass.stretchValue))
            return false;
        const std::size_t stop = quietUntil(pass.at, pass.needed);
        if (stop == pass.at)
            return false;
        pass.stretchValue = m_target[stop - 1];
        pass.at = stop;
        return true;
    }

    bool passFarInsideStretch(Pass& pass, std::uint8_t value) {
        if (value != pass.stretchValue || !isFarInsideStretch(pass.at, pass.needed))
            return false;
        const std::size_t stop =
            equalRunEnd(m_target.data(), pass.at, pass.needed - kQuietSpan, value);
        if (hasRunStarts(pass, value))
            pass.lastLive = stop - 1;
        pass.at = stop;
        return true;
    }

    void changeStretch(Pass& pass, std::uint8_t value) {
        if (pass.stretchValue >= 0)
            closeStretch(static_cast<std::uint8_t>(pass.stretchValue), pass.at, pass.stretchStarts);
        openStretch(value, pass.at, pass.previous);
        pass.stretchValue = value;
    }

    // The cheapest record that ends just past the needed position the pass is at: a literal, a
    // run from a start in the open stretch, or one from an earlier stretch of the value.
    bool takeCheapestRecord(Pass& pass, std::uint8_t value) {
        const std::size_t end = pass.at + 1;
        const std::size_t windowStart = this->windowStart(end);
        // f is flat from just after the previous needed position up to here, so the latest
        // allowed start in that stretch is the only literal start worth keeping.
        const std::size_t start = latestStart(pass.at);
        if (start != kNone && (pass.previous == kNone || start > pass.previous))
            pushLiteralStart(pass.literals, {static_cast<std::uint32_t>(start), pass.cost});
        std::int64_t best = kNoRecord;
        bool run = false;
        const auto offer = [&](std::int64_t cost, bool isRun) {
            if (cost < best) {
                best = cost;
                run = isRun;
            }
        };
        dropStartsBefore(pass.literals, windowStart);
        if (!pass.literals.empty())
            offer(literalKey(pass.literals.front()) + kLiteralHeader +
                      static_cast<std::int64_t>(end),
                  false);
        offer(cheapestRun(pass, value, windowStart), true);

        if (best == kNoRecord)
            return false;
        assert(best >= pass.cost);
        m_log.push(static_cast<std::uint32_t>(best - pass.cost), run);
        pass.cost = static_cast<std::uint32_t>(best);
        pass.previous = pass.at;
        pass.needed = m_needed.next(end);
        return true;
    }

    // The cheapest run of `value` from a start in the window that ends just past the position
    // the pass is at, with the literals over its holes: from the open stretch, or from an earlier
    // stretch of the value. kNoRecord where there is none.
    std::int64_t cheapestRun(Pass& pass, std::uint8_t value, std::size_t windowStart) {
        std::int64_t cheapest = kNoRecord;
        dropStartsBefore(pass.stretchStarts, windowStart);
        if (!pass.stretchStarts.empty())
            cheapest = std::int64_t{pass.stretchStarts.front().cost} + kRunRecord;
        ValueRuns& runs = runsOf(value);
        dropStartsBefore(runs.starts, windowStart);
        m_staleColdness.insert(value);
        if (!runs.starts.empty())
            cheapest = std::min(cheapest, runs.starts.front().key + runs.holeCost);
        return cheapest;
    }

    template <typename Starts>
    static void dropStartsBefore(Starts& starts, std::size_t windowStart) {
        while (!starts.empty() && starts.front().position < windowStart)
            starts.popFront();
    }

    // The backward walk over the needed positions that one record covers, tracking f: the
    // earliest of them known to be covered, f there, and the needed position before it.
    struct Walk {
        std::size_t covered;
        std::uint32_t coveredCost;
        std::size_t before;
    };

    void stepBack(Walk& walk) {
        assert(walk.before != kNone);
        walk.coveredCost -= m_log.pop().first;
        walk.covered = walk.before;
        walk.before = m_needed.previous(walk.covered);
    }

    // Puts the run that ends just past `at` at the cost `after`, and the literals over its holes.
    void writeRun(BackwardWriter& writer, Walk& walk, std::size_t at, std::uint32_t after) {
        const std::size_t end = at + 1;
        const std::uint8_t value = m_target[at];
        const std::size_t start = runStart(walk, at, after);
        writeHoleLiterals(writer, start, end, value);
        std::array<std::uint8_t, kRunRecord> record{};
        putBig(record.data(), start, 3);
        putBig(record.data() + 5, end - start, 2);
        record[7] = value;
        writer.put(record);
    }

    // Steps the walk back over every needed position in [floor, walk.covered) at once.
    void stepBackTo(Walk& walk, std::size_t floor) {
        if (walk.before == kNone || walk.before < floor)
            return;
        walk.coveredCost -=
            static_cast<std::uint32_t>(m_log.popSteps(m_needed.count(floor, walk.covered)));
        walk.covered = m_needed.next(floor);
        walk.before = m_needed.previous(walk.covered);
    }

    // The latest start whose run to just past `at`, with the literals over its holes, costs
    // `after`. Only bytes of the run's value can start it: the walk goes from one stretch of
    // them to the one before, over the holes between at once.
    std::size_t runStart(Walk& walk, std::size_t at, std::uint32_t after) {
        const std::uint8_t* const data = m_target.data();
        const std::uint8_t value = data[at];
        const std::size_t windowStart = this->windowStart(at + 1);
        std::int64_t holes = 0;
        std::size_t firstHole = kNone;
        for (std::size_t start = at;;) {
            const std::size_t stretchBegin = equalRunBegin(data, windowStart, start + 1, value);
            for (;; --start) {
                while (walk.before != kNone && start <= walk.before)
                    stepBack(walk);
                if (walk.coveredCost + kRunRecord + holes == std::int64_t{after}) {
                    if (isAllowedStart(start))
                        return start;
                } else if (walk.covered == start) {
                    start = passFlatRunBack(walk, start, windowStart, value);
                }
                if (start == stretchBegin)
                    break;
            }
            // The holes between this stretch and the byte of the value before it, each next to
            // the one after it.
            const std::size_t hole = stretchBegin - 1;
            const std::size_t previous = lastOf(data, windowStart, hole, value);
            assert(stretchBegin > windowStart && previous != kNone);
            holes = holesFrom(hole, firstHole, holes);
            if (hole > previous + 1)
                holes += static_cast<std::int64_t>(hole - previous - 1) - literalCostFrom(hole) +
                         literalCostFrom(previous + 1);
            firstHole = previous + 1;
            start = previous;
            stepBackTo(walk, start);
        }
    }

    // The cost of the holes from `hole` on, where `holes` is their cost from `firstHole` (the
    // next hole after it, or kNone) on: a fresh literal at the first, and each next either
    // bridged or a literal of its own.
    std::int64_t holesFrom(std::size_t hole, std::size_t firstHole, std::int64_t holes) const {
        const std::int64_t restart = literalCostFrom(hole);
        if (firstHole == kNone)
            return restart;
        return holes - literalCostFrom(firstHole) + restart + holeStep(firstHole - hole, firstHole);
    }

    // Puts the literal that ends just past `at` at the cost `after`.
    void writeLiteral(BackwardWriter& writer, Walk& walk, std::size_t at, std::uint32_t after) {
        const std::size_t end = at + 1;
        putLiteral(writer, literalStart(walk, end, after), end);
    }

    void putLiteral(BackwardWriter& writer, std::size_t start, std::size_t end) const {
        writer.put(m_target.subspan(start, end - start));
        std::array<std::uint8_t, kLiteralHeader> header{};
        putBig(header.data(), start, 3);
        putBig(header.data() + 3, end - start, 2);
        writer.put(header);
    }

    // The latest start whose literal to `end` costs `after`.
    std::size_t literalStart(Walk& walk, std::size_t end, std::uint32_t after) {
        const std::size_t windowStart = this->windowStart(end);
        for (;;) {
            const std::size_t start = latestStart(walk.covered);
            if (start != kNone && (walk.before == kNone || start > walk.before) &&
                start >= windowStart && walk.coveredCost + kLiteralHeader + (end - start) == after)
                return start;
            if (start == walk.covered)
                passSteadyRowBack(walk, windowStart);
            stepBack(walk);
        }
    }

    // For one byte value, the run starts in the sliding window whose stretch has ended, and the
    // cost of covering its holes (the bytes that differ from it) since some point: each hole
    // costs either the bytes bridging it to the previous one inside one literal, or a new literal.
    struct ValueRuns {
        std::size_t lastHole = kNone;
        std::int64_t holeCost = 0; // up to and including lastHole
        // The holes since the last start and the last needed position, none of them needed.
        std::size_t quietFrom = 0;
        std::size_t quietHoles = 0;
        Window<RunStart> starts;
    };

    ValueRuns& runsOf(std::uint8_t value) { return m_runs[value]; }

    // Every value's starts are dropped (only those of values that took any need clearing).
    void dropAllStarts() {
        m_valuesWithStarts.forEach([&](std::uint8_t value) {
            m_runs[value].starts.clear();
            forgetHoles(m_runs[value]);
            m_coldFrom[value] = kAlwaysCold;
            m_stopBelow[value] = m_occursAhead[value] ? kAlwaysCold : kNever;
        });
        m_valuesWithStarts = {};
    }

    // Whether `at` is kept as a run start. One that is not needed serves only a needed position
    // shortly after it: a later byte of the same value that may start a run serves as well (the
    // literals over it cut to begin there), or the run crosses a long row of holes that need no
    // writing, and leaving those out pays for the next run and two split literals (see
    // kLongHoles). The run must not leave a byte past the last offset that needs writing.
    bool isTakenStart(std::size_t at, std::uint8_t value, std::size_t needed) {
        return isAllowedStart(at) && (at + kLongHoles >= needed || !isClearOfLastOffset(at)) &&
               m_rows.anyWithin(at, value);
    }

    // Whether a run of `value`, the open stretch's value, could start anywhere yet: the stretch
    // has starts, or the value has some whose stretch has ended.
    bool hasRunStarts(const Pass& pass, int value) const {
        return !pass.stretchStarts.empty() || hasStarts(value);
    }

    // Whether `value` (a byte, or -1 for none) has run starts whose stretch has ended.
    bool hasStarts(int value) const {
        if (value < 0)
            return false;
        return !m_runs[static_cast<std::uint8_t>(value)].starts.empty();
    }

    // Shortcut: no record that starts at `at` or before reaches `needed`, so f is flat from here
    // to the last start that does, and nothing before that start serves any later record.
    bool isOutOfReach(std::size_t at, std::size_t needed) const {
        return needed - at >= m_limits.maxRecordSize;
    }

    // Shortcut: every run start left is followed by a long row of holes that need no writing (no
    // value with starts has shown up for kLongHoles bytes, nor has a needed position), so none
    // is of use any more (see kLongHoles), and of the positions before `needed` only the last
    // kQuietSpan could take a start that serves it. All starts are dropped and the pass goes on
    // kQuietSpan bytes before `needed`, where mayDropStartsAt says whether that is safe.
    bool areStartsSpent(std::size_t at, std::size_t needed, std::size_t lastLive,
                        std::size_t previous) const {
        return at + kQuietSpan < needed && mayDropStartsAt(at, needed - kQuietSpan) &&
               at >= std::max(lastLive, previous == kNone ? 0 : previous) + kLongHoles;
    }

    // Shortcut: inside a stretch of equal bytes more than kQuietSpan bytes before the next
    // needed position, a position changes nothing: f is flat, a start there would not be taken
    // (see isTakenStart), and the stretch's starts stay as they are. So the stretch is passed
    // over whole up to kQuietSpan bytes before `needed`.
    bool isFarInsideStretch(std::size_t at, std::size_t needed) const {
        return at + kQuietSpan < needed && isClearOfLastOffset(needed);
    }

    // The first position from `at` on, before `needed`, that could take a run start, holds a
    // value with starts left, or repeats the byte before it (stretches are passed over whole).
    std::size_t quietUntil(std::size_t at, std::size_t needed) {
        const std::uint8_t* const data = m_target.data();
        for (const std::size_t from = at; at < needed; ++at) {
            const std::uint8_t value = data[at];
            if ((at > from && value == data[at - 1]) || hasStarts(value) ||
                isTakenStart(at, value, needed))
                break;
        }
        return at;
    }

    // Shortcut: a rowless stretch. Where every run start taken is out of reach and no start will
    // be taken before four equal bytes lie within a record's length (RowsAhead, which may read a
    // little further: see isTakenStart), no run can be a record, and f is the literal's alone:
    // a needed position adds the gap before it and its byte, or opens a literal where that is
    // cheaper or the oldest literal start no longer reaches. Data with few repeats (an unrelated
    // file, compressed data) is taken a row of needed positions at a time.
    bool takeRowlessStretch(Pass& pass) {
        const std::size_t maxRecordSize = m_limits.maxRecordSize;
        if (pass.lastStart != kNone && pass.lastStart + maxRecordSize > pass.at)
            return false;
        const std::size_t row = m_rows.nextRow(pass.at);
        const std::size_t slack = maxRecordSize + m_rows.readAhead();
        std::size_t end = m_target.size();
        if (row < m_target.size())
            end = row + 4 > slack ? row + 4 - slack : 0;
        end = std::min(end, std::size_t{m_limits.maxOffset} + 1);
        if (end < pass.at + kRowlessAtLeast)
            return false;
        // Nothing the open stretch holds can be of use any more.
        pass.stretchStarts.clear();
        pass.stretchValue = -1;
        const std::size_t from = pass.at;
        while (pass.at < end) {
            pushLatestLiteralStart(pass);
            dropStartsBefore(pass.literals, windowStart(pass.at + 1));
            if (pass.literals.empty())
                break;
            const Entry& oldest = pass.literals.front();
            const std::size_t rowEnd = std::min(m_needed.nextUnneeded(pass.at, end),
                                                std::size_t{oldest.position} + maxRecordSize);
            const auto first = static_cast<std::uint32_t>(literalKey(oldest) + kLiteralHeader + 1 +
                                                          static_cast<std::int64_t>(pass.at));
            m_log.push(first - pass.cost, false);
            m_log.pushRepeated(1, false, rowEnd - pass.at - 1);
            pass.cost = first + static_cast<std::uint32_t>(rowEnd - pass.at - 1);
            pass.previous = rowEnd - 1;
            // The literal start the pass keeps at the row's last position; the ones before it
            // cost as much and are dropped again.
            pushLiteralStart(pass.literals,
                             {static_cast<std::uint32_t>(rowEnd - 1), pass.cost - 1});
            pass.at = rowEnd;
            if (pass.at < end && !m_needed.isNeeded(pass.at))
                pass.at = std::min(m_needed.next(pass.at), end);
        }
        pass.needed = m_needed.next(pass.at);
        // Where no literal may start, the pass finds the needed position that no record reaches.
        return pass.at != from;
    }

    // Shortcut: a steady row. Where the literal from the oldest start is the cheapest record at
    // needed bytes unlike their neighbours, f grows to that literal's cost (or a run's, where one
    // beats it), and each byte's start joins its value's starts (keepSingleStart). At the
    // frontier (f was that literal's cost at the byte already) a cold byte (no run of its value
    // can beat the literal there: see refreshColdness) changes nothing but f: its start serves no
    // run better than the next byte of its value does, as long as the literal reaches that byte
    // and a run may start there (see lookAhead), so it is dropped. Those bytes, most of a
    // program's update, are taken in a tight loop (takeColdSingles). Within the row, the other
    // positions are taken as the pass takes them, only faster: single needed bytes (takeSingle),
    // short gaps (bridgeGap), and any other position one at a time (takePosition). The row ends
    // at a gap of kLongHoles or more, where the pass's own jumps apply, or at the end of the
    // lookahead block.
    bool takeSteadyRow(Pass& pass) {
        const std::size_t at = pass.at;
        if (at + 1 >= m_target.size())
            return false;
        // What the pass does first at a needed position: the latest start since the last one.
        pushLatestLiteralStart(pass);
        dropStartsBefore(pass.literals, windowStart(at + 1));
        if (pass.literals.empty())
            return false;
        const std::size_t limit = steadyRowLimit(at, pass.literals.front().position);
        if (limit <= at)
            return false;
        SteadyRow row{literalKey(pass.literals.front()), limit};
        takeRow(pass, row);
        m_log.pushRepeated(1, false, row.ones);
        pushPendingLiteralStart(pass, row);
        pass.lastLive = std::max(pass.lastLive, pass.at - 1);
        pass.needed = m_needed.next(pass.at);
        return true;
    }

    // A steady row as it is taken: the key of the literal that grows, where the row must end, the
    // steps of one byte not yet logged, and the needed position after the gap the row is in.
    struct SteadyRow {
        std::int64_t key;
        std::size_t limit;
        std::size_t ones = 0;
        std::size_t nextNeeded = 0;
        std::size_t block = kNone; // the block whose bytes `warmUp` counts
        std::size_t warmUp = 0;
        // The literal start the pass keeps at the last needed byte at the frontier, not yet
        // pushed: at each such byte the one before it is dropped again, as it costs as much.
        Entry pending{0, 0};
        bool isPending = false;
    };

    void takeRow(Pass& pass, SteadyRow& row) {
        while (pass.at < row.limit || extendRow(pass, row)) {
            if (m_needed.isNeeded(pass.at))
                takeNeededInRow(pass, row);
            else if (!takeUnneededInRow(pass, row))
                return;
        }
    }

    // An unneeded position within the row; false where it starts a gap of kLongHoles or more,
    // which ends the row.
    bool takeUnneededInRow(Pass& pass, SteadyRow& row) {
        const std::size_t at = pass.at;
        const std::uint8_t value = m_target[at];
        if (row.nextNeeded <= at)
            row.nextNeeded = m_needed.next(at);
        if (row.nextNeeded - at >= kLongHoles)
            return false;
        if (value == pass.stretchValue || !bridgeGap(pass, row))
            takePosition(pass, row, value);
        return true;
    }

    void takeNeededInRow(Pass& pass, SteadyRow& row) {
        const std::size_t at = pass.at;
        const std::uint8_t value = m_target[at];
        if (value == pass.stretchValue) {
            takePosition(pass, row, value);
        } else if (m_target[at + 1] == value) {
            if (!takeShortStretch(pass, row, value))
                takePosition(pass, row, value);
        } else {
            closeOpenStretch(pass, at);
            if (isAtFrontier(pass, row) && isLookingAhead(at, row)) {
                refreshStaleColdness();
                takeColdSingles(pass, row);
            }
            if (pass.at == at)
                takeSingle(pass, row);
        }
    }

    // Whether the lookahead of the block holding `at` is read: once the row has taken kWarmUp
    // bytes of the block one at a time.
    bool isLookingAhead(std::size_t at, SteadyRow& row) {
        if (hasLookahead(at))
            return true;
        const std::size_t block = at >> m_blockShift;
        if (block != row.block) {
            row.block = block;
            row.warmUp = 0;
        }
        if (++row.warmUp < std::min(kWarmUp, (std::size_t{1} << m_blockShift) / 8 + 1))
            return false;
        lookAhead(block);
        return true;
    }

    // At the end of its block, the row goes on into the next where the oldest literal start
    // still reaches past that block's lookahead.
    bool extendRow(const Pass& pass, SteadyRow& row) const {
        if (pass.at >= m_target.size() - 1 || pass.literals.empty())
            return false;
        row.limit = steadyRowLimit(pass.at, pass.literals.front().position);
        return pass.at < row.limit;
    }

    bool isAtFrontier(const Pass& pass, const SteadyRow& row) const {
        return row.key + kLiteralHeader + static_cast<std::int64_t>(pass.at) == pass.cost;
    }

    // The stretch open before `at` ends there.
    void closeOpenStretch(Pass& pass, std::size_t at) {
        if (pass.stretchValue >= 0)
            closeStretch(static_cast<std::uint8_t>(pass.stretchValue), at, pass.stretchStarts);
        pass.stretchValue = -1;
    }

    // The needed bytes at the frontier from `pass.at` on that are cold and unlike their
    // neighbours: f grows by one a byte, and nothing else changes.
    void takeColdSingles(Pass& pass, SteadyRow& row) {
        const std::uint8_t* const data = m_target.data();
        const std::size_t end = m_needed.nextUnneeded(pass.at, row.limit);
        const std::int64_t drift = -(row.key + kLiteralHeader);
        std::size_t at = pass.at;
        while (at < end && data[at] != data[at + 1] && drift >= m_stopBelow[data[at]])
            ++at;
        if (at == pass.at)
            return;
        const auto count = static_cast<std::uint32_t>(at - pass.at);
        row.ones += count;
        pass.cost += count;
        row.pending = {static_cast<std::uint32_t>(at - 1), pass.cost - 1};
        row.isPending = true;
        pass.previous = at - 1;
        pass.at = at;
    }

    // The needed byte at `pass.at`, unlike its neighbours, as the pass takes it: the cheapest of
    // the literal and a run of its value from a start whose stretch has ended (one from its own
    // stretch never beats the literal from it), and its start kept (dropped at the frontier
    // where the next byte of its value is in the lookahead).
    void takeSingle(Pass& pass, SteadyRow& row) {
        const std::size_t at = pass.at;
        const std::uint8_t value = m_target[at];
        const bool atFrontier = isAtFrontier(pass, row);
        ValueRuns& runs = runsOf(value);
        if (!atFrontier) {
            pushPendingLiteralStart(pass, row);
            pushLiteralStart(pass.literals, {static_cast<std::uint32_t>(at), pass.cost});
            row.key = literalKey(pass.literals.front());
            // At the frontier the last needed position is the byte before, so opening the stretch
            // changes nothing but the hole cost, which is counted below as it would add it.
            openStretch(value, at, pass.previous);
        }
        dropStartsBefore(runs.starts, windowStart(at + 1));
        m_staleColdness.insert(value);
        std::int64_t run = kNoRecord;
        if (!runs.starts.empty())
            run = runs.starts.front().key + runs.holeCost +
                  static_cast<std::int64_t>(at - 1 - runs.lastHole);
        if (!atFrontier) {
            takeSingleStart(pass, value, at, pass.cost);
        } else if (!hasLookahead(at) || !m_occursAhead[value]) {
            keepSingleStart(pass, value, at, pass.cost, pass.previous);
        } else {
            row.pending = {static_cast<std::uint32_t>(at), pass.cost};
            row.isPending = true;
        }
        const std::int64_t literal = row.key + kLiteralHeader + 1 + static_cast<std::int64_t>(at);
        takeCheaper(pass, row, literal, run);
    }

    // A stretch of two to kShortStretch needed bytes of `value` beginning at `pass.at`, where no
    // run beats the literal at any of its bytes: the run from its own first byte costs f there
    // plus 8, and the one from its value's oldest start as much at every byte (no hole lies
    // between), no less than the literal at its last byte. So f grows as the literal's, and the
    // stretch takes its starts as the pass would take them one at a time. False where it is not
    // such a stretch, with the state as the pass has it at the stretch's first byte before it
    // looks for the cheapest record there.
    bool takeShortStretch(Pass& pass, SteadyRow& row, std::uint8_t value) {
        const std::size_t at = pass.at;
        const std::size_t size = m_target.size();
        const std::size_t end =
            equalRunEnd(m_target.data(), at, std::min(at + kShortStretch + 1, size), value);
        // Nothing is dropped, so the stretch may go past the lookahead block; the literal from the
        // oldest start must reach all of it.
        if (end - at > kShortStretch || end >= size ||
            pass.literals.front().position + m_limits.maxRecordSize < end ||
            m_needed.nextUnneeded(at, end) < end)
            return false;
        closeOpenStretch(pass, at);
        openStretch(value, at, pass.previous);
        pass.stretchValue = value;
        pushPendingLiteralStart(pass, row);
        pushLatestLiteralStart(pass);
        row.key = literalKey(pass.literals.front());
        // The literal's cost just past the stretch's last byte.
        const std::int64_t last = row.key + kLiteralHeader + static_cast<std::int64_t>(end);
        ValueRuns& runs = runsOf(value);
        dropStartsBefore(runs.starts, windowStart(at + 1));
        m_staleColdness.insert(value);
        if (last > std::int64_t{pass.cost} + kRunRecord ||
            (!runs.starts.empty() && runs.starts.front().key + runs.holeCost < last))
            return false;
        const auto first = static_cast<std::uint32_t>(row.key + kLiteralHeader + 1 +
                                                      static_cast<std::int64_t>(at));
        logStep(row, first - pass.cost, false);
        for (std::size_t next = at; next < end; ++next) {
            const std::uint32_t cost =
                next == at ? pass.cost : first + static_cast<std::uint32_t>(next - at - 1);
            if (isAllowedStart(next) && m_rows.anyWithin(next, value))
                takeStart(pass, {static_cast<std::uint32_t>(next), cost});
        }
        row.ones += end - at - 1;
        pass.cost = first + static_cast<std::uint32_t>(end - at - 1);
        row.pending = {static_cast<std::uint32_t>(end - 1), pass.cost - 1};
        row.isPending = end - at > 1;
        pass.previous = end - 1;
        pass.at = end;
        return true;
    }

    // Any position of the row, as the pass takes it alone: the stretch changed, a start taken,
    // and at a needed position the cheapest record (a flat run taken together, as the pass does).
    void takePosition(Pass& pass, SteadyRow& row, std::uint8_t value) {
        const std::size_t at = pass.at;
        if (value != pass.stretchValue) {
            closeOpenStretch(pass, at);
            openStretch(value, at, pass.previous);
            pass.stretchValue = value;
        }
        const bool isNeeded = m_needed.isNeeded(at);
        if (isNeeded) {
            const std::size_t count =
                flatRunSpan(at, value, pass.cost, pass.literals, pass.stretchStarts);
            if (count > 1) {
                logOnes(row);
                pushPendingLiteralStart(pass, row);
                takeFlatRun(pass, count);
                row.key = literalKey(pass.literals.front());
                return;
            }
        }
        if (isTakenStart(at, value, isNeeded ? at : row.nextNeeded))
            takeStart(pass, {static_cast<std::uint32_t>(at), pass.cost});
        if (!isNeeded) {
            ++pass.at;
            return;
        }
        pushPendingLiteralStart(pass, row);
        pushLatestLiteralStart(pass);
        dropStartsBefore(pass.literals, windowStart(at + 1));
        row.key = literalKey(pass.literals.front());
        const std::int64_t literal = row.key + kLiteralHeader + 1 + static_cast<std::int64_t>(at);
        takeCheaper(pass, row, literal, cheapestRun(pass, value, windowStart(at + 1)));
    }

    // The needed position `pass.at` takes the cheaper of a literal and a run ending just past it.
    void takeCheaper(Pass& pass, SteadyRow& row, std::int64_t literal, std::int64_t run) {
        const bool runWins = run < literal;
        const auto cost = static_cast<std::uint32_t>(runWins ? run : literal);
        logStep(row, cost - pass.cost, runWins);
        pass.cost = cost;
        pass.previous = pass.at;
        ++pass.at;
    }

    // Bridges the gap that starts at `pass.at` up to the needed position after it (before the
    // row's limit): shorter than kLongHoles, so that every byte of it may take a start and none
    // can outlive its value's starts, and its last byte unlike the needed one. f stays flat over
    // it, and each stretch in it keeps its latest start (keepStretchStart; the first byte's
    // dropped where it is a single at the frontier). False where it is not such a gap.
    bool bridgeGap(Pass& pass, SteadyRow& row) {
        const std::size_t from = pass.at;
        const std::size_t to = row.nextNeeded;
        const std::uint8_t* const data = m_target.data();
        if (to >= row.limit || data[to - 1] == data[to])
            return false;
        closeOpenStretch(pass, from);
        std::size_t at = from;
        if (isAtFrontier(pass, row) && data[at] != data[at + 1] && hasLookahead(at) &&
            m_occursAhead[data[at]])
            ++at;
        while (at < to) {
            const std::size_t end = equalRunEnd(data, at, to, data[at]);
            keepStretchStart(pass, data[at], at, end, pass.cost, pass.previous);
            at = end;
        }
        pass.at = to;
        return true;
    }

    void logStep(SteadyRow& row, std::uint32_t step, bool run) {
        if (step == 1 && !run) {
            ++row.ones;
            return;
        }
        logOnes(row);
        m_log.push(step, run);
    }

    void logOnes(SteadyRow& row) {
        m_log.pushRepeated(1, false, row.ones);
        row.ones = 0;
    }

    void pushPendingLiteralStart(Pass& pass, SteadyRow& row) {
        if (row.isPending)
            pushLiteralStart(pass.literals, row.pending);
        row.isPending = false;
    }

    // The start at `at`, a byte of `value` unlike its neighbours, f there being `cost`, as the
    // pass keeps it (see keepStretchStart).
    void keepSingleStart(Pass& pass, std::uint8_t value, std::size_t at, std::uint32_t cost,
                         std::size_t previous) {
        keepStretchStart(pass, value, at, at + 1, cost, previous);
    }

    // The starts of the stretch of `value` over [from, to), f being `cost` all over it (none of
    // its bytes is needed but perhaps the first), as the pass keeps them: the stretch opened, its
    // latest start taken where a run could pay (the earlier ones cost as much), and the stretch
    // closed at `to`. Where no start is taken, a stretch of five bytes or fewer adds as much to
    // its value's hole cost as if its bytes were holes, and nothing needs doing; opening it
    // could only drop the value's starts after kLongHoles holes that need no writing, and the
    // row is never that far from a needed byte.
    void keepStretchStart(Pass& pass, std::uint8_t value, std::size_t from, std::size_t to,
                          std::uint32_t cost, std::size_t previous) {
        std::size_t taken = to;
        while (taken > from && !m_rows.anyWithin(taken - 1, value))
            --taken;
        if (taken == from && (to - from <= kLiteralHeader || !hasStarts(value)))
            return;
        openStretch(value, from, previous);
        if (taken > from) {
            assert(isAllowedStart(taken - 1));
            takeStart(pass, {static_cast<std::uint32_t>(taken - 1), cost});
        }
        closeStretch(value, to, pass.stretchStarts);
    }

    // The start at `at` where the stretch of `value` is open: taken where a run could pay, and
    // the stretch closed at the next byte.
    void takeSingleStart(Pass& pass, std::uint8_t value, std::size_t at, std::uint32_t cost) {
        assert(isAllowedStart(at));
        if (!m_rows.anyWithin(at, value))
            return;
        takeStart(pass, {static_cast<std::uint32_t>(at), cost});
        closeStretch(value, at + 1, pass.stretchStarts);
    }

    // What the pass does at a needed position before looking for the cheapest record: the latest
    // allowed start since the last needed position joins the literal starts, at f's cost.
    void pushLatestLiteralStart(Pass& pass) {
        const std::size_t start = latestStart(pass.at);
        if (start != kNone && (pass.previous == kNone || start > pass.previous))
            pushLiteralStart(pass.literals, {static_cast<std::uint32_t>(start), pass.cost});
    }

    // How far from `at` (before the target's last byte) a steady row may go with the literal
    // from `oldest`: to the end of the lookahead block holding `at`, where that literal reaches
    // past the lookahead (see lookAhead), else not at all.
    std::size_t steadyRowLimit(std::size_t at, std::size_t oldest) const {
        const std::size_t block = at >> m_blockShift;
        const std::size_t aheadTo =
            std::min((block + 1 + kLookaheadBlocks) << m_blockShift, m_target.size());
        if (!mayDropSteadyStarts(block << m_blockShift, aheadTo) ||
            oldest + m_limits.maxRecordSize < aheadTo)
            return at;
        return std::min((block + 1) << m_blockShift, m_target.size() - 1);
    }

    // Whether the lookahead of the block holding `at` has been read (see lookAhead).
    bool hasLookahead(std::size_t at) const { return at >> m_blockShift == m_lookaheadBlock; }

    // Prepares the steady rows of `block`: which values occur in the lookahead, the blocks after
    // it (a start dropped in a steady row is matched by the next byte of its value, which must
    // lie where the literal reaches it), and whether starts may be dropped at all.
    void lookAhead(std::size_t block) {
        refreshStaleColdness();
        m_lookaheadBlock = block;
        const ValueSet ahead = m_valuesAhead.in(block + 1, block + 1 + kLookaheadBlocks);
        for (std::size_t value = 0; value < 256; ++value) {
            m_occursAhead[value] = ahead.contains(static_cast<std::uint8_t>(value));
            m_stopBelow[value] = m_occursAhead[value] ? m_coldFrom[value] : kNever;
        }
    }

    // A start dropped in a steady row over [from, to) is matched by a run from the next byte of
    // its value, before `to`. That needs a run to be able to start there, and the first hole
    // after its stretch to cost no more than a fresh literal: neither holds close to the
    // forbidden offset or past the last offset.
    bool mayDropSteadyStarts(std::size_t from, std::size_t to) const {
        constexpr std::size_t kMargin = 2 * kLiteralHeader;
        const std::size_t forbidden = m_limits.forbiddenOffset;
        return to + kMargin <= m_limits.maxOffset &&
               (forbidden < from || forbidden >= to + kMargin);
    }

    // A needed byte of `value` in a steady row, where the literal's key is `key`, is cold (no run
    // from a start its value keeps beats the literal's cost there) when -(key + 5) >= coldFrom:
    // the run from the value's oldest start costs its key plus the hole cost up to the byte
    // before, which grows by one a position, as the literal does. A start whose first hole is
    // yet to come is in the open stretch, which a steady row never continues.
    // Only the tight loop of steady rows reads coldness, so a value whose starts changed is
    // marked stale, and brought up to date just before.
    void refreshStaleColdness() {
        m_staleColdness.forEach([&](std::uint8_t value) { refreshColdness(value); });
        m_staleColdness = {};
    }

    void refreshColdness(std::uint8_t value) {
        const ValueRuns& runs = m_runs[value];
        std::int64_t from = kAlwaysCold;
        if (!runs.starts.empty()) {
            assert(runs.lastHole != kNone);
            from = static_cast<std::int64_t>(runs.lastHole) + 2 - runs.holeCost -
                   runs.starts.front().key;
        }
        m_coldFrom[value] = from;
        m_stopBelow[value] = m_occursAhead[value] ? from : kNever;
    }

    // Backward twin of takeSteadyRow: from a needed position where the literal could start, a
    // start one byte earlier where f grew by one byte costs the same, so a row of such positions
    // holds no start that fits either. The walk goes on at the row's first position.
    void passSteadyRowBack(Walk& walk, std::size_t windowStart) {
        const std::size_t count =
            m_log.popRepeated(1, false, walk.covered - plainStartsFrom(walk.covered, windowStart));
        walk.covered -= count;
        walk.coveredCost -= static_cast<std::uint32_t>(count);
        walk.before = m_needed.previous(walk.covered);
    }

    // A run start in the open stretch.
    static void takeStart(Pass& pass, const Entry& start) {
        pushStretchStart(pass.stretchStarts, start);
        pass.lastStart = start.position;
    }

    // Of two starts in one stretch, the later is as good unless it costs more.
    static void pushStretchStart(Window<Entry>& stretchStarts, const Entry& start) {
        while (!stretchStarts.empty() && stretchStarts.back().cost >= start.cost)
            stretchStarts.popBack();
        stretchStarts.pushBack(start);
    }

    static void pushLiteralStart(Window<Entry>& literals, const Entry& start) {
        while (!literals.empty() && literalKey(literals.back()) >= literalKey(start))
            literals.popBack();
        literals.pushBack(start);
    }

    // Where a run already reaches every byte of a stretch, f stays flat: the stretch's bytes are
    // taken together, leaving the starts as one at a time would.
    bool takeFlatRun(Pass& pass, std::uint8_t value) {
        const std::size_t count =
            flatRunSpan(pass.at, value, pass.cost, pass.literals, pass.stretchStarts);
        if (count <= 1)
            return false;
        takeFlatRun(pass, count);
        return true;
    }

    void takeFlatRun(Pass& pass, std::size_t count) {
        const std::size_t last = pass.at + count - 1;
        const Entry latest{static_cast<std::uint32_t>(last), pass.cost};
        takeStart(pass, latest);
        pushLiteralStart(pass.literals, latest);
        m_log.pushRepeated(0, true, count);
        pass.lastLive = pass.previous = last;
        pass.at = last + 1;
        pass.needed = m_needed.next(pass.at);
    }

    // How many needed positions from `at` on, all in the stretch of `value` that holds `at`, a
    // run from a start already taken covers at the cost f has at `at`, with every one of them a
    // start that would be taken and no literal as cheap.
    std::size_t flatRunSpan(std::size_t at, std::uint8_t value, std::uint32_t cost,
                            const Window<Entry>& literals,
                            const Window<Entry>& stretchStarts) const {
        const std::size_t maxRecordSize = m_limits.maxRecordSize;
        // Two starts need the stretch to go on for five bytes; most stretches are shorter. The
        // oldest literal start has the lowest key, so no literal ends here as cheaply.
        if (at + 5 > m_target.size() || m_target[at + 4] != value || m_target[at + 1] != value ||
            maxRecordSize < 4 || !isAllowedStart(at) ||
            (!literals.empty() &&
             literalKey(literals.front()) + kLiteralHeader + 1 + static_cast<std::int64_t>(at) <=
                 std::int64_t{cost}))
            return 0;
        const std::size_t windowStart = this->windowStart(at + 1);
        std::size_t reach = 0;
        if (!stretchStarts.empty() && stretchStarts.front().position >= windowStart &&
            stretchStarts.front().cost + kRunRecord == cost)
            reach = stretchStarts.front().position + maxRecordSize;
        const ValueRuns& runs = m_runs[value];
        if (hasStarts(value) && runs.starts.front().position >= windowStart &&
            runs.starts.front().key + runs.holeCost == std::int64_t{cost})
            reach = std::max<std::size_t>(reach, runs.starts.front().position + maxRecordSize);
        std::size_t end = std::min(reach, std::size_t{m_limits.maxOffset} + 1);
        if (m_limits.forbiddenOffset >= at)
            end = std::min<std::size_t>(end, m_limits.forbiddenOffset);
        if (end <= at + 1)
            return 0;
        // Every position must be needed and begin four bytes of the value, as each is a start.
        // Both are looked for in growing steps, so the work follows the span found.
        std::size_t stop = at;
        for (std::size_t step = 64; stop < end; step *= 2) {
            const std::size_t limit = std::min(end, stop + step);
            const std::size_t stretchEnd =
                equalRunEnd(m_target.data(), stop, std::min(m_target.size(), limit + 3), value);
            const std::size_t reached = m_needed.nextUnneeded(
                stop, std::min(limit, stretchEnd >= stop + 3 ? stretchEnd - 3 : stop));
            if (reached < limit) {
                stop = reached;
                break;
            }
            stop = limit;
        }
        return stop - at;
    }

    // Backward twin of takeFlatRun: bytes of the value just before `start`, where f stayed flat,
    // cost the same as `start`, so none of them is the run's start either. Returns the first of
    // them, where the walk goes on.
    std::size_t passFlatRunBack(Walk& walk, std::size_t start, std::size_t windowStart,
                                std::uint8_t value) {
        const std::size_t from = equalRunBegin(
            m_target.data(), m_needed.firstOfNeededRow(start, windowStart), start, value);
        start -= m_log.popRepeated(0, true, start - from);
        walk.covered = start;
        walk.before = m_needed.previous(walk.covered);
        return start;
    }

    // The first of the needed positions in [floor, at) just before `at` that are all allowed
    // literal starts, or `at` when there is none.
    std::size_t plainStartsFrom(std::size_t at, std::size_t floor) const {
        if (at == 0 || at - 1 > m_limits.maxOffset)
            return at;
        if (m_limits.forbiddenOffset < at)
            floor = std::max<std::size_t>(floor, m_limits.forbiddenOffset + 1);
        return m_needed.firstOfNeededRow(at, floor);
    }

    // Hole costs only matter as differences between a start and a later run end, so with no start
    // left they can begin again from nothing.
    static void forgetHoles(ValueRuns& runs) {
        runs.lastHole = kNone;
        runs.holeCost = 0;
    }

    // The stretch of `value` that ended just before `hole` becomes a row of run starts whose
    // first hole is known.
    void closeStretch(std::uint8_t value, std::size_t hole, Window<Entry>& stretchStarts) {
        ValueRuns& runs = runsOf(value);
        if (stretchStarts.empty() && runs.starts.empty()) {
            forgetHoles(runs);
            return;
        }
        const std::int64_t restart = literalCostFrom(hole);
        runs.holeCost += runs.lastHole == kNone ? restart : holeStep(hole - runs.lastHole, hole);
        runs.lastHole = hole;
        if (!stretchStarts.empty()) {
            runs.quietFrom = hole;
            runs.quietHoles = 0;
        }
        // A run's holes cost a fresh literal at its first hole, then the hole steps after it.
        const std::int64_t offset = kRunRecord + restart - runs.holeCost;
        m_valuesWithStarts.insert(value);
        for (; !stretchStarts.empty(); stretchStarts.popFront()) {
            const Entry& start = stretchStarts.front();
            const RunStart candidate{start.position, start.cost + offset};
            while (!runs.starts.empty() && runs.starts.back().key >= candidate.key)
                runs.starts.popBack();
            runs.starts.pushBack(candidate);
        }
        m_staleColdness.insert(value);
    }

    // A stretch of `value` begins at `at`: every byte since its previous stretch was a hole, each
    // next to the one before it. `previous` is the last needed position before `at`.
    void openStretch(std::uint8_t value, std::size_t at, std::size_t previous) {
        ValueRuns& runs = runsOf(value);
        if (runs.starts.empty()) {
            forgetHoles(runs);
            return;
        }
        if (previous != kNone && previous >= runs.quietFrom) {
            runs.quietFrom = previous + 1;
            runs.quietHoles = 0;
        }
        runs.quietHoles += at - std::min(at, std::max(runs.lastHole, runs.quietFrom));
        if (hasOutlivedItsStarts(runs, at)) {
            runs.starts.clear();
            forgetHoles(runs);
            m_staleColdness.insert(value);
            return;
        }
        runs.holeCost += static_cast<std::int64_t>(at - 1 - runs.lastHole);
        runs.lastHole = at - 1;
    }

    // Shortcut: the value's starts are followed by kLongHoles holes or more that need no writing,
    // and a run may start at `at`: ending every run before those holes and starting another here
    // costs less than putting them back, so no earlier start of the value is of use any more.
    bool hasOutlivedItsStarts(const ValueRuns& runs, std::size_t at) const {
        return runs.quietHoles >= kLongHoles && isAllowedStart(at);
    }

    // The first position past the last offset that needs writing, or kNone.
    std::size_t neededPastLastOffset() const {
        const std::size_t first = m_needed.next(std::size_t{m_limits.maxOffset} + 1);
        return first < m_target.size() ? first : kNone;
    }

    // Whether no position past the last offset that needs writing lies within a record's length
    // of `at`. Past that offset no run may start, so a run reaching there cannot be cut short and
    // started again after holes.
    bool isClearOfLastOffset(std::size_t at) const {
        return m_neededPastLastOffset == kNone ||
               m_neededPastLastOffset >= at + m_limits.maxRecordSize;
    }

    // Whether every run start from before `at` can be dropped once a long row of holes that need
    // no writing ends at `at` (see kLongHoles), and the pass go on at `resume`. Near the forbidden
    // offset or a byte past the last offset that needs writing, cutting a run short may cost
    // more; and within a record's length of such a byte starts are taken further back
    // (isTakenStart), so every position passed over, up to `resume`, must lie clear of it.
    bool mayDropStartsAt(std::size_t at, std::size_t resume) const {
        assert(resume > at);
        const std::size_t forbidden = m_limits.forbiddenOffset;
        return isClearOfLastOffset(resume - 1) &&
               (forbidden < at || forbidden >= at + m_limits.maxRecordSize);
    }

    // Every record's length (or every 4 KiB, for short ones), the starts out of reach are swept.
    std::size_t sweepInterval() const {
        return std::max<std::size_t>(m_limits.maxRecordSize, 4096);
    }

    void sweepWhenDue(Pass& pass) {
        if (pass.at >= pass.nextSweep) {
            sweep(windowStart(pass.at + 1));
            pass.nextSweep = pass.at + sweepInterval();
        }
    }

    // Drops run starts that no later record can use, and the memory they held.
    void sweep(std::size_t windowStart) {
        for (std::size_t value = 0; value < m_runs.size(); ++value) {
            ValueRuns& runs = m_runs[value];
            if (runs.starts.empty())
                continue;
            dropStartsBefore(runs.starts, windowStart);
            runs.starts.trim();
            m_staleColdness.insert(static_cast<std::uint8_t>(value));
        }
    }

    std::size_t windowStart(std::size_t end) const {
        return end > m_limits.maxRecordSize ? end - m_limits.maxRecordSize : 0;
    }

    bool isAllowedStart(std::size_t position) const {
        return position < m_plainBefore ||
               (position <= m_limits.maxOffset && position != m_limits.forbiddenOffset);
    }

    // The latest offset at or before `position` that a record may start at.
    std::size_t latestStart(std::size_t position) const {
        const std::size_t start = std::min<std::size_t>(position, m_limits.maxOffset);
        if (start == m_limits.forbiddenOffset)
            return start == 0 ? kNone : start - 1;
        return start;
    }

    // The size of the shortest literal ending at `hole`. Where none can start (the forbidden
    // offset is 0 and no later one is allowed) no run can hold the hole either, and the cost is
    // one that never wins, yet small enough that adding it once per byte cannot overflow.
    std::int64_t literalCostFrom(std::size_t hole) const {
        if (hole < m_plainBefore)
            return kLiteralHeader + 1;
        const std::size_t start = latestStart(hole);
        if (start == kNone)
            return kNoLiteral;
        return static_cast<std::int64_t>(kLiteralHeader + 1 + (hole - start));
    }

    // What a hole `gap` bytes after the previous one adds: bridging the gap inside the previous
    // literal, or a literal of its own.
    std::int64_t holeStep(std::size_t gap, std::size_t hole) const {
        return std::min(static_cast<std::int64_t>(gap), literalCostFrom(hole));
    }

    // Writes the literals that put back the holes of a run over [start, end), cheapest first as
    // the forward pass counted them, and returns where they begin.
    void writeHoleLiterals(BackwardWriter& writer, std::size_t start, std::size_t end,
                           std::uint8_t value) {
        m_holeLiterals.clear();
        const std::uint8_t* const data = m_target.data();
        std::size_t lastHole = kNone;
        for (std::size_t hole = equalRunEnd(data, start, end, value); hole < end;) {
            // Holes next to each other always share a literal.
            const auto* next =
                static_cast<const std::uint8_t*>(std::memchr(data + hole, value, end - hole));
            const std::size_t holesEnd = next != nullptr ? next - data : end;
            if (lastHole != kNone &&
                static_cast<std::int64_t>(hole - lastHole) <= literalCostFrom(hole))
                m_holeLiterals.back().second = holesEnd;
            else
                m_holeLiterals.emplace_back(latestStart(hole), holesEnd);
            lastHole = holesEnd - 1;
            hole = equalRunEnd(data, holesEnd, end, value);
        }
        // Backwards: the records are laid down from the end of the patch towards its start.
        for (std::size_t piece = m_holeLiterals.size(); piece-- > 0;)
            putLiteral(writer, m_holeLiterals[piece].first, m_holeLiterals[piece].second);
    }

    Bytes m_target;
    RecordLimits m_limits;
    const NeededPositions& m_needed;
    RowsAhead m_rows;
    std::size_t m_neededPastLastOffset;
    // Every position before this may start a record: it lies before the forbidden offset and the
    // last one.
    std::size_t m_plainBefore;
    DecisionLog m_log;
    std::uint32_t m_cost = 0;
    std::array<ValueRuns, 256> m_runs;
    ValueSet m_valuesWithStarts; // at least: the values that took a start since all were dropped
    ValueSet m_staleColdness;    // the values whose starts changed since refreshColdness
    // Steady rows: which values are cold, and which occur in the lookahead block after the one
    // the rows are in (see takeSteadyRow).
    std::array<std::int64_t, 256> m_coldFrom;
    std::array<std::int64_t, 256> m_stopBelow;
    std::array<bool, 256> m_occursAhead{};
    std::size_t m_lookaheadBlock = kNone;
    int m_blockShift;
    ValuesAhead m_valuesAhead;
    std::vector<std::pair<std::size_t, std::size_t>> m_holeLiterals;
};

} // namespace

Result<PatchPlan> planPatch(std::span<const Bytes> sources, Bytes target,
                            const RecordLimits& limits, const creator::ComparedUpTo& comparedUpTo) {
    assert(limits.maxOffset <= kMaxOffset && limits.maxRecordSize <= kMaxRecordSize &&
           limits.maxRecordSize > 0 && limits.maxTruncation <= kMaxTruncation);
    const bool truncates = std::any_of(sources.begin(), sources.end(),
                                       [&](Bytes source) { return source.size() > target.size(); });
    if (truncates && target.size() > limits.maxTruncation)
        return Error::targetBeyond(ErrorKind::TargetTooLongToCut, target.size(),
                                   limits.maxTruncation);
    return PatchPlan{creator::NeededPositions(sources, target, comparedUpTo), truncates, limits};
}

struct SmallestPatch::Layout {
    Layout(const PatchPlan& plan, Bytes target)
        : optimiser(plan, target)
        , targetSize(target.size())
        , truncates(plan.truncates) {}

    Optimiser optimiser;
    std::size_t targetSize;
    bool truncates;
};

SmallestPatch::SmallestPatch(std::unique_ptr<Layout> layout)
    : m_layout(std::move(layout)) {}
SmallestPatch::SmallestPatch(SmallestPatch&&) noexcept = default;
SmallestPatch& SmallestPatch::operator=(SmallestPatch&&) noexcept = default;
SmallestPatch::~SmallestPatch() = default;

std::uint64_t SmallestPatch::size() const {
    return kHeader.size() + std::uint64_t{m_layout->optimiser.cost()} + kEndMarker.size() +
           (m_layout->truncates ? 3 : 0);
}

bool SmallestPatch::writeTo(const PieceWriter& write) {
    BackwardWriter writer(size(), write);
    std::array<std::uint8_t, 3> truncation{};
    if (m_layout->truncates) {
        putBig(truncation.data(), m_layout->targetSize, 3);
        writer.put(truncation);
    }
    writer.put(kEndMarker);
    m_layout->optimiser.writeRecords(writer);
    writer.put(kHeader);
    return writer.finish();
}

Result<SmallestPatch> findSmallestPatch(const PatchPlan& plan, Bytes target) {
    auto layout = std::make_unique<SmallestPatch::Layout>(plan, target);
    if (!layout->optimiser.findCost()) {
        const std::uint64_t reach =
            std::uint64_t{plan.limits.maxOffset} + plan.limits.maxRecordSize;
        return Error::targetBeyond(ErrorKind::TargetTooLarge,
                                   plan.needed.next(std::min<std::uint64_t>(reach, target.size())),
                                   reach);
    }
    return SmallestPatch(std::move(layout));
}

Result<std::vector<std::uint8_t>> createPatch(const PatchPlan& plan, Bytes target) {
    auto found = findSmallestPatch(plan, target);
    if (!found)
        return found.error();
    std::vector<std::uint8_t> patch(found.value().size());
    found.value().writeTo([&](std::uint64_t offset, Bytes piece) {
        std::copy(piece.begin(), piece.end(), patch.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    });
    return patch;
}

Result<std::vector<std::uint8_t>> createPatch(std::span<const Bytes> sources, Bytes target,
                                              const RecordLimits& limits) {
    auto plan = planPatch(sources, target, limits);
    if (!plan)
        return plan.error();
    return createPatch(plan.value(), target);
}

} // namespace mendrel::ips
