#include "uips/ReleaseNotes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace mendrel::uips {

namespace {

// A piece of a line: a run of letters and digits, or one other character that is not a space.
struct Token {
    std::string_view text;
    std::size_t begin; // in the line
    bool isWord;
};

std::vector<Token> tokensOf(std::string_view line) {
    std::vector<Token> tokens;
    for (std::size_t at = 0; at < line.size();) {
        const auto c = static_cast<unsigned char>(line[at]);
        if (std::isspace(c)) {
            ++at;
        } else if (std::isalnum(c)) {
            std::size_t end = at;
            while (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end])))
                ++end;
            tokens.push_back({line.substr(at, end - at), at, true});
            at = end;
        } else {
            tokens.push_back({line.substr(at, 1), at, false});
            ++at;
        }
    }
    return tokens;
}

std::string lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

bool isHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::optional<Algorithm> algorithmOfLength(std::size_t digits) {
    switch (digits) {
    case 8:
        return Algorithm::Crc32;
    case 32:
        return Algorithm::Md5;
    case 40:
        return Algorithm::Sha1;
    default:
        return std::nullopt;
    }
}

// A label: the tokens [first, end) of a line name an algorithm ("CRC32", "CRC-32", "CRC", "MD5",
// "SHA1", "SHA-1").
struct Label {
    std::size_t first;
    std::size_t end;
    Algorithm algorithm;
};

std::optional<Label> labelAt(const std::vector<Token>& tokens, std::size_t at) {
    if (!tokens[at].isWord)
        return std::nullopt;
    const std::string word = lower(tokens[at].text);
    const auto followedBy = [&](std::string_view number) {
        return at + 2 < tokens.size() && tokens[at + 1].text == "-" &&
               tokens[at + 2].text == number &&
               tokens[at + 1].begin == tokens[at].begin + tokens[at].text.size();
    };
    if (word == "crc32" || word == "md5" || word == "sha1")
        return Label{at, at + 1,
                     word == "crc32" ? Algorithm::Crc32
                     : word == "md5" ? Algorithm::Md5
                                     : Algorithm::Sha1};
    if (word == "crc")
        return Label{at, followedBy("32") ? at + 3 : at + 1, Algorithm::Crc32};
    if (word == "sha" && followedBy("1"))
        return Label{at, at + 3, Algorithm::Sha1};
    return std::nullopt;
}

std::vector<Label> labelsOf(const std::vector<Token>& tokens) {
    std::vector<Label> labels;
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        if (const std::optional<Label> label = labelAt(tokens, at)) {
            labels.push_back(*label);
            at = label->end - 1;
        }
    }
    return labels;
}

// Words that describe a ROM or a checksum, and may stand between a label and its value.
bool isDescribingWord(std::string_view token) {
    static const std::array<std::string_view, 52> kWords = {
        "rom",     "roms",   "file",     "files",     "headered",  "headerless", "unheadered",
        "header",  "copier", "no",       "with",      "without",   "base",       "original",
        "clean",   "source", "patched",  "result",    "resulting", "hacked",     "modified",
        "output",  "target", "checksum", "checksums", "hash",      "hashes",     "sum",
        "value",   "of",     "the",      "is",        "dump",      "dumped",     "game",
        "hex",     "for",    "and",      "or",        "a",         "an",         "expected",
        "correct", "good",   "verified", "unpatched", "input",     "should",     "be",
        "must",    "after",  "patching"};
    const std::string word = lower(token);
    return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

// Characters that separate a label from its value.
bool isSeparator(std::string_view token) {
    static constexpr std::string_view kSeparators = ":=-.,()[]/|'\"*>~`";
    return token.size() == 1 && kSeparators.find(token[0]) != std::string_view::npos;
}

// Words that make a checksum the checksum of a patch or an archive, not of a ROM.
bool isPackageWord(const std::string& word) {
    return word == "patch" || word == "ips" || word == "bps" || word == "ups" || word == "xdelta" ||
           word == "zip" || word == "archive" || word == "7z" || word == "rar";
}

// A hex value on a line: a word of 8, 32 or 40 hex digits, not written as an address, a colour
// or a number in code.
struct Candidate {
    std::size_t token;
    Algorithm algorithm;
};

std::vector<Candidate> candidatesOf(const std::vector<Token>& tokens, std::string_view line) {
    std::vector<Candidate> candidates;
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        const Token& token = tokens[at];
        const std::optional<Algorithm> algorithm = algorithmOfLength(token.text.size());
        if (!token.isWord || !algorithm || !isHex(token.text))
            continue;
        const char before = token.begin > 0 ? line[token.begin - 1] : ' ';
        if (before == '$' || before == '#' || before == '&' || before == '%')
            continue;
        candidates.push_back({at, *algorithm});
    }
    return candidates;
}

