/*
 * Drives the application's main window through a WindowHarness and checks what a user would see:
 * title, labels, check marks, status line, pictures, dialogs and closing. The usual path is to
 * build a harness around the fake tool, call load(), feed it steps with run() or click(), and then
 * compare what the window and the harness recorded. A harness with an empty tool path makes load()
 * fail instead. Tests about a running tool hold it through environment variables and files in the
 * harness's folder, and act on the window from a timer while the run is still open.
 */
#include "WindowHarness.h"
#include "controls/ImageButton.h"
#include "platform/StopRequests.h"
#include "testing/DrawnText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <functional>

using namespace mendrel;
using mendrel::testing::Ink;
using mendrel::testing::inkOf;
using mendrel::testing::WindowHarness;

namespace {

// The two status texts that tell the first step of a mode. The window shows kApplyFirst after
// loading, and clicking a mode's caption brings up that mode's text, while clicking the mode's
// toggle leaves the old status standing.
const QString kApplyFirst = QStringLiteral("First, select the file to patch.");
const QString kCreateFirst = QStringLiteral("First, select the source file.");

// Expected name labels: "*" stands for the label's prompt.
QStringList withPrompts(QStringList labels) {
    // The order is that of nameLabels(): file, patch, source, target. The position in the list
    // picks the prompt, so {"game.smc", "*", "*", "*"} keeps the name and takes prompts 1 to 3. A
    // "*" in a fifth place would index past the end of prompts.
    const QStringList prompts{kFilePrompt, kIpsPrompt, kSourcePrompt, kTargetPrompt};
    for (int i = 0; i < labels.size(); ++i) {
        if (labels[i] == u"*")
            labels[i] = prompts[i];
    }
    return labels;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, which is what keeps the startup
// test first. A slot ending in _data fills the table for the slot of the same name, which then
// runs once for each row.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // First: no key may have been pressed in this program before it.
    void startup_focusesTheFirstTabStopAndShowsNoRingUntilAKeyMovesIt();
    void startup_withTheTool_showsApplyModeWithPrompts();
    void startup_withoutTheTool_onlyTellsAndEnds();
    void everyControl_isNamedAsDesigned();
    void everyLabel_drawsItsTextInNavyInsideItsBox();
    void buttons_changeTheirPicturesOnlyAsDesigned();
    void modes_data();
    void modes();
    void clearSelections_leavesMarksAndStatus();
    void aboutButton_showsOneAboutWindowOverTheMainWindow();
    void readmeButton_handsTheReadmeToTheDesktopAndChangesNothing();
    void shutdown_closesTheAboutWindow_data();
    void shutdown_closesTheAboutWindow();
    void toolRun_ignoresClicksAndKeys();
    void closeDuringARun_stopsTheToolAndCloses();
    void closeAsARunEnds_showsItsReportFirst();
    void closeDuringABackupCopy_stopsItAtOnceAndLeavesNothing();
    void stopSignalDuringARun_stopsTheToolAndCloses();
};

// Three pictures of the same window are compared: at the start, after Tab and Backtab, and with
// the focus cleared. The last one is the reference without a ring, so the start must equal it and
// the picture after the keys must differ from it.
void MainWindowTest::startup_focusesTheFirstTabStopAndShowsNoRingUntilAKeyMovesIt() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    MainWindow& window = harness.window();
    // QApplication::focusWidget() is null as long as no window of the program is active, so the
    // focus can be checked only after this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget* first = window.findChild<QWidget*>("fbnApplyTitle");
    QCOMPARE(QApplication::focusWidget(), first);
    const QImage atStart = window.grab().toImage();

    // Tab and Backtab cancel out and bring the focus back to the same control. The focus is thus
    // the same in atStart and afterKeys, and just the way it got there differs.
    QTest::keyClick(&window, Qt::Key_Tab);
    QTest::keyClick(&window, Qt::Key_Backtab);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), first);
    const QImage afterKeys = window.grab().toImage();
    first->clearFocus();
    const QImage unfocused = window.grab().toImage();

    QVERIFY(atStart == unfocused);
    QVERIFY(afterKeys != unfocused);
}

