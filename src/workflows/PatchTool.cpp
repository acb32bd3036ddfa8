#include "workflows/PatchTool.h"

#include "platform/HostEnvironment.h"
#include "uips/Report.h"

#include <string_view>

namespace mendrel {

QString patchToolPath(const QString& programFolder) {
    return programFolder + pathSeparator() + QStringLiteral("uips.exe");
}

PatchToolCommand applyCommand(const QString& programFolder, const QString& patchPath,
                              const QString& filePath, const QString& headerOption) {
    QStringList arguments{QStringLiteral("a"), QStringLiteral("--progress")};
    if (!headerOption.isEmpty())
        arguments << QStringLiteral("--header=") + headerOption;
    return {patchToolPath(programFolder), arguments << patchPath << filePath};
}

PatchToolCommand checkCommand(const QString& programFolder, const QString& patchPath,
                              const QString& filePath) {
    if (filePath.isEmpty())
        return {patchToolPath(programFolder), {QStringLiteral("i"), patchPath}};
    return {patchToolPath(programFolder), {QStringLiteral("i"), patchPath, filePath}};
}

std::optional<HeaderAdvice> headerAdviceIn(const QString& checkOutput) {
    const QByteArray text = checkOutput.toUtf8();
    const std::optional<std::string_view> value = uips::report::valueOf(
        {text.constData(), static_cast<std::size_t>(text.size())}, uips::report::kCopierHeader);
    if (!value)
        return std::nullopt;
    const QString rest = QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size()));
    const QString option = rest.section(u' ', 0, 0);
    if (option != u"skip" && option != u"add")
        return std::nullopt;
    QString evidence = rest.section(u' ', 1);
    if (evidence.startsWith(u'(') && evidence.endsWith(u')'))
        evidence = evidence.mid(1, evidence.size() - 2);
    return HeaderAdvice{option, evidence};
}

std::optional<double> progressIn(const QByteArray& line) {
    const std::optional<std::string_view> value = uips::report::valueOf(
        {line.constData(), static_cast<std::size_t>(line.size())}, uips::report::kProgress);
    if (!value)
        return std::nullopt;
    const QList<QByteArray> counts =
        QByteArray(value->data(), static_cast<qsizetype>(value->size())).split(' ');
    bool doneRead = false;
    bool totalRead = false;
    const double done = counts.value(0).toDouble(&doneRead);
    const double total = counts.value(1).toDouble(&totalRead);
    if (counts.size() != 2 || !doneRead || !totalRead || total <= 0 || done < 0 || done > total)
        return std::nullopt;
    return done / total;
}

PatchToolCommand createCommand(const QString& programFolder, const QString& patchFile,
                               const QStringList& sourcePaths, const QString& targetPath) {
    return {patchToolPath(programFolder),
            QStringList{QStringLiteral("c"), patchFile} + sourcePaths + QStringList{targetPath}};
}

} // namespace mendrel
