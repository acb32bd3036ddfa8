#pragma once

#include "ips/PatchFormat.h"
#include "ips/Result.h"
#include "uips/Checksums.h"
#include "uips/CopierHeader.h"
#include "uips/ReleaseCheck.h"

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
    FileIdentity identity;
};

// A checksum that a release text names for the patched file, which the result has.
struct ConfirmedResult {
    std::string text;
    NamedChecksum checksum;
};

struct PatchReport {
    std::size_t recordCount = 0;
    std::size_t runCount = 0;
    // The end of the furthest-reaching record.
    std::uint64_t extent = 0;
    std::optional<std::uint32_t> truncation;
    // Present when a file was given: the file as it is, and with the patch applied.
    std::optional<FileIdentity> file;
    std::optional<PatchedFile> result;
    // What each release text that names the file to patch says of it.
    std::vector<BaseVerdict> releaseVerdicts;
    std::vector<ConfirmedResult> confirmedResults;
    // When a file was given that looks like a ROM whose copier header the patch disagrees with:
    // by the patch's own signs, or where they are silent, by a release text whose checksum the
    // file has only without its header.
    std::optional<HeaderMismatch> header;
};

// Checks `patch` completely and, given `file`, identifies it, patches it in memory and takes the
// result's checksums, and checks both against the checksums that the release's `texts` name.
ips::Result<PatchReport> describePatch(ips::Bytes patch, std::optional<ips::Bytes> file,
                                       const std::vector<ReleaseText>& texts = {});

} // namespace mendrel::uips
