/*
 * Drives the main window, and in two tests the About window, through Qt's accessibility interfaces
 * as well as ordinary clicks and Tab presses, and checks what a screen reader is told against what
 * the controls then do. Every test builds its own WindowHarness and loads it before touching a
 * control, so no mode, setting or queued answer is passed on through the harness from one data row
 * to the next. Steps run as a list in which an answer such as "choose:game.smc" stands before the
 * step that uses it. Results are then read back from the status line, the marks, the stored
 * settings and the accessible objects.
 */
#include "WindowHarness.h"
#include "controls/DesignedLabel.h"
#include "settings/StoredSettings.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

using namespace mendrel;
using mendrel::testing::WindowHarness;

namespace {

// Has to be too wide for the name labels, since the tests that use it require an ellipsis in the
// drawn text. ".smc" occurs just once, at the end, so replacing it with ".ips" changes nothing but
// the extension.
const QString kLongName = QStringLiteral(
    "Super Adventure Island Quest - The Legend of the Very Long Title Deluxe Edition "
    "(Revision A) Translated (U) [!] v1.2 final.smc");

// Reads the stored value from the harness's registry keys, not the state of a button, so a test
// can tell a setting that was saved from one that merely looks changed.
QString setting(const WindowHarness& harness, const char* name) {
    return QString::fromStdString(
        harness.regKeys().readRegString(registry::kHkeyLocalMachine, kSettingsKey, name));
}

// Sends the tooltip event directly, so there is no hover delay to wait for: sendEvent returns
// after the widget has handled it, and the text can be read at once. The text is copied before the
// tip is hidden, because hiding comes with clearing it.
QString tooltipOf(QWidget* widget) {
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &help);
    QString text = QToolTip::text();
    QToolTip::hideText();
    return text;
}

} // namespace

// Qt Test runs each private slot as a test and finds its rows by name, in the slot with the same
// name plus "_data". Renaming one of a pair without the other leaves the test without its rows,
// and its QFETCH calls then fail.
class KeyboardAndReaderTest : public QObject {
    Q_OBJECT

private slots:
    void buttons_tellScreenReadersWhatTheyDo_data();
    void buttons_tellScreenReadersWhatTheyDo();
    void readerActions_doWhatAClickDoes_data();
    void readerActions_doWhatAClickDoes();
    void readerAction_returnsBeforeAQuestionIsAsked();
    void captions_labelTheirControlsAndTakeClicks_data();
    void captions_labelTheirControlsAndTakeClicks();
    void readerTree_namesEachThingOnce();
    void longNames_keepBothEndsAndShowWholeInATooltip_data();
    void longNames_keepBothEndsAndShowWholeInATooltip();
};

// Thirteen rows name buttons of the main window and the last two name buttons of the About window.
// The same thirteen are counted again as Tab stops and as operable children in
// readerTree_namesEachThingOnce, so a new button changes the numbers there too.
void KeyboardAndReaderTest::buttons_tellScreenReadersWhatTheyDo_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked"); // after the start in Apply mode with the defaults

    QTest::newRow("fbnApplyTitle") << "fbnApplyTitle"
                                   << "Apply mode" << true << true;
    QTest::newRow("fbnFile") << "fbnFile"
                             << "Select file to patch" << false << false;
    QTest::newRow("fbnPatch") << "fbnPatch"
                              << "Ips Patch to use" << false << false;
    QTest::newRow("fbnApply") << "fbnApply"
                              << "Apply the patch to the file" << false << false;
    QTest::newRow("fbnBackup") << "fbnBackup"
                               << "make a Backup" << true << true;
    QTest::newRow("fbnCreateTitle") << "fbnCreateTitle"
                                    << "Create mode" << true << false;
    QTest::newRow("fbnSource") << "fbnSource"
                               << "Select the source file(s)" << false << false;
    QTest::newRow("fbnTarget") << "fbnTarget"
                               << "Select the target file" << false << false;
    QTest::newRow("fbnCreate") << "fbnCreate"
                               << "Create the patch" << false << false;
    QTest::newRow("fbnMulti") << "fbnMulti"
                              << "create multi-source-file Ips Patch" << true << false;
    QTest::newRow("fbnInfo") << "fbnInfo"
                             << "View ReadMe" << false << false;
    QTest::newRow("fbnAbout") << "fbnAbout"
                              << "About" << false << false;
    QTest::newRow("fbnAssoc") << "fbnAssoc"
                              << "Make Mendrel the default handler of .ips files (recommended)"
                              << true << true;
    QTest::newRow("fbnHomepage (About window)") << "fbnHomepage"
                                                << "Go to Homepage" << false << false;
    QTest::newRow("fbnEmail (About window)") << "fbnEmail"
                                             << "Email me" << false << false;
}

