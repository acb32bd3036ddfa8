#include "app/MainWindow.h"

#include "about/AboutWindow.h"
#include "about/ProductInfo.h"
#include "about/Readme.h"
#include "controls/ClickableLabel.h"
#include "controls/ImageButton.h"
#include "controls/PictureBox.h"
#include "platform/DialogService.h"
#include "platform/Twips.h"
#include "platform/WindowFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QScreen>

#include <filesystem>

namespace mendrel {

namespace {

const QString kCaption = QStringLiteral("Mendrel 1.11 - What do you want to patch today?");
const QSize kClientSizeTwips(7440, 4170);

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
        return true;
    default:
        return false;
    }
}

} // namespace

MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
    , m_services(std::move(services))
    , m_background(QStringLiteral(":/main/background.svg"))
    , m_controls(buildMainWindowLayout(this))
    , m_apply(*this, m_services.dialogs, m_services.programFolder)
    , m_create(*this, m_services.dialogs, m_services.programFolder)
    , m_settings(m_services.regKeys)
    , m_association(m_services.regKeys, m_services.desktopAssociation, m_services.programFolder,
                    m_services.programPath) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(QStringLiteral(":/main/mendrel.svg")));
    setFixedSize(twips::toPixels(kClientSizeTwips));
    connectHandlers();
}

MainWindow::~MainWindow() = default;

void MainWindow::connectHandlers() {
    const MainWindowControls& c = m_controls;
    connect(c.fbnApplyTitle, &ImageButton::clicked, this, [this] { switchToMode(true); });
    connect(c.fbnCreateTitle, &ImageButton::clicked, this, [this] { switchToMode(false); });
    connect(c.lblApplyTitle, &ClickableLabel::clicked, this, &MainWindow::enterApplyMode);
    connect(c.lblCreateTitle, &ClickableLabel::clicked, this, &MainWindow::enterCreateMode);

    connect(c.fbnFile, &ImageButton::clicked, this, [this] { m_apply.chooseFile(); });
    connect(c.fbnPatch, &ImageButton::clicked, this, [this] { m_apply.choosePatch(); });
    connect(c.fbnApply, &ImageButton::clicked, this, [this] { m_apply.apply(); });
    connect(c.fbnSource, &ImageButton::clicked, this, [this] { m_create.chooseSources(); });
    connect(c.fbnTarget, &ImageButton::clicked, this, [this] { m_create.chooseTarget(); });
    connect(c.fbnCreate, &ImageButton::clicked, this, [this] { m_create.create(); });

    connect(c.fbnInfo, &ImageButton::clicked, this,
            [this] { openReadme(m_services.launcher, m_services.programFolder); });
    connect(c.fbnAbout, &ImageButton::clicked, this, &MainWindow::showAbout);

    // The toggles have flipped themselves already; their captions flip them first.
    connect(c.fbnBackup, &ImageButton::clicked, this,
            [this] { m_settings.storeOption("Backup", m_controls.fbnBackup->isChecked()); });
    connect(c.lblBackup, &ClickableLabel::clicked, this,
            [this] { flipAndStoreOption(m_controls.fbnBackup, "Backup"); });
    connect(c.fbnMulti, &ImageButton::clicked, this,
            [this] { m_settings.storeOption("Multi", m_controls.fbnMulti->isChecked()); });
    connect(c.lblMulti, &ClickableLabel::clicked, this,
            [this] { flipAndStoreOption(m_controls.fbnMulti, "Multi"); });
    connect(c.fbnAssoc, &ImageButton::clicked, this, [this] { ApplyAssociation(false); });
    connect(c.lblAssoc, &ClickableLabel::clicked, this, [this] {
        m_controls.fbnAssoc->setChecked(!m_controls.fbnAssoc->isChecked());
        ApplyAssociation(false);
    });
}

bool MainWindow::Load() {
    // The window is created centred on the screen; the stored position moves it later.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    const QString toolPath = patchToolPath(m_services.programFolder);
    std::error_code error;
    if (!std::filesystem::is_regular_file(toolPath.toStdU16String(), error)) {
        m_services.dialogs.messageBox(
            QStringLiteral("Could not find uips.exe. This program is required for Mendrel\r\n"
                           "and must be in the same directory. Mendrel will now exit."),
            kMessageError, QStringLiteral("uips.exe not found"));
        Unload();
        return false;
    }

    show();
    switchToMode(true);
    RestoreWindowPosition();
    m_apply.TakeCommandLinePatch(m_services.argumentText);
    LoadOptions();
    return true;
}

void MainWindow::Unload() {
    // Only a window that was shown has a position worth keeping.
    if (isVisible()) {
        const QPoint place = outerGeometry(*this).topLeft();
        m_settings.storeWindowPosition(twips::fromPixels(place.x()), twips::fromPixels(place.y()));
    }
    m_about.reset();
}

void MainWindow::RestoreWindowPosition() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize screenSize = screen->geometry().size();
    const std::optional<double> left = m_settings.storedEdge("Left");
    const std::optional<double> top = m_settings.storedEdge("Top");
    placeFrame(*this, [=](QSize outerSize) {
        return QPoint(restoredEdge(left, outerSize.width(), screenSize.width()),
                      restoredEdge(top, outerSize.height(), screenSize.height()));
    });
}

