#pragma once

#include "ips/PatchFormat.h"
#include "ips/Result.h"

#include <cstdint>
#include <functional>

// Applies a patch to the new file, which already holds the source's bytes, so that the cost
// follows the pages the patch writes, not its records. A first pass over the records checks the
// patch and marks the pages they touch. A window of those pages is held in memory: read with one
// call for each stretch of them, the records applied to it in the patch's order, each stretch
// written back with one call.
//
// Where the records go forward through the file, as patch makers write them, or back, a window
// of 64 KiB follows them in one more pass, written back before it moves, and a page it comes back
// to is read again as written; where the pages touched fit in it, it holds them all. Where
// following would read more than four times the pages touched, the window is 4 MiB and each pass
// over the records applies them to the next part of the file: however many records a page takes,
// it costs one read and one write, and a page no record touches costs nothing.
namespace mendrel::uips::posix {

struct PageWriting {
    // The file's length at its largest, before a truncation cuts it: the room patching needs.
    std::uint64_t largest = 0;
    // The system's error when writing failed (errno), 0 when it did not.
    int writeError = 0;
};

// `file` holds `size` bytes. A broken patch fails before anything is written; a failed write
// gives its error in the outcome. `progress` is told the bytes read and written so far, of all
// that will be.
ips::Result<PageWriting>
writePatchedPages(int file, std::uint64_t size, ips::Bytes patch, ips::Shift shift,
                  const std::function<void(std::uint64_t, std::uint64_t)>& progress);

} // namespace mendrel::uips::posix
