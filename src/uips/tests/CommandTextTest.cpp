/*
 * Checks the exact command lines composed for applying and for creating a patch. Each case calls
 * the composing function while the parameter list is built, so the test body only compares two
 * finished strings. Any change in spacing, quoting or argument order fails a case.
 */
#include "uips/CommandText.h"

#include "testing/gtest/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace mendrel::uips {
namespace {

struct CommandTextCase {
    const char* name;
    // Already the composed result, not an input to it.
    std::wstring text;
    std::wstring expected;
};

using mendrel::testing::PrintTo;

class CommandText : public ::testing::TestWithParam<CommandTextCase> {};

TEST_P(CommandText, isComposedAsWindowsGetsIt) {
    EXPECT_EQ(GetParam().text, GetParam().expected);
}

const std::wstring kFolder = L"C:\\Program Files\\Mendrel";

// The file arguments are quoted whether or not they hold a space, as "D:\c.smc" shows. For c, the
// patch comes first, then the sources in the vector's order, and the changed file last, so three
// sources give five quoted paths.
INSTANTIATE_TEST_SUITE_P(
    Uips, CommandText,
    ::testing::Values(
        CommandTextCase{
            "apply", applyCommandText(kFolder, L"D:\\my roms\\fix.ips", L"D:\\my roms\\game.smc"),
            L"C:\\Program Files\\Mendrel\\uips.exe a \"D:\\my roms\\fix.ips\" "
            L"\"D:\\my roms\\game.smc\""},
        CommandTextCase{"createFromOneSource",
                        createCommandText(kFolder, L"D:\\roms\\hack.ips",
                                          std::vector<std::wstring>{L"D:\\roms\\game.smc"},
                                          L"D:\\roms\\hack.smc"),
                        L"C:\\Program Files\\Mendrel\\uips.exe c \"D:\\roms\\hack.ips\" "
                        L"\"D:\\roms\\game.smc\" \"D:\\roms\\hack.smc\""},
        CommandTextCase{
            "createFromThreeSources",
            createCommandText(kFolder, L"D:\\hack.ips",
                              std::vector<std::wstring>{L"D:\\a b.smc", L"D:\\c.smc", L"D:\\d.smc"},
                              L"D:\\hack.smc"),
            L"C:\\Program Files\\Mendrel\\uips.exe c \"D:\\hack.ips\" \"D:\\a b.smc\" "
            L"\"D:\\c.smc\" \"D:\\d.smc\" \"D:\\hack.smc\""}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace mendrel::uips
