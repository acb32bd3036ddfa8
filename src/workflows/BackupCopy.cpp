#include "workflows/BackupCopy.h"

#include <QCoreApplication>

#include <filesystem>
#include <system_error>

namespace mendrel {

QString backupPathFor(const QString& filePath) {
    return filePath + QStringLiteral(".bak");
}

QString makeBackupCopy(const QString& filePath) {
    namespace fs = std::filesystem;
    const fs::path source = filePath.toStdU16String();
    const fs::path backup = backupPathFor(filePath).toStdU16String();
    fs::path partial = backup;
    partial += ".partial-" + std::to_string(QCoreApplication::applicationPid());

    std::error_code error;
    if (!fs::is_regular_file(source, error))
        return QStringLiteral("The file is no longer there.");
    if (fs::copy_file(source, partial, fs::copy_options::overwrite_existing, error))
        fs::rename(partial, backup, error);
    if (error) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return QString::fromLocal8Bit(error.message());
    }
    return {};
}

} // namespace mendrel
