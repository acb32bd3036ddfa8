#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace mendrel {

// The path of a file's backup copy: the full name followed by ".bak" (game.smc.bak).
QString backupPathFor(const QString& filePath);

struct BackupOutcome {
    std::optional<QString> problem; // why the copy was not made; nothing when it was
    bool stopped = false;
};

// Makes a file's backup copy on a thread of its own, so that the window keeps drawing and can
// be closed while a large file is copied. The copy takes the backup's name only once complete,
// with the file's owner and permissions; a failed or stopped copy leaves nothing behind, and an
// older backup as it was.
class BackupCopier final : public QObject {
    Q_OBJECT

public:
    ~BackupCopier() override;

    // One copy at a time; `done` is called on this object's thread once it has ended, and
    // `progress` there with the share copied (from 0 to 1) as the copy goes.
    void start(const QString& filePath, std::function<void(const BackupOutcome&)> done,
               std::function<void(double copied)> progress = {});
    // Ends a running copy early; its outcome says it was stopped.
    void stop();

private:
    std::thread m_worker;
    std::atomic<bool> m_stop = false;
};

} // namespace mendrel
