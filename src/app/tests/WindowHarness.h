#pragma once

#include "app/MainWindow.h"
#include "platform/DesktopLauncher.h"
#include "testing/ScriptedDialogService.h"

#include <QList>
#include <QTemporaryDir>

#include <memory>

namespace mendrel::testing {

// Records what the program hands to the desktop and opens nothing.
class RecordingLauncher final : public DesktopLauncher {
public:
    void open(const QUrl& url) override { m_opened << url; }
    const QList<QUrl>& opened() const { return m_opened; }

private:
    QList<QUrl> m_opened;
};

// A main window in a throwaway program folder whose uips.exe is the given program, with
// scripted dialogs and a folder of files to choose. Steps of a test read like the user's:
// "choose:a.smc,b.smc" answers the next file dialog ("choose:" alone cancels it),
// "name:text" answers the next input box, "answer:yes"/"answer:no" the next question,
// and a control name clicks that control.
class WindowHarness {
public:
    explicit WindowHarness(const QString& toolProgram, const QString& argumentText = {});
    ~WindowHarness();

    bool load();
    MainWindow& window() { return *m_window; }
    ScriptedDialogService& dialogs() { return m_dialogs; }
    RecordingLauncher& launcher() { return m_launcher; }

    void run(const QStringList& steps);
    void click(const QString& controlName);

    // Creates the file (with the given content when it does not exist yet) in the files
    // folder and returns its full path.
    QString file(const QString& name, const QByteArray& content = "ROM");
    QString filesFolder() const { return m_files.path(); }
    QString programFolder() const { return m_program.path(); }

    // "A1 A2 ..." for the visible check marks, in order.
    QString visibleMarks() const;
    QString status() const;
    // The four name labels' texts: file, ips, source, target.
    QStringList nameLabels() const;
    bool applyMode() const;
    // The arguments of each run of the stand-in tool.
    QList<QStringList> toolRuns() const;
    QStringList messageTexts() const;

private:
    QTemporaryDir m_program;
    QTemporaryDir m_files;
    QString m_toolLog;
    QString m_argumentText;
    ScriptedDialogService m_dialogs;
    RecordingLauncher m_launcher;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace mendrel::testing
