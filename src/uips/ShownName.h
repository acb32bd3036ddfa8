#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mendrel::uips {

// A name as the tool's messages show it: UTF-8 text with every control character escaped (\n,
// \t, \r, else \xHH) and every byte that is no part of UTF-8 as \xHH, so that a message stays
// one line of text whatever the name holds.
std::string shownName(const std::filesystem::path& path);

// The same escapes for any bytes.
std::string shownText(std::string_view bytes);

} // namespace mendrel::uips
