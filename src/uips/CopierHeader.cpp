#include "uips/CopierHeader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <vector>

namespace mendrel::uips {

namespace {

// Smaller files are no cartridge images, whatever their size's remainder.
constexpr std::uint64_t kSmallestRom = 32 * 1024;
// Where a SNES ROM without a copier header keeps its internal checksum: the complement, then
// the checksum, little-endian, at the end of the internal header of a LoROM or a HiROM image.
constexpr std::array<std::int64_t, 2> kChecksumPlaces = {0x7FDC, 0xFFDC};
// Bytes a patch carries unchanged: strong evidence once this many point one way and four times
// as many as point the other.
constexpr std::uint64_t kFewestMatchingBytes = 64;
// Bytes written into the place of a copier header that the file has.
constexpr std::uint64_t kFewestBytesInHeader = 16;

std::string hex(std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value, 16).ptr;
    std::string text = "0x" + std::string(std::begin(digits), end);
    std::transform(text.begin() + 2, text.end(), text.begin() + 2,
                   [](char digit) { return digit >= 'a' ? static_cast<char>(digit - 32) : digit; });
    return text;
}

// The four bytes at one place of the file the patch was made for, as the patch leaves them:
// its own where it writes them, the file's where it does not. `filePlace` is where the file
// holds the first of them.
class WrittenBytes {
public:
    WrittenBytes(std::int64_t place, ips::Bytes file, std::int64_t filePlace)
        : m_place(place) {
        for (std::size_t i = 0; i < m_bytes.size(); ++i) {
            const std::int64_t at = filePlace + static_cast<std::int64_t>(i);
            if (at >= 0 && at < static_cast<std::int64_t>(file.size()))
                m_bytes[i] = file[static_cast<std::size_t>(at)];
        }
    }

    void take(const ips::Record& record) {
        for (std::size_t i = 0; i < m_bytes.size(); ++i) {
            const std::int64_t at = m_place + static_cast<std::int64_t>(i);
            if (at < record.offset || at >= static_cast<std::int64_t>(record.end()))
                continue;
            m_bytes[i] = record.isRun ? record.value
                                      : record.bytes[static_cast<std::size_t>(at - record.offset)];
            m_written |= 1U << i;
        }
    }

    // A checksum's complement and the checksum itself, each the other's bits inverted; unless
    // `fromThePatch` is false, the patch must write at least a byte of each.
    bool holdChecksum(bool fromThePatch = true) const {
        if (fromThePatch && ((m_written & 0x3) == 0 || (m_written & 0xC) == 0))
            return false;
        const unsigned complement = m_bytes[0] | m_bytes[1] << 8;
        const unsigned checksum = m_bytes[2] | m_bytes[3] << 8;
        return (complement ^ checksum) == 0xFFFF;
    }

    std::int64_t place() const { return m_place; }

private:
    std::int64_t m_place;
    std::array<std::uint8_t, 4> m_bytes{};
    unsigned m_written = 0;
};

struct Reading {
    bool fileHasHeader;
    // Where the patch's offsets would put the file's bytes if it were made for the other layout:
    // the file's byte f is the patch's f + offBy.
    std::int64_t offBy;
    HeaderFix fix;

    // "with a 512-byte header" or "without one", for the layout the patch seems made for.
    const char* otherLayout() const {
        return fileHasHeader ? "a ROM without a copier header" : "a ROM with a 512-byte header";
    }
};

enum class Verdict { Fits, Mismatch, Unknown };

struct Evidence {
    Verdict verdict = Verdict::Unknown;
    std::string words;
};

// What the patch writes that gives its layout away, gathered in one pass over its records.
struct PatchSigns {
    PatchSigns(ips::Bytes patch, ips::Bytes file, const Reading& reading) {
        const std::int64_t own = reading.fileHasHeader ? kCopierHeaderSize : 0;
        for (const std::int64_t place : kChecksumPlaces) {
            fittingChecksums.emplace_back(place + own, file, place + own);
            otherChecksums.emplace_back(place + own + reading.offBy, file, place + own);
        }
        const auto size = static_cast<std::int64_t>(file.size());
        summary = ips::readPatch(patch, [&](const ips::Record& record) {
            for (WrittenBytes& bytes : fittingChecksums)
                bytes.take(record);
            for (WrittenBytes& bytes : otherChecksums)
                bytes.take(record);
            if (record.offset < kCopierHeaderSize)
                bytesInHeader +=
                    std::min<std::uint64_t>(record.end(), kCopierHeaderSize) - record.offset;
            if (record.isRun)
                return;
            for (std::size_t i = 0; i < record.bytes.size(); ++i) {
                const std::int64_t at = std::int64_t{record.offset} + static_cast<std::int64_t>(i);
                const std::int64_t other = at - reading.offBy;
                if (at >= size || other < 0 || other >= size)
                    continue;
                matchingWhereTheyStand += file[static_cast<std::size_t>(at)] == record.bytes[i];
                matchingShifted += file[static_cast<std::size_t>(other)] == record.bytes[i];
            }
        });
    }

