#pragma once

#include "workflows/WorkflowSteps.h"

namespace mendrel {

// The Apply panel: choose the file to patch, choose the patch, apply it (with a backup
// copy when the Backup option is on), and take a patch given on the command line.
class ApplyWorkflow {
public:
    explicit ApplyWorkflow(WorkflowServices services);

    void chooseFile();  // fbnFile
    void choosePatch(); // fbnPatch
    void apply();       // fbnApply

    // At startup: a quoted path of an .ips file becomes the chosen patch and the dialog
    // for the file to patch opens at once.
    void takeCommandLinePatch(const QString& argumentText);

private:
    struct ChooseStep;
    void choose(const ChooseStep& step);

    WorkflowServices m_services;
};

} // namespace mendrel
