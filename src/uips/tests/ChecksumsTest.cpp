/*
 * Runs the digest function over fixed inputs and compares its CRC-32, MD5 and SHA-1 with known
 * values. Each case carries its input bytes and expected digests into one parameterised test,
 * which computes them twice: once with every digest, once with MD5 switched off. The inputs run
 * from nothing at all, through lengths at the padding boundary, to a generated buffer of 600,000
 * bytes.
 */
#include "uips/Checksums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mendrel::uips {
namespace {

struct DigestCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // In the order CRC-32, MD5, SHA-1. They are compared as text, so letter case and leading zeros
    // count: the CRC of no bytes is eight zeros, not one.
    Checksums expected;
};

// The string's terminating null is not included, so "abc" gives three bytes.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// More than one of the pieces the three digests are fed in.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // i * 7 alone would repeat every 256 bytes; i >> 8 raises each block by one, so byte 0 is 0
    // but byte 256 is 1, and the pattern repeats only after 65536 bytes.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return bytes;
}

class ChecksumsOf : public ::testing::TestWithParam<DigestCase> {};

// The values come from Python's zlib.crc32 and hashlib; the lengths around 56 and 64 bytes are
// where the padding of MD5 and SHA-1 takes one block or two.
TEST_P(ChecksumsOf, matchTheStandardDigests) {
    const DigestCase& test = GetParam();
    const Checksums checksums = checksumsOf(test.bytes);
    EXPECT_EQ(checksums.crc32, test.expected.crc32);
    EXPECT_EQ(checksums.md5, test.expected.md5);
    EXPECT_EQ(checksums.sha1, test.expected.sha1);
    // Leaving MD5 out must not disturb SHA-1, which is fed from the same bytes.
    const Checksums withoutMd5 = checksumsOf(test.bytes, false);
    EXPECT_EQ(withoutMd5.md5, "");
    EXPECT_EQ(withoutMd5.sha1, test.expected.sha1);
}

// Padding adds at least nine bytes, a marker and an eight-byte length: 55 + 9 fills one block of
// 64, while 56 + 9 needs a second.
INSTANTIATE_TEST_SUITE_P(
    Checksums, ChecksumsOf,
    ::testing::Values(DigestCase{"empty",
                                 {},
                                 {"00000000", "d41d8cd98f00b204e9800998ecf8427e",
                                  "da39a3ee5e6b4b0d3255bfef95601890afd80709"}},
                      DigestCase{"abc",
                                 bytesOf("abc"),
                                 {"352441c2", "900150983cd24fb0d6963f7d28e17f72",
                                  "a9993e364706816aba3e25717850c26c9cd0d89d"}},
                      DigestCase{"quickFox",
                                 bytesOf("The quick brown fox jumps over the lazy dog"),
                                 {"414fa339", "9e107d9d372bb6826bd81d3542a419d6",
                                  "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"}},
                      DigestCase{"fiftyFiveBytes",
                                 bytesOf(std::string(55, 'a')),
                                 {"aadfe34e", "ef1772b6dff9a122358552954ad0df65",
                                  "c1c8bbdc22796e28c0e15163d20899b65621d65a"}},
                      DigestCase{"fiftySixBytes",
                                 bytesOf(std::string(56, 'a')),
                                 {"79790d37", "3b0c8ac703f828b04c6c197006d17218",
                                  "c2db330f6083854c99d4b5bfb6e8f29f201be699"}},
                      DigestCase{"sixtyFourBytes",
                                 bytesOf(std::string(64, 'a')),
                                 {"89b46555", "014842d480b571495a4a0363793f7367",
                                  "0098ba824b5c16427bd7a1122a5a442a25ec644d"}},
                      DigestCase{"acrossPieces",
                                 pattern(600'000),
                                 {"09c4f5dd", "574d96fddfbe4d6e6b4f02825b813b12",
                                  "f3309429e310b64aac5531e848cf718f3ec63313"}}),
    [](const auto& test) { return test.param.name; });

} // namespace
} // namespace mendrel::uips
