/*
 * Reads input files into memory or maps them, and replaces files by filling a new one that then
 * takes the old one's place. readFile and openInputFile both go through openReadable, whose
 * refusal is passed on before a byte is read. The patching path locks the source, copies it into
 * the new file, patches that copy, and has the source checked for changes before the swap. Some
 * error texts depend on errno, so a failed call has to be reported before another call can change
 * it.
 */
#include "platform/replacement/posix/StopCleanup.h"
#include "platform/replacement/posix/SystemCalls.h"
#include "uips/FileAccess.h"
#include "uips/ShownName.h"
#include "uips/posix/GuardedMapping.h"
#include "uips/posix/LockedSource.h"
#include "uips/posix/PageWriter.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace mendrel::uips {

namespace {

namespace fs = std::filesystem;

using replacement::posix::fileError;
using replacement::posix::writeAll;
using replacement::posix::writeAllAt;

// A write that failed; on a full disk (or quota), what patching needs room for.
FileError patchingWriteError(const fs::path& where, std::uint64_t copySize) {
    // errno must still be the failed write's own here, so callers come straight from the failure
    // or set errno themselves first.
    if (errno == ENOSPC || errno == EDQUOT)
        return fileError(where, "cannot be patched: patching needs room for a complete copy of "
                                "the file beside it (" +
                                    std::to_string(copySize) + " bytes), and its disk has less");
    return fileError(where, "cannot write the file");
}

// Reads the rest of a file, however long it turns out to be: the kernel's own files tell a length
// of 0 and end when their text does. `expected` is the length the file told.
bool readToEnd(int descriptor, std::vector<std::uint8_t>& bytes, std::size_t expected) {
    std::size_t filled = 0;
    // At least one byte, because doubling an empty buffer would leave it empty. A told length of 0
    // makes the buffer grow 1, 2, 4 and so on.
    bytes.resize(std::max<std::size_t>(expected, 1));
    for (;;) {
        // A full buffer grows before the next read: asking for 0 bytes returns 0, which would pass
        // for the end of the file. A file of 100 bytes fills its buffer, grows it to 200, and only
        // then reads the 0 that ends the loop.
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    // Cuts off the part of the buffer that was never filled, so the size is what was read and not
    // what the file told.
    bytes.resize(filled);
    return true;
}

FileResult<replacement::ReadableFile> openReadable(const fs::path& path) {
    auto opened = replacement::openToRead(path);
    if (auto* error = std::get_if<FileError>(&opened))
        return *error;
    return std::move(std::get<replacement::ReadableFile>(opened));
}

// The whole of an open regular file: mapped where the filesystem can, read otherwise.
FileResult<InputFile> inputOf(const replacement::ReadableFile& file, const fs::path& path) {
    const auto size = static_cast<std::size_t>(file.size);
    // A length of 0 cannot be mapped, and a file that tells 0 may still hold text, so such a file
    // goes to the reading below.
    if (size > 0) {
        // Touching a mapped page past the end of a file that has been cut raises a signal instead
        // of returning an error, so the mapping gets its message in advance.
        std::shared_ptr<const posix::GuardedMapping> mapping = posix::GuardedMapping::map(
            file.file.get(), size,
            "uips.exe: " + shownName(path) +
                ": cannot read the file (it became shorter while it was read)\n");
        if (mapping) {
            const ips::Bytes bytes = mapping->bytes();
            // The lambda holds its own reference to the mapping. It has to be made before
            // `mapping` is moved into the result below.
            auto letGoBefore = [mapping](std::size_t offset) {
                mapping->letGoBefore(offset);
            };
            return InputFile{bytes, std::move(mapping), std::move(letGoBefore)};
        }
    }
    auto copy = std::make_shared<std::vector<std::uint8_t>>();
    if (!readToEnd(file.file.get(), *copy, size))
        return fileError(path, "cannot read the file");
    // The bytes point into the vector that the keeper owns, so the vector must not change size
    // from here on. The empty function tells callers that nothing can be let go early.
    return InputFile{*copy, copy, {}};
}

} // namespace

FileResult<std::vector<std::uint8_t>> readFile(const fs::path& path, std::size_t capacity) {
    auto file = openReadable(path);
    if (!file)
        return file.error();
    const auto size = static_cast<std::size_t>(file.value().size);
    std::vector<std::uint8_t> bytes;
    // Reserving the larger of the two sizes lets a caller that knows the final size grow the bytes
    // later without moving them.
    bytes.reserve(std::max(capacity, size));
    if (!readToEnd(file.value().file.get(), bytes, size))
        return fileError(path, "cannot read the file");
    return bytes;
}

FileResult<InputFile> openInputFile(const fs::path& path) {
    const auto file = openReadable(path);
    if (!file)
        return file.error();
    return inputOf(file.value(), path);
}

FileResult<ips::Done> checkReplaceable(const fs::path& destination) {
    // A value here is the reason for refusing; an empty result means that the file may be
    // replaced.
    if (auto refused = replacement::checkReplaceable(destination))
        return *refused;
    return ips::Done{};
}

FileResult<ips::Done> replaceFile(const fs::path& destination, ips::Bytes data) {
    // The whole of `data` is a single piece at offset 0. Capturing by reference works because the
    // filler runs before this call returns.
    return replaceFile(destination, [&](const ips::PieceWriter& write) { return write(0, data); });
}

FileResult<ips::Done> replaceFile(const fs::path& destination, const FileFiller& fill) {
    replacement::posix::removeUnfinishedOnStop();
    const auto replaced = replacement::replaceFile(
        {destination, [&](int output) -> std::optional<FileError> {
             // Each piece carries its own offset, so a filler may write them in whatever order it
             // likes.
             const ips::PieceWriter write = [output](std::uint64_t offset, ips::Bytes piece) {
                 return writeAllAt(output, piece, static_cast<off_t>(offset));
             };
             if (!fill(write))
                 return replacement::posix::writeError(destination);
             return std::nullopt;
         }});
    if (replaced)
        return *replaced;
    return ips::Done{};
}

// Keeps `destination` untouched while all the work happens in the new file, which is also why
// source and destination can be one file. `locked` lives to the end of the function, so the source
// stays open through the copy, the patching and the final check.
FileResult<ips::Done> replaceWithPatchedFile(const fs::path& source, const fs::path& destination,
                                             ips::Bytes patch, ips::Shift shift,
                                             const fs::path& patchName, const Progress& progress) {
    auto locked = posix::openLockedSource(source);
    if (auto* error = std::get_if<FileError>(&locked))
        return *error;
    const posix::LockedSource& input = std::get<posix::LockedSource>(locked);
    // The work: copying the file, then writing the pages the patch touches (counted as the
    // patch's size).
    const std::uint64_t work = input.file.size + patch.size();
    const auto tell = [&](std::uint64_t done) {
        // The copy may turn out longer than the size told at opening, so the amount done is capped
        // to keep it from passing the total.
        if (progress)
            progress(std::min(done, work), work);
    };
    replacement::posix::removeUnfinishedOnStop();
    const auto replaced = replacement::replaceFile(
        {destination,
         [&](int output) -> std::optional<FileError> {
             const replacement::CopyProgress copying = [&](std::uint64_t copied) {
                 tell(copied);
                 return true;
             };
             if (replacement::copyContents(input.file.file.get(), output,
                                           progress ? copying : replacement::CopyProgress()) !=
                 replacement::CopyEnd::Copied)
                 return patchingWriteError(destination, input.file.size);
             // Patching starts from the length the copy really has, not from the size told when
             // the source was opened.
             struct stat copied;
             if (::fstat(output, &copied) != 0)
                 return fileError(destination, "cannot write the file");

             // The patch is checked as it is applied: a patch found broken leaves only the new
             // file, which is dropped, and the old one as it was.
             const auto written = posix::writePatchedPages(
                 output, static_cast<std::uint64_t>(copied.st_size), patch, shift,
                 [&](std::uint64_t done, std::uint64_t total) {
                     // Scales the pages to the patch's share of the work. With a file of 1000
                     // bytes and a patch of 200, 3 pages of 4 give 1000 + 3 * 200 / 4 = 1150 of
                     // 1200. A total of 0 would divide by zero, so it counts as no progress.
                     tell(input.file.size + (total == 0 ? 0 : done * patch.size() / total));
                 });
             // Two kinds of failure come back: an error means that the patch is broken and is
             // reported under the patch's name, while a failed write arrives as an error number
             // inside the value.
             if (!written)
                 return FileError{patchName, written.error().message()};
             if (written.value().writeError != 0) {
                 // patchingWriteError picks its text by errno, which later calls may have changed
                 // since the write failed.
                 errno = written.value().writeError;
                 return patchingWriteError(destination, written.value().largest);
             }
             tell(work);
             return std::nullopt;
         },
         [&] {
             // Runs after the new file is filled, so a change made to the source during the
             // copying or the patching is noticed too.
             return posix::unchangedSince(source, input);
         }});
    if (replaced)
        return *replaced;
    return ips::Done{};
}

bool isSameFile(const fs::path& first, const fs::path& second) {
    struct stat a;
    struct stat b;
    // stat follows links, and device and inode together identify a file, so the spelling of the
    // paths does not matter. If either path cannot be examined the answer is false.
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isStandardOutput(const fs::path& path) {
    struct stat output;
    struct stat named;
    // Compares the open descriptor itself, so a redirected output is recognised by its file
    // without knowing the name the shell used.
    return ::fstat(STDOUT_FILENO, &output) == 0 && ::stat(path.c_str(), &named) == 0 &&
           output.st_dev == named.st_dev && output.st_ino == named.st_ino;
}

FileResult<ips::Done> writeStandardOutput(ips::Bytes data) {
    if (!writeAll(STDOUT_FILENO, data))
        return fileError("standard output", "cannot be written");
    return ips::Done{};
}

FileResult<std::vector<std::uint8_t>> readStandardInput(std::size_t limit) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fileError("standard input", "cannot be read");
        }
        if (got == 0)
            return bytes;
        // Checked before the chunk is added, so the bytes kept never exceed the limit. Exactly
        // `limit` bytes are accepted: with 1 MiB, 16 full chunks of 65536 pass and one byte more
        // is refused.
        if (bytes.size() + static_cast<std::size_t>(got) > limit)
            return FileError{"standard input",
                             "holds more than " + std::to_string(limit >> 20) +
                                 " MiB, more than any patch uips.exe reads from it"};
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
}

} // namespace mendrel::uips
