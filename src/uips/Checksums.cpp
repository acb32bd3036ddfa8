/*
 * Computes CRC-32, MD5 and SHA-1 of a byte range in one walk and returns them as hex text.
 * checksumsOf hands each piece to the digests through write, which keeps its state between calls,
 * so where the input is cut does not change the result. Md5 and Sha1 take buffering and padding
 * from BlockDigest and add their own compress and output byte order. Their digest pads the message
 * and changes the state, so it must be called once, after the last write.
 */
#include "uips/Checksums.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// The three digests are written here rather than taken from a library: they only ever name public
// data, and a cryptography library costs every start of the tool more time and memory than
// patching a small file does.
namespace mendrel::uips {

namespace {

// Writes the high half of each byte first and keeps leading zeros: 0x0A becomes "0a", so the text
// is always twice `length` long.
std::string hexOf(const std::uint8_t* digest, std::size_t length) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 0xF]);
    }
    return text;
}

// Built from single bytes, so neither the host's byte order nor the alignment of `at` matters: 01
// 02 03 04 gives 0x04030201.
std::uint32_t loadLittle(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

// The same bytes 01 02 03 04 give 0x01020304 here, the order SHA-1 reads its words in.
std::uint32_t loadBig(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           std::uint32_t{at[3]};
}

// The tables of CRC-32 eight bytes a step: the first a byte's own CRC, each next that of the byte
// followed by one more zero byte.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        // The lowest bit leaves first, as the reflected form requires. For byte 0x80, seven plain
        // shifts give 1 and the eighth leaves 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320U : 0);
        tables[0][byte] = crc;
    }
    for (std::size_t table = 1; table < tables.size(); ++table) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables[table - 1][byte];
            // This is the single-byte step of Crc32::write with a zero data byte, so each table
            // can be made from the one before it.
            tables[table][byte] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}

// Evaluated at compile time, so the tables cost nothing at start.
constexpr CrcTables kCrcTables = makeCrcTables();

