#pragma once

#include <optional>
#include <string_view>

// What uips.exe tells on standard output, one "key: value" line each: the report of i, and the
// progress lines of a --progress. Written by the tool and read by the window, from these keys.
namespace mendrel::uips::report {

inline constexpr std::string_view kRecords = "records";
inline constexpr std::string_view kRuns = "runs";
inline constexpr std::string_view kExtent = "extent";
inline constexpr std::string_view kTruncation = "truncation";
inline constexpr std::string_view kFileSize = "file-size";
// The file's checksums as it is, and without a copier header where its size says it may have one;
// the key is the prefix and the algorithm ("file-crc32", "headerless-sha1", "result-md5").
inline constexpr std::string_view kFilePrefix = "file-";
inline constexpr std::string_view kHeaderlessPrefix = "headerless-";
inline constexpr std::string_view kResultSize = "result-size";
inline constexpr std::string_view kResultPrefix = "result-";
// What a release text beside the patch says of the file: "match", "headerless-match" or
// "mismatch", the text's name in brackets, then the checksums it names ("crc32 b19ed489"): the
// one that matched, or every one the file was compared with.
inline constexpr std::string_view kReleaseBase = "readme-base";
// A checksum that a release text names for the patched file, which the result has.
inline constexpr std::string_view kReleaseResult = "readme-result";
// "skip" or "add" (the --header that makes the patch fit), then the evidence in brackets.
inline constexpr std::string_view kCopierHeader = "copier-header";
// How far a --progress run is: "DONE TOTAL", in units of work that only their ratio tells.
inline constexpr std::string_view kProgress = "progress";

inline constexpr std::string_view kSeparator = ": ";

// The value of the first line of `text` that begins with `key`, without the line's end.
inline std::optional<std::string_view> valueOf(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() >= key.size() + kSeparator.size() && line.starts_with(key) &&
            line.substr(key.size(), kSeparator.size()) == kSeparator)
            return line.substr(key.size() + kSeparator.size());
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace mendrel::uips::report