void MainWindow::LoadOptions() {
    const StoredOptions options =
        m_settings.loadOptions(std::string(ProductInfo::copyrightNotice()));
    m_controls.fbnAssoc->setChecked(options.associate);
    m_controls.fbnBackup->setChecked(options.backup);
    m_controls.fbnMulti->setChecked(options.multi);
    ApplyAssociation(true);
}

void MainWindow::ApplyAssociation(bool silent) {
    if (m_controls.fbnAssoc->isChecked()) {
        m_association.registerHandler();
        return;
    }
    const int answer =
        silent ? kAnswerYes
               : m_services.dialogs.messageBox(
                     QStringLiteral(
                         "Are you sure you want to do this? If you uncheck this option,\r\n"
                         "Mendrel will not be launched anymore if you double-click an .ips file."),
                     kMessageConfirmDefaultNo, QStringLiteral("Mendrel - Please confirm"));
    if (answer != kAnswerYes) {
        m_controls.fbnAssoc->setChecked(true);
        ApplyAssociation(false);
        return;
    }
    m_association.removeHandler();
}

void MainWindow::flipAndStoreOption(ImageButton* toggle, const std::string& valueName) {
    toggle->setChecked(!toggle->isChecked());
    m_settings.storeOption(valueName, toggle->isChecked());
}

void MainWindow::showAbout() {
    if (!m_about)
        m_about = std::make_unique<AboutWindow>(m_services.launcher, *this);
    m_about->showOverMainWindow();
}

void MainWindow::switchToMode(bool apply) {
    // A title toggle always resets its mode, even the current one; it has flipped itself
    // already, so both toggles are set here.
    ClearSelections();
    HideCheckMarks();
    m_controls.fbnApplyTitle->setChecked(apply);
    m_controls.fbnCreateTitle->setChecked(!apply);
}

void MainWindow::enterApplyMode() {
    if (m_controls.fbnApplyTitle->isChecked())
        return;
    m_controls.fbnApplyTitle->setChecked(true);
    m_controls.fbnCreateTitle->setChecked(false);
    ClearSelections();
    HideCheckMarks();
    setStatus(QStringLiteral("First, select the file to patch."));
}

void MainWindow::enterCreateMode() {
    if (m_controls.fbnCreateTitle->isChecked())
        return;
    m_controls.fbnCreateTitle->setChecked(true);
    m_controls.fbnApplyTitle->setChecked(false);
    ClearSelections();
    HideCheckMarks();
    setStatus(QStringLiteral("First, select the source file."));
}

void MainWindow::ClearSelections() {
    m_selections = {};
    m_controls.lblFileName->setText(QString::fromLatin1(kFilePrompt));
    m_controls.lblIpsName->setText(QString::fromLatin1(kIpsPrompt));
    m_controls.lblSourceName->setText(QString::fromLatin1(kSourcePrompt));
    m_controls.lblTargetName->setText(QString::fromLatin1(kTargetPrompt));
}

void MainWindow::HideCheckMarks() {
    for (PictureBox* mark : m_controls.checkMarks)
        mark->hide();
}

bool MainWindow::isCheckMarkVisible(CheckMark mark) const {
    return m_controls.checkMarks[static_cast<int>(mark)]->isVisibleTo(this);
}

void MainWindow::showCheckMark(CheckMark mark) {
    m_controls.checkMarks[static_cast<int>(mark)]->show();
}

void MainWindow::setNameLabel(NameLabel label, const QString& text) {
    switch (label) {
    case NameLabel::File:
        m_controls.lblFileName->setText(text);
        break;
    case NameLabel::Ips:
        m_controls.lblIpsName->setText(text);
        break;
    case NameLabel::Source:
        m_controls.lblSourceName->setText(text);
        break;
    case NameLabel::Target:
        m_controls.lblTargetName->setText(text);
        break;
    }
}

void MainWindow::setStatus(const QString& text) {
    m_controls.lblInfo->setText(text);
}

bool MainWindow::isBackupOn() const {
    return m_controls.fbnBackup->isChecked();
}

bool MainWindow::isMultiOn() const {
    return m_controls.fbnMulti->isChecked();
}

PatchToolOutcome MainWindow::RunPatchTool(const PatchToolCommand& command) {
    // The window keeps drawing while the tool runs but takes no clicks or keys, so a
    // second run can never start on the same file and no choice changes under the run.
    m_toolRunning = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
    const PatchToolOutcome outcome = m_runner.run(command);
    qApp->removeEventFilter(this);
    QGuiApplication::restoreOverrideCursor();
    m_toolRunning = false;
    if (m_closeAfterRun)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return outcome;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (m_toolRunning && isUserInput(event->type()) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        return true;
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_toolRunning) {
        // The close goes ahead as soon as the tool has finished with the user's file.
        m_closeAfterRun = true;
        event->ignore();
        return;
    }
    Unload();
    event->accept();
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_background.render(&painter, QRectF(rect()));
}

} // namespace mendrel
