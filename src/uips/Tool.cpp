#include "uips/Tool.h"

#include "ips/PatchCreator.h"
#include "ips/PatchFormat.h"
#include "uips/FileAccess.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel::uips {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "Usage: uips.exe a PATCH FILE | uips.exe c PATCH SOURCE... TARGET | uips.exe --help";

constexpr std::string_view kHelp =
    "Usage: uips.exe a PATCH FILE\n"
    "       uips.exe c PATCH SOURCE... TARGET\n"
    "\n"
    "Applies and creates IPS patches.\n"
    "\n"
    "  a PATCH FILE              apply PATCH to FILE in place\n"
    "  c PATCH SOURCE... TARGET  create PATCH, which turns every SOURCE into TARGET\n"
    "  -h, --help                show this help\n"
    "  --version                 show the version\n"
    "\n"
    "FILE is only replaced once the whole patch has been checked and the result is\n"
    "safely on disk. Exit status: 0 on success, 1 on a failure (explained on standard\n"
    "error), 2 on a usage error.\n";

std::string displayName(const fs::path& path) {
    try {
        const std::u8string name = path.u8string();
        return std::string(name.begin(), name.end());
    } catch (const std::exception&) {
        // Only a Windows name with a broken UTF-16 sequence has no UTF-8 spelling.
        return "(a name that cannot be shown)";
    }
}

bool isWord(const fs::path& argument, std::string_view word) {
    return displayName(argument) == word;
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

// A link is followed so that the file it points to is replaced, not the link.
fs::path placeToWrite(const fs::path& path) {
    std::error_code error;
    if (fs::is_symlink(path, error)) {
        fs::path real = fs::canonical(path, error);
        if (!error)
            return real;
    }
    return path;
}

int apply(const fs::path& patchPath, const fs::path& filePath, std::ostream& err) {
    const auto patch = readFile(patchPath);
    if (!patch)
        return failure(err, patch.error());
    // The whole patch is checked before the file is touched.
    const auto checked = ips::readPatch(patch.value());
    if (!checked)
        return failure(err, patchPath, checked.error().message());

    const fs::path destination = placeToWrite(filePath);
    if (const auto written =
            replaceWithPatchedFile(destination, destination, patch.value(), checked.value());
        !written)
        return failure(err, written.error());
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
    const auto patch = ips::createPatch(views, target.value().bytes);
    if (!patch)
        return failure(err, targetPath, patch.error().message());
    if (const auto written = replaceFile(destination, patch.value()); !written)
        return failure(err, written.error());
    return kSuccess;
}

} // namespace

int runTool(std::span<const fs::path> arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty())
        return usageError(err, "no command given");
    const fs::path& command = arguments.front();
    const auto files = arguments.subspan(1);

    if (isWord(command, "-h") || isWord(command, "--help") || isWord(command, "--version")) {
        if (!files.empty())
            return usageError(err, displayName(command) + " takes no other arguments");
        if (isWord(command, "--version"))
            out << "uips.exe " << UIPS_VERSION << '\n';
        else
            out << kHelp;
        return kSuccess;
    }
    const bool applying = isWord(command, "a");
    if (!applying && !isWord(command, "c"))
        return usageError(err, "unknown command \"" + displayName(command) + "\"");
    if (applying && files.size() != 2)
        return usageError(err, "applying needs a PATCH and a FILE");
    if (!applying && files.size() < 3)
        return usageError(err, "creating needs a PATCH, at least one SOURCE and a TARGET");
    if (std::any_of(files.begin(), files.end(), [](const fs::path& file) { return file.empty(); }))
        return usageError(err, "a file name is empty");

    try {
        if (applying)
            return apply(files[0], files[1], err);
        return create(files.front(), files.subspan(1, files.size() - 2), files.back(), err);
    } catch (const std::bad_alloc&) {
        // Named after the file being patched, or the target the patch is made for.
        return failure(err, files.back(), "not enough memory to work on this file");
    }
}

} // namespace mendrel::uips
