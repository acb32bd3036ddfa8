// Windows has neither unnamed files nor flock: the new file has a temporary name from the start,
// held open without sharing while it is written, and is removed unless it took the old one's
// place.
#include "platform/replacement/Replacement.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace mendrel::replacement {

namespace {

namespace fs = std::filesystem;

constexpr DWORD kLargestTransfer = 1u << 30;

std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    // The system allocates the text, which LocalFree must release. When it knows no message, the
    // number is shown instead, such as "error 1234".
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide =
        length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    ::LocalFree(text);
    // The text ends up inside brackets, so "Access is denied.\r\n" is cut to "Access is denied".
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.'))
        wide.pop_back();
    // The first call only measures. The length is passed explicitly, so no terminating zero is
    // counted in the size.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                          nullptr, nullptr);
    return utf8;
}

FileError fileError(const fs::path& where, const std::string& what) {
    // Reads the thread's last error, so it must be called before another system call can overwrite
    // it.
    return FileError{where, what + " (" + systemMessage(::GetLastError()) + ")"};
}

} // namespace

FileError systemFailure(const fs::path& where, const std::string& what) {
    return fileError(where, what);
}

namespace {

// Closes and removes the temporary file unless it made it into place.
class TemporaryFile {
public:
    TemporaryFile(fs::path path, HANDLE handle)
        : m_path(std::move(path))
        , m_file(handle) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        // The file was opened without sharing, so it must be closed before it can be deleted by
        // name. The assignment swaps the handle into a temporary object, which closes it at the
        // end of the statement; after close() there is none left to close.
        m_file = OpenFile();
        if (!m_renamed) {
            ::SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(m_path.c_str());
        }
    }

    HANDLE handle() const { return m_file.get(); }
    const fs::path& path() const { return m_path; }
    // Ownership is given up first, so the destructor does not close the same handle twice. From
    // then on handle() is invalid, while path() can still be used.
    bool close() { return ::CloseHandle(m_file.release()) != 0; }
    void renamed() { m_renamed = true; }

private:
    fs::path m_path;
    OpenFile m_file;
    bool m_renamed = false;
};

bool identify(const fs::path& path, BY_HANDLE_FILE_INFORMATION& information) {
    // Access 0 asks for information only, and full sharing keeps this from clashing with programs
    // that have the file open. FILE_FLAG_BACKUP_SEMANTICS lets folders be opened as well.
    const OpenFile file(::CreateFileW(path.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.isOpen() && ::GetFileInformationByHandle(file.get(), &information) != 0;
}

} // namespace

FileError writeFailure(const fs::path& where) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        return fileError(where, "cannot write the file: its disk is full");
    return fileError(where, "cannot write the file");
}

OpenFile::OpenFile()
    : m_file(INVALID_HANDLE_VALUE) {}

// Some Windows calls report failure as null, CreateFileW as INVALID_HANDLE_VALUE. Both become the
// one value that isOpen and the destructor test.
OpenFile::OpenFile(NativeFile file)
    : m_file(file == nullptr ? INVALID_HANDLE_VALUE : file) {}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : m_file(std::exchange(other.m_file, INVALID_HANDLE_VALUE)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    // The old handle moves to `other`, whose destructor closes it; assigning an object to itself
    // changes nothing.
    std::swap(m_file, other.m_file);
    return *this;
}

OpenFile::~OpenFile() {
    if (isOpen())
        ::CloseHandle(m_file);
}

bool OpenFile::isOpen() const {
    return m_file != INVALID_HANDLE_VALUE;
}

NativeFile OpenFile::release() {
    return std::exchange(m_file, INVALID_HANDLE_VALUE);
}

std::variant<ReadableFile, FileError> openToRead(const fs::path& path) {
    // CreateFileW would refuse a folder with a mere access error, so folders are recognised first.
    // A missing path passes this test and fails at the open, which supplies the reason.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileError{path, "is a folder, not a file"};
    // Others may go on reading and writing the file, but without FILE_SHARE_DELETE they cannot
    // delete or rename it while it is open.
    OpenFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.isOpen())
        return fileError(path, "cannot read the file");
    // Pipes and devices such as the console can be opened by path too, but have no content of a
    // fixed size.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return FileError{path, "is not a regular file"};
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.get(), &size))
        return fileError(path, "cannot read the file");
    return ReadableFile{std::move(file), static_cast<std::uint64_t>(size.QuadPart)};
}

