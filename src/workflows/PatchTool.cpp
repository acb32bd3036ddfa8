/*
 * Builds the patch tool's argument lists and reads back what it prints; nothing is run here. The
 * commands differ in their first word, and the paths follow in a fixed order. The readers look up
 * keys through uips::report and turn the values into header advice, release findings or a share of
 * progress. A value that does not have the expected form yields nothing instead of an error, so
 * callers must handle an absent result.
 */
#include "workflows/PatchTool.h"

#include "platform/HostEnvironment.h"
#include "uips/Report.h"

#include <string>
#include <string_view>
#include <utility>

namespace mendrel {

QString patchToolPath(const QString& programFolder) {
    return programFolder + pathSeparator() + QStringLiteral("uips.exe");
}

PatchToolCommand applyCommand(const QString& programFolder, const QString& patchPath,
                              const QString& filePath, const QString& headerOption) {
    // The options stand before the two paths, and the patch comes before the file it changes.
    QStringList arguments{QStringLiteral("a"), QStringLiteral("--progress")};
    if (!headerOption.isEmpty())
        arguments << QStringLiteral("--header=") + headerOption;
    return {patchToolPath(programFolder), arguments << patchPath << filePath};
}

PatchToolCommand checkCommand(const QString& programFolder, const QString& patchPath,
                              const QString& filePath) {
    // An empty path is left out altogether; passed on, it would reach the tool as a real, empty
    // argument.
    if (filePath.isEmpty())
        return {patchToolPath(programFolder), {QStringLiteral("i"), patchPath}};
    return {patchToolPath(programFolder), {QStringLiteral("i"), patchPath, filePath}};
}

std::optional<HeaderAdvice> headerAdviceIn(const QString& checkOutput) {
    // Must stay alive while the value is read, as the string_view points into these bytes.
    const QByteArray text = checkOutput.toUtf8();
    const std::optional<std::string_view> value = uips::report::valueOf(
        {text.constData(), static_cast<std::size_t>(text.size())}, uips::report::kCopierHeader);
    if (!value)
        return std::nullopt;
    const QString rest = QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size()));
    const QString option = rest.section(u' ', 0, 0);
    if (option != u"skip" && option != u"add")
        return std::nullopt;
    // All after the first space is evidence, and one outer pair of brackets is dropped: "skip
    // (size differs)" gives the option "skip" and the evidence "size differs". Evidence without
    // both brackets is kept whole.
    QString evidence = rest.section(u' ', 1);
    if (evidence.startsWith(u'(') && evidence.endsWith(u')'))
        evidence = evidence.mid(1, evidence.size() - 2);
    return HeaderAdvice{option, evidence};
}

namespace {

std::string_view viewOf(const QByteArray& text) {
    return {text.constData(), static_cast<std::size_t>(text.size())};
}

// "match (readme.txt) crc32 b19ed489 sha1 6b47...": the text's name stands in brackets before
// the checksums it names.
std::optional<ReleaseFindings::Verdict> verdictIn(const QString& value) {
    using Finding = ReleaseFindings::Finding;
    const QString word = value.section(u' ', 0, 0);
    const std::optional<Finding> finding = word == u"match"              ? Finding::Match
                                           : word == u"headerless-match" ? Finding::HeaderlessMatch
                                           : word == u"mismatch" ? std::optional(Finding::Mismatch)
                                                                 : std::nullopt;
    // The bracket is expected one space after the word, at index 6 for "match". For a value that
    // ends earlier, mid() gives empty text, so it is rejected here too.
    const qsizetype open = word.size() + 1;
    if (!finding || value.mid(open, 1) != u"(")
        return std::nullopt;
    // The name may itself contain brackets and spaces, so its end is the earliest ") " followed by
    // an algorithm and a space. For "notes (v2) final.txt" the bracket after "v2" is passed over.
    // A verdict that names no checksum is rejected.
    qsizetype close = -1;
    for (const QString algorithm : {"crc32", "md5", "sha1"}) {
        const qsizetype at = value.indexOf(QStringLiteral(") ") + algorithm + u' ', open);
        if (at >= 0 && (close < 0 || at < close))
            close = at;
    }
    if (close < 0)
        return std::nullopt;
    ReleaseFindings::Verdict verdict{*finding, value.mid(open + 1, close - open - 1), {}};
    // Skips the closing bracket and its space, then reads algorithm and value in pairs; a last
    // word without a partner is dropped.
    const QStringList words = value.mid(close + 2).split(u' ', Qt::SkipEmptyParts);
    for (qsizetype at = 0; at + 1 < words.size(); at += 2)
        verdict.named.append({words[at], words[at + 1]});
    return verdict;
}

} // namespace

