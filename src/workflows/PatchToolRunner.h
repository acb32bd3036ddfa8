#pragma once

#include "workflows/PatchTool.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class QProcess;

namespace mendrel {

// Runs the patch tool without a window. The run is started and the caller goes back to the
// event loop; `done` is called there once the tool has ended. Nothing polls and nothing waits
// inside a handler.
class PatchToolRunner final : public QObject {
    Q_OBJECT

public:
    PatchToolRunner();
    ~PatchToolRunner() override;

    // Told how far the tool is, as a share from 0 to 1, when it tells.
    using Progress = std::function<void(double done)>;

    // One run at a time.
    void start(const PatchToolCommand& command, std::function<void(const PatchToolOutcome&)> done,
               Progress progress = {});

    // Asks a running tool to stop. The tool writes its result beside the file and renames
    // it into place only when complete, so a stopped run leaves the file as it was; its
    // outcome is Stopped. A run that has already ended keeps its outcome.
    void stop();

private:
    void finish(const PatchToolOutcome& outcome);

    std::unique_ptr<QProcess> m_process;
    std::function<void(const PatchToolOutcome&)> m_done;
    Progress m_progress;
    // What the tool wrote on standard output so far.
    QByteArray m_output;
    bool m_stopRequested = false;
};

} // namespace mendrel
