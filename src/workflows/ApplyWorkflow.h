#pragma once

#include "workflows/BackupCopy.h"
#include "workflows/WorkflowSteps.h"

#include <optional>

namespace mendrel {

// The Apply panel: choose the file to patch, choose the patch, apply it (with a backup
// copy when the Backup option is on), and take a patch given on the command line.
class ApplyWorkflow {
public:
    explicit ApplyWorkflow(WorkflowServices services);

    void chooseFile();  // fbnFile
    void choosePatch(); // fbnPatch
    // fbnApply: the window is busy from the click until the run has ended. The patch is
    // checked against the file first. Where the release's readme names the file to patch and
    // this file is not it, the user is asked before anything is written whether to apply the
    // patch anyway (No, the default, stops). Where the patch seems made for the other
    // copier-header layout, the user is asked whether to apply it to fit (Yes), as it is (No),
    // or not at all (Cancel). With the Backup option on, the file is then found
    // replaceable before the backup copy is made, so that no backup is written, or replaced,
    // for a patch that will not be applied.
    void apply();
    // Stops a run under way (the check, the copy or the tool); it then ends without a report.
    void stop();

    // Files dropped on a step's button are taken as its dialog would take them; a dropped patch
    // must begin as an IPS patch does.
    void chooseFile(const QStringList& dropped);
    void choosePatch(const QStringList& dropped);

    // At startup: the first argument that names an .ips file (in any letter case, and also
    // between double quotes, as a Windows shell passes it) becomes the chosen patch and the
    // dialog for the file to patch opens at once. Other arguments are ignored.
    void takeCommandLinePatch(const QStringList& arguments);

private:
    struct ChooseStep;
    // Asks with the step's dialog unless the files were dropped already.
    void choose(const ChooseStep& step, const std::optional<QStringList>& dropped);
    static ChooseStep fileStep();
    static ChooseStep patchStep();

    // What one click of fbnApply applies.
    struct Apply {
        ApplyChoices choices;
        QString headerOption = {}; // empty, or the tool's --header word
        // What the release's readme confirms, told after the described completion text.
        QString releaseWord = {};
    };

    // The steps of a run, each started when the last has ended: the check (and the question),
    // then with the Backup option on the backup copy, then the tool.
    void checkThenApply(const ApplyChoices& choices, bool backUp);
    void backUpThenApply(const Apply& run);
    void runTool(const Apply& run);
    // Asks when the check says the patch was made for the other copier-header layout: the
    // --header word to apply with (empty for as it is), or nothing when the user cancels.
    std::optional<QString> askHeaderOption(const ApplyChoices& choices, const QString& checkOutput);
    static QString headerQuestion(const ApplyChoices& choices, const HeaderAdvice& advice);
    // Asks, where the release's readme names a file to patch that this one is not, whether to
    // apply the patch anyway; true to go on.
    bool mayApplyToAnotherFile(const ApplyChoices& choices, const ReleaseFindings& release);
    static QString releaseWordOf(const ReleaseFindings& release, const QString& headerOption);
    static RunReport reportOf(const Apply& run);

    WorkflowServices m_services;
    BackupCopier m_backup;
};

} // namespace mendrel
