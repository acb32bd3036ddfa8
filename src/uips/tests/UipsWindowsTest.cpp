/*
 * Runs a real uips.exe as a separate process and judges it by its exit code, its output and the
 * files it leaves behind. For each test, the fixture makes a fresh folder, copies the program into
 * it and removes the folder afterwards; the tests write their input files there, build a command
 * line and hand it to one shared launcher. Refusals are checked from two sides: the message must
 * name the file, and the folder must hold the same names and bytes as before. The tests of
 * argument splitting start no process but call the parser directly, using the path of the copied
 * program.
 */
#include "ToolTesting.h"
#include "ips/PatchFormat.h"
#include "ips/tests/PatchTesting.h"
#include "testing/gtest/CaseName.h"
#include "uips/CommandLineWindows.h"
#include "uips/CommandText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace mendrel::uips {
namespace {

namespace fs = std::filesystem;
using ips::testing::bytesOf;
using ips::testing::ByteVector;
using ips::testing::PatchBuilder;
using testing::sample;

fs::path thisProgram() {
    std::wstring path(32768, L'\0'); // the longest path Windows has
    // The call returns the number of characters written without the terminating null, so the
    // resize cuts the buffer down to the path itself.
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

struct Outcome {
    DWORD exitCode = 0;
    std::string output; // standard output and error together
};

// A program folder and a folder of files, both with blanks and letters outside any ANSI code page
// in their names, in a throwaway folder of the same kind.
class UipsOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps runs apart, so that one run does not write into or remove the
        // folder of another.
        m_root = fs::temp_directory_path() /
                 (L"Mendrel Tests Ünïcødé 日本語 " + std::to_wstring(std::random_device{}()));
        m_programFolder = m_root / L"Program Folder – Åß";
        m_files = m_root / L"Meine Dateien 日本";
        fs::create_directories(m_programFolder);
        fs::create_directories(m_files);
        // Built beside these tests.
        fs::copy_file(thisProgram().parent_path() / L"uips.exe", m_programFolder / L"uips.exe");
    }
    // A file still held open or read-only could make this fail, so a test that holds one must let
    // go before its body ends.
    void TearDown() override { fs::remove_all(m_root); }

    fs::path tool() const { return m_programFolder / L"uips.exe"; }

    // Starts the tool hidden, with the command line exactly as given, and collects what it writes
    // until every holder of the pipe (the tool, and the console host Wine gives it) has let go.
    // The program is also named on its own, as a runner should: with only the command line,
    // Windows would try the shorter names that the folder's blanks allow (C:\Program.exe) first.
    Outcome run(const std::wstring& commandLine) const {
        // The TRUE makes both ends of the pipe inheritable, as the child needs for its end. The
        // read end is then taken out again, so that the child gets no copy of it.
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!::CreatePipe(&readEnd, &writeEnd, &inherited, 0))
            throw std::runtime_error("cannot make a pipe");
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        // The buffer has to be writable, which the caller's constant string is not.
        std::wstring line = commandLine; // CreateProcessW may write into it
        PROCESS_INFORMATION process{};
        const BOOL started =
            ::CreateProcessW(tool().c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &process);
        // Fetched before the handles are closed, since a later call may overwrite the error code.
        // The exception waits until both pipe ends are closed, so a failed start leaks neither.
        const DWORD startError = ::GetLastError();
        ::CloseHandle(writeEnd);
        Outcome outcome;
        char buffer[4096];
        // This process must have closed its own write end by now, or the loop would never see the
        // end of the pipe. Reading comes before waiting for the exit: a tool that fills the pipe
        // would block on writing, and a wait begun first would then never finish. After a failed
        // start no writer is left, so the loop ends at once.
        for (DWORD got = 0; ::ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0;)
            outcome.output.append(buffer, got);
        ::CloseHandle(readEnd);
        if (!started)
            throw std::runtime_error("cannot start uips.exe, error " + std::to_string(startError));

        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::GetExitCodeProcess(process.hProcess, &outcome.exitCode);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return outcome;
    }

    fs::path file(const std::wstring& name) const { return m_files / name; }

    void write(const std::wstring& name, const ByteVector& bytes) const {
        testing::writeBytes(file(name), bytes);
    }
    ByteVector read(const std::wstring& name) const { return testing::readBytes(file(name)); }
    std::set<std::wstring> entries() const { return testing::namesIn(m_files); }

    // A failure: exit code 1 and exactly one line, which names the file and the problem.
    static void expectFailure(const Outcome& outcome, const fs::path& name,
                              const std::string& problem) {
        // The exit code must be exactly 1, so a crash, which ends with another code, does not pass
        // for a refusal.
        EXPECT_EQ(outcome.exitCode, 1u);
        // u8string gives char8_t units, which do not convert to std::string by themselves. They
        // are copied one by one, so the name is compared as UTF-8 whatever the code page of the
        // machine.
        const std::u8string utf8Name = name.u8string();
        testing::expectOneLineNaming(outcome.output, std::string(utf8Name.begin(), utf8Name.end()),
                                     problem);
    }

    fs::path m_root;
    fs::path m_programFolder;
    fs::path m_files;
};

