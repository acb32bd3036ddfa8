#include "workflows/PatchToolRunner.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace mendrel {

namespace {

// How long a tool asked to stop may take to clean up before it is killed.
constexpr int kStopGraceMs = 5000;

} // namespace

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

    m_stopRequested = false;
    m_process = &process;
    process.start();
    if (!failedToStart && process.state() != QProcess::NotRunning)
        loop.exec();
    m_process = nullptr;

    if (failedToStart)
        return {PatchToolOutcome::Status::FailedToStart, -1, process.errorString()};
    const QString errorOutput = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() == QProcess::CrashExit)
        return {m_stopRequested ? PatchToolOutcome::Status::Stopped
                                : PatchToolOutcome::Status::Crashed,
                -1, errorOutput};
    return {PatchToolOutcome::Status::Finished, process.exitCode(), errorOutput};
}

void PatchToolRunner::stop() {
    if (!m_process || m_stopRequested)
        return;
    m_stopRequested = true;
    // A terminated tool removes its unfinished output; one that does not answer is killed.
    m_process->terminate();
    QTimer::singleShot(kStopGraceMs, m_process, &QProcess::kill);
}

} // namespace mendrel
