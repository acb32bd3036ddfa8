// Searches random inputs for one on which createPatch makes a larger patch than the reference
// optimiser, and shrinks the first one found to a line for CreateAtAShortcutsEdge. The unit tests
// run a few thousand inputs; this runs as many as it is given time for, which is how a change to
// a shortcut's guard is checked (docs/patch-creation.md, "Guarded by").
//
// usage: ips_shortcut_search [SECONDS] [SEED]   (60 seconds, seed 1 by default; exits 1 when an
//        input is found)

#include "ips/PatchCreator.h"
#include "ips/tests/PatchTesting.h"
#include "ips/tests/ReferenceOptimiser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using mendrel::ips::Bytes;
using mendrel::ips::createPatch;
using mendrel::ips::RecordLimits;
using mendrel::ips::testing::ByteVector;
using mendrel::ips::testing::kChanged;
using mendrel::ips::testing::patternOf;
using mendrel::ips::testing::smallestPatchSize;

struct Input {
    ByteVector target;
    ByteVector source;
    RecordLimits limits;
};

// A segment's length: mostly short, now and then about kLongHoles or a record's length.
std::size_t segmentLength(std::mt19937& random, std::uint32_t recordSize) {
    const std::size_t length = 1 + random() % 3;
    switch (random() % 5) {
    case 0:
        return 1 + random() % 8;
    case 1:
        return 14 + random() % 10;
    case 2:
        return recordSize - 2 + random() % 4;
    default:
        return length;
    }
}

void appendSegment(Input& input, std::mt19937& random, std::uint32_t alphabet,
                   std::uint32_t recordSize, bool manyValues) {
    const auto value = static_cast<std::uint8_t>(random() % alphabet);
    const bool changed = random() % 2 == 0;
    const bool holes = random() % 3 == 0;
    const std::size_t length = segmentLength(random, recordSize);
    const std::size_t brokenAt = random() % 3 == 0 ? random() % length : length;
    for (std::size_t i = 0; i < length; ++i) {
        auto byte = value;
        if (manyValues && random() % 2 == 0)
            byte = static_cast<std::uint8_t>(3 + random() % 120);
        else if (holes || i == brokenAt)
            byte = static_cast<std::uint8_t>((value + 1 + random() % (alphabet - 1)) % alphabet);
        input.target.push_back(byte);
        const bool differs = changed && random() % 4 != 0;
        input.source.push_back(differs ? static_cast<std::uint8_t>(byte + kChanged) : byte);
    }
}

// An offset at a chosen distance from a changed byte, where one is found.
std::uint32_t offsetNearAChange(const Input& input, std::mt19937& random,
                                std::uint32_t recordSize) {
    const std::size_t size = input.target.size();
    const long record = recordSize;
    const long distances[] = {0,   1,          -1,     2,          -2,          3,
                              -3,  19,         20,     21,         -19,         -20,
                              -21, record - 1, record, record + 1, -record + 1, -record};
    for (int tries = 0; tries < 50; ++tries) {
        const std::size_t at = random() % size;
        if (at < input.source.size() && input.source[at] == input.target[at])
            continue;
        const long offset = static_cast<long>(at) - distances[random() % std::size(distances)];
        if (offset >= 0)
            return static_cast<std::uint32_t>(offset);
    }
    return static_cast<std::uint32_t>(random() % size);
}

// Segments around the shortcuts' thresholds: short stretches, rows of 14 to 23 bytes (about
// kLongHoles), stretches a record's length long; of one value (now and then broken by a single
// hole), or of the others as holes; each segment changed in the source or not. A quarter of the
// inputs mix in bytes of many values, where rows are rare. The last and forbidden offsets land at
// chosen distances from a changed byte.
Input randomInput(std::mt19937& random) {
    Input input;
    const std::uint32_t alphabet = 2 + random() % 2;
    const std::size_t size = 60 + random() % 600;
    const std::uint32_t recordSize = 20 + random() % 60;
    const bool manyValues = random() % 4 == 0;
    while (input.target.size() < size)
        appendSegment(input, random, alphabet, recordSize, manyValues);
    input.target.resize(size);
    input.source.resize(random() % 8 == 0 ? size - random() % 20 : size);

    input.limits.maxRecordSize = recordSize;
    input.limits.forbiddenOffset = random() % 3 == 0 ? static_cast<std::uint32_t>(size + 1)
                                                     : offsetNearAChange(input, random, recordSize);
    input.limits.maxOffset = random() % 3 == 0 ? offsetNearAChange(input, random, recordSize)
                                               : static_cast<std::uint32_t>(size);
    input.limits.maxTruncation = static_cast<std::uint32_t>(size);
    return input;
}

