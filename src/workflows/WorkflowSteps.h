#pragma once

#include "workflows/WorkflowWindow.h"

namespace mendrel {

class DialogService;

// Steps that the choose handlers of both panels share.

// The marks of a finished apply or create go as soon as a new choice begins.
void hideMarksOfAFinishedRun(WorkflowWindow& window);

// Asks for existing files, starting in the current folder, where the last choice left the
// user. Empty when the dialog was cancelled.
QStringList askForFiles(DialogService& dialogs, const QString& title, const QString& filter,
                        bool multiSelect);

} // namespace mendrel
