#include "ips/PatchCreator.h"

#include "ips/tests/PatchTesting.h"
#include "ips/tests/ReferenceOptimiser.h"
#include "testing/gtest/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace mendrel::ips {
namespace {

using testing::bytesOf;
using testing::ByteVector;
using testing::fromPattern;
using testing::kReach;
using testing::PatchBuilder;
using testing::smallestPatchSize;

std::vector<Bytes> viewsOf(const std::vector<ByteVector>& sources) {
    return std::vector<Bytes>(sources.begin(), sources.end());
}

// Checks everything a created patch promises: it is well-formed, keeps to the limits, and turns
// every source into the target.
void expectPatchTurnsSourcesIntoTarget(const ByteVector& patch,
                                       const std::vector<ByteVector>& sources,
                                       const ByteVector& target, const RecordLimits& limits = {}) {
    const auto read = readPatch(patch, [&](const Record& record) {
        EXPECT_LE(record.offset, limits.maxOffset);
        EXPECT_NE(record.offset, limits.forbiddenOffset);
        EXPECT_LE(record.size, limits.maxRecordSize);
    });
    ASSERT_TRUE(read.ok()) << read.error().message();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        ByteVector file = sources[i];
        ASSERT_TRUE(applyPatch(patch, file).ok());
        EXPECT_TRUE(file == target) << "source " << i;
    }
}

struct RoundTripCase {
    std::string name;
    std::vector<ByteVector> sources;
    ByteVector target;
};

using mendrel::testing::PrintTo;

class CreateRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CreateRoundTrip, patchTurnsEverySourceIntoTheTarget) {
    const RoundTripCase& test = GetParam();
    const auto created = createPatch(viewsOf(test.sources), test.target);
    ASSERT_TRUE(created.ok()) << created.error().message();
    expectPatchTurnsSourcesIntoTarget(created.value(), test.sources, test.target);
}

ByteVector romLike(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    ByteVector bytes(size);
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(size - at, 1 + random() % 3000);
        const auto fill = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : 0);
        const bool padding = random() % 4 == 0;
        for (std::size_t i = 0; i < length; ++i)
            bytes[at + i] = padding ? fill : static_cast<std::uint8_t>(random());
        at += length;
    }
    return bytes;
}

ByteVector edited(ByteVector bytes, std::uint32_t seed, std::size_t edits) {
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < edits && !bytes.empty(); ++i) {
        const std::size_t at = random() % bytes.size();
        const std::size_t length = std::min<std::size_t>(bytes.size() - at, 1 + random() % 12);
        for (std::size_t j = 0; j < length; ++j)
            bytes[at + j] = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
    }
    return bytes;
}

ByteVector resized(ByteVector bytes, std::size_t size, std::uint8_t fill = 0) {
    bytes.resize(size, fill);
    return bytes;
}

