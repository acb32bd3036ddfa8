/*
 * Gathers the text files in a patch's folder, ranks them by how closely their names tie them to
 * the patch, and returns the checksums found in the first rank that yields any. The listing looks
 * at names, types and sizes alone; contents are read afterwards, rank by rank, so a nearer text
 * that names a checksum keeps the farther ranks from being read.
 */
#include "uips/ReleaseTexts.h"

#include "uips/FileAccess.h"
#include "uips/ShownName.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <system_error>

namespace mendrel::uips {

namespace {

namespace fs = std::filesystem;

std::string lowerName(const fs::path& path) {
    std::string name = shownName(path);
    // tolower takes an unsigned char value or EOF; a UTF-8 byte in a signed char would be
    // negative, hence the cast.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// How near a file is to the patch, as a release's text: 0 the patch's own, 1 a readme or an
// .nfo, 2 another .txt; 3 none.
int kindOf(const fs::path& file, const std::string& patchStem) {
    const std::string name = lowerName(file.filename());
    const std::string extension = lowerName(file.extension());
    const std::string stem = lowerName(file.stem());
    if ((extension == ".txt" || extension == ".nfo") && stem == patchStem)
        return 0;
    // Any extension will do after "readme", so "readme.md" is kind 1, while "fix-readme.txt"
    // beside "other.ips" is kind 2.
    if (name.starts_with("readme") || extension == ".nfo")
        return 1;
    if (extension == ".txt")
        return 2;
    return 3;
}

} // namespace

std::vector<ReleaseText> releaseTextsBeside(const fs::path& patch) {
    const fs::path folder = patch.has_parent_path() ? patch.parent_path() : fs::path(".");
    const std::string patchStem = lowerName(patch.stem());
    std::array<std::vector<fs::path>, 3> kinds;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const int kind = kindOf(entry->path(), patchStem);
        std::error_code ignored;
        // On an error file_size returns the largest uintmax_t, so a file of unknown size fails the
        // limit too.
        if (kind < 3 && entry->is_regular_file(ignored) &&
            entry->file_size(ignored) < kLargestReleaseText)
            kinds[static_cast<std::size_t>(kind)].push_back(entry->path());
    }

    std::size_t read = 0;
    for (std::vector<fs::path>& kind : kinds) {
        // Directory order is unspecified; sorting fixes which files fall within the limit.
        std::sort(kind.begin(), kind.end());
        std::vector<ReleaseText> texts;
        for (const fs::path& file : kind) {
            if (read == kMostReleaseTexts)
                break;
            // Counted before the read, so an unreadable file uses up a place. The count spans the
            // kinds: after five of kind 1, three of kind 2 remain.
            ++read;
            const auto bytes = readFile(file);
            if (!bytes || bytes.value().size() >= kLargestReleaseText)
                continue;
            const std::string_view text(reinterpret_cast<const char*>(bytes.value().data()),
                                        bytes.value().size());
            std::vector<NamedChecksum> checksums = namedChecksums(text);
            if (!checksums.empty())
                texts.push_back({shownName(file.filename()), std::move(checksums)});
        }
        if (!texts.empty())
            return texts;
    }
    return {};
}

} // namespace mendrel::uips
