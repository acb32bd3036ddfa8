/*
 * Builds the texts of the two commands, `a` to apply and `c` to create, from the same helpers, so
 * both spell the tool's path and quote file names alike.
 */
#include "uips/CommandText.h"

namespace mendrel::uips {

namespace {

std::wstring quoted(std::wstring_view text) {
    return L'"' + std::wstring(text) + L'"';
}

std::wstring tool(std::wstring_view programFolder) {
    return std::wstring(programFolder) + L"\\uips.exe";
}

} // namespace

std::wstring applyCommandText(std::wstring_view programFolder, std::wstring_view patch,
                              std::wstring_view file) {
    return tool(programFolder) + L" a " + quoted(patch) + L' ' + quoted(file);
}

std::wstring createCommandText(std::wstring_view programFolder, std::wstring_view patch,
                               std::span<const std::wstring> sources, std::wstring_view target) {
    std::wstring text = tool(programFolder) + L" c " + quoted(patch);
    // Sources x and y add ` "x" "y"`. The target always comes last, after the loop, and with no
    // sources it directly follows the patch.
    for (const std::wstring& source : sources)
        text += L' ' + quoted(source);
    return text + L' ' + quoted(target);
}

} // namespace mendrel::uips
