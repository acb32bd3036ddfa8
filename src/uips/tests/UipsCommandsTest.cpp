// The tool as scripts use it: applying into a new file, checking a patch, names after "--".

#include "ToolTesting.h"
#include "UipsProcess.h"
#include "ips/tests/PatchTesting.h"
#include "testing/gtest/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mendrel::uips {
namespace {

namespace fs = std::filesystem;
using ips::testing::bytesOf;
using ips::testing::ByteVector;
using ips::testing::PatchBuilder;
using testing::Outcome;
using testing::sample;
using testing::UipsTool;

// The patch changes 7 bytes in place at 10 and puts 3 bytes at 6000. With a 5000-byte file the
// second record begins beyond the end, so applying it also tests growth. Many tests share this
// patch, and several expected reports and checksums further down depend on its exact bytes.
const ByteVector kPatch = PatchBuilder().literal(10, bytesOf("changed")).run(6000, 3, 0xEE).end();

// sample(5000, 1) with kPatch applied.
ByteVector patchedSample() {
    // Builds the expected bytes by hand rather than with the patch library, so a mistake in the
    // library cannot hide in the expectation.
    ByteVector expected = sample(5000, 1);
    std::copy_n("changed", 7, expected.begin() + 10);
    // Growing comes before the fill: the resize zeroes 5000 to 5999, the gap between the file's
    // old end and the run, and makes room for the run at 6000 to 6002.
    expected.resize(6003, 0);
    std::fill(expected.begin() + 6000, expected.end(), 0xEE);
    return expected;
}

struct OutputCase {
    const char* name;
    // Empty means that no output exists beforehand; otherwise these bytes are put there first. The
    // 9000-byte case is longer than the 6003-byte result, so a tail left from the old output would
    // make the comparison fail.
    std::optional<ByteVector> existingOutput;
};

using mendrel::testing::PrintTo;

class ApplyToOutput : public UipsTool, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ApplyToOutput, writesTheResultAndLeavesTheFileAlone) {
    const ByteVector original = sample(5000, 1);
    write("game.smc", original);
    write("fix.ips", kPatch);
    if (GetParam().existingOutput)
        write("patched.smc", *GetParam().existingOutput);

    const Outcome applied = uips({"a", "fix.ips", "game.smc", "patched.smc"});
    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    // Joining the two streams checks with one comparison that a successful apply is silent on
    // both.
    EXPECT_EQ(applied.err + applied.out, "");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of bytes.
    EXPECT_TRUE(read("patched.smc") == patchedSample());
    EXPECT_TRUE(read("game.smc") == original);
    EXPECT_TRUE(read("fix.ips") == kPatch);
    // The listing must match exactly, so a temporary file left behind fails the test just as a
    // missing output does.
    EXPECT_EQ(entries(), (std::set<std::string>{"game.smc", "fix.ips", "patched.smc"}));
}

INSTANTIATE_TEST_SUITE_P(UipsTool, ApplyToOutput,
                         ::testing::Values(OutputCase{"newFile", std::nullopt},
                                           OutputCase{"longerFileReplaced", sample(9000, 2)}),
                         [](const auto& test) { return std::string(test.param.name); });

// Three failures at different points share one folder: a broken patch, a write that hits a limit,
// and a missing input. The listing is compared once at the end, so an out.smc or temporary file
// left by one of them fails the test.
TEST_F(UipsTool, applyToOutputThatFailsWritesNothing) {
    write("game.smc", sample(64 * 1024, 3));
    write("fix.ips", kPatch);
    // Ends with bytes() instead of end(), so the patch has a complete record but no end marker.
    write("bad.ips", PatchBuilder().literal(1, {2}).bytes());
    const auto before = entries();

    expectFailure(uips({"a", "bad.ips", "game.smc", "out.smc"}), "bad.ips", "end marker");
    // The result is as long as the 65536-byte input, because the patch reaches only to 6003. A
    // limit of 4096 therefore stops the write partway, after patch and file have both been found
    // good.
    expectFailure(uips({"a", "fix.ips", "game.smc", "out.smc"},
                       {.fileSizeLimit = 4096, .user = {}, .lacking = testing::kLackingNothing}),
                  "out.smc", "File too large");
    expectFailure(uips({"a", "fix.ips", "missing.smc", "out.smc"}), "missing.smc", "No such file");
    EXPECT_EQ(entries(), before);
}

