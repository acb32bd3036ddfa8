/*
 * Times hand-written minimal versions of creating and applying a patch, to set beside the real
 * tool's runs. The create floor scans mapped inputs through compareWithTarget and then writes
 * bytes read in beforehand. The apply floor turns the patch's records into a map of changed pages,
 * overwrites those pages in a kernel-made copy and renames the copy over the original. Both keep
 * preparation before the clock starts and remove their result after it stops.
 */
#include "Floors.h"

#include "Files.h"
#include "ips/PatchFormat.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace bench {

namespace {

// Compares two buffers completely, a word at a time, and counts the 4 KiB blocks that differ:
// unlike memcmp, it does not stop at the first difference, as a patch tool cannot.
std::size_t differingBlocks(const void* first, const void* second, std::size_t size) {
    constexpr std::size_t kBlock = 4096;
    const auto* a = static_cast<const std::uint8_t*>(first);
    const auto* b = static_cast<const std::uint8_t*>(second);
    std::size_t count = 0;
    for (std::size_t at = 0; at < size; at += kBlock) {
        // The last block may be short: 10003 bytes make blocks of 4096, 4096 and 1811 bytes, the
        // last being 226 words and a tail of 3 bytes.
        const std::size_t length = std::min(kBlock, size - at);
        std::uint64_t differ = 0;
        std::size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            std::uint64_t x;
            std::uint64_t y;
            // memcpy reads a word at any alignment, which a cast pointer could not do legally.
            std::memcpy(&x, a + at + i, 8);
            std::memcpy(&y, b + at + i, 8);
            differ |= x ^ y;
        }
        for (; i < length; ++i)
            differ |= a[at + i] ^ b[at + i];
        count += differ != 0;
    }
    return count;
}

// Keeps the comparisons' results alive, so that the compiler cannot leave them out.
volatile std::size_t g_differingBlocks = 0;

} // namespace

void compareWithTarget(const void* source, std::size_t sourceSize, const void* target,
                       std::size_t targetSize) {
    // Reading and writing the volatile total makes each comparison's result observable.
    g_differingBlocks =
        g_differingBlocks + differingBlocks(source, target, std::min(sourceSize, targetSize));
}

double createFloorSeconds(const std::vector<fs::path>& sources, const fs::path& target,
                          const fs::path& model, const fs::path& outputPath) {
    // Read before the clock starts, since only writing the patch belongs to the floor, not
    // producing its bytes.
    const ByteVector output = readWhole(model);
    const auto start = Clock::now();
    {
        const Mapping targetBytes(target);
        for (const fs::path& source : sources) {
            const Mapping sourceBytes(source);
            compareWithTarget(sourceBytes.data(), sourceBytes.size(), targetBytes.data(),
                              targetBytes.size());
        }
    }
    writeAndFlush(outputPath, output);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(outputPath);
    return seconds;
}

double applyFloorSeconds(const fs::path& original, const fs::path& patch, const fs::path& folder) {
    constexpr std::size_t kPage = 4096;
    const fs::path file = folder / "floor.bin";
    const fs::path copy = folder / "floor.new";
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    flushToDisk(file);

    const auto start = Clock::now();
    std::vector<bool> changed;
    {
        const Mapping patchBytes(patch);
        const auto parsed = mendrel::ips::readPatch(
            {static_cast<const std::uint8_t*>(patchBytes.data()), patchBytes.size()},
            [&](const mendrel::ips::Record& record) {
                // The record's end is one past its last byte. A record at 4090 with end 4100
                // touches pages 0 to 4099 / 4096 = 1, so both are marked.
                const std::size_t last = (record.end() - 1) / kPage;
                if (changed.size() <= last)
                    changed.resize(last + 1);
                for (std::size_t page = record.offset / kPage; page <= last; ++page)
                    changed[page] = true;
            });
        if (!parsed.ok())
            throw std::runtime_error("the floor cannot read " + patch.string());
    }
    const int from = openOrThrow(file, O_RDONLY);
    const int to = openOrThrow(copy, O_WRONLY | O_CREAT | O_TRUNC);
    // copy_file_range may copy less than asked. With null offsets it moves both descriptors' own
    // positions, so the next call carries on where this one stopped.
    for (auto left = static_cast<std::size_t>(fs::file_size(file)); left > 0;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, left, 0);
        if (copied <= 0)
            throw std::runtime_error("cannot copy " + file.string());
        left -= static_cast<std::size_t>(copied);
    }
    const ByteVector pages(kMiB);
    for (std::size_t page = 0; page < changed.size();) {
        if (!changed[page]) {
            ++page;
            continue;
        }
        std::size_t end = page;
        // Neighbouring changed pages are joined into one write, up to the 1 MiB buffer, which is
        // 256 pages. A longer stretch continues in the next pass, starting at end.
        while (end < changed.size() && changed[end] && (end - page + 1) * kPage <= pages.size())
            ++end;
        // The zeros stand in for patched data, as only the cost of writing counts here. pwrite
        // takes its own offset, so the position left by the copy does not matter.
        if (::pwrite(to, pages.data(), (end - page) * kPage, static_cast<off_t>(page * kPage)) < 0)
            throw std::runtime_error("cannot write " + copy.string());
        page = end;
    }
    ::fsync(to);
    ::close(to);
    fs::rename(copy, file);
    // The rename is a change to the folder, so the folder needs an fsync of its own after the
    // file's.
    const int directory = openOrThrow(folder, O_RDONLY | O_DIRECTORY);
    ::fsync(directory);
    ::close(directory);
    ::close(from);
    // Taken after from is closed: the rename took away the old file's name, so that close lets go
    // of its last reference within the timed span.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(file);
    return seconds;
}

} // namespace bench
