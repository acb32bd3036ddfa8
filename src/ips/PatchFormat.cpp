#include "ips/PatchFormat.h"

#include <cstring>

namespace mendrel::ips {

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
