#pragma once

#include "workflows/WorkflowSteps.h"

#include <optional>

namespace mendrel {

// The Apply panel: choose the file to patch, choose the patch, apply it (with a backup
// copy when the Backup option is on), and take a patch given on the command line.
class ApplyWorkflow {
public:
    explicit ApplyWorkflow(WorkflowServices services);

    void chooseFile();  // fbnFile
    void choosePatch(); // fbnPatch
    void apply();       // fbnApply

    // Files dropped on a step's button are taken as its dialog would take them.
    void chooseFile(const QStringList& dropped);
    void choosePatch(const QStringList& dropped);

    // At startup: a quoted path of an .ips file becomes the chosen patch and the dialog
    // for the file to patch opens at once.
    void takeCommandLinePatch(const QString& argumentText);

private:
    struct ChooseStep;
    // Asks with the step's dialog unless the files were dropped already.
    void choose(const ChooseStep& step, const std::optional<QStringList>& dropped);
    static ChooseStep fileStep();
    static ChooseStep patchStep();

    WorkflowServices m_services;
};

} // namespace mendrel
