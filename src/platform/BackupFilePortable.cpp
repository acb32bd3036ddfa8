// Hosts without POSIX calls (Windows): the copy gets a temporary name beside the backup and
// takes the backup's name once complete; read-only and non-regular files are refused.
#include "platform/BackupFile.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace mendrel {

std::optional<QString> whyFileCannotBeReplaced(const QString& path) {
    const QFileInfo file(path);
    if (file.isDir())
        return QStringLiteral("is a folder, not a file");
    if (!file.isFile())
        return QStringLiteral("is not a regular file");
    if (!file.isWritable())
        return QStringLiteral("is read-only");
    return std::nullopt;
}

std::optional<QString> writeBackupCopy(const QString& source, const QString& backup,
                                       const std::atomic<bool>& stop) {
    namespace fs = std::filesystem;
    const fs::path to = backup.toStdU16String();
    fs::path partial = to;
    partial += ".partial";
    std::error_code error;
    if (fs::copy_file(source.toStdU16String(), partial, fs::copy_options::overwrite_existing,
                      error) &&
        !stop)
        fs::rename(partial, to, error);
    if (error || stop) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return stop ? QStringLiteral("The copy was stopped.")
                    : QString::fromLocal8Bit(error.message());
    }
    return std::nullopt;
}

} // namespace mendrel
