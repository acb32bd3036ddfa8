#pragma once

// Which byte values occur in a stretch of the target ahead: one bit a value for every block of
// the target, each block read once.

#include "ips/PatchFormat.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mendrel::ips::creator {

// A set of byte values.
class ValueSet {
public:
    bool contains(std::uint8_t value) const { return (m_words[value / 64] >> (value % 64)) & 1; }
    void insert(std::uint8_t value) { m_words[value / 64] |= std::uint64_t{1} << (value % 64); }

    template <typename Visit>
    void forEach(const Visit& visit) const {
        for (std::size_t word = 0; word < m_words.size(); ++word) {
            for (std::uint64_t bits = m_words[word]; bits != 0; bits &= bits - 1)
                visit(static_cast<std::uint8_t>(word * 64 + std::countr_zero(bits)));
        }
    }
    ValueSet& operator|=(const ValueSet& other) {
        for (std::size_t i = 0; i < m_words.size(); ++i)
            m_words[i] |= other.m_words[i];
        return *this;
    }

    // The values of bytes [from, to).
    static ValueSet of(const std::uint8_t* from, const std::uint8_t* to) {
        // A byte a value is the cheapest record per byte read; the bits are gathered after.
        std::array<std::uint8_t, 256> seen{};
        for (const std::uint8_t* at = from; at < to; ++at)
            seen[*at] = 1;
        ValueSet set;
#if defined(__SSE2__)
        for (std::size_t word = 0; word < 4; ++word) {
            std::uint64_t bits = 0;
            for (std::size_t part = 0; part < 4; ++part) {
                const __m128i bytes = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(seen.data() + word * 64 + part * 16));
                const auto mask = static_cast<std::uint32_t>(
                    _mm_movemask_epi8(_mm_cmpgt_epi8(bytes, _mm_setzero_si128())));
                bits |= std::uint64_t{mask} << (part * 16);
            }
            set.m_words[word] = bits;
        }
#else
        for (std::size_t value = 0; value < seen.size(); ++value)
            set.m_words[value / 64] |= std::uint64_t{seen[value]} << (value % 64);
#endif
        return set;
    }

private:
    std::array<std::uint64_t, 4> m_words{};
};

// The values in each block of 2^shift bytes of the target, found when first asked for.
class ValuesAhead {
public:
    ValuesAhead(Bytes target, int shift)
        : m_target(target)
        , m_shift(shift)
        , m_blocks(((target.size() >> shift) + 1)) {}

    // The values that occur in blocks [first, last), or as far as the target goes.
    ValueSet in(std::size_t first, std::size_t last) {
        ValueSet set;
        for (std::size_t block = first; block < last && block < m_blocks.size(); ++block)
            set |= ofBlock(block);
        return set;
    }

private:
    const ValueSet& ofBlock(std::size_t block) {
        Block& entry = m_blocks[block];
        if (!entry.known) {
            const std::size_t from = block << m_shift;
            const std::size_t to = std::min(from + (std::size_t{1} << m_shift), m_target.size());
            entry.values = ValueSet::of(m_target.data() + from, m_target.data() + to);
            entry.known = true;
        }
        return entry.values;
    }

    struct Block {
        ValueSet values;
        bool known = false;
    };

    Bytes m_target;
    int m_shift;
    std::vector<Block> m_blocks;
};

} // namespace mendrel::ips::creator
