#pragma once

#include "app/MainWindowLayout.h"
#include "model/MainWindowModel.h"
#include "platform/DroppedFiles.h"
#include "settings/FileAssociation.h"
#include "settings/OptionsController.h"
#include "settings/StoredSettings.h"
#include "workflows/ApplyWorkflow.h"
#include "workflows/BusyIndicator.h"
#include "workflows/CreateWorkflow.h"

#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mendrel {

class AboutWindow;
class DesktopAssociation;
class DesktopLauncher;
class DialogService;
class PatchToolRunner;

// What the main window needs from its surroundings, made where the program starts; tests
// give their own.
struct MainWindowServices {
    DialogService& dialogs;
    DesktopLauncher& launcher;
    RegKeys& regKeys;
    DesktopAssociation& desktopAssociation;
    PatchToolRunner& runner;
    QString programFolder;
    QString programPath;
    // The program's arguments, without its own name.
    QStringList arguments;
};

// frmMain: the working window. It draws its model (the mode, the choices, the marks, the
// status line and the options), hands each click to the panel or the options it belongs
// to, and runs the program's startup and shutdown.
class MainWindow final : public QWidget, private BusyIndicator {
    Q_OBJECT

public:
    explicit MainWindow(MainWindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The startup. Returns false when the program must end at once (the patch tool is
    // missing); the window has then never been shown.
    bool load();

    const MainWindowControls& controls() const { return m_controls; }
    MainWindowModel& model() { return m_model; }
    // A run (the backup copy or the patch tool) is under way.
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void connectHandlers();
    void acceptFileDrops();
    // Hands the dropped files to `take` once the drop has ended, or refuses them with the
    // reason when one has a name that cannot be held.
    void takeDropLater(const DroppedFiles& dropped,
                       const std::function<void(const QStringList&)>& take);

    void render();
    void showAbout();
    void unload();
    void restoreWindowPosition();

    void runStarted() override;
    void runProgress(const QString& what, std::optional<double> done) override;
    // A close asked for during the run stopped it; the window goes after the run's report.
    void runEnded(const std::function<void()>& report) override;

    MainWindowServices m_services;
    QSvgRenderer m_background;
    MainWindowControls m_controls;
    MainWindowModel m_model;
    StoredSettings m_settings;
    FileAssociation m_association;
    OptionsController m_options;
    ApplyWorkflow m_apply;
    CreateWorkflow m_create;
    // frmAbout: made on its first showing, then only hidden and shown until the shutdown.
    std::unique_ptr<AboutWindow> m_about;
    // The step buttons that take dropped files, and what takes them.
    std::map<QWidget*, std::function<void(const QStringList&)>> m_dropSteps;
    bool m_busy = false;
    bool m_closeAsked = false;
    // What a run is doing, told on the status line once it has lasted long enough for the user
    // to wonder; until then, and after it, the status line shows the model's text.
    QTimer m_progressDelay;
    QString m_progressText;
};

} // namespace mendrel