// Whether createPatch and the reference disagree: on the size, or on whether a patch exists.
bool disagree(const Input& input) {
    if (input.target.empty())
        return false;
    const std::vector<Bytes> sources{Bytes(input.source)};
    const auto smallest = smallestPatchSize(sources, input.target, input.limits);
    const auto created = createPatch(sources, input.target, input.limits);
    if (!smallest)
        return created.ok();
    return !created.ok() || created.value().size() != *smallest;
}

// The input without `count` bytes from `at`, its offsets moved along with the bytes after them.
Input without(const Input& input, std::size_t at, std::size_t count) {
    Input smaller = input;
    const auto erase = [&](ByteVector& bytes) {
        if (at < bytes.size())
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() +
                            static_cast<std::ptrdiff_t>(std::min(at + count, bytes.size())));
    };
    erase(smaller.target);
    erase(smaller.source);
    const auto size = static_cast<std::uint32_t>(smaller.target.size());
    const auto move = [&](std::uint32_t offset) {
        return offset >= at + count
                   ? offset - static_cast<std::uint32_t>(count)
                   : std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(at));
    };
    smaller.limits.maxOffset = std::min(move(input.limits.maxOffset), size);
    smaller.limits.forbiddenOffset = input.limits.forbiddenOffset > input.target.size()
                                         ? size + 1
                                         : move(input.limits.forbiddenOffset);
    smaller.limits.maxTruncation = size;
    return smaller;
}

// Cuts out ever smaller pieces while the two still disagree; true when any was cut.
bool cutPieces(Input& input) {
    bool shrunk = false;
    for (std::size_t count = input.target.size() / 2; count > 0; count /= 2) {
        for (std::size_t at = 0; at + count <= input.target.size();) {
            if (Input smaller = without(input, at, count); disagree(smaller)) {
                input = std::move(smaller);
                shrunk = true;
            } else {
                at += count;
            }
        }
    }
    return shrunk;
}

// Makes the byte at `at` 0, 1 or 2 where the two still disagree (a changed source byte stays
// changed); true when it did.
bool simplifyByte(Input& input, std::size_t at) {
    for (std::uint8_t value = 0; value < 3 && value < input.target[at]; ++value) {
        Input simpler = input;
        simpler.target[at] = value;
        if (at < simpler.source.size())
            simpler.source[at] = input.source[at] == input.target[at] ? value : value + kChanged;
        if (disagree(simpler)) {
            input = std::move(simpler);
            return true;
        }
    }
    return false;
}

// Shortens the longest record while the two still disagree; true when it did.
bool shortenRecords(Input& input) {
    bool shrunk = false;
    while (input.limits.maxRecordSize > 1) {
        Input shorter = input;
        --shorter.limits.maxRecordSize;
        if (!disagree(shorter))
            break;
        input = std::move(shorter);
        shrunk = true;
    }
    return shrunk;
}

// Shrinks the input while the two still disagree: cuts out ever smaller pieces, makes bytes 0, 1
// or 2 where it can, and shortens the longest record.
Input shrink(Input input) {
    for (bool shrunk = true; shrunk;) {
        shrunk = cutPieces(input);
        for (std::size_t at = 0; at < input.target.size(); ++at)
            shrunk = simplifyByte(input, at) || shrunk;
        shrunk = shortenRecords(input) || shrunk;
    }
    return input;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    std::mt19937 random(argc > 2 ? static_cast<std::uint32_t>(std::atol(argv[2])) : 1);
    const auto start = std::chrono::steady_clock::now();
    long inputs = 0;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
           seconds) {
        const Input input = randomInput(random);
        ++inputs;
        if (!disagree(input))
            continue;
        const Input found = shrink(input);
        std::printf("input %ld: createPatch and the reference disagree; shrunk:\n", inputs);
        std::printf("    EdgeCase{\"name\", \"%s\",\n             \"%s\", {%u, %u, %u, %u}},\n",
                    patternOf(found.target).c_str(), patternOf(found.source).c_str(),
                    found.limits.maxRecordSize, found.limits.maxOffset,
                    found.limits.forbiddenOffset, found.limits.maxTruncation);
        return 1;
    }
    std::printf("%ld inputs in %.0f s: createPatch matched the reference on every one\n", inputs,
                seconds);
    return 0;
}
