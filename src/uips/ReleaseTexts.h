#pragma once

#include "uips/ReleaseCheck.h"

#include <cstddef>
#include <filesystem>
#include <vector>

// Where a patch's release says what it is for: the text files beside the patch.
namespace mendrel::uips {

// No more texts than this are read for one patch, and none larger than this.
inline constexpr std::size_t kMostReleaseTexts = 8;
inline constexpr std::uintmax_t kLargestReleaseText = std::uintmax_t{1} << 20;

// The texts beside `patch` that name checksums, from the nearest kind that has any: first the
// patch's own (its name with .txt or .nfo), then readme files and .nfo files, then the other .txt
// files of its folder; in order of name within a kind. Texts that cannot be read are passed over.
std::vector<ReleaseText> releaseTextsBeside(const std::filesystem::path& patch);

} // namespace mendrel::uips
