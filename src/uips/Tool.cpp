#include "uips/Tool.h"

#include "ips/PatchCreator.h"
#include "ips/PatchFormat.h"
#include "uips/Checksums.h"
#include "uips/CopierHeader.h"
#include "uips/FileAccess.h"
#include "uips/PatchDescription.h"
#include "uips/ReleaseTexts.h"
#include "uips/Report.h"
#include "uips/ShownName.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel::uips {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "Usage: uips.exe a [--header=keep|skip|add] [--progress] PATCH FILE [OUTPUT] | "
    "uips.exe c PATCH SOURCE... TARGET | "
    "uips.exe i PATCH [FILE] | uips.exe --help";

constexpr std::string_view kHelp =
    "Usage: uips.exe a [--header=keep|skip|add] [--progress] PATCH FILE [OUTPUT]\n"
    "       uips.exe c PATCH SOURCE... TARGET\n"
    "       uips.exe i PATCH [FILE]\n"
    "\n"
    "Applies, creates and checks IPS patches.\n"
    "\n"
    "  a PATCH FILE              apply PATCH to FILE in place\n"
    "  a PATCH FILE OUTPUT       write FILE with PATCH applied to OUTPUT; FILE stays as it is\n"
    "  c PATCH SOURCE... TARGET  create PATCH, which turns every SOURCE into TARGET\n"
    "  i PATCH [FILE]            check PATCH and describe it; with FILE, also identify\n"
    "                            FILE, check it against the checksums that the readme\n"
    "                            beside PATCH names, and give the result's checksums\n"
    "  --header=keep|skip|add    with a: apply PATCH as it is (keep, the default), or\n"
    "                            made for a ROM with a 512-byte copier header to FILE\n"
    "                            without one (skip), or the reverse (add)\n"
    "  --progress                with a: write how far the work is to standard output,\n"
    "                            as lines \"progress: DONE TOTAL\" (only their ratio counts)\n"
    "  -h, --help                show this help\n"
    "  --version                 show the version\n"
    "\n"
    "PATCH may be \"-\" for standard input (with a and i), OUTPUT \"-\" for standard\n"
    "output; every other argument after the command is a file name, even one beginning\n"
    "with \"-\".\n"
    "A \"--\" directly after the command is skipped, so that any name may follow it:\n"
    "  uips.exe a -- -fix.ips -game.smc\n"
    "\n"
    "i writes \"key: value\" lines: records, runs, extent (the end of the furthest\n"
    "record), truncation (a size, or \"none\"), and with FILE: file-size, file-crc32,\n"
    "file-md5 and file-sha1 (FILE as it is, lower-case hex); where FILE's size leaves\n"
    "512 after division by 1024, headerless-crc32, -md5 and -sha1 (FILE without its\n"
    "first 512 bytes); result-size, result-crc32 and result-sha1.\n"
    "Text files beside PATCH are read for the checksums a release names: PATCH's name\n"
    "with .txt or .nfo, else readme* and *.nfo, else the other *.txt; at most 8 files,\n"
    "each under 1 MiB. A hex value counts only where a label (CRC32, MD5, SHA-1) names\n"
    "it. For each text that names FILE, i writes \"readme-base: match\",\n"
    "\"headerless-match\" (FILE without its copier header) or \"mismatch\", the text's\n"
    "name in brackets and the checksums compared; \"readme-result: match\" where the\n"
    "result has a checksum a text names for the patched file.\n"
    "When FILE looks like a ROM with a 512-byte copier header and PATCH like one made\n"
    "for a ROM without it, or the reverse, and the evidence is strong (the patch's own\n"
    "signs, or a readme's checksum that FILE has only without its header), i adds\n"
    "\"copier-header: skip\" or \"add\" (the --header that fits) and the evidence.\n"
    "\n"
    "A file is only replaced once the whole patch has been checked and the result is\n"
    "safely on disk; a failure or a stop leaves it as it was. The new file keeps the\n"
    "owner, permissions and extended attributes of the old one. While a is at work it\n"
    "locks FILE, and if another program changes FILE meanwhile, nothing is written.\n"
    "A FILE with several names (hard links) is refused: give an OUTPUT. i writes nothing.\n"
    "No command writes over the patch it reads or the files a patch is made from.\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure (explained in one line on standard\n"
    "error), 2 on a usage error.\n";

std::string displayName(const fs::path& path) {
    return shownName(path);
}

bool isWord(const fs::path& argument, std::string_view word) {
    return argument.native().size() == word.size() && displayName(argument) == word;
}