struct SameFileCase {
    const char* name;
    // "@" stands for the absolute path of the working folder.
    std::vector<std::string> arguments;
    // May begin with "@" like the arguments, and is expanded the same way before it is looked for
    // in the message.
    std::string named; // the argument the refusal names
    std::string problem;
};

class ApplyOverAnInput : public UipsTool, public ::testing::WithParamInterface<SameFileCase> {};

// One file can be reached by several paths, so comparing the text of the arguments is not enough.
// Hard links are the hardest case, as nothing in their paths leads back to the other name.
TEST_P(ApplyOverAnInput, isRefusedBeforeAnythingIsWritten) {
    const ByteVector rom = sample(2000, 4);
    write("fix.ips", kPatch);
    write("rom.bin", rom);
    fs::create_directory(path("sub"));
    fs::create_hard_link(path("fix.ips"), path("patch hard link"));
    fs::create_hard_link(path("rom.bin"), path("rom hard link"));
    // This link has a relative target, which resolves from the folder holding the link, while the
    // link to rom.bin has an absolute one. Both forms must be followed to the same file.
    fs::create_symlink("fix.ips", path("patch symlink"));
    fs::create_symlink(path("rom.bin"), path("rom symlink"));
    // Taken after the links are made, so that they count as part of the state that must not
    // change.
    const auto before = entries();

    // A copy, because the parameter is constant and the working folder is known only while the
    // test runs.
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
        // Only the leading "@" is replaced: with a working folder /tmp/w, "@/fix.ips" becomes
        // "/tmp/w/fix.ips".
        if (argument.starts_with('@'))
            argument = m_work.string() + argument.substr(1);
    }
    std::string named = GetParam().named;
    if (named.starts_with('@'))
        named = m_work.string() + named.substr(1);
    expectFailure(uips(arguments), named, GetParam().problem);
    // Contents and listing are both needed: overwriting an input leaves the listing unchanged, and
    // a stray new file leaves the contents unchanged.
    EXPECT_TRUE(read("fix.ips") == kPatch);
    EXPECT_TRUE(read("rom.bin") == rom);
    EXPECT_EQ(entries(), before);
}

// For two arguments, where the file to patch in place is the patch itself. The next text is for
// three arguments, where the OUTPUT is. Their endings differ, so a test also shows which of the
// two refusals was given.
const std::string kOverPatch = "is the same file as the patch fix.ips; patching it would";
const std::string kOutputOverPatch = "is the same file as the patch fix.ips; writing the result";
const std::string kOutputOverFile = "leave out the OUTPUT to patch the file in place";

// The case with the dotted path expects only the start of the message. Its patch is given by an
// absolute path that differs between runs, and "@" is expanded in the arguments and the name but
// not in the problem.
INSTANTIATE_TEST_SUITE_P(
    UipsTool, ApplyOverAnInput,
    ::testing::Values(
        SameFileCase{"patchItself", {"a", "fix.ips", "fix.ips"}, "fix.ips", kOverPatch},
        SameFileCase{
            "patchByHardLink", {"a", "fix.ips", "patch hard link"}, "patch hard link", kOverPatch},
        SameFileCase{
            "patchBySymlink", {"a", "fix.ips", "patch symlink"}, "patch symlink", kOverPatch},
        SameFileCase{"patchByAbsolutePath", {"a", "fix.ips", "@/fix.ips"}, "@/fix.ips", kOverPatch},
        SameFileCase{"outputIsThePatch",
                     {"a", "fix.ips", "rom.bin", "fix.ips"},
                     "fix.ips",
                     kOutputOverPatch},
        SameFileCase{"outputIsThePatchByHardLink",
                     {"a", "fix.ips", "rom.bin", "patch hard link"},
                     "patch hard link",
                     kOutputOverPatch},
        SameFileCase{"outputIsThePatchBySymlink",
                     {"a", "fix.ips", "rom.bin", "patch symlink"},
                     "patch symlink",
                     kOutputOverPatch},
        SameFileCase{"outputIsThePatchByDottedPath",
                     {"a", "@/fix.ips", "rom.bin", "sub/../fix.ips"},
                     "sub/../fix.ips",
                     "is the same file as the patch"},
        SameFileCase{
            "outputIsTheFile", {"a", "fix.ips", "rom.bin", "rom.bin"}, "rom.bin", kOutputOverFile},
        SameFileCase{"outputIsTheFileByHardLink",
                     {"a", "fix.ips", "rom.bin", "rom hard link"},
                     "rom hard link",
                     kOutputOverFile},
        SameFileCase{"outputIsTheFileBySymlink",
                     {"a", "fix.ips", "rom.bin", "rom symlink"},
                     "rom symlink",
                     kOutputOverFile},
        SameFileCase{"outputIsTheFileByAbsolutePath",
                     {"a", "fix.ips", "./rom.bin", "@/rom.bin"},
                     "@/rom.bin",
                     kOutputOverFile}),
    [](const auto& test) { return std::string(test.param.name); });

