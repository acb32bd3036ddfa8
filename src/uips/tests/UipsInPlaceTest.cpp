// Patching a file in place without losing anything around it: other programs at work on the same
// file, other names of it, its extended attributes and access control list, and results that go
// to a stream or through a link. Everything runs the real tool as a process on a real filesystem.
#include "ToolTesting.h"
#include "UipsProcess.h"
#include "ips/PatchFormat.h"
#include "ips/tests/PatchTesting.h"
#include "testing/gtest/CaseName.h"
#include "testing/posix/AccessList.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace mendrel::uips {
namespace {

namespace fs = std::filesystem;
using ips::testing::bytesOf;
using ips::testing::ByteVector;
using ips::testing::PatchBuilder;
using testing::kAttributes;
using testing::kAuditArchitecture;
using testing::kLackingNothing;
using testing::Outcome;
using testing::sample;
using testing::UipsTool;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr uid_t kNobody = 65534;

ByteVector patched(ByteVector file, const ByteVector& patch) {
    EXPECT_TRUE(ips::applyPatch(patch, file).ok());
    return file;
}

class InPlace : public UipsTool {};

// Two applies on one file at once: the second waits for the first and patches its result.
TEST_F(InPlace, twoAppliesAtOnceBothLand) {
    const ByteVector original = sample(16 * kMiB, 3);
    write("a.ips", PatchBuilder().literal(0, {0xAA}).end());
    write("b.ips", PatchBuilder().literal(4096, {0xBB}).end());
    ByteVector expected = original;
    expected[0] = 0xAA;
    expected[4096] = 0xBB;
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        write("c.bin", original);
        const pid_t first = start({"a", "a.ips", "c.bin"});
        const pid_t second = start({"a", "b.ips", "c.bin"});
        const Outcome one = finish(first);
        const Outcome two = finish(second);
        EXPECT_EQ(one.exitCode, 0) << one.err;
        EXPECT_EQ(two.exitCode, 0) << two.err;
        ASSERT_TRUE(read("c.bin") == expected);
    }
}

// A program that appends to the file while it is patched (a log, a download) must not lose what
// it wrote: the apply notices the change and leaves the file as that program left it.
TEST_F(InPlace, fileThatChangesWhilePatchedIsLeftAsTheOtherWriterLeftIt) {
    const ByteVector original = sample(16 * kMiB, 5);
    write("grows.bin", original);
    write("fix.ips", PatchBuilder().literal(100, bytesOf("patched")).end());
    constexpr int kChunks = 150;
    const auto chunk = [](int number) {
        char text[101];
        std::snprintf(text, sizeof text, "%-99d\n", number);
        return std::string(text, 100);
    };

    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const std::string path = this->path("grows.bin").native();
        for (int number = 0; number < kChunks; ++number) {
            const int file = ::open(path.c_str(), O_WRONLY | O_APPEND);
            const std::string text = chunk(number);
            if (file < 0 || ::write(file, text.data(), text.size()) != 100)
                ::_exit(1);
            ::close(file);
            if (number == 5 && ::write(started[1], "s", 1) != 1)
                ::_exit(1);
            ::usleep(2000);
        }
        ::_exit(0);
    }
    ::close(started[1]);
    char signal;
    ASSERT_EQ(::read(started[0], &signal, 1), 1);
    ::close(started[0]);
    const Outcome outcome = uips({"a", "fix.ips", "grows.bin"});
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";

    expectFailure(outcome, "grows.bin", "changed while it was being patched; nothing was written");
    ByteVector expected = original;
    for (int number = 0; number < kChunks; ++number) {
        const std::string text = chunk(number);
        expected.insert(expected.end(), text.begin(), text.end());
    }
    EXPECT_TRUE(read("grows.bin") == expected) << "appended bytes were lost";
}

