#include "UipsProcess.h"

#include "ToolTesting.h"
#include "ips/PatchFormat.h"
#include "ips/tests/PatchTesting.h"
#include "testing/gtest/CaseName.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mendrel::uips {
namespace {

namespace fs = std::filesystem;
using ips::testing::bytesOf;
using ips::testing::ByteVector;

constexpr std::size_t kMiB = 1024 * 1024;
using ips::testing::PatchBuilder;
using testing::kAuditArchitecture;
using testing::kCopyInKernel;
using testing::kLackingNothing;
using testing::kUnnamedFiles;
using testing::Launch;
using testing::linesOf;
using testing::Outcome;
using testing::sample;
using testing::UipsTool;

struct UsageCase {
    std::string name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string expectedOutput; // begins stdout for 0, found in stderr otherwise
};

using mendrel::testing::PrintTo;

class Usage : public UipsTool, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, answersWithTheRightExitCodeAndText) {
    const UsageCase& test = GetParam();
    const Outcome outcome = uips(test.arguments);
    EXPECT_EQ(outcome.exitCode, test.exitCode);
    if (test.exitCode == 0) {
        EXPECT_EQ(outcome.out.rfind(test.expectedOutput, 0), 0u) << outcome.out;
        EXPECT_EQ(outcome.err, "");
    } else {
        EXPECT_NE(outcome.err.find(test.expectedOutput), std::string::npos) << outcome.err;
        const auto lines = linesOf(outcome.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind(
                      "Usage: uips.exe a [--header=keep|skip|add] [--progress] PATCH FILE", 0),
                  0u)
            << lines.back();
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_TRUE(entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    UipsTool, Usage,
    ::testing::Values(
        UsageCase{"shortHelp",
                  {"-h"},
                  0,
                  "Usage: uips.exe a [--header=keep|skip|add] [--progress] PATCH FILE [OUTPUT]\n"},
        UsageCase{"longHelp",
                  {"--help"},
                  0,
                  "Usage: uips.exe a [--header=keep|skip|add] [--progress] PATCH FILE [OUTPUT]\n"
                  "       uips.exe c PATCH SOURCE... TARGET\n"
                  "       uips.exe i PATCH [FILE]\n"},
        UsageCase{"version", {"--version"}, 0, "uips.exe " UIPS_VERSION},
        UsageCase{"nothing", {}, 2, "no command"},
        UsageCase{"unknownCommand", {"x", "p", "f"}, 2, "unknown command \"x\""},
        UsageCase{"applyWithoutFile", {"a", "p"}, 2, "PATCH and a FILE"},
        UsageCase{"applyWithExtraFile", {"a", "p", "f", "o", "g"}, 2, "no more than"},
        UsageCase{"applyWithOnlyTheEndOfOptions", {"a", "--", "p"}, 2, "PATCH and a FILE"},
        UsageCase{"createWithoutSource", {"c", "p", "t"}, 2, "at least one SOURCE"},
        UsageCase{"createToStandardOutput", {"c", "-", "s", "t"}, 2, "not to standard output"},
        UsageCase{"checkWithoutPatch", {"i"}, 2, "checking needs a PATCH"},
        UsageCase{"checkWithTwoFiles", {"i", "p", "f", "g"}, 2, "at most one FILE"},
        UsageCase{"emptyName", {"a", "", "f"}, 2, "empty"},
        UsageCase{"helpWithArgument", {"--help", "a"}, 2, "no other arguments"},
        UsageCase{
            "optionsEndBeforeTheCommand", {"--", "a", "p", "f"}, 2, "unknown command \"--\""}),
    [](const auto& test) { return test.param.name; });

class OddNames : public UipsTool, public ::testing::WithParamInterface<std::string> {};

TEST_P(OddNames, areTakenLiterally) {
    const std::string& name = GetParam();
    const std::string patch = name + ".ips";
    const ByteVector original = sample(5000, 1);
    write(name, original);
    write(patch, PatchBuilder().literal(10, bytesOf("changed")).run(6000, 3, 0xEE).end());

    const Outcome applied = uips({"a", patch, name});
    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_EQ(applied.err, "");
    ByteVector expected = original;
    std::copy_n("changed", 7, expected.begin() + 10);
    expected.resize(6003, 0);
    std::fill(expected.begin() + 6000, expected.end(), 0xEE);
    EXPECT_TRUE(read(name) == expected);

    const std::string created = "new " + patch;
    const std::string target = "target " + name;
    write(target, sample(7000, 2));
    const Outcome creating = uips({"c", created, name, target});
    EXPECT_EQ(creating.exitCode, 0) << creating.err;
    ByteVector file = read(name);
    ASSERT_TRUE(ips::applyPatch(read(created), file).ok());
    EXPECT_TRUE(file == read(target));
    EXPECT_EQ(entries(), (std::set<std::string>{name, patch, created, target}));
}

INSTANTIATE_TEST_SUITE_P(UipsTool, OddNames,
                         ::testing::Values("with spaces.bin", "quote\" and 'apostrophe'.bin",
                                           "-leading dash.bin", "--help", "Ünïcødé – 日本語.smc",
                                           "semi;colon $HOME & *.bin"));

TEST_F(UipsTool, createdPatchTurnsEverySourceIntoTheTarget) {
    const ByteVector base = sample(40'000, 3);
    ByteVector shorter(base.begin(), base.begin() + 25'000);
    ByteVector longer = base;
    longer.resize(52'000, 0x77);
    ByteVector target = base;
    std::fill(target.begin() + 100, target.begin() + 9000, 0xFF);
    target.resize(45'000, 0);
    write("shorter.bin", shorter);
    write("longer.bin", longer);
    write("base.bin", base);
    write("target.bin", target);

    const Outcome created =
        uips({"c", "fix.ips", "shorter.bin", "longer.bin", "base.bin", "target.bin"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(created.err, "");
    for (const std::string source : {"shorter.bin", "longer.bin", "base.bin"}) {
        const Outcome applied = uips({"a", "fix.ips", source});
        EXPECT_EQ(applied.exitCode, 0) << applied.err;
        EXPECT_TRUE(read(source) == target) << source;
    }
}

struct MalformedCase {
    std::string name;
    ByteVector patch;
    std::string problem;
};

class MalformedPatch : public UipsTool, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedPatch, isRefusedWithoutTouchingTheFile) {
    const MalformedCase& test = GetParam();
    const ByteVector original = sample(3000, 4);
    write("game.smc", original);
    write("bad fix.ips", test.patch);

    expectFailure(uips({"a", "bad fix.ips", "game.smc"}), "bad fix.ips", test.problem);
    EXPECT_TRUE(read("game.smc") == original);
    EXPECT_EQ(entries(), (std::set<std::string>{"game.smc", "bad fix.ips"}));
}

const PatchBuilder kGoodStart = PatchBuilder().literal(5000, bytesOf("grow")).run(0, 9, 1);

INSTANTIATE_TEST_SUITE_P(
    UipsTool, MalformedPatch,
    ::testing::Values(
        MalformedCase{"notAPatch", bytesOf("PK\3\4 this is a zip"), "not an IPS patch"},
        MalformedCase{"cutShort", PatchBuilder(kGoodStart).raw({0, 0, 1, 0, 9, 'x'}).bytes(),
                      "cut short inside record 3"},
        MalformedCase{"noEndMarker", kGoodStart.bytes(), "\"EOF\" end marker is missing"},
        MalformedCase{"emptyRun", PatchBuilder(kGoodStart).run(3, 0, 2).end(), "record 3"},
        MalformedCase{"dataAfterEnd", PatchBuilder(kGoodStart).endMarker().raw({1, 2}).bytes(),
                      "after its \"EOF\""}),
    [](const auto& test) { return test.param.name; });

TEST_F(UipsTool, unreadableInputsAreNamed) {
    write("fix.ips", PatchBuilder().end());
    write("rom.bin", sample(100, 5));
    fs::create_directory(path("folder.bin"));
    const auto before = entries();

    expectFailure(uips({"a", "missing.ips", "rom.bin"}), "missing.ips", "No such file");
    expectFailure(uips({"a", "fix.ips", "missing.bin"}), "missing.bin", "No such file");
    expectFailure(uips({"a", "fix.ips", "folder.bin"}), "folder.bin", "is a folder");
    expectFailure(uips({"c", "new.ips", "missing.bin", "rom.bin"}), "missing.bin", "No such file");
    expectFailure(uips({"c", "new.ips", "rom.bin", "folder.bin"}), "folder.bin", "is a folder");
    EXPECT_EQ(entries(), before);
}

class SameFile : public UipsTool, public ::testing::WithParamInterface<std::string> {};

TEST_P(SameFile, asThePatchIsRefusedBeforeAnythingIsWritten) {
    const ByteVector source = sample(2000, 6);
    const ByteVector target = sample(2100, 7);
    write("rom.bin", source);
    write("new.bin", target);
    fs::create_directory(path("sub"));
    fs::create_hard_link(path("rom.bin"), path("hard link.bin"));
    fs::create_symlink("new.bin", path("symbolic link.bin"));
    const auto before = entries();

    const std::string spelling = GetParam() == "absolute" ? path("rom.bin").string() : GetParam();
    expectFailure(uips({"c", spelling, "rom.bin", "new.bin"}), spelling, "same file");
    EXPECT_TRUE(read("rom.bin") == source);
    EXPECT_TRUE(read("new.bin") == target);
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(UipsTool, SameFile,
                         ::testing::Values("rom.bin", "./rom.bin", "sub/../rom.bin", "absolute",
                                           "hard link.bin", "new.bin", "symbolic link.bin"));

// Where the filesystem has no unnamed files, the new file has a name from the start; it goes as
// surely when the tool fails. The parameter says whether the filesystem has unnamed files.
class OnEachFilesystem : public UipsTool, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (kAuditArchitecture == 0 && !GetParam())
            GTEST_SKIP() << "cannot hide unnamed files from the tool on this processor";
        UipsTool::SetUp();
    }
};

TEST_P(OnEachFilesystem, failedWriteLeavesTheFileAsItWasAndNoTemporaryFile) {
    const ByteVector original = sample(64 * 1024, 8);
    write("rom.bin", original);
    write("fix.ips", PatchBuilder().literal(100, bytesOf("patched")).end());
    const auto before = entries();

    expectFailure(uips({"a", "fix.ips", "rom.bin"},
                       {.fileSizeLimit = 4096,
                        .user = {},
                        .lacking = GetParam() ? kLackingNothing : kUnnamedFiles}),
                  "rom.bin", "File too large");
    EXPECT_TRUE(read("rom.bin") == original);
    EXPECT_EQ(entries(), before);
}

TEST_P(OnEachFilesystem, failedPatchWriteLeavesNoPatchAndNoTemporaryFile) {
    write("rom.bin", sample(64 * 1024, 9));
    write("target.bin", sample(64 * 1024, 10));
    const ByteVector oldPatch = PatchBuilder().literal(1, {2}).end();
    write("old.ips", oldPatch);
    const auto before = entries();

    expectFailure(uips({"c", "new.ips", "rom.bin", "target.bin"},
                       {.fileSizeLimit = 4096,
                        .user = {},
                        .lacking = GetParam() ? kLackingNothing : kUnnamedFiles}),
                  "new.ips", "File too large");
    expectFailure(uips({"c", "old.ips", "rom.bin", "target.bin"},
                       {.fileSizeLimit = 4096,
                        .user = {},
                        .lacking = GetParam() ? kLackingNothing : kUnnamedFiles}),
                  "old.ips", "File too large");
    EXPECT_TRUE(read("old.ips") == oldPatch);
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(UipsTool, OnEachFilesystem, ::testing::Bool(), [](const auto& test) {
    return std::string(test.param ? "withUnnamedFiles" : "withoutUnnamedFiles");
});

bool hasTemporaryFile(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().native().starts_with(".mendrel-"))
            return true;
    }
    return false;
}

// Whether the tool holds a file of `folder` open other than its inputs: the new file it builds.
bool isBuildingAFile(pid_t tool, const fs::path& folder, const std::set<std::string>& inputs) {
    const fs::path descriptors = "/proc/" + std::to_string(tool) + "/fd";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(descriptors, error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.parent_path() == folder && !inputs.contains(target.filename()))
            return true;
    }
    return false;
}

// Without unnamed files, the temporary name exists from the start and only a stop signal can
// take it away, not SIGKILL.
struct StopCase {
    int signalNumber;
    bool unnamedFiles;
};

void PrintTo(const StopCase& test, std::ostream* out) {
    *out << sigabbrev_np(test.signalNumber) << (test.unnamedFiles ? "" : " without unnamed files");
}

class StoppedApply : public UipsTool, public ::testing::WithParamInterface<StopCase> {};

// Killed or stopped at any moment, the tool leaves the file either as it was or completely
// patched, and nothing else in the folder: SIGKILL may land anywhere (a power cut is the same),
// SIGTERM is how Mendrel stops the tool when its window closes. Each run is frozen after a
// longer wait than the one before, until a run ends by itself first.
TEST_P(StoppedApply, leavesTheFileOldOrPatchedAndNoTemporaryFile) {
    const auto [signalNumber, unnamedFiles] = GetParam();
    if (kAuditArchitecture == 0 && !unnamedFiles)
        GTEST_SKIP() << "cannot hide unnamed files from the tool on this processor";
    const ByteVector original = sample(16 * 1024 * 1024, 12);
    PatchBuilder patch;
    for (std::uint32_t offset = 0; offset < ips::kMaxOffset - 0x10000; offset += 0x40000)
        patch.literal(offset, bytesOf("patched")).run(offset + 0x20000, 0x8000, 0xAB);
    const ByteVector patchBytes = patch.end();
    ByteVector patched = original;
    ASSERT_TRUE(ips::applyPatch(patchBytes, patched).ok());
    write("fix.ips", patchBytes);
    write("rom.bin", original);
    const auto before = entries();

    int caughtWhileBuilding = 0;
    int caughtWithTemporaryName = 0;
    bool endedByItself = false;
    for (double waitMicroseconds = 500; !endedByItself && waitMicroseconds < 2e7;
         waitMicroseconds *= 1.2) {
        const pid_t tool = start({"a", "fix.ips", "rom.bin"},
                                 {.fileSizeLimit = {},
                                  .user = {},
                                  .lacking = unnamedFiles ? kLackingNothing : kUnnamedFiles});
        ::usleep(static_cast<useconds_t>(waitMicroseconds));
        ::kill(tool, SIGSTOP);
        int status = 0;
        ::waitpid(tool, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            caughtWhileBuilding += isBuildingAFile(tool, m_work, before);
            caughtWithTemporaryName += hasTemporaryFile(m_work);
            ::kill(tool, signalNumber);
            ::kill(tool, SIGCONT);
        }
        const Outcome outcome =
            WIFSTOPPED(status) ? finish(tool) : Outcome{WEXITSTATUS(status), "", ""};
        endedByItself = outcome.exitCode == 0;
        if (!endedByItself) {
            EXPECT_EQ(outcome.exitCode, -signalNumber) << outcome.err;
        }
        // Between giving the finished file a name and renaming it over the old one (two calls in
        // a row: no call does both) SIGKILL leaves that name behind; the next run removes it.
        if (signalNumber == SIGKILL && hasTemporaryFile(m_work)) {
            EXPECT_TRUE(read("rom.bin") == original);
            ASSERT_EQ(uips({"a", "fix.ips", "rom.bin"}).exitCode, 0);
        }

        const ByteVector now = read("rom.bin");
        ASSERT_TRUE(now == original || now == patched) << "after " << waitMicroseconds << " µs";
        ASSERT_EQ(entries(), before) << "after " << waitMicroseconds << " µs";
        if (now == patched)
            write("rom.bin", original);
    }
    EXPECT_TRUE(endedByItself);
    EXPECT_GT(caughtWhileBuilding, 0) << "no run was stopped while it built the new file";
    if (!unnamedFiles) {
        EXPECT_GT(caughtWithTemporaryName, 0) << "the new file never had a temporary name";
    }
}

INSTANTIATE_TEST_SUITE_P(UipsTool, StoppedApply,
                         ::testing::Values(StopCase{SIGKILL, true}, StopCase{SIGTERM, true},
                                           StopCase{SIGTERM, false}),
                         [](const auto& test) {
                             return std::string(sigabbrev_np(test.param.signalNumber)) +
                                    (test.param.unnamedFiles ? "" : "_withoutUnnamedFiles");
                         });

TEST_F(UipsTool, patchInAFolderThatIsAFileIsRefused) {
    write("rom.bin", sample(100, 11));
    write("target.bin", sample(100, 12));
    const auto before = entries();

    expectFailure(uips({"c", "rom.bin/new.ips", "rom.bin", "target.bin"}), "rom.bin",
                  "cannot write the folder (Not a directory)");
    EXPECT_EQ(entries(), before);
}

TEST_F(UipsTool, applyKeepsPermissionBitsAndPatchesThroughLinks) {
    write("rom.bin", sample(100, 13));
    fs::permissions(path("rom.bin"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_write);
    fs::create_symlink("rom.bin", path("link.bin"));
    write("fix.ips", PatchBuilder().literal(0, bytesOf("ok")).end());

    const Outcome applied = uips({"a", "fix.ips", "link.bin"});
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_TRUE(fs::is_symlink(path("link.bin")));
    EXPECT_EQ(read("rom.bin")[0], 'o');
    EXPECT_EQ(fs::status(path("rom.bin")).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_write);
    EXPECT_EQ(entries(), (std::set<std::string>{"rom.bin", "link.bin", "fix.ips"}));
}

// The message names the first byte that cannot be written, not merely the target's size.
TEST_F(UipsTool, targetBeyondTheReachOfRecordsIsRefused) {
    constexpr std::size_t kChanged = 16 * kMiB + 70'000;
    ByteVector source(kChanged + 10);
    write("rom.bin", source);
    source[kChanged] = 1;
    write("big.bin", source);
    const auto before = entries();

    expectFailure(uips({"c", "fix.ips", "rom.bin", "big.bin"}), "big.bin",
                  "the target is too large for an IPS patch: byte 16847216 (0x1011170) must be "
                  "written, and no IPS record reaches byte 16842750 (0x100FFFE) or beyond");
    EXPECT_EQ(entries(), before);
}

struct PatchedFileCase {
    std::string name;
    std::size_t size;
    ByteVector patch;
};

// The second parameter says what the filesystem lacks: nothing, or a copy inside the kernel.
class PatchedFile : public UipsTool,
                    public ::testing::WithParamInterface<std::tuple<PatchedFileCase, unsigned>> {};

// The tool patches the new file where it lies on disk; the bytes are those of the patch applied
// in memory.
TEST_P(PatchedFile, hasTheBytesOfThePatchAppliedInMemory) {
    const auto& [test, lacking] = GetParam();
    if (kAuditArchitecture == 0 && lacking != kLackingNothing)
        GTEST_SKIP() << "cannot hide what the filesystem offers on this processor";
    const ByteVector original = sample(test.size, 14);
    ByteVector expected = original;
    ASSERT_TRUE(ips::applyPatch(test.patch, expected).ok());
    write("rom.bin", original);
    write("fix.ips", test.patch);

    const Outcome applied =
        uips({"a", "fix.ips", "rom.bin"}, {.fileSizeLimit = {}, .user = {}, .lacking = lacking});
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_TRUE(read("rom.bin") == expected);
    EXPECT_EQ(entries(), (std::set<std::string>{"rom.bin", "fix.ips"}));
}

// Small records close together over `length` bytes from `from`, runs among them, every `step`
// bytes; each pass starts a little later, so later passes overwrite parts of earlier ones.
ByteVector closeRecords(std::uint32_t from, std::uint32_t length, std::uint32_t step, int passes) {
    PatchBuilder patch;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t at = from + static_cast<std::uint32_t>(pass) * 3; at < from + length;
             at += step) {
            if ((at / step) % 5 == 0)
                patch.run(at, 4, static_cast<std::uint8_t>(pass + 1));
            else
                patch.literal(at, {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(pass)});
        }
    }
    return patch.end();
}

// A page that small records return to is held first (offsets 8 mod 16 inside 200'000..204'095);
// then two-byte records every 16 bytes walk through the first 400 KB, forwards or backwards, so
// that the pages read with each other reach the held page and must leave it as it is.
ByteVector heldPageThenAWalk(bool backwards) {
    PatchBuilder patch;
    for (std::uint32_t at = 200'008; at < 204'096; at += 16 * 37)
        patch.literal(at, bytesOf("held"))
            .literal(at, bytesOf("HE"))
            .literal(at + 2, bytesOf("LD"));
    for (std::uint32_t i = 0; i < 25'000; ++i) {
        const std::uint32_t at = (backwards ? 24'999 - i : i) * 16;
        patch.literal(at, {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    }
    return patch.end();
}

// One-byte records every `step` bytes through [from, to), forwards; then, with `back`, a pass
// backwards over the first half with other bytes.
ByteVector walkThrough(std::uint32_t from, std::uint32_t to, std::uint32_t step, bool back) {
    PatchBuilder patch;
    for (std::uint32_t at = from; at < to; at += step)
        patch.literal(at, {static_cast<std::uint8_t>(at / step)});
    for (std::uint32_t at = from + (to - from) / 2; back && at > from; at -= step)
        patch.literal(at + 1, {0xB5});
    return patch.end();
}

// Records that go forward through the file, as patch makers write them: a record longer than the
// pages held at once, then one that starts after it but on pages already written back; runs
// overwritten at the same offset; records far apart; and the same again past the old end of a
// file of `size` bytes (a multiple of the page), where a page written back must not read as the
// zeros it held before.
ByteVector forwardRecords(std::uint32_t size) {
    PatchBuilder patch;
    patch.literal(100, ByteVector(ips::kMaxRecordSize, 0x31))
        .literal(200, bytesOf("back on a page written"))
        .run(70'000, 40'000, 0x32)
        .literal(70'000, bytesOf("over the run"));
    for (std::uint32_t at = 200'000; at < 2 * kMiB; at += 3 * 4096 + 5)
        patch.literal(at, {static_cast<std::uint8_t>(at >> 12)});
    return patch.run(size + 100, ips::kMaxRecordSize, 0x33)
        .literal(size + 200, bytesOf("past"))
        .literal(size + 202, bytesOf("ST"))
        .end();
}

// Bytes on every page of 9 MiB, going from both ends at once, so that no small window could
// follow them; then records over the edges at 4 and 8 MiB, later ones over earlier ones, and one
// that grows the file.
ByteVector acrossHeldParts() {
    PatchBuilder patch;
    for (std::uint32_t at = 0; at < 9 * kMiB; at += 4096)
        patch.literal(at + 7, {0xA1}).literal(9 * kMiB - at - 9, {0xA2});
    return patch.literal(4 * kMiB - 3, bytesOf("across"))
        .run(4 * kMiB - 1, 20'000, 0x02)
        .run(8 * kMiB - 100, 200, 0x03)
        .literal(8 * kMiB - 2, bytesOf("late"))
        .literal(4 * kMiB, bytesOf("L"))
        .literal(9 * kMiB - 1, bytesOf("grown"))
        .end();
}

INSTANTIATE_TEST_SUITE_P(
    UipsTool, PatchedFile,
    ::testing::Combine(
        ::testing::Values(
            PatchedFileCase{"noRecords", 3 * kMiB, PatchBuilder().end()},
            PatchedFileCase{"recordsAndRunsInside", 3 * kMiB,
                            PatchBuilder()
                                .literal(0, bytesOf("first"))
                                .run(70'000, ips::kMaxRecordSize, 0x5A)
                                .literal(3 * kMiB - 4, bytesOf("last"))
                                .end()},
            PatchedFileCase{"overlappingRecordsInOrder", 100'000,
                            PatchBuilder()
                                .run(1000, 5000, 0x11)
                                .literal(3000, bytesOf("over the run"))
                                .run(3005, 2, 0x22)
                                .literal(999, bytesOf("xy"))
                                .end()},
            PatchedFileCase{"manyRecordsCloseTogether", 4 * kMiB,
                            closeRecords(100'000, 3 * kMiB, 150, 1)},
            PatchedFileCase{"closeRecordsRevisited", 1 * kMiB, closeRecords(10'000, 200'000, 7, 3)},
            PatchedFileCase{"closeRecordsPastTheEnd", 1000, closeRecords(900, 300'000, 2000, 2)},
            // Pages that small records return to are held in memory; larger records and later
            // small ones must still land over them in the patch's order.
            PatchedFileCase{"recordsReturningToHeldPages", 200'000,
                            PatchBuilder()
                                .literal(10, bytesOf("first"))
                                .literal(12, bytesOf("second"))
                                .literal(14, bytesOf("third"))
                                .literal(16, bytesOf("held"))
                                .run(0, 70'000, 0x44)
                                .literal(20, bytesOf("after the run"))
                                .literal(69'998, bytesOf("edge"))
                                .literal(130'000, ByteVector(9000, 0x55))
                                .literal(131'000, bytesOf("inside"))
                                .literal(131'002, bytesOf("inside"))
                                .literal(131'004, bytesOf("inside"))
                                .literal(131'006, bytesOf("held"))
                                .run(129'000, 3000, 0x66)
                                .end()},
            PatchedFileCase{"walkForwardsUpToAHeldPage", 1 * kMiB, heldPageThenAWalk(false)},
            PatchedFileCase{"walkBackwardsDownToAHeldPage", 1 * kMiB, heldPageThenAWalk(true)},
            // Pages read with each other reach past the old end, which must read as zeros.
            PatchedFileCase{"walkPastTheOldEnd", 100'000,
                            walkThrough(90'000, 1'200'000, 16, false)},
            // More pages than are held at once: each part of the file is written back before
            // the next is read, and the walk back returns to parts already written.
            PatchedFileCase{"walkBackOverPagesLetGo", 12 * kMiB,
                            walkThrough(0, 12 * kMiB, 64, true)},
            // Every page touched, so that the parts held one after another meet at 4 MiB and
            // 8 MiB; records across those edges land on both sides, in the patch's order.
            PatchedFileCase{"recordsAcrossTheEdgesOfHeldParts", 9 * kMiB, acrossHeldParts()},
            PatchedFileCase{"recordsGoingForward", 3 * kMiB, forwardRecords(3 * kMiB)},
            PatchedFileCase{"growthLeavesZerosInTheGap", 50'000,
                            PatchBuilder()
                                .literal(10, bytesOf("a"))
                                .run(2 * kMiB, 300, 0x77)
                                .literal(60'000, bytesOf("in the gap"))
                                .end()},
            PatchedFileCase{"emptyFileGrows", 0, PatchBuilder().literal(5, bytesOf("new")).end()},
            PatchedFileCase{"truncation", 3 * kMiB,
                            PatchBuilder().literal(100, bytesOf("kept")).end(1 * kMiB + 7)},
            PatchedFileCase{"truncationCutsARecord", 200'000,
                            PatchBuilder().run(150'000, 20'000, 0x33).end(160'000)},
            PatchedFileCase{"truncationAfterGrowth", 1000,
                            PatchBuilder().literal(5000, bytesOf("far")).end(3000)},
            PatchedFileCase{"truncationPastTheEndKeepsTheSize", 1000,
                            PatchBuilder().literal(10, bytesOf("b")).end(9000)},
            PatchedFileCase{"recordAtTheLastOffset", 10,
                            PatchBuilder().run(ips::kMaxOffset, ips::kMaxRecordSize, 0xEE).end()}),
        ::testing::Values(kLackingNothing, kCopyInKernel)),
    [](const auto& test) {
        const unsigned lacking = std::get<1>(test.param);
        return std::get<0>(test.param).name +
               (lacking == kCopyInKernel ? "_withoutCopyInKernel" : "");
    });

enum class Who { Runner, Nobody };
constexpr uid_t kNobody = 65534;

struct ReplaceCase {
    std::string name;
    Who owner;           // of the file to replace
    Who runAs;           // the user who runs the tool
    fs::perms mode;      // of the file to replace
    std::string problem; // empty when the file is replaced
    // The file's group is root's, which nobody is no member of; else its owner's own.
    bool rootsGroup = false;
};

// What the tool replaces: the file it applies a patch to, or a patch that it creates again.
enum class Role { PatchedFile, CreatedPatch };

const char* nameOf(Role role) {
    return role == Role::PatchedFile ? "patchedFile" : "createdPatch";
}

void PrintTo(Role role, std::ostream* out) {
    *out << nameOf(role);
}

class Replacing : public UipsTool,
                  public ::testing::WithParamInterface<std::tuple<Role, ReplaceCase>> {};

// The folder is the running user's, so the rename itself would succeed; the file's own
// permission and owner decide.
TEST_P(Replacing, honoursTheFilesPermissionAndOwner) {
    const auto& [role, test] = GetParam();
    const bool asRoot = ::geteuid() == 0;
    if (!asRoot && (test.owner == Who::Nobody || test.runAs == Who::Nobody))
        GTEST_SKIP() << "needs root, to give files to another user and to run as one";
    const uid_t owner = test.owner == Who::Nobody ? kNobody : ::geteuid();
    const gid_t group = test.rootsGroup ? 0 : test.owner == Who::Nobody ? kNobody : ::getegid();
    if (test.runAs == Who::Nobody) {
        ASSERT_EQ(::chown(m_work.c_str(), kNobody, kNobody), 0);
    }

    const ByteVector source = sample(20'000, 15);
    const ByteVector target = sample(21'000, 16);
    write("rom.bin", source);
    write("target.bin", target);
    write("fix.ips", PatchBuilder().literal(7, bytesOf("patched")).end());
    const std::string replaced = role == Role::PatchedFile ? "rom.bin" : "old.ips";
    if (role == Role::CreatedPatch)
        write("old.ips", PatchBuilder().literal(1, {2}).end());
    const ByteVector before = read(replaced);
    ASSERT_EQ(::chown(path(replaced).c_str(), owner, group), 0);
    fs::permissions(path(replaced), test.mode);
    const auto names = entries();

    const std::vector<std::string> command =
        role == Role::PatchedFile
            ? std::vector<std::string>{"a", "fix.ips", "rom.bin"}
            : std::vector<std::string>{"c", "old.ips", "rom.bin", "target.bin"};
    const Outcome outcome =
        uips(command, {.fileSizeLimit = {},
                       .user = test.runAs == Who::Nobody ? std::optional(kNobody) : std::nullopt,
                       .lacking = kLackingNothing});

    if (test.problem.empty()) {
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        // The new file is the patched source, or the patch that makes the target from it.
        const bool patching = role == Role::PatchedFile;
        ByteVector result = source;
        ASSERT_TRUE(ips::applyPatch(read(patching ? "fix.ips" : "old.ips"), result).ok());
        EXPECT_TRUE(patching ? read("rom.bin") == result : result == target);
    } else {
        expectFailure(outcome, replaced, test.problem);
        EXPECT_TRUE(read(replaced) == before);
    }
    struct stat status;
    ASSERT_EQ(::stat(path(replaced).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_EQ(fs::status(path(replaced)).permissions(), test.mode);
    EXPECT_EQ(entries(), names);
}

using enum fs::perms;

INSTANTIATE_TEST_SUITE_P(
    UipsTool, Replacing,
    ::testing::Combine(
        ::testing::Values(Role::PatchedFile, Role::CreatedPatch),
        ::testing::Values(
            ReplaceCase{"readOnly", Who::Runner, Who::Runner, owner_read | group_read | others_read,
                        "is read-only"},
            ReplaceCase{"readOnlyForItsOwner", Who::Nobody, Who::Nobody,
                        owner_read | group_write | others_write, "is read-only"},
            ReplaceCase{"ofAnotherUser", Who::Runner, Who::Nobody,
                        owner_read | owner_write | group_read | others_read,
                        "belongs to another user"},
            ReplaceCase{"ofAnotherUserWritableByAll", Who::Runner, Who::Nobody,
                        owner_read | owner_write | others_read | others_write,
                        "belongs to another user"},
            ReplaceCase{"ownFile", Who::Nobody, Who::Nobody, owner_read | owner_write, ""},
            ReplaceCase{"anotherUsersFileForRoot", Who::Nobody, Who::Runner,
                        owner_read | owner_write | group_read, ""},
            ReplaceCase{"writableByItsGroupOnlyForRoot", Who::Nobody, Who::Runner,
                        owner_read | group_write, ""},
            // Only root may give a file a group it is no member of: the new file
            // would lose the group, and its members their access.
            ReplaceCase{"inAGroupItsOwnerIsNotIn", Who::Nobody, Who::Nobody,
                        owner_read | owner_write | group_read | group_write,
                        "belongs to the group \"root\", which the new file could "
                        "not be given",
                        true},
            ReplaceCase{"inAGroupItsOwnerIsNotInForRoot", Who::Nobody, Who::Runner,
                        owner_read | owner_write | group_read | group_write, "", true})),
    [](const auto& test) {
        return std::string(nameOf(std::get<0>(test.param))) + "_" + std::get<1>(test.param).name;
    });

struct PipeCase {
    std::string name;
    std::vector<std::string> command; // "pipe" is the named pipe
};

class NamedPipe : public UipsTool, public ::testing::WithParamInterface<PipeCase> {};

// Opening a named pipe waits for a program at the other end; the tool must refuse it instead of
// waiting forever. The test is ended by the harness when the tool hangs.
TEST_P(NamedPipe, isRefusedWithoutWaitingForIt) {
    write("rom.bin", sample(1000, 17));
    write("target.bin", sample(1100, 18));
    write("fix.ips", PatchBuilder().literal(1, {2}).end());
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    const auto before = entries();

    expectFailure(uips(GetParam().command), "pipe", "is not a regular file");
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    UipsTool, NamedPipe,
    ::testing::Values(PipeCase{"patchToApply", {"a", "pipe", "rom.bin"}},
                      PipeCase{"fileToPatch", {"a", "fix.ips", "pipe"}},
                      PipeCase{"source", {"c", "new.ips", "pipe", "target.bin"}},
                      PipeCase{"laterSource", {"c", "new.ips", "rom.bin", "pipe", "target.bin"}},
                      PipeCase{"target", {"c", "new.ips", "rom.bin", "pipe"}},
                      PipeCase{"patchToCreate", {"c", "pipe", "rom.bin", "target.bin"}}),
    [](const auto& test) { return test.param.name; });

// Inputs of a new patch are read straight from the files. One that another program shortens
// meanwhile is a failure to read it, reported as any other, never a crash of the tool. The target
// is cut short after a longer wait each run, until a run catches the tool reading.
TEST_F(UipsTool, inputShortenedWhileReadIsAFailureNotACrash) {
    const ByteVector source = sample(32 * kMiB, 19);
    ByteVector target = source;
    for (std::size_t at = 0; at < target.size(); at += 4096)
        target[at] ^= 0xFF;
    write("rom.bin", source);

    bool caughtReading = false;
    for (double waitMicroseconds = 200; !caughtReading && waitMicroseconds < 2e7;
         waitMicroseconds *= 1.3) {
        write("target.bin", target);
        const pid_t tool = start({"c", "new.ips", "rom.bin", "target.bin"});
        ::usleep(static_cast<useconds_t>(waitMicroseconds));
        fs::resize_file(path("target.bin"), 0);
        const Outcome outcome = finish(tool);
        ASSERT_GE(outcome.exitCode, 0) << "ended by signal " << -outcome.exitCode;
        caughtReading = outcome.exitCode == 1;
        if (caughtReading)
            expectFailure(outcome, "target.bin", "became shorter while it was read");
        fs::remove(path("new.ips"));
    }
    EXPECT_TRUE(caughtReading);
    EXPECT_EQ(entries(), (std::set<std::string>{"rom.bin", "target.bin"}));
}

} // namespace
} // namespace mendrel::uips