// CRC-32 as zip, gzip and PNG reckon it (the reflected polynomial 0xEDB88320), eight bytes a step
// through eight tables.
class Crc32 {
public:
    void write(const std::uint8_t* data, std::size_t size) {
        std::uint32_t crc = m_crc;
        for (; size >= 8; data += 8, size -= 8) {
            // The running CRC is 32 bits wide, so it mixes only with the first four bytes. The
            // first byte has seven more behind it in the step and so uses table 7; the last has
            // none and uses table 0.
            const std::uint32_t low = loadLittle(data) ^ crc;
            const std::uint32_t high = loadLittle(data + 4);
            crc = kCrcTables[7][low & 0xFF] ^ kCrcTables[6][(low >> 8) & 0xFF] ^
                  kCrcTables[5][(low >> 16) & 0xFF] ^ kCrcTables[4][low >> 24] ^
                  kCrcTables[3][high & 0xFF] ^ kCrcTables[2][(high >> 8) & 0xFF] ^
                  kCrcTables[1][(high >> 16) & 0xFF] ^ kCrcTables[0][high >> 24];
        }
        // The up to seven bytes left over go one at a time.
        for (; size > 0; ++data, --size)
            crc = kCrcTables[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
        m_crc = crc;
    }

    std::array<std::uint8_t, 4> digest() const {
        // Inverts a copy, so the running value stays as it is and more could be written
        // afterwards. The highest byte goes first, so the hex reads as the number; empty input
        // gives 00000000.
        const std::uint32_t crc = ~m_crc;
        return {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
    }

private:
    std::uint32_t m_crc = 0xFFFFFFFF;
};

// What MD5 and SHA-1 share: 64-byte blocks, and the last one padded with a 1 bit, zeros and the
// message's length in bits.
template <typename Digest>
class BlockDigest {
public:
    // Between calls m_filled stays below 64. Writing 100 bytes and then 50 compresses one block
    // and keeps 36 bytes, then takes 28 to complete the second block and keeps 22.
    void write(const std::uint8_t* data, std::size_t size) {
        m_length += size;
        if (m_filled > 0) {
            const std::size_t taken = std::min(size, kBlock - m_filled);
            std::memcpy(m_block.data() + m_filled, data, taken);
            m_filled += taken;
            data += taken;
            size -= taken;
            // The block is still not full. Going on would set m_filled to the size left, which is
            // 0, and lose the bytes gathered so far.
            if (m_filled < kBlock)
                return;
            self().compress(m_block.data());
            m_filled = 0;
        }
        // Whole blocks are compressed straight from the caller's data, without a copy through
        // m_block.
        for (; size >= kBlock; data += kBlock, size -= kBlock)
            self().compress(data);
        std::memcpy(m_block.data(), data, size);
        m_filled = size;
    }

protected:
    static constexpr std::size_t kBlock = 64;

    // Pads the last block; `bigEndian` says how the length is written.
    void finish(bool bigEndian) {
        // The length counts only message bytes: the padding below goes into m_block directly, not
        // through write.
        const std::uint64_t bits = m_length * 8;
        // There is room for this byte because write leaves at most 63 in the block.
        m_block[m_filled++] = 0x80;
        // The last 8 bytes are for the length. A rest of 55 bytes becomes 56 and still fits; a
        // rest of 56 becomes 57, so this block is filled with zeros and the length goes into
        // another.
        if (m_filled > kBlock - 8) {
            std::fill(m_block.begin() + static_cast<std::ptrdiff_t>(m_filled), m_block.end(), 0);
            self().compress(m_block.data());
            m_filled = 0;
        }
        std::fill(m_block.begin() + static_cast<std::ptrdiff_t>(m_filled), m_block.end() - 8, 0);
        for (int i = 0; i < 8; ++i) {
            const int shift = bigEndian ? 56 - 8 * i : 8 * i;
            m_block[kBlock - 8 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(bits >> shift);
        }
        self().compress(m_block.data());
    }

private:
    // Reaches the derived class's compress without a virtual call; compress is private there,
    // hence the friend declarations.
    Digest& self() { return static_cast<Digest&>(*this); }

    std::array<std::uint8_t, kBlock> m_block{};
    std::size_t m_filled = 0;
    std::uint64_t m_length = 0;
};

// MD5 (RFC 1321).
class Md5 : public BlockDigest<Md5> {
public:
    std::array<std::uint8_t, 16> digest() {
        finish(false);
        std::array<std::uint8_t, 16> digest{};
        for (std::size_t word = 0; word < 4; ++word) {
            // MD5 puts out the lowest byte of each word first, matching the little-endian length
            // asked of finish.
            for (std::size_t byte = 0; byte < 4; ++byte)
                digest[4 * word + byte] = static_cast<std::uint8_t>(m_state[word] >> (8 * byte));
        }
        return digest;
    }

private:
    friend class BlockDigest<Md5>;

    void compress(const std::uint8_t* block) {
        static constexpr std::array<int, 64> kShifts = {
            7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
        // The integer parts of 2^32 * |sin(i + 1)|.
        static constexpr std::array<std::uint32_t, 64> kSines = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
            0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
            0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
            0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
            0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
            0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
            0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
            0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
            0xeb86d391};
        std::array<std::uint32_t, 16> words{};
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = loadLittle(block + 4 * i);
        std::uint32_t a = m_state[0];
        std::uint32_t b = m_state[1];
        std::uint32_t c = m_state[2];
        std::uint32_t d = m_state[3];
        for (std::size_t i = 0; i < 64; ++i) {
            std::uint32_t mixed = 0;
            std::size_t word = 0;
            // Each group of 16 steps reads all 16 words once, in an order of its own: steps 16, 17
            // and 18 take words 1, 6 and 11.
            if (i < 16) {
                mixed = (b & c) | (~b & d);
                word = i;
            } else if (i < 32) {
                mixed = (d & b) | (~d & c);
                word = (5 * i + 1) % 16;
            } else if (i < 48) {
                mixed = b ^ c ^ d;
                word = (3 * i + 5) % 16;
            } else {
                mixed = c ^ (b | ~d);
                word = (7 * i) % 16;
            }
            // The sums rely on unsigned arithmetic wrapping at 2^32.
            const std::uint32_t rotated =
                std::rotl(a + mixed + kSines[i] + words[word], kShifts[i]);
            // The order matters: each variable is passed on before it is overwritten, and c must
            // take b before `rotated` is added.
            a = d;
            d = c;
            c = b;
            b += rotated;
        }
        // Adding to the earlier state, rather than replacing it, chains each block to those before
        // it.
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
    }

    std::array<std::uint32_t, 4> m_state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
};

// SHA-1 (FIPS 180-4).
class Sha1 : public BlockDigest<Sha1> {
public:
    std::array<std::uint8_t, 20> digest() {
        finish(true);
        std::array<std::uint8_t, 20> digest{};
        for (std::size_t word = 0; word < 5; ++word) {
            // SHA-1 puts out the highest byte of each word first, the reverse of MD5.
            for (std::size_t byte = 0; byte < 4; ++byte)
                digest[4 * word + byte] =
                    static_cast<std::uint8_t>(m_state[word] >> (24 - 8 * byte));
        }
        return digest;
    }

private:
    friend class BlockDigest<Sha1>;

    void compress(const std::uint8_t* block) {
        std::array<std::uint32_t, 80> words{};
        for (std::size_t i = 0; i < 16; ++i)
            words[i] = loadBig(block + 4 * i);
        // Stretches the 16 words of the block to 80, each made from four earlier ones; starting at
        // 16 keeps i - 16 within the array.
        for (std::size_t i = 16; i < words.size(); ++i)
            words[i] = std::rotl(words[i - 3] ^ words[i - 8] ^ words[i - 14] ^ words[i - 16], 1);
        std::uint32_t a = m_state[0];
        std::uint32_t b = m_state[1];
        std::uint32_t c = m_state[2];
        std::uint32_t d = m_state[3];
        std::uint32_t e = m_state[4];
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::uint32_t mixed = 0;
            std::uint32_t constant = 0;
            if (i < 20) {
                mixed = (b & c) | (~b & d);
                constant = 0x5a827999;
            } else if (i < 40) {
                mixed = b ^ c ^ d;
                constant = 0x6ed9eba1;
            } else if (i < 60) {
                // A bit is set where at least two of b, c and d have it.
                mixed = (b & c) | (b & d) | (c & d);
                constant = 0x8f1bbcdc;
            } else {
                mixed = b ^ c ^ d;
                constant = 0xca62c1d6;
            }
            // Computed before the variables move on, since it needs the old a and e.
            const std::uint32_t next = std::rotl(a, 5) + mixed + e + constant + words[i];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = next;
        }
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
        m_state[4] += e;
    }

    std::array<std::uint32_t, 5> m_state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                            0xc3d2e1f0};
};

} // namespace

Checksums checksumsOf(ips::Bytes bytes, bool withMd5) {
    Crc32 crc32;
    Md5 md5;
    Sha1 sha1;
    // In pieces that stay in the processor's cache while all three read them.
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    // 600 KiB go as 256, 256 and 88. A full piece is a multiple of 64 bytes, so only the last can
    // leave a partial block. Empty input skips the loop and gives the digests of an empty message.
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const std::size_t size = std::min(kPiece, bytes.size() - at);
        crc32.write(bytes.data() + at, size);
        if (withMd5)
            md5.write(bytes.data() + at, size);
        sha1.write(bytes.data() + at, size);
    }
    Checksums checksums;
    // The temporary array lives until the end of the statement, so the pointer stays valid while
    // hexOf reads it.
    checksums.crc32 = hexOf(crc32.digest().data(), 4);
    if (withMd5)
        checksums.md5 = hexOf(md5.digest().data(), 16);
    checksums.sha1 = hexOf(sha1.digest().data(), 20);
    return checksums;
}

} // namespace mendrel::uips
