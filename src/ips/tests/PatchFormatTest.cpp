/*
 * Runs readPatch and applyPatch over patches held in memory, most of them assembled by
 * PatchBuilder, and compares errors, output bytes and reported records. Three tables of named
 * cases feed three value-parameterized suites: patches that are refused, patches that apply, and
 * patches moved back by 512 bytes. Plain tests then cover refused truncation sizes and the largest
 * offsets and sizes. applyPatch edits the vector it is given, so each test sets up its own file.
 * ok() is asserted before error() or value() is relied on.
 */
#include "ips/PatchFormat.h"

#include "ips/tests/PatchTesting.h"
#include "testing/gtest/CaseName.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel::ips {
namespace {

using testing::bytesOf;
using testing::ByteVector;
using testing::kReach;
using testing::PatchBuilder;

struct MalformedCase {
    // Becomes the suffix of the test name, so it must be unique within the suite and made of
    // characters GoogleTest accepts there, such as letters and digits.
    std::string name;
    ByteVector patch;
    Error expected;
};

using mendrel::testing::PrintTo;

class MalformedPatch : public ::testing::TestWithParam<MalformedCase> {};

// Both entry points must give the same error for the same bytes. The untouched file shows that
// applyPatch finds a fault in a late record before it writes the earlier ones.
TEST_P(MalformedPatch, isRefusedAndLeavesTheFileAlone) {
    const MalformedCase& test = GetParam();
    const auto read = readPatch(test.patch);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), test.expected) << read.error().message();

    const ByteVector original = bytesOf("the file, which must not change");
    ByteVector file = original;
    const auto applied = applyPatch(test.patch, file);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error(), test.expected);
    EXPECT_EQ(file, original);
}

// count must not exceed the size: the subtraction is unsigned and would wrap to a huge length.
ByteVector withoutLast(ByteVector bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

// Complete records first so that the faults land in a later record, and writes that reach past
// the file so that a partial application would be visible.
const PatchBuilder kTwoRecords = PatchBuilder().literal(40, bytesOf("new")).run(60, 5, 'x');

// The number in CutShort and EmptyRun is the record's position counted from 1, so a fault after
// kTwoRecords is reported as 3. A lone "EO" at the end is MissingEnd, while the two bytes 00 10 in
// the same place count as a record cut short. Exactly three bytes after the end marker would be a
// truncation size, hence the tries with one and four. Each case extends its own copy of
// kTwoRecords, so nothing carries over from one to the next.
INSTANTIATE_TEST_SUITE_P(
    PatchFormat, MalformedPatch,
    ::testing::Values(
        MalformedCase{"empty", {}, Error(ErrorKind::NotAPatch)},
        MalformedCase{"shortHeader", withoutLast(PatchBuilder().bytes(), 1),
                      Error(ErrorKind::NotAPatch)},
        MalformedCase{"wrongHeader", bytesOf("patchEOF"), Error(ErrorKind::NotAPatch)},
        MalformedCase{"headerOnly", PatchBuilder().bytes(), Error(ErrorKind::MissingEnd)},
        MalformedCase{"noEndAfterRecords", kTwoRecords.bytes(), Error(ErrorKind::MissingEnd)},
        MalformedCase{"endMarkerCut", withoutLast(PatchBuilder(kTwoRecords).end(), 1),
                      Error(ErrorKind::MissingEnd)},
        MalformedCase{"offsetCut", PatchBuilder(kTwoRecords).raw({0x00, 0x10}).bytes(),
                      Error(ErrorKind::CutShort, 3)},
        MalformedCase{"sizeCut", PatchBuilder(kTwoRecords).raw({0x00, 0x10, 0x00, 0x01}).bytes(),
                      Error(ErrorKind::CutShort, 3)},
        MalformedCase{"dataCut", withoutLast(PatchBuilder().literal(9, bytesOf("abcd")).bytes(), 1),
                      Error(ErrorKind::CutShort, 1)},
        MalformedCase{"runCut", withoutLast(PatchBuilder(kTwoRecords).run(7, 3, 'r').bytes(), 1),
                      Error(ErrorKind::CutShort, 3)},
        MalformedCase{"runOfZero", PatchBuilder(kTwoRecords).run(70, 0, 'z').end(),
                      Error(ErrorKind::EmptyRun, 3)},
        MalformedCase{"oneByteAfterEnd",
                      PatchBuilder(kTwoRecords).endMarker().raw(bytesOf("!")).bytes(),
                      Error(ErrorKind::DataAfterEnd)},
        MalformedCase{"fourBytesAfterEnd",
                      PatchBuilder(kTwoRecords).endMarker().raw(bytesOf("1234")).bytes(),
                      Error(ErrorKind::DataAfterEnd)},
        MalformedCase{"recordsAfterEnd",
                      PatchBuilder(kTwoRecords).endMarker().literal(1, {2}).end(),
                      Error(ErrorKind::DataAfterEnd)}),
    [](const auto& test) { return test.param.name; });

struct ApplyCase {
    std::string name;
    ByteVector file;
    ByteVector patch;
    ByteVector expected;
};

class ApplyPatch : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyPatch, givesTheExpectedBytes) {
    const ApplyCase& test = GetParam();
    // A copy, because the parameter is const and applyPatch works in place.
    ByteVector file = test.file;
    const auto applied = applyPatch(test.patch, file);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a success.
    ASSERT_TRUE(applied.ok()) << applied.error().message();
    EXPECT_EQ(file, test.expected);
}

