#pragma once

#include "ips/PatchCreator.h"
#include "ips/PatchFormat.h"
#include "ips/Result.h"
#include "platform/replacement/Replacement.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The file work of the tool. Each host has its own implementation of this header.
//
// Every path is checked for what it is before anything can wait on it: a named pipe, a device or
// a folder is refused as an input and as a file to replace, so the tool never hangs on one.
namespace mendrel::uips {

using FileError = replacement::FileError;

template <typename T>
using FileResult = ips::Result<T, FileError>;

// Reads a whole regular file, to its end even where its size reads 0 (the kernel's own files).
// `capacity` leaves room for the file to grow in place to that size.
FileResult<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                               std::size_t capacity = 0);

// A whole regular file to read from, valid for as long as the object (or a copy) lives. Where the
// host can, the bytes are the file mapped into memory, so a large input costs no copy.
struct InputFile {
    ips::Bytes bytes;
    std::shared_ptr<const void> keeper; // holds whatever the bytes live in
    // Gives back the memory of the bytes before an offset, which will not be read again (they
    // can still be read, from the file). Empty where the bytes are a copy that cannot be cut.
    std::function<void(std::size_t offset)> letGoBefore;
};

FileResult<InputFile> openInputFile(const std::filesystem::path& path);

// Whether the tool may put a new file in place of `destination` (replacement::checkReplaceable).
FileResult<ips::Done> checkReplaceable(const std::filesystem::path& destination);

// Puts `data` in place of `destination`, whole or not at all (replacement::replaceFile).
FileResult<ips::Done> replaceFile(const std::filesystem::path& destination, ips::Bytes data);

// Writes a new file's bytes through the writer it is given, each piece at its offset; false
// where a write failed.
using FileFiller = std::function<bool(const ips::PieceWriter& write)>;

// Puts the bytes `fill` writes in place of `destination`, whole or not at all, as the other
// replaceFile does: large contents need not lie in memory at once.
FileResult<ips::Done> replaceFile(const std::filesystem::path& destination, const FileFiller& fill);

// Puts the bytes of `source` with `patch` applied in place of `destination`, whole or not at all
// as replaceFile does. `source` and `destination` may be the same file. The patch is checked as it
// is applied; a broken one leaves `destination` as it was and gives its problem, named `patchName`.
// The result has the same bytes as ips::applyPatch gives in memory with `shift`, and the work costs
// about what the records write, however many there are and in whatever order.
//
// Another program must not lose its work to the patch. On POSIX hosts `source` is locked
// (flock, exclusive) for the whole apply, so a second uips.exe on the same file waits and then
// patches the result of the first; and just before the new file takes the old one's place,
// `source` must still be the file that was read, with the same size and times. If anything
// changed it, nothing is written and the error says so. On a full disk the error names the room
// the result needs.
// Told how much of the work is done, of how much; the units mean nothing but their ratio.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

FileResult<ips::Done> replaceWithPatchedFile(const std::filesystem::path& source,
                                             const std::filesystem::path& destination,
                                             ips::Bytes patch, ips::Shift shift,
                                             const std::filesystem::path& patchName,
                                             const Progress& progress);

// Whether both paths name the same existing file, however they are spelt: relative or
// absolute, through links, or as two hard links of one file.
bool isSameFile(const std::filesystem::path& first, const std::filesystem::path& second);

// Whether `path` names what standard output writes to (/dev/stdout, /dev/fd/1, or the file the
// shell redirected it to).
bool isStandardOutput(const std::filesystem::path& path);

// Writes `data` to standard output as it is (binary on every host).
FileResult<ips::Done> writeStandardOutput(ips::Bytes data);

// Reads all of standard input; more than `limit` bytes is an error.
FileResult<std::vector<std::uint8_t>> readStandardInput(std::size_t limit);

} // namespace mendrel::uips
