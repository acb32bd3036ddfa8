#include "app/MainWindow.h"

#include "Version.h"
#include "about/AboutWindow.h"
#include "about/ProductInfo.h"
#include "about/Readme.h"
#include "controls/Accessibility.h"
#include "controls/ClickableLabel.h"
#include "controls/ImageButton.h"
#include "controls/PictureBox.h"
#include "platform/DesktopAssociation.h"
#include "platform/DialogService.h"
#include "platform/Twips.h"
#include "platform/WindowFrame.h"
#include "workflows/PatchToolRunner.h"
#include "workflows/WorkflowSteps.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScreen>

#include <filesystem>

namespace mendrel {

namespace {

const QSize kClientSizeTwips(7440, 4170);

QString caption() {
    return QStringLiteral("Mendrel %1 - What do you want to patch today?")
        .arg(QLatin1String(kVersion));
}

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Refuses, with its reason, a drag that carries a file whose name Qt cannot hold: nothing
// else in it is taken either, so the user is never left guessing which file was chosen.
// True when the drag was refused.
bool refusedAsUnreadable(DialogService& dialogs, const DroppedFiles& dropped) {
    if (dropped.unreadableNames.isEmpty())
        return false;
    showError(dialogs,
              QStringLiteral("Mendrel cannot open %1: its name is not valid UTF-8 text, and "
                             "Mendrel can only open files by names that are.\r\nRename the file, "
                             "then choose it again.")
                  .arg(dropped.unreadableNames.join(QStringLiteral(", "))));
    return true;
}

bool isSinglePatch(const QStringList& files) {
    return files.size() == 1 &&
           files.constFirst().endsWith(QStringLiteral(".ips"), Qt::CaseInsensitive);
}

// Whether a drag is taken: a step's button takes any files, the rest of the window a single
// patch; a file whose name cannot be held is taken everywhere, to be refused with its reason.
bool takesDrag(const DroppedFiles& dragged, bool anyFiles) {
    return !dragged.unreadableNames.isEmpty() ||
           (anyFiles ? !dragged.files.isEmpty() : isSinglePatch(dragged.files));
}

// Mendrel only reads the paths it is given, so a drop is taken as a copy, or as a link where the
// source offers no copy: a source that took a move for "the files are gone" would delete the
// user's files. False when the source offers neither.
bool acceptAsCopy(QDropEvent& event) {
    const Qt::DropActions offered = event.possibleActions();
    if (offered & Qt::CopyAction)
        event.setDropAction(Qt::CopyAction);
    else if (offered & Qt::LinkAction)
        event.setDropAction(Qt::LinkAction);
    else
        return false;
    event.accept();
    return true;
}

// How much of a run's work is done, as the status line tells it.
QString progressText(const QString& what, std::optional<double> done) {
    if (!done)
        return what + QStringLiteral("\u2026");
    return QStringLiteral("%1\u2026 %2%").arg(what).arg(static_cast<int>(*done * 100));
}

// A run shorter than this ends before the user wonders what it is doing.
constexpr int kProgressDelayMs = 500;

} // namespace

MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
    , m_services(std::move(services))
    , m_background(QStringLiteral(":/main/background.svg"))
    , m_controls(buildMainWindowLayout(this))
    , m_settings(m_services.regKeys)
    , m_association(m_services.regKeys, m_services.desktopAssociation, m_services.programFolder,
                    m_services.programPath)
    , m_options(m_model, m_services.regKeys, m_association, m_services.dialogs)
    , m_apply({m_model, m_services.dialogs, m_services.runner, *this, m_services.programFolder})
    , m_create({m_model, m_services.dialogs, m_services.runner, *this, m_services.programFolder}) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(caption());
    setAccessibleRole(*this, QAccessible::Window);
    describeAsStatusLine(*m_controls.lblInfo);
    setWindowIcon(QIcon(QStringLiteral(":/main/mendrel.svg")));
    setFixedSize(twips::toPixels(kClientSizeTwips));
    if (!m_services.desktopAssociation.offersChoice()) {
        m_controls.fbnAssoc->hide();
        m_controls.lblAssoc->hide();
    }
    connectHandlers();
    acceptFileDrops();
    m_progressDelay.setSingleShot(true);
    connect(&m_progressDelay, &QTimer::timeout, this, &MainWindow::render);
    connect(&m_model, &MainWindowModel::changed, this, &MainWindow::render);
    render();
}

MainWindow::~MainWindow() = default;