void MainWindowTest::startup_withTheTool_showsApplyModeWithPrompts() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());

    QVERIFY(harness.window().isVisible());
    QCOMPARE(harness.window().windowTitle(), "Mendrel 1.11 - What do you want to patch today?");
    QCOMPARE(harness.window().size(), QSize(496, 278));
    // The window offers no maximize button, which goes with the fixed design size checked above.
    QVERIFY(!(harness.window().windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(harness.applyMode());
    QCOMPARE(harness.nameLabels(), withPrompts({"*", "*", "*", "*"}));
    QCOMPARE(harness.visibleMarks(), QString());
    QCOMPARE(harness.status(), kApplyFirst);
    QVERIFY(harness.dialogs().messages().isEmpty());
}

void MainWindowTest::startup_withoutTheTool_onlyTellsAndEnds() {
    // An empty tool path stands for a missing uips.exe. load() then returns false after one error
    // message, and the window must not have been shown.
    WindowHarness harness(QString{});
    QVERIFY(!harness.load());

    QCOMPARE(harness.dialogs().messages().size(), 1);
    const auto& message = harness.dialogs().messages().constFirst();
    QCOMPARE(message.text, "Could not find uips.exe. This program is required for Mendrel\r\n"
                           "and must be in the same directory. Mendrel will now exit.");
    QCOMPARE(message.title, "uips.exe not found");
    QCOMPARE(message.kind, MessageKind::Error);
    QVERIFY(!harness.window().isVisible());
}

void MainWindowTest::everyControl_isNamedAsDesigned() {
    // load() is left out on purpose: names and tooltips must be in place as soon as the window
    // exists. The other tests find controls by these names, so renaming a control breaks them as
    // well as this list.
    WindowHarness harness(FAKE_UIPS);
    const QStringList names{
        "fbnApplyTitle", "lblApplyTitle",  "lblA1",          "lblA2",         "lblA3",
        "fbnFile",       "fbnPatch",       "fbnApply",       "imgCheckA1",    "imgCheckA2",
        "imgCheckA3",    "lblfile",        "lblPatch",       "lblApply",      "fbnBackup",
        "lblBackup",     "lblfileInf",     "lblFileName",    "lblIpsInf",     "lblIpsName",
        "Line1",         "fbnCreateTitle", "lblCreateTitle", "lblB1",         "lblB2",
        "lblB3",         "fbnSource",      "fbnTarget",      "fbnCreate",     "imgCheckB1",
        "imgCheckB2",    "imgCheckB3",     "lblSource",      "lblTarget",     "lblCreate",
        "fbnMulti",      "lblMulti",       "lblSourceInf",   "lblSourceName", "lblTargetInf",
        "lblTargetName", "Line2",          "fbnInfo",        "lblInfo",       "fbnAbout",
        "fbnAssoc",      "lblAssoc"};
    for (const QString& name : names)
        QVERIFY2(harness.window().findChild<QWidget*>(name), qPrintable(name));
    QCOMPARE(harness.window().objectName(), "frmMain");
    QCOMPARE(harness.window().findChild<QWidget*>("fbnInfo")->toolTip(), "View ReadMe");
    QCOMPARE(harness.window().findChild<QWidget*>("fbnAbout")->toolTip(), "About");
}

void MainWindowTest::everyLabel_drawsItsTextInNavyInsideItsBox() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    MainWindow& window = harness.window();

    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    // 26 is the number of names starting with "lbl" in everyControl_isNamedAsDesigned. Without the
    // count, a lookup that found no labels would skip the loop and pass.
    QCOMPARE(labels.size(), 26);
    for (QLabel* label : labels) {
        // Looks for navy text in the picture of the whole window, so text drawn outside the
        // label's box is noticed too. The checks below ask for some ink, for ink bounds within the
        // label's geometry, and for a closest colour at most 24 away from navy. The failure
        // messages give the measured bounds or colour.
        const Ink ink = inkOf(window, *label, QColor(0, 0, 128));
        const QString name = label->objectName();
        QVERIFY2(ink.pixels > 0, qPrintable(name));
        QVERIFY2(label->geometry().contains(ink.bounds),
                 qPrintable(QStringLiteral("%1: ink at (%2,%3) %4x%5")
                                .arg(name)
                                .arg(ink.bounds.x())
                                .arg(ink.bounds.y())
                                .arg(ink.bounds.width())
                                .arg(ink.bounds.height())));
        QVERIFY2(ink.distance <= 24, qPrintable(name + u' ' + ink.closest.name()));
    }
}

