#include "workflows/PatchTool.h"

#include "platform/HostEnvironment.h"

namespace mendrel {

namespace {

QString quoted(const QString& text) {
    return Quote + text + Quote;
}

} // namespace

QString patchToolPath(const QString& programFolder) {
    return programFolder + pathSeparator() + QStringLiteral("uips.exe");
}

QString quotedList(const QStringList& paths) {
    QStringList entries;
    for (const QString& path : paths)
        entries << quoted(path);
    return entries.join(u' ');
}

PatchToolCommand applyCommand(const QString& programFolder, const QString& patchPath,
                              const QString& filePath) {
    const QString tool = patchToolPath(programFolder);
    return {tool,
            {QStringLiteral("a"), patchPath, filePath},
            tool + QStringLiteral(" a ") + quoted(patchPath) + u' ' + quoted(filePath)};
}

PatchToolCommand createCommand(const QString& programFolder, const QString& patchFile,
                               const QStringList& sourcePaths, const QString& targetPath) {
    const QString tool = patchToolPath(programFolder);
    return {tool,
            QStringList{QStringLiteral("c"), patchFile} + sourcePaths + QStringList{targetPath},
            tool + QStringLiteral(" c ") + quoted(patchFile) + u' ' + quotedList(sourcePaths) +
                u' ' + quoted(targetPath)};
}

} // namespace mendrel
