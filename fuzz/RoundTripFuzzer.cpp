// Creating a patch from random sources and a random target and applying it to every source
// must give the target, with every record inside the limits; with small record limits the
// patch must also be exactly as small as the plain reference optimiser finds possible.
//
// Input: four header bytes, then a 2-byte length and the bytes of each source, then the target.
//  - header[0]: the number of sources (1 to 4) in its low bits; bit 7 makes each source the
//    target with its bytes XORed in, so that sources resemble the target; bit 6 reads the target
//    as a list of pieces: a byte with bit 7 set fills 1 + 4 * (its low bits) copies of the next
//    byte, any other byte is followed by 1 + (itself) bytes taken as they are. Long fills broken
//    by a few other bytes are what runs with literals inside them are made for.
//  - header[1] bit 7: small record limits, drawn from header[1..3], so that the edges of the
//    format are reached with a few bytes.

#include "ips/PatchCreator.h"
#include "ips/PatchFormat.h"
#include "ips/tests/ReferenceOptimiser.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace mendrel::ips;

namespace {

RecordLimits limitsFrom(const std::uint8_t* header) {
    RecordLimits limits;
    if ((header[1] & 0x80) != 0) {
        limits.maxRecordSize = 1 + header[1] % 16;
        limits.maxOffset = header[2];
        limits.forbiddenOffset = header[3] % 64;
        limits.maxTruncation = header[2] + header[3];
    }
    return limits;
}

// The sources' bytes as the input gives them, each after its 2-byte length; `at` is moved past
// them. Nothing when the input ends before the last length.
std::optional<std::vector<Bytes>> rawSources(Bytes input, std::size_t count, std::size_t& at) {
    std::vector<Bytes> raw;
    for (std::size_t i = 0; i < count; ++i) {
        if (input.size() - at < 2)
            return std::nullopt;
        const std::size_t length =
            std::min<std::size_t>((input[at] << 8) | input[at + 1], input.size() - at - 2);
        raw.push_back(input.subspan(at + 2, length));
        at += 2 + length;
    }
    return raw;
}

// The target read as a list of pieces (see above).
std::vector<std::uint8_t> targetOfPieces(Bytes rest) {
    // Long enough for fills with holes far apart; the record-size window is reached through
    // the small limits, which keeps the fuzzer fast.
    constexpr std::size_t kLongestTarget = std::size_t{1} << 12;
    std::vector<std::uint8_t> pieces;
    for (std::size_t i = 0; i < rest.size() && pieces.size() < kLongestTarget;) {
        const std::uint8_t piece = rest[i++];
        if ((piece & 0x80) != 0) {
            if (i < rest.size())
                pieces.insert(pieces.end(), 1 + 4 * (piece & 0x7F), rest[i++]);
        } else {
            const std::size_t taken = std::min<std::size_t>(1 + piece, rest.size() - i);
            pieces.insert(pieces.end(), rest.begin() + i, rest.begin() + i + taken);
            i += taken;
        }
    }
    return pieces;
}

std::vector<std::vector<std::uint8_t>> sourcesFrom(const std::vector<Bytes>& raw, Bytes target,
                                                   bool resemble) {
    std::vector<std::vector<std::uint8_t>> sources;
    for (const Bytes bytes : raw) {
        std::vector<std::uint8_t> source(bytes.begin(), bytes.end());
        if (resemble) {
            for (std::size_t i = 0; i < source.size() && i < target.size(); ++i)
                source[i] ^= target[i];
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

// Every record inside the limits, and every source patched into the target.
void checkPatch(const std::vector<std::uint8_t>& patch,
                const std::vector<std::vector<std::uint8_t>>& sources, Bytes target,
                const RecordLimits& limits) {
    const auto read = readPatch(patch, [&](const Record& record) {
        if (record.offset > limits.maxOffset || record.offset == limits.forbiddenOffset ||
            record.size > limits.maxRecordSize || record.end() > target.size())
            std::abort();
    });
    if (!read.ok())
        std::abort();
    for (std::vector<std::uint8_t> file : sources) {
        if (!applyPatch(patch, file).ok() || file.size() != target.size() ||
            !std::equal(file.begin(), file.end(), target.begin()))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    const Bytes input(data, size);
    const RecordLimits limits = limitsFrom(data);
    std::size_t at = 4;
    const std::optional<std::vector<Bytes>> raw = rawSources(input, 1 + data[0] % 4, at);
    if (!raw)
        return 0;
    const Bytes rest = input.subspan(at);
    const std::vector<std::uint8_t> pieces =
        (data[0] & 0x40) != 0 ? targetOfPieces(rest) : std::vector<std::uint8_t>();
    const Bytes target = (data[0] & 0x40) != 0 ? Bytes(pieces) : rest;
    const std::vector<std::vector<std::uint8_t>> sources =
        sourcesFrom(*raw, target, (data[0] & 0x80) != 0);

    const std::vector<Bytes> views(sources.begin(), sources.end());
    const auto created = createPatch(views, target, limits);
    // The reference takes time n * R * R: only small records keep it quick.
    const bool compared = limits.maxRecordSize <= 16;
    const auto smallest =
        compared ? testing::smallestPatchSize(views, target, limits) : std::nullopt;
    if (!created.ok()) {
        // With the format's own limits only a truncation or a change past 16 MiB can fail.
        if (limits.maxOffset == kMaxOffset || smallest)
            std::abort();
        return 0;
    }
    if (compared && smallest != created.value().size())
        std::abort();
    checkPatch(created.value(), sources, target, limits);
    return 0;
}