void MainWindowTest::buttons_changeTheirPicturesOnlyAsDesigned() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());

    // These five are checked for the hover picture but left out of the pressed check below.
    const QStringList toggles{"fbnApplyTitle", "fbnCreateTitle", "fbnBackup", "fbnMulti",
                              "fbnAssoc"};
    const QList<ImageButton*> buttons = harness.window().findChildren<ImageButton*>();
    QCOMPARE(buttons.size(), 13);
    for (ImageButton* button : buttons) {
        const QString name = button->objectName();
        const QImage normal = button->grab().toImage();
        // Setting the attribute by hand gives the hover picture without moving a real pointer. It
        // stays set while the button is down, so `down` is compared with `over` and shows the
        // effect of the press alone. Both states are taken back before the next button.
        button->setAttribute(Qt::WA_UnderMouse);
        const QImage over = button->grab().toImage();
        button->setDown(true);
        const QImage down = button->grab().toImage();
        button->setDown(false);
        button->setAttribute(Qt::WA_UnderMouse, false);
        // Comparing two booleans with == checks both directions: fbnInfo must look the same under
        // the mouse, and the other twelve buttons must change. The pressed check works likewise,
        // with fbnFile as the one button that must change among those that are not toggles.
        QVERIFY2((over != normal) == (name != "fbnInfo"), qPrintable(name));
        if (!toggles.contains(name))
            QVERIFY2((down != over) == (name == "fbnFile"), qPrintable(name));
    }
}

// In `steps`, "choose:name" prepares the answer to the next file dialog, and a plain name clicks
// that control, so a choose step has to come before the click that opens the dialog. `marks` lists
// the visible check marks separated by a space, and `labels` the four name labels. All rows start
// in apply mode, as load() leaves it.
void MainWindowTest::modes_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("applyMode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("the current mode's caption changes nothing")
        << QStringList{"choose:game.smc", "fbnFile", "lblApplyTitle"} << true
        << "Now select the Ips Patch to use."
        << "A1" << withPrompts({"game.smc", "*", "*", "*"});
    // A toggle and its caption behave differently. Clicking fbnApplyTitle in apply mode clears
    // game.smc and its mark but leaves the status at the second step, whereas the caption in the
    // row above leaves everything as it was.
    QTest::newRow("the current mode's toggle forgets the choices but not the status")
        << QStringList{"choose:game.smc", "fbnFile", "fbnApplyTitle"} << true
        << "Now select the Ips Patch to use."
        << "" << withPrompts({"*", "*", "*", "*"});
    QTest::newRow("the other toggle switches and keeps the status")
        << QStringList{"choose:game.smc", "fbnFile", "fbnCreateTitle"} << false
        << "Now select the Ips Patch to use."
        << "" << withPrompts({"*", "*", "*", "*"});
    QTest::newRow("the other caption switches and tells the first step")
        << QStringList{"choose:game.smc", "fbnFile", "lblCreateTitle"} << false << kCreateFirst
        << "" << withPrompts({"*", "*", "*", "*"});
    QTest::newRow("and back") << QStringList{"lblCreateTitle", "lblApplyTitle"} << true
                              << kApplyFirst << "" << withPrompts({"*", "*", "*", "*"});
    // The window starts in apply mode, so fbnSource first switches to create mode and then takes
    // a.smc. fbnTarget finds create mode already set. Were it to switch again, the choices would
    // be cleared and a.smc and mark B1 would be lost.
    QTest::newRow("a step of the other mode switches first, the next step keeps the choice")
        << QStringList{"choose:a.smc", "fbnSource", "choose:b.smc", "fbnTarget"} << false
        << "Finally, click the Create button to create the Ips Patch."
        << "B1 B2" << withPrompts({"*", "*", "a.smc", "b.smc"});
    QTest::newRow("after an apply the other caption hides every mark")
        << QStringList{"choose:game.smc", "fbnFile",  "choose:fix.ips",
                       "fbnPatch",        "fbnApply", "lblCreateTitle"}
        << false << kCreateFirst << "" << withPrompts({"*", "*", "*", "*"});
}

void MainWindowTest::modes() {
    QFETCH(QStringList, steps);
    QFETCH(bool, applyMode);
    QFETCH(QString, status);
    QFETCH(QString, marks);
    QFETCH(QStringList, labels);

    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run(steps);

    QCOMPARE(harness.applyMode(), applyMode);
    QCOMPARE(harness.status(), status);
    QCOMPARE(harness.visibleMarks(), marks);
    QCOMPARE(harness.nameLabels(), labels);
    // Catches a click that opened no dialog: its prepared answer would still be waiting, even if
    // the labels happened to match.
    QVERIFY(harness.dialogs().allAnswersUsed());
}

