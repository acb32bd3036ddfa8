#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// What every part of uips-bench shares.
namespace bench {

namespace fs = std::filesystem;
using ByteVector = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kMiB = 1024 * 1024;

} // namespace bench