TEST_F(UipsOnWindows, appliesThePatchNamedOnTheCommandLine) {
    const std::wstring game = L"Spiel – ö 日本.smc";
    const std::wstring patch = L"Fix Ünï.ips";
    const ByteVector original = sample(5000, 1);
    write(game, original);
    write(patch, PatchBuilder().literal(10, bytesOf("changed")).run(6000, 3, 0xEE).end());

    const Outcome applied =
        run(applyCommandText(m_programFolder.native(), file(patch).native(), file(game).native()));
    EXPECT_EQ(applied.exitCode, 0u) << applied.output;
    EXPECT_EQ(applied.output, "");
    // The file grows from 5000 to 6003 bytes: the seven letters land at 10 to 16, the gap from
    // 5000 to 5999 is filled with zeros, and the run puts 0xEE at 6000 to 6002.
    ByteVector expected = original;
    std::copy_n("changed", 7, expected.begin() + 10);
    expected.resize(6003, 0);
    std::fill(expected.begin() + 6000, expected.end(), 0xEE);
    EXPECT_TRUE(read(game) == expected);
    // The full list of names also shows that no temporary file or backup stays behind.
    EXPECT_EQ(entries(), (std::set<std::wstring>{game, patch}));
}

// The parameter is the number of source files that the patch is made from.
class CreateForms : public UipsOnWindows, public ::testing::WithParamInterface<int> {};

