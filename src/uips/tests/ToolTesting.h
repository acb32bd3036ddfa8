#pragma once

#include "ips/tests/PatchTesting.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    ByteVector bytes(stream ? static_cast<std::size_t>(stream.tellg()) : 0);
    stream.seekg(0);
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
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

// Bytes that repeat no short pattern, different for each seed.
inline ByteVector sample(std::size_t size, unsigned seed) {
    ByteVector bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 7));
    return bytes;
}

// The tool reports a failure in exactly one line, which names the file and the problem.
inline void expectOneLineNaming(const std::string& output, const std::string& name,
                                const std::string& problem) {
    const auto lines = linesOf(output);
    ASSERT_EQ(lines.size(), 1u) << output;
    EXPECT_NE(lines[0].find(name), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(problem), std::string::npos) << lines[0];
}

} // namespace mendrel::uips::testing
