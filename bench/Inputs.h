#pragma once

#include "Bench.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The made-up inputs of uips-bench: ROM-like files and the changes patches carry, and patches
// whose records make the work per record count.
namespace bench {

// Random ROM-like contents and edits, the same for the same seed.
class Maker {
public:
    explicit Maker(std::uint32_t seed)
        : m_random(seed) {}

    std::uint32_t below(std::uint32_t bound) { return m_random() % bound; }
    // Code, padding, tile-like repetition and text, in blocks, as in a cartridge image.
    ByteVector rom(std::size_t size);
    void scatterEdits(ByteVector& bytes, std::size_t count, std::size_t from, std::size_t to);
    // Words of a new language over the old table: word ends (zero bytes) mostly stay put.
    void translate(ByteVector& bytes, std::size_t from, std::size_t to);

private:
    std::mt19937 m_random;
};

struct Case {
    std::string name;
    std::vector<ByteVector> sources;
    ByteVector target;
};

inline constexpr int kCaseCount = 10;

// The case `which` (0 to kCaseCount - 1) for files of `size` bytes.
Case makeCase(std::size_t size, int which);

// Patches whose records are many and out of order, for a file of `size` bytes.
struct RecordsCase {
    std::string name;
    ByteVector patch;
};

inline constexpr int kRecordsCaseCount = 2;

RecordsCase makeRecordsCase(std::size_t size, int which);

} // namespace bench