int usageError(std::ostream& err, const std::string& reason) {
    err << "uips.exe: " << reason << '\n' << kUsage << '\n';
    return kUsageError;
}

int failure(std::ostream& err, const fs::path& where, const std::string& problem) {
    err << "uips.exe: " << displayName(where) << ": " << problem << '\n';
    return kFailure;
}

int failure(std::ostream& err, const FileError& error) {
    return failure(err, error.where, error.problem);
}

// A link is followed so that the file it points to is written, not the link; as cp does, also
// when that file does not exist yet. A loop of links is left to fail where it is written.
fs::path placeToWrite(const fs::path& path) {
    fs::path place = path;
    std::error_code error;
    for (int hops = 0; hops < 40 && fs::is_symlink(place, error); ++hops) {
        const fs::path target = fs::read_symlink(place, error);
        if (error)
            return path;
        place = target.is_absolute() ? target : place.parent_path() / target;
    }
    return fs::is_symlink(place, error) ? path : place.lexically_normal();
}

// "-" stands for standard input as a PATCH and for standard output as an OUTPUT.
bool isStandardStream(const fs::path& path) {
    return isWord(path, "-");
}

// What a message about the patch calls it.
fs::path patchNameOf(const fs::path& patchPath) {
    return isStandardStream(patchPath) ? "standard input" : patchPath;
}

// A patch on standard input is read whole before anything is written, up to this size: larger
// than any patch that stays within the format's reach needs.
constexpr std::size_t kLargestPatchOnInput = std::size_t{256} << 20;

struct CheckedPatch {
    InputFile file;
    ips::PatchSummary summary;
};

FileResult<InputFile> openPatch(const fs::path& patchPath) {
    if (!isStandardStream(patchPath))
        return openInputFile(patchPath);
    auto read = readStandardInput(kLargestPatchOnInput);
    if (!read)
        return read.error();
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(read).value());
    return InputFile{*bytes, bytes, {}};
}

// Reads a whole patch and checks it before anything else is touched; a failure is told on `err`.
// The summary is that of the patch moved by `shift`.
std::optional<CheckedPatch> readCheckedPatch(const fs::path& patchPath, ips::Shift shift,
                                             std::ostream& err) {
    auto patch = openPatch(patchPath);
    if (!patch) {
        failure(err, patch.error());
        return std::nullopt;
    }
    const auto checked = ips::readPatch(patch.value().bytes, {}, shift);
    if (!checked) {
        failure(err, patchNameOf(patchPath), checked.error().message());
        return std::nullopt;
    }
    return CheckedPatch{std::move(patch).value(), checked.value()};
}

// A file with more names than one would keep its old content under the others: replacing gives
// the one name a new file.
std::optional<std::string> extraNamesProblem(const fs::path& destination, std::string_view what) {
    const std::uint64_t names = replacement::nameCount(destination);
    if (names <= 1)
        return std::nullopt;
    return "has " + std::to_string(names) + " names (hard links), and " + std::string(what) +
           " would change it under this name only";
}

// The result goes to standard output as a stream: read whole, patched in memory, written once.
int applyToStandardOutput(const CheckedPatch& patch, const fs::path& filePath, ips::Shift shift,
                          std::ostream& err) {
    auto file = readFile(filePath, static_cast<std::size_t>(patch.summary.extent));
    if (!file)
        return failure(err, file.error());
    (void)ips::applyPatch(patch.file.bytes, file.value(), shift);
    if (const auto written = writeStandardOutput(file.value()); !written)
        return failure(err, written.error());
    return kSuccess;
}

// Standard output that the shell opened on the patch or on `filePath` (1<>, >>): writing there
// would destroy the patch, or rewrite the file byte by byte where it must be replaced whole.
// `what` is what would be written there; `fileAdvice` what to do about the file instead.
std::optional<std::string> standardOutputClash(const fs::path& patchPath, const fs::path& filePath,
                                               std::string_view what, std::string_view fileAdvice) {
    if (!isStandardStream(patchPath) && isStandardOutput(patchPath))
        return "is the same file as the patch " + displayName(patchPath) + "; " +
               std::string(what) + " would destroy the patch";
    if (isStandardOutput(filePath))
        return "is the same file as " + displayName(filePath) + "; " + std::string(fileAdvice);
    return std::nullopt;
}

// How a is asked to apply.
struct ApplyOptions {
    ips::Shift shift;
    // Where progress lines go, with --progress.
    std::ostream* progress = nullptr;
};

// Tells how far the work is on `out` as it goes, a line each time it is a hundredth further, so
// that a window can show it; a last line when it is done.
class ProgressLines {
public:
    explicit ProgressLines(std::ostream* out)
        : m_out(out) {}

