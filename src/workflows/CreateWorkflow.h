#pragma once

#include "workflows/WorkflowSteps.h"

#include <optional>

namespace mendrel {

// The Create panel: choose the source file (or several with the Multi option), choose the
// target, name the patch and have the tool write it into the target's folder.
class CreateWorkflow {
public:
    explicit CreateWorkflow(WorkflowServices services);

    void chooseSources(); // fbnSource
    void chooseTarget();  // fbnTarget
    // fbnCreate: the window is busy from the tool's start until it has ended.
    void create();
    // Stops a run under way; it then ends without a report.
    void stop();

    // Files dropped on a step's button are taken as its dialog would take them.
    void chooseSources(const QStringList& dropped);
    void chooseTarget(const QStringList& dropped);

    // The name offered for the patch: the target's name up to its last full stop, or the
    // whole name when it has none.
    static QString defaultPatchName(const QString& targetTitle);

private:
    void takeSources(const std::optional<QStringList>& dropped);
    void takeTarget(const std::optional<QStringList>& dropped);

    WorkflowServices m_services;
};

} // namespace mendrel