// What the words around a value say of it.
struct Description {
    ChecksumOf of = ChecksumOf::Base;
    HeaderLayout layout = HeaderLayout::Any;
    bool saysFile = false;
    bool saysRom = false;
    bool ofAPackage = false;
};

void describeWith(Description& description, const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
        if (word == "patched" || word == "result" || word == "resulting" || word == "hacked" ||
            word == "modified" || word == "output" || word == "target" ||
            (word == "after" && (next == "patching" || next == "applying")))
            description.of = ChecksumOf::Result;
        if (word == "headered" || (word == "with" && (next == "header" || next == "copier")))
            description.layout = HeaderLayout::Headered;
        if (word == "headerless" || word == "unheadered" ||
            ((word == "no" || word == "without") && (next == "header" || next == "copier")))
            description.layout = HeaderLayout::Headerless;
        description.saysFile = description.saysFile || word == "file";
        description.saysRom = description.saysRom || word == "rom";
    }
}

std::vector<std::string> wordsIn(const std::vector<Token>& tokens, std::size_t from,
                                 std::size_t to) {
    std::vector<std::string> words;
    for (std::size_t at = from; at < std::min(to, tokens.size()); ++at) {
        if (tokens[at].isWord)
            words.push_back(lower(tokens[at].text));
    }
    return words;
}

// Whether the two words before the label name a patch or an archive ("IPS CRC32", "patch file
// SHA-1"), which a ROM's words overrule ("ROM for this patch").
bool labelsAPackage(const std::vector<Token>& tokens, const Label& label,
                    const std::vector<std::string>& context) {
    const std::vector<std::string> before =
        wordsIn(tokens, label.first >= 3 ? label.first - 3 : 0, label.first);
    const bool package = std::any_of(before.begin(), before.end(), isPackageWord);
    const bool rom = std::any_of(context.begin(), context.end(), [](const std::string& word) {
        return word == "rom" || word == "game" || word == "base" || word == "original" ||
               word == "clean" || word == "dump";
    });
    return package && !rom;
}

// The label that a value at `candidate` on the same line belongs to: the nearest one before it,
// with nothing between them but separators and describing words.
std::optional<Label> sameLineLabel(const std::vector<Token>& tokens,
                                   const std::vector<Label>& labels, const Candidate& candidate) {
    std::size_t at = candidate.token;
    for (int steps = 0; at > 0 && steps < 12; ++steps) {
        --at;
        for (const Label& label : labels) {
            if (at + 1 == label.end)
                return label.algorithm == candidate.algorithm ? std::optional(label) : std::nullopt;
        }
        const Token& token = tokens[at];
        if (!(token.isWord ? isDescribingWord(token.text) : isSeparator(token.text)))
            return std::nullopt;
    }
    return std::nullopt;
}

// A line that is a label and nothing else ("SHA-1:", "ROM CRC32 (headerless)"), whose value
// stands alone on the next line.
bool isLabelAlone(const std::vector<Token>& tokens, const std::vector<Label>& labels) {
    if (labels.empty())
        return false;
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        const bool inLabel = std::any_of(labels.begin(), labels.end(), [&](const Label& label) {
            return at >= label.first && at < label.end;
        });
        if (!inLabel &&
            !(tokens[at].isWord ? isDescribingWord(tokens[at].text) : isSeparator(tokens[at].text)))
            return false;
    }
    return true;
}

// Whether the line holds the value and nothing but describing words and separators.
bool isValueAlone(const std::vector<Token>& tokens, const Candidate& candidate) {
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        if (at != candidate.token &&
            !(tokens[at].isWord ? isDescribingWord(tokens[at].text) : isSeparator(tokens[at].text)))
            return false;
    }
    return true;
}

struct Line {
    std::string_view text;
    std::vector<Token> tokens;
    std::vector<Label> labels;
    std::vector<Candidate> candidates;
};

std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> lines;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = text.size();
        Line line{text.substr(at, end - at), {}, {}, {}};
        line.tokens = tokensOf(line.text);
        line.labels = labelsOf(line.tokens);
        line.candidates = candidatesOf(line.tokens, line.text);
        lines.push_back(std::move(line));
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++end;
        at = end + 1;
    }
    return lines;
}

struct Found {
    NamedChecksum checksum;
    Description description;
};

