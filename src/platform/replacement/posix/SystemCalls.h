#pragma once

#include "platform/replacement/Replacement.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <sys/types.h>

// The POSIX calls the replacement and its users make, whole: a read or write that the kernel
// cut short or a signal interrupted goes on where it stopped.
namespace mendrel::replacement::posix {

// `what`, followed by the system's words for `error` in brackets.
std::string withReason(const std::string& what, int error);

// A problem with `where`, with the reason errno holds now.
FileError fileError(const std::filesystem::path& where, const std::string& what);

// A write to `where` that failed: a full disk (or quota) is said so.
FileError writeError(const std::filesystem::path& where);

// The folder a path lies in, "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& path);

bool writeAll(int descriptor, std::span<const std::uint8_t> data);
bool writeAllAt(int descriptor, std::span<const std::uint8_t> data, off_t offset);
// Fails with EIO where the file ends before `bytes` are filled: only a file that another program
// shortened ends early where these are used.
bool readAllAt(int descriptor, std::span<std::uint8_t> bytes, off_t offset);

} // namespace mendrel::replacement::posix
