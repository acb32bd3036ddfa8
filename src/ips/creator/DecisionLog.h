#pragma once

// The patch maker's record of its choices, read back to lay out the records.

#include "ips/creator/ByteScan.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace mendrel::ips::creator {

// Per needed position, how much f grew there and whether a run record achieved it: one nibble
// each, with the rare large steps kept aside. Read back last-in, first-out. The number of needed
// positions is known before the first push, so the nibbles lie in one block allocated once: each
// push and pop is a plain index, with no growth to check.
class DecisionLog {
public:
    explicit DecisionLog(std::size_t capacity)
        : m_nibbles(std::make_unique_for_overwrite<std::uint8_t[]>(capacity / 2 + 1))
        , m_capacity(capacity) {}

    void push(std::uint32_t step, bool run) {
        assert(m_count < m_capacity);
        const auto code = static_cast<std::uint8_t>(std::min(step, kEscape));
        if (code == kEscape)
            keepLargeStep(step);
        const auto nibble = static_cast<std::uint8_t>(code | (run ? kRunBit : 0));
        std::uint8_t& slot = m_nibbles[m_count / 2];
        slot = m_count % 2 == 0 ? nibble : static_cast<std::uint8_t>(slot | (nibble << 4));
        ++m_count;
    }

    // Pushes `count` equal small steps.
    void pushRepeated(std::uint32_t step, bool run, std::size_t count) {
        assert(step < kEscape && m_count + count <= m_capacity);
        const auto nibble = static_cast<std::uint8_t>(step | (run ? kRunBit : 0));
        if (count > 0 && m_count % 2 != 0) {
            push(step, run);
            --count;
        }
        std::memset(&m_nibbles[m_count / 2], nibble | (nibble << 4), count / 2);
        m_count += count / 2 * 2;
        if (count % 2 != 0)
            push(step, run);
    }

    // Pops up to `limit` entries from the top as long as they are this small step, and says how
    // many.
    std::size_t popRepeated(std::uint32_t step, bool run, std::size_t limit) {
        assert(step < kEscape);
        const auto nibble = static_cast<std::uint8_t>(step | (run ? kRunBit : 0));
        const auto pair = static_cast<std::uint8_t>(nibble | (nibble << 4));
        std::size_t popped = 0;
        if (popped < limit && m_count % 2 != 0 && topNibble() == nibble) {
            --m_count;
            ++popped;
        }
        // Whole bytes below it.
        if (m_count % 2 == 0 && limit - popped >= 2) {
            const std::size_t byte = m_count / 2;
            const std::size_t room = std::min((limit - popped) / 2, byte);
            const std::size_t first = equalRunBegin(m_nibbles.get(), byte - room, byte, pair);
            m_count -= 2 * (byte - first);
            popped += 2 * (byte - first);
        }
        if (popped < limit && m_count > 0 && topNibble() == nibble) {
            --m_count;
            ++popped;
        }
        return popped;
    }

    // Pops `count` entries from the top and says how much they add up to.
    std::uint64_t popSteps(std::size_t count) {
        assert(count <= m_count);
        std::uint64_t sum = 0;
        std::size_t large = 0;
        const auto take = [&](std::uint8_t nibble) {
            const std::uint8_t code = nibble & kEscape;
            sum += code == kEscape ? 0 : code;
            large += code == kEscape ? 1 : 0;
        };
        if (count > 0 && m_count % 2 != 0) {
            take(topNibble());
            --m_count;
            --count;
        }
        // Whole bytes below it, two entries each.
        for (; count >= 2; count -= 2) {
            const std::uint8_t pair = m_nibbles[m_count / 2 - 1];
            take(pair & 0xF);
            take(pair >> 4);
            m_count -= 2;
        }
        if (count > 0) {
            take(topNibble());
            --m_count;
        }
        for (; large > 0; --large) {
            sum += m_largeSteps.back();
            m_largeSteps.pop_back();
        }
        return sum;
    }

    std::pair<std::uint32_t, bool> pop() {
        assert(m_count > 0);
        const std::uint8_t nibble = topNibble();
        --m_count;
        std::uint32_t step = nibble & kEscape;
        if (step == kEscape) {
            step = m_largeSteps.back();
            m_largeSteps.pop_back();
        }
        return {step, (nibble & kRunBit) != 0};
    }

private:
    static constexpr std::uint32_t kEscape = 7;
    static constexpr std::uint8_t kRunBit = 8;

    // Out of line: with the vector's growth inside it, push (once per needed position) was too
    // large for the compiler to inline into the maker's pass.
    [[gnu::noinline]] void keepLargeStep(std::uint32_t step) { m_largeSteps.push_back(step); }

    std::uint8_t topNibble() const {
        const std::uint8_t slot = m_nibbles[(m_count - 1) / 2];
        return m_count % 2 != 0 ? slot & 0xF : slot >> 4;
    }

    std::unique_ptr<std::uint8_t[]> m_nibbles;
    [[maybe_unused]] std::size_t m_capacity; // only asserted on
    std::vector<std::uint32_t> m_largeSteps;
    std::size_t m_count = 0;
};

} // namespace mendrel::ips::creator
