/*
 * Turns a failed tool run into the text of an error message: the caller's sentence first, then the
 * cause on a new line. The tool's own error output is preferred, and the exit code is given only
 * when that is empty.
 */
#include "workflows/Texts.h"

namespace mendrel {

QString toolFailureText(const QString& whatFailed, const PatchToolOutcome& outcome) {
    switch (outcome.status) {
    case PatchToolOutcome::Status::FailedToStart:
        return whatFailed + QStringLiteral("\r\nuips.exe could not be started: ") +
               outcome.errorOutput;
    case PatchToolOutcome::Status::Crashed:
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
