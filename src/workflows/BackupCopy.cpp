#include "workflows/BackupCopy.h"

#include <QCoreApplication>

#include <filesystem>
#include <system_error>

namespace mendrel {

QString backupPathFor(const QString& filePath) {
    return filePath + QStringLiteral(".bak");
}

std::optional<QString> makeBackupCopy(const QString& filePath) {
    namespace fs = std::filesystem;
    const fs::path source = filePath.toStdU16String();
    const fs::path backup = backupPathFor(filePath).toStdU16String();
    fs::path partial = backup;
    partial += ".partial-" + std::to_string(QCoreApplication::applicationPid());

    std::error_code error;
    const fs::file_status status = fs::status(source, error);
    if (status.type() == fs::file_type::none)
        return QString::fromLocal8Bit(error.message());
    if (!fs::exists(status))
        return QStringLiteral("The file is no longer there.");
    if (!fs::is_regular_file(status))
        return QStringLiteral("It is not a regular file.");
    error.clear();
    if (fs::copy_file(source, partial, fs::copy_options::overwrite_existing, error))
        fs::rename(partial, backup, error);
    if (error) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return QString::fromLocal8Bit(error.message());
    }
    return std::nullopt;
}

} // namespace mendrel
