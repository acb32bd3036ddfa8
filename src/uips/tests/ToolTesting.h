#pragma once

#include "ips/tests/PatchTesting.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// What the tests of the tool share on every host: files as bytes, and the tool's messages.
namespace mendrel::uips::testing {

using ips::testing::ByteVector;

inline void writeBytes(const std::filesystem::path& path, const ByteVector& bytes) {
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
}

inline ByteVector readBytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(stream), {});
}

// The names in a folder, temporary files included.
inline std::set<std::filesystem::path::string_type> namesIn(const std::filesystem::path& folder) {
    std::set<std::filesystem::path::string_type> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace mendrel::uips::testing
