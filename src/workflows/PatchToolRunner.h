#pragma once

#include "workflows/PatchTool.h"

#include <QObject>

class QProcess;

namespace mendrel {

// Runs the patch tool without a window and waits for it in a local event loop, so the
// program keeps drawing and handling events; nothing polls.
class PatchToolRunner final : public QObject {
    Q_OBJECT

public:
    PatchToolOutcome run(const PatchToolCommand& command);

    // Asks a running tool to stop. The tool writes its result beside the file and renames
    // it into place only when complete, so a stopped run leaves the file as it was. A run
    // that has already ended keeps its outcome.
    void stop();
    bool isRunning() const { return m_process != nullptr; }

private:
    QProcess* m_process = nullptr;
    bool m_stopRequested = false;
};

} // namespace mendrel
