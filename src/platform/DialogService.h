#pragma once

#include <QString>
#include <QStringList>

namespace mendrel {

// Message box styles, with the values the window code asks for by number.
inline constexpr int kMessageError = 0x10;             // error icon, OK
inline constexpr int kMessageConfirmDefaultNo = 0x134; // warning icon, Yes/No, No default

// What a message box returns.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

struct OpenFileRequest {
    QString title;
    // "description|pattern|description|pattern..." as the window code writes it.
    QString filter;
    QString initialFolder;
    bool multiSelect = false;
};

// Every modal dialog of the program goes through this, so that tests can answer them.
class DialogService {
public:
    virtual ~DialogService() = default;

    // Returns kAnswerOk, kAnswerYes or kAnswerNo. Line breaks in the text are CR LF.
    virtual int messageBox(const QString& text, int style, const QString& title) = 0;

    // Returns the text in the field on OK, and empty text on Cancel.
    virtual QString inputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;

    // Full paths of the chosen existing files, in the host's notation; empty on Cancel.
    virtual QStringList openFiles(const OpenFileRequest& request) = 0;
};

} // namespace mendrel
