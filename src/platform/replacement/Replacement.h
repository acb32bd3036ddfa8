#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

// The one way Mendrel and its tool write a file: the new version is built beside the old one and
// takes its place whole once it is complete and on disk, or the old file stays as it was. Every
// writer goes through here, the patch tool's results and patches and the window's backup
// copies alike, so a fix to how a file is replaced reaches them all.
namespace mendrel::replacement {

// A problem with a file, in plain words.
struct FileError {
    std::filesystem::path where; // the file or folder the problem is about
    std::string problem;         // e.g. "cannot read the file (Permission denied)"
};

// A problem with `where`: `what` failed, with the reason the system gave for its last failed call.
FileError systemFailure(const std::filesystem::path& where, const std::string& what);

// A write to `where` that failed just now, with the system's reason; a full disk is said so.
FileError writeFailure(const std::filesystem::path& where);

#ifdef _WIN32
using NativeFile = void*; // a HANDLE
#else
using NativeFile = int; // a descriptor
#endif

// An open file, closed when the object goes.
class OpenFile {
public:
    OpenFile();
    explicit OpenFile(NativeFile file);
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    NativeFile get() const { return m_file; }
    bool isOpen() const;
    // The file, no longer closed by this object.
    NativeFile release();

private:
    NativeFile m_file;
};

// A regular file open for reading, and its size when it was opened. A size of 0 may stand for
// a file that only tells its length by ending (as the kernel's own files do).
struct ReadableFile {
    OpenFile file;
    std::uint64_t size = 0;
};

// Opens a regular file for reading. A named pipe, a device or a folder is refused without
// waiting on it, so nothing hangs on one.
std::variant<ReadableFile, FileError> openToRead(const std::filesystem::path& path);

// Told how many bytes have been copied so far; returning false stops the copy.
using CopyProgress = std::function<bool(std::uint64_t copied)>;

enum class CopyEnd { Copied, Stopped, Failed };

// Copies the rest of `from` to `to`: as shared blocks where the filesystem can clone them,
// otherwise inside the kernel, and through memory only where neither works. With `progress`,
// the copy goes in pieces and is told after each. Failed leaves the system's reason for
// writeFailure.
CopyEnd copyContents(NativeFile from, NativeFile to, const CopyProgress& progress = {});

// Whether a new file may take the place of `destination`: it does not exist yet, or it is a
// regular file that its owner may write. A file without write permission is refused (for root
// too, when no write bit is set at all), and so is a file of another user, whose owner could not
// be kept; on Windows, a file marked read-only.
std::optional<FileError> checkReplaceable(const std::filesystem::path& destination);

// How many names (hard links) the regular file has; 0 when there is no such file.
std::uint64_t nameCount(const std::filesystem::path& path);

struct Replacement {
    std::filesystem::path destination;
    // Writes the new contents into the new file, which starts empty, open to read and write.
    std::function<std::optional<FileError>(NativeFile file)> fill;
    // The last word, once the new file is complete and on disk and just before it takes the old
    // one's place: an error leaves the old file as it was.
    std::function<std::optional<FileError>()> lastCheck = {};
    // The file whose owner, group, permissions, access control list and extended attributes the
    // new file gets. Empty: the file it replaces, or for a new file what any new file in that
    // folder gets.
    std::filesystem::path lookAlike = {};
};

// Puts a new file in place of `destination`, which must pass checkReplaceable. The new file is
// made in the same folder, without a name where the filesystem allows, filled, given the look
// of `lookAlike` (an access control list or a group that cannot be carried fails the whole
// replacement rather than open the file to other people), flushed to disk, checked a last time,
// and renamed over `destination`; then the folder is flushed too. Whatever fails, nothing is left
// behind; a temporary name that a killed process could not remove (where unnamed files are not
// available, or in the instant between naming and renaming) is removed by the next replacement
// in that folder.
std::optional<FileError> replaceFile(const Replacement& replacement);

} // namespace mendrel::replacement
