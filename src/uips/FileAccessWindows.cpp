/*
 * Does the tool's file work through Win32 calls, with whole files held in memory: an input is read
 * into a vector, and a patch is applied to such a vector before the result is written. Both
 * replaceFile overloads and the patching end in the same filler-based replacement, which writes
 * through writeAt. Files are compared by the identity the system reports for an open handle, not
 * by their paths. Transfers of file data go in bounded pieces, since Win32 counts them in 32 bits.
 */
#include "uips/FileAccess.h"

#include <algorithm>
#include <memory>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace mendrel::uips {

namespace {

namespace fs = std::filesystem;

FileError fileError(const fs::path& where, const std::string& what) {
    return replacement::systemFailure(where, what);
}

// A DWORD cannot hold every size_t: a length of exactly 4 GiB would become 0 when cast. Each
// transfer is capped at 1 GiB and the loops carry on with the rest.
constexpr DWORD kLargestTransfer = 1u << 30;

// Writes `piece` at `offset` of a file open for synchronous writing.
bool writeAt(HANDLE file, std::uint64_t offset, ips::Bytes piece) {
    // An empty piece writes nothing and succeeds.
    while (!piece.empty()) {
        // On a synchronous handle this structure only gives the position of the write. The 64-bit
        // offset is split in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const auto wanted =
            static_cast<DWORD>(std::min<std::size_t>(piece.size(), kLargestTransfer));
        DWORD written = 0;
        if (!::WriteFile(file, piece.data(), wanted, &written, &at))
            return false;
        // Moves on by what was really written, so a partial write continues where it stopped.
        piece = piece.subspan(written);
        offset += written;
    }
    return true;
}

} // namespace

FileResult<std::vector<std::uint8_t>> readFile(const fs::path& path, std::size_t capacity) {
    auto opened = replacement::openToRead(path);
    if (auto* error = std::get_if<FileError>(&opened))
        return *error;
    const replacement::ReadableFile& file = std::get<replacement::ReadableFile>(opened);
    std::vector<std::uint8_t> bytes;
    // Reserved before the resize, so that the bytes can later grow to `capacity` without being
    // moved.
    bytes.reserve(std::max(capacity, static_cast<std::size_t>(file.size)));
    bytes.resize(static_cast<std::size_t>(file.size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto wanted =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, kLargestTransfer));
        DWORD got = 0;
        if (!::ReadFile(file.file.get(), bytes.data() + filled, wanted, &got, nullptr))
            return fileError(path, "cannot read the file");
        // The file ended before the size it told, for instance because it was cut meanwhile. The
        // resize below then drops the unread rest.
        if (got == 0)
            break;
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

FileResult<InputFile> openInputFile(const fs::path& path) {
    auto bytes = readFile(path);
    if (!bytes)
        return bytes.error();
    auto copy = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes).value());
    // The bytes point into the vector that the keeper owns, so they stay valid as long as a copy
    // of the result lives. letGoBefore stays empty because a vector cannot give back its front.
    return InputFile{*copy, copy, {}};
}

FileResult<ips::Done> checkReplaceable(const fs::path& destination) {
    if (auto refused = replacement::checkReplaceable(destination))
        return *refused;
    return ips::Done{};
}

FileResult<ips::Done> replaceFile(const fs::path& destination, ips::Bytes data) {
    // Hands over all of `data` as one piece at offset 0; writeAt divides it further if it is too
    // large for one transfer.
    return replaceFile(destination, [&](const ips::PieceWriter& write) { return write(0, data); });
}

FileResult<ips::Done> replaceFile(const fs::path& destination, const FileFiller& fill) {
    const auto replaced = replacement::replaceFile(
        {destination, [&](HANDLE output) -> std::optional<FileError> {
             const ips::PieceWriter write = [output](std::uint64_t offset, ips::Bytes piece) {
                 return writeAt(output, offset, piece);
             };
             // A false from the filler becomes an error for the replacement, so a partly filled
             // file does not count as a finished one.
             if (!fill(write))
                 return fileError(destination, "cannot write the file");
             return std::nullopt;
         }});
    if (replaced)
        return *replaced;
    return ips::Done{};
}

