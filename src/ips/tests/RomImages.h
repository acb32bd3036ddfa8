#pragma once

#include "ips/tests/PatchTesting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>

// SNES cartridge images made in the tests, with and without the 512-byte header of old copiers,
// and the kinds of change that patches for them make.
namespace mendrel::ips::testing {

enum class Mapping { LoRom, HiRom };

inline constexpr std::size_t kCopierHeaderSize = 512;

// Where the internal header lies in an image without a copier header.
inline std::size_t internalHeaderAt(Mapping mapping) {
    return mapping == Mapping::LoRom ? 0x7FC0 : 0xFFC0;
}

// Code-like random blocks, text, and padding of zeros and of 0xFF, in blocks of 1-8 KiB.
inline ByteVector romContents(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    ByteVector bytes(size);
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(size - at, 1024 + random() % 7168);
        const unsigned kind = random() % 4;
        for (std::size_t i = at; i < at + length; ++i) {
            if (kind == 0)
                bytes[i] = 0x00;
            else if (kind == 1)
                bytes[i] = 0xFF;
            else if (kind == 2)
                bytes[i] = static_cast<std::uint8_t>(i % 12 == 11 ? 0 : 'A' + random() % 26);
            else
                bytes[i] = static_cast<std::uint8_t>(random());
        }
        at += length;
    }
    return bytes;
}

// Sets the checksum and its complement of an image without a copier header: the sum of all its
// bytes, counted with the complement 0xFFFF and the checksum 0 in their places.
inline void writeChecksum(ByteVector& rom, Mapping mapping) {
    const std::size_t at = internalHeaderAt(mapping) + 0x1C;
    rom[at] = 0xFF;
    rom[at + 1] = 0xFF;
    rom[at + 2] = 0;
    rom[at + 3] = 0;
    unsigned sum = 0;
    for (const std::uint8_t byte : rom)
        sum += byte;
    const unsigned checksum = sum & 0xFFFF;
    const unsigned complement = checksum ^ 0xFFFF;
    rom[at] = static_cast<std::uint8_t>(complement);
    rom[at + 1] = static_cast<std::uint8_t>(complement >> 8);
    rom[at + 2] = static_cast<std::uint8_t>(checksum);
    rom[at + 3] = static_cast<std::uint8_t>(checksum >> 8);
}

// Where the game's script lies: 16 KiB of words and their ends.
inline constexpr std::size_t kScriptAt = 0x30000;
inline constexpr std::size_t kScriptSize = 0x4000;

// An image of `size` bytes (a power of two, at least 256 KiB) without a copier header, with a
// script and a valid internal header: title, map mode, ROM size, checksum and complement.
inline ByteVector snesRom(std::size_t size, Mapping mapping, unsigned seed) {
    ByteVector rom = romContents(size, seed);
    std::mt19937 random(seed);
    for (std::size_t at = kScriptAt; at < kScriptAt + kScriptSize; ++at)
        rom[at] = static_cast<std::uint8_t>(random() % 9 == 0 ? 0 : 'A' + random() % 26);
    const std::size_t header = internalHeaderAt(mapping);
    constexpr std::string_view kTitle = "MENDREL TEST CART    ";
    std::copy(kTitle.begin(), kTitle.end(), rom.begin() + static_cast<std::ptrdiff_t>(header));
    rom[header + 0x15] = mapping == Mapping::LoRom ? 0x20 : 0x21;
    rom[header + 0x16] = 0x00;
    unsigned sizeCode = 0;
    while ((std::size_t{1024} << sizeCode) < size)
        ++sizeCode;
    rom[header + 0x17] = static_cast<std::uint8_t>(sizeCode);
    writeChecksum(rom, mapping);
    return rom;
}

// The image behind the header a copier writes: its size in 8 KiB units, and the marks of a
// Super Magicom at bytes 8 and 9.
inline ByteVector withCopierHeader(const ByteVector& rom) {
    ByteVector headered(kCopierHeaderSize + rom.size(), 0);
    std::copy(rom.begin(), rom.end(), headered.begin() + kCopierHeaderSize);
    const std::size_t units = rom.size() / 8192;
    headered[0] = static_cast<std::uint8_t>(units);
    headered[1] = static_cast<std::uint8_t>(units >> 8);
    headered[8] = 0xAA;
    headered[9] = 0xBB;
    headered[10] = 0x04;
    return headered;
}

// A translation: the script rewritten, most bytes changed, single ones left between them, which
// a patch maker bridges inside its records. The checksum is left as it was.
inline ByteVector translated(ByteVector rom) {
    std::mt19937 random(11);
    for (std::size_t i = kScriptAt; i < kScriptAt + kScriptSize; ++i) {
        if (i % 5 != 2)
            rom[i] = static_cast<std::uint8_t>('a' + random() % 26);
    }
    return rom;
}

// A fix of a few bytes in scattered places, the checksum left as it was.
inline ByteVector fixed(ByteVector rom) {
    for (std::size_t at = 0x1234; at < rom.size(); at += 0x9876)
        rom[at] ^= 0x5A;
    return rom;
}

// Only the checksum and its complement, set right after a byte of code was changed.
inline ByteVector withNewChecksum(ByteVector rom, Mapping mapping) {
    ByteVector changed = rom;
    changed[0x4000] ^= 0xFF;
    writeChecksum(changed, mapping);
    const std::size_t at = internalHeaderAt(mapping) + 0x1C;
    std::copy_n(changed.begin() + static_cast<std::ptrdiff_t>(at), 4,
                rom.begin() + static_cast<std::ptrdiff_t>(at));
    return rom;
}

// Twice the size, the new half filled with more of the same kind of contents.
inline ByteVector expanded(ByteVector rom) {
    const ByteVector more = romContents(rom.size(), 77);
    rom.insert(rom.end(), more.begin(), more.end());
    return rom;
}

} // namespace mendrel::ips::testing