    ips::Result<ips::PatchSummary> summary{ips::PatchSummary{}};
    // The internal checksum and its complement where the file's layout keeps them, and where
    // the other layout does, as the patch leaves them.
    std::vector<WrittenBytes> fittingChecksums;
    std::vector<WrittenBytes> otherChecksums;
    // Data bytes equal to the file's own where they stand, and 512 bytes off.
    std::uint64_t matchingWhereTheyStand = 0;
    std::uint64_t matchingShifted = 0;
    // Bytes written into the first 512.
    std::uint64_t bytesInHeader = 0;
};

Evidence fromChecksums(const PatchSigns& signs, const Reading& reading) {
    for (const WrittenBytes& bytes : signs.fittingChecksums) {
        if (bytes.holdChecksum())
            return {Verdict::Fits, {}};
    }
    for (const WrittenBytes& bytes : signs.otherChecksums) {
        if (bytes.holdChecksum())
            return {Verdict::Mismatch, "the patch writes the internal checksum at " +
                                           hex(bytes.place()) + ", where " + reading.otherLayout() +
                                           " keeps it"};
    }
    return {};
}

// Patch makers put unchanged bytes inside records to bridge short gaps, so a patch's bytes equal
// the file's own far more often at the layout it was made for.
Evidence fromMatchingBytes(const PatchSigns& signs, const Reading& reading) {
    const std::uint64_t whereTheyStand = signs.matchingWhereTheyStand;
    const std::uint64_t shifted = signs.matchingShifted;
    if (whereTheyStand >= kFewestMatchingBytes && whereTheyStand >= 4 * shifted)
        return {Verdict::Fits, {}};
    if (shifted >= kFewestMatchingBytes && shifted >= 4 * whereTheyStand)
        return {Verdict::Mismatch,
                std::to_string(shifted) + " of the bytes it writes equal the file's own 512 " +
                    "bytes " + (reading.offBy > 0 ? "earlier" : "later") + ", and only " +
                    std::to_string(whereTheyStand) + " where they stand"};
    return {};
}

// Whether the file holds a SNES internal header's checksum and complement where its layout keeps
// them. Programs too have sizes in whole kilobytes and patches that grow them or touch their
// first bytes, so the weaker signs below count only on a file that shows it is a cartridge.
bool holdsInternalChecksum(ips::Bytes file, const Reading& reading) {
    const std::int64_t own = reading.fileHasHeader ? kCopierHeaderSize : 0;
    return std::any_of(kChecksumPlaces.begin(), kChecksumPlaces.end(), [&](std::int64_t place) {
        return WrittenBytes(place + own, file, place + own).holdChecksum(false);
    });
}

// A patch that grows or cuts the file gives the size of the file it was made for.
Evidence fromSize(const ips::PatchSummary& summary, std::uint64_t fileSize,
                  const Reading& reading) {
    std::uint64_t made = 0;
    if (summary.truncation && *summary.truncation < fileSize)
        made = *summary.truncation;
    else if (summary.extent > fileSize)
        made = summary.extent;
    if (made < kSmallestRom)
        return {};
    const bool madeWithHeader = made % 1024 == kCopierHeaderSize;
    if (!madeWithHeader && made % 1024 != 0)
        return {};
    if (madeWithHeader == reading.fileHasHeader)
        return {Verdict::Fits, {}};
    return {Verdict::Mismatch, "the patch makes the file " + std::to_string(made) +
                                   " bytes long, the size of " + reading.otherLayout()};
}

// Nobody patches a copier header: a patch that writes where the file keeps one was made for a
// file without it.
Evidence fromFirstBytes(const PatchSigns& signs, const Reading& reading) {
    if (!reading.fileHasHeader || signs.bytesInHeader < kFewestBytesInHeader)
        return {};
    return {Verdict::Mismatch, "the patch writes " + std::to_string(signs.bytesInHeader) +
                                   " bytes into the file's first 512, where its copier header is"};
}

} // namespace

HeaderSigns readHeaderSigns(ips::Bytes patch, ips::Bytes file) {
    const std::uint64_t size = file.size();
    const std::uint64_t remainder = size % 1024;
    if (remainder != 0 && remainder != kCopierHeaderSize)
        return {};
    const bool fileHasHeader = remainder == kCopierHeaderSize;
    if (size - (fileHasHeader ? kCopierHeaderSize : 0) < kSmallestRom)
        return {};
    const Reading reading{fileHasHeader, fileHasHeader ? -kCopierHeaderSize : kCopierHeaderSize,
                          fileHasHeader ? HeaderFix::Add : HeaderFix::Skip};
    const PatchSigns patchSigns(patch, file, reading);
    if (!patchSigns.summary)
        return {};
    // A patch that cuts the file inside the header that skipping would leave out cannot be made
    // to fit by skipping it (the tool refuses to).
    const std::optional<std::uint32_t>& truncation = patchSigns.summary.value().truncation;
    if (reading.fix == HeaderFix::Skip && truncation && *truncation <= kCopierHeaderSize)
        return {};
    const bool isCartridge = holdsInternalChecksum(file, reading);

    // Strongest first; a sign that says the patch fits ends the search as surely as one that
    // says it does not.
    const Evidence signs[] = {
        fromChecksums(patchSigns, reading),
        fromMatchingBytes(patchSigns, reading),
        isCartridge ? fromSize(patchSigns.summary.value(), size, reading) : Evidence{},
        isCartridge ? fromFirstBytes(patchSigns, reading) : Evidence{},
    };
    for (const Evidence& found : signs) {
        if (found.verdict == Verdict::Fits)
            return {true, std::nullopt};
        if (found.verdict == Verdict::Mismatch)
            return {false, HeaderMismatch{reading.fix, found.words}};
    }
    return {};
}

ips::Shift shiftFor(HeaderFix fix) {
    return {fix == HeaderFix::Skip ? -kCopierHeaderSize : kCopierHeaderSize};
}

const char* optionWord(HeaderFix fix) {
    return fix == HeaderFix::Skip ? "skip" : "add";
}

} // namespace mendrel::uips
