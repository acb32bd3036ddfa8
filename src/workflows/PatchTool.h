#pragma once

#include <QString>
#include <QStringList>

namespace mendrel {

inline constexpr QChar Quote = u'"';

// A command of the patch tool, both as the text a user would type (for messages and for
// hosts that start programs from one command line) and as the argument list it is
// started from, so that no name can change what the command does.
struct PatchToolCommand {
    QString program;
    QStringList arguments;
    QString commandLine;
};

struct PatchToolOutcome {
    enum class Status { Finished, FailedToStart, Crashed };

    Status status = Status::Finished;
    int exitCode = 0;
    // The tool's own message on a failure, or why it could not be started.
    QString errorOutput;

    bool succeeded() const { return status == Status::Finished && exitCode == 0; }
};

// The tool lies in the program's own folder.
QString patchToolPath(const QString& programFolder);

PatchToolCommand applyCommand(const QString& programFolder, const QString& patchPath,
                              const QString& filePath);

// One source gives the single-source form, several the multi-source form; both quote
// every source once.
PatchToolCommand createCommand(const QString& programFolder, const QString& patchFile,
                               const QStringList& sourcePaths, const QString& targetPath);

// Each path between quotes, joined by single spaces: the Create panel's list of sources.
QString quotedList(const QStringList& paths);

} // namespace mendrel