// A file with two names keeps one content: patching one name alone is refused, with the way to do
// it anyway; writing to a new OUTPUT works.
TEST_F(InPlace, fileWithTwoNamesIsNotSplit) {
    const ByteVector original = sample(10'000, 7);
    const ByteVector patch = PatchBuilder().literal(10, bytesOf("new")).end();
    write("h1.bin", original);
    write("fix.ips", patch);
    ASSERT_EQ(::link(path("h1.bin").c_str(), path("h2.bin").c_str()), 0);

    const Outcome refused = uips({"a", "fix.ips", "h1.bin"});
    expectFailure(refused, "h1.bin", "has 2 names (hard links)");
    EXPECT_NE(refused.err.find("uips.exe a PATCH FILE OUTPUT"), std::string::npos) << refused.err;
    EXPECT_TRUE(read("h1.bin") == original);
    EXPECT_TRUE(read("h2.bin") == original);

    const Outcome written = uips({"a", "fix.ips", "h1.bin", "new.bin"});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(read("new.bin") == patched(original, patch));
    EXPECT_TRUE(read("h2.bin") == original);
}

using mendrel::testing::accessListFor;

std::optional<ByteVector> attribute(const fs::path& path, const char* name) {
    ByteVector value(4096);
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    return value;
}

struct AttributeCase {
    std::string name;
    bool withAccessList;
    unsigned lacking;
    std::string problem; // empty: patched, with every attribute that could be set
};

using mendrel::testing::PrintTo;

class Attributes : public InPlace, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(Attributes, areCarriedOrTheApplyIsRefused) {
    const AttributeCase& test = GetParam();
    if (test.lacking != kLackingNothing && kAuditArchitecture == 0)
        GTEST_SKIP() << "cannot take attributes away on this processor";
    const ByteVector original = sample(20'000, 9);
    const ByteVector patch = PatchBuilder().literal(1, bytesOf("x")).end();
    write("rom.bin", original);
    write("fix.ips", patch);
    const fs::path rom = path("rom.bin");
    if (::setxattr(rom.c_str(), "user.comment", "hello", 5, 0) != 0)
        GTEST_SKIP() << "this filesystem keeps no user attributes";
    const ByteVector list = accessListFor(kNobody);
    if (test.withAccessList &&
        ::setxattr(rom.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
        GTEST_SKIP() << "this filesystem keeps no access control lists";
    const std::optional<ByteVector> listBefore = attribute(rom, "system.posix_acl_access");
    const auto modeBefore = fs::status(rom).permissions();

    const Outcome outcome = uips({"a", "fix.ips", "rom.bin"},
                                 {.fileSizeLimit = {}, .user = {}, .lacking = test.lacking});

    EXPECT_EQ(attribute(rom, "system.posix_acl_access"), listBefore);
    EXPECT_EQ(fs::status(rom).permissions(), modeBefore);
    if (!test.problem.empty()) {
        expectFailure(outcome, "rom.bin", test.problem);
        EXPECT_TRUE(read("rom.bin") == original);
        EXPECT_EQ(attribute(rom, "user.comment"), bytesOf("hello"));
        return;
    }
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(read("rom.bin") == patched(original, patch));
    if (test.lacking == kLackingNothing) {
        EXPECT_EQ(attribute(rom, "user.comment"), bytesOf("hello"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    UipsTool, Attributes,
    ::testing::Values(
        AttributeCase{"userAttribute", false, kLackingNothing, ""},
        AttributeCase{"userAttributeAndAccessList", true, kLackingNothing, ""},
        // What may not be set is left off, but a lost access list would open the file to others.
        AttributeCase{"userAttributeThatCannotBeSet", false, kAttributes, ""},
        AttributeCase{"accessListThatCannotBeSet", true, kAttributes,
                      "has an access control list that the new file could not be given"}),
    [](const auto& test) { return test.param.name; });

// The result written to standard output as a stream, into whatever it is: the shell's redirection
// is kept, and a pipe gets the patched bytes.
TEST_F(InPlace, resultGoesToStandardOutputAsAStream) {
    const ByteVector original = sample(300'000, 11);
    const ByteVector patch =
        PatchBuilder().literal(5, bytesOf("fixed")).run(299'000, 3000, 7).end();
    const ByteVector result = patched(original, patch);
    write("base.bin", original);
    write("fix.ips", patch);
    const ByteVector before = bytesOf("before\n");
    const ByteVector after = bytesOf("after\n");
    ByteVector logged = before;
    logged.insert(logged.end(), result.begin(), result.end());
    logged.insert(logged.end(), after.begin(), after.end());

    for (const std::string output : {"/dev/stdout", "/dev/fd/1", "-"}) {
        SCOPED_TRACE(output);
        ASSERT_EQ(shell("{ echo before; \"$UIPS\" a fix.ips base.bin " + output +
                        "; echo after; } > log.txt"),
                  0);
        EXPECT_TRUE(read("log.txt") == logged);
        ASSERT_EQ(shell("\"$UIPS\" a fix.ips base.bin " + output + " | cat > piped.bin"), 0);
        EXPECT_TRUE(read("piped.bin") == result);
    }
    EXPECT_TRUE(read("base.bin") == original);
}

// Standard output that the shell opened on the patch or on the file itself is refused as an OUTPUT
// of that name would be: writing there would destroy the patch, or rewrite the file in place,
// byte by byte, instead of replacing it whole.
TEST_F(InPlace, standardOutputOnThePatchOrTheFileIsRefused) {
    const ByteVector original = sample(30'000, 29);
    const ByteVector patch = PatchBuilder().literal(40, bytesOf("changed")).end();
    write("game.smc", original);
    write("fix.ips", patch);

    const struct {
        const char* command;
        const char* problem;
    } cases[] = {
        {"a fix.ips game.smc fix.ips 1<>fix.ips", "is the same file as the patch fix.ips"},
        {"a fix.ips game.smc - 1<>fix.ips", "is the same file as the patch fix.ips"},
        {"a fix.ips game.smc /dev/stdout 1<>game.smc", "is the same file as game.smc"},
        {"a fix.ips game.smc - 1<>game.smc", "is the same file as game.smc"},
        {"a fix.ips game.smc - >>game.smc", "is the same file as game.smc"},
        {"i fix.ips game.smc 1<>fix.ips", "is the same file as the patch fix.ips"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command);
        EXPECT_EQ(shell(std::string("\"$UIPS\" ") + test.command + " 2>err.txt"), 1);
        testing::expectOneLineNaming(testing::readText(path("err.txt")), "standard output",
                                     test.problem);
        EXPECT_TRUE(read("game.smc") == original);
        EXPECT_TRUE(read("fix.ips") == patch);
    }
}

// "-" as the patch reads it from standard input, whole and checked before anything is written.
TEST_F(InPlace, patchFromStandardInput) {
    const ByteVector original = sample(50'000, 13);
    const ByteVector patch = PatchBuilder().literal(40, bytesOf("from a pipe")).end();
    write("base.bin", original);
    write("fix.ips", patch);
    write("broken.ips", ByteVector(patch.begin(), patch.end() - 2));

    EXPECT_EQ(shell("\"$UIPS\" a - base.bin < broken.ips 2> err.txt"), 1);
    EXPECT_NE(testing::readText(path("err.txt")).find("standard input: the patch is cut short"),
              std::string::npos)
        << testing::readText(path("err.txt"));
    EXPECT_TRUE(read("base.bin") == original);

    EXPECT_EQ(shell("cat fix.ips | \"$UIPS\" a - base.bin"), 0);
    EXPECT_TRUE(read("base.bin") == patched(original, patch));
}

// An OUTPUT that is a link to a file not made yet gets the file made where it points, as cp does;
// the link stays.
TEST_F(InPlace, danglingLinkAsOutputIsWrittenThrough) {
    const ByteVector original = sample(5'000, 17);
    const ByteVector patch = PatchBuilder().literal(0, bytesOf("made")).end();
    write("base.bin", original);
    write("fix.ips", patch);
    fs::create_directory(path("results"));
    fs::create_symlink("results/new.bin", path("out.bin"));

    const Outcome outcome = uips({"a", "fix.ips", "base.bin", "out.bin"});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(fs::is_symlink(path("out.bin")));
    EXPECT_TRUE(read("results/new.bin") == patched(original, patch));
}

// A file the user may write, in a folder they may not: the message names that folder, not ".".
TEST_F(InPlace, folderThatCannotTakeTheNewFileIsNamed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as another user in a folder of root's";
    write("rom.bin", sample(1000, 19));
    write("fix.ips", PatchBuilder().literal(0, {1}).end());
    ASSERT_EQ(::chown(path("rom.bin").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(m_work.c_str(), 0755), 0);

    const Outcome outcome =
        uips({"a", "fix.ips", "rom.bin"},
             {.fileSizeLimit = {}, .user = kNobody, .lacking = kLackingNothing});

    expectFailure(outcome, m_work.native() + ": cannot write the folder", "Permission denied");
}

struct RoomCase {
    std::string name;
    std::size_t fileSize;
    ByteVector patch;
    std::string room; // what the message says patching needs room for
};

class DiskWithoutRoom : public InPlace, public ::testing::WithParamInterface<RoomCase> {};

// Patching makes a complete copy beside the file, which the patch may grow; where the disk has no
// room for the result at its largest, the message says so and how much, and the file stays as it
// was.
TEST_P(DiskWithoutRoom, isToldWithTheRoomNeeded) {
    const RoomCase& test = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a small filesystem";
    // In a mount namespace of the test's own where the system allows (a chroot's root is no
    // mount point that could be made private); unmounted at the end either way.
    if (::unshare(CLONE_NEWNS) == 0)
        (void)::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    const fs::path small = path("small");
    fs::create_directory(small);
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    const std::unique_ptr<const char, void (*)(const char*)> unmount(
        small.c_str(), [](const char* mounted) { ::umount(mounted); });
    const ByteVector original = sample(test.fileSize, 23);
    testing::writeBytes(small / "rom.bin", original);
    write("fix.ips", test.patch);

    const Outcome outcome = uips({"a", "fix.ips", "small/rom.bin"});

    expectFailure(outcome, "small/rom.bin",
                  "patching needs room for a complete copy of the file beside it (" + test.room +
                      " bytes)");
    EXPECT_TRUE(testing::readBytes(small / "rom.bin") == original);
    EXPECT_EQ(testing::namesIn(small).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    InPlace, DiskWithoutRoom,
    ::testing::Values(
        RoomCase{"forTheCopy", 700'000, PatchBuilder().literal(0, {1}).end(), "700000"},
        RoomCase{"forWhatThePatchGrowsItTo", 300'000,
                 PatchBuilder().literal(1'599'990, bytesOf("0123456789")).end(), "1600000"}),
    [](const auto& test) { return test.param.name; });

} // namespace
} // namespace mendrel::uips