std::optional<ReleaseFindings::Verdict> ReleaseFindings::match() const {
    // One pass for each kind, so that an exact match wins over a headerless one wherever it
    // stands: with HeaderlessMatch first and Match second, the second is returned.
    for (const Finding wanted : {Finding::Match, Finding::HeaderlessMatch}) {
        for (const Verdict& verdict : verdicts) {
            if (verdict.finding == wanted)
                return verdict;
        }
    }
    return std::nullopt;
}

std::optional<ReleaseFindings::Verdict> ReleaseFindings::mismatch() const {
    // One matching text outweighs any number of mismatches, as several texts may name different
    // files.
    if (match())
        return std::nullopt;
    for (const Verdict& verdict : verdicts) {
        if (verdict.finding == Finding::Mismatch)
            return verdict;
    }
    return std::nullopt;
}

// Goes line by line because a release may give several base verdicts, and all that parse are kept
// in order. Of the result lines, the first that parses supplies the confirming text.
ReleaseFindings releaseFindingsIn(const QString& checkOutput) {
    ReleaseFindings findings;
    const auto keyed = [](std::string_view prefix, const char* algorithm) {
        return std::string(prefix) + algorithm;
    };
    for (const QString& line : checkOutput.split(u'\n', Qt::SkipEmptyParts)) {
        const QByteArray bytes = line.toUtf8();
        if (const auto value = uips::report::valueOf(viewOf(bytes), uips::report::kReleaseBase)) {
            if (auto verdict = verdictIn(
                    QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size()))))
                findings.verdicts.append(*verdict);
        } else if (const auto result =
                       uips::report::valueOf(viewOf(bytes), uips::report::kReleaseResult)) {
            if (auto verdict = verdictIn(
                    QString::fromUtf8(result->data(), static_cast<qsizetype>(result->size())));
                verdict && findings.confirmingText.isEmpty())
                findings.confirmingText = verdict->text;
        }
        for (const char* algorithm : {"crc32", "md5", "sha1"}) {
            for (const auto& [prefix, into] :
                 {std::pair{uips::report::kFilePrefix, &findings.fileChecksums},
                  std::pair{uips::report::kHeaderlessPrefix, &findings.headerlessChecksums}}) {
                // The key is the prefix followed by the algorithm, which makes six lookups a line.
                // Should a key come twice, insert() lets the later value replace the earlier.
                const std::string key = keyed(prefix, algorithm);
                if (const auto value = uips::report::valueOf(viewOf(bytes), key))
                    into->insert(
                        QString::fromLatin1(algorithm),
                        QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size())));
            }
        }
    }
    return findings;
}

std::optional<double> progressIn(const QByteArray& line) {
    const std::optional<std::string_view> value = uips::report::valueOf(
        {line.constData(), static_cast<std::size_t>(line.size())}, uips::report::kProgress);
    if (!value)
        return std::nullopt;
    // "512 2048" gives 0.25. value() returns an empty array for a missing count, which then fails
    // to read as a number, so indexing before the size check does no harm. A total of zero is
    // refused before the division.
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
    // The number of sources varies, so the order is what tells the paths apart: the patch first,
    // the target last.
    return {patchToolPath(programFolder),
            QStringList{QStringLiteral("c"), patchFile} + sourcePaths + QStringList{targetPath}};
}

} // namespace mendrel
