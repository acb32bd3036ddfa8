#include "uips/PatchDescription.h"

#include <array>
#include <gcrypt.h>
#include <utility>

namespace mendrel::uips {

namespace {

template <std::size_t kLength>
std::string digestInHex(int algorithm, ips::Bytes bytes) {
    std::array<unsigned char, kLength> digest{};
    gcry_md_hash_buffer(algorithm, digest.data(), bytes.data(), bytes.size());
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * kLength);
    for (const unsigned char byte : digest) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

} // namespace

bool startChecksums() {
    static const bool started = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            return false;
        // Only digests of public data are made: no secret ever needs locked memory.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return started;
}

ips::Result<PatchReport> describePatch(ips::Bytes patch,
                                       std::optional<std::vector<std::uint8_t>> file) {
    PatchReport report;
    const auto summary = ips::readPatch(patch, [&](const ips::Record& record) {
        if (record.isRun)
            ++report.runCount;
    });
    if (!summary)
        return summary.error();
    report.recordCount = summary.value().recordCount;
    report.extent = summary.value().extent;
    report.truncation = summary.value().truncation;
    if (!file)
        return report;

    report.header = findHeaderMismatch(patch, *file);
    PatchedFile result;
    result.originalSize = file->size();
    if (const auto applied = ips::applyPatch(patch, *file); !applied)
        return applied.error();
    result.size = file->size();
    // GCRY_MD_CRC32 is the CRC of zip, gzip and PNG, which ROM databases list.
    result.crc32 = digestInHex<4>(GCRY_MD_CRC32, *file);
    result.sha1 = digestInHex<20>(GCRY_MD_SHA1, *file);
    report.result = std::move(result);
    return report;
}

} // namespace mendrel::uips
