#pragma once

// The positions of the target that a patch must write.

#include "ips/PatchFormat.h"
#include "ips/creator/ByteScan.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <span>
#include <vector>

namespace mendrel::ips::creator {

// How many bits of `word` are set, in a few instructions: std::popcount calls into the runtime
// where the processor's own instruction may not be used (the x86-64 baseline lacks it).
inline std::size_t bitCount(std::uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555ULL;
    word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::size_t>((word * 0x0101010101010101ULL) >> 56);
}

// Told, as the comparison goes, that no byte of any source before `offset` is read again, so
// that the memory holding them can be given back.
using ComparedUpTo = std::function<void(std::size_t offset)>;

// The positions that must be written, one bit each (2 MiB for 16 MiB), found in one pass 64
// bytes at a time. The sources' lengths cut the target into segments; within one, every source
// either has all its bytes or none of them.
class NeededPositions {
public:
    NeededPositions(std::span<const Bytes> sources, Bytes target,
                    const ComparedUpTo& comparedUpTo = {})
        : m_size(target.size())
        , m_bits((target.size() + 63) / 64, 0) {
        const std::size_t size = target.size();
        std::vector<std::size_t> cuts = {0, size};
        bool anyShorter = false;
        for (const Bytes source : sources) {
            if (source.size() < size) {
                cuts.push_back(source.size());
                anyShorter = true;
            }
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::vector<const std::uint8_t*> longer;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            const std::size_t begin = cuts[i];
            const std::size_t end = cuts[i + 1];
            longer.clear();
            bool segmentHasShorter = false;
            for (const Bytes source : sources) {
                if (source.size() >= end)
                    longer.push_back(source.data());
                else
                    segmentHasShorter = true;
            }
            for (std::size_t from = begin; from < end;) {
                const std::size_t to = std::min(end, (from / kPiece + 1) * kPiece);
                mark(target.data(), longer, segmentHasShorter, from, to);
                if (comparedUpTo)
                    comparedUpTo(to);
                from = to;
            }
        }
        // A source too short for the target only reaches its full length through a record that
        // ends exactly there.
        if (anyShorter)
            m_bits[(size - 1) / 64] |= std::uint64_t{1} << ((size - 1) % 64);
    }

    // How many positions are needed.
    std::size_t count() const {
        std::size_t count = 0;
        for (const std::uint64_t word : m_bits)
            count += bitCount(word);
        return count;
    }

    bool isNeeded(std::size_t at) const { return (m_bits[at / 64] >> (at % 64)) & 1; }

    // How many positions in [from, to) are needed.
    std::size_t count(std::size_t from, std::size_t to) const {
        if (from >= to)
            return 0;
        const std::size_t first = from / 64;
        const std::size_t last = (to - 1) / 64;
        const std::uint64_t head = ~std::uint64_t{0} << (from % 64);
        const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (to - 1) % 64);
        if (first == last)
            return bitCount(m_bits[first] & head & tail);
        std::size_t count = bitCount(m_bits[first] & head);
        for (std::size_t word = first + 1; word < last; ++word)
            count += bitCount(m_bits[word]);
        return count + bitCount(m_bits[last] & tail);
    }

    // The first needed position at or after `from`, or the target's size when there is none.
    std::size_t next(std::size_t from) const { return findForward(from, m_size, true); }

    // The last needed position before `before`, or kNone.
    std::size_t previous(std::size_t before) const { return findBackward(before, 0, true); }

    // The first position in [from, limit) that need not be written, or `limit`.
    std::size_t nextUnneeded(std::size_t from, std::size_t limit) const {
        return findForward(from, limit, false);
    }

    // The first of the needed positions in [floor, at) that lie just before `at`, all of them.
    std::size_t firstOfNeededRow(std::size_t at, std::size_t floor) const {
        if (at <= floor)
            return at;
        const std::size_t unneeded = findBackward(at, floor, false);
        return unneeded == kNone ? floor : unneeded + 1;
    }

private:
    // How much of the sources is compared between two calls of ComparedUpTo.
    static constexpr std::size_t kPiece = std::size_t{64} << 10;

    void mark(const std::uint8_t* target, const std::vector<const std::uint8_t*>& longer,
              bool anyShorter, std::size_t begin, std::size_t end) {
        // Where a byte is needed: some source differs, or one has none and the target is not 0.
        std::size_t at = begin;
        for (; at < end && at % 64 != 0; ++at)
            markByte(target, longer, anyShorter, at);
        for (; end - at >= 64; at += 64) {
            std::uint64_t unchanged =
                anyShorter ? equalBytes64(target + at, kZeroBytes.data()) : ~std::uint64_t{0};
            for (const std::uint8_t* source : longer)
                unchanged &= equalBytes64(source + at, target + at);
            m_bits[at / 64] |= ~unchanged;
        }
        for (; at < end; ++at)
            markByte(target, longer, anyShorter, at);
    }

    void markByte(const std::uint8_t* target, const std::vector<const std::uint8_t*>& longer,
                  bool anyShorter, std::size_t at) {
        const std::uint8_t byte = target[at];
        const bool needed =
            (anyShorter && byte != 0) ||
            std::any_of(longer.begin(), longer.end(),
                        [&](const std::uint8_t* source) { return source[at] != byte; });
        if (needed)
            m_bits[at / 64] |= std::uint64_t{1} << (at % 64);
    }

    // The first position in [from, limit) that is needed (or, with `needed` false, is not), or
    // `limit`.
    std::size_t findForward(std::size_t from, std::size_t limit, bool needed) const {
        limit = std::min(limit, m_size);
        if (from >= limit)
            return limit;
        const std::uint64_t flip = needed ? 0 : ~std::uint64_t{0};
        std::size_t word = from / 64;
        std::uint64_t bits = (m_bits[word] ^ flip) & (~std::uint64_t{0} << (from % 64));
        while (bits == 0) {
            if (++word * 64 >= limit)
                return limit;
            bits = m_bits[word] ^ flip;
        }
        return std::min(limit, word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
    }

    // The last position in [floor, before) that is needed (or, with `needed` false, is not), or
    // kNone.
    std::size_t findBackward(std::size_t before, std::size_t floor, bool needed) const {
        before = std::min(before, m_size);
        if (before <= floor)
            return kNone;
        const std::uint64_t flip = needed ? 0 : ~std::uint64_t{0};
        const std::size_t last = before - 1;
        std::size_t word = last / 64;
        std::uint64_t bits = (m_bits[word] ^ flip) & (~std::uint64_t{0} >> (63 - last % 64));
        while (bits == 0) {
            if (word * 64 <= floor)
                return kNone;
            bits = m_bits[--word] ^ flip;
        }
        const std::size_t found = word * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits));
        return found >= floor ? found : kNone;
    }

    std::size_t m_size;
    std::vector<std::uint64_t> m_bits;
};

} // namespace mendrel::ips::creator
