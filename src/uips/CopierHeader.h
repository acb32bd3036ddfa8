#pragma once

#include "ips/PatchFormat.h"

#include <optional>
#include <string>

// Many SNES and PC Engine ROM files begin with a 512-byte header that old copiers wrote and
// nothing reads; many others do not. A patch made for one layout writes every byte 512 places
// off in the other, and IPS records nothing about the file it was made for. These are the signs
// by which the patch itself gives its layout away.
namespace mendrel::uips {

inline constexpr std::int32_t kCopierHeaderSize = 512;

// What makes the patch fit the file: leave out a header the file lacks (skip), or count one
// the file has (add).
enum class HeaderFix { Skip, Add };

struct HeaderMismatch {
    HeaderFix fix;
    // The evidence in words, e.g. "the patch writes the internal checksum at 0x81DC, where a
    // ROM with a 512-byte header keeps it".
    std::string evidence;
};

// What the patch's own signs say of the file's layout: nothing (where the evidence is weak or the
// file's size does not say whether it has a header: a remainder of 512 or 0 after division by
// 1024), that the patch fits it, or a mismatch.
struct HeaderSigns {
    bool fit = false;
    std::optional<HeaderMismatch> mismatch;
};

// `patch` must be valid.
HeaderSigns readHeaderSigns(ips::Bytes patch, ips::Bytes file);

// The shift that applies a patch with the fix.
ips::Shift shiftFor(HeaderFix fix);

// "skip" or "add", as the tool's --header option spells it.
const char* optionWord(HeaderFix fix);

} // namespace mendrel::uips
