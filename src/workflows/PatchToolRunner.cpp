#include "workflows/PatchToolRunner.h"

#include <QEventLoop>
#include <QProcess>

namespace mendrel {

PatchToolOutcome PatchToolRunner::run(const PatchToolCommand& command) {
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());

    QEventLoop loop;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });

    process.start();
    if (!failedToStart && process.state() != QProcess::NotRunning)
        loop.exec();

    if (failedToStart)
        return {PatchToolOutcome::Status::FailedToStart, -1, process.errorString()};
    const QString errorOutput = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() == QProcess::CrashExit)
        return {PatchToolOutcome::Status::Crashed, -1, errorOutput};
    return {PatchToolOutcome::Status::Finished, process.exitCode(), errorOutput};
}

} // namespace mendrel