// Calls the model directly instead of clicking. The name labels follow the model back to their
// prompts, while mark and status are not tied to the choices and stay where the last step left
// them.
void MainWindowTest::clearSelections_leavesMarksAndStatus() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run({"choose:game.smc", "fbnFile"});

    harness.window().model().clearSelections();

    QCOMPARE(harness.window().model().applyChoices().filePath, QString());
    QCOMPARE(harness.nameLabels(), withPrompts({"*", "*", "*", "*"}));
    QCOMPARE(harness.visibleMarks(), "A1");
    QCOMPARE(harness.status(), "Now select the Ips Patch to use.");
}

// Goes through the top-level widgets, which include hidden ones. A null result therefore means
// that the About window does not exist, not merely that it is out of sight.
QWidget* aboutWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == u"frmAbout")
            return window;
    }
    return nullptr;
}

// Clicks fbnAbout as a user does: the click first gives the main window the activation.
// Returns the About window once it has taken the activation.
QWidget* showAbout(WindowHarness& harness) {
    harness.window().activateWindow();
    if (!QTest::qWaitFor([&harness] { return harness.window().isActiveWindow(); }))
        return nullptr;
    harness.click(QStringLiteral("fbnAbout"));
    QWidget* about = aboutWindow();
    // Waits only if there is a window to wait for. Null can mean that no About window was found or
    // that a wait for the activation ran out, and callers check for it before going on.
    if (about && !QTest::qWaitFor([about] { return about->isActiveWindow(); }))
        return nullptr;
    return about;
}

void MainWindowTest::aboutButton_showsOneAboutWindowOverTheMainWindow() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    QVERIFY(!aboutWindow());

    // A QPointer turns null when its window is deleted. Comparing it with the second window below
    // therefore proves that the same object was hidden and shown again, not replaced.
    QPointer<QWidget> first = showAbout(harness);
    QVERIFY(first);
    const QRect main = harness.window().frameGeometry();
    QCOMPARE(first->geometry().center(), main.center());
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(300, 10));
    QVERIFY(!first->isVisible());

    // Moves the main window between the two showings. If the About window kept its first place,
    // its centre would no longer match the main window's frame.
    harness.window().move(40, 300);
    QWidget* second = showAbout(harness);

    QCOMPARE(second, first.data());
    QVERIFY(second->isVisible());
    QCOMPARE(second->geometry().center(), harness.window().frameGeometry().center());
}

void MainWindowTest::readmeButton_handsTheReadmeToTheDesktopAndChangesNothing() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    const QString status = harness.status();

    // The throwaway program folder has no readme: it is handed over all the same.
    harness.click(QStringLiteral("fbnInfo"));

    // The launcher records what is handed to the desktop. The list must hold exactly one file URL,
    // pointing into the program folder.
    QCOMPARE(harness.launcher().opened(),
             QList<QUrl>{QUrl::fromLocalFile(harness.programFolder() + "/Mendrel.txt")});
    QCOMPARE(harness.status(), status);
    QVERIFY(harness.dialogs().messages().isEmpty());
    QVERIFY(!aboutWindow());
}

void MainWindowTest::shutdown_closesTheAboutWindow_data() {
    QTest::addColumn<bool>("hiddenFirst");
    QTest::newRow("while shown") << false;
    QTest::newRow("after it was hidden") << true;
}

// A hidden About window is still an object of its own, so both rows matter: closing the main
// window has to delete it whether or not it can be seen.
void MainWindowTest::shutdown_closesTheAboutWindow() {
    QFETCH(bool, hiddenFirst);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    QPointer<QWidget> about = showAbout(harness);
    QVERIFY(about);
    if (hiddenFirst)
        QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(300, 10));

    QVERIFY(harness.window().close());

    // The test runs no event loop between close() and this check, so the About window must already
    // be gone when close() returns.
    QVERIFY(about.isNull());
}

// Holds the fake tool running until `release` appears, and runs `whileRunning` once the tool
// has started.
void runApplyHeld(WindowHarness& harness, const QString& release,
                  const std::function<void()>& whileRunning) {
    // The variable is set before the click because a process takes over its parent's environment
    // when it starts. It stays set until the click returns, so a second tool run within the same
    // click waits for `release` as well and goes straight on if the file exists by then.
    qputenv("FAKE_UIPS_WAIT_FOR", release.toLocal8Bit());
    QTimer poll;
    // The timer lives as long as this call, so whileRunning is reached only if the click handles
    // events while the tool runs. That is how a test acts on the window in the middle of a run.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (harness.toolRuns().isEmpty())
            return;
        // Stopped first, because whileRunning may handle events itself; a timer still ticking
        // would call it a second time from within.
        poll.stop();
        whileRunning();
    });
    poll.start(10);
    harness.click("fbnApply");
    qunsetenv("FAKE_UIPS_WAIT_FOR");
}

