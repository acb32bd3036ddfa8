// The edges of replacing a file, run as real processes on a real filesystem: a run killed or
// stopped between naming the new file and putting it in place, and a disk that fails to flush.
#include "ToolTesting.h"
#include "UipsProcess.h"
#include "ips/PatchFormat.h"
#include "ips/tests/PatchTesting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace mendrel::uips {
namespace {

namespace fs = std::filesystem;
using ips::testing::bytesOf;
using ips::testing::ByteVector;
using ips::testing::PatchBuilder;
using testing::kAuditArchitecture;
using testing::kFlushing;
using testing::kLackingNothing;
using testing::kRenaming;
using testing::kUnnamedFiles;
using testing::Outcome;
using testing::sample;
using testing::UipsTool;

ByteVector patched(ByteVector file, const ByteVector& patch) {
    EXPECT_TRUE(ips::applyPatch(patch, file).ok());
    return file;
}

// The temporary names in the work folder.
std::set<std::string> leftoversIn(const std::set<std::string>& names) {
    std::set<std::string> leftovers;
    for (const std::string& name : names) {
        if (name.starts_with(".mendrel-"))
            leftovers.insert(name);
    }
    return leftovers;
}

class Replacement : public UipsTool {
protected:
    void SetUp() override {
        if (kAuditArchitecture == 0)
            GTEST_SKIP() << "cannot fail calls of the tool on this processor";
        UipsTool::SetUp();
        write("rom.bin", m_original);
        write("fix.ips", m_patch);
    }

    const ByteVector m_original = sample(200'000, 31);
    const ByteVector m_patch =
        PatchBuilder().literal(100, bytesOf("patched")).run(150'000, 900, 0x5A).end();
};

// Between giving the finished file a name and renaming it over the old one (two calls in a row:
// no call does both) only a kill can stop the tool. The name it leaves is the next run's to
// remove, with or without unnamed files.
TEST_F(Replacement, nameLeftByAKillAtTheRenameIsRemovedByTheNextRun) {
    for (const unsigned lacking : {kLackingNothing, kUnnamedFiles}) {
        SCOPED_TRACE(lacking == kUnnamedFiles ? "without unnamed files" : "with unnamed files");
        const auto before = entries();
        const Outcome killed =
            uips({"a", "fix.ips", "rom.bin"},
                 {.fileSizeLimit = {}, .user = {}, .lacking = lacking | kRenaming});
        EXPECT_EQ(killed.exitCode, -SIGSYS) << killed.err;
        EXPECT_TRUE(read("rom.bin") == m_original);
        const auto leftovers = leftoversIn(entries());
        ASSERT_EQ(leftovers.size(), 1u) << "the kill came before the name was given";
        EXPECT_TRUE(read(*leftovers.begin()) == patched(m_original, m_patch));

        const Outcome next = uips({"a", "fix.ips", "rom.bin"},
                                  {.fileSizeLimit = {}, .user = {}, .lacking = lacking});
        EXPECT_EQ(next.exitCode, 0) << next.err;
        EXPECT_TRUE(read("rom.bin") == patched(m_original, m_patch));
        EXPECT_EQ(entries(), before);
        write("rom.bin", m_original);
    }
}

// A name of that kind that a living run still holds (locked) is its own new file, not a leftover.
TEST_F(Replacement, nameThatALivingRunHoldsIsLeftAlone) {
    const std::string held = ".mendrel-0badcafe";
    write(held, sample(10, 3));
    const int holder = ::open(path(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    EXPECT_EQ(uips({"a", "fix.ips", "rom.bin"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(path(held)));

    ::close(holder);
    EXPECT_EQ(uips({"a", "fix.ips", "rom.bin"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(path(held)));
}

// A stop asked for while the new file takes the old one's place comes too late to undo it: the
// tool ends as having patched the file, which it has.
TEST_F(Replacement, stopDuringTheRenameEndsAsPatched) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    const auto before = entries();
    // LeakSanitizer cannot look for leaks in a traced process and fails it instead.
    const int exitCode = shell("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                               "strace -f -qq -o /dev/null "
                               "-e trace=rename,renameat,renameat2 "
                               "-e inject=rename,renameat,renameat2:signal=SIGTERM "
                               "\"$UIPS\" a fix.ips rom.bin");
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(read("rom.bin") == patched(m_original, m_patch));
    EXPECT_EQ(entries(), before);
}

// A disk that cannot flush the new file may have lost it: nothing is put in place of the old one.
TEST_F(Replacement, failedFlushReplacesNothing) {
    const ByteVector target = sample(210'000, 32);
    write("target.bin", target);
    write("old.ips", PatchBuilder().literal(1, {2}).end());
    write("out.bin", bytesOf("an older result"));
    const auto before = entries();
    const struct {
        std::vector<std::string> command;
        std::string replaced;
    } cases[] = {
        {{"a", "fix.ips", "rom.bin"}, "rom.bin"},
        {{"a", "fix.ips", "rom.bin", "out.bin"}, "out.bin"},
        {{"c", "old.ips", "rom.bin", "target.bin"}, "old.ips"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command.front() + " " + test.replaced);
        const ByteVector old = read(test.replaced);
        expectFailure(uips(test.command, {.fileSizeLimit = {}, .user = {}, .lacking = kFlushing}),
                      test.replaced, "cannot write the file (Input/output error)");
        EXPECT_TRUE(read(test.replaced) == old);
        EXPECT_EQ(entries(), before);
    }
}

} // namespace
} // namespace mendrel::uips
