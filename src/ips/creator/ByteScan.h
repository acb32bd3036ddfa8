#pragma once

// Byte scanning for the patch maker: a word (or 16 bytes with SSE2) at a time.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mendrel::ips::creator {

// No position: the answer of a search that finds none.
inline constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

inline std::uint64_t loadWord(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The lowest-addressed non-zero byte of a word read from memory.
inline int firstByte(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(word) / 8;
    else
        return std::countl_zero(word) / 8;
}

// The highest-addressed non-zero byte of a word read from memory.
inline int lastByte(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little)
        return (63 - std::countl_zero(word)) / 8;
    else
        return 7 - std::countr_zero(word) / 8;
}

// The first position at or after `from` (and before `end`) whose byte is not `value`.
inline std::size_t equalRunEnd(const std::uint8_t* data, std::size_t from, std::size_t end,
                               std::uint8_t value) {
    const std::uint64_t pattern = 0x0101010101010101ULL * value;
    std::size_t at = from;
    for (; end - at >= 8; at += 8) {
        if (const std::uint64_t differ = loadWord(data + at) ^ pattern)
            return at + static_cast<std::size_t>(firstByte(differ));
    }
    while (at < end && data[at] == value)
        ++at;
    return at;
}

// The first position of the row of `value` that ends just before `end`, no earlier than `begin`.
inline std::size_t equalRunBegin(const std::uint8_t* data, std::size_t begin, std::size_t end,
                                 std::uint8_t value) {
    const std::uint64_t pattern = 0x0101010101010101ULL * value;
    std::size_t at = end;
    for (; at - begin >= 8; at -= 8) {
        if (const std::uint64_t differ = loadWord(data + at - 8) ^ pattern)
            return at - 8 + static_cast<std::size_t>(lastByte(differ)) + 1;
    }
    while (at > begin && data[at - 1] == value)
        --at;
    return at;
}

// The last position in [begin, end) whose byte is `value`, or kNone.
inline std::size_t lastOf(const std::uint8_t* data, std::size_t begin, std::size_t end,
                          std::uint8_t value) {
    const std::uint64_t pattern = 0x0101010101010101ULL * value;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    std::size_t at = end;
    for (; at - begin >= 8; at -= 8) {
        const std::uint64_t word = loadWord(data + at - 8) ^ pattern;
        // A byte of the word is zero where `value` is: its top bit set in `zeroBytes`.
        if (const std::uint64_t zeroBytes = ~((((word & kLow7) + kLow7) | word) | kLow7))
            return at - 8 + static_cast<std::size_t>(lastByte(zeroBytes));
    }
    while (at > begin) {
        if (data[--at] == value)
            return at;
    }
    return kNone;
}

#if !defined(__SSE2__)
// One bit per 8 bytes of a word read from memory: bit k is set when the k-th byte in memory is
// not zero.
inline unsigned nonZeroBytes(std::uint64_t word) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t high = (((word & kLow7) + kLow7) | word) & ~kLow7;
    // Gathers bit 7 of each byte, lowest-valued byte first, into the top byte.
    const auto bits = static_cast<unsigned>(((high >> 7) * 0x0102040810204080ULL) >> 56);
    if constexpr (std::endian::native == std::endian::little)
        return bits;
    unsigned reversed = 0;
    for (int k = 0; k < 8; ++k)
        reversed |= ((bits >> k) & 1U) << (7 - k);
    return reversed;
}
#endif

// Bit k is set where the k-th of 64 bytes from `first` equals the k-th from `second`.
inline std::uint64_t equalBytes64(const std::uint8_t* first, const std::uint8_t* second) {
#if defined(__SSE2__)
    std::uint64_t equal = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * part));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * part));
        const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        equal |= std::uint64_t{bits} << (16 * part);
    }
    return equal;
#else
    std::uint64_t differ = 0;
    for (int part = 0; part < 8; ++part) {
        const std::uint64_t word = loadWord(first + 8 * part) ^ loadWord(second + 8 * part);
        differ |= std::uint64_t{nonZeroBytes(word)} << (8 * part);
    }
    return ~differ;
#endif
}

inline constexpr std::array<std::uint8_t, 64> kZeroBytes{};

} // namespace mendrel::ips::creator
