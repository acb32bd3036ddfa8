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
// each, with the rare large steps kept aside. Read back last-in, first-out.
class DecisionLog {
public:
    void push(std::uint32_t step, bool run) {
        const auto code = static_cast<std::uint8_t>(std::min(step, kEscape));
        if (code == kEscape)
            m_largeSteps.push_back(step);
        const auto nibble = static_cast<std::uint8_t>(code | (run ? kRunBit : 0));
        const std::size_t byte = m_count / 2;
        if (byte % kChunkSize == 0 && m_count % 2 == 0)
            m_chunks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize));
        std::uint8_t& slot = m_chunks[byte / kChunkSize][byte % kChunkSize];
        slot = m_count % 2 == 0 ? nibble : static_cast<std::uint8_t>(slot | (nibble << 4));
        ++m_count;
    }

    // Pushes `count` equal small steps.
    void pushRepeated(std::uint32_t step, bool run, std::size_t count) {
        assert(step < kEscape);
        const auto nibble = static_cast<std::uint8_t>(step | (run ? kRunBit : 0));
        for (; count > 0 && m_count % 2 != 0; --count)
            push(step, run);
        while (count >= 2) {
            // Whole bytes, a chunk at a time.
            const std::size_t byte = m_count / 2;
            if (byte % kChunkSize == 0)
                m_chunks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize));
            const std::size_t bytes = std::min(count / 2, kChunkSize - byte % kChunkSize);
            std::memset(&m_chunks[byte / kChunkSize][byte % kChunkSize], nibble | (nibble << 4),
                        bytes);
            m_count += 2 * bytes;
            count -= 2 * bytes;
        }
        if (count == 1)
            push(step, run);
    }

    // Pops up to `limit` entries from the top as long as they are this small step, and says how
    // many.
    std::size_t popRepeated(std::uint32_t step, bool run, std::size_t limit) {
        assert(step < kEscape);
        const auto nibble = static_cast<std::uint8_t>(step | (run ? kRunBit : 0));
        const auto pair = static_cast<std::uint8_t>(nibble | (nibble << 4));
        std::size_t popped = 0;
        while (popped < limit && m_count > 0) {
            const std::size_t index = m_count - 1;
            const std::uint8_t* chunk = m_chunks[index / 2 / kChunkSize].get();
            const std::size_t byte = index / 2 % kChunkSize;
            if (index % 2 == 1 && limit - popped >= 2 && chunk[byte] == pair) {
                // Whole bytes below it in this chunk.
                const std::size_t room = std::min((limit - popped) / 2, byte + 1);
                const std::size_t first = equalRunBegin(chunk, byte + 1 - room, byte + 1, pair);
                const std::size_t entries = 2 * (byte + 1 - first);
                m_count -= entries;
                popped += entries;
                continue;
            }
            const std::uint8_t slot = chunk[byte];
            if ((index % 2 == 0 ? slot & 0xF : slot >> 4) != nibble)
                break;
            --m_count;
            ++popped;
        }
        return popped;
    }

    std::pair<std::uint32_t, bool> pop() {
        assert(m_count > 0);
        --m_count;
        const std::size_t byte = m_count / 2;
        const std::uint8_t slot = m_chunks[byte / kChunkSize][byte % kChunkSize];
        const std::uint8_t nibble = m_count % 2 == 0 ? slot & 0xF : slot >> 4;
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
    static constexpr std::size_t kChunkSize = std::size_t{1} << 16;

    std::vector<std::unique_ptr<std::uint8_t[]>> m_chunks;
    std::vector<std::uint32_t> m_largeSteps;
    std::size_t m_count = 0;
};

} // namespace mendrel::ips::creator
