#include "workflows/ApplyWorkflow.h"

#include "platform/BackupFile.h"
#include "platform/DialogService.h"
#include "platform/HostEnvironment.h"
#include "workflows/BusyIndicator.h"
#include "workflows/PatchToolRunner.h"

#include <QDir>
#include <QFileInfo>

namespace mendrel {

namespace {

const QString kBothChosenStatus =
    QStringLiteral("Finally, click the Apply button to apply the Ips Patch to the file.");

} // namespace

// The two choose steps are one procedure; these are what tells them apart.
struct ApplyWorkflow::ChooseStep {
    QString dialogTitle;
    QString filter;
    QString SelectionSlots::*pathSlot;
    QString SelectionSlots::*titleSlot;
    QString SelectionSlots::*otherTitleSlot;
    QString statusWhileOtherMissing;
    CheckMark mark;
};

ApplyWorkflow::ApplyWorkflow(WorkflowServices services)
    : m_services(std::move(services)) {}

ApplyWorkflow::ChooseStep ApplyWorkflow::fileStep() {
    return {QStringLiteral("Select file to patch"),
            kRomAndProgramFilter,
            &SelectionSlots::filePath,
            &SelectionSlots::fileTitle,
            &SelectionSlots::patchTitle,
            QStringLiteral("Now select the Ips Patch to use."),
            CheckMark::A1};
}

ApplyWorkflow::ChooseStep ApplyWorkflow::patchStep() {
    return {QStringLiteral("Ips Patch to use"),
            QStringLiteral("Ips Patches|*.ips"),
            &SelectionSlots::patchPath,
            &SelectionSlots::patchTitle,
            &SelectionSlots::fileTitle,
            QStringLiteral("You still need to select the file to patch."),
            CheckMark::A2};
}

void ApplyWorkflow::chooseFile() {
    choose(fileStep(), std::nullopt);
}

void ApplyWorkflow::choosePatch() {
    choose(patchStep(), std::nullopt);
}

void ApplyWorkflow::chooseFile(const QStringList& dropped) {
    choose(fileStep(), dropped);
}

void ApplyWorkflow::choosePatch(const QStringList& dropped) {
    choose(patchStep(), dropped);
}

void ApplyWorkflow::choose(const ChooseStep& step, const std::optional<QStringList>& dropped) {
    const QStringList chosen =
        chooseFiles(m_services, {Mode::Apply, step.dialogTitle, step.filter}, dropped);
    if (chosen.isEmpty())
        return;

    MainWindowModel& model = m_services.model;
    SelectionSlots choices = model.selections();
    choices.*step.titleSlot = nameAfterLastSeparator(chosen.constFirst());
    choices.*step.pathSlot = chosen.constFirst();
    model.setSelections(choices);
    model.setStatus((choices.*step.otherTitleSlot).isEmpty() ? step.statusWhileOtherMissing
                                                             : kBothChosenStatus);
    model.showCheckMark(step.mark);
}

void ApplyWorkflow::apply() {
    MainWindowModel& model = m_services.model;
    model.enterMode(Mode::Apply);
    const SelectionSlots choices = model.selections();
    if (choices.filePath.isEmpty()) {
        showError(m_services.dialogs, QStringLiteral("Select a file to patch first!"));
        return;
    }
    if (choices.patchPath.isEmpty()) {
        showError(m_services.dialogs, QStringLiteral("You still need to select the Ips Patch!"));
        return;
    }

    const RunReport report{
        QStringLiteral("%1 could not be applied to %2.").arg(choices.patchTitle, choices.fileTitle),
        QStringLiteral("Done applying ") + choices.patchTitle + QStringLiteral(" to ") +
            choices.fileTitle + u'.',
        CheckMark::A3};
    m_services.busy.runStarted();
    if (model.option(Option::Backup))
        checkPatchThenBackUp(choices, report);
    else
        runAndReport(m_services,
                     applyCommand(m_services.programFolder, choices.patchPath, choices.filePath),
                     report);
}

void ApplyWorkflow::checkPatchThenBackUp(const SelectionSlots& choices, const RunReport& report) {
    m_services.runner.start(
        checkCommand(m_services.programFolder, choices.patchPath),
        [this, choices, report](const PatchToolOutcome& checked) {
            if (checked.status == PatchToolOutcome::Status::Stopped)
                return endRunWithError(m_services, {});
            if (!checked.succeeded())
                return endRunWithError(m_services, toolFailureText(report.whatFailed, checked));
            if (const std::optional<QString> why = whyFileCannotBeReplaced(choices.filePath))
                return endRunWithError(m_services, report.whatFailed + QStringLiteral("\r\n") +
                                                       choices.filePath + QStringLiteral(": ") +
                                                       *why);
            backUpThenApply(choices, report);
        });
}

void ApplyWorkflow::backUpThenApply(const SelectionSlots& choices, const RunReport& report) {
    m_backup.start(choices.filePath, [this, choices, report](const BackupOutcome& copied) {
        if (copied.stopped)
            return endRunWithError(m_services, {});
        if (copied.problem)
            return endRunWithError(
                m_services,
                QStringLiteral("The backup copy %1 could not be made, so %2 was not patched.\r\n%3")
                    .arg(backupPathFor(choices.filePath), choices.fileTitle, *copied.problem));
        runAndReport(m_services,
                     applyCommand(m_services.programFolder, choices.patchPath, choices.filePath),
                     report);
    });
}

void ApplyWorkflow::stop() {
    m_backup.stop();
    m_services.runner.stop();
}

void ApplyWorkflow::takeCommandLinePatch(const QString& argumentText) {
    // The desktop recognises a patch by its .ips ending in any letter case, and hands such
    // a file to Mendrel; so does this.
    if (!argumentText.endsWith(QStringLiteral(".ips\""), Qt::CaseInsensitive))
        return;

    // The file dialog below moves the current directory, so a relative path is fixed to
    // the folder it was given in; otherwise Apply would look for the patch elsewhere.
    const QString givenPath = argumentText.mid(1, argumentText.size() - 2);
    SelectionSlots choices = m_services.model.selections();
    choices.patchPath = QDir::toNativeSeparators(QFileInfo(givenPath).absoluteFilePath());
    choices.patchTitle = nameAfterLastSeparator(choices.patchPath);
    m_services.model.setSelections(choices);
    m_services.model.setStatus(QStringLiteral("Select the file to patch."));
    m_services.model.showCheckMark(CheckMark::A2);
    chooseFile();
}

} // namespace mendrel
