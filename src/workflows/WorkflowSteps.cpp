/*
 * Holds the steps the workflows share: taking files from a dialog or a drop, and running the tool
 * through to its report. A run goes from the busy indicator to the runner and, once the tool has
 * ended, back through runEnded, whether it succeeded, failed or was stopped. The caller must have
 * called runStarted first.
 */
#include "workflows/WorkflowSteps.h"

#include "platform/DialogService.h"
#include "workflows/BusyIndicator.h"
#include "workflows/PatchToolRunner.h"

namespace mendrel {

void hideMarksOfAFinishedRun(MainWindowModel& model) {
    if (model.isCheckMarkVisible(CheckMark::A3) || model.isCheckMarkVisible(CheckMark::B3))
        model.hideCheckMarks();
}

void showError(DialogService& dialogs, const QString& text) {
    dialogs.messageBox(text, MessageKind::Error, kErrorTitle);
}

QStringList chooseFiles(const WorkflowServices& services, const FileChoice& choice,
                        const std::optional<QStringList>& dropped) {
    // Refused before the mode or the marks are touched, so a wrong drop changes nothing. Three
    // files dropped where one is wanted put 3 into the refusal's %1; a drop of no files is refused
    // as well.
    if (dropped && !choice.several && dropped->size() != 1) {
        showError(services.dialogs, choice.refusal.arg(dropped->size()));
        return {};
    }
    services.model.enterMode(choice.mode);
    hideMarksOfAFinishedRun(services.model);
    if (dropped)
        return *dropped;
    return services.dialogs.openFiles({choice.dialogTitle, choice.filter, choice.several});
}

void runAndReport(const WorkflowServices& services, const PatchToolCommand& command,
                  const RunReport& report, const QString& doing) {
    // No share yet: this names the work until the tool tells its first progress.
    services.busy.runProgress(doing, {});
    services.runner.start(
        command,
        [services, report](const PatchToolOutcome& outcome) {
            // The handlers run after this function has returned, so they hold their own copies of
            // what they need. Stopped is tested before succeeded(), which is false for it too and
            // would lead to an error message.
            if (outcome.status == PatchToolOutcome::Status::Stopped)
                return endRunWithError(services, {});
            if (!outcome.succeeded())
                return endRunWithError(services, toolFailureText(report.whatFailed, outcome));
            // The selections are cleared only on success; a failed or stopped run does not clear
            // them here.
            services.busy.runEnded([&] {
                services.model.setStatus(report.doneStatus);
                services.model.showCheckMark(report.doneMark);
                services.model.clearSelections();
            });
        },
        [services, doing](double done) { services.busy.runProgress(doing, done); });
}

void endRunWithError(const WorkflowServices& services, const QString& text) {
    // Called even with empty text, since runEnded is what gives the window its input back. The
    // report refers to this call's arguments, so it must run before runEnded returns.
    services.busy.runEnded([&] {
        if (!text.isEmpty())
            showError(services.dialogs, text);
    });
}

QString toolFailureText(const QString& whatFailed, const PatchToolOutcome& outcome) {
    switch (outcome.status) {
    case PatchToolOutcome::Status::FailedToStart:
        return whatFailed + QStringLiteral("\r\nuips.exe could not be started: ") +
               outcome.errorOutput;
    case PatchToolOutcome::Status::Crashed:
    case PatchToolOutcome::Status::Stopped:
        return whatFailed + QStringLiteral("\r\nuips.exe stopped unexpectedly.");
    case PatchToolOutcome::Status::Finished:
        break;
    }
    const QString reason =
        outcome.errorOutput.isEmpty()
            ? QStringLiteral("uips.exe reported an error (exit code %1).").arg(outcome.exitCode)
            : outcome.errorOutput;
    return whatFailed + QStringLiteral("\r\n") + reason;
}

} // namespace mendrel