    void operator()(std::uint64_t done, std::uint64_t total) {
        if (m_out == nullptr || total == 0)
            return;
        const std::uint64_t hundredths = done * 100 / total;
        if (hundredths <= m_told && !(done == total && m_told < 100))
            return;
        m_told = done == total ? 100 : hundredths;
        *m_out << report::kProgress << report::kSeparator << done << ' ' << total << std::endl;
    }

private:
    std::ostream* m_out;
    std::uint64_t m_told = 0;
};

// Without an `outputPath` the file is patched in place.
int apply(const fs::path& patchPath, const fs::path& filePath, const fs::path* outputPath,
          const ApplyOptions& options, std::ostream& err) {
    const ips::Shift shift = options.shift;
    const bool inPlace = outputPath == nullptr;
    if (!inPlace && (isStandardStream(*outputPath) || isStandardOutput(*outputPath))) {
        if (const auto clash =
                standardOutputClash(patchPath, filePath, "writing the result",
                                    "leave out the OUTPUT to patch the file in place"))
            return failure(err, "standard output", *clash);
        const auto patch = readCheckedPatch(patchPath, shift, err);
        return patch ? applyToStandardOutput(*patch, filePath, shift, err) : kFailure;
    }
    const fs::path& written = inPlace ? filePath : *outputPath;
    const fs::path destination = placeToWrite(written);
    if (isSameFile(destination, patchPath))
        return failure(err, written,
                       "is the same file as the patch " + displayName(patchPath) + "; " +
                           (inPlace ? "patching it" : "writing the result") +
                           " would destroy the patch");
    if (!inPlace && isSameFile(destination, filePath))
        return failure(err, written,
                       "is the same file as " + displayName(filePath) +
                           "; leave out the OUTPUT to patch the file in place");

    if (const auto problem = extraNamesProblem(
            destination, inPlace ? "patching it" : "writing the result over it")) {
        return failure(err, written,
                       *problem + (inPlace ? "; to patch it anyway, write the result to a new "
                                             "file (uips.exe a PATCH FILE OUTPUT) and move that "
                                             "over the names that should change"
                                           : "; choose another OUTPUT"));
    }

    const auto patch = openPatch(patchPath);
    if (!patch)
        return failure(err, patch.error());
    ProgressLines progress(options.progress);
    if (const auto replaced =
            replaceWithPatchedFile(filePath, destination, patch.value().bytes, shift,
                                   patchNameOf(patchPath), std::ref(progress));
        !replaced)
        return failure(err, replaced.error());
    return kSuccess;
}

int create(const fs::path& patchPath, std::span<const fs::path> sourcePaths,
           const fs::path& targetPath, std::ostream& err) {
    const fs::path destination = placeToWrite(patchPath);
    for (const fs::path& input : sourcePaths) {
        if (isSameFile(destination, input))
            return failure(err, patchPath,
                           "is the same file as the source " + displayName(input) +
                               "; writing the patch would destroy it");
    }
    if (isSameFile(destination, targetPath))
        return failure(err, patchPath,
                       "is the same file as the target " + displayName(targetPath) +
                           "; writing the patch would destroy it");

    // Refused before the work of making the patch, not after it.
    if (const auto replaceable = checkReplaceable(destination); !replaceable)
        return failure(err, replaceable.error());
    if (const auto problem = extraNamesProblem(destination, "writing the patch"))
        return failure(err, patchPath, *problem + "; choose another PATCH");

    std::vector<InputFile> sources;
    sources.reserve(sourcePaths.size());
    for (const fs::path& path : sourcePaths) {
        auto source = openInputFile(path);
        if (!source)
            return failure(err, source.error());
        sources.push_back(std::move(source).value());
    }
    const auto target = openInputFile(targetPath);
    if (!target)
        return failure(err, target.error());

    std::vector<ips::Bytes> views;
    views.reserve(sources.size());
    for (const InputFile& source : sources)
        views.push_back(source.bytes);
    // Each part of the sources is compared once, so its memory is given back as the comparison
    // goes: the peak then holds the target and little of the sources.
    const auto plan =
        ips::planPatch(views, target.value().bytes, {}, [&](std::size_t comparedUpTo) {
            for (const InputFile& source : sources) {
                if (source.letGoBefore)
                    source.letGoBefore(comparedUpTo);
            }
        });
    if (!plan)
        return failure(err, targetPath, plan.error().message());
    // The sources are read no more: the memory they held makes room for the patch's layout.
    views.clear();
    sources.clear();
    auto patch = ips::findSmallestPatch(plan.value(), target.value().bytes);
    if (!patch)
        return failure(err, targetPath, patch.error().message());
    // Written from its end as its records are laid out, a piece at a time: a large patch never
    // lies in memory whole.
    if (const auto written = replaceFile(
            destination,
            [&](const ips::PieceWriter& write) { return patch.value().writeTo(write); });
        !written)
        return failure(err, written.error());
    return kSuccess;
}

