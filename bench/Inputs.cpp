/*
 * Builds the bench's inputs from a seeded generator, so a given size and case number give the same
 * bytes each time. makeCase draws a ROM-like base first and then derives sources and target from
 * it, or replaces them with patterns of its own. makeRecordsCase writes patch bytes directly,
 * record by record, without the generator. The order of the draws is part of the result: an added
 * or removed call to below changes everything drawn after it.
 */
#include "Inputs.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace bench {

ByteVector Maker::rom(std::size_t size) {
    ByteVector bytes(size);
    for (std::size_t at = 0; at < size;) {
        // Blocks are 512 to 16895 bytes long, and the last one is cut to fit.
        const std::size_t length = std::min<std::size_t>(size - at, 512 + below(16 * 1024));
        // Kinds 0 to 3 are the patterned ones; 4 to 7 all fall to the last branch, so about half
        // of the blocks are random bytes.
        const std::uint32_t kind = below(8);
        for (std::size_t i = 0; i < length; ++i) {
            std::uint8_t& byte = bytes[at + i];
            if (kind == 0)
                byte = 0x00;
            else if (kind == 1)
                byte = 0xFF;
            else if (kind == 2)
                byte = static_cast<std::uint8_t>((i % 32) < 16 ? i * 3 : 0);
            else if (kind == 3)
                byte = static_cast<std::uint8_t>(i % 9 == 8 ? 0 : 'a' + below(26));
            else
                byte = static_cast<std::uint8_t>(m_random());
        }
        at += length;
    }
    return bytes;
}

void Maker::scatterEdits(ByteVector& bytes, std::size_t count, std::size_t from, std::size_t to) {
    for (std::size_t i = 0; i < count; ++i) {
        // The range must not be empty, as below divides by its length. Edits are 1 to 8 bytes, cut
        // off at to; they may overlap or redraw the old value, so count is an upper bound on the
        // changed places.
        const std::size_t at = from + below(static_cast<std::uint32_t>(to - from));
        const std::size_t length = std::min<std::size_t>(to - at, 1 + below(8));
        for (std::size_t j = 0; j < length; ++j)
            bytes[at + j] = static_cast<std::uint8_t>(m_random());
    }
}

void Maker::translate(ByteVector& bytes, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; ++at) {
        // A nonzero byte is replaced without a draw from below(8); a zero byte is replaced one
        // time in eight. New bytes are a space one time in ten and otherwise a capital letter.
        if (bytes[at] != 0 || below(8) == 0)
            bytes[at] = static_cast<std::uint8_t>(below(10) == 0 ? ' ' : 'A' + below(26));
    }
}