const ByteVector kRom = romLike(300'000, 1);

INSTANTIATE_TEST_SUITE_P(
    PatchCreator, CreateRoundTrip,
    ::testing::Values(RoundTripCase{"identical", {kRom}, kRom},
                      RoundTripCase{"scatteredEdits", {kRom}, edited(kRom, 2, 500)},
                      RoundTripCase{"growing", {kRom}, resized(edited(kRom, 3, 50), 400'000, 0x5A)},
                      RoundTripCase{"growingWithZeros", {kRom}, resized(kRom, 350'001)},
                      RoundTripCase{"shrinking", {kRom}, resized(edited(kRom, 4, 50), 123'457)},
                      RoundTripCase{"emptyTarget", {kRom}, {}},
                      RoundTripCase{"emptySource", {{}}, kRom},
                      RoundTripCase{"bothEmpty", {{}}, {}},
                      RoundTripCase{
                          "longFill", {kRom}, resized(resized(kRom, 1000), 250'000, 0xEE)},
                      RoundTripCase{"longChange", {ByteVector(200'000, 0)}, romLike(200'000, 5)},
                      RoundTripCase{"sourcesOfDifferentLengths",
                                    {resized(kRom, 100'000), edited(kRom, 6, 100),
                                     resized(edited(kRom, 7, 100), 310'000, 0x11), ByteVector{}},
                                    resized(edited(kRom, 8, 100), 200'000)},
                      RoundTripCase{"sourcesShorterThanZeroTail",
                                    {resized(kRom, 1000), resized(kRom, 2000)},
                                    resized(kRom, 5000)}),
    [](const auto& test) { return test.param.name; });

// The tool gives back the memory of the sources as the comparison tells it how far it has read:
// each source is overwritten there, and the patch must come out as it does from the sources
// left whole, so no byte is read again once it is let go.
TEST(PatchCreator, sourcesAreNotReadAgainBeforeWhereTheComparisonIsUpTo) {
    const ByteVector target = resized(edited(kRom, 9, 300), 300'000, 0x22);
    const std::vector<ByteVector> whole = {resized(kRom, 70'001), edited(kRom, 10, 300),
                                           resized(edited(kRom, 11, 300), 310'000, 0x22)};
    std::vector<ByteVector> letGo = whole;
    std::vector<std::size_t> told;
    const auto plan = planPatch(viewsOf(letGo), target, {}, [&](std::size_t offset) {
        told.push_back(offset);
        for (ByteVector& source : letGo)
            std::fill_n(source.begin(), std::min(offset, source.size()), 0xA5);
    });
    ASSERT_TRUE(plan.ok());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), target.size());
    EXPECT_GT(told.size(), 2u) << "told only at the end, nothing is given back on the way";
    const auto patch = createPatch(plan.value(), target);
    ASSERT_TRUE(patch.ok());
    EXPECT_TRUE(patch.value() == createPatch(viewsOf(whole), target).value());
    expectPatchTurnsSourcesIntoTarget(patch.value(), whole, target);
}

// A large patch never lies in memory whole: it is handed on in pieces of at most 64 KiB, from
// its end to its start, each ending where the one before began; a refused piece stops it.
TEST(PatchCreator, writesThePatchInPiecesFromItsEnd) {
    const ByteVector source(300'000, 0);
    const ByteVector target = romLike(300'000, 12);
    const auto plan = planPatch(viewsOf({source}), target);
    ASSERT_TRUE(plan.ok());
    auto found = findSmallestPatch(plan.value(), target);
    ASSERT_TRUE(found.ok());
    ByteVector pieced(found.value().size(), 0xCC);
    std::uint64_t end = pieced.size();
    int pieces = 0;
    EXPECT_TRUE(found.value().writeTo([&](std::uint64_t offset, Bytes piece) {
        EXPECT_EQ(offset + piece.size(), end);
        EXPECT_LE(piece.size(), std::size_t{64} << 10);
        std::copy(piece.begin(), piece.end(), pieced.begin() + static_cast<std::ptrdiff_t>(offset));
        end = offset;
        ++pieces;
        return true;
    }));
    EXPECT_EQ(end, 0u);
    EXPECT_GE(pieces, 4);
    EXPECT_TRUE(pieced == createPatch(plan.value(), target).value());
    expectPatchTurnsSourcesIntoTarget(pieced, {source}, target);

    auto refused = findSmallestPatch(plan.value(), target);
    int asked = 0;
    EXPECT_FALSE(refused.value().writeTo([&](std::uint64_t, Bytes) { return ++asked > 1; }));
    EXPECT_EQ(asked, 1);
}

TEST(PatchCreator, neverStartsARecordAtTheEndMarkerOffset) {
    const ByteVector source(kEndMarkerOffset + 200, 0x33);
    ByteVector single = source;
    single[kEndMarkerOffset] = 0x44;
    ByteVector run = source;
    std::fill(run.begin() + kEndMarkerOffset, run.begin() + kEndMarkerOffset + 100, 0x55);

    for (const ByteVector& target : {single, run}) {
        const auto created = createPatch(viewsOf({source}), target);
        ASSERT_TRUE(created.ok());
        expectPatchTurnsSourcesIntoTarget(created.value(), {source}, target);
    }
    // The changed byte alone would cost 5 + 6 + 3; one byte more is the cheapest way round.
    EXPECT_EQ(createPatch(viewsOf({source}), single).value().size(), 15u);
}

TEST(PatchCreator, refusesChangesBeyondTheReachOfRecords) {
    ByteVector source(kReach + 10, 1);
    ByteVector target = source;
    target[kReach - 1] = 2;
    const auto reachable = createPatch(viewsOf({source}), target);
    ASSERT_TRUE(reachable.ok());
    expectPatchTurnsSourcesIntoTarget(reachable.value(), {source}, target);

    target[kReach] = 2;
    const auto unreachable = createPatch(viewsOf({source}), target);
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().kind(), ErrorKind::TargetTooLarge);
    EXPECT_EQ(unreachable.error().position(), kReach);
    EXPECT_EQ(unreachable.error().message(),
              "the target is too large for an IPS patch: byte 16842750 (0x100FFFE) must be "
              "written, and no IPS record reaches byte 16842750 (0x100FFFE) or beyond");
}

// Where no record may start at a byte that must be written, no patch exists, whatever the bytes
// around it: in a file without four equal bytes in a row as much as in one full of them.
TEST(PatchCreator, refusesAByteNoRecordCanWrite) {
    ByteVector rowless(200);
    for (std::size_t i = 0; i < rowless.size(); ++i)
        rowless[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (const ByteVector& target : {rowless, ByteVector(200, 7)}) {
        ByteVector source = target;
        source[0] ^= 0xFF;
        RecordLimits limits;
        limits.maxRecordSize = 100;
        limits.forbiddenOffset = 0;
        EXPECT_FALSE(smallestPatchSize(viewsOf({source}), target, limits));
        const auto created = createPatch(viewsOf({source}), target, limits);
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error().kind(), ErrorKind::TargetTooLarge);
    }
}

TEST(PatchCreator, refusesTruncationsTheFormatCannotHold) {
    const ByteVector longer(kMaxTruncation + 2, 9);
    const ByteVector fits(kMaxTruncation, 9);
    const auto created = createPatch(viewsOf({longer}), fits);
    ASSERT_TRUE(created.ok());
    expectPatchTurnsSourcesIntoTarget(created.value(), {longer}, fits);

    const ByteVector tooLong(kMaxTruncation + 1, 9);
    const auto refused = createPatch(viewsOf({longer}), tooLong);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::TargetTooLongToCut);
    EXPECT_EQ(refused.error().position(), kMaxTruncation + 1);
}

ByteVector withBytes(ByteVector bytes,
                     const std::vector<std::pair<std::size_t, std::uint8_t>>& at) {
    for (const auto& [position, value] : at)
        bytes[position] = value;
    return bytes;
}

struct SizeCase {
    std::string name;
    ByteVector target;
    RecordLimits limits;
    std::size_t recordBytes;
};

class CreateSize : public ::testing::TestWithParam<SizeCase> {};

// Every case changes a zeroed source of the same length, so only the records vary in size. A zero
// inside a run of another value is put back although the source already has it.
TEST_P(CreateSize, recordsTakeTheExpectedBytes) {
    const SizeCase& test = GetParam();
    const std::vector<ByteVector> sources = {ByteVector(test.target.size(), 0)};
    const auto created = createPatch(viewsOf(sources), test.target, test.limits);
    ASSERT_TRUE(created.ok()) << created.error().message();
    expectPatchTurnsSourcesIntoTarget(created.value(), sources, test.target, test.limits);
    EXPECT_EQ(created.value().size(), kHeader.size() + test.recordBytes + kEndMarker.size());
}

const ByteVector kFilled(1000, 0xFF);

// 200,000 bytes with no two alike in a row and, where `zeroEvery` says, a zero that needs no
// writing.
ByteVector noRepeats(std::size_t zeroEvery) {
    ByteVector bytes(200'000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (i + 1) % zeroEvery == 0 ? 0 : static_cast<std::uint8_t>(1 + i % 251);
    return bytes;
}

ByteVector oneBytesEvery(std::size_t size, std::size_t every) {
    ByteVector bytes(size, 0);
    for (std::size_t i = every / 2; i < size; i += every)
        bytes[i] = 7;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    PatchCreator, CreateSize,
    ::testing::Values(
        // A run, then a literal inside it: 8 + 6, where run, literal, run would take 22.
        SizeCase{"oneByteInsideARun", withBytes(kFilled, {{500, 0}}), {}, 14},
        SizeCase{"oneByteAtTheEndOfARun", withBytes(kFilled, {{999, 1}}), {}, 14},
        // Holes close together share one literal: 8 + 5 + 4.
        SizeCase{"nearbyBytesShareALiteral", withBytes(kFilled, {{500, 0}, {503, 0}}), {}, 17},
        // Holes far apart take one literal each: 8 + 6 + 6.
        SizeCase{"distantBytesTakeALiteralEach", withBytes(kFilled, {{100, 0}, {900, 0}}), {}, 20},
        // A literal cannot start at the forbidden offset, so it starts a byte early: 8 + 7.
        SizeCase{"byteAtTheForbiddenOffset",
                 withBytes(kFilled, {{500, 0}}),
                 {kMaxRecordSize, kMaxOffset, 500, kMaxTruncation},
                 15},
        // Past the last offset a literal starts there and reaches the byte: 8 + 5 + 11.
        SizeCase{"bytePastTheLastOffset",
                 withBytes(kFilled, {{510, 0}}),
                 {kMaxRecordSize, 500, kEndMarkerOffset, kMaxTruncation},
                 24},
        // A run is no longer than a record, so a second one takes over: 8 + 8 + 6.
        SizeCase{"byteInsideTheSecondRun",
                 withBytes(kFilled, {{700, 0}}),
                 {600, kMaxOffset, kEndMarkerOffset, kMaxTruncation},
                 22},
        // Longer than three records: four literals, 4 * 5 + 200,000.
        SizeCase{"bytesUnlikeTheirNeighbours", noRepeats(SIZE_MAX), {}, 200'020},
        // The literals bridge every zero but end just before one, three times, and the last one
        // ends before the last zero: 4 * 5 + 200,000 - 4.
        SizeCase{"bytesUnlikeTheirNeighboursWithZeros", noRepeats(100), {}, 200'016},
        // Five runs of at most 65,535 bytes.
        SizeCase{"longFill", ByteVector(300'000, 0x55), {}, 5 * 8},
        // Far apart, each byte takes a literal of its own.
        SizeCase{"bytesFarApart", oneBytesEvery(300'000, 10'000), {}, 30 * 6}),
    [](const auto& test) { return test.param.name; });

// Tries every layout of non-overlapping records over the target, where a run (of the target's
// byte at its start) may be followed by literals inside its span, and judges each by applying it
// to every source, so that it shares nothing with the optimiser but the format. A layout that
// leaves a byte wrong for some source is cut off early.
class ExhaustiveSearch {
public:
    ExhaustiveSearch(const std::vector<ByteVector>& sources, const ByteVector& target,
                     const RecordLimits& limits)
        : m_sources(sources)
        , m_target(target)
        , m_limits(limits)
        , m_truncate(std::any_of(sources.begin(), sources.end(),
                                 [&](const ByteVector& s) { return s.size() > target.size(); })) {
        // A record that writes no byte which must change can be left out, unless it is the one
        // that makes a shorter source grow to the target's length.
        const bool grows = std::any_of(sources.begin(), sources.end(), [&](const ByteVector& s) {
            return s.size() < target.size();
        });
        m_nextForced.assign(target.size() + 1, target.size());
        for (std::size_t at = target.size(); at-- > 0;) {
            const bool forced = !rightUnwritten(at) || (grows && at + 1 == target.size());
            m_nextForced[at] = forced ? at : m_nextForced[at + 1];
        }
    }

    // The size of the smallest correct patch below `bound` bytes, if there is one.
    std::optional<std::size_t> smallestBelow(std::size_t bound) {
        if (m_truncate && m_target.size() > m_limits.maxTruncation)
            return std::nullopt;
        const std::size_t fixed = 5 + 3 + (m_truncate ? 3 : 0);
        if (bound <= fixed)
            return std::nullopt;
        m_bound = bound - fixed;
        m_found.reset();
        visit(0, 0);
        return m_found ? std::optional(*m_found + fixed) : std::nullopt;
    }

private:
    struct Piece {
        std::uint32_t offset;
        std::uint32_t size;
        bool run;
    };

    bool mayStartAt(std::size_t at) const {
        return at <= m_limits.maxOffset && at != m_limits.forbiddenOffset;
    }

    // Whether every source already holds the target's byte at `at` if nothing writes it.
    bool rightUnwritten(std::size_t at) const {
        return std::all_of(m_sources.begin(), m_sources.end(), [&](const ByteVector& source) {
            return at < source.size() ? source[at] == m_target[at] : m_target[at] == 0;
        });
    }

    void visit(std::size_t at, std::size_t cost) {
        if (cost >= m_bound)
            return;
        if (at == m_target.size()) {
            if (layoutWorks()) {
                m_found = cost;
                m_bound = cost;
            }
            return;
        }
        if (rightUnwritten(at))
            visit(at + 1, cost);
        const std::size_t longest =
            std::min<std::size_t>(m_limits.maxRecordSize, m_target.size() - at);
        if (!mayStartAt(at) || m_nextForced[at] >= at + longest)
            return;
        for (std::size_t size = 1; size <= longest; ++size) {
            m_layout.push_back(
                {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(size), false});
            visit(at + size, cost + 5 + size);
            m_layout.back().run = true;
            visitInsideRun(at, at + size, at, cost + 8);
            m_layout.pop_back();
        }
    }

    // Literals after a run over [at, end) that put back the bytes where the target is not the
    // run's value.
    void visitInsideRun(std::size_t at, std::size_t end, std::size_t from, std::size_t cost) {
        if (cost >= m_bound)
            return;
        if (from == end) {
            visit(end, cost);
            return;
        }
        if (m_target[from] == m_target[at])
            visitInsideRun(at, end, from + 1, cost);
        if (!mayStartAt(from))
            return;
        for (std::size_t size = 1; from + size <= end; ++size) {
            m_layout.push_back(
                {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(size), false});
            visitInsideRun(at, end, from + size, cost + 5 + size);
            m_layout.pop_back();
        }
    }

    bool layoutWorks() const {
        PatchBuilder builder;
        for (const Piece& piece : m_layout) {
            if (piece.run)
                builder.run(piece.offset, piece.size, m_target[piece.offset]);
            else
                builder.literal(piece.offset,
                                ByteVector(m_target.begin() + piece.offset,
                                           m_target.begin() + piece.offset + piece.size));
        }
        const ByteVector patch = builder.end(
            m_truncate ? std::optional(static_cast<std::uint32_t>(m_target.size())) : std::nullopt);
        return std::all_of(m_sources.begin(), m_sources.end(), [&](ByteVector file) {
            return applyPatch(patch, file).ok() && file == m_target;
        });
    }

    const std::vector<ByteVector>& m_sources;
    const ByteVector& m_target;
    RecordLimits m_limits;
    bool m_truncate;
    std::vector<std::size_t> m_nextForced;
    std::vector<Piece> m_layout;
    std::size_t m_bound = 0;
    std::optional<std::size_t> m_found;
};

// What the target bytes and sources look like in one family of cases.
struct Shape {
    std::size_t shortestTarget;
    std::size_t longestTarget;
    // One in this many target bytes is drawn from the alphabet; the rest repeat one value, so
    // that long runs with a few differing bytes inside are common.
    std::uint32_t otherOneIn;
    int rounds;
};

// Tiny targets where any layout can be tried quickly.
constexpr Shape kTiny{0, 8, 1, 400};
// Longer targets, mostly of one value, where a run with literals inside it pays.
constexpr Shape kMostlyOneValue{10, 20, 4, 250};
// Long enough for a run to hold holes far apart, each with a literal of its own.
constexpr Shape kLongRuns{18, 26, 7, 100};

struct LimitsCase {
    std::string name;
    RecordLimits limits;
    Shape shape;
};

class CreateIsSmallest : public ::testing::TestWithParam<LimitsCase> {};

// Small alphabets so that equal runs, zero tails and partly matching sources are common.
ByteVector randomBytes(std::mt19937& random, std::size_t size, std::uint32_t otherOneIn = 1) {
    const auto fill = static_cast<std::uint8_t>(random() % 3);
    ByteVector bytes(size);
    for (auto& byte : bytes)
        byte = random() % otherOneIn == 0 ? static_cast<std::uint8_t>(random() % 3) : fill;
    return bytes;
}

TEST_P(CreateIsSmallest, noLayoutOfRecordsIsSmaller) {
    const RecordLimits& limits = GetParam().limits;
    const Shape& shape = GetParam().shape;
    std::mt19937 random(20240611);
    for (int round = 0; round < shape.rounds; ++round) {
        const std::size_t targetSize =
            shape.shortestTarget + random() % (shape.longestTarget - shape.shortestTarget + 1);
        const ByteVector target = randomBytes(random, targetSize, shape.otherOneIn);
        std::vector<ByteVector> sources(1 + random() % 3);
        for (ByteVector& source : sources) {
            source = random() % 2 ? randomBytes(random, random() % (targetSize + 3)) : target;
            for (auto& byte : source)
                byte = random() % 3 == 0 ? static_cast<std::uint8_t>(random() % 3) : byte;
            source.resize(random() % 4 == 0 ? random() % (targetSize + 3) : source.size());
        }
        SCOPED_TRACE("round " + std::to_string(round));

        ExhaustiveSearch search(sources, target, limits);
        const auto created = createPatch(viewsOf(sources), target, limits);
        if (!created.ok()) {
            EXPECT_TRUE(created.error().kind() == ErrorKind::TargetTooLarge ||
                        created.error().kind() == ErrorKind::TargetTooLongToCut);
            EXPECT_EQ(search.smallestBelow(SIZE_MAX), std::nullopt) << "a patch was possible";
            continue;
        }
        expectPatchTurnsSourcesIntoTarget(created.value(), sources, target, limits);
        EXPECT_EQ(search.smallestBelow(created.value().size()), std::nullopt)
            << "a smaller patch exists";
        // The reference optimiser, which checks createPatch on longer inputs, is checked here.
        EXPECT_EQ(smallestPatchSize(viewsOf(sources), target, limits), created.value().size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    PatchCreator, CreateIsSmallest,
    ::testing::Values(LimitsCase{"formatLimits", {}, kTiny},
                      LimitsCase{"shortRecordsAndForbiddenOffset", {3, 5, 2, 6}, kTiny},
                      LimitsCase{"forbiddenLastOffset", {2, 4, 4, 7}, kTiny},
                      LimitsCase{"forbiddenFirstOffset", {4, 3, 0, 255}, kTiny},
                      LimitsCase{
                          "runsWithHolesAndForbiddenOffset", {14, 30, 5, 30}, kMostlyOneValue},
                      LimitsCase{"runsWithHolesPastTheLastOffset", {12, 8, 6, 30}, kMostlyOneValue},
                      LimitsCase{"runsWithHolesInAShortWindow", {10, 30, 9, 30}, kMostlyOneValue},
                      LimitsCase{"runsWithHolesFarApart", {24, 30, 12, 40}, kLongRuns}),
    [](const auto& test) { return test.param.name; });

// A target aimed at the optimiser's shortcuts: stretches of one value broken by single other
// bytes at gaps around each of its thresholds (a few bytes, about twenty), short rows of equal
// bytes, and a few bytes of anything between.
ByteVector aimedTarget(std::mt19937& random, std::size_t size) {
    static constexpr std::size_t kGaps[] = {1, 2, 3, 4, 5, 6, 7, 8, 18, 19, 20, 21, 22, 40};
    ByteVector target;
    while (target.size() < size) {
        const auto value = static_cast<std::uint8_t>(random() % 3);
        const auto other = [&] {
            return static_cast<std::uint8_t>((value + 1 + random() % 2) % 3);
        };
        switch (random() % 3) {
        case 0:
            for (std::size_t holes = 1 + random() % 6; holes > 0; --holes) {
                target.insert(target.end(), kGaps[random() % std::size(kGaps)], value);
                target.push_back(other());
            }
            break;
        case 1:
            target.insert(target.end(), 1 + random() % 6, value);
            break;
        default:
            for (std::size_t count = 1 + random() % 8; count > 0; --count)
                target.push_back(static_cast<std::uint8_t>(random() % 3));
        }
    }
    target.resize(size);
    return target;
}

// A source like the target but for changed bytes: in clusters, or one at a time at gaps around
// the thresholds; cut short or running on now and then.
ByteVector changedCopy(std::mt19937& random, const ByteVector& target) {
    static constexpr std::size_t kGaps[] = {1, 2, 3, 4, 5, 6, 18, 19, 20, 21, 22, 40};
    ByteVector source = target;
    const auto change = [&](std::size_t at) {
        source[at] = static_cast<std::uint8_t>((source[at] + 1 + random() % 2) % 3);
    };
    if (random() % 2 == 0) {
        for (std::size_t at = random() % 64; at < source.size(); at += kGaps[random() % 12])
            change(at);
    } else {
        for (std::size_t clusters = 1 + random() % 12; clusters > 0 && !source.empty();
             --clusters) {
            const std::size_t at = random() % source.size();
            const std::size_t length = std::min<std::size_t>(1 + random() % 30, source.size() - at);
            for (std::size_t i = at; i < at + length; ++i) {
                if (random() % 3 != 0)
                    change(i);
            }
        }
    }
    if (random() % 4 == 0)
        source.resize(source.size() - random() % std::min<std::size_t>(source.size() + 1, 50));
    else if (random() % 4 == 0)
        source.resize(source.size() + random() % 50, static_cast<std::uint8_t>(random() % 3));
    return source;
}

// Somewhere near a byte that must be written, so that a limit lands among the changes: on it or a
// few bytes either side, or about kLongHoles or a record's length before or after it.
std::uint32_t nearAChange(std::mt19937& random, const std::vector<ByteVector>& sources,
                          const ByteVector& target, std::uint32_t maxRecordSize) {
    for (int tries = 0; tries < 100; ++tries) {
        const std::size_t at = random() % target.size();
        const bool changed = std::any_of(sources.begin(), sources.end(), [&](const ByteVector& s) {
            return at >= s.size() || s[at] != target[at];
        });
        if (!changed)
            continue;
        const long record = maxRecordSize;
        const long distances[] = {0, 0, 1, -1, 2, -2, 3, -3, 20, -20, record - 1, record};
        const long offset = static_cast<long>(at) - distances[random() % std::size(distances)];
        return static_cast<std::uint32_t>(std::max(offset, 0L));
    }
    return static_cast<std::uint32_t>(random() % target.size());
}

struct ReferenceCase {
    std::string name;
    std::uint32_t maxRecordSize;
    int rounds;
};

class CreateMatchesTheReference : public ::testing::TestWithParam<ReferenceCase> {};

// Sources for a round of the reference test: every other round (`aimed`) changed copies of the
// target or other aimed targets, else the target with bytes changed more or less sparsely.
std::vector<ByteVector> referenceSources(std::mt19937& random, const ByteVector& target,
                                         bool aimed) {
    const std::size_t size = target.size();
    std::vector<ByteVector> sources(1 + random() % 3);
    for (ByteVector& source : sources) {
        if (aimed) {
            source = random() % 8 == 0 ? aimedTarget(random, random() % (size + 40))
                                       : changedCopy(random, target);
            continue;
        }
        source = target;
        const std::uint32_t oneIn = std::array{3U, 10U, 40U, 200U}[random() % 4];
        for (auto& byte : source)
            byte = random() % oneIn == 0 ? static_cast<std::uint8_t>(random() % 3) : byte;
        source.resize(random() % 4 == 0 ? random() % (size + 40) : source.size());
    }
    return sources;
}

// Record limits of the given size whose last and forbidden offsets often lie near a change.
RecordLimits referenceLimits(std::mt19937& random, const std::vector<ByteVector>& sources,
                             const ByteVector& target, std::uint32_t maxRecordSize) {
    RecordLimits limits;
    limits.maxRecordSize = maxRecordSize;
    limits.maxOffset = random() % 3 == 0 ? nearAChange(random, sources, target, maxRecordSize)
                                         : static_cast<std::uint32_t>(target.size());
    limits.forbiddenOffset = random() % 4 == 0
                                 ? static_cast<std::uint32_t>(target.size() + 1)
                                 : nearAChange(random, sources, target, maxRecordSize);
    limits.maxTruncation = static_cast<std::uint32_t>(target.size() - random() % 2);
    return limits;
}

// Longer inputs than any exhaustive search reaches, with small record limits so that every
// limit is met often, against the plain reference optimiser.
TEST_P(CreateMatchesTheReference, onInputsAimedAtItsShortcuts) {
    std::mt19937 random(20261216 + GetParam().maxRecordSize);
    for (int round = 0; round < GetParam().rounds; ++round) {
        // Every other round plain random bytes of a small alphabet, in rows of one value broken
        // more or less often, with bytes changed more or less sparsely.
        const bool aimed = round % 2 == 0;
        const std::size_t size = 200 + random() % 2800;
        const ByteVector target =
            aimed ? aimedTarget(random, size) : randomBytes(random, size, 1 + random() % 16);
        const std::vector<ByteVector> sources = referenceSources(random, target, aimed);
        const RecordLimits limits =
            referenceLimits(random, sources, target, GetParam().maxRecordSize);
        SCOPED_TRACE("round " + std::to_string(round));

        const auto smallest = smallestPatchSize(viewsOf(sources), target, limits);
        const auto created = createPatch(viewsOf(sources), target, limits);
        if (!smallest) {
            EXPECT_FALSE(created.ok()) << "the reference finds no patch";
            continue;
        }
        ASSERT_TRUE(created.ok()) << created.error().message();
        expectPatchTurnsSourcesIntoTarget(created.value(), sources, target, limits);
        EXPECT_EQ(created.value().size(), *smallest);
    }
}

INSTANTIATE_TEST_SUITE_P(PatchCreator, CreateMatchesTheReference,
                         ::testing::Values(ReferenceCase{"records of 6 bytes", 6, 600},
                                           ReferenceCase{"records of 13 bytes", 13, 600},
                                           ReferenceCase{"records of 21 bytes", 21, 500},
                                           ReferenceCase{"records of 24 bytes", 24, 400},
                                           ReferenceCase{"records of 40 bytes", 40, 300},
                                           ReferenceCase{"records of 64 bytes", 64, 200}),
                         [](const auto& test) {
                             std::string name = test.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The target and its source as patterns (fromPattern).
struct EdgeCase {
    std::string name;
    std::string target;
    std::string source;
    RecordLimits limits;
};

using mendrel::testing::PrintTo;

class CreateAtAShortcutsEdge : public ::testing::TestWithParam<EdgeCase> {};

// Inputs at the edge of one shortcut each, which the random searches above meet too rarely: each
// was shrunk from a random input on which a one-line change to that shortcut made a larger patch
// than the reference (docs/patch-creation.md lists which change each one catches).
TEST_P(CreateAtAShortcutsEdge, makesTheSmallestPatch) {
    const EdgeCase& edge = GetParam();
    const ByteVector target = fromPattern(edge.target);
    const std::vector<ByteVector> sources{fromPattern(edge.source)};
    const auto smallest = smallestPatchSize(viewsOf(sources), target, edge.limits);
    ASSERT_TRUE(smallest);
    const auto created = createPatch(viewsOf(sources), target, edge.limits);
    ASSERT_TRUE(created.ok()) << created.error().message();
    expectPatchTurnsSourcesIntoTarget(created.value(), sources, target, edge.limits);
    EXPECT_EQ(created.value().size(), *smallest);
}

INSTANTIATE_TEST_SUITE_P(
    PatchCreator, CreateAtAShortcutsEdge,
    ::testing::Values(
        // A run of 1s from 0 reaches 49-51 across the hole at 27, the only one that needs no
        // writing: its start must outlive the stretch 8-26, which is passed over whole.
        EdgeCase{"aStartOutlivesAStretchPassedOver",
                 "1111111011111111111111111110111111111111111111111111000111111111111111111111000",
                 "bbbb1b1a11111111111111111110111111111111111111111bbb0001111bbb11111111111111aaa",
                 {52, 79, 80, 79}},
        // Only a run from 20, the last offset, reaches the last byte: no start may be dropped.
        EdgeCase{"startsKeptBeforeTheLastOffset",
                 std::string(54, '2'),
                 std::string(53, '2') + "c",
                 {34, 20, 0, 54}},
        // Only 0 may start a record, so the run of 1s from 0 must keep its long row of holes.
        EdgeCase{"startsKeptWhereNoRunMayStartAgain",
                 "011111111111111111111000000000",
                 "011111111111111111111a0a00aa0a",
                 {30, 0, 31, 30}},
        // Only a run from 1, a record's length before the last byte, reaches it.
        EdgeCase{"theOneStartThatReaches",
                 std::string(74, '1'),
                 std::string(73, '1') + "b",
                 {73, 1, 75, 74}},
        // At 9 a fresh literal costs less than growing the one from 1 on.
        EdgeCase{"aFreshLiteralWhereItPays", "00001000100", "0aaa100010a", {10, 11, 0, 11}},
        // Only a run of 0s from 49, a record's length before the end and its last offset's
        // reach, covers the changed 0s after the 1s: the positions before it must be walked.
        EdgeCase{"aStartFarBackNearTheLastOffset",
                 std::string(50, '0') + std::string(22, '1') + std::string(29, '0'),
                 std::string(50, '0') + std::string(20, '1') + "bbaaaaaaaaa00aaaaa0aa0aaaaa0aaa",
                 {52, 71, 0, 101}},
        // The run of 1s over the whole target with one literal over 5-15 (24 bytes) keeps the
        // eight 0s at 6-13 that need no writing: without them the smallest patch has 25.
        EdgeCase{"aRunKeptAcrossEightQuietHoles",
                 "11111000000000101111111",
                 "bbbbba00000000babbb111b",
                 {23, 23, 24, 23}},
        // With 0 forbidden, the run of 2s from 1 to the end with one literal over 8-20 (26
        // bytes) keeps the nine 0s at 9-17 that need no writing: without them the records take 27.
        EdgeCase{"aRunKeptAcrossNineQuietHoles",
                 "02222222000000000002022222222",
                 "0cc22222a00000000002acccccccc",
                 {28, 29, 0, 29}},
        // No record may start at 3, the first byte to write: only the run of 2s from 1, two
        // bytes before it, with literals over 2 and 9-22 makes 33 bytes of records.
        EdgeCase{"aStartTwoBeforeTheForbiddenOffset",
                 "220222222000000010000012222222222",
                 "220c2ccc2aaaaaaabaaaaab22c2c2cccc",
                 {32, 33, 3, 33}},
        // The run of 0s over 0-28 with a literal over the 1s at 3-4 (15 bytes of records)
        // beats two literals (16): its start must outlive the 1s, which hold no start.
        EdgeCase{"aStartKeptAcrossTwoQuietBytes",
                 "0001100000000000000000000000000000",
                 "aaa11000000000000000000000aaa00000",
                 {29, 34, 34, 34}},
        // The growing literal over 0-1 takes the start at 3, where four 2s begin; the run from
        // there to 6 (a literal over 0-1 beside it, 15 bytes) needs every 2 after it looked at
        // as a byte of that stretch, though no row of four begins at any of them.
        EdgeCase{"aStretchTheGrowingLiteralOpened", "0002222", "aa0cc2c", {5, 7, 7, 7}},
        // The start of a single byte at the frontier may only be dropped where the lookahead sees
        // the next byte of its value within the oldest literal's reach. The literal from 0 ends
        // before 28, and the next 1 after the one at 25 is at 33: the run of 1s over 25-45, a
        // literal over 26-37 inside it, is part of the smallest patch.
        EdgeCase{"aSingleWhoseValueTheLookaheadMisses",
                 "000001000100010001000100010000000100021111111100000100000",
                 "a0a0abaaabaaabaaabaaabaaabaaa0a0abaa0cbb1bbbbb0000aba00aa",
                 {28, 57, 58, 57}},
        // The 2s at 25-28 follow a gap of seven bytes that need no writing: a run over them (8
        // bytes) beats a fresh literal (9), so a short stretch may be taken whole only where its
        // own run cannot win.
        EdgeCase{"aShortStretchItsOwnRunCovers",
                 "012012001201201201010101022220101010012012001201201201012012",
                 "abcabcaabcabcabcab0101010cccc0101010abcabcaabcabcabcababcabc",
                 {40, 60, 61, 60}},
        // Only a run from 1, the last offset, reaches the last byte, across a stretch of 0s.
        EdgeCase{"aStretchWalkedNearTheLastOffset",
                 std::string(23, '0'),
                 std::string(22, '0') + "a",
                 {23, 1, 0, 23}}),
    [](const auto& test) { return test.param.name; });

} // namespace
} // namespace mendrel::ips
