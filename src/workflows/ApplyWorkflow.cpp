/*
 * Leads the user from choosing a file and a patch to the patched file. The choices gather in the
 * window's model, whether they come from a dialog, a drop or the command line, and applying takes
 * a copy of them. A run then goes through steps that each start the next from a callback: a check
 * by the patch tool, questions about a different ROM or a copier header, an optional backup copy,
 * and last the tool run that writes the file. Once a run has started, each step that breaks it off
 * ends it through the same error call, with an empty text where the user chose to stop.
 */
#include "workflows/ApplyWorkflow.h"

#include "platform/BackupFile.h"
#include "platform/DialogService.h"
#include "platform/HostEnvironment.h"
#include "workflows/BusyIndicator.h"
#include "workflows/PatchToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mendrel {

namespace {

const QString kBothChosenStatus =
    QStringLiteral("Finally, click the Apply button to apply the Ips Patch to the file.");

// ROM images that may carry a copier header are a few megabytes. A larger file (a disc image,
// say) is checked without it, since checking a patch against a file reads the file whole.
constexpr qint64 kLargestRomImage = qint64{64} << 20;

// Why a dropped file cannot be the patch, or nothing when it begins as an IPS patch does. The
// patch dialog only offers .ips files; a drop may bring anything.
std::optional<QString> whyNotAPatch(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Mendrel cannot read %1 (%2).")
            .arg(nameAfterLastSeparator(path), file.errorString());
    // Only the first five bytes are looked at; a fault further in comes out when the tool checks
    // the patch. An empty or shorter file gives fewer bytes and so fails the comparison too.
    if (file.read(5) != "PATCH")
        return QStringLiteral("%1 is not an IPS patch: an IPS patch begins with the letters "
                              "PATCH, and this file does not.")
            .arg(nameAfterLastSeparator(path));
    return std::nullopt;
}

// An argument as a Windows shell may pass it: one path between double quotes.
QString withoutQuotes(const QString& argument) {
    // The size test keeps a lone quote as it is, since that one character both starts and ends the
    // text. A pair of quotes with nothing between them becomes an empty text.
    if (argument.size() >= 2 && argument.startsWith(u'"') && argument.endsWith(u'"'))
        return argument.mid(1, argument.size() - 2);
    return argument;
}

} // namespace

// The two choose steps are one procedure; these are what tells them apart.
struct ApplyWorkflow::ChooseStep {
    QString dialogTitle;
    QString filter;
    // The slots are pointers to members, so one procedure can fill either half of the choices. The
    // other title is only read, to see whether that half is already there.
    QString ApplyChoices::*pathSlot;
    QString ApplyChoices::*titleSlot;
    QString ApplyChoices::*otherTitleSlot;
    QString statusWhileOtherMissing;
    CheckMark mark;
};

ApplyWorkflow::ApplyWorkflow(WorkflowServices services)
    : m_services(std::move(services)) {}

ApplyWorkflow::ChooseStep ApplyWorkflow::fileStep() {
    // The values follow the order of the struct's fields. The three slots are all strings of the
    // same type, so a swap would compile and store the choice in the wrong place.
    return {QStringLiteral("Select file to patch"),
            kRomAndProgramFilter,
            &ApplyChoices::filePath,
            &ApplyChoices::fileTitle,
            &ApplyChoices::patchTitle,
            QStringLiteral("Now select the Ips Patch to use."),
            CheckMark::A1};
}

ApplyWorkflow::ChooseStep ApplyWorkflow::patchStep() {
    return {QStringLiteral("Ips Patch to use"),
            QStringLiteral("Ips Patches|*.ips"),
            &ApplyChoices::patchPath,
            &ApplyChoices::patchTitle,
            &ApplyChoices::fileTitle,
            QStringLiteral("You still need to select the file to patch."),
            CheckMark::A2};
}

void ApplyWorkflow::chooseFile() {
    // Without a list of dropped files the user is asked in the dialog; the overload for a drop
    // passes its list instead.
    choose(fileStep(), std::nullopt);
}

void ApplyWorkflow::choosePatch() {
    choose(patchStep(), std::nullopt);
}

void ApplyWorkflow::chooseFile(const QStringList& dropped) {
    choose(fileStep(), dropped);
}

