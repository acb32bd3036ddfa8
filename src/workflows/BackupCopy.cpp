/*
 * Copies a file to its backup on a worker thread and sends progress and outcome back as queued
 * calls, so both callbacks run on the copier's own thread. One atomic flag carries a stop to the
 * worker, which reads it whenever the copy reports how far it is. The destructor stops and joins,
 * since a std::thread destroyed while joinable terminates the program.
 */
#include "workflows/BackupCopy.h"

#include "platform/BackupFile.h"

#include <algorithm>

namespace mendrel {

QString backupPathFor(const QString& filePath) {
    return filePath + QStringLiteral(".bak");
}

BackupCopier::~BackupCopier() {
    stop();
    if (m_worker.joinable())
        m_worker.join();
}

void BackupCopier::start(const QString& filePath, std::function<void(const BackupOutcome&)> done,
                         std::function<void(double copied)> progress) {
    // Joined before the flag is cleared: cleared first, an earlier copy told to stop could run on
    // to its end.
    if (m_worker.joinable())
        m_worker.join();
    m_stop = false;
    m_worker =
        std::thread([this, filePath, done = std::move(done), progress = std::move(progress)] {
            const auto copying = [this, &progress](std::uint64_t copied, std::uint64_t total) {
                if (progress && total > 0) {
                    const double share = std::min(1.0, static_cast<double>(copied) / total);
                    QMetaObject::invokeMethod(
                        this, [progress, share] { progress(share); }, Qt::QueuedConnection);
                }
                return !m_stop;
            };
            BackupOutcome outcome;
            outcome.problem = writeBackupCopy(filePath, backupPathFor(filePath), copying);
            // A stop that comes too late to prevent the copy leaves no problem, so the outcome
            // counts as made.
            outcome.stopped = outcome.problem && m_stop;
            // Told on this object's thread; a copier that is gone by then tells nobody.
            QMetaObject::invokeMethod(
                this, [done, outcome] { done(outcome); }, Qt::QueuedConnection);
        });
}

void BackupCopier::stop() {
    m_stop = true;
}

} // namespace mendrel
