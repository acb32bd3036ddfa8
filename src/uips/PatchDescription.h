#pragma once

#include "ips/PatchFormat.h"
#include "ips/Result.h"
#include "uips/CopierHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What `uips.exe i` tells about a patch, worked out on memory so that it can be fuzzed apart
// from the file reading.
namespace mendrel::uips {

// The file a patch produces, described by the checksums ROM databases list.
struct PatchedFile {
    std::uint64_t originalSize = 0;
    std::uint64_t size = 0;
    std::string crc32; // 8 lower-case hex digits
    std::string sha1;  // 40 lower-case hex digits
};

struct PatchReport {
    std::size_t recordCount = 0;
    std::size_t runCount = 0;
    // The end of the furthest-reaching record.
    std::uint64_t extent = 0;
    std::optional<std::uint32_t> truncation;
    // Present when a file was given.
    std::optional<PatchedFile> result;
    // When a file was given that looks like a ROM whose copier header the patch disagrees with.
    std::optional<HeaderMismatch> header;
};

// Readies libgcrypt for the checksums; false when the library found at run time is older than
// the one the tool was built with. Only the first call does any work.
bool startChecksums();

// Checks `patch` completely and, given `file`, patches it in memory and takes the result's
// checksums. startChecksums() must have succeeded before a file is given.
ips::Result<PatchReport> describePatch(ips::Bytes patch,
                                       std::optional<std::vector<std::uint8_t>> file);

} // namespace mendrel::uips
