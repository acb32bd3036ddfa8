// Parse-and-apply must never crash or touch memory out of bounds, must leave the file alone when
// the patch is refused, and must give the same bytes as applying record by record.
//
// Input: one byte n, then the patch, then the last n bytes are the file.

#include "ips/PatchFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace mendrel::ips;

namespace {

constexpr std::uint64_t kLargestExtent = 1 << 20;

// The format's rules taken literally, one record at a time.
std::vector<std::uint8_t> applyRecordByRecord(Bytes patch, std::vector<std::uint8_t> file) {
    const auto read = readPatch(patch, [&](const Record& record) {
        if (file.size() < record.end())
            file.resize(record.end(), 0);
        for (std::uint32_t i = 0; i < record.size; ++i)
            file[record.offset + i] = record.isRun ? record.value : record.bytes[i];
    });
    if (read.ok() && read.value().truncation && *read.value().truncation < file.size())
        file.resize(*read.value().truncation);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t fileSize = std::min<std::size_t>(data[0], size - 1);
    const Bytes patch(data + 1, size - 1 - fileSize);
    const std::vector<std::uint8_t> original(data + size - fileSize, data + size);

    const auto read = readPatch(patch);
    // Growing a file to 16 MiB on every run would cost most of the fuzzing time and test
    // nothing that a smaller offset does not.
    if (read.ok() && read.value().extent > kLargestExtent)
        return 0;
    std::vector<std::uint8_t> file = original;
    const auto applied = applyPatch(patch, file);
    if (applied.ok() != read.ok())
        std::abort();
    if (!applied.ok()) {
        if (file != original || !(applied.error() == read.error()))
            std::abort();
        return 0;
    }
    if (file != applyRecordByRecord(patch, original))
        std::abort();
    return 0;
}
