#pragma once

#include "ips/PatchFormat.h"
#include "uips/Checksums.h"
#include "uips/ReleaseNotes.h"

#include <optional>
#include <string>
#include <vector>

// A file checked against the checksums that its patch's release names.
namespace mendrel::uips {

// A text of the release (a readme beside the patch) and what it names.
struct ReleaseText {
    std::string name; // the file's name, as the user knows it
    std::vector<NamedChecksum> checksums;
};

// A file's checksums as it is and, where its size leaves 512 after division by 1024 (a copier
// header's size), without its first 512 bytes.
struct FileIdentity {
    Checksums asIs;
    std::optional<Checksums> headerless;
};

FileIdentity identify(ips::Bytes file, bool withMd5 = true);

enum class BaseFinding {
    Match,           // the file as it is
    HeaderlessMatch, // the file without its copier header
    Mismatch,        // none of the checksums the text names for the file to patch
};

struct BaseVerdict {
    BaseFinding finding;
    std::string text; // the release text's name
    // A match: the checksum that matched; a mismatch: every one that the file could be compared
    // with.
    std::vector<NamedChecksum> named;
};

// What `text` says of the file to patch, or nothing where it names no checksum the file can be
// compared with (one of a headered dump, where the file has no header, tells nothing).
std::optional<BaseVerdict> baseVerdict(const ReleaseText& text, const FileIdentity& file);

// The checksum that `text` names for the patched file and `result` has, if any.
std::optional<NamedChecksum> confirmedResult(const ReleaseText& text, const FileIdentity& result);

// The value of `checksums` for `algorithm`.
const std::string& valueOf(const Checksums& checksums, Algorithm algorithm);

} // namespace mendrel::uips