// Copies from the current position of both files through a buffer of 1 MiB. Progress is told the
// running total after each piece is written, so a 2.5 MiB file read in full pieces reports 1, 2
// and 2.5 MiB.
CopyEnd copyContents(NativeFile from, NativeFile to, const CopyProgress& progress) {
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    std::uint64_t copied = 0;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return CopyEnd::Failed;
        if (got == 0)
            return CopyEnd::Copied;
        // A write may take less than asked: with 1000 bytes read and 600 written, the next round
        // starts at byte 600 and asks for 400.
        for (DWORD written = 0; written < got;) {
            DWORD done = 0;
            if (!::WriteFile(to, buffer.data() + written, got - written, &done, nullptr))
                return CopyEnd::Failed;
            written += done;
        }
        copied += got;
        // A refusal counts even after the last piece: the result is then Stopped, although all the
        // content was copied.
        if (progress && !progress(copied))
            return CopyEnd::Stopped;
    }
}

std::optional<FileError> checkReplaceable(const fs::path& destination) {
    // A path without readable attributes passes both tests, so a destination that does not exist
    // yet is accepted.
    const DWORD existing = ::GetFileAttributesW(destination.c_str());
    // Renaming over a read-only file fails on Windows, but Wine lets root do it: checked here, such
    // a file is refused wherever the tool runs, and before any work is done.
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileError{destination, "is a folder, not a file"};
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0)
        return FileError{destination, "cannot replace the file (it is read-only)"};
    return std::nullopt;
}

std::uint64_t nameCount(const fs::path& path) {
    BY_HANDLE_FILE_INFORMATION information;
    // Counts the hard links of the file, its own name included; 0 means that it could not be
    // looked at.
    return identify(path, information) ? information.nNumberOfLinks : 0;
}

std::optional<FileError> replaceFile(const Replacement& replacement) {
    const fs::path& destination = replacement.destination;
    if (auto refused = checkReplaceable(destination))
        return refused;
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : L".";
    // Without a model the destination serves as its own. The attributes are read before any work
    // starts; if there are none to read, the new file simply keeps its normal ones.
    const fs::path& model = replacement.lookAlike.empty() ? destination : replacement.lookAlike;
    const DWORD modelAttributes = ::GetFileAttributesW(model.c_str());

    std::random_device entropy;
    HANDLE handle = INVALID_HANDLE_VALUE;
    fs::path name;
    // Only a name already in use leads to another try. Any other error ends the loop at once and
    // is still the last error when the message is made.
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t digits[9];
        ::swprintf(digits, 9, L"%08x", entropy());
        name = folder / (std::wstring(L".mendrel-") + digits);
        // Sharing mode 0 keeps other programs out while the content is written, and CREATE_NEW
        // never opens an existing file.
        handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return fileError(folder, "cannot write the folder");
    // From here on each early return removes the temporary file. The error message is built before
    // the destructor runs, so the cleanup calls cannot change its reason.
    TemporaryFile temporary(name, handle);

    if (auto filled = replacement.fill(temporary.handle()))
        return filled;
    // The content must be on disk before the rename, or a power cut could leave the destination
    // with incomplete data.
    if (!::FlushFileBuffers(temporary.handle()))
        return fileError(destination, "cannot flush the file to disk");
    // Must come before the move: the handle shares nothing, so renaming the file while it is open
    // would fail.
    if (!temporary.close())
        return fileError(destination, "cannot write the file");
    if (modelAttributes != INVALID_FILE_ATTRIBUTES) {
        constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        // Only these four are carried over, so a hidden, compressed model passes on just the
        // hidden attribute. When none is left, FILE_ATTRIBUTE_NORMAL stands for a file with no
        // special attributes.
        const DWORD kept = modelAttributes & kKept;
        if (!::SetFileAttributesW(temporary.path().c_str(),
                                  kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL))
            return fileError(destination, "cannot set the attributes of the file");
    }
    // Runs when only the move remains, so an error still leaves the old file as it was.
    if (replacement.lastCheck) {
        if (auto last = replacement.lastCheck())
            return last;
    }
    // Both names lie in the same folder, so this is a rename and not a copy.
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
    if (!::MoveFileExW(temporary.path().c_str(), destination.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fileError(destination, "cannot replace the file");
    // Set only after the move succeeded; on failure the destructor must still delete the temporary
    // name.
    temporary.renamed();
    return std::nullopt;
}

} // namespace mendrel::replacement