Case makeCase(std::size_t size, int which) {
    // Seeded by the size alone, so all cases of one size start from the same base.
    Maker make(static_cast<std::uint32_t>(size));
    const ByteVector rom = make.rom(size);
    const auto at = [&](std::size_t offset) {
        return rom.begin() + static_cast<std::ptrdiff_t>(offset);
    };
    ByteVector target = rom;
    switch (which) {
    case 0:
        // 64 edits for each whole MiB: 256 of them for 4 MiB.
        make.scatterEdits(target, size / kMiB * 64, 0, size);
        return {"scattered edits", {rom}, target};
    case 1:
        make.translate(target, size / 4, size / 4 + size / 8);
        return {"text table", {rom}, target};
    case 2:
        std::fill(target.begin() + static_cast<std::ptrdiff_t>(size / 2),
                  target.begin() + static_cast<std::ptrdiff_t>(size / 2 + size / 4), 0xFF);
        return {"filled block", {rom}, target};
    case 3:
        // For 16 MiB the source is the first 12 MiB. The target repeats those with 32 edits, goes
        // on with 2 MiB of base data the source lacks, and ends in 2 MiB of zeros.
        make.scatterEdits(target, 32, 0, size * 3 / 4);
        std::fill(target.begin() + static_cast<std::ptrdiff_t>(size * 7 / 8), target.end(), 0);
        return {"expanded file", {ByteVector(rom.begin(), at(size * 3 / 4))}, target};
    case 4:
        target.resize(size * 3 / 4);
        make.scatterEdits(target, 32, 0, target.size());
        return {"truncated file", {rom}, target};
    case 5: {
        // The revision and the target are edited independently, so neither contains the other's
        // changes; the third source is the unedited base without its last eighth.
        ByteVector revision = rom;
        make.scatterEdits(revision, 200, 0, size);
        make.scatterEdits(target, size / kMiB * 64, 0, size);
        make.translate(target, size / 4, size / 4 + size / 16);
        return {
            "three sources", {rom, revision, ByteVector(rom.begin(), at(size * 7 / 8))}, target};
    }
    case 6: {
        // Every byte differs: the optimiser has no stretch to skip.
        ByteVector unrelated(size);
        for (auto& byte : unrelated)
            byte = static_cast<std::uint8_t>(make.below(256));
        return {"unrelated files", {rom}, unrelated};
    }
    case 7: {
        // Two files of two symbols each: every other byte differs, in stretches of every length,
        // and a run or a literal fits each of them equally well.
        ByteVector first(size);
        ByteVector second(size);
        for (std::size_t i = 0; i < size; ++i) {
            first[i] = static_cast<std::uint8_t>('0' + make.below(2));
            second[i] = static_cast<std::uint8_t>('0' + make.below(2));
        }
        return {"two symbols", {first}, second};
    }
    case 8: {
        // Every second byte changed, as where a table of words is rewritten throughout.
        for (std::size_t i = 0; i < size; i += 2)
            target[i] = static_cast<std::uint8_t>(target[i] + 1 + make.below(255));
        return {"dense", {rom}, target};
    }
    default: {
        // Runs of 4 to 6 equal bytes between single bytes, over an unrelated file: runs that
        // are just too short to pay for a record of their own, everywhere.
        ByteVector runs(size);
        for (std::size_t next = 0; next < size;) {
            const std::size_t length = std::min<std::size_t>(size - next, 4 + make.below(3));
            std::fill_n(runs.begin() + static_cast<std::ptrdiff_t>(next), length,
                        static_cast<std::uint8_t>(make.below(256)));
            next += length;
            if (next < size)
                runs[next++] = static_cast<std::uint8_t>(make.below(256));
        }
        return {"short runs", {rom}, runs};
    }
    }
}

namespace {

void appendRecord(ByteVector& patch, std::uint32_t offset,
                  std::initializer_list<std::uint8_t> data) {
    // An IPS record header is a 24-bit offset and a 16-bit length, high bytes first. Two bytes at
    // 0x012345 give 01 23 45 00 02. The length's high byte is fixed at zero, so data must stay
    // below 256 bytes.
    const std::uint8_t header[] = {
        static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 8),
        static_cast<std::uint8_t>(offset), 0, static_cast<std::uint8_t>(data.size())};
    patch.insert(patch.end(), std::begin(header), std::end(header));
    patch.insert(patch.end(), data.begin(), data.end());
}

} // namespace

RecordsCase makeRecordsCase(std::size_t size, int which) {
    ByteVector patch{'P', 'A', 'T', 'C', 'H'};
    std::string name;
    if (which == 0) {
        // Scaled from 5 million records over a 16 MiB file.
        const std::size_t records = 5'000'000 * (size / kMiB) / 16;
        const auto far = static_cast<std::uint32_t>(size / 16 * 15);
        // One-byte records jump between the start and fifteen sixteenths of the file, so
        // neighbours in the patch never touch and the same two bytes are overwritten again and
        // again.
        for (std::size_t i = 0; i < records; ++i)
            appendRecord(patch, i % 2 == 0 ? 0 : far, {static_cast<std::uint8_t>(i)});
        name = "alternating records";
    } else {
        const std::size_t records = 1'000'000 * (size / kMiB) / 16;
        // A size of 1 MiB gives 62500 records and a step of 16, so the two-byte records never
        // overlap. Sizes below 1 MiB can give no records, and this division needs at least one.
        const std::size_t step = size / records;
        // The test comes before the decrement, so the unsigned index runs from records - 1 down to
        // 0 without wrapping.
        for (std::size_t i = records; i-- > 0;)
            appendRecord(patch, static_cast<std::uint32_t>(i * step),
                         {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
        name = "descending records";
    }
    patch.insert(patch.end(), {'E', 'O', 'F'});
    return {name, std::move(patch)};
}

} // namespace bench
