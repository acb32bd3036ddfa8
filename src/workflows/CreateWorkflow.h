#pragma once

#include "workflows/WorkflowSteps.h"

namespace mendrel {

// The Create panel: choose the source file (or several with the Multi option), choose the
// target, name the patch and have the tool write it into the target's folder.
class CreateWorkflow {
public:
    explicit CreateWorkflow(WorkflowServices services);

    void chooseSources(); // fbnSource
    void chooseTarget();  // fbnTarget
    void create();        // fbnCreate

    // The name offered for the patch: the target's name up to its last full stop, or the
    // whole name when it has none.
    static QString defaultPatchName(const QString& targetTitle);

private:
    WorkflowServices m_services;
};

} // namespace mendrel
