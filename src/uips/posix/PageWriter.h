#pragma once

#include "ips/PatchFormat.h"
#include "ips/Result.h"

#include <cstdint>
#include <functional>

// Applies a patch to the new file, which already holds the source's bytes, so that the cost
// follows the pages the patch writes, not its records: a first pass over the records checks the
// patch and marks the pages they touch; then, a window of the file at a time, those pages are
// read with one call for each stretch of them, every record is applied to them in memory in the
// patch's order, and each stretch is written back with one call. However many records a page
// takes, it costs one read and one write, and a page no record touches costs nothing. At most
// 4 MiB of pages are held at once.
//
// Where the records go forward through the file, as patch makers write them, one pass does it
// all: a window of 64 KiB follows the records, written back before it moves on.
namespace mendrel::uips::posix {

struct PageWriting {
    // The file's length at its largest, before a truncation cuts it: the room patching needs.
    std::uint64_t largest = 0;
    // The system's error when writing failed (errno), 0 when it did not.
    int writeError = 0;
};

// `file` holds `size` bytes. A broken patch fails before anything is written; a failed write
// gives its error in the outcome. `progress` is told the bytes read and written so far, of twice
// the bytes of the pages touched.
ips::Result<PageWriting>
writePatchedPages(int file, std::uint64_t size, ips::Bytes patch, ips::Shift shift,
                  const std::function<void(std::uint64_t, std::uint64_t)>& progress);

} // namespace mendrel::uips::posix
