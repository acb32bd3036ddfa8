#include "uips/tests/UipsProcess.h"

#include "ips/PatchFormat.h"
#include "ips/tests/PatchTesting.h"
#include "uips/tests/ToolTesting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mendrel::uips {
namespace {

namespace fs = std::filesystem;
using ips::testing::bytesOf;
using ips::testing::ByteVector;
using ips::testing::PatchBuilder;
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

void PrintTo(const UsageCase& test, std::ostream* out) {
    *out << test.name;
}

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
        EXPECT_EQ(lines.back().rfind("Usage: uips.exe a PATCH FILE", 0), 0u) << lines.back();
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_TRUE(entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    UipsTool, Usage,
    ::testing::Values(
        UsageCase{"shortHelp", {"-h"}, 0, "Usage: uips.exe a PATCH FILE [OUTPUT]\n"},
        UsageCase{"longHelp",
                  {"--help"},
                  0,
                  "Usage: uips.exe a PATCH FILE [OUTPUT]\n"
                  "       uips.exe c PATCH SOURCE... TARGET\n"
                  "       uips.exe i PATCH [FILE]\n"},
        UsageCase{"version", {"--version"}, 0, "uips.exe " UIPS_VERSION},
        UsageCase{"nothing", {}, 2, "no command"},
        UsageCase{"unknownCommand", {"x", "p", "f"}, 2, "unknown command \"x\""},
        UsageCase{"applyWithoutFile", {"a", "p"}, 2, "PATCH and a FILE"},
        UsageCase{"applyWithExtraFile", {"a", "p", "f", "o", "g"}, 2, "no more than"},
        UsageCase{"applyWithOnlyTheEndOfOptions", {"a", "--", "p"}, 2, "PATCH and a FILE"},
        UsageCase{"createWithoutSource", {"c", "p", "t"}, 2, "at least one SOURCE"},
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

void PrintTo(const MalformedCase& test, std::ostream* out) {
    *out << test.name;
}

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

TEST_F(UipsTool, failedWriteLeavesTheFileAsItWasAndNoTemporaryFile) {
    const ByteVector original = sample(64 * 1024, 8);
    write("rom.bin", original);
    write("fix.ips", PatchBuilder().literal(100, bytesOf("patched")).end());
    const auto before = entries();

    expectFailure(uips({"a", "fix.ips", "rom.bin"}, 4096), "rom.bin", "File too large");
    EXPECT_TRUE(read("rom.bin") == original);
    EXPECT_EQ(entries(), before);
}

TEST_F(UipsTool, failedPatchWriteLeavesNoPatchAndNoTemporaryFile) {
    write("rom.bin", sample(64 * 1024, 9));
    write("target.bin", sample(64 * 1024, 10));
    const ByteVector oldPatch = PatchBuilder().literal(1, {2}).end();
    write("old.ips", oldPatch);
    const auto before = entries();

    expectFailure(uips({"c", "new.ips", "rom.bin", "target.bin"}, 4096), "new.ips",
                  "File too large");
    expectFailure(uips({"c", "old.ips", "rom.bin", "target.bin"}, 4096), "old.ips",
                  "File too large");
    EXPECT_TRUE(read("old.ips") == oldPatch);
    EXPECT_EQ(entries(), before);
}

bool hasTemporaryFile(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().native().starts_with(".uips-"))
            return true;
    }
    return false;
}

bool hasExited(pid_t child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

// Mendrel stops a running tool when its window closes, as Ctrl+C in a terminal does. The tool
// is frozen as soon as its unfinished file is seen, so the stop lands while it writes; a run
// that got its file into place first is simply tried again.
TEST_F(UipsTool, stopWhileWritingLeavesTheFileAsItWasAndNoTemporaryFile) {
    const ByteVector original = sample(32 * 1024 * 1024, 12);
    write("fix.ips", PatchBuilder().literal(100, bytesOf("patched")).end());

    bool stoppedWhileWriting = false;
    for (int attempt = 0; attempt < 20 && !stoppedWhileWriting; ++attempt) {
        write("rom.bin", original);
        const auto before = entries();
        const pid_t tool = start({"a", "fix.ips", "rom.bin"});
        while (!hasExited(tool) && !hasTemporaryFile(m_work)) {
        }
        ::kill(tool, SIGSTOP);
        int status = 0;
        ::waitpid(tool, &status, WUNTRACED);
        stoppedWhileWriting = WIFSTOPPED(status) && hasTemporaryFile(m_work);
        if (stoppedWhileWriting)
            ::kill(tool, SIGTERM);
        ::kill(tool, SIGCONT);
        const Outcome outcome = finish(tool);
        if (!stoppedWhileWriting)
            continue;

        EXPECT_EQ(outcome.exitCode, -SIGTERM);
        EXPECT_TRUE(read("rom.bin") == original);
        EXPECT_EQ(entries(), before);
    }
    EXPECT_TRUE(stoppedWhileWriting) << "the tool always finished before it could be stopped";
}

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

TEST_F(UipsTool, targetBeyondTheReachOfRecordsIsRefused) {
    ByteVector source(ips::kReach + 1);
    write("rom.bin", source);
    source.back() = 1;
    write("big.bin", source);
    const auto before = entries();

    expectFailure(uips({"c", "fix.ips", "rom.bin", "big.bin"}), "big.bin",
                  "the target is too large for an IPS patch");
    EXPECT_EQ(entries(), before);
}

} // namespace
} // namespace mendrel::uips
