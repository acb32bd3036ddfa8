#include "uips/Tool.h"

#include <filesystem>
#include <iostream>
#include <vector>

// Windows hands the arguments over as UTF-16 only through wmain, so that names outside the
// ANSI code page arrive intact.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    const std::vector<std::filesystem::path> arguments(argv + 1, argv + argc);
    return mendrel::uips::runTool(arguments, std::cout, std::cerr);
}