// Records are applied in patch order and the truncation comes last: in
// smallerTruncationCutsAfterRecords the file grows to 8 + 3 = 11 bytes and is then cut to 4. The
// gap case writes offset 5 before offset 3, leaving zeros at 2 and 4. end() writes no truncation
// size, whereas end(0) writes one that empties the file. The hand-written patch passes its length
// of 14 because its zero bytes would otherwise end the string after "PATCH".
INSTANTIATE_TEST_SUITE_P(
    PatchFormat, ApplyPatch,
    ::testing::Values(
        ApplyCase{"noRecords", bytesOf("keep"), PatchBuilder().end(), bytesOf("keep")},
        // The format's own bytes, as other tools write them, rather than through the builder.
        ApplyCase{"writtenOutByteByByte", bytesOf("abc"),
                  bytesOf(std::string_view("PATCH\0\0\2\0\1ZEOF", 14)), bytesOf("abZ")},
        ApplyCase{"overwriteInside", bytesOf("abcdef"),
                  PatchBuilder().literal(2, bytesOf("XY")).end(), bytesOf("abXYef")},
        ApplyCase{"laterRecordWins", bytesOf("abcdef"),
                  PatchBuilder().literal(1, bytesOf("XYZ")).literal(2, bytesOf("q")).end(),
                  bytesOf("aXqZef")},
        ApplyCase{"run", bytesOf("abcdef"), PatchBuilder().run(1, 3, '-').end(), bytesOf("a---ef")},
        ApplyCase{"straddlingTheEndGrows", bytesOf("abc"),
                  PatchBuilder().literal(2, bytesOf("XYZ")).end(), bytesOf("abXYZ")},
        ApplyCase{"pastTheEndFillsTheGapWithZeros",
                  bytesOf("ab"),
                  PatchBuilder().run(5, 2, 'r').literal(3, bytesOf("L")).end(),
                  {'a', 'b', 0, 'L', 0, 'r', 'r'}},
        ApplyCase{"smallerTruncationCutsAfterRecords", bytesOf("abcdef"),
                  PatchBuilder().literal(8, bytesOf("far")).end(4), bytesOf("abcd")},
        ApplyCase{"largerTruncationChangesNothing", bytesOf("abc"),
                  PatchBuilder().literal(0, bytesOf("X")).end(10), bytesOf("Xbc")},
        ApplyCase{"truncationToNothing", bytesOf("abc"), PatchBuilder().end(0), ByteVector{}},
        ApplyCase{"emptyFileGrows",
                  ByteVector{},
                  PatchBuilder().literal(1, bytesOf("a")).end(),
                  {0, 'a'}}),
    [](const auto& test) { return test.param.name; });

// A patch moved back by a copier header's size: what is left of each record inside the file, as
// (offset, size, first byte), and the truncation size moved with it.
struct ShiftCase {
    std::string name;
    ByteVector patch;
    std::vector<std::array<std::uint32_t, 3>> recordsLeft;
    std::optional<std::uint32_t> truncation;
};

class ShiftedPatch : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftedPatch, leavesOutWhatMovesBeforeTheStart) {
    const ShiftCase& test = GetParam();
    std::vector<std::array<std::uint32_t, 3>> handedOn;
    const auto read = readPatch(
        test.patch,
        [&](const Record& record) {
            // A run carries its byte in value and a literal in bytes, so the third number has to
            // be picked by kind.
            handedOn.push_back(
                {record.offset, record.size, record.isRun ? record.value : record.bytes[0]});
        },
        Shift{-512});
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(handedOn, test.recordsLeft);
    EXPECT_EQ(read.value().truncation, test.truncation);
}

