#pragma once

#include "model/MainWindowModel.h"
#include "workflows/PatchTool.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace mendrel {

class BusyIndicator;
class DialogService;
class PatchToolRunner;

// What both panels work with: the window's model, the dialogs, the tool runner, the
// window's busy state during a run, and the program folder that holds the tool.
struct WorkflowServices {
    MainWindowModel& model;
    DialogService& dialogs;
    PatchToolRunner& runner;
    BusyIndicator& busy;
    QString programFolder;
};

inline const QString kErrorTitle = QStringLiteral("Mendrel Error");

// The file dialogs' filter of ROM images and programs.
inline const QString kRomAndProgramFilter =
    QStringLiteral(
        "Roms and Programs|*.smc; *.swc; *.fig; *.n64; *.v64; *.z64; *.smd; *.bin; *.exe|") +
    QStringLiteral("Super Nintendo Roms|*.smc; *.swc; *.fig|Nintendo64 Roms|*.n64; *.v64; "
                   "*.z64|Mega Drive Roms|*.smd; *.bin|") +
    QStringLiteral("Programs|*.exe|All files|*.*");

// The marks of a finished apply or create go as soon as a new choice begins.
void hideMarksOfAFinishedRun(MainWindowModel& model);

void showError(DialogService& dialogs, const QString& text);

// What a choose step asks for.
struct FileChoice {
    Mode mode;
    QString dialogTitle;
    QString filter;
    bool several = false;
    // Said when several files are dropped on a step that takes one; %1 is their number.
    QString refusal =
        QStringLiteral("Only one file can be chosen here, and %1 files were dropped.");
};

// The start that every choose step shares: several files dropped on a step that takes one are
// refused, so that none of them is picked behind the user's back; then the step's mode is
// entered, the marks of a finished run go, and the files come from the drop or from the dialog.
// Empty when nothing was chosen.
QStringList chooseFiles(const WorkflowServices& services, const FileChoice& choice,
                        const std::optional<QStringList>& dropped);

// What a finished run reports: the status text, the step's check mark, and the slots
// emptied for the next patch.
struct RunReport {
    QString whatFailed;
    QString doneStatus;
    CheckMark doneMark;
};

// Runs the tool as the last step of a run the window is busy with, then ends the run with its
// report: a failure in an error box that starts with `whatFailed` and the tool's own message, a
// success on the status line. A run stopped because the window is closing reports nothing.
// Meanwhile the window is told `doing`, and how far the tool is where it tells.
void runAndReport(const WorkflowServices& services, const PatchToolCommand& command,
                  const RunReport& report, const QString& doing);

// Ends a run with an error box, or with nothing to tell when `text` is empty.
void endRunWithError(const WorkflowServices& services, const QString& text);

// A failed tool run, told in plain words with the tool's own message.
QString toolFailureText(const QString& whatFailed, const PatchToolOutcome& outcome);

} // namespace mendrel
