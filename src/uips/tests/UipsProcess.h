#pragma once

#include "uips/tests/ToolTesting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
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

    // Runs uips.exe; `fileSizeLimit` makes every write past that size fail as on a full disk.
    Outcome uips(const std::vector<std::string>& arguments,
                 std::optional<rlim_t> fileSizeLimit = std::nullopt) const {
        return finish(start(arguments, fileSizeLimit));
    }

    // Starts uips.exe without waiting for it.
    pid_t start(const std::vector<std::string>& arguments,
                std::optional<rlim_t> fileSizeLimit = std::nullopt) const {
        const std::string program = UIPS_EXE;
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
            if (fileSizeLimit) {
                const rlimit limit{*fileSizeLimit, *fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(126);
            }
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
        return child;
    }

    // Waits for a started uips.exe to end.
    Outcome finish(pid_t child) const {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        outcome.out = readText(outPath());
        outcome.err = readText(errPath());
        return outcome;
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
