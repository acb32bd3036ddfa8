#pragma once

#include "platform/DialogService.h"

#include <QDir>
#include <QPointer>
#include <QWidget>

namespace mendrel {

// The dialogs the user sees: Qt's message box, input dialog and file dialog.
class QtDialogService final : public DialogService {
public:
    // Dialogs are centred on this window while it exists.
    void setParentWindow(QWidget* window) { m_parent = window; }

    Answer messageBox(const QString& text, MessageKind kind, const QString& title) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QStringList openFiles(const OpenFileRequest& request) override;

private:
    QPointer<QWidget> m_parent;
    // Where the next file dialog opens: like the Windows dialog, which moves the current
    // directory, it follows the user's last choice; kept here so that the process's own current
    // directory, which resolves relative names, never changes under it.
    QString m_folder = QDir::currentPath();
};

} // namespace mendrel
