#pragma once

#include "ips/PatchFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel::ips::testing {

// The first position that no record can write: one past the end of the longest record at the
// last offset.
inline constexpr std::uint64_t kReach = std::uint64_t{kMaxOffset} + kMaxRecordSize;

using ByteVector = std::vector<std::uint8_t>;

inline ByteVector bytesOf(std::string_view text) {
    return ByteVector(text.begin(), text.end());
}

// Small inputs of the patch maker written as patterns: digits 0-2 are bytes of that value, and
// letters a-c the bytes 0x80-0x82, which no such target holds, so that a source shows at a glance
// where it differs from its target (kChanged added to the target's byte).
inline constexpr std::uint8_t kChanged = 0x80;

inline ByteVector fromPattern(std::string_view pattern) {
    ByteVector bytes;
    for (const char symbol : pattern)
        bytes.push_back(
            static_cast<std::uint8_t>(symbol >= 'a' ? kChanged + (symbol - 'a') : symbol - '0'));
    return bytes;
}

// The bytes as a pattern; a byte that has no symbol is written <decimal>.
inline std::string patternOf(const ByteVector& bytes) {
    std::string pattern;
    for (const std::uint8_t byte : bytes) {
        if (byte < 3)
            pattern += static_cast<char>('0' + byte);
        else if (byte >= kChanged && byte < kChanged + 3)
            pattern += static_cast<char>('a' + (byte - kChanged));
        else
            pattern.append("<").append(std::to_string(byte)).append(">");
    }
    return pattern;
}

// Writes patches byte by byte, including malformed ones.
class PatchBuilder {
public:
    PatchBuilder() { raw(ByteVector(kHeader.begin(), kHeader.end())); }

    PatchBuilder& literal(std::uint32_t offset, const ByteVector& bytes) {
        header(offset, static_cast<std::uint32_t>(bytes.size()));
        return raw(bytes);
    }
    PatchBuilder& run(std::uint32_t offset, std::uint32_t count, std::uint8_t value) {
        header(offset, 0);
        return raw(
            {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), value});
    }
    PatchBuilder& raw(const ByteVector& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    PatchBuilder& endMarker() { return raw(ByteVector(kEndMarker.begin(), kEndMarker.end())); }
    ByteVector end(std::optional<std::uint32_t> truncation = {}) {
        endMarker();
        if (truncation)
            raw(big3(*truncation));
        return m_bytes;
    }
    ByteVector bytes() const { return m_bytes; }

private:
    static ByteVector big3(std::uint32_t value) {
        return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value)};
    }
    void header(std::uint32_t offset, std::uint32_t size) {
        raw(big3(offset));
        raw({static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    }

    ByteVector m_bytes;
};

} // namespace mendrel::ips::testing