// Each byte holds its own index (modulo 256), so the first byte of a trimmed literal tells how
// many bytes were dropped before it.
ByteVector counting(std::size_t size) {
    ByteVector bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// With a shift of -512, the literal of 20 bytes at 500 starts at -12: 12 bytes are dropped,
// leaving 8 at offset 0 that begin with the value 12. The run at 511 loses one of its 3 bytes. A
// record ending exactly at 512 is not handed on at all, not even with size zero. Truncation 513
// becomes 1, the smallest size accepted under this shift.
INSTANTIATE_TEST_SUITE_P(
    PatchFormat, ShiftedPatch,
    ::testing::Values(
        ShiftCase{"literalBeforeTheStart", PatchBuilder().literal(100, counting(10)).end(), {}, {}},
        ShiftCase{
            "literalEndingOnTheStart", PatchBuilder().literal(502, counting(10)).end(), {}, {}},
        ShiftCase{"runEndingOnTheStart", PatchBuilder().run(500, 12, 9).end(), {}, {}},
        ShiftCase{"literalAcrossTheStart",
                  PatchBuilder().literal(500, counting(20)).end(),
                  {{0, 8, 12}},
                  {}},
        ShiftCase{"runAcrossTheStart", PatchBuilder().run(511, 3, 9).end(), {{0, 2, 9}}, {}},
        ShiftCase{
            "literalOnTheStart", PatchBuilder().literal(512, counting(4)).end(), {{0, 4, 0}}, {}},
        ShiftCase{"truncationJustPastTheLeftOutPart", PatchBuilder().end(513), {}, 1}),
    [](const auto& test) { return test.param.name; });

// A truncation size that lands inside the left-out part would leave nothing of the file: the
// patch was made to cut it somewhere else.
TEST(PatchFormat, truncationInsideTheLeftOutPartIsRefused) {
    // 512 is the boundary: moved back it would become 0, which is refused just like the sizes that
    // would turn negative.
    for (const std::uint32_t truncation : {0u, 300u, 512u}) {
        SCOPED_TRACE(truncation);
        // The record lands at 600 - 512 = 88, well inside the file, so a write made before the
        // refusal would show.
        const ByteVector patch = PatchBuilder().literal(600, bytesOf("x")).end(truncation);
        ByteVector file(4096, 7);
        const ByteVector original = file;
        const auto applied = applyPatch(patch, file, Shift{-512});
        ASSERT_FALSE(applied.ok());
        EXPECT_EQ(applied.error(), Error::cutInsideLeftOut(truncation, 512));
        EXPECT_EQ(file, original);
        // Must stay after the comparison with original, since this call succeeds and changes file.
        EXPECT_TRUE(applyPatch(patch, file, Shift{512}).ok()) << "moved forward it fits";
    }
}

// The literal starts one byte below kEndMarkerOffset, because a record offset that spells the end
// marker would be read as the end. Its second byte still lands there.
TEST(PatchFormat, readPatch_reportsRecordsAndSummary) {
    const ByteVector patch = PatchBuilder()
                                 .literal(kEndMarkerOffset - 1, bytesOf("ab"))
                                 .run(kMaxOffset, kMaxRecordSize, 7)
                                 .end(0x123456);
    std::vector<Record> records;
    const auto read = readPatch(patch, [&](const Record& record) { records.push_back(record); });
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read.value().recordCount, 2u);
    // The extent is how far the records reach, here the end of the run, and the much smaller
    // truncation size does not lower it.
    EXPECT_EQ(read.value().extent, kReach);
    // The three bytes 12, 34 and 56 all differ, so reading them in the wrong order would show.
    EXPECT_EQ(read.value().truncation, 0x123456u);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].offset, kEndMarkerOffset - 1);
    EXPECT_EQ(ByteVector(records[0].bytes.begin(), records[0].bytes.end()), bytesOf("ab"));
    EXPECT_TRUE(records[1].isRun);
    EXPECT_EQ(records[1].size, kMaxRecordSize);
    EXPECT_EQ(records[1].value, 7);
}

TEST(PatchFormat, applyPatch_keepsEverythingPastTheReachOfRecords) {
    // The last 1000 bytes lie beyond what a record can write and must survive.
    ByteVector file(kReach + 1000);
    // i * 7 alone repeats every 256 bytes. The i / 251 term breaks that period, so data displaced
    // by a multiple of 256 does not match by chance.
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    ByteVector expected = file;
    std::fill(expected.begin() + kMaxOffset, expected.begin() + kReach, 0xAA);

    const auto applied =
        applyPatch(PatchBuilder().run(kMaxOffset, kMaxRecordSize, 0xAA).end(), file);
    ASSERT_TRUE(applied.ok());
    // Compared as a bool, so a failure does not print the contents of two very large vectors.
    EXPECT_TRUE(file == expected);
}

} // namespace
} // namespace mendrel::ips