// A script that reads the answer from a full disk or a closed file must not take it as given.
int answered(std::ostream& out, std::ostream& err) {
    if (!out.flush())
        return failure(err, "standard output", "cannot be written");
    return kSuccess;
}

// One "key: value" line.
std::ostream& line(std::ostream& out, std::string_view key) {
    return out << key << report::kSeparator;
}

// The checksums taken, in the order crc32, md5, sha1.
void writeChecksums(std::ostream& out, std::string_view prefix, const Checksums& checksums) {
    for (const Algorithm algorithm : {Algorithm::Crc32, Algorithm::Md5, Algorithm::Sha1}) {
        if (!valueOf(checksums, algorithm).empty())
            out << prefix << algorithmWord(algorithm) << report::kSeparator
                << valueOf(checksums, algorithm) << '\n';
    }
}

void writeNamed(std::ostream& out, const NamedChecksum& named) {
    out << ' ' << algorithmWord(named.algorithm) << ' ' << named.value;
}

const char* findingWord(BaseFinding finding) {
    switch (finding) {
    case BaseFinding::Match:
        return "match";
    case BaseFinding::HeaderlessMatch:
        return "headerless-match";
    case BaseFinding::Mismatch:
        break;
    }
    return "mismatch";
}

void writeReport(std::ostream& out, const PatchReport& described) {
    line(out, report::kRecords) << described.recordCount << '\n';
    line(out, report::kRuns) << described.runCount << '\n';
    line(out, report::kExtent) << described.extent << '\n';
    line(out, report::kTruncation);
    if (described.truncation)
        out << *described.truncation << '\n';
    else
        out << "none\n";
    if (const auto& result = described.result) {
        line(out, report::kFileSize) << result->originalSize << '\n';
        writeChecksums(out, report::kFilePrefix, described.file->asIs);
        if (described.file->headerless)
            writeChecksums(out, report::kHeaderlessPrefix, *described.file->headerless);
        line(out, report::kResultSize) << result->size << '\n';
        writeChecksums(out, report::kResultPrefix, result->identity.asIs);
    }
    for (const BaseVerdict& verdict : described.releaseVerdicts) {
        line(out, report::kReleaseBase)
            << findingWord(verdict.finding) << " (" << shownText(verdict.text) << ")";
        for (const NamedChecksum& named : verdict.named)
            writeNamed(out, named);
        out << '\n';
    }
    for (const ConfirmedResult& confirmed : described.confirmedResults) {
        line(out, report::kReleaseResult) << "match (" << shownText(confirmed.text) << ")";
        writeNamed(out, confirmed.checksum);
        out << '\n';
    }
    if (const auto& header = described.header)
        line(out, report::kCopierHeader)
            << optionWord(header->fix) << " (" << header->evidence << ")\n";
}

int describe(const fs::path& patchPath, const fs::path* filePath, std::ostream& out,
             std::ostream& err) {
    if (filePath) {
        if (const auto clash = standardOutputClash(patchPath, *filePath, "writing the report",
                                                   "writing the report would change it"))
            return failure(err, "standard output", *clash);
    }
    // A broken patch is named before a missing file, and its extent sizes the file's buffer.
    const auto patch = readCheckedPatch(patchPath, {}, err);
    if (!patch)
        return kFailure;

    // Mapped where the host can: the file is only read, and its patched copy is made once.
    std::optional<InputFile> file;
    if (filePath) {
        auto opened = openInputFile(*filePath);
        if (!opened)
            return failure(err, opened.error());
        file = std::move(opened).value();
    }
    // The release's own words on which file the patch is for, beside the patch.
    const std::vector<ReleaseText> texts = filePath && !isStandardStream(patchPath)
                                               ? releaseTextsBeside(patchPath)
                                               : std::vector<ReleaseText>();
    const auto report =
        describePatch(patch->file.bytes, file ? std::optional(file->bytes) : std::nullopt, texts);
    if (!report)
        return failure(err, patchPath, report.error().message());
    writeReport(out, report.value());
    return answered(out, err);
}

enum class Command { Apply, Create, Check };

