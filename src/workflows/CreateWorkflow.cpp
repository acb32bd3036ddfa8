#include "workflows/CreateWorkflow.h"

#include "platform/DialogService.h"
#include "platform/HostEnvironment.h"
#include "workflows/Texts.h"
#include "workflows/WorkflowSteps.h"

namespace mendrel {

namespace {

const QString kBothChosenStatus =
    QStringLiteral("Finally, click the Create button to create the Ips Patch.");

} // namespace

CreateWorkflow::CreateWorkflow(WorkflowWindow& window, DialogService& dialogs,
                               QString programFolder)
    : m_window(window)
    , m_dialogs(dialogs)
    , m_programFolder(std::move(programFolder)) {}

QString CreateWorkflow::defaultPatchName(const QString& targetTitle) {
    const qsizetype lastFullStop = targetTitle.lastIndexOf(u'.');
    return lastFullStop < 0 ? targetTitle : targetTitle.left(lastFullStop);
}

void CreateWorkflow::chooseSources() {
    m_window.enterCreateMode();
    hideMarksOfAFinishedRun(m_window);

    const bool multi = m_window.isMultiOn();
    const QStringList chosen = askForFiles(m_dialogs,
                                           multi ? QStringLiteral("Select all source files")
                                                 : QStringLiteral("Select the source file"),
                                           kRomAndProgramFilter, multi);
    if (chosen.isEmpty())
        return;

    QStringList titles;
    for (const QString& path : chosen)
        titles << nameAfterLastSeparator(path);
    SelectionSlots& choices = m_window.selections();
    choices.SourcePaths = chosen;
    if (multi) {
        choices.FileTitle = titles.join(QStringLiteral("; "));
        choices.FilePath = quotedList(chosen);
    } else {
        choices.FileTitle = titles.constFirst();
        choices.FilePath = chosen.constFirst();
    }
    m_window.setNameLabel(NameLabel::Source, choices.FileTitle);
    m_window.setStatus(choices.TargetTitle.isEmpty() ? QStringLiteral("Now select the target file.")
                                                     : kBothChosenStatus);
    m_window.showCheckMark(CheckMark::B1);
}

void CreateWorkflow::chooseTarget() {
    m_window.enterCreateMode();
    hideMarksOfAFinishedRun(m_window);

    const QStringList chosen = askForFiles(m_dialogs, QStringLiteral("Select the target file"),
                                           kRomAndProgramFilter, false);
    if (chosen.isEmpty())
        return;

    SelectionSlots& choices = m_window.selections();
    choices.TargetTitle = nameAfterLastSeparator(chosen.constFirst());
    choices.TargetPath = chosen.constFirst();
    m_window.setNameLabel(NameLabel::Target, choices.TargetTitle);
    m_window.setStatus(choices.FileTitle.isEmpty()
                           ? QStringLiteral("You still need to select the source file(s).")
                           : kBothChosenStatus);
    m_window.showCheckMark(CheckMark::B2);
}

void CreateWorkflow::create() {
    m_window.enterCreateMode();
    SelectionSlots& choices = m_window.selections();
    if (choices.FilePath.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("Select the source file first!"), kMessageError,
                             kErrorTitle);
        return;
    }
    if (choices.TargetPath.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("You still need to select the target file!"),
                             kMessageError, kErrorTitle);
        return;
    }

    const QString defaultName = defaultPatchName(choices.TargetTitle);
    choices.PatchTitle = defaultName;
    choices.PatchPath =
        choices.TargetPath.left(choices.TargetPath.lastIndexOf(pathSeparator()) + 1);

    // Cancel gives empty text too, and so creates the patch under the offered name.
    const QString answer = m_dialogs.inputBox(
        QStringLiteral("Please choose a name for the Ips Patch\r\n(without the extension '.ips')"),
        QStringLiteral("Mendrel - Create an Ips Patch"), choices.PatchTitle);
    choices.PatchTitle = (answer.isEmpty() ? defaultName : answer) + QStringLiteral(".ips");

    const PatchToolOutcome outcome =
        m_window.RunPatchTool(createCommand(m_programFolder, choices.PatchPath + choices.PatchTitle,
                                            choices.SourcePaths, choices.TargetPath));
    if (!outcome.succeeded()) {
        m_dialogs.messageBox(
            toolFailureText(
                QStringLiteral("The Ips Patch %1 could not be created.").arg(choices.PatchTitle),
                outcome),
            kMessageError, kErrorTitle);
        return;
    }

    m_window.setStatus(QStringLiteral("Done creating ") + choices.PatchTitle + u'.');
    m_window.showCheckMark(CheckMark::B3);
    m_window.ClearSelections();
}

} // namespace mendrel
