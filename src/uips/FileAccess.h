#pragma once

#include "ips/PatchFormat.h"
#include "ips/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The file work of the tool. Each host has its own implementation of this header.
namespace mendrel::uips {

struct FileError {
    std::filesystem::path where; // the file or folder the problem is about
    std::string problem;         // in plain words, e.g. "cannot read the file (Permission denied)"
};

template <typename T>
using FileResult = ips::Result<T, FileError>;

// Reads a whole regular file. `capacity` leaves room for the file to grow in place to that size.
FileResult<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                               std::size_t capacity = 0);

// Puts `data` in place of `destination` so that it is either replaced completely or left as it
// was: the bytes go to a temporary file in the same folder, are flushed to disk, get the
// permission bits `destination` has (a new file gets the defaults), and the temporary file is
// renamed over it. Whatever fails, no temporary file is left behind. On Windows a file marked
// read-only is refused.
FileResult<ips::Done> replaceFile(const std::filesystem::path& destination, ips::Bytes data);

// Whether both paths name the same existing file, however they are spelt: relative or
// absolute, through links, or as two hard links of one file.
bool isSameFile(const std::filesystem::path& first, const std::filesystem::path& second);

} // namespace mendrel::uips
