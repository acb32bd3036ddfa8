// What a release's readme names, read as the readme says it, and what that says of the file to
// patch. The readmes are written in the styles that hack releases and ROM sites use; others are
// full of hex that is no checksum (code, memory maps, colours, dumps), and must name nothing.
#include "uips/ReleaseNotes.h"

#include "ips/tests/RomImages.h"
#include "testing/gtest/CaseName.h"
#include "uips/Checksums.h"
#include "uips/ReleaseCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace mendrel::uips {
namespace {

using ips::testing::ByteVector;

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Three dumps: the ROM, the same ROM with a copier header, and another game.
struct Dumps {
    ByteVector rom = ips::testing::snesRom(256 * 1024, ips::testing::Mapping::LoRom, 5);
    ByteVector headered = ips::testing::withCopierHeader(rom);
    ByteVector other = ips::testing::snesRom(256 * 1024, ips::testing::Mapping::LoRom, 6);
    Checksums romSums = checksumsOf(rom);
    Checksums headeredSums = checksumsOf(headered);
    Checksums resultSums = checksumsOf(other);
};

const Dumps& dumps() {
    static const Dumps made;
    return made;
}

// A readme template: {crc} {md5} {sha} the ROM's checksums, {hcrc} {hsha} the headered dump's,
// {rcrc} {rsha} the patched result's; in capitals ({CRC}) the same in capitals.
std::string filledIn(std::string text) {
    const Dumps& d = dumps();
    const std::pair<const char*, std::string> fields[] = {
        {"crc", d.romSums.crc32},       {"md5", d.romSums.md5},        {"sha", d.romSums.sha1},
        {"hcrc", d.headeredSums.crc32}, {"hsha", d.headeredSums.sha1}, {"rcrc", d.resultSums.crc32},
        {"rsha", d.resultSums.sha1}};
    for (const auto& [name, value] : fields) {
        for (const bool capitals : {false, true}) {
            const std::string field = "{" + (capitals ? upper(name) : std::string(name)) + "}";
            for (std::size_t at; (at = text.find(field)) != std::string::npos;)
                text.replace(at, field.size(), capitals ? upper(value) : value);
        }
    }
    return text;
}

std::string findingOf(const std::optional<BaseVerdict>& verdict) {
    if (!verdict)
        return "none";
    switch (verdict->finding) {
    case BaseFinding::Match:
        return "match";
    case BaseFinding::HeaderlessMatch:
        return "headerless";
    case BaseFinding::Mismatch:
        break;
    }
    return "mismatch";
}

struct StyleCase {
    std::string name;
    std::string readme;
    // What it says of the ROM, of the headered dump and of another game: "match", "headerless",
    // "mismatch" or "none".
    std::string ofRom;
    std::string ofHeadered;
    std::string ofOther;
    int results = 0; // result checksums named
};

using mendrel::testing::PrintTo;

class ReleaseStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(ReleaseStyle, namesTheRomAndTellsEachDumpApart) {
    const StyleCase& test = GetParam();
    const Dumps& d = dumps();
    const ReleaseText text{"readme.txt", namedChecksums(filledIn(test.readme))};
    ASSERT_FALSE(text.checksums.empty()) << filledIn(test.readme);