void KeyboardAndReaderTest::buttons_tellScreenReadersWhatTheyDo() {
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(bool, checkable);
    QFETCH(bool, checked);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    // Null for the two About buttons, as that window is not among the main window's children. It
    // is then opened by a click and looked up among the top-level widgets by its object name.
    QWidget* widget = harness.window().findChild<QWidget*>(button);
    if (!widget) {
        harness.click(QStringLiteral("fbnAbout"));
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == u"frmAbout")
                widget = window->findChild<QWidget*>(button);
        }
    }
    // A failed QVERIFY returns from the test, so the lines below never work on a null widget.
    QVERIFY(widget);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);

    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->role(), checkable ? QAccessible::CheckBox : QAccessible::Button);
    // The whole list is compared, so the button must offer exactly one action: toggle for a
    // checkable button, press for any other. An extra action, such as one to set the focus, would
    // fail here.
    QCOMPARE(accessible->actionInterface()->actionNames(),
             QStringList{checkable ? QAccessibleActionInterface::toggleAction()
                                   : QAccessibleActionInterface::pressAction()});
    QCOMPARE(accessible->state().checkable, checkable);
    QCOMPARE(accessible->state().checked, checked);
    QVERIFY(accessible->state().focusable);
}

// Backup starts as "Yes" and Multi as "No", so each row shows both the setting that should change
// and the one that should not. Toggling Backup, for example, gives "No" and "No", while toggling
// Multi gives "Yes" and "Yes".
void KeyboardAndReaderTest::readerActions_doWhatAClickDoes_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("applyMode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("multi");
    QTest::addColumn<QString>("marks");

    const QString askingForPatch = QStringLiteral("Now select the Ips Patch to use.");
    QTest::newRow("Toggle on make a Backup stores it")
        << QStringList{"reader:fbnBackup"} << true << "First, select the file to patch."
        << "No"
        << "No"
        << "";
    QTest::newRow("Toggle on multi-source stores it")
        << QStringList{"reader:fbnMulti"} << true << "First, select the file to patch."
        << "Yes"
        << "Yes"
        << "";
    // The toggle, unlike its caption, leaves the status line as it was.
    QTest::newRow("Toggle on Create mode switches the mode")
        << QStringList{"reader:fbnCreateTitle"} << false << "First, select the file to patch."
        << "Yes"
        << "No"
        << "";
    QTest::newRow("Press on the steps applies a patch")
        << QStringList{"choose:game.smc", "reader:fbnFile", "choose:fix.ips", "reader:fbnPatch",
                       "reader:fbnApply"}
        << true << "Done applying fix.ips to game.smc."
        << "Yes"
        << "No"
        << "A1 A2 A3";
    // Create mode is switched on first, and each answer is queued just before the button that asks
    // for it. The name is given as "fix", and the status line reports the patch as "fix.ips".
    QTest::newRow("Press on the steps creates a patch")
        << QStringList{"reader:fbnCreateTitle", "choose:a.smc", "reader:fbnSource", "choose:b.smc",
                       "reader:fbnTarget",      "name:fix",     "reader:fbnCreate"}
        << false << "Done creating fix.ips."
        << "Yes"
        << "No"
        << "B1 B2 B3";
}

void KeyboardAndReaderTest::readerActions_doWhatAClickDoes() {
    QFETCH(QStringList, steps);
    QFETCH(bool, applyMode);
    QFETCH(QString, status);
    QFETCH(QString, backup);
    QFETCH(QString, multi);
    QFETCH(QString, marks);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());

    harness.run(steps);

    QCOMPARE(harness.applyMode(), applyMode);
    auto* applyToggle = harness.window().findChild<QAbstractButton*>("fbnApplyTitle");
    auto* createToggle = harness.window().findChild<QAbstractButton*>("fbnCreateTitle");
    // The two toggles must be opposites that follow the mode: in Create mode the Apply toggle is
    // off and the Create toggle on. Checking just one would miss a state where both are on.
    QCOMPARE(applyToggle->isChecked(), applyMode);
    QCOMPARE(createToggle->isChecked(), !applyMode);
    QCOMPARE(harness.status(), status);
    QCOMPARE(setting(harness, "Backup"), backup);
    QCOMPARE(setting(harness, "Multi"), multi);
    // Ties the button to the stored setting: "Yes" must go with a checked button and "No" with an
    // unchecked one.
    QCOMPARE(harness.window().findChild<QAbstractButton*>("fbnBackup")->isChecked(),
             backup == u"Yes");
    QCOMPARE(harness.visibleMarks(), marks);
    // An answer left in the queue would mean that a dialog the steps expected was never opened.
    QVERIFY(harness.dialogs().allAnswersUsed());
}

