/*
 * Drives a real main window from a test: it queues answers for the scripted dialogs, clicks
 * controls by object name and reads the result back from labels, check marks and the tool's log.
 * The constructor points the environment at temporary folders, then builds the registry, the
 * desktop association and the window in that order, since the window is handed references to the
 * others. Answers must be queued before the click that opens their dialog, so a step list names
 * them first. Restarting replaces the window but keeps the registry, the folders and the tool log.
 */
#include "WindowHarness.h"

#include "controls/ImageButton.h"
#include "controls/PictureBox.h"
#include "platform/registry/HostRegistry.h"
#include "testing/FileTesting.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QTest>

namespace mendrel::testing {

namespace {

const char* const kEnvironment[] = {"FAKE_UIPS_LOG", "MENDREL_REGISTRY", "XDG_CONFIG_HOME",
                                    "XDG_DATA_HOME"};

} // namespace

WindowHarness::WindowHarness(const QString& toolProgram, const QStringList& arguments)
    : m_toolLog(m_files.filePath(QStringLiteral(".tool-runs"))) {
    // Without a tool program no link is made, so the window starts with no uips.exe in its program
    // folder.
    if (!toolProgram.isEmpty())
        QFile::link(toolProgram, m_program.filePath(QStringLiteral("uips.exe")));
    for (const char* variable : kEnvironment) {
        // An unset variable is kept as nullopt, apart from one that is set but empty, so the
        // destructor can unset the first and restore the second.
        m_environmentBefore.emplace_back(variable, qEnvironmentVariableIsSet(variable)
                                                       ? std::optional(qgetenv(variable))
                                                       : std::nullopt);
    }
    // Set before the registry, the desktop association and the window are made, so that whatever
    // they read from the environment while being built already leads to the temporary home.
    qputenv("FAKE_UIPS_LOG", m_toolLog.toLocal8Bit());
    qputenv("MENDREL_REGISTRY", m_home.filePath(QStringLiteral("registry.sqlite3")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    m_registry = registry::openHostRegistry();
    m_regKeys = std::make_unique<RegKeys>(*m_registry);
    m_desktopAssociation = hostDesktopAssociation();
    // Files are chosen relative to the current directory, as the dialogs start there.
    QDir::setCurrent(m_files.path());
    createWindow(arguments);
}

WindowHarness::~WindowHarness() {
    // Member destruction would come only after this body, when the old environment is back.
    // Resetting here lets the window go while the temporary one still holds.
    m_window.reset();
    for (const auto& [variable, value] : m_environmentBefore) {
        if (value)
            qputenv(variable, *value);
        else
            qunsetenv(variable);
    }
}

// Needs m_regKeys and m_desktopAssociation to be set, as both are dereferenced. The new window is
// complete before the assignment deletes the previous one, unless the caller has reset m_window
// first.
void WindowHarness::createWindow(const QStringList& arguments) {
    const QString folder = QDir::toNativeSeparators(m_program.path());
    m_window = std::make_unique<MainWindow>(MainWindowServices{
        m_dialogs, m_launcher, *m_regKeys, *m_desktopAssociation, m_runner, folder,
        folder + QDir::separator() + QStringLiteral("mendrel"), arguments});
}

void WindowHarness::restart(const QStringList& arguments) {
    m_window->close();
    createWindow(arguments);
}

void WindowHarness::restartInSandbox() {
    const QString info = m_home.filePath(QStringLiteral(".flatpak-info"));
    writeFile(info, "[Application]\nname=" MENDREL_APP_ID "\n");
    m_window->close();
    // The window holds a reference to the desktop association that the next line replaces, so it
    // has to be gone by then.
    m_window.reset();
    m_desktopAssociation = hostDesktopAssociation(info);
    createWindow({});
}

bool WindowHarness::load() {
    return m_window->load();
}

QString WindowHarness::file(const QString& name, const QByteArray& content) {
    const QString path = m_files.filePath(name);
    if (!QFile::exists(path))
        writeFile(path, content);
    return QDir::toNativeSeparators(path);
}

void WindowHarness::run(const QStringList& steps) {
    for (const QString& step : steps) {
        if (step.startsWith(QStringLiteral("choose:"))) {
            QStringList paths;
            // "choose:a.smc,b.smc" queues two paths, creating each missing file with the default
            // content. "choose:" leaves no names, and the empty list queued is the cancelled
            // dialog.
            for (const QString& name : step.mid(7).split(u',', Qt::SkipEmptyParts))
                paths << file(name);
            m_dialogs.queueFiles(paths);
        } else if (step.startsWith(QStringLiteral("name:"))) {
            m_dialogs.queueInputAnswer(step.mid(5));
        } else if (step.startsWith(QStringLiteral("answer:"))) {
            const QString answer = step.mid(7);
            // Any word other than "yes" or "cancel" counts as No, a misspelt one included.
            m_dialogs.queueMessageAnswer(answer == u"yes"      ? Answer::Yes
                                         : answer == u"cancel" ? Answer::Cancel
                                                               : Answer::No);
        } else if (step.startsWith(QStringLiteral("reader:"))) {
            readerAction(step.mid(7));
        } else {
            click(step);
        }
    }
}

void WindowHarness::click(const QString& controlName) {
    auto* widget = m_window->findChild<QWidget*>(controlName);
    QVERIFY2(widget, qPrintable(controlName));
    // A click that starts a run returns at once; the step is over when the run is. Clicks made
    // while a run goes on are the user's attempts to interfere, and wait for nothing.
    const bool busyBefore = m_window->isBusy();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    if (!busyBefore)
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 60'000);
}

void WindowHarness::readerAction(const QString& controlName) {
    auto* widget = m_window->findChild<QWidget*>(controlName);
    QVERIFY2(widget, qPrintable(controlName));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(reader && reader->actionInterface());
    const QStringList actions = reader->actionInterface()->actionNames();
    QCOMPARE(actions.size(), 1);
    const bool busyBefore = m_window->isBusy();
    reader->actionInterface()->doAction(actions.constFirst());
    // The action only posts its mouse events. They must be delivered here, or the window would not
    // be busy yet and the wait below would end before the run began.
    QCoreApplication::processEvents();
    if (!busyBefore)
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 60'000);
}

QString WindowHarness::visibleMarks() const {
    QStringList names;
    for (const PictureBox* mark : m_window->controls().checkMarks) {
        // Asks whether the mark would show if the window did, so the answer holds even while the
        // window itself is hidden.
        if (mark->isVisibleTo(m_window.get()))
            names << mark->objectName().mid(8); // "imgCheckA1" -> "A1"
    }
    return names.join(u' ');
}

QString WindowHarness::status() const {
    return m_window->controls().lblInfo->text();
}

QStringList WindowHarness::nameLabels() const {
    const MainWindowControls& c = m_window->controls();
    return {c.lblFileName->text(), c.lblIpsName->text(), c.lblSourceName->text(),
            c.lblTargetName->text()};
}

bool WindowHarness::applyMode() const {
    const MainWindowControls& c = m_window->controls();
    return c.fbnApplyTitle->isChecked() && !c.fbnCreateTitle->isChecked();
}

QList<QStringList> WindowHarness::toolRuns() const {
    QFile log(m_toolLog);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> runs;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // Each "RUN" line opens a new list and the lines after it are its arguments: "RUN", "-a",
        // "x", "RUN" gives {"-a", "x"} and an empty list. Lines before the first "RUN" are
        // dropped.
        if (line == u"RUN")
            runs.append(QStringList{});
        else if (!runs.isEmpty())
            runs.last() << line;
    }
    return runs;
}

QStringList WindowHarness::messageTexts() const {
    QStringList texts;
    for (const ScriptedDialogService::Message& message : m_dialogs.messages())
        texts << message.text;
    return texts;
}

} // namespace mendrel::testing
