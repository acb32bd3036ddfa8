/*
 * Decides whether a file may be replaced and writes its backup, leaving the file work to the
 * replacement code and turning its errors into text. Both public functions first convert their
 * paths with hostPath, and return nothing on success or else a reason. writeBackupCopy opens the
 * source, then gives replaceFile a callback that fills the new file; the callback shares a flag
 * with the code after the call, which tells a stop from a failure.
 */
#include "platform/BackupFile.h"

#include "platform/replacement/Replacement.h"

#include <QFile>

#include <filesystem>
#include <system_error>
#include <variant>

namespace mendrel {

namespace {

namespace fs = std::filesystem;

// On Windows the path passes as UTF-16, elsewhere as the bytes QFile would use for the same name.
fs::path hostPath(const QString& path) {
#ifdef Q_OS_WIN
    return path.toStdU16String();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

QString shown(const replacement::FileError& error) {
#ifdef Q_OS_WIN
    const QString where = QString::fromStdU16String(error.where.u16string());
#else
    const QString where = QFile::decodeName(error.where.native().c_str());
#endif
    return where + QStringLiteral(": ") + QString::fromStdString(error.problem);
}

// What the backup says of a file to copy that is not there, or is no file.
std::optional<QString> whyNoFile(const fs::path& path) {
    // With an error_code, status reports trouble through its result instead of throwing.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status))
        return QStringLiteral("The file is no longer there.");
    if (!fs::is_regular_file(status))
        return QStringLiteral("It is not a regular file.");
    return std::nullopt;
}

} // namespace

std::optional<QString> whyFileCannotBeReplaced(const QString& path) {
    const fs::path file = hostPath(path);
    std::error_code error;
    if (!fs::exists(file, error))
        return QStringLiteral("is no longer there");
    if (const auto refused = replacement::checkReplaceable(file))
        return QString::fromStdString(refused->problem);
    // Counts of 0 and 1 both pass; only a second name is a reason to refuse.
    if (const std::uint64_t names = replacement::nameCount(file); names > 1)
        return QStringLiteral("has %1 names (hard links), and patching it would change it under "
                              "this name only")
            .arg(names);
    return std::nullopt;
}

std::optional<QString> writeBackupCopy(const QString& source, const QString& backup,
                                       const BackupProgress& progress) {
    const fs::path from = hostPath(source);
    const fs::path to = hostPath(backup);
    if (std::optional<QString> noFile = whyNoFile(from))
        return noFile;
    auto opened = replacement::openToRead(from);
    if (const auto* error = std::get_if<replacement::FileError>(&opened))
        return shown(*error);
    // Refers into opened, which must therefore outlive the copy.
    const replacement::ReadableFile& input = std::get<replacement::ReadableFile>(opened);

    bool stopped = false;
    const auto failed = replacement::replaceFile(
        {to,
         [&](replacement::NativeFile output) -> std::optional<replacement::FileError> {
             const replacement::CopyEnd end =
                 replacement::copyContents(input.file.get(), output, [&](std::uint64_t copied) {
                     return progress(copied, input.size);
                 });
             stopped = end == replacement::CopyEnd::Stopped;
             if (end == replacement::CopyEnd::Failed)
                 return replacement::writeFailure(to);
             if (stopped)
                 return replacement::FileError{to, "stopped"};
             return std::nullopt;
         },
         {},
         from});
    // Tested before failed, because the callback returns an error for a stop too, and its bare
    // "stopped" is not meant for the user.
    if (stopped)
        return QStringLiteral("The copy was stopped.");
    if (failed)
        return shown(*failed);
    return std::nullopt;
}

} // namespace mendrel
