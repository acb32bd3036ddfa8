#include "workflows/PatchTool.h"

#include "platform/HostEnvironment.h"

namespace mendrel {

QString patchToolPath(const QString& programFolder) {
    return programFolder + pathSeparator() + QStringLiteral("uips.exe");
}

QString quotedList(const QStringList& paths) {
    QStringList entries;
    for (const QString& path : paths)
        entries << u'"' + path + u'"';
    return entries.join(u' ');
}

PatchToolCommand applyCommand(const QString& programFolder, const QString& patchPath,
                              const QString& filePath) {
    return {patchToolPath(programFolder), {QStringLiteral("a"), patchPath, filePath}};
}

PatchToolCommand checkCommand(const QString& programFolder, const QString& patchPath) {
    return {patchToolPath(programFolder), {QStringLiteral("i"), patchPath}};
}

PatchToolCommand createCommand(const QString& programFolder, const QString& patchFile,
                               const QStringList& sourcePaths, const QString& targetPath) {
    return {patchToolPath(programFolder),
            QStringList{QStringLiteral("c"), patchFile} + sourcePaths + QStringList{targetPath}};
}

} // namespace mendrel
