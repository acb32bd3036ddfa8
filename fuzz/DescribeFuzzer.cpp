// Checking a patch, with or without a file to measure the result on, must never crash or touch
// memory out of bounds, must accept exactly the patches the format accepts, and must describe
// the result the format's rules give.
//
// Input: one byte n, then the patch; unless n is 255, the last n bytes are the file.

#include "ips/PatchFormat.h"
#include "uips/PatchDescription.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace mendrel;

namespace {

constexpr std::uint8_t kNoFile = 255;
constexpr std::uint64_t kLargestExtent = 1 << 20;

bool isLowerHex(const std::string& text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool hasFile = data[0] != kNoFile;
    const std::size_t fileSize = hasFile ? std::min<std::size_t>(data[0], size - 1) : 0;
    const ips::Bytes patch(data + 1, size - 1 - fileSize);
    std::optional<ips::Bytes> file;
    if (hasFile)
        file.emplace(data + size - fileSize, fileSize);

    const auto expected = ips::readPatch(patch);
    // Growing a file to 16 MiB on every run would cost most of the fuzzing time and test
    // nothing that a smaller offset does not.
    if (hasFile && expected.ok() && expected.value().extent > kLargestExtent)
        return 0;
    const auto report = uips::describePatch(patch, file);
    if (report.ok() != expected.ok())
        std::abort();
    if (!report.ok()) {
        if (!(report.error() == expected.error()))
            std::abort();
        return 0;
    }

    const ips::PatchSummary& summary = expected.value();
    const uips::PatchReport& described = report.value();
    if (described.recordCount != summary.recordCount ||
        described.runCount > described.recordCount || described.extent != summary.extent ||
        described.truncation != summary.truncation || described.result.has_value() != hasFile)
        std::abort();
    if (!hasFile)
        return 0;

    const uips::PatchedFile& result = *described.result;
    if (!described.file || !isLowerHex(described.file->asIs.md5, 32))
        std::abort();
    const uips::Checksums& sums = result.identity.asIs;
    // Records only ever grow the file; the truncation size then cuts it if it is smaller.
    std::uint64_t resultSize = std::max<std::uint64_t>(fileSize, summary.extent);
    if (summary.truncation && *summary.truncation < resultSize)
        resultSize = *summary.truncation;
    if (result.originalSize != fileSize || result.size != resultSize ||
        !isLowerHex(sums.crc32, 8) || !sums.md5.empty() || !isLowerHex(sums.sha1, 40) ||
        result.identity.headerless.has_value() != (resultSize % 1024 == 512))
        std::abort();
    if (resultSize == 0 &&
        (sums.crc32 != "00000000" || sums.sha1 != "da39a3ee5e6b4b0d3255bfef95601890afd80709"))
        std::abort();
    return 0;
}
