#pragma once

#include <string>
#include <string_view>
#include <vector>

// Hack releases name the ROM their patch is for in their own words, in a readme beside the patch:
// "ROM CRC32: B19ED489", "File SHA-1: ...", a table of checksums under a heading. This finds what
// such a text names, conservatively: a checksum counts only where the text plainly labels it, so
// that the addresses, colours, offsets and program code of a readme are never taken for one.
namespace mendrel::uips {

enum class Algorithm { Crc32, Md5, Sha1 };

// What a named checksum is of: the file to patch, or the file once patched.
enum class ChecksumOf { Base, Result };

// Which layout of the file a checksum is of, where the text says: as dumped with a 512-byte copier
// header, or without it; Any where it does not.
enum class HeaderLayout { Any, Headered, Headerless };

struct NamedChecksum {
    Algorithm algorithm;
    std::string value; // lower-case hex
    ChecksumOf of = ChecksumOf::Base;
    HeaderLayout layout = HeaderLayout::Any;

    friend bool operator==(const NamedChecksum&, const NamedChecksum&) = default;
};

// The checksums of ROMs that `text` names, each once, in the order it names them. A hex string of
// exactly 8, 32 or 40 digits counts only as the checksum of its length (CRC32, MD5, SHA-1) that a
// label names: on its own line, with nothing between the two but separators and words that
// describe a ROM ("ROM SHA-1 (headerless): ..."); or on the line before, where that line is the
// label alone ("SHA-1:") or the heading of a table that names two checksums or more. Hex after
// "0x", "$" or "#" is never taken, and neither is the checksum of a patch or an archive.
std::vector<NamedChecksum> namedChecksums(std::string_view text);

// "crc32", "md5" or "sha1".
const char* algorithmWord(Algorithm algorithm);

} // namespace mendrel::uips
