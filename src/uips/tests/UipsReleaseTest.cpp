// uips.exe i with the texts of a patch's release beside it: what they name of the file to patch,
// as the tool tells it, and which texts it reads.
#include "ToolTesting.h"
#include "UipsProcess.h"
#include "ips/tests/PatchTesting.h"
#include "ips/tests/RomImages.h"
#include "uips/Checksums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mendrel::uips {
namespace {

using ips::testing::bytesOf;
using ips::testing::ByteVector;
using testing::linesOf;
using testing::Outcome;
using testing::UipsTool;

// The tool's lines that begin with `key`.
std::vector<std::string> linesWith(const Outcome& outcome, const std::string& key) {
    std::vector<std::string> found;
    for (const std::string& line : linesOf(outcome.out)) {
        if (line.starts_with(key + ": "))
            found.push_back(line);
    }
    return found;
}

class ReleaseText : public UipsTool {
protected:
    void SetUp() override {
        UipsTool::SetUp();
        // A fix of a few scattered bytes: the patch itself says nothing of a copier header.
        write("old.smc", m_rom);
        write("new.smc", ips::testing::fixed(m_rom));
        ASSERT_EQ(uips({"c", "fix.ips", "old.smc", "new.smc"}).exitCode, 0);
    }

    Outcome check(const ByteVector& file) {
        write("game.smc", file);
        Outcome outcome = uips({"i", "fix.ips", "game.smc"});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return outcome;
    }

    const ByteVector m_rom = ips::testing::snesRom(256 * 1024, ips::testing::Mapping::LoRom, 9);
    const Checksums m_sums = checksumsOf(m_rom);
};

TEST_F(ReleaseText, thatNamesTheRomIsToldMatched) {
    write("readme.txt", bytesOf("Apply to Some Game (USA).sfc\nCRC32: " + m_sums.crc32 +
                                "\nSHA-1: " + m_sums.sha1 + "\n"));

    const Outcome outcome = check(m_rom);

    EXPECT_EQ(linesWith(outcome, "readme-base"),
              std::vector<std::string>{"readme-base: match (readme.txt) crc32 " + m_sums.crc32});
    EXPECT_EQ(linesWith(outcome, "file-sha1"),
              std::vector<std::string>{"file-sha1: " + m_sums.sha1});
    EXPECT_TRUE(linesWith(outcome, "headerless-sha1").empty());
    EXPECT_TRUE(linesWith(outcome, "copier-header").empty());
}

// The headered dump of the named ROM: the checksums without its header are told, the match is
// one without the header, and the patch, for the ROM without it, is to be applied past it.
TEST_F(ReleaseText, thatNamesTheRomWithoutTheFilesHeaderTellsTheFittingOption) {
    write("readme.txt", bytesOf("ROM SHA-1: " + m_sums.sha1 + "\n"));

    const Outcome outcome = check(ips::testing::withCopierHeader(m_rom));

    EXPECT_EQ(linesWith(outcome, "headerless-sha1"),
              std::vector<std::string>{"headerless-sha1: " + m_sums.sha1});
    EXPECT_EQ(
        linesWith(outcome, "readme-base"),
        std::vector<std::string>{"readme-base: headerless-match (readme.txt) sha1 " + m_sums.sha1});
    EXPECT_EQ(linesWith(outcome, "copier-header"),
              std::vector<std::string>{"copier-header: add (readme.txt names the sha1 " +
                                       m_sums.sha1 +
                                       " of the file without its 512-byte copier header)"});
}

TEST_F(ReleaseText, thatNamesAnotherRomIsToldWithEveryValue) {
    const Checksums other =
        checksumsOf(ips::testing::snesRom(256 * 1024, ips::testing::Mapping::LoRom, 10));
    write("readme.txt", bytesOf("CRC32: " + other.crc32 + "\nMD5: " + other.md5 + "\n"));

    const Outcome outcome = check(m_rom);

    EXPECT_EQ(linesWith(outcome, "readme-base"),
              std::vector<std::string>{"readme-base: mismatch (readme.txt) crc32 " + other.crc32 +
                                       " md5 " + other.md5});
}

TEST_F(ReleaseText, namingTheResultConfirmsIt) {
    const Checksums result = checksumsOf(ips::testing::fixed(m_rom));
    write("fix.txt", bytesOf("Original ROM CRC32: " + m_sums.crc32 +
                             "\nPatched ROM CRC32: " + result.crc32 + "\n"));

    const Outcome outcome = check(m_rom);

    EXPECT_EQ(linesWith(outcome, "readme-result"),
              std::vector<std::string>{"readme-result: match (fix.txt) crc32 " + result.crc32});
}

// The patch's own text is nearer than a readme, a readme nearer than any other text; a text too
// large to be a readme is not read.
TEST_F(ReleaseText, theNearestTextThatNamesChecksumsIsRead) {
    const Checksums other =
        checksumsOf(ips::testing::snesRom(256 * 1024, ips::testing::Mapping::LoRom, 11));
    const std::string naming = "CRC32: " + m_sums.crc32 + "\n";
    const std::string misnaming = "CRC32: " + other.crc32 + "\n";
    write("notes.txt", bytesOf(misnaming));
    EXPECT_EQ(linesWith(check(m_rom), "readme-base"),
              std::vector<std::string>{"readme-base: mismatch (notes.txt) crc32 " + other.crc32});

    write("README", bytesOf(naming));
    EXPECT_EQ(linesWith(check(m_rom), "readme-base"),
              std::vector<std::string>{"readme-base: match (README) crc32 " + m_sums.crc32});

    write("Fix.TXT", bytesOf(misnaming));
    EXPECT_EQ(linesWith(check(m_rom), "readme-base"),
              std::vector<std::string>{"readme-base: mismatch (Fix.TXT) crc32 " + other.crc32});

    std::string huge(std::size_t{1} << 20, ' ');
    huge += misnaming;
    write("Fix.TXT", bytesOf(huge));
    EXPECT_EQ(linesWith(check(m_rom), "readme-base"),
              std::vector<std::string>{"readme-base: match (README) crc32 " + m_sums.crc32});
}

// Without a text that names checksums, or for a patch read from standard input, nothing is said.
TEST_F(ReleaseText, nothingNamedNothingSaid) {
    write("readme.txt",
          bytesOf("A fix for the second level.\nThe CRC check at $80A000 is gone.\n"));
    EXPECT_TRUE(linesWith(check(m_rom), "readme-base").empty());
    write("readme.txt", bytesOf("CRC32: " + m_sums.crc32 + "\n"));
    EXPECT_EQ(shell("\"$UIPS\" i - game.smc < fix.ips > out.txt"), 0);
    EXPECT_EQ(testing::readText(path("out.txt")).find("readme"), std::string::npos);
}

} // namespace
} // namespace mendrel::uips
