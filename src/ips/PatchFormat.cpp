#include "ips/PatchFormat.h"

#include <algorithm>
#include <cstring>

namespace mendrel::ips {

namespace {

std::uint32_t readBig(const std::uint8_t* at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | at[i];
    return value;
}

bool startsWith(Bytes bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Moves a record by `shift`; false when nothing of it is left inside the file.
bool moveRecord(Record& record, Shift shift) {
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

} // namespace

Result<PatchSummary> readPatch(Bytes patch, const std::function<void(const Record&)>& onRecord,
                               Shift shift) {
    if (!startsWith(patch, kHeader))
        return Error(ErrorKind::NotAPatch);

    PatchSummary summary;
    // Walked with a pointer and the bytes left: patches of millions of records are read twice
    // (checked, then applied), so the loop is kept to the few tests each record needs.
    const std::uint8_t* at = patch.data() + kHeader.size();
    const std::uint8_t* const end = patch.data() + patch.size();
    Record record;
    for (;;) {
        const auto left = static_cast<std::size_t>(end - at);
        if (left >= kEndMarker.size() && std::equal(kEndMarker.begin(), kEndMarker.end(), at))
            break;
        const std::size_t number = summary.recordCount + 1;
        // A patch that stops within the first three bytes of where the marker belongs has lost
        // its end, not a record.
        if (left < kEndMarker.size() && std::equal(at, end, kEndMarker.begin()))
            return Error(ErrorKind::MissingEnd);
        if (left < 5)
            return Error(ErrorKind::CutShort, number);

        record.offset = readBig(at, 3);
        record.size = readBig(at + 3, 2);
        std::size_t length = 5;
        if (record.size == 0) {
            if (left < 8)
                return Error(ErrorKind::CutShort, number);
            record.isRun = true;
            record.size = readBig(at + 5, 2);
            record.value = at[7];
            record.bytes = {};
            if (record.size == 0)
                return Error(ErrorKind::EmptyRun, number);
            length = 8;
        } else {
            if (left - 5 < record.size)
                return Error(ErrorKind::CutShort, number);
            record.isRun = false;
            record.value = 0;
            record.bytes = {at + 5, record.size};
            length = 5 + std::size_t{record.size};
        }

        summary.recordCount = number;
        at += length;
        if (shift.bytes != 0 && !moveRecord(record, shift))
            continue;
        if (onRecord)
            onRecord(record);
        summary.extent = std::max(summary.extent, record.end());
    }

    const Bytes tail{at + kEndMarker.size(), end};
    if (tail.size() == 3)
        summary.truncation = static_cast<std::uint32_t>(
            std::max<std::int64_t>(0, std::int64_t{readBig(tail.data(), 3)} + shift.bytes));
    else if (!tail.empty())
        return Error(ErrorKind::DataAfterEnd);
    return summary;
}

Result<PatchSummary> applyPatch(Bytes patch, std::vector<std::uint8_t>& file, Shift shift) {
    auto checked = readPatch(patch, {}, shift);
    if (!checked)
        return checked;
    const PatchSummary& summary = checked.value();

    // Growing once up front gives the same bytes as growing record by record: every gap a record
    // would zero-fill is zero here too, and every written byte is written in the same order.
    if (summary.extent > file.size())
        file.resize(summary.extent);
    std::uint8_t* const data = file.data();
    (void)readPatch(
        patch,
        [data](const Record& record) {
            if (record.isRun)
                std::memset(data + record.offset, record.value, record.size);
            else
                std::memcpy(data + record.offset, record.bytes.data(), record.size);
        },
        shift);
    if (summary.truncation && *summary.truncation < file.size()) {
        file.resize(*summary.truncation);
    }
    return checked;
}

} // namespace mendrel::ips
