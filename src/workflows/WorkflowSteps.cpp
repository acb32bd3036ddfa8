#include "workflows/WorkflowSteps.h"

#include "platform/DialogService.h"

#include <QDir>

namespace mendrel {

void hideMarksOfAFinishedRun(WorkflowWindow& window) {
    if (window.isCheckMarkVisible(CheckMark::A3))
        window.HideCheckMarks();
    if (window.isCheckMarkVisible(CheckMark::B3))
        window.HideCheckMarks();
}

QStringList askForFiles(DialogService& dialogs, const QString& title, const QString& filter,
                        bool multiSelect) {
    return dialogs.openFiles(
        {title, filter, QDir::toNativeSeparators(QDir::currentPath()), multiSelect});
}

} // namespace mendrel
