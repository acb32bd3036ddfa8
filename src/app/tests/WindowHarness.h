#pragma once

#include "app/MainWindow.h"
#include "platform/DesktopAssociation.h"
#include "platform/registry/RegistryApi.h"
#include "testing/RecordingLauncher.h"
#include "testing/ScriptedDialogService.h"
#include "workflows/PatchToolRunner.h"

#include <QList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mendrel::testing {

// A main window in a throwaway program folder whose uips.exe is the given program, with
// scripted dialogs, a folder of files to choose, and its own settings store and desktop
// folders (MENDREL_REGISTRY, XDG_CONFIG_HOME and XDG_DATA_HOME point into a temporary home). Steps
// of a test read like the user's: "choose:a.smc,b.smc" answers the next file dialog ("choose:"
// alone cancels it), "name:text" answers the next input box,
// "answer:yes"/"answer:no"/"answer:cancel" the next question, a control name clicks that control
// (and waits for a run it starts to end), and "reader:" before it does the control's action as a
// screen reader does.
class WindowHarness {
public:
    explicit WindowHarness(const QString& toolProgram, const QStringList& arguments = {});
    ~WindowHarness();

    bool load();
    // Closes the window and makes a new one over the same settings, as a restart does.
    void restart(const QStringList& arguments = {});
    // The same restart inside a Flatpak sandbox, told by a made-up info file.
    void restartInSandbox();
    MainWindow& window() { return *m_window; }
    RegKeys& regKeys() { return *m_regKeys; }
    const RegKeys& regKeys() const { return *m_regKeys; }
    QString homeFolder() const { return m_home.path(); }
    ScriptedDialogService& dialogs() { return m_dialogs; }
    RecordingLauncher& launcher() { return m_launcher; }

    void run(const QStringList& steps);
    void click(const QString& controlName);
    // A screen reader's action on the control (its only one: Press or Toggle), which returns
    // at once; waits until what it starts is over, as click() does.
    void readerAction(const QString& controlName);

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
    void createWindow(const QStringList& arguments);

    QTemporaryDir m_home;
    QTemporaryDir m_program;
    QTemporaryDir m_files;
    QString m_toolLog;
    // What the variables it sets held before, put back when it goes.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_environmentBefore;
    ScriptedDialogService m_dialogs;
    RecordingLauncher m_launcher;
    PatchToolRunner m_runner;
    std::unique_ptr<registry::RegistryApi> m_registry;
    std::unique_ptr<RegKeys> m_regKeys;
    std::unique_ptr<DesktopAssociation> m_desktopAssociation;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace mendrel::testing
