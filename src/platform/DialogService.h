#pragma once

#include <QString>
#include <QStringList>

namespace mendrel {

enum class MessageKind {
    Error,         // error icon and OK
    ConfirmNo,     // warning icon, Yes and No, with No the default
    ConfirmCancel, // warning icon, Yes, No and Cancel, with Cancel the default
};

// What a message box returns.
enum class Answer { Ok, Yes, No, Cancel };

struct OpenFileRequest {
    QString title;
    // "description|pattern|description|pattern..." as the window code writes it.
    QString filter;
    bool multiSelect = false;
};

// Every modal dialog of the program goes through this, so that tests can answer them.
class DialogService {
public:
    virtual ~DialogService() = default;

    // Line breaks in the text are CR LF.
    virtual Answer messageBox(const QString& text, MessageKind kind, const QString& title) = 0;

    // Returns the text in the field on OK, and empty text on Cancel.
    virtual QString inputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;

    // Full paths of the chosen existing files, in the host's notation; empty on Cancel. The
    // dialog opens in the folder of the last file chosen, the first time in the folder the
    // program was started from.
    virtual QStringList openFiles(const OpenFileRequest& request) = 0;
};

} // namespace mendrel
