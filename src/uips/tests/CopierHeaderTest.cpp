// Patches made for a ROM with a copier header and for one without, checked against files of
// either layout (uips.exe i PATCH FILE), and applied with --header.

#include "ToolTesting.h"
#include "UipsProcess.h"
#include "ips/tests/RomImages.h"
#include "testing/gtest/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mendrel::uips {
namespace {

using ips::testing::ByteVector;
using ips::testing::Mapping;
using ips::testing::withCopierHeader;
using testing::linesOf;
using testing::Outcome;
using testing::UipsTool;

enum class Change { Translation, Fix, ChecksumOnly, Expansion };

struct HeaderCase {
    std::string name;
    Mapping mapping;
    Change change;
    bool patchForHeader; // the patch was made between images with a copier header
    bool fileHasHeader;
    // The copier-header line's option and a word of its evidence, or empty where the tool must
    // say nothing.
    std::string fix;
    std::string evidence;
};

using mendrel::testing::PrintTo;

ByteVector changedRom(const ByteVector& rom, Mapping mapping, Change change) {
    switch (change) {
    case Change::Translation:
        return ips::testing::translated(rom);
    case Change::Fix:
        return ips::testing::fixed(rom);
    case Change::ChecksumOnly:
        return ips::testing::withNewChecksum(rom, mapping);
    case Change::Expansion:
        return ips::testing::expanded(rom);
    }
    return rom;
}

struct ChangeKind {
    const char* name;
    Change change;
    const char* evidence; // where the patch tells its layout, or empty when it does not
};

HeaderCase headerCase(Mapping mapping, const ChangeKind& kind, bool patchForHeader,
                      bool fileHasHeader) {
    const bool mismatch = patchForHeader != fileHasHeader && *kind.evidence;
    std::string name = std::string(mapping == Mapping::LoRom ? "loRom_" : "hiRom_") + kind.name +
                       (patchForHeader ? "_patchWithHeader" : "_patchWithout") +
                       (fileHasHeader ? "_fileWithHeader" : "_fileWithout");
    const char* fix = !mismatch ? "" : fileHasHeader ? "add" : "skip";
    return {std::move(name),
            mapping,
            kind.change,
            patchForHeader,
            fileHasHeader,
            fix,
            mismatch ? kind.evidence : ""};
}

// Every change for both mappings, each patch layout against each file layout. The tool speaks
// only where the layouts differ and the patch gives its own away: by the checksum it writes, by
// the bytes it carries unchanged, or by the size it gives the file. A fix of a few scattered
// bytes that leaves the checksum alone gives nothing away, and the tool stays silent.
std::vector<HeaderCase> headerCases() {
    const ChangeKind kinds[] = {{"translation", Change::Translation, "of the bytes it writes"},
                                {"fix", Change::Fix, ""},
                                {"checksumOnly", Change::ChecksumOnly, "internal checksum"},
                                {"expansion", Change::Expansion, "bytes long"}};
    std::vector<HeaderCase> cases;
    for (const Mapping mapping : {Mapping::LoRom, Mapping::HiRom}) {
        for (const ChangeKind& kind : kinds) {
            for (const bool patchForHeader : {false, true}) {
                for (const bool fileHasHeader : {false, true})
                    cases.push_back(headerCase(mapping, kind, patchForHeader, fileHasHeader));
            }
        }
    }
    return cases;
}

class CopierHeader : public UipsTool, public ::testing::WithParamInterface<HeaderCase> {
protected:
    static std::string headerLine(const Outcome& checked) {
        for (const std::string& line : linesOf(checked.out)) {
            if (line.starts_with("copier-header: "))
                return line;
        }
        return {};
    }
};

TEST_P(CopierHeader, isToldWhenStrongAndAppliedToFit) {
    const HeaderCase& test = GetParam();
    const std::size_t size = test.mapping == Mapping::LoRom ? 256 * 1024 : 512 * 1024;
    const ByteVector rom = ips::testing::snesRom(size, test.mapping, 7);
    const ByteVector target = changedRom(rom, test.mapping, test.change);
    const auto layout = [](const ByteVector& image, bool header) {
        return header ? withCopierHeader(image) : image;
    };
    write("old.smc", layout(rom, test.patchForHeader));
    write("new.smc", layout(target, test.patchForHeader));
    ASSERT_EQ(uips({"c", "fix.ips", "old.smc", "new.smc"}).exitCode, 0);
    write("game.smc", layout(rom, test.fileHasHeader));

    const Outcome checked = uips({"i", "fix.ips", "game.smc"});
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    const std::string line = headerLine(checked);
    if (test.fix.empty()) {
        EXPECT_EQ(line, "") << "nothing to say, or too little evidence";
    } else {
        EXPECT_TRUE(line.starts_with("copier-header: " + test.fix + " (")) << checked.out;
        EXPECT_NE(line.find(test.evidence), std::string::npos) << line;
    }

    // Whatever was said, the right option makes the file the target in its own layout, and
    // leaving the header as it is writes it 512 bytes off.
    const std::string fitting = test.patchForHeader == test.fileHasHeader ? "keep"
                                : test.fileHasHeader                      ? "add"
                                                                          : "skip";
    ByteVector expected = layout(target, test.fileHasHeader);
    if (test.fileHasHeader && !test.patchForHeader) {
        // A patch made without the header leaves the file's own header as it was.
        const ByteVector old = layout(rom, true);
        std::copy_n(old.begin(), ips::testing::kCopierHeaderSize, expected.begin());
    }
    const Outcome applied = uips({"a", "--header=" + fitting, "fix.ips", "game.smc", "fit.smc"});
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_TRUE(read("fit.smc") == expected);
    if (fitting != "keep") {
        ASSERT_EQ(uips({"a", "fix.ips", "game.smc", "kept.smc"}).exitCode, 0);
        EXPECT_FALSE(read("kept.smc") == expected);
    }
}

INSTANTIATE_TEST_SUITE_P(UipsTool, CopierHeader, ::testing::ValuesIn(headerCases()),
                         [](const auto& test) { return test.param.name; });

// A file whose size leaves a remainder other than 0 or 512 after division by 1024, or that is
// too small for a cartridge, says nothing about a header: nothing is guessed. Nor is it from a
// program whose size is whole kilobytes and a half, patched in its first bytes and grown.
TEST_F(UipsTool, copierHeaderIsNotGuessedFromASizeThatSaysNothing) {
    const ByteVector rom = ips::testing::snesRom(256 * 1024, Mapping::LoRom, 7);
    const ByteVector target = ips::testing::withNewChecksum(rom, Mapping::LoRom);
    write("old.smc", withCopierHeader(rom));
    write("new.smc", withCopierHeader(target));
    ASSERT_EQ(uips({"c", "fix.ips", "old.smc", "new.smc"}).exitCode, 0);

    ByteVector odd = rom;
    odd.resize(rom.size() + 100);
    const ByteVector small(rom.begin(), rom.begin() + 16 * 1024);
    for (const ByteVector& file : {odd, small}) {
        write("game.smc", file);
        const Outcome checked = uips({"i", "fix.ips", "game.smc"});
        ASSERT_EQ(checked.exitCode, 0) << checked.err;
        EXPECT_EQ(checked.out.find("copier-header"), std::string::npos) << checked.out;
    }

    ByteVector program = testing::sample(64 * 1024 + 512, 3);
    program[0] = 'M';
    program[1] = 'Z';
    ByteVector newer = program;
    std::fill_n(newer.begin() + 0x80, 64, 0x11);
    newer.resize(96 * 1024, 0x22);
    write("old.exe", program);
    write("new.exe", newer);
    ASSERT_EQ(uips({"c", "update.ips", "old.exe", "new.exe"}).exitCode, 0);
    {
        const Outcome checked = uips({"i", "update.ips", "old.exe"});
        ASSERT_EQ(checked.exitCode, 0) << checked.err;
        EXPECT_EQ(checked.out.find("copier-header"), std::string::npos) << checked.out;
    }
}

// A patch that cuts the file inside the header that --header=skip leaves out cannot fit a file
// without that header: applying it so is refused with the file untouched (it would leave nothing
// of the file), and the check does not advise it, however strong the other signs.
TEST_F(UipsTool, truncationInsideTheSkippedHeaderIsRefused) {
    const ByteVector rom = ips::testing::snesRom(256 * 1024, Mapping::LoRom, 7);
    write("old.smc", withCopierHeader(rom));
    write("new.smc", withCopierHeader(ips::testing::withNewChecksum(rom, Mapping::LoRom)));
    ASSERT_EQ(uips({"c", "fix.ips", "old.smc", "new.smc"}).exitCode, 0);
    ByteVector cutting = read("fix.ips");
    cutting.insert(cutting.end(), {0x00, 0x01, 0x2C}); // cut to 300 bytes
    write("cut.ips", cutting);
    write("game.smc", rom);

    const Outcome advised = uips({"i", "fix.ips", "game.smc"});
    ASSERT_EQ(advised.exitCode, 0) << advised.err;
    EXPECT_NE(advised.out.find("copier-header: skip"), std::string::npos) << advised.out;
    const Outcome checked = uips({"i", "cut.ips", "game.smc"});
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.out.find("copier-header"), std::string::npos) << checked.out;

    expectFailure(uips({"a", "--header=skip", "cut.ips", "game.smc"}), "cut.ips",
                  "cuts the file to 300 bytes, inside the first 512");
    EXPECT_TRUE(read("game.smc") == rom);
}

TEST_F(UipsTool, headerOptionTakesOnlyItsThreeWords) {
    write("game.smc", ByteVector(1000, 1));
    write("fix.ips", ips::testing::PatchBuilder().literal(600, {2}).end());
    const Outcome refused = uips({"a", "--header=drop", "fix.ips", "game.smc"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--header takes keep, skip or add"), std::string::npos);
    EXPECT_EQ(uips({"i", "--header=skip", "fix.ips"}).exitCode, 1) << "a file name for i";

    // Records moved before the start of the file are left out; the rest lands 512 earlier.
    ASSERT_EQ(uips({"a", "--header=skip", "--", "fix.ips", "game.smc"}).exitCode, 0);
    ByteVector expected(1000, 1);
    expected[88] = 2;
    EXPECT_TRUE(read("game.smc") == expected);
}

} // namespace
} // namespace mendrel::uips