void ApplyWorkflow::choosePatch(const QStringList& dropped) {
    // Only a single dropped file is looked into; none or several go straight on to the common
    // step. A refused file leaves the model untouched, so an earlier patch stays chosen.
    if (dropped.size() == 1) {
        if (const std::optional<QString> why = whyNotAPatch(dropped.constFirst())) {
            showError(m_services.dialogs, *why);
            return;
        }
    }
    choose(patchStep(), dropped);
}

void ApplyWorkflow::choose(const ChooseStep& step, const std::optional<QStringList>& dropped) {
    const QStringList chosen =
        chooseFiles(m_services, {Mode::Apply, step.dialogTitle, step.filter}, dropped);
    // Nothing chosen means no change: the earlier choice, the status and the check marks stay.
    if (chosen.isEmpty())
        return;

    MainWindowModel& model = m_services.model;
    // The whole set is copied, two fields are changed and the set is put back, which keeps the
    // other half. When the file is chosen first, the patch title is still empty and the status
    // asks for the patch; choosing the patch then finds the file title filled and points to the
    // Apply button.
    ApplyChoices choices = model.applyChoices();
    choices.*step.titleSlot = nameAfterLastSeparator(chosen.constFirst());
    choices.*step.pathSlot = chosen.constFirst();
    model.setApplyChoices(choices);
    model.setStatus((choices.*step.otherTitleSlot).isEmpty() ? step.statusWhileOtherMissing
                                                             : kBothChosenStatus);
    model.showCheckMark(step.mark);
}

void ApplyWorkflow::apply() {
    MainWindowModel& model = m_services.model;
    // The refusals below come before the run is marked as started, so they need only a message and
    // no end of a run.
    model.enterMode(Mode::Apply);
    const ApplyChoices choices = model.applyChoices();
    if (choices.filePath.isEmpty()) {
        showError(m_services.dialogs, QStringLiteral("Select a file to patch first!"));
        return;
    }
    if (choices.patchPath.isEmpty()) {
        showError(m_services.dialogs, QStringLiteral("You still need to select the Ips Patch!"));
        return;
    }

    // From here on the run has to be ended on each way out, which is why the steps below do not
    // simply return.
    m_services.busy.runStarted();
    checkThenApply(choices, model.option(Option::Backup));
}

void ApplyWorkflow::checkThenApply(const ApplyChoices& choices, bool backUp) {
    m_services.busy.runProgress(
        QStringLiteral("Checking %1 against %2").arg(choices.patchTitle, choices.fileTitle), {});
    // A file of exactly 64 MiB (67,108,864 bytes) is still checked together with the patch; one
    // byte more and an empty path goes in its place. The callback holds copies of the choices and
    // the backup setting, so changes in the window meanwhile do not affect this run.
    m_services.runner.start(
        checkCommand(m_services.programFolder, choices.patchPath,
                     QFileInfo(choices.filePath).size() <= kLargestRomImage ? choices.filePath
                                                                            : QString()),
        [this, choices, backUp](const PatchToolOutcome& checked) {
            // Asked before success, because a stopped check has not succeeded either and would
            // otherwise be reported as a failure of the tool.
            if (checked.status == PatchToolOutcome::Status::Stopped)
                return endRunWithError(m_services, {});
            if (!checked.succeeded())
                return endRunWithError(m_services,
                                       toolFailureText(reportOf({choices}).whatFailed, checked));
            // Both questions come before the backup and the writing run, so a No to the first or a
            // Cancel to the second leaves the file as it was.
            const ReleaseFindings release = releaseFindingsIn(checked.output);
            if (!mayApplyToAnotherFile(choices, release))
                return endRunWithError(m_services, {});
            const std::optional<QString> headerOption = askHeaderOption(choices, checked.output);
            if (!headerOption)
                return endRunWithError(m_services, {});
            const Apply run{choices, *headerOption, releaseWordOf(release, *headerOption)};
            if (!backUp)
                return runTool(run);
            // Asked before the copy, so that a file that cannot be replaced ends the run before a
            // backup is made for it.
            if (const std::optional<QString> why = whyFileCannotBeReplaced(choices.filePath))
                return endRunWithError(m_services, reportOf(run).whatFailed +
                                                       QStringLiteral("\r\n") + choices.filePath +
                                                       QStringLiteral(": ") + *why);
            backUpThenApply(run);
        });
}

