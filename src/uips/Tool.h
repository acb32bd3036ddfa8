#pragma once

#include <filesystem>
#include <ostream>
#include <span>

namespace mendrel::uips {

enum ExitCode : int { kSuccess = 0, kFailure = 1, kUsageError = 2 };

// Runs the tool with its arguments (without the program's own name), each taken literally.
// Success is silent except for what was asked for (help, version, a patch's description); a
// failure writes one line that names the file and the problem to `err`.
int runTool(std::span<const std::filesystem::path> arguments, std::ostream& out, std::ostream& err);

} // namespace mendrel::uips