std::optional<Command> commandNamed(const fs::path& command) {
    if (isWord(command, "a"))
        return Command::Apply;
    if (isWord(command, "c"))
        return Command::Create;
    if (isWord(command, "i"))
        return Command::Check;
    return std::nullopt;
}

// Apply's options, which only come first; what they leave is the files. An empty text when they
// are all understood, else what is wrong with them.
std::string takeApplyOptions(std::span<const fs::path>& files, ApplyOptions& options,
                             std::ostream& out) {
    bool headerGiven = false;
    for (; !files.empty(); files = files.subspan(1)) {
        const std::string option = displayName(files.front());
        if (option.starts_with("--header=") && !headerGiven) {
            const std::string word = option.substr(9);
            if (word == "skip" || word == "add")
                options.shift = shiftFor(word == "skip" ? HeaderFix::Skip : HeaderFix::Add);
            else if (word != "keep")
                return "--header takes keep, skip or add, not \"" + word + "\"";
            headerGiven = true;
        } else if (option == "--progress" && !options.progress) {
            options.progress = &out;
        } else {
            break;
        }
    }
    return {};
}

// What is wrong with the files a command is given, or an empty text.
std::string fileCountError(Command kind, std::size_t count) {
    switch (kind) {
    case Command::Apply:
        if (count < 2)
            return "applying needs a PATCH and a FILE";
        if (count > 3)
            return "applying takes no more than a PATCH, a FILE and an OUTPUT";
        break;
    case Command::Create:
        if (count < 3)
            return "creating needs a PATCH, at least one SOURCE and a TARGET";
        break;
    case Command::Check:
        if (count == 0 || count > 2)
            return "checking needs a PATCH and takes at most one FILE";
        break;
    }
    return {};
}

std::string argumentError(Command kind, std::span<const fs::path> files,
                          const ApplyOptions& options) {
    if (std::string counted = fileCountError(kind, files.size()); !counted.empty())
        return counted;
    if (std::any_of(files.begin(), files.end(), [](const fs::path& file) { return file.empty(); }))
        return "a file name is empty";
    if (options.progress && files.size() == 3 && isStandardStream(files[2]))
        return "--progress and an OUTPUT of \"-\" would both write to standard output";
    if (kind == Command::Create && isStandardStream(files.front()))
        return "creating writes the PATCH to a file, not to standard output (\"-\"); to name a "
               "file \"-\", write ./-";
    return {};
}

int runCommand(Command kind, std::span<const fs::path> files, const ApplyOptions& options,
               std::ostream& out, std::ostream& err) {
    try {
        switch (kind) {
        case Command::Apply:
            return apply(files[0], files[1], files.size() == 3 ? &files[2] : nullptr, options, err);
        case Command::Create:
            return create(files.front(), files.subspan(1, files.size() - 2), files.back(), err);
        case Command::Check:
            return describe(files[0], files.size() == 2 ? &files[1] : nullptr, out, err);
        }
    } catch (const std::bad_alloc&) {
        // Named after the file being patched, the target the patch is made for, or the patch
        // when it is checked alone.
        const fs::path& largest = kind == Command::Create
                                      ? files.back()
                                      : files[std::min<std::size_t>(1, files.size() - 1)];
        return failure(err, largest, "not enough memory to work on this file");
    }
    return kUsageError; // every command is handled above
}

} // namespace

int runTool(std::span<const fs::path> arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty())
        return usageError(err, "no command given");
    const fs::path& command = arguments.front();
    auto files = arguments.subspan(1);

    if (isWord(command, "-h") || isWord(command, "--help") || isWord(command, "--version")) {
        if (!files.empty())
            return usageError(err, displayName(command) + " takes no other arguments");
        if (isWord(command, "--version"))
            out << "uips.exe " << UIPS_VERSION << '\n';
        else
            out << kHelp;
        return answered(out, err);
    }
    ApplyOptions options;
    if (isWord(command, "a")) {
        if (const std::string wrong = takeApplyOptions(files, options, out); !wrong.empty())
            return usageError(err, wrong);
    }
    // Only here: every later argument is a name, so that a file called "--" can follow it.
    if (!files.empty() && isWord(files.front(), "--"))
        files = files.subspan(1);

    const std::optional<Command> kind = commandNamed(command);
    if (!kind)
        return usageError(err, "unknown command \"" + displayName(command) + "\"");
    if (const std::string wrong = argumentError(*kind, files, options); !wrong.empty())
        return usageError(err, wrong);
    return runCommand(*kind, files, options, out, err);
}

} // namespace mendrel::uips
