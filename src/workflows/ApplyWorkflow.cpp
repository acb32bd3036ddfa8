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

// ROM images that may carry a copier header are a few megabytes. A larger file (a disc image,
// say) is checked without it, since checking a patch against a file reads the file whole.
constexpr qint64 kLargestRomImage = qint64{64} << 20;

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

    m_services.busy.runStarted();
    checkThenApply(choices, model.option(Option::Backup));
}

void ApplyWorkflow::checkThenApply(const SelectionSlots& choices, bool backUp) {
    m_services.runner.start(
        checkCommand(m_services.programFolder, choices.patchPath,
                     QFileInfo(choices.filePath).size() <= kLargestRomImage ? choices.filePath
                                                                            : QString()),
        [this, choices, backUp](const PatchToolOutcome& checked) {
            if (checked.status == PatchToolOutcome::Status::Stopped)
                return endRunWithError(m_services, {});
            if (!checked.succeeded())
                return endRunWithError(m_services,
                                       toolFailureText(reportOf({choices}).whatFailed, checked));
            const std::optional<QString> headerOption = askHeaderOption(choices, checked.output);
            if (!headerOption)
                return endRunWithError(m_services, {});
            const Apply run{choices, *headerOption};
            if (!backUp)
                return runAndReport(m_services, applyCommandOf(run), reportOf(run));
            if (const std::optional<QString> why = whyFileCannotBeReplaced(choices.filePath))
                return endRunWithError(m_services, reportOf(run).whatFailed +
                                                       QStringLiteral("\r\n") + choices.filePath +
                                                       QStringLiteral(": ") + *why);
            backUpThenApply(run);
        });
}

std::optional<QString> ApplyWorkflow::askHeaderOption(const SelectionSlots& choices,
                                                      const QString& checkOutput) {
    const std::optional<HeaderAdvice> advice = headerAdviceIn(checkOutput);
    if (!advice)
        return QString();
    const Answer answer = m_services.dialogs.messageBox(
        headerQuestion(choices, *advice), MessageKind::ConfirmCancel, QStringLiteral("Mendrel"));
    if (answer == Answer::Cancel)
        return std::nullopt;
    return answer == Answer::Yes ? advice->option : QString();
}

RunReport ApplyWorkflow::reportOf(const Apply& run) {
    const SelectionSlots& choices = run.choices;
    return {
        QStringLiteral("%1 could not be applied to %2.").arg(choices.patchTitle, choices.fileTitle),
        QStringLiteral("Done applying ") + choices.patchTitle + QStringLiteral(" to ") +
            choices.fileTitle +
            (run.headerOption.isEmpty()
                 ? QStringLiteral(".")
                 : QStringLiteral(", its 512-byte copier header accounted for.")),
        CheckMark::A3};
}

QString ApplyWorkflow::headerQuestion(const SelectionSlots& choices, const HeaderAdvice& advice) {
    const QString layouts =
        advice.option == u"skip"
            ? QStringLiteral("%1 seems to be made for a ROM with a 512-byte copier header, but %2 "
                             "has none.")
            : QStringLiteral("%1 seems to be made for a ROM without a copier header, but %2 has "
                             "a 512-byte one.");
    return layouts.arg(choices.patchTitle, choices.fileTitle) +
           QStringLiteral(" Apply it to fit %1?").arg(choices.fileTitle) +
           QStringLiteral("\r\n(%1)\r\n").arg(advice.evidence) +
           QStringLiteral("Yes applies it to fit, No applies it as it is, Cancel changes nothing.");
}

PatchToolCommand ApplyWorkflow::applyCommandOf(const Apply& run) const {
    return applyCommand(m_services.programFolder, run.choices.patchPath, run.choices.filePath,
                        run.headerOption);
}

void ApplyWorkflow::backUpThenApply(const Apply& run) {
    m_backup.start(run.choices.filePath, [this, run](const BackupOutcome& copied) {
        const SelectionSlots& choices = run.choices;
        if (copied.stopped)
            return endRunWithError(m_services, {});
        if (copied.problem)
            return endRunWithError(
                m_services,
                QStringLiteral("The backup copy %1 could not be made, so %2 was not patched.\r\n%3")
                    .arg(backupPathFor(choices.filePath), choices.fileTitle, *copied.problem));
        runAndReport(m_services, applyCommandOf(run), reportOf(run));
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
