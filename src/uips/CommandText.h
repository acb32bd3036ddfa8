#pragma once

#include <span>
#include <string>
#include <string_view>

// The command texts with which Mendrel starts the tool on Windows.
namespace mendrel::uips {

// The program folder goes in as it is, unquoted, followed by "\uips.exe" (the tool finds its own
// name in it even when the folder has blanks, see CommandLineWindows.h); every file goes between
// double quotes.
std::wstring applyCommandText(std::wstring_view programFolder, std::wstring_view patch,
                              std::wstring_view file);

// The sources are quoted one by one and joined by single spaces, so a single source and a list of
// one give the same text.
std::wstring createCommandText(std::wstring_view programFolder, std::wstring_view patch,
                               std::span<const std::wstring> sources, std::wstring_view target);

} // namespace mendrel::uips
