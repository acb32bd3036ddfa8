#include "uips/Tool.h"

#include <filesystem>
#include <iostream>
#include <vector>

#ifdef _WIN32
#include "uips/CommandLineWindows.h"
#endif

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
    // Read from the UTF-16 command line, so that names outside the ANSI code page arrive intact.
    const std::vector<std::filesystem::path> arguments = mendrel::uips::commandLineArguments();
#else
    const std::vector<std::filesystem::path> arguments(argv + 1, argv + argc);
#endif
    return mendrel::uips::runTool(arguments, std::cout, std::cerr);
}