void MainWindow::connectHandlers() {
    const MainWindowControls& c = m_controls;
    connect(c.fbnApplyTitle, &ImageButton::clicked, this,
            [this] { m_model.resetToMode(Mode::Apply); });
    connect(c.fbnCreateTitle, &ImageButton::clicked, this,
            [this] { m_model.resetToMode(Mode::Create); });
    connect(c.lblApplyTitle, &ClickableLabel::clicked, this,
            [this] { m_model.enterMode(Mode::Apply); });
    connect(c.lblCreateTitle, &ClickableLabel::clicked, this,
            [this] { m_model.enterMode(Mode::Create); });

    connect(c.fbnFile, &ImageButton::clicked, this, [this] { m_apply.chooseFile(); });
    connect(c.fbnPatch, &ImageButton::clicked, this, [this] { m_apply.choosePatch(); });
    connect(c.fbnApply, &ImageButton::clicked, this, [this] { m_apply.apply(); });
    connect(c.fbnSource, &ImageButton::clicked, this, [this] { m_create.chooseSources(); });
    connect(c.fbnTarget, &ImageButton::clicked, this, [this] { m_create.chooseTarget(); });
    connect(c.fbnCreate, &ImageButton::clicked, this, [this] { m_create.create(); });

    connect(c.fbnInfo, &ImageButton::clicked, this,
            [this] { openReadme(m_services.launcher, m_services.programFolder); });
    connect(c.fbnAbout, &ImageButton::clicked, this, &MainWindow::showAbout);

    // An option's toggle and its caption switch it alike.
    const std::pair<Option, std::pair<ImageButton*, ClickableLabel*>> options[] = {
        {Option::Backup, {c.fbnBackup, c.lblBackup}},
        {Option::Multi, {c.fbnMulti, c.lblMulti}},
        {Option::Associate, {c.fbnAssoc, c.lblAssoc}},
    };
    for (const auto& [option, controls] : options) {
        const auto toggle = [this, option = option] {
            m_options.toggle(option);
        };
        connect(controls.first, &ImageButton::clicked, this, toggle);
        connect(controls.second, &ClickableLabel::clicked, this, toggle);
    }
}

void MainWindow::acceptFileDrops() {
    setAcceptDrops(true);
    const MainWindowControls& c = m_controls;
    m_dropSteps = {
        {c.fbnFile,
         [this](const QStringList& files) {
             m_apply.chooseFile(files);
         }},
        {c.fbnPatch,
         [this](const QStringList& files) {
             m_apply.choosePatch(files);
         }},
        {c.fbnSource,
         [this](const QStringList& files) {
             m_create.chooseSources(files);
         }},
        {c.fbnTarget,
         [this](const QStringList& files) {
             m_create.chooseTarget(files);
         }},
    };
    for (const auto& [button, take] : m_dropSteps) {
        button->setAcceptDrops(true);
        button->installEventFilter(this);
    }
}

// While a run works on the user's files nothing is taken, and the drag shows it at once.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_busy && takesDrag(droppedFiles(event->mimeData()->urls()), false))
        acceptAsCopy(*event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    const DroppedFiles dropped = droppedFiles(event->mimeData()->urls());
    if (m_busy || !takesDrag(dropped, false) || !acceptAsCopy(*event))
        return;
    takeDropLater(dropped, [this](const QStringList& files) { m_apply.choosePatch(files); });
}

void MainWindow::takeDropLater(const DroppedFiles& dropped,
                               const std::function<void(const QStringList&)>& take) {
    // The drop ends before the choice is taken, so the program the files came from is not
    // held while Mendrel works.
    QMetaObject::invokeMethod(
        this,
        [this, dropped, take] {
            if (!refusedAsUnreadable(m_services.dialogs, dropped))
                take(dropped.files);
        },
        Qt::QueuedConnection);
}

