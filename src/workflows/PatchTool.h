#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace mendrel {

// The patch tool started with its program and argument list, never through a shell, so
// that no file name can change what the command does.
struct PatchToolCommand {
    QString program;
    QStringList arguments;
};

struct PatchToolOutcome {
    enum class Status { Finished, FailedToStart, Crashed, Stopped };

    Status status = Status::Finished;
    int exitCode = 0;
    // The tool's own message on a failure, or why it could not be started.
    QString errorOutput;
    // What the tool wrote on standard output (only a check writes anything).
    QString output = {};

    bool succeeded() const { return status == Status::Finished && exitCode == 0; }
};

// The tool lies in the program's own folder.
QString patchToolPath(const QString& programFolder);

// `headerOption` is empty, or "skip" or "add" for a patch made across a copier header. The tool
// tells how far it is as it goes (progressIn reads it).
PatchToolCommand applyCommand(const QString& programFolder, const QString& patchPath,
                              const QString& filePath, const QString& headerOption = {});

// Checks a patch completely, against the file it is for unless `filePath` is empty, and writes
// nothing: asked before anything is written, so that a patch that will never apply replaces no
// backup, and a patch made for the other copier-header layout is told first.
PatchToolCommand checkCommand(const QString& programFolder, const QString& patchPath,
                              const QString& filePath);

// A check's word on a copier header: the option that makes the patch fit, and the evidence.
struct HeaderAdvice {
    QString option; // "skip": made for a ROM with the header, and the file has none; "add"
    QString evidence;
};
std::optional<HeaderAdvice> headerAdviceIn(const QString& checkOutput);

// What the texts of a patch's release (its readme) say of the file to patch, as a check tells it.
struct ReleaseFindings {
    enum class Finding { Match, HeaderlessMatch, Mismatch };
    struct Named {
        QString algorithm; // "crc32", "md5" or "sha1"
        QString value;     // lower-case hex
    };
    struct Verdict {
        Finding finding;
        QString text; // the readme's name
        QList<Named> named;
    };
    QList<Verdict> verdicts;
    // The readme that names the patched file's checksum, which the result has; empty if none.
    QString confirmingText;
    // The file's checksums, as it is and without a copier header, by algorithm.
    QMap<QString, QString> fileChecksums;
    QMap<QString, QString> headerlessChecksums;

    // The first readme whose checksum the file has (as it is, then without its header).
    std::optional<Verdict> match() const;
    // A readme that names the file to patch when none names it as it is or without its header.
    std::optional<Verdict> mismatch() const;
};
ReleaseFindings releaseFindingsIn(const QString& checkOutput);

// The share of the work done, from 0 to 1, that one line of the tool's output tells; nothing for
// a line that tells none.
std::optional<double> progressIn(const QByteArray& line);

// One source gives the single-source form, several the multi-source form.
PatchToolCommand createCommand(const QString& programFolder, const QString& patchFile,
                               const QStringList& sourcePaths, const QString& targetPath);

} // namespace mendrel
