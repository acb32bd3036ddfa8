#pragma once

#include "app/MainWindowLayout.h"
#include "settings/FileAssociation.h"
#include "settings/StoredSettings.h"
#include "workflows/ApplyWorkflow.h"
#include "workflows/CreateWorkflow.h"
#include "workflows/PatchToolRunner.h"
#include "workflows/WorkflowWindow.h"

#include <QSvgRenderer>
#include <QWidget>

#include <memory>

namespace mendrel {

class AboutWindow;
class DesktopAssociation;
class DesktopLauncher;
class DialogService;

// What the main window needs from its surroundings; tests give their own.
struct MainWindowServices {
    DialogService& dialogs;
    DesktopLauncher& launcher;
    const RegKeys& regKeys;
    DesktopAssociation& desktopAssociation;
    QString programFolder;
    QString programPath;
    QString argumentText;
};

// frmMain: the working window. It owns every choice the user makes, shows both panels,
// tells the next step on its status line and runs the program's startup and shutdown.
class MainWindow final : public QWidget, public WorkflowWindow {
    Q_OBJECT

public:
    explicit MainWindow(MainWindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The startup. Returns false when the program must end at once (the patch tool is
    // missing); the window has then never been shown.
    bool Load();

    const MainWindowControls& controls() const { return m_controls; }

    // WorkflowWindow
    SelectionSlots& selections() override { return m_selections; }
    void enterApplyMode() override;
    void enterCreateMode() override;
    void ClearSelections() override;
    void HideCheckMarks() override;
    bool isCheckMarkVisible(CheckMark mark) const override;
    void showCheckMark(CheckMark mark) override;
    void setNameLabel(NameLabel label, const QString& text) override;
    void setStatus(const QString& text) override;
    bool isBackupOn() const override;
    bool isMultiOn() const override;
    PatchToolOutcome RunPatchTool(const PatchToolCommand& command) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectHandlers();
    void switchToMode(bool apply);
    void showAbout();
    void Unload();
    void RestoreWindowPosition();
    void LoadOptions();
    // Brings the registry in line with fbnAssoc; `silent` switches off without asking.
    void ApplyAssociation(bool silent);
    void flipAndStoreOption(ImageButton* toggle, const std::string& valueName);

    MainWindowServices m_services;
    QSvgRenderer m_background;
    MainWindowControls m_controls;
    SelectionSlots m_selections;
    PatchToolRunner m_runner;
    ApplyWorkflow m_apply;
    CreateWorkflow m_create;
    StoredSettings m_settings;
    FileAssociation m_association;
    // frmAbout: made on its first showing, then only hidden and shown until the shutdown.
    std::unique_ptr<AboutWindow> m_about;
    bool m_toolRunning = false;
    bool m_closeAfterRun = false;
};

} // namespace mendrel