// The action is called by the screen reader, which would be held up until the user answered if the
// question were opened inside that call. The question must therefore wait for the event loop.
void KeyboardAndReaderTest::readerAction_returnsBeforeAQuestionIsAsked() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    QAccessibleInterface* reader =
        QAccessible::queryAccessibleInterface(harness.window().findChild<QWidget*>("fbnAssoc"));
    // Queued before the action, so that it is ready when the question comes up. The association
    // starts switched on, so this toggle turns it off, and that is what asks.
    harness.dialogs().queueMessageAnswer(Answer::No);

    reader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // No events have been processed since doAction returned, so a message here would have been
    // shown inside the call. QTRY_COMPARE on the next line runs the event loop until the message
    // arrives or the time is up.
    QVERIFY(harness.dialogs().messages().isEmpty());
    QTRY_COMPARE(harness.dialogs().messages().size(), 1);
    QCOMPARE(harness.dialogs().messages().constFirst().kind, MessageKind::ConfirmNo);
}

// Backup starts as "Yes" and only its own caption may turn it to "No". The other rows expect
// "Yes", so a caption wired to the wrong control would show up.
void KeyboardAndReaderTest::captions_labelTheirControlsAndTakeClicks_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("backup"); // after a click on the caption
    QTest::newRow("lblApplyTitle") << "lblApplyTitle"
                                   << "fbnApplyTitle"
                                   << "Yes";
    QTest::newRow("lblBackup") << "lblBackup"
                               << "fbnBackup"
                               << "No";
    QTest::newRow("lblCreateTitle") << "lblCreateTitle"
                                    << "fbnCreateTitle"
                                    << "Yes";
    QTest::newRow("lblMulti") << "lblMulti"
                              << "fbnMulti"
                              << "Yes";
    QTest::newRow("lblAssoc") << "lblAssoc"
                              << "fbnAssoc"
                              << "Yes";
}

void KeyboardAndReaderTest::captions_labelTheirControlsAndTakeClicks() {
    QFETCH(QString, caption);
    QFETCH(QString, control);
    QFETCH(QString, backup);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    QWidget* label = harness.window().findChild<QWidget*>(caption);
    QWidget* labelled = harness.window().findChild<QWidget*>(control);

    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
    QCOMPARE(reader->role(), QAccessible::StaticText);
    // A caption takes mouse clicks but offers the reader no action and no focus; otherwise each
    // control would be met twice, once as itself and once as its caption.
    QVERIFY(reader->actionInterface()->actionNames().isEmpty());
    QVERIFY(!reader->state().focusable);
    // The caption is the label for its control, and the control is labelled by it.
    const auto labelFor = reader->relations(QAccessible::Labelled);
    // Each pair holds a related object and that object's relation to the caption, so asking for
    // Labelled yields the control.
    QCOMPARE(labelFor.size(), 1);
    QCOMPARE(labelFor.constFirst().first->object(), labelled);
    QCOMPARE(labelFor.constFirst().second, QAccessible::Labelled);
    // The relation runs one way: nothing labels the caption itself.
    QVERIFY(reader->relations(QAccessible::Label).isEmpty());
    const auto labelledBy =
        QAccessible::queryAccessibleInterface(labelled)->relations(QAccessible::Label);
    QCOMPARE(labelledBy.size(), 1);
    QCOMPARE(labelledBy.constFirst().first->object(), label);

    // This caption switches the association off, which asks for confirmation. The answer must be
    // queued before the click, and allAnswersUsed at the end then proves that the click reached
    // the control.
    if (caption == u"lblAssoc")
        harness.run({"answer:no"});
    harness.click(caption);
    QCOMPARE(setting(harness, "Backup"), backup);
    QVERIFY(harness.dialogs().allAnswersUsed());
}

