#include "uips/CommandLineWindows.h"

#include "uips/FileAccess.h"

#include <algorithm>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Needs the declarations of windows.h before it.
#include <shellapi.h>

namespace mendrel::uips {

namespace {

namespace fs = std::filesystem;

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

bool namesProgram(std::wstring_view name, const fs::path& program) {
    const std::wstring text(name);
    return isSameFile(text, program) || isSameFile(text + L".exe", program);
}

// Where the program's name ends in the command line.
std::size_t programNameEnd(std::wstring_view line, const fs::path& program) {
    // The C runtime's rule: up to the first blank outside double quotes.
    std::size_t end = 0;
    for (bool quoted = false; end < line.size() && (quoted || !isBlank(line[end])); ++end) {
        if (line[end] == L'"')
            quoted = !quoted;
    }
    if (line.find(L'"') < end || namesProgram(line.substr(0, end), program))
        return end;

    // An unquoted name with blanks: try each further blank, as Windows did to find the program.
    for (std::size_t candidate = end; candidate < line.size();) {
        while (candidate < line.size() && isBlank(line[candidate]))
            ++candidate;
        while (candidate < line.size() && !isBlank(line[candidate])) {
            if (line[candidate] == L'"')
                return end;
            ++candidate;
        }
        if (namesProgram(line.substr(0, candidate), program))
            return candidate;
    }
    return end;
}

fs::path runningProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

std::vector<fs::path> commandLineArguments(std::wstring_view commandLine, const fs::path& program) {
    // The rest is split by the system's own rules, behind a stand-in for the program's name.
    const std::wstring rest =
        L"uips" + std::wstring(commandLine.substr(programNameEnd(commandLine, program)));
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(rest.c_str(), &count);
    if (split == nullptr)
        return {};
    std::vector<fs::path> arguments(split + std::min(count, 1), split + count);
    ::LocalFree(split);
    return arguments;
}

std::vector<fs::path> commandLineArguments() {
    return commandLineArguments(::GetCommandLineW(), runningProgram());
}

} // namespace mendrel::uips
