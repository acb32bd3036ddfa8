#include "uips/Checksums.h"

#include <algorithm>
#include <gcrypt.h>

namespace mendrel::uips {

namespace {

std::string hexOf(const unsigned char* digest, std::size_t length) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 0xF]);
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

Checksums checksumsOf(ips::Bytes bytes, bool withMd5) {
    // One handle computes every enabled digest from each write.
    gcry_md_hd_t digests = nullptr;
    gcry_md_open(&digests, GCRY_MD_CRC32, 0);
    if (withMd5)
        gcry_md_enable(digests, GCRY_MD_MD5);
    gcry_md_enable(digests, GCRY_MD_SHA1);
    // In pieces that stay in the processor's cache while all three read them.
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
        gcry_md_write(digests, bytes.data() + at, std::min(kPiece, bytes.size() - at));
    Checksums checksums{hexOf(gcry_md_read(digests, GCRY_MD_CRC32), 4),
                        withMd5 ? hexOf(gcry_md_read(digests, GCRY_MD_MD5), 16) : std::string(),
                        hexOf(gcry_md_read(digests, GCRY_MD_SHA1), 20)};
    gcry_md_close(digests);
    return checksums;
}

} // namespace mendrel::uips