// Waits, without handling any event, until the stand-in tool that wrote its process id into
// `done` has ended: its process is then a zombie that only the window's event loop reaps.
bool waitUntilEnded(const QString& done) {
    // 2000 attempts with 10 ms between them give the tool about 20 seconds. The marker may be
    // missing or still empty at first, and both cases simply lead to the next attempt.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        QFile marker(done);
        if (marker.open(QIODevice::ReadOnly)) {
            const QByteArray pid = marker.readAll().trimmed();
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
            if (!pid.isEmpty() && stat.open(QIODevice::ReadOnly)) {
                // The search runs from the end because the name may contain a parenthesis itself.
                // In "123 (uips) Z 1" the last one is at index 9, so index 11, past the space,
                // holds the state Z.
                const QByteArray fields = stat.readAll();
                // "pid (name) state ...": the state follows the closing parenthesis.
                if (fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z")
                    return true;
            }
        }
        // Blocks the thread. QTest::qWait() would run the event loop, the window would learn of
        // the tool's end, and the zombie looked for here would be gone.
        QThread::msleep(10);
    }
    return false;
}

void MainWindowTest::toolRun_ignoresClicksAndKeys() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run({"choose:game.smc", "fbnFile", "choose:fix.ips", "fbnPatch"});
    const QString release = harness.filesFolder() + "/release";

    // While the tool is held running, try everything a user could do to the window.
    runApplyHeld(harness, release, [&] {
        harness.run({"fbnApply", "fbnFile", "lblCreateTitle", "fbnApplyTitle"});
        // Sends the key straight to the button, so the test does not depend on where the focus is
        // during the run.
        QTest::keyClick(harness.window().findChild<QWidget*>("fbnCreate"), Qt::Key_Space);
        // Creating the file lets the tool go on. Without it the run would stay held.
        QFile(release).open(QIODevice::WriteOnly);
    });

    // The patch's check (held) and the apply: no second run was started.
    QCOMPARE(harness.toolRuns().size(), 2);
    // A recorded run is its list of arguments, and the last one starting with "a" shows that the
    // apply came after the check. The two file requests are those made before the run, so the
    // click on fbnFile during it opened no dialog.
    QCOMPARE(harness.toolRuns().constLast().constFirst(), "a");
    QCOMPARE(harness.dialogs().fileRequests().size(), 2);
    QCOMPARE(harness.status(), "Done applying fix.ips to game.smc.");
    QVERIFY(harness.window().isVisible());
}

void MainWindowTest::closeDuringARun_stopsTheToolAndCloses() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run({"choose:game.smc", "fbnFile", "choose:fix.ips", "fbnPatch"});

    // The tool never finishes by itself: only the close can end the run.
    runApplyHeld(harness, harness.filesFolder() + "/never", [&] { harness.window().close(); });

    QTRY_VERIFY(!harness.window().isVisible());
    // The single run is the patch's check, so the apply was not started after the close. The
    // status is still the one from choosing the patch, which means that the stopped run left no
    // report.
    QCOMPARE(harness.toolRuns().size(), 1);
    QVERIFY(harness.dialogs().messages().isEmpty());
    QCOMPARE(harness.status(),
             "Finally, click the Apply button to apply the Ips Patch to the file.");
}