struct DescribeCase {
    const char* name;
    ByteVector patch;
    // Without a value the tool gets the patch alone and the report stops after the truncation
    // line. An empty ByteVector is something else: a file of zero bytes, which still gets sizes
    // and checksums.
    std::optional<ByteVector> file;
    std::string report;
};

class Describe : public UipsTool, public ::testing::WithParamInterface<DescribeCase> {};

TEST_P(Describe, describesThePatchAndWritesNothing) {
    const DescribeCase& test = GetParam();
    write("fix.ips", test.patch);
    std::vector<std::string> arguments{"i", "fix.ips"};
    // Asks whether a file was given, not whether it has bytes, so the empty file is written and
    // passed too.
    if (test.file) {
        write("game.smc", *test.file);
        arguments.emplace_back("game.smc");
    }
    const auto before = entries();

    const Outcome described = uips(arguments);
    EXPECT_EQ(described.exitCode, 0) << described.err;
    EXPECT_EQ(described.err, "");
    // The complete output is compared, so the order of the report's lines and the absence of
    // further ones are part of what scripts can rely on.
    EXPECT_EQ(described.out, test.report);
    if (test.file) {
        EXPECT_TRUE(read("game.smc") == *test.file);
    }
    EXPECT_EQ(entries(), before);
}

// The checksums were taken from the expected files with Python's zlib.crc32, hashlib.md5 and
// hashlib.sha1.
const std::string kSampleSums = "file-crc32: 2a9f9ce0\nfile-md5: 1d97df52596d5a6dd867245576810315\n"
                                "file-sha1: a0ed2f741d0f373ce60206be726ebb2923fbc396\n";

// Of an empty file: as FILE, with its MD5; as the result, without.
std::string emptySums(const std::string& prefix) {
    return prefix + "crc32: 00000000\n" +
           (prefix == "file-" ? prefix + "md5: d41d8cd98f00b204e9800998ecf8427e\n" : "") + prefix +
           "sha1: da39a3ee5e6b4b0d3255bfef95601890afd80709\n";
}

