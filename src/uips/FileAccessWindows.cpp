#include "uips/FileAccess.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace mendrel::uips {

namespace {

namespace fs = std::filesystem;

std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide =
        length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.'))
        wide.pop_back();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                          nullptr, nullptr);
    return utf8;
}

FileError fileError(const fs::path& where, const std::string& what) {
    return FileError{where, what + " (" + systemMessage(::GetLastError()) + ")"};
}

class Handle {
public:
    explicit Handle(HANDLE handle)
        : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }

    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    bool close() {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
    }

private:
    HANDLE m_handle;
};

// Closes and removes the temporary file unless it made it into place.
class TemporaryFile {
public:
    TemporaryFile(fs::path path, HANDLE handle)
        : m_path(std::move(path))
        , m_handle(handle) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        m_handle.close();
        if (!m_renamed) {
            ::SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(m_path.c_str());
        }
    }

    HANDLE handle() const { return m_handle.get(); }
    const fs::path& path() const { return m_path; }
    bool close() { return m_handle.close(); }
    void renamed() { m_renamed = true; }

private:
    fs::path m_path;
    Handle m_handle;
    bool m_renamed = false;
};

constexpr DWORD kLargestTransfer = 1u << 30;

} // namespace

FileResult<std::vector<std::uint8_t>> readFile(const fs::path& path, std::size_t capacity) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileError{path, "is a folder, not a file"};
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        return fileError(path, "cannot read the file");
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return FileError{path, "is not a regular file"};
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.get(), &size))
        return fileError(path, "cannot read the file");

    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::max(capacity, static_cast<std::size_t>(size.QuadPart)));
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto wanted =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, kLargestTransfer));
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + filled, wanted, &got, nullptr))
            return fileError(path, "cannot read the file");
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
    return InputFile{*copy, copy};
}

FileResult<ips::Done> checkReplaceable(const fs::path& destination) {
    const DWORD existing = ::GetFileAttributesW(destination.c_str());
    // Renaming over a read-only file fails on Windows, but Wine lets root do it: checked here, such
    // a file is refused wherever the tool runs, and before any work is done.
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0)
        return FileError{destination, "cannot replace the file (it is read-only)"};
    return ips::Done{};
}

FileResult<ips::Done> replaceFile(const fs::path& destination, ips::Bytes data) {
    if (const auto replaceable = checkReplaceable(destination); !replaceable)
        return replaceable.error();
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : L".";
    const DWORD existing = ::GetFileAttributesW(destination.c_str());

    std::random_device entropy;
    HANDLE handle = INVALID_HANDLE_VALUE;
    fs::path name;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        name = folder / (L".uips-" + std::to_wstring(entropy()) + L".tmp");
        handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return fileError(folder, "cannot write the folder");
    TemporaryFile temporary(name, handle);

    for (ips::Bytes rest = data; !rest.empty();) {
        const auto wanted =
            static_cast<DWORD>(std::min<std::size_t>(rest.size(), kLargestTransfer));
        DWORD written = 0;
        if (!::WriteFile(temporary.handle(), rest.data(), wanted, &written, nullptr))
            return fileError(destination, "cannot write the file");
        rest = rest.subspan(written);
    }
    if (!::FlushFileBuffers(temporary.handle()))
        return fileError(destination, "cannot flush the file to disk");
    if (!temporary.close())
        return fileError(destination, "cannot write the file");
    if (existing != INVALID_FILE_ATTRIBUTES) {
        constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        const DWORD kept = existing & kKept;
        if (!::SetFileAttributesW(temporary.path().c_str(),
                                  kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL))
            return fileError(destination, "cannot set the attributes of the file");
    }
    if (!::MoveFileExW(temporary.path().c_str(), destination.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fileError(destination, "cannot replace the file");
    temporary.renamed();
    return ips::Done{};
}

FileResult<ips::Done> replaceWithPatchedFile(const fs::path& source, const fs::path& destination,
                                             ips::Bytes patch, ips::Shift shift,
                                             const fs::path& patchName) {
    const auto summary = ips::readPatch(patch, {}, shift);
    if (!summary)
        return FileError{patchName, summary.error().message()};
    // Room for what the records add, so that growing the file does not move it in memory.
    auto file = readFile(source, static_cast<std::size_t>(summary.value().extent));
    if (!file)
        return file.error();
    (void)ips::applyPatch(patch, file.value(), shift);
    return replaceFile(destination, file.value());
}

namespace {

bool identify(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
    return file != INVALID_HANDLE_VALUE && file != nullptr &&
           ::GetFileInformationByHandle(file, &information) != 0;
}

bool identify(const fs::path& path, BY_HANDLE_FILE_INFORMATION& information) {
    const Handle file(::CreateFileW(path.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return identify(file.get(), information);
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

bool isSameFile(const fs::path& first, const fs::path& second) {
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return identify(first, a) && identify(second, b) && sameFile(a, b);
}

std::uint64_t nameCount(const fs::path& path) {
    BY_HANDLE_FILE_INFORMATION information;
    return identify(path, information) ? information.nNumberOfLinks : 0;
}

bool isStandardOutput(const fs::path& path) {
    BY_HANDLE_FILE_INFORMATION output;
    BY_HANDLE_FILE_INFORMATION named;
    return identify(::GetStdHandle(STD_OUTPUT_HANDLE), output) && identify(path, named) &&
           sameFile(output, named);
}

FileResult<ips::Done> writeStandardOutput(ips::Bytes data) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    while (!data.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(data.size(), kLargestTransfer));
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
        if (bytes.size() + got > limit)
            return FileError{"standard input",
                             "holds more than " + std::to_string(limit >> 20) +
                                 " MiB, more than any patch uips.exe reads from it"};
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
}

} // namespace mendrel::uips
