#pragma once

#include <filesystem>
#include <memory>
#include <string>

// The new file, built beside the one it will replace. Where the filesystem can, it has no name
// until it is complete, so not even SIGKILL or a power cut can leave it behind; elsewhere it has
// a name from the start, which a stop signal removes. It is removed unless it made it into
// place. While it lives it is locked (flock), which tells a later run that a name of this kind
// still in the folder is no leftover.
namespace mendrel::replacement::posix {

class TemporaryFile {
public:
    // Null (with errno set) when the folder takes no new file.
    static std::unique_ptr<TemporaryFile> create(const std::filesystem::path& folder);

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    int descriptor() const { return m_descriptor; }

    // Moves the finished file over `destination`; from then on it is the user's file, and a stop
    // signal that comes now waits until the process ends by itself. An unnamed file first gets a
    // temporary name: no call replaces a file with one that has none.
    bool placeAt(const std::filesystem::path& destination);

    // Removes the temporary files that runs ended by SIGKILL or a power cut left in `folder`:
    // names of this kind, owned by this user, that no living run holds locked.
    static void removeLeftovers(const std::filesystem::path& folder);

private:
    TemporaryFile(std::filesystem::path folder, std::string path, int descriptor);

    bool giveName();

    std::filesystem::path m_folder;
    std::string m_path; // empty while the file has no name
    int m_descriptor;
    bool m_placed = false;
};

} // namespace mendrel::replacement::posix