FileResult<ips::Done> replaceWithPatchedFile(const fs::path& source, const fs::path& destination,
                                             ips::Bytes patch, ips::Shift shift,
                                             const fs::path& patchName, const Progress& progress) {
    // Goes through the patch once without a record handler, before the source is even read. This
    // finds a broken patch while nothing has been changed, and gives the extent that the reading
    // below reserves.
    const auto summary = ips::readPatch(patch, {}, shift);
    if (!summary)
        return FileError{patchName, summary.error().message()};
    // Room for what the records add, so that growing the file does not move it in memory.
    auto file = readFile(source, static_cast<std::size_t>(summary.value().extent));
    if (!file)
        return file.error();
    // Read whole, patched in memory and written: the work is the reading and the writing.
    const std::uint64_t work = 2 * std::uint64_t{file.value().size()};
    // The reading is done by now, which is half the work: a file of 3 MiB counts as 6 MiB, of
    // which 3 are reported here.
    if (progress)
        progress(work / 2, work);
    (void)ips::applyPatch(patch, file.value(), shift);
    // The result is ignored above because the same patch with the same shift has already passed
    // readPatch. The patched bytes now lie in `file`, and `destination` is first touched here.
    auto replaced = replaceFile(destination, file.value());
    if (replaced && progress)
        progress(work, work);
    return replaced;
}

namespace {

bool identify(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
    // Both values are tested because CreateFileW reports failure as INVALID_HANDLE_VALUE, while
    // GetStdHandle gives null where the process has no such handle.
    return file != INVALID_HANDLE_VALUE && file != nullptr &&
           ::GetFileInformationByHandle(file, &information) != 0;
}

bool identify(const fs::path& path, BY_HANDLE_FILE_INFORMATION& information) {
    // An access of 0 asks only for the file's attributes, so it works on a file that may not be
    // read, and sharing everything avoids conflicts with other programs. The backup flag is what
    // lets a folder be opened at all.
    const replacement::OpenFile file(
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return identify(file.get(), information);
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    // A file index is unique only within its volume, so the serial number has to match as well.
    // Hard links of one file share all three values.
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

bool isSameFile(const fs::path& first, const fs::path& second) {
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return identify(first, a) && identify(second, b) && sameFile(a, b);
}

bool isStandardOutput(const fs::path& path) {
    BY_HANDLE_FILE_INFORMATION output;
    BY_HANDLE_FILE_INFORMATION named;
    // The standard handle is identified directly and not closed here, since it belongs to the
    // process. Without a standard output, or with a path that cannot be opened, the answer is
    // false.
    return identify(::GetStdHandle(STD_OUTPUT_HANDLE), output) && identify(path, named) &&
           sameFile(output, named);
}

FileResult<ips::Done> writeStandardOutput(ips::Bytes data) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    while (!data.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(data.size(), kLargestTransfer));
        // A successful call that wrote nothing counts as a failure, because the loop would
        // otherwise repeat without end. WriteFile bypasses the C runtime, so line ends are not
        // translated.
        if (::WriteFile(output, data.data(), size, &written, nullptr) == 0 || written == 0)
            return fileError("standard output", "cannot be written");
        data = data.subspan(written);
    }
    return ips::Done{};
}

FileResult<std::vector<std::uint8_t>> readStandardInput(std::size_t limit) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
    for (;;) {
        DWORD got = 0;
        if (::ReadFile(input, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) == 0) {
            // The writing end of a pipe closing is its end, not a failure.
            if (::GetLastError() == ERROR_BROKEN_PIPE)
                return bytes;
            return fileError("standard input", "cannot be read");
        }
        if (got == 0)
            return bytes;
        // Tested before the chunk is added, so input of exactly `limit` bytes is accepted and the
        // first byte beyond it is refused.
        if (bytes.size() + got > limit)
            return FileError{"standard input",
                             "holds more than " + std::to_string(limit >> 20) +
                                 " MiB, more than any patch uips.exe reads from it"};
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
}

} // namespace mendrel::uips
