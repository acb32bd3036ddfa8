#include "platform/HostEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace mendrel {

QChar pathSeparator() {
    return QDir::separator();
}

QString nameAfterLastSeparator(const QString& path) {
    return path.mid(path.lastIndexOf(pathSeparator()) + 1);
}

QString programFolder() {
    const QFileInfo program(QCoreApplication::applicationFilePath());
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

QString argumentTextFromArguments(const QStringList& arguments) {
    QStringList quoted;
    for (const QString& argument : arguments) {
        const bool alreadyQuoted =
            argument.size() >= 2 && argument.startsWith(u'"') && argument.endsWith(u'"');
        quoted << (alreadyQuoted ? argument : u'"' + argument + u'"');
    }
    return quoted.join(u' ');
}

// The arguments come already split and without the shell's quotes, here and on Windows.
QString hostArgumentText() {
    return argumentTextFromArguments(QCoreApplication::arguments().mid(1));
}

} // namespace mendrel
