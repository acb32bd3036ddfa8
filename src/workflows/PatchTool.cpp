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
                              const QString& filePath, const QString& headerOption) {
    if (headerOption.isEmpty())
        return {patchToolPath(programFolder), {QStringLiteral("a"), patchPath, filePath}};
    return {patchToolPath(programFolder),
            {QStringLiteral("a"), QStringLiteral("--header=") + headerOption, patchPath, filePath}};
}

PatchToolCommand checkCommand(const QString& programFolder, const QString& patchPath,
                              const QString& filePath) {
    if (filePath.isEmpty())
        return {patchToolPath(programFolder), {QStringLiteral("i"), patchPath}};
    return {patchToolPath(programFolder), {QStringLiteral("i"), patchPath, filePath}};
}

std::optional<HeaderAdvice> headerAdviceIn(const QString& checkOutput) {
    static const QString kKey = QStringLiteral("copier-header: ");
    for (const QString& line : checkOutput.split(u'\n')) {
        if (!line.startsWith(kKey))
            continue;
        const QString rest = line.mid(kKey.size()).trimmed();
        const QString option = rest.section(u' ', 0, 0);
        if (option != u"skip" && option != u"add")
            return std::nullopt;
        QString evidence = rest.section(u' ', 1);
        if (evidence.startsWith(u'(') && evidence.endsWith(u')'))
            evidence = evidence.mid(1, evidence.size() - 2);
        return HeaderAdvice{option, evidence};
    }
    return std::nullopt;
}

PatchToolCommand createCommand(const QString& programFolder, const QString& patchFile,
                               const QStringList& sourcePaths, const QString& targetPath) {
    return {patchToolPath(programFolder),
            QStringList{QStringLiteral("c"), patchFile} + sourcePaths + QStringList{targetPath}};
}

} // namespace mendrel
