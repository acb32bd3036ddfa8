#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

// How the Windows build of the tool takes its arguments.
namespace mendrel::uips {

// The arguments of a Windows command line that starts `program`, without the program's own
// name, split by the C runtime's rules (blanks separate, double quotes group).
//
// The runtime ends the program's name at the first blank outside quotes, but Windows also
// starts a program whose unquoted path contains blanks, such as
//     C:\Program Files\Mendrel\uips.exe a "fix.ips" "game.smc"
// (Mendrel writes its folder unquoted). The pieces of such a path would arrive as the first
// arguments, so an unquoted name runs on to the blank where what comes before it names
// `program` itself, with or without ".exe".
std::vector<std::filesystem::path> commandLineArguments(std::wstring_view commandLine,
                                                        const std::filesystem::path& program);

// The arguments of the running process.
std::vector<std::filesystem::path> commandLineArguments();

} // namespace mendrel::uips