// The extent is the furthest end of a record, not the end of the last one: the run at 0x20 of
// 0x100 bytes ends at 32 + 256 = 288, although later records end at 7 and 10. A truncation is
// printed in decimal, 0x012345 as 74565, and a truncation to 0 differs from "none". With a file
// the result size follows: 5000 bytes cut at 1000 give 1000, and an empty file with a run of 4 at
// 16 gives 20.
INSTANTIATE_TEST_SUITE_P(
    UipsTool, Describe,
    ::testing::Values(
        DescribeCase{"noRecords", PatchBuilder().end(), std::nullopt,
                     "records: 0\nruns: 0\nextent: 0\ntruncation: none\n"},
        DescribeCase{"recordsAndRuns",
                     PatchBuilder().run(0x20, 0x100, 1).literal(5, {1, 2}).run(9, 1, 0).end(),
                     std::nullopt, "records: 3\nruns: 2\nextent: 288\ntruncation: none\n"},
        DescribeCase{"truncating", PatchBuilder().literal(0, {7}).end(0x012345), std::nullopt,
                     "records: 1\nruns: 0\nextent: 1\ntruncation: 74565\n"},
        DescribeCase{"withAFile", kPatch, sample(5000, 1),
                     "records: 2\nruns: 1\nextent: 6003\ntruncation: none\n"
                     "file-size: 5000\n" +
                         kSampleSums +
                         "result-size: 6003\nresult-crc32: ff2a9cbf\n"
                         "result-sha1: cc9d0b0e887f9c5d20a106ca66206c209e35e7f5\n"},
        DescribeCase{"truncatingAFile", PatchBuilder().literal(0, bytesOf("ab")).end(1000),
                     sample(5000, 1),
                     "records: 1\nruns: 0\nextent: 2\ntruncation: 1000\n"
                     "file-size: 5000\n" +
                         kSampleSums +
                         "result-size: 1000\nresult-crc32: 42dcbd31\n"
                         "result-sha1: 26746789600b08df48b7fcc35543b853d10f5b0d\n"},
        DescribeCase{"truncatingToNothing", PatchBuilder().end(0), sample(100, 2),
                     "records: 0\nruns: 0\nextent: 0\ntruncation: 0\n"
                     "file-size: 100\nfile-crc32: 487bcca3\n"
                     "file-md5: e554111681079b2045c1dc7a701ad8f4\n"
                     "file-sha1: 226dfa4689a8af67d73f6c2aedf128e7e49b98ad\n"
                     "result-size: 0\n" +
                         emptySums("result-")},
        DescribeCase{"growingAnEmptyFile", PatchBuilder().run(16, 4, 'A').end(), ByteVector{},
                     "records: 1\nruns: 1\nextent: 20\ntruncation: none\n"
                     "file-size: 0\n" +
                         emptySums("file-") +
                         "result-size: 20\nresult-crc32: b59c4c60\n"
                         "result-sha1: e18d3ef71177b14f87aa79bbfd79285022402021\n"}),
    [](const auto& test) { return std::string(test.param.name); });

struct DescribeFailureCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string named;
    std::string problem;
};

class DescribeFailure : public UipsTool,
                        public ::testing::WithParamInterface<DescribeFailureCase> {};

TEST_P(DescribeFailure, namesTheFileAndPrintsNoReport) {
    write("fix.ips", kPatch);
    write("zip.ips", bytesOf("PK\3\4 this is a zip"));
    // The first record is whole. The raw bytes begin a second one at offset 1 that promises 9 data
    // bytes but holds only one, hence "cut short inside record 2".
    write("short.ips", PatchBuilder().literal(3, {1}).raw({0, 0, 1, 0, 9, 'x'}).bytes());
    write("game.smc", sample(3000, 5));
    fs::create_directory(path("folder"));
    const auto before = entries();

    expectFailure(uips(GetParam().arguments), GetParam().named, GetParam().problem);
    EXPECT_TRUE(read("game.smc") == sample(3000, 5));
    EXPECT_EQ(entries(), before);
}

// When patch and file are both bad, the patch is the one reported: zip.ips is named although
// missing.smc does not exist either.
INSTANTIATE_TEST_SUITE_P(
    UipsTool, DescribeFailure,
    ::testing::Values(
        DescribeFailureCase{"notAPatch", {"i", "zip.ips"}, "zip.ips", "not an IPS patch"},
        DescribeFailureCase{"cutShortWithAFile",
                            {"i", "short.ips", "game.smc"},
                            "short.ips",
                            "cut short inside record 2"},
        DescribeFailureCase{"brokenPatchNamedBeforeAMissingFile",
                            {"i", "zip.ips", "missing.smc"},
                            "zip.ips",
                            "not an IPS patch"},
        DescribeFailureCase{"missingPatch", {"i", "missing.ips"}, "missing.ips", "No such file"},
        DescribeFailureCase{
            "missingFile", {"i", "fix.ips", "missing.smc"}, "missing.smc", "No such file"},
        DescribeFailureCase{"fileIsAFolder", {"i", "fix.ips", "folder"}, "folder", "is a folder"}),
    [](const auto& test) { return std::string(test.param.name); });

struct DashCase {
    const char* name;
    std::vector<std::string> arguments;
    // Empty for the check, which patches nothing. No file has an empty name, so all four are then
    // expected to be unchanged.
    std::string patched; // the file that ends up patched
};

class DashNames : public UipsTool, public ::testing::WithParamInterface<DashCase> {};