void KeyboardAndReaderTest::readerTree_namesEachThingOnce() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.window().activateWindow();
    // Without an active window there may be no focus widget, and the key clicks below need one.
    QVERIFY(QTest::qWaitForWindowActive(&harness.window()));

    // One Tab stop for each control.
    QSet<QWidget*> stops;
    // Twenty presses are more than the 13 stops, so the focus goes right round and starts again;
    // the set drops the repeats. A caption that took the focus would raise the count to 14.
    for (int i = 0; i < 20; ++i) {
        stops << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(stops.size(), 13);

    // Completes the first step, so that exactly one check mark, imgCheckA1, should be visible in
    // the loop below.
    harness.run({"choose:game.smc", "fbnFile"});
    harness.click(QStringLiteral("fbnAbout"));
    QWidget* about = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Top-level widgets include hidden windows, so the name alone would not show that About is
        // open.
        if (window->objectName() == u"frmAbout" && window->isVisible())
            about = window;
    }
    QVERIFY(about);

    const struct {
        QWidget* window;
        QString name;
        int operable;
    } windows[] = {{&harness.window(), harness.window().windowTitle(), 13},
                   {about, QStringLiteral("About Mendrel"), 4}};
    for (const auto& [window, name, operable] : windows) {
        QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
        QCOMPARE(top->role(), QAccessible::Window);
        QCOMPARE(top->text(QAccessible::Name), name);
        // Starts empty for each window: a name must be unique within its window, but both windows
        // may use the same one.
        QStringList names;
        for (int i = 0; i < top->childCount(); ++i) {
            QAccessibleInterface* child = top->child(i);
            const QString childName = child->text(QAccessible::Name);
            const QString objectName = child->object()->objectName();
            if (objectName.startsWith(u"Line"))
                QCOMPARE(child->role(), QAccessible::Separator);
            if (objectName.startsWith(u"imgCheck")) {
                QCOMPARE(child->role(), QAccessible::Graphic);
                // Hidden marks are held to this too: each needs a name ending in " done", whether
                // or not its step has been completed.
                QVERIFY2(childName.endsWith(u" done"), qPrintable(objectName));
                // Only the first step is done.
                QCOMPARE(child->state().invisible, objectName != u"imgCheckA1");
            }
            // Only children that offer an action are collected. Captions offer none, so one may
            // share its control's name without counting as a duplicate.
            if (child->actionInterface() && !child->actionInterface()->actionNames().isEmpty()) {
                QVERIFY2(!childName.isEmpty(), qPrintable(objectName));
                QVERIFY2(!names.contains(childName), qPrintable(childName));
                names << childName;
            }
            if (objectName.startsWith(u"lblHomepage") || objectName.startsWith(u"lblEmail"))
                QCOMPARE(child->role(), QAccessible::Link);
        }
        // The exact count catches a control that has lost its action as well as one that was
        // added: 13 in the main window and 4 in About.
        QCOMPARE(names.size(), operable);
    }
}

void KeyboardAndReaderTest::longNames_keepBothEndsAndShowWholeInATooltip_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("whole");

    QTest::newRow("lblFileName") << QStringList{"choose:" + kLongName, "fbnFile"} << "lblFileName"
                                 << kLongName;
    QTest::newRow("lblIpsName") << QStringList{"choose:" +
                                                   QString(kLongName).replace(".smc", ".ips"),
                                               "fbnPatch"}
                                << "lblIpsName" << QString(kLongName).replace(".smc", ".ips");
    QTest::newRow("lblTargetName")
        << QStringList{"choose:" + kLongName, "fbnTarget"} << "lblTargetName" << kLongName;
    // Here the long name sits inside a sentence, so the status line has to be shortened like a
    // name label, and its tooltip must give the whole sentence.
    QTest::newRow("lblInfo after a completed apply")
        << QStringList{"choose:" + kLongName, "fbnFile", "choose:fix.ips", "fbnPatch", "fbnApply"}
        << "lblInfo"
        << "Done applying fix.ips to " + kLongName + ".";
}

void KeyboardAndReaderTest::longNames_keepBothEndsAndShowWholeInATooltip() {
    QFETCH(QStringList, steps);
    QFETCH(QString, label);
    QFETCH(QString, whole);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());

    harness.run(steps);

    auto* shown = harness.window().findChild<DesignedLabel*>(label);
    QVERIFY(shown);
    // text() must stay whole even when the label is too narrow; only shownText(), the text as
    // drawn, is shortened.
    QCOMPARE(shown->text(), whole);
    const QString drawn = shown->shownText();
    QVERIFY2(drawn.contains(QChar(0x2026)), qPrintable(drawn));
    // The part before the ellipsis (U+2026) must be the unchanged beginning of the full text.
    QVERIFY(whole.startsWith(drawn.section(QChar(0x2026), 0, 0)));
    // The last 15 characters must survive, which keeps the version and the extension readable. For
    // the file name they are " v1.2 final.smc", and for the status line "v1.2 final.smc." with its
    // full stop.
    QVERIFY2(drawn.endsWith(whole.right(15)), qPrintable(drawn));
    QCOMPARE(tooltipOf(shown), whole);
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(KeyboardAndReaderTest)
#include "KeyboardAndReaderTest.moc"
