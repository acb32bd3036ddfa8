#include "workflows/BackupCopy.h"

#include "platform/BackupFile.h"

namespace mendrel {

QString backupPathFor(const QString& filePath) {
    return filePath + QStringLiteral(".bak");
}

BackupCopier::~BackupCopier() {
    stop();
    if (m_worker.joinable())
        m_worker.join();
}

void BackupCopier::start(const QString& filePath, std::function<void(const BackupOutcome&)> done) {
    if (m_worker.joinable())
        m_worker.join();
    m_stop = false;
    m_worker = std::thread([this, filePath, done = std::move(done)] {
        BackupOutcome outcome;
        outcome.problem = writeBackupCopy(filePath, backupPathFor(filePath),
                                          [this](std::uint64_t, std::uint64_t) { return !m_stop; });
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
