#pragma once

#include "ips/Result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace mendrel::ips {

using Bytes = std::span<const std::uint8_t>;

// A patch begins with the header and its records end at the end marker.
inline constexpr std::array<std::uint8_t, 5> kHeader = {'P', 'A', 'T', 'C', 'H'};
inline constexpr std::array<std::uint8_t, 3> kEndMarker = {'E', 'O', 'F'};

inline constexpr std::uint32_t kMaxOffset = 0xFFFFFF;
inline constexpr std::uint32_t kMaxRecordSize = 0xFFFF;
// A record offset of these three bytes would read as the end marker.
inline constexpr std::uint32_t kEndMarkerOffset =
    std::uint32_t{kEndMarker[0]} << 16 | std::uint32_t{kEndMarker[1]} << 8 | kEndMarker[2];
inline constexpr std::uint32_t kMaxTruncation = 0xFFFFFF;

// One record of a patch. A run writes `value` `size` times; otherwise `bytes` holds the data
// (a view into the patch it was read from).
struct Record {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool isRun = false;
    std::uint8_t value = 0;
    Bytes bytes;

    std::uint64_t end() const { return std::uint64_t{offset} + size; }
};

struct PatchSummary {
    std::size_t recordCount = 0;
    // The end of the furthest-reaching record: a file shorter than this grows to it.
    std::uint64_t extent = 0;
    std::optional<std::uint32_t> truncation;
};

// How far every offset of a patch is moved: 0 applies it as it is; a copier header's size
// applies a patch made for a file without that header to one with it (+512), or the reverse
// (-512). A moved offset may lie beyond the 24 bits of the format.
struct Shift {
    std::int32_t bytes = 0;
};

// Reads and validates a whole patch: the header, every record complete, run counts non-zero,
// the end marker, and after it nothing but an optional 3-byte truncation size. Records are
// handed to `onRecord` as they are read, so a later error can still fail a patch whose first
// records were reported; validate first when that matters.
// With a shift, records and the truncation size are moved by it, and the parts of records that
// it moves before the start of the file are left out (the extent counts what is left).
Result<PatchSummary> readPatch(Bytes patch, const std::function<void(const Record&)>& onRecord = {},
                               Shift shift = {});

// Applies `patch` to `file` in memory, moved by `shift`. The patch is validated completely
// first; when it is malformed, `file` is left exactly as it was.
Result<PatchSummary> applyPatch(Bytes patch, std::vector<std::uint8_t>& file, Shift shift = {});

} // namespace mendrel::ips