void MainWindowTest::closeAsARunEnds_showsItsReportFirst() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run({"choose:game.smc", "fbnFile", "choose:fix.ips", "fbnPatch"});
    const QString release = harness.filesFolder() + "/release";
    // These variables make the fake tool fail with this error text, and FAKE_UIPS_DONE below names
    // the file it writes its process id to. They belong to the whole test program, so they are
    // removed after the run; otherwise the tools of later tests would fail too.
    qputenv("FAKE_UIPS_EXIT", "1");
    qputenv("FAKE_UIPS_STDERR", "uips.exe: fix.ips: not an IPS patch");

    const QString done = harness.filesFolder() + "/done";
    qputenv("FAKE_UIPS_DONE", done.toLocal8Bit());

    // The tool fails and has ended while the window's events wait, so the close arrives
    // after the run is over but before the window has heard of it.
    runApplyHeld(harness, release, [&] {
        QFile(release).open(QIODevice::WriteOnly);
        // Has to come between release and close: without the wait, the close could arrive while
        // the tool is still running, which is the case of closeDuringARun_stopsTheToolAndCloses.
        // Inside the lambda a failing QVERIFY leaves only the lambda, so the close is then
        // skipped.
        QVERIFY(waitUntilEnded(done));
        harness.window().close();
    });

    qunsetenv("FAKE_UIPS_EXIT");
    qunsetenv("FAKE_UIPS_STDERR");
    qunsetenv("FAKE_UIPS_DONE");
    QCOMPARE(harness.messageTexts(), QStringList{"fix.ips could not be applied to game.smc.\r\n"
                                                 "uips.exe: fix.ips: not an IPS patch"});
    QTRY_VERIFY(!harness.window().isVisible());
}

// The copy of a large file runs beside the window: the wait cursor shows from the click on, and
// a close is taken at once, stops the copy and leaves neither a backup nor a part of one.
void MainWindowTest::closeDuringABackupCopy_stopsItAtOnceAndLeavesNothing() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    {
        QFile huge(harness.file("huge.smc"));
        QVERIFY(huge.open(QIODevice::ReadWrite));
        // qint64{4} << 30 is 4294967296 bytes, 4 GiB; shifting a plain int would overflow.
        // resize() sets the length without the test writing that much data, and the block closes
        // the file before the window uses it.
        QVERIFY(huge.resize(qint64{4} << 30));
    }
    harness.run({"choose:huge.smc", "fbnFile", "choose:fix.ips", "fbnPatch"});
    const QStringList before = QDir(harness.filesFolder()).entryList(QDir::Files | QDir::Hidden);

    auto* apply = harness.window().findChild<QWidget*>("fbnApply");
    // Uses QTest::mouseClick() directly, so the test itself goes on while the copy is under way
    // and can look at the cursor and close the window.
    QTest::mouseClick(apply, Qt::LeftButton, {}, apply->rect().center());
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The patch has been checked; the copy is under way.
    QTRY_COMPARE(harness.toolRuns().size(), 1);
    // Gives the copy time to get going. The isBusy() check after it makes sure that the close
    // meets unfinished work.
    QTest::qWait(200);
    QVERIFY(harness.window().isBusy());
    QElapsedTimer closing;
    closing.start();
    harness.window().close();

    QTRY_VERIFY_WITH_TIMEOUT(!harness.window().isVisible(), 5000);
    // The wait above allows 5 seconds, but the close must take less than 2. A slow close thus
    // fails here with the measured time instead of a bare timeout.
    QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed())));
    QCOMPARE(harness.toolRuns().size(), 1);
    // The first tool run adds .tool-runs, so it is missing from `before`. Sorting puts it where
    // entryList() reports it. QDir::Hidden is needed to see that file, and it would also reveal a
    // leftover whose name starts with a dot.
    QStringList expected = before + QStringList{".tool-runs"};
    expected.sort();
    QCOMPARE(QDir(harness.filesFolder()).entryList(QDir::Files | QDir::Hidden), expected);
    QVERIFY(harness.dialogs().messages().isEmpty());
}

// Logging out or closing the terminal Mendrel was started from: the tool is stopped and the
// window closes, as after a click on its close button.
void MainWindowTest::stopSignalDuringARun_stopsTheToolAndCloses() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    // Has to exist before SIGTERM is raised, since the signal's default action would end the test
    // program itself. received() is tied to the window's close(), so from there the path is the
    // same as in closeDuringARun_stopsTheToolAndCloses.
    const StopRequests stopRequests;
    QObject::connect(&stopRequests, &StopRequests::received, &harness.window(), &QWidget::close);
    harness.run({"choose:game.smc", "fbnFile", "choose:fix.ips", "fbnPatch"});

    runApplyHeld(harness, harness.filesFolder() + "/never", [] { ::raise(SIGTERM); });

    QTRY_VERIFY(!harness.window().isVisible());
    QCOMPARE(harness.toolRuns().size(), 1);
    QVERIFY(harness.dialogs().messages().isEmpty());
    QVERIFY(!QFile::exists(harness.file("game.smc") + ".bak"));
}

// Makes the QApplication and runs the slots. The moc output is included below because the class
// with Q_OBJECT is defined in this .cpp file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
