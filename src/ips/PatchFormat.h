#pragma once

#include "ips/Result.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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

// What readPatch does with each record when it is only asked to check a patch.
struct NoRecords {
    void operator()(const Record&) const {}
};

// Reads and validates a whole patch: the header, every record complete, run counts non-zero,
// the end marker, and after it nothing but an optional 3-byte truncation size. Records are
// handed to `onRecord` as they are read, so a later error can still fail a patch whose first
// records were reported; validate first when that matters.
// With a shift, records and the truncation size are moved by it, and the parts of records that
// it moves before the start of the file are left out (the extent counts what is left). A
// truncation size that a shift back moves to the start of the file or before it is an error: it
// was made to cut the file inside the part the shift leaves out.
template <typename OnRecord = NoRecords>
Result<PatchSummary> readPatch(Bytes patch, OnRecord&& onRecord = {}, Shift shift = {});

// Applies `patch` to `file` in memory, moved by `shift`. The patch is validated completely
// first; when it is malformed, `file` is left exactly as it was.
Result<PatchSummary> applyPatch(Bytes patch, std::vector<std::uint8_t>& file, Shift shift = {});

// ---- Implementation: a template, so that the work done per record is inlined into the loop.

namespace detail {

inline std::uint32_t readBig(const std::uint8_t* at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | at[i];
    return value;
}

inline bool startsWith(Bytes bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Moves a record by `shift`; false when nothing of it is left inside the file.
inline bool moveRecord(Record& record, Shift shift) {
    const std::int64_t offset = std::int64_t{record.offset} + shift.bytes;
    if (offset >= 0) {
        record.offset = static_cast<std::uint32_t>(offset);
        return true;
    }
    const auto cut = static_cast<std::uint64_t>(-offset);
    if (cut >= record.size)
        return false;
    record.offset = 0;
    record.size -= static_cast<std::uint32_t>(cut);
    if (!record.isRun)
        record.bytes = record.bytes.subspan(cut);
    return true;
}

// Reads the record at `at`, with `left` bytes before the patch's end, and says how long it is;
// `number` is its place in the patch, for the errors.
inline Result<std::size_t> readRecord(const std::uint8_t* at, std::size_t left, std::size_t number,
                                      Record& record) {
    // A patch that stops within the first three bytes of where the marker belongs has lost its
    // end, not a record.
    if (left < kEndMarker.size() && std::equal(at, at + left, kEndMarker.begin()))
        return Error(ErrorKind::MissingEnd);
    if (left < 5)
        return Error(ErrorKind::CutShort, number);
    record.offset = readBig(at, 3);
    record.size = readBig(at + 3, 2);
    if (record.size == 0) {
        if (left < 8)
            return Error(ErrorKind::CutShort, number);
        record.isRun = true;
        record.size = readBig(at + 5, 2);
        record.value = at[7];
        record.bytes = {};
        if (record.size == 0)
            return Error(ErrorKind::EmptyRun, number);
        return std::size_t{8};
    }
    if (left - 5 < record.size)
        return Error(ErrorKind::CutShort, number);
    record.isRun = false;
    record.value = 0;
    record.bytes = {at + 5, record.size};
    return 5 + std::size_t{record.size};
}

// What follows the end marker: nothing, or the truncation size, moved by `shift`.
inline Result<std::optional<std::uint32_t>> readTruncation(Bytes tail, Shift shift) {
    if (tail.empty())
        return std::optional<std::uint32_t>();
    if (tail.size() != 3)
        return Error(ErrorKind::DataAfterEnd);
    const std::uint32_t truncation = readBig(tail.data(), 3);
    const std::int64_t moved = std::int64_t{truncation} + shift.bytes;
    if (shift.bytes < 0 && moved <= 0)
        return Error::cutInsideLeftOut(truncation, static_cast<std::uint64_t>(-shift.bytes));
    return std::optional(static_cast<std::uint32_t>(moved));
}

} // namespace detail

template <typename OnRecord>
Result<PatchSummary> readPatch(Bytes patch, OnRecord&& onRecord, Shift shift) {
    using namespace detail;
    if (!startsWith(patch, kHeader))
        return Error(ErrorKind::NotAPatch);

    PatchSummary summary;
    // Walked with a pointer and the bytes left: patches run to millions of records, and a check
    // before an apply reads them all once more, so the loop is kept to the few tests each record
    // needs.
    const std::uint8_t* at = patch.data() + kHeader.size();
    const std::uint8_t* const end = patch.data() + patch.size();
    Record record;
    for (;;) {
        const auto left = static_cast<std::size_t>(end - at);
        if (left >= kEndMarker.size() && std::equal(kEndMarker.begin(), kEndMarker.end(), at))
            break;
        const std::size_t number = summary.recordCount + 1;
        const Result<std::size_t> length = readRecord(at, left, number, record);
        if (!length.ok())
            return length.error();
        summary.recordCount = number;
        at += length.value();
        if (shift.bytes != 0 && !moveRecord(record, shift))
            continue;
        onRecord(record);
        summary.extent = std::max(summary.extent, record.end());
    }

    const auto truncation = readTruncation({at + kEndMarker.size(), end}, shift);
    if (!truncation.ok())
        return truncation.error();
    summary.truncation = truncation.value();
    return summary;
}

} // namespace mendrel::ips
