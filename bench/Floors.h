#pragma once

#include "Bench.h"

#include <vector>

// The floors: the least work any correct tool must do for a job on this machine, timed in the
// same run as the tool.
namespace bench {

// Compares a source with the target over their common length, completely.
void compareWithTarget(const void* source, std::size_t sourceSize, const void* target,
                       std::size_t targetSize);

// The create floor: map every source and the target, compare each source with the target over
// their common length, then write and flush a file of the patch's size (the tool's own patch).
double createFloorSeconds(const std::vector<fs::path>& sources, const fs::path& target,
                          const fs::path& model, const fs::path& outputPath);

// The apply floor: read the patch's records, copy the file inside the kernel, write each page that
// a record changes once, flush the copy and put it in the file's place, as patching in place
// without ever leaving a half-written file must (the old file's blocks are freed when it goes).
double applyFloorSeconds(const fs::path& original, const fs::path& patch, const fs::path& folder);

} // namespace bench
