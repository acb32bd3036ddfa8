#pragma once

#include "workflows/WorkflowWindow.h"

namespace mendrel {

class DialogService;

// The Create panel: choose the source file (or several with the Multi option), choose the
// target, name the patch and have the tool write it into the target's folder.
class CreateWorkflow {
public:
    CreateWorkflow(WorkflowWindow& window, DialogService& dialogs, QString programFolder);

    void chooseSources(); // fbnSource
    void chooseTarget();  // fbnTarget
    void create();        // fbnCreate

    // The name offered for the patch: the target's name up to its last full stop, or the
    // whole name when it has none.
    static QString defaultPatchName(const QString& targetTitle);

private:
    WorkflowWindow& m_window;
    DialogService& m_dialogs;
    QString m_programFolder;
};

} // namespace mendrel
