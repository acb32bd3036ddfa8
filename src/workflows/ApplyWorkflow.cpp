#include "workflows/ApplyWorkflow.h"

#include "platform/DialogService.h"
#include "platform/HostEnvironment.h"
#include "workflows/BackupCopy.h"
#include "workflows/Texts.h"
#include "workflows/WorkflowSteps.h"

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
    NameLabel label;
    QString SelectionSlots::*otherTitleSlot;
    QString statusWhileOtherMissing;
    CheckMark mark;
};

ApplyWorkflow::ApplyWorkflow(WorkflowWindow& window, DialogService& dialogs, QString programFolder)
    : m_window(window)
    , m_dialogs(dialogs)
    , m_programFolder(std::move(programFolder)) {}

void ApplyWorkflow::chooseFile() {
    choose({QStringLiteral("Select file to patch"), kRomAndProgramFilter, &SelectionSlots::FilePath,
            &SelectionSlots::FileTitle, NameLabel::File, &SelectionSlots::PatchTitle,
            QStringLiteral("Now select the Ips Patch to use."), CheckMark::A1});
}

void ApplyWorkflow::choosePatch() {
    choose({QStringLiteral("Ips Patch to use"), QStringLiteral("Ips Patches|*.ips"),
            &SelectionSlots::PatchPath, &SelectionSlots::PatchTitle, NameLabel::Ips,
            &SelectionSlots::FileTitle,
            QStringLiteral("You still need to select the file to patch."), CheckMark::A2});
}

void ApplyWorkflow::choose(const ChooseStep& step) {
    m_window.enterApplyMode();
    hideMarksOfAFinishedRun(m_window);

    const QStringList chosen = askForFiles(m_dialogs, step.dialogTitle, step.filter, false);
    if (chosen.isEmpty())
        return;

    SelectionSlots& choices = m_window.selections();
    choices.*step.titleSlot = nameAfterLastSeparator(chosen.constFirst());
    choices.*step.pathSlot = chosen.constFirst();
    m_window.setNameLabel(step.label, choices.*step.titleSlot);
    m_window.setStatus((choices.*step.otherTitleSlot).isEmpty() ? step.statusWhileOtherMissing
                                                                : kBothChosenStatus);
    m_window.showCheckMark(step.mark);
}

void ApplyWorkflow::apply() {
    m_window.enterApplyMode();
    SelectionSlots& choices = m_window.selections();
    if (choices.FilePath.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("Select a file to patch first!"), kMessageError,
                             kErrorTitle);
        return;
    }
    if (choices.PatchPath.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("You still need to select the Ips Patch!"),
                             kMessageError, kErrorTitle);
        return;
    }

    if (m_window.isBackupOn()) {
        if (const QString problem = makeBackupCopy(choices.FilePath); !problem.isEmpty()) {
            m_dialogs.messageBox(
                QStringLiteral("The backup copy %1 could not be made, so %2 was not "
                               "patched.\r\n%3")
                    .arg(backupPathFor(choices.FilePath), choices.FileTitle, problem),
                kMessageError, kErrorTitle);
            return;
        }
    }

    const PatchToolOutcome outcome =
        m_window.RunPatchTool(applyCommand(m_programFolder, choices.PatchPath, choices.FilePath));
    if (!outcome.succeeded()) {
        m_dialogs.messageBox(toolFailureText(QStringLiteral("%1 could not be applied to %2.")
                                                 .arg(choices.PatchTitle, choices.FileTitle),
                                             outcome),
                             kMessageError, kErrorTitle);
        return;
    }

    m_window.setStatus(QStringLiteral("Done applying ") + choices.PatchTitle +
                       QStringLiteral(" to ") + choices.FileTitle + u'.');
    m_window.showCheckMark(CheckMark::A3);
    m_window.ClearSelections();
}

void ApplyWorkflow::TakeCommandLinePatch(const QString& argumentText) {
    if (argumentText.isEmpty() || !argumentText.endsWith(QStringLiteral(".ips") + Quote))
        return;

    // The file dialog below moves the current directory, so a relative path is fixed to
    // the folder it was given in; otherwise Apply would look for the patch elsewhere.
    const QString givenPath = argumentText.mid(1, argumentText.size() - 2);
    SelectionSlots& choices = m_window.selections();
    choices.PatchPath = QDir::toNativeSeparators(QFileInfo(givenPath).absoluteFilePath());
    choices.PatchTitle = nameAfterLastSeparator(choices.PatchPath);
    m_window.setNameLabel(NameLabel::Ips, choices.PatchTitle);
    m_window.setStatus(QStringLiteral("Select the file to patch."));
    m_window.showCheckMark(CheckMark::A2);
    chooseFile();
}

} // namespace mendrel