TEST_P(DashNames, areFilesInEveryCommand) {
    // All four names exist in every case, so a name mistaken for another, or for an option, shows
    // up as the wrong file patched or none at all.
    for (const std::string name : {"-f.bin", "--", "-h", "--version"})
        write(name, sample(5000, 1));
    write("-p.ips", kPatch);
    write("--help", kPatch);

    const Outcome outcome = uips(GetParam().arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const bool checking = GetParam().arguments[0] == "i";
    // Searching backwards from position 0 can match only at the start. An empty prefix matches any
    // output, so for an apply it is the next check that demands silence.
    EXPECT_EQ(outcome.out.rfind(checking ? "records: 2\n" : "", 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.out.empty(), !checking);
    // Exactly the named file may hold the patched bytes. Where "--version" is the OUTPUT, "-f.bin"
    // is only read and must keep its content.
    for (const std::string name : {"-f.bin", "--", "-h", "--version"})
        EXPECT_TRUE(read(name) == (name == GetParam().patched ? patchedSample() : sample(5000, 1)))
            << name;
}

// Only a "--" directly after the command ends the options; a later one is a file name. So "a --
// -p.ips --" and "a -p.ips --" both patch the file called "--".
INSTANTIATE_TEST_SUITE_P(
    UipsTool, DashNames,
    ::testing::Values(
        DashCase{"applyAfterTheEndOfOptions", {"a", "--", "-p.ips", "-f.bin"}, "-f.bin"},
        DashCase{"applyWithoutTheEndOfOptions", {"a", "-p.ips", "-f.bin"}, "-f.bin"},
        DashCase{"fileNamedLikeTheEndOfOptions", {"a", "--", "-p.ips", "--"}, "--"},
        DashCase{"fileNamedLikeTheEndOfOptionsWithout", {"a", "-p.ips", "--"}, "--"},
        DashCase{"patchNamedLikeAnOption", {"a", "--", "--help", "-h"}, "-h"},
        DashCase{
            "outputNamedLikeAnOption", {"a", "--", "-p.ips", "-f.bin", "--version"}, "--version"},
        DashCase{"check", {"i", "--", "-p.ips", "-f.bin"}, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// The first "--" ends the options and the last one is the target file. The target is 100 bytes
// longer than the source, so the patch has to grow the file as well as change it.
TEST_F(UipsTool, createAfterTheEndOfOptionsMakesTheNamedPatch) {
    write("-a.bin", sample(3000, 6));
    write("--", sample(3100, 7));

    const Outcome created = uips({"c", "--", "-new.ips", "-a.bin", "--"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    ByteVector file = read("-a.bin");
    // The new patch is judged by its effect: the library applies it to the source in memory, and
    // the result must equal the target. The patch's own bytes may change without breaking this
    // test.
    ASSERT_TRUE(ips::applyPatch(read("-new.ips"), file).ok());
    EXPECT_TRUE(file == read("--"));
}

// The kernel's own files say they are empty and end where their text does: checking and applying
// read them to their end alike, so the check's result is what the apply writes.
TEST_F(UipsTool, fileThatTellsNoSizeIsReadToItsEnd) {
    const std::string kernelFile = "/proc/version";
    // This local hides the fixture's read(), which is why the output is read through this-> below.
    const std::string read = testing::readText(kernelFile);
    const ByteVector text(read.begin(), read.end());
    // The test means something only where the file has text yet reports a size of 0; on other
    // systems it is skipped.
    if (text.empty() || fs::file_size(kernelFile) != 0)
        GTEST_SKIP() << "no kernel file that tells no size";
    // One byte at offset 0 keeps the length as it is, so the file size and the result size in the
    // report must both equal the length of the text.
    write("fix.ips", PatchBuilder().literal(0, bytesOf("L")).end());

    const Outcome checked = uips({"i", "fix.ips", kernelFile});
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    const Outcome applied = uips({"a", "fix.ips", kernelFile, "out.bin"});
    ASSERT_EQ(applied.exitCode, 0) << applied.err;

    ByteVector expected = text;
    expected[0] = 'L';
    EXPECT_TRUE(this->read("out.bin") == expected);
    // The line break after the number keeps a longer number that begins with the same digits from
    // matching.
    EXPECT_NE(checked.out.find("file-size: " + std::to_string(text.size()) + "\n"),
              std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("result-size: " + std::to_string(text.size()) + "\n"),
              std::string::npos)
        << checked.out;
}

// A name with a line break or bytes that are no text keeps the message on one line: such
// characters are shown as escapes, as the window shows them.
TEST_F(UipsTool, oddCharactersInNamesAreShownEscaped) {
    write("fix.ips", kPatch);
    // The lone bytes \xE9 are not valid UTF-8 and appear as escapes, while the properly encoded
    // letters of the last name pass through unchanged.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"two\nlines.smc", "two\\nlines.smc"},
        {"tab\tand\rreturn.smc", "tab\\tand\\rreturn.smc"},
        {"latin1 \xE9t\xE9.smc", "latin1 \\xE9t\\xE9.smc"},
        {"bell\x07.smc", "bell\\x07.smc"},
        {"Ünïcødé.smc", "Ünïcødé.smc"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.shown);
        // None of these files is created: the failure to open them is what brings their names into
        // a message.
        const Outcome outcome = uips({"a", "fix.ips", test.name});
        // The program name and the colon are part of the expected text, so the escaped name must
        // stand complete between them.
        expectFailure(outcome, "uips.exe: " + test.shown + ": cannot read the file",
                      "No such file");
    }
}

// With --progress, a tells how far it is as it goes, in lines a window can read: each further on
// than the last, the last at the end.
TEST_F(UipsTool, progressIsToldAsTheApplyGoes) {
    const ByteVector original = sample(30 * 1024 * 1024, 3);
    PatchBuilder patch;
    // Offsets below 0xF00000 in steps of 64 make 245760 small records. With the 30 MiB file this
    // is enough work for several progress lines, of which at least three are required below.
    for (std::uint32_t offset = 0; offset < 0xF00000; offset += 64)
        patch.literal(offset, bytesOf("change"));
    write("fix.ips", patch.end());
    write("game.smc", original);

    const Outcome applied = uips({"a", "--progress", "--header=keep", "fix.ips", "game.smc"});

    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    const std::vector<std::string> lines = testing::linesOf(applied.out);
    ASSERT_GE(lines.size(), 3u) << applied.out;
    // Starts below zero so that a first line reporting 0 done still counts as further on.
    double last = -1;
    for (const std::string& line : lines) {
        unsigned long long done = 0;
        unsigned long long total = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "progress: %llu %llu", &done, &total), 2) << line;
        // Must stop the test here, because the next step divides by the total.
        ASSERT_GT(total, 0u);
        const double share = static_cast<double>(done) / static_cast<double>(total);
        // The shares are compared rather than the counts, and strictly: a line that repeats the
        // previous share fails.
        EXPECT_GT(share, last) << line;
        last = share;
    }
    // The exact comparison is sound because a number divided by itself gives exactly 1.0; it holds
    // only if the last line has done equal to total.
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(uips({"a", "--progress", "fix.ips", "game.smc", "-"}).exitCode, 2)
        << "the result and the progress cannot share standard output";
}

// A script must not take an answer that never arrived for an empty one.
TEST_F(UipsTool, answerThatCannotBeWrittenIsAFailure) {
    write("fix.ips", kPatch);
    write("game.smc", sample(100, 8));
    // On this device every write fails as if the disk were full. It stays the standard output for
    // all the calls below, so help and version are held to the same rule as the reports.
    m_standardOutput = "/dev/full";

    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"i", "fix.ips"}, {"i", "fix.ips", "game.smc"}, {"--help"}, {"--version"}})
        expectFailure(uips(arguments), "standard output", "cannot be written");
}

TEST_F(UipsTool, helpNamesEveryCommandTheExitCodesAndTheGuarantees) {
    const Outcome help = uips({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage:", 0), 0u);
    // These phrases are looked for word for word, so a change to the help's wording has to be made
    // here as well.
    for (const char* text :
         {"a PATCH FILE ", "a PATCH FILE OUTPUT ", "c PATCH SOURCE... TARGET ", "i PATCH [FILE] ",
          "--help", "--version", "\"--\" directly after the command", "result-crc32", "result-sha1",
          "0 on success", "1 on a failure", "2 on a usage error",
          "only replaced once the whole patch has been checked",
          "a failure or a stop leaves it as it was", "i writes nothing"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

} // namespace
} // namespace mendrel::uips