std::optional<QString> ApplyWorkflow::askHeaderOption(const ApplyChoices& choices,
                                                      const QString& checkOutput) {
    // There are three results: nothing at all when the user cancels, an empty text to apply the
    // patch as it is, and otherwise the option to pass to the tool. Without advice there is no
    // question, and the patch is applied as it is.
    const std::optional<HeaderAdvice> advice = headerAdviceIn(checkOutput);
    if (!advice)
        return QString();
    const Answer answer = m_services.dialogs.messageBox(
        headerQuestion(choices, *advice), MessageKind::ConfirmCancel, QStringLiteral("Mendrel"));
    if (answer == Answer::Cancel)
        return std::nullopt;
    return answer == Answer::Yes ? advice->option : QString();
}

// Both texts are made before the outcome is known, and the failure text needs only the two titles.
// That is why the check can use it with no option or release word set. Titles go into a single arg
// call, which does not replace a % sign inside a file name again.
RunReport ApplyWorkflow::reportOf(const Apply& run) {
    const ApplyChoices& choices = run.choices;
    // The described text, then what was done to make the patch fit, in its direction.
    QString done = QStringLiteral("Done applying ") + choices.patchTitle + QStringLiteral(" to ") +
                   choices.fileTitle + u'.';
    if (run.headerOption == u"skip")
        done += QStringLiteral(" Applied to fit: the copier header it was made for is left out.");
    else if (run.headerOption == u"add")
        done += QStringLiteral(" Applied to fit: %1's 512-byte copier header is kept.")
                    .arg(choices.fileTitle);
    return {
        QStringLiteral("%1 could not be applied to %2.").arg(choices.patchTitle, choices.fileTitle),
        done + run.releaseWord, CheckMark::A3};
}

bool ApplyWorkflow::mayApplyToAnotherFile(const ApplyChoices& choices,
                                          const ReleaseFindings& release) {
    // Without a mismatch there is no question. With one, only a clear Yes lets the run go on.
    const std::optional<ReleaseFindings::Verdict> mismatch = release.mismatch();
    if (!mismatch)
        return true;
    const auto shown = [](const QString& algorithm, const QString& value) {
        // An algorithm given as sha1 is shown as SHA-1, others in capitals, so crc32 with 2a9f9ce0
        // would read CRC32 2A9F9CE0.
        const QString name = algorithm == u"sha1" ? QStringLiteral("SHA-1") : algorithm.toUpper();
        return name + u' ' + value.toUpper();
    };
    QStringList named;
    QStringList own;
    QStringList headerless;
    for (const ReleaseFindings::Named& one : mismatch->named) {
        named << shown(one.algorithm, one.value);
        // The file's own value is listed only for algorithms that the text names, so the user
        // compares like with like. One that was not worked out for the file is left out.
        if (release.fileChecksums.contains(one.algorithm))
            own << shown(one.algorithm, release.fileChecksums.value(one.algorithm));
        if (release.headerlessChecksums.contains(one.algorithm))
            headerless << shown(one.algorithm, release.headerlessChecksums.value(one.algorithm));
    }
    // If the text names two values of one algorithm, the loop adds the file's own value twice; it
    // should be shown once.
    named.removeDuplicates();
    own.removeDuplicates();
    headerless.removeDuplicates();
    // The text stops without a full stop, because the part about the copier header may follow. The
    // full stop opens the last piece.
    QString question =
        QStringLiteral("%1 is not the ROM that %2 names for %3.\r\n%2 names: %4.\r\n%1 has: %5")
            .arg(choices.fileTitle, mismatch->text, choices.patchTitle, named.join(u", "),
                 own.join(u", "));
    if (!headerless.isEmpty())
        question += QStringLiteral(" (without its copier header: %1)").arg(headerless.join(u", "));
    question += QStringLiteral(".\r\nThe patch may still work on another revision of the game, "
                               "but often it breaks the game. Apply it anyway?");
    return m_services.dialogs.messageBox(question, MessageKind::ConfirmNo,
                                         QStringLiteral("Mendrel")) == Answer::Yes;
}