void MainWindow::render() {
    const MainWindowControls& c = m_controls;
    c.fbnApplyTitle->setChecked(m_model.mode() == Mode::Apply);
    c.fbnCreateTitle->setChecked(m_model.mode() == Mode::Create);
    c.lblFileName->setText(m_model.nameLabelText(NameLabel::File));
    c.lblIpsName->setText(m_model.nameLabelText(NameLabel::Ips));
    c.lblSourceName->setText(m_model.nameLabelText(NameLabel::Source));
    c.lblTargetName->setText(m_model.nameLabelText(NameLabel::Target));
    const QString statusBefore = c.lblInfo->text();
    c.lblInfo->setText(m_busy && !m_progressDelay.isActive() && !m_progressText.isEmpty()
                           ? m_progressText
                           : m_model.status());
    announceStatus(*c.lblInfo, statusBefore);
    for (int mark = 0; mark < c.checkMarks.size(); ++mark)
        c.checkMarks[mark]->setVisible(m_model.isCheckMarkVisible(static_cast<CheckMark>(mark)));
    c.fbnBackup->setChecked(m_model.option(Option::Backup));
    c.fbnMulti->setChecked(m_model.option(Option::Multi));
    c.fbnAssoc->setChecked(m_model.option(Option::Associate));
}

bool MainWindow::load() {
    // The window is created centred on the screen; the stored position moves it later.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    const QString toolPath = patchToolPath(m_services.programFolder);
    std::error_code error;
    if (!std::filesystem::is_regular_file(toolPath.toStdU16String(), error)) {
        m_services.dialogs.messageBox(
            QStringLiteral("Could not find uips.exe. This program is required for Mendrel\r\n"
                           "and must be in the same directory. Mendrel will now exit."),
            MessageKind::Error, QStringLiteral("uips.exe not found"));
        unload();
        return false;
    }

    show();
    // The keyboard starts at the first Tab stop, the Apply mode toggle.
    m_controls.fbnApplyTitle->setFocus(Qt::OtherFocusReason);
    m_model.resetToMode(Mode::Apply);
    restoreWindowPosition();
    m_apply.takeCommandLinePatch(m_services.arguments);
    m_options.loadOptions(std::string(ProductInfo::copyrightNotice()));
    return true;
}

void MainWindow::unload() {
    // Only a window that was shown has a position worth keeping.
    if (isVisible()) {
        const QPoint place = outerGeometry(*this).topLeft();
        m_settings.storeWindowPosition(twips::fromPixels(place.x()), twips::fromPixels(place.y()));
    }
    m_about.reset();
}

void MainWindow::restoreWindowPosition() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const std::optional<double> left = m_settings.storedEdge(StoredSettings::Edge::Left);
    const std::optional<double> top = m_settings.storedEdge(StoredSettings::Edge::Top);
    // The screens connected now: a window closed on a second monitor comes back there.
    QList<QRect> screens;
    for (const QScreen* connected : QGuiApplication::screens())
        screens << connected->geometry();
    placeFrame(*this, [=](QSize outerSize) {
        return restoredPlace(left, top, outerSize, screens, primary->geometry());
    });
}

void MainWindow::showAbout() {
    if (!m_about)
        m_about = std::make_unique<AboutWindow>(m_services.launcher, *this);
    m_about->showOverMainWindow();
}

void MainWindow::runStarted() {
    m_busy = true;
    m_progressText.clear();
    m_progressDelay.start(kProgressDelayMs);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
}

void MainWindow::runProgress(const QString& what, std::optional<double> done) {
    m_progressText = progressText(what, done);
    render();
}

void MainWindow::runEnded(const std::function<void()>& report) {
    m_busy = false;
    m_progressDelay.stop();
    m_progressText.clear();
    qApp->removeEventFilter(this);
    QGuiApplication::restoreOverrideCursor();
    render();
    report();
    if (m_closeAsked) {
        m_closeAsked = false;
        close();
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (m_busy && isUserInput(event->type()) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        return true;
    const auto dropStep = m_dropSteps.find(qobject_cast<QWidget*>(watched));
    if (dropStep == m_dropSteps.end())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (m_busy || !takesDrag(droppedFiles(drag->mimeData()->urls()), true) ||
            !acceptAsCopy(*drag))
            drag->ignore();
        return true;
    }
    case QEvent::DragMove: {
        // Moves reach the button only once its enter was accepted: the files were looked at.
        auto* move = static_cast<QDragMoveEvent*>(event);
        if (m_busy || !acceptAsCopy(*move))
            move->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const DroppedFiles dropped = droppedFiles(drop->mimeData()->urls());
        if (m_busy || !takesDrag(dropped, true) || !acceptAsCopy(*drop))
            return true;
        takeDropLater(dropped, dropStep->second);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_busy) {
        m_closeAsked = true;
        m_apply.stop();
        m_create.stop();
        event->ignore();
        return;
    }
    unload();
    event->accept();
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_background.render(&painter, QRectF(rect()));
}

} // namespace mendrel
