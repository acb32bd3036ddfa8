#pragma once

#include <QString>
#include <QStringList>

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

    bool succeeded() const { return status == Status::Finished && exitCode == 0; }
};

// The tool lies in the program's own folder.
QString patchToolPath(const QString& programFolder);

PatchToolCommand applyCommand(const QString& programFolder, const QString& patchPath,
                              const QString& filePath);

// Checks a patch completely and writes nothing: asked before a backup copy is made, so that a
// patch that will never apply replaces no backup.
PatchToolCommand checkCommand(const QString& programFolder, const QString& patchPath);

// One source gives the single-source form, several the multi-source form.
PatchToolCommand createCommand(const QString& programFolder, const QString& patchFile,
                               const QStringList& sourcePaths, const QString& targetPath);

// Each path between double quotes, joined by single spaces: the Create panel's list of
// sources.
QString quotedList(const QStringList& paths);

} // namespace mendrel
