#include "workflows/PatchToolRunner.h"

#include <QProcess>
#include <QTimer>

namespace mendrel {

namespace {

// How long a tool asked to stop may take to clean up before it is killed.
constexpr int kStopGraceMs = 5000;

} // namespace

PatchToolRunner::PatchToolRunner() = default;

PatchToolRunner::~PatchToolRunner() {
    // A tool still running when the program ends is stopped, not left working on the file.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished();
    }
}

void PatchToolRunner::start(const PatchToolCommand& command,
                            std::function<void(const PatchToolOutcome&)> done) {
    m_done = std::move(done);
    m_stopRequested = false;
    m_process = std::make_unique<QProcess>();
    QProcess& process = *m_process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    connect(&process, &QProcess::finished, this, [this, &process] {
        const QString errorOutput =
            QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
        if (process.exitStatus() == QProcess::CrashExit)
            finish({m_stopRequested ? PatchToolOutcome::Status::Stopped
                                    : PatchToolOutcome::Status::Crashed,
                    -1, errorOutput, output});
        else
            finish({PatchToolOutcome::Status::Finished, process.exitCode(), errorOutput, output});
    });
    connect(&process, &QProcess::errorOccurred, this,
            [this, &process](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    finish({PatchToolOutcome::Status::FailedToStart, -1, process.errorString()});
            });
    process.start();
}

void PatchToolRunner::stop() {
    if (!m_process || m_stopRequested)
        return;
    m_stopRequested = true;
    // A terminated tool removes its unfinished output; one that does not answer is killed.
    m_process->terminate();
    QTimer::singleShot(kStopGraceMs, m_process.get(), &QProcess::kill);
}

void PatchToolRunner::finish(const PatchToolOutcome& outcome) {
    // The process object goes once its signal has been handled; `done` may start a new run.
    m_process.release()->deleteLater();
    const auto done = std::exchange(m_done, {});
    if (done)
        done(outcome);
}

} // namespace mendrel
