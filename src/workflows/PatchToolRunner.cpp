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
                            std::function<void(const PatchToolOutcome&)> done, Progress progress) {
    m_done = std::move(done);
    m_progress = std::move(progress);
    m_output.clear();
    m_stopRequested = false;
    m_process = std::make_unique<QProcess>();
    QProcess& process = *m_process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // Progress lines are told as they come; the whole output is kept for the outcome.
    connect(&process, &QProcess::readyReadStandardOutput, this, [this, &process] {
        const qsizetype told = m_output.lastIndexOf('\n') + 1;
        m_output += process.readAllStandardOutput();
        if (!m_progress)
            return;
        std::optional<double> latest;
        for (const QByteArray& line : m_output.mid(told).split('\n')) {
            if (const std::optional<double> share = progressIn(line))
                latest = share;
        }
        if (latest)
            m_progress(*latest);
    });
    connect(&process, &QProcess::finished, this, [this, &process] {
        const QString errorOutput =
            QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        m_output += process.readAllStandardOutput();
        const QString output = QString::fromLocal8Bit(m_output);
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
    m_progress = {};
    const auto done = std::exchange(m_done, {});
    if (done)
        done(outcome);
}

} // namespace mendrel
