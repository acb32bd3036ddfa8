/*
 * Tells the rest of the program about its host: the path separator, where the running program
 * lies, and whether it is sandboxed.
 */
#include "platform/HostEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace mendrel {

QChar pathSeparator() {
    return QDir::separator();
}

QString nameAfterLastSeparator(const QString& path) {
    // Without a separator lastIndexOf gives -1, so mid starts at 0 and returns everything.
    return path.mid(path.lastIndexOf(pathSeparator()) + 1);
}

QString programFolder() {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // Empty when the file cannot be found; the unresolved folder then serves.
    const QString folder = program.canonicalPath();
    return QDir::toNativeSeparators(folder.isEmpty() ? program.absolutePath() : folder);
}

QString programPath() {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString resolved = program.canonicalFilePath();
    return QDir::toNativeSeparators(resolved.isEmpty() ? program.absoluteFilePath() : resolved);
}

bool runsInFlatpakSandbox(const QString& sandboxInfoFile) {
    return QFileInfo::exists(sandboxInfoFile);
}

} // namespace mendrel