// The sentences begin with a blank, since they are put straight after the report's own. With a
// header option set, the foreseen result is not the one being written, so only what is known about
// the file itself may be said.
QString ApplyWorkflow::releaseWordOf(const ReleaseFindings& release, const QString& headerOption) {
    // The result the check foresaw is that of the patch applied as it is.
    if (!release.confirmingText.isEmpty() && headerOption.isEmpty())
        return QStringLiteral(" The result matches the patched ROM that %1 names.")
            .arg(release.confirmingText);
    const std::optional<ReleaseFindings::Verdict> match = release.match();
    if (!match)
        return {};
    if (match->finding == ReleaseFindings::Finding::HeaderlessMatch)
        return QStringLiteral(" Without its copier header, it matches the ROM that %1 names.")
            .arg(match->text);
    return QStringLiteral(" It matches the ROM that %1 names.").arg(match->text);
}

QString ApplyWorkflow::headerQuestion(const ApplyChoices& choices, const HeaderAdvice& advice) {
    // The advice to skip means that the patch expects a header the file lacks; otherwise it is the
    // other way round. In both texts %1 is the patch and %2 the file.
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

void ApplyWorkflow::backUpThenApply(const Apply& run) {
    // This name serves the messages only; the copy below is started with just the path of the
    // file.
    const QString backup = backupPathFor(run.choices.filePath);
    const QString copying =
        QStringLiteral("Making the backup copy %1").arg(nameAfterLastSeparator(backup));
    m_services.busy.runProgress(copying, 0.0);
    m_backup.start(
        run.choices.filePath,
        [this, run, backup](const BackupOutcome& copied) {
            // The tool starts only from this callback and only past both tests, so a stopped or
            // failed copy leaves the file unpatched.
            if (copied.stopped)
                return endRunWithError(m_services, {});
            if (copied.problem)
                return endRunWithError(m_services,
                                       QStringLiteral("The backup copy %1 could not be made, so "
                                                      "%2 was not patched.\r\n%3")
                                           .arg(backup, run.choices.fileTitle, *copied.problem));
            runTool(run);
        },
        [this, copying](double done) { m_services.busy.runProgress(copying, done); });
}

void ApplyWorkflow::runTool(const Apply& run) {
    const ApplyChoices& choices = run.choices;
    // No output is named, so the tool writes into the chosen file itself. The report goes along
    // with the command and holds the text for either outcome.
    runAndReport(m_services,
                 applyCommand(m_services.programFolder, choices.patchPath, choices.filePath,
                              run.headerOption),
                 reportOf(run),
                 QStringLiteral("Applying %1 to %2").arg(choices.patchTitle, choices.fileTitle));
}

void ApplyWorkflow::stop() {
    // Both are told, whichever step is under way: the check and the writing run belong to the
    // runner, the copy to the backup. The run itself is ended by the callback that then sees the
    // stop.
    m_backup.stop();
    m_services.runner.stop();
}

void ApplyWorkflow::takeCommandLinePatch(const QStringList& arguments) {
    // The desktop recognises a patch by its .ips ending in any letter case, and hands such
    // a file to Mendrel; so does this.
    QString givenPath;
    for (const QString& argument : arguments) {
        // The quotes go first, since a text ending in .ips" would fail the test for the ending.
        givenPath = withoutQuotes(argument);
        if (givenPath.endsWith(QStringLiteral(".ips"), Qt::CaseInsensitive))
            break;
        // Clearing makes a path that is still set after the loop mean that a patch was found. The
        // first match wins, and later arguments are not looked at.
        givenPath.clear();
    }
    if (givenPath.isEmpty())
        return;

    // The file dialog below moves the current directory, so a relative path is fixed to
    // the folder it was given in; otherwise Apply would look for the patch elsewhere.
    ApplyChoices choices = m_services.model.applyChoices();
    choices.patchPath = QDir::toNativeSeparators(QFileInfo(givenPath).absoluteFilePath());
    choices.patchTitle = nameAfterLastSeparator(choices.patchPath);
    m_services.model.setApplyChoices(choices);
    // Stays if the user cancels the dialog below. If a file is chosen, that step finds the patch
    // title filled and replaces this with the hint to click Apply.
    m_services.model.setStatus(QStringLiteral("Select the file to patch."));
    m_services.model.showCheckMark(CheckMark::A2);
    chooseFile();
}

} // namespace mendrel