    EXPECT_EQ(findingOf(baseVerdict(text, identify(d.rom))), test.ofRom);
    EXPECT_EQ(findingOf(baseVerdict(text, identify(d.headered))), test.ofHeadered);
    EXPECT_EQ(findingOf(baseVerdict(text, identify(d.other))), test.ofOther);
    EXPECT_EQ(std::count_if(text.checksums.begin(), text.checksums.end(),
                            [](const NamedChecksum& one) { return one.of == ChecksumOf::Result; }),
              test.results);
    if (test.results > 0) {
        EXPECT_TRUE(confirmedResult(text, identify(d.other)).has_value());
        EXPECT_FALSE(confirmedResult(text, identify(d.rom)).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, ReleaseStyle,
    ::testing::Values(
        // A ROM site's block for a dump without a header.
        StyleCase{"romSiteFileAndRom",
                  "ROM / ISO Information:\n"
                  "Database match: Super Mario World (USA)\n"
                  "Database: No-Intro: Super Nintendo Entertainment System (v. 20210222-050638)\n"
                  "File/ROM SHA-1: {SHA}\n"
                  "File/ROM CRC32: {CRC}\n",
                  "match", "headerless", "mismatch"},
        // The same site for a dump with a header: the file as dumped, and the ROM inside it.
        StyleCase{"romSiteHeaderedFile",
                  "Database match: Super Mario World (USA)\n"
                  "File SHA-1: {HSHA}\n"
                  "File CRC32: {HCRC}\n"
                  "ROM SHA-1: {SHA}\n"
                  "ROM CRC32: {CRC}\n",
                  "match", "match", "mismatch"},
        StyleCase{"baseRomWithNameAndCrc", "Base ROM: Super Mario World (USA).sfc CRC32: {CRC}\n",
                  "match", "headerless", "mismatch"},
        StyleCase{"noIntroNameThenHashes",
                  "Apply the patch to:\n"
                  "Super Mario World (USA).sfc\n"
                  "CRC32: {crc}\n"
                  "MD5: {md5}\n"
                  "SHA-1: {sha}\n",
                  "match", "headerless", "mismatch"},
        StyleCase{"lowerCaseWithTabs", "crc32:\t{crc}\nmd5:\t{md5}\nsha1:\t{sha}\n", "match",
                  "headerless", "mismatch"},
        StyleCase{"table",
                  "Name                          CRC32     MD5     SHA-1\n"
                  "Super Mario World (USA).sfc   {CRC}  {MD5}  {SHA}\n",
                  "match", "headerless", "mismatch"},
        StyleCase{"labelAloneAbove", "Original ROM SHA-1:\n    {SHA}\n", "match", "headerless",
                  "mismatch"},
        StyleCase{"equalSigns", "CRC32 = {CRC}   MD5 = {MD5}\n", "match", "headerless", "mismatch"},
        StyleCase{"hyphenatedLabels", "CRC-32: {CRC}\nSHA-1 - {SHA}\n", "match", "headerless",
                  "mismatch"},
        StyleCase{"headerlessInBrackets", "Use an unheadered ROM.\nCRC32 (headerless): {CRC}\n",
                  "match", "headerless", "mismatch"},
        StyleCase{"valueThenItsLayout", "SHA-1: {sha} (headerless)\n", "match", "headerless",
                  "mismatch"},
        // A headered dump's checksum says nothing of a file without a header.
        StyleCase{"headeredOnly", "Patch a headered ROM (CRC32 with header: {HCRC})\n", "none",
                  "match", "none"},
        StyleCase{
            "originalAndPatched",
            "Original ROM CRC32: {CRC}\nPatched ROM CRC32: {RCRC}\nPatched ROM SHA-1: {RSHA}\n",
            "match", "headerless", "mismatch", 2},
        // The patch's own checksum is not the ROM's.
        StyleCase{"patchChecksumBeside", "IPS CRC32: {RCRC}\nROM CRC32: {CRC}\n", "match",
                  "headerless", "mismatch"},
        StyleCase{"markdownList",
                  "## Requirements\n\n* **ROM:** Super Mario World (USA)\n* **CRC32:** `{CRC}`\n"
                  "* **SHA-1:** `{SHA}`\n",
                  "match", "headerless", "mismatch"}),
    [](const auto& test) { return test.param.name; });

struct ReadmeCase {
    std::string name;
    std::string readme;
};

class NoChecksum : public ::testing::TestWithParam<ReadmeCase> {};

// Hex that is an address, a value in code, a colour or a dump, however near a checksum's label it
// stands, is never taken for a checksum: a false "does not match" is as bad as a missed one.
TEST_P(NoChecksum, isNamed) {
    EXPECT_EQ(namedChecksums(GetParam().readme), std::vector<NamedChecksum>{}) << GetParam().readme;
}

INSTANTIATE_TEST_SUITE_P(
    NonChecksumReadmes, NoChecksum,
    ::testing::Values(
        ReadmeCase{"assemblyListing",
                   "; Hook the coin counter\n"
                   "org $00A2B4\n"
                   "    JSL NewRoutine      ; 22 00 80 3F\n"
                   "    LDA #$FF\n"
                   "NewRoutine:\n"
                   "    dd $DEADBEEF\n"
                   "    dd 0x1234ABCD, 0xCAFEBABE\n"
                   "    dw $7FFF, $0000\n"
                   "; The CRC32 routine uses the table at $3FC000, poly EDB88320 (reversed)\n"
                   "; crc32 table: 00000000 77073096 EE0E612C 990951BA\n"
                   "crc_table:\n"
                   "    .dw 0x00000000, 0x77073096\n"},
        ReadmeCase{"ramMap", "RAM map\n"
                             "Address    Size  Description\n"
                             "7E0019     1     Power-up status\n"
                             "7E0DBF     1     Coins\n"
                             "00FFFFC0   32    Internal header, incl. checksum\n"
                             "0x7E0000 - 0x7FFFFF  Work RAM\n"
                             "80008000   2     Reset vector\n"},
        ReadmeCase{"colourTable", "Palette (BGR555): 7FFF 0000 1F00 03E0\n"
                                  "Colours: #FF00FF00 #00FF00FF, &H00FFFFFF\n"
                                  "RGBA 12AB34CD is the sky, FF8800FF the lava\n"},
        ReadmeCase{"hexDump", "00000000  50 41 54 43 48 00 00 10  |PATCH...|\n"
                              "00000010  DEADBEEF CAFEBABE 01234567 89ABCDEF\n"
                              "00000020  0123456789ABCDEF0123456789ABCDEF\n"},
        ReadmeCase{"changelog", "v1.2 (2021-02-22): build 20210222, commit "
                                "3f2e1d0c9b8a7f6e5d4c3b2a1f0e9d8c7b6a5f4e\n"
                                "Fixed the CRC check at $80A000 that locked the game.\n"
                                "SHA-1 checksums of every release are listed in SHA1SUMS.\n"
                                "Internal checksum 0x1A2B, complement E5D4.\n"},
        ReadmeCase{"patchAndArchiveChecksums",
                   "Patch CRC32: 1A2B3C4D\n"
                   "zip MD5: 0123456789abcdef0123456789abcdef\n"
                   "MD5 of the patch: fedcba9876543210fedcba9876543210\n"}),
    [](const auto& test) { return test.param.name; });

} // namespace
} // namespace mendrel::uips