// Inside one algorithm, "File" and "ROM" values that differ are the file as dumped, with its
// copier header, and the ROM without it; where they are the same, the dump has none.
void sortOutFileAndRom(std::vector<Found>& found) {
    for (const Algorithm algorithm : {Algorithm::Crc32, Algorithm::Md5, Algorithm::Sha1}) {
        const auto isOnly = [&](const Found& one, bool file) {
            return one.checksum.algorithm == algorithm && one.checksum.of == ChecksumOf::Base &&
                   one.description.saysFile == file && one.description.saysRom == !file;
        };
        const auto fileValue = std::find_if(found.begin(), found.end(),
                                            [&](const Found& one) { return isOnly(one, true); });
        const auto romValue = std::find_if(found.begin(), found.end(),
                                           [&](const Found& one) { return isOnly(one, false); });
        if (fileValue == found.end() || romValue == found.end() ||
            fileValue->checksum.value == romValue->checksum.value)
            continue;
        for (Found& one : found) {
            if (one.checksum.layout != HeaderLayout::Any)
                continue;
            if (isOnly(one, true))
                one.checksum.layout = HeaderLayout::Headered;
            else if (isOnly(one, false))
                one.checksum.layout = HeaderLayout::Headerless;
        }
    }
}

} // namespace

const char* algorithmWord(Algorithm algorithm) {
    switch (algorithm) {
    case Algorithm::Crc32:
        return "crc32";
    case Algorithm::Md5:
        return "md5";
    case Algorithm::Sha1:
        return "sha1";
    }
    return "";
}

namespace {

// A heading names two checksums or more, or is a label alone, and holds no value.
bool isHeading(const Line& line) {
    return line.candidates.empty() &&
           (line.labels.size() >= 2 || isLabelAlone(line.tokens, line.labels));
}

// The label of a value on a line that names none, taken from the heading above it.
std::optional<Label> headingLabel(const Line& line, const Line& heading,
                                  const Candidate& candidate) {
    if (!line.labels.empty() ||
        (heading.labels.size() < 2 && !isValueAlone(line.tokens, candidate)))
        return std::nullopt;
    const auto matching =
        std::find_if(heading.labels.begin(), heading.labels.end(),
                     [&](const Label& one) { return one.algorithm == candidate.algorithm; });
    if (matching == heading.labels.end())
        return std::nullopt;
    return *matching;
}

// The words of the value's own stretch of the line (from `from` on), a bracket just after it,
// and where its label stood on another line, that line's words.
std::vector<std::string> contextOf(const Line& line, std::size_t from, const Candidate& candidate,
                                   const Line& labelLine) {
    const std::vector<Token>& tokens = line.tokens;
    std::vector<std::string> context = wordsIn(tokens, from, candidate.token);
    if (candidate.token + 1 < tokens.size() &&
        (tokens[candidate.token + 1].text == "(" || tokens[candidate.token + 1].text == "[")) {
        std::size_t close = candidate.token + 1;
        while (close < tokens.size() && tokens[close].text != ")" && tokens[close].text != "]")
            ++close;
        const std::vector<std::string> after = wordsIn(tokens, candidate.token + 2, close);
        context.insert(context.end(), after.begin(), after.end());
    }
    if (&labelLine != &line) {
        const std::vector<std::string> heading =
            wordsIn(labelLine.tokens, 0, labelLine.tokens.size());
        context.insert(context.end(), heading.begin(), heading.end());
    }
    return context;
}

void addFound(std::vector<Found>& found, NamedChecksum checksum, const Description& description) {
    const bool known = std::any_of(found.begin(), found.end(), [&](const Found& one) {
        return one.checksum.algorithm == checksum.algorithm &&
               one.checksum.value == checksum.value && one.checksum.of == checksum.of;
    });
    if (!known)
        found.push_back({std::move(checksum), description});
}

// The checksums one line names, its labels or the heading above it (or null) saying so.
void findOnLine(std::vector<Found>& found, const Line& line, const Line* heading) {
    std::size_t previousEnd = 0;
    for (const Candidate& candidate : line.candidates) {
        std::optional<Label> label = sameLineLabel(line.tokens, line.labels, candidate);
        const Line* labelLine = &line;
        if (!label && heading) {
            label = headingLabel(line, *heading, candidate);
            if (label)
                labelLine = heading;
        }
        const std::vector<std::string> context =
            contextOf(line, previousEnd, candidate, *labelLine);
        previousEnd = candidate.token + 1;
        if (!label || labelsAPackage(labelLine->tokens, *label, context))
            continue;
        Description description;
        describeWith(description, context);
        addFound(found,
                 {candidate.algorithm, lower(line.tokens[candidate.token].text), description.of,
                  description.layout},
                 description);
    }
}

} // namespace

std::vector<NamedChecksum> namedChecksums(std::string_view text) {
    const std::vector<Line> lines = linesOf(text);
    std::vector<Found> found;
    for (std::size_t number = 0; number < lines.size(); ++number) {
        const Line* const above = number > 0 ? &lines[number - 1] : nullptr;
        findOnLine(found, lines[number], above && isHeading(*above) ? above : nullptr);
    }
    sortOutFileAndRom(found);
    std::vector<NamedChecksum> checksums;
    checksums.reserve(found.size());
    for (Found& one : found)
        checksums.push_back(std::move(one.checksum));
    return checksums;
}

} // namespace mendrel::uips
