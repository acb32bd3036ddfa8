#pragma once

#include "ToolTesting.h"
#include "testing/posix/RefusedCalls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The real uips.exe run as a process on POSIX hosts, in a folder of its own.
namespace mendrel::uips::testing {

using ips::testing::ByteVector;

struct Outcome {
    int exitCode = -1; // minus the signal number when the process was killed
    std::string out;
    std::string err;
};

inline std::filesystem::path makeTemporaryFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "uips-test-XXXXXX").native();
    if (::mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    return name;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

using mendrel::testing::kAttributes;
using mendrel::testing::kAuditArchitecture;
using mendrel::testing::kCopyInKernel;
using mendrel::testing::kFlushing;
using mendrel::testing::kLackingNothing;
using mendrel::testing::kRenaming;
using mendrel::testing::kUnnamedFiles;
using mendrel::testing::makeLacking;

// uips.exe where any user may run it. The build folder may lie where only its owner can enter
// (a clone under /root, any mktemp -d), so a run as another user starts a copy of the tool in a
// folder that everyone may enter, made once and removed when the tests end.
inline const std::filesystem::path& toolForAnyUser() {
    struct ReachableCopy {
        std::filesystem::path folder = makeTemporaryFolder();
        std::filesystem::path program = folder / "uips.exe";
        ReachableCopy() {
            using enum std::filesystem::perms;
            const auto everyoneMayRun =
                owner_all | group_read | group_exec | others_read | others_exec;
            std::filesystem::permissions(folder, everyoneMayRun);
            std::filesystem::copy_file(UIPS, program);
            std::filesystem::permissions(program, everyoneMayRun);
        }
        ~ReachableCopy() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    };
    static const ReachableCopy copy;
    return copy.program;
}

// How a run of uips.exe differs from a plain start.
struct Launch {
    std::optional<rlim_t> fileSizeLimit; // every write past this size fails as on a full disk
    std::optional<uid_t> user;           // the user (and group of the same number) to run as
    unsigned lacking = kLackingNothing;  // what the filesystem seems to lack
};

// Each test works in a folder of its own, where the tool runs with that folder as its current
// directory, so that names are passed exactly as written here.
class UipsTool : public ::testing::Test {
protected:
    void SetUp() override {
        m_work = makeTemporaryFolder();
        m_capture = makeTemporaryFolder();
    }
    void TearDown() override {
        std::filesystem::remove_all(m_work);
        std::filesystem::remove_all(m_capture);
    }

    Outcome uips(const std::vector<std::string>& arguments, const Launch& launch = {}) const {
        return finish(start(arguments, launch));
    }

    // Starts uips.exe without waiting for it.
    pid_t start(const std::vector<std::string>& arguments, const Launch& launch = {}) const {
        const std::string program = launch.user ? toolForAnyUser().string() : UIPS;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int out = ::open(m_standardOutput.value_or(outPath()).c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(m_work.c_str()) != 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(126);
            if (launch.fileSizeLimit) {
                const rlimit limit{*launch.fileSizeLimit, *launch.fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(126);
            }
            if (launch.lacking != kLackingNothing && !makeLacking(launch.lacking))
                ::_exit(126);
            if (launch.user && (::setgroups(0, nullptr) != 0 || ::setgid(*launch.user) != 0 ||
                                ::setuid(*launch.user) != 0))
                ::_exit(126);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
        return child;
    }

    // Waits for a started uips.exe to end. A tool that hangs fails the test instead of the test
    // hanging with it: it is killed once it has had far longer than any run needs.
    Outcome finish(pid_t child) const {
        constexpr int kPatienceMilliseconds = 120'000;
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        pollfd ended{process, POLLIN, 0};
        while (process >= 0 && ::poll(&ended, 1, kPatienceMilliseconds) < 0 && errno == EINTR) {
        }
        if (process >= 0 && ended.revents == 0) {
            ADD_FAILURE() << "uips.exe did not end and was killed";
            ::kill(child, SIGKILL);
        }
        if (process >= 0)
            ::close(process);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        outcome.out = readText(outPath());
        outcome.err = readText(errPath());
        return outcome;
    }

    // Runs `command` in /bin/sh in the work folder, with $UIPS naming the tool; returns its exit
    // status.
    int shell(const std::string& command) const {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(m_work.c_str()) != 0 || ::setenv("UIPS", UIPS, 1) != 0)
                ::_exit(126);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    std::filesystem::path outPath() const { return m_capture / "stdout"; }
    std::filesystem::path errPath() const { return m_capture / "stderr"; }

    std::filesystem::path path(const std::string& name) const { return m_work / name; }

    void write(const std::string& name, const ByteVector& bytes) const {
        writeBytes(path(name), bytes);
    }
    ByteVector read(const std::string& name) const { return readBytes(path(name)); }
    std::set<std::string> entries() const { return namesIn(m_work); }

    // A failure: exit code 1 and exactly one line, which names the file and the problem.
    static void expectFailure(const Outcome& outcome, const std::string& name,
                              const std::string& problem) {
        EXPECT_EQ(outcome.exitCode, 1);
        expectOneLineNaming(outcome.err, name, problem);
        EXPECT_EQ(outcome.out, "");
    }

    std::filesystem::path m_work;
    std::filesystem::path m_capture;
    // Where the tool's standard output goes instead of being captured.
    std::optional<std::filesystem::path> m_standardOutput;
};

} // namespace mendrel::uips::testing