TEST_P(CreateForms, makeAPatchThatTurnsEverySourceIntoTheTarget) {
    const ByteVector base = sample(40'000, 3);
    ByteVector target = base;
    // The target differs from the base in a long stretch of one value, 100 to 8999, and in 5000
    // zeros added at the end.
    std::fill(target.begin() + 100, target.begin() + 9000, 0xFF);
    target.resize(45'000, 0);
    std::vector<std::wstring> sources;
    for (int n = 1; n <= GetParam(); ++n) {
        const std::wstring name = L"Quelle " + std::to_wstring(n) + L" – é.smc";
        ByteVector source = base;
        // The sources differ in length and tail: number 1 is the base cut to 35,000 bytes, number
        // 2 is the base itself at 40,000, and number 3 has 45,000 bytes, the last 5000 of them 3
        // where the target has 0. One patch must therefore cover what is missing in the short ones
        // and what is different in the long one.
        source.resize(30'000 + 5'000 * static_cast<std::size_t>(n), static_cast<std::uint8_t>(n));
        write(name, source);
        sources.push_back(file(name).native());
    }
    write(L"Ziel ü 日本.smc", target);
    // The patch goes into the target's folder: that folder with its trailing backslash,
    // directly followed by the name.
    const std::wstring patch = L"neuer Patch ß.ips";

    const Outcome created =
        run(createCommandText(m_programFolder.native(), m_files.native() + L"\\" + patch, sources,
                              file(L"Ziel ü 日本.smc").native()));
    ASSERT_EQ(created.exitCode, 0u) << created.output;
    EXPECT_EQ(created.output, "");
    for (const std::wstring& source : sources) {
        // The patch is applied in memory to a copy of the source, so the files on disk stay as the
        // tool left them.
        ByteVector patched = read(fs::path(source).filename().native());
        ASSERT_TRUE(ips::applyPatch(read(patch), patched).ok());
        EXPECT_TRUE(patched == target) << source;
    }
    // The two besides the sources are the target and the new patch.
    EXPECT_EQ(entries().size(), sources.size() + 2);
}

INSTANTIATE_TEST_SUITE_P(UipsOnWindows, CreateForms, ::testing::Values(1, 3), [](const auto& test) {
    return std::string(test.param == 1 ? "oneSource" : "threeSources");
});

// The deleter of the returned pointer undoes the hold, so each case brings its own way of letting
// go.
struct HeldFileCase {
    const char* name;
    // Keeps the file from being replaced, in one of the ways Windows has, until the result goes.
    std::function<std::shared_ptr<void>(const fs::path&)> hold;
};

using mendrel::testing::PrintTo;

class HeldFile : public UipsOnWindows, public ::testing::WithParamInterface<HeldFileCase> {};

TEST_P(HeldFile, isRefusedWithAMessageAndLeftAsItWas) {
    const std::wstring game = L"Spiel ö.smc";
    const ByteVector original = sample(64 * 1024, 4);
    write(game, original);
    write(L"fix.ips", PatchBuilder().literal(100, bytesOf("patched")).end());
    const auto before = entries();

    // Must live to the end of the test: the refusal needs the hold, and its release when the body
    // ends comes before TearDown, which then can delete the file.
    const auto held = GetParam().hold(file(game));
    expectFailure(run(applyCommandText(m_programFolder.native(), file(L"fix.ips").native(),
                                       file(game).native())),
                  file(game), "cannot replace the file");
    // Read while the file is still held, which both kinds of hold allow.
    EXPECT_TRUE(read(game) == original);
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    UipsOnWindows, HeldFile,
    ::testing::Values(HeldFileCase{"readOnly",
                                   [](const fs::path& path) {
                                       ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
                                       // A shared_ptr built from a null pointer and a deleter
                                       // still calls the deleter, so the attribute is put back
                                       // although there is no object to own.
                                       return std::shared_ptr<void>(nullptr, [path](void*) {
                                           ::SetFileAttributesW(path.c_str(),
                                                                FILE_ATTRIBUTE_NORMAL);
                                       });
                                   }},
                      HeldFileCase{"openInAnotherProgram",
                                   [](const fs::path& path) {
                                       // Shared for reading only, as an emulator holds a game.
                                       const HANDLE handle = ::CreateFileW(
                                           path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                                       EXPECT_NE(handle, INVALID_HANDLE_VALUE);
                                       // Closing the handle is the release here, and the
                                       // shared_ptr does it when the last copy goes.
                                       return std::shared_ptr<void>(handle, ::CloseHandle);
                                   }}),
    [](const auto& test) { return std::string(test.param.name); });

// Windows treats GAME.SMC and game.smc as one file, so writing the patch would destroy the source.
// A plain comparison of the two paths would miss that.
TEST_F(UipsOnWindows, patchNamedLikeASourceInOtherLetterCaseIsRefused) {
    const ByteVector source = sample(2000, 6);
    write(L"game.smc", source);
    write(L"hack.smc", sample(2100, 7));
    const auto before = entries();

    expectFailure(
        run(createCommandText(m_programFolder.native(), file(L"GAME.SMC").native(),
                              std::vector{file(L"game.smc").native()}, file(L"hack.smc").native())),
        file(L"GAME.SMC"), "is the same file as the source");
    EXPECT_TRUE(read(L"game.smc") == source);
    EXPECT_EQ(entries(), before);
}

// The tool's own command line with every argument in double quotes, as a script would write it.
std::wstring commandLineOf(const fs::path& tool, const std::vector<std::wstring>& arguments) {
    // Nothing is escaped, so an argument must not contain a double quote itself. The arguments a
    // and -- give the quoted tool path followed by "a" "--".
    std::wstring line = L'"' + tool.native() + L'"';
    for (const std::wstring& argument : arguments)
        line += L" \"" + argument + L'"';
    return line;
}

// Lines that end in \r\n in the pipe can then be compared with expected text that has only \n.
std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST_F(UipsOnWindows, appliesIntoAnOutputAndLeavesTheFileAlone) {
    const std::wstring game = L"Spiel – ö 日本.smc";
    const ByteVector original = sample(5000, 1);
    write(game, original);
    write(L"-Fix Ünï.ips", PatchBuilder().literal(10, bytesOf("changed")).end());

    // The three paths after the double dash are the patch, the file to read and the output. Naming
    // an output is what keeps the file itself unchanged.
    const Outcome applied = run(commandLineOf(
        tool(), {L"a", L"--", file(L"-Fix Ünï.ips"), file(game), file(L"Ergebnis ß.smc")}));
    EXPECT_EQ(applied.exitCode, 0u) << applied.output;
    EXPECT_EQ(applied.output, "");
    ByteVector expected = original;
    std::copy_n("changed", 7, expected.begin() + 10);
    EXPECT_TRUE(read(L"Ergebnis ß.smc") == expected);
    EXPECT_TRUE(read(game) == original);
}

// The values were taken from the same bytes with Python's zlib.crc32 and sha1sum.
TEST_F(UipsOnWindows, checksAPatchAndGivesTheChecksumsOfTheResult) {
    const std::wstring game = L"Spiel 日本.smc";
    write(game, sample(5000, 1));
    write(L"fix.ips", PatchBuilder().literal(10, bytesOf("changed")).run(6000, 3, 0xEE).end());
    const auto before = entries();

    const Outcome checked = run(commandLineOf(tool(), {L"i", file(L"fix.ips"), file(game)}));
    EXPECT_EQ(checked.exitCode, 0u) << checked.output;
    // The file lines describe the 5000 bytes as they are, the result lines the 6003 bytes that
    // applying would give, 6000 plus the run of 3. A change to the sample, its seed or either
    // record makes new checksums necessary.
    EXPECT_EQ(withoutCarriageReturns(checked.output),
              "records: 2\nruns: 1\nextent: 6003\ntruncation: none\n"
              "file-size: 5000\nfile-crc32: 2a9f9ce0\n"
              "file-md5: 1d97df52596d5a6dd867245576810315\n"
              "file-sha1: a0ed2f741d0f373ce60206be726ebb2923fbc396\n"
              "result-size: 6003\nresult-crc32: ff2a9cbf\n"
              "result-sha1: cc9d0b0e887f9c5d20a106ca66206c209e35e7f5\n");
    // The sample made again from the same length and seed stands for the original: a check must
    // write nothing, neither into the file nor beside it.
    EXPECT_TRUE(read(game) == sample(5000, 1));
    EXPECT_EQ(entries(), before);
}

struct OtherSpellingCase {
    const char* name;
    // In the order of the command: patch, file and, where there is a third, output. With only two,
    // the file itself would be written.
    std::vector<std::wstring> arguments; // names in the files folder
    // The name that the message must carry, in the spelling given on the command line and not the
    // one on disk.
    std::wstring named;
};

class WriteOverAnInput : public UipsOnWindows,
                         public ::testing::WithParamInterface<OtherSpellingCase> {};

TEST_P(WriteOverAnInput, isRefusedInAnyLetterCase) {
    const ByteVector original = sample(2000, 8);
    const ByteVector patch = PatchBuilder().literal(1, bytesOf("x")).end();
    write(L"game.smc", original);
    write(L"fix.ips", patch);
    const auto before = entries();

    std::vector<std::wstring> arguments{L"a"};
    for (const std::wstring& name : GetParam().arguments)
        arguments.push_back(file(name).native());
    expectFailure(run(commandLineOf(tool(), arguments)), file(GetParam().named),
                  "is the same file as");
    // Both inputs are compared, because the cases aim the write at the patch as well as at the
    // file.
    EXPECT_TRUE(read(L"game.smc") == original);
    EXPECT_TRUE(read(L"fix.ips") == patch);
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    UipsOnWindows, WriteOverAnInput,
    ::testing::Values(
        OtherSpellingCase{"fileIsThePatch", {L"fix.ips", L"FIX.IPS"}, L"FIX.IPS"},
        OtherSpellingCase{"outputIsThePatch", {L"fix.ips", L"game.smc", L"Fix.Ips"}, L"Fix.Ips"},
        OtherSpellingCase{"outputIsTheFile", {L"fix.ips", L"game.smc", L"GAME.smc"}, L"GAME.smc"}),
    [](const auto& test) { return std::string(test.param.name); });

struct CommandLineCase {
    const char* name;
    // A function, because the tool's path is not known until the fixture has made its folder.
    std::function<std::wstring(const fs::path& tool)> commandLine;
    std::vector<std::wstring> arguments;
};

class ToolArguments : public UipsOnWindows,
                      public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(ToolArguments, followTheToolsOwnName) {
    std::vector<std::wstring> arguments;
    // The second argument tells the parser which program it is, so that it can recognise its own
    // path at the front even where blanks run through it unquoted.
    for (const fs::path& argument : commandLineArguments(GetParam().commandLine(tool()), tool()))
        arguments.push_back(argument.native());
    EXPECT_EQ(arguments, GetParam().arguments);
}

// Works in place on the given length, so the text keeps its size.
std::wstring upperCase(std::wstring text) {
    ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    UipsOnWindows, ToolArguments,
    ::testing::Values(
        CommandLineCase{"unquotedPathWithBlanks",
                        [](const fs::path& tool) {
                            // The tool's path contains blanks, so cutting at the first one would
                            // leave pieces of the path among the arguments. The two blanks before
                            // "x y" must not produce an empty argument.
                            return tool.native() + L" a \"C:\\my roms\\fix.ips\"  \"x y\"";
                        },
                        {L"a", L"C:\\my roms\\fix.ips", L"x y"}},
        CommandLineCase{
            "quotedPath",
            [](const fs::path& tool) { return L'"' + tool.native() + L"\" c \"p q\" r s"; },
            {L"c", L"p q", L"r", L"s"}},
        CommandLineCase{"pathInOtherLetterCaseWithoutExe",
                        [](const fs::path& tool) {
                            // The front of the line differs from the real path both in letter case
                            // and in the lacking .exe, and still has to be taken for the tool's
                            // name.
                            return upperCase(tool.parent_path() / L"uips") + L" --help";
                        },
                        {L"--help"}},
        CommandLineCase{"bareName",
                        [](const fs::path&) { return std::wstring(L"uips.exe a \"b c\" d"); },
                        {L"a", L"b c", L"d"}},
        CommandLineCase{
            "noArguments", [](const fs::path& tool) { return tool.native() + L"  "; }, {}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace mendrel::uips
