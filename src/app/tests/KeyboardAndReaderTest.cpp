#include "app/tests/WindowHarness.h"
#include "controls/DesignedLabel.h"
#include "settings/StoredSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

using namespace mendrel;
using mendrel::testing::WindowHarness;

namespace {

const QString kLongName = QStringLiteral(
    "Super Adventure Island Quest - The Legend of the Very Long Title Deluxe Edition "
    "(Revision A) Translated (U) [!] v1.2 final.smc");

QString setting(const WindowHarness& harness, const char* name) {
    return QString::fromStdString(
        harness.regKeys().readRegString(registry::kHkeyLocalMachine, kSettingsKey, name));
}

// Moves the keyboard focus with Tab until it reaches the named control; false when a whole
// round of the window's Tab chain never gets there.
bool tabTo(QWidget& window, const QString& name) {
    for (int presses = 0; presses < 40; ++presses) {
        if (QApplication::focusWidget() && QApplication::focusWidget()->objectName() == name)
            return true;
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                        Qt::Key_Tab);
    }
    return false;
}

QString tooltipOf(QWidget* widget) {
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &help);
    const QString text = QToolTip::text();
    QToolTip::hideText();
    return text;
}

} // namespace

class KeyboardAndReaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void buttons_tellScreenReadersWhatTheyDo_data();
    void buttons_tellScreenReadersWhatTheyDo();
    void captions_runTheirOwnClickFromKeyboardAndReader_data();
    void captions_runTheirOwnClickFromKeyboardAndReader();
    void longNames_keepBothEndsAndShowWholeInATooltip_data();
    void longNames_keepBothEndsAndShowWholeInATooltip();

private:
    QTemporaryDir m_home;
};

void KeyboardAndReaderTest::initTestCase() {
    qputenv("MENDREL_REGISTRY", m_home.filePath("registry.sqlite3").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toLocal8Bit());
}

void KeyboardAndReaderTest::buttons_tellScreenReadersWhatTheyDo_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked"); // after the start in Apply mode with the defaults

    QTest::newRow("fbnApplyTitle") << "fbnApplyTitle"
                                   << "Apply Ips Patch" << true << true;
    QTest::newRow("fbnFile") << "fbnFile"
                             << "Select file to patch" << false << false;
    QTest::newRow("fbnPatch") << "fbnPatch"
                              << "Ips Patch to use" << false << false;
    QTest::newRow("fbnApply") << "fbnApply"
                              << "Apply Patch to file" << false << false;
    QTest::newRow("fbnBackup") << "fbnBackup"
                               << "make a Backup" << true << true;
    QTest::newRow("fbnCreateTitle") << "fbnCreateTitle"
                                    << "Create Ips Patch" << true << false;
    QTest::newRow("fbnSource") << "fbnSource"
                               << "Select the source file(s)" << false << false;
    QTest::newRow("fbnTarget") << "fbnTarget"
                               << "Select the target file" << false << false;
    QTest::newRow("fbnCreate") << "fbnCreate"
                               << "Create Ips Patch" << false << false;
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
    QWidget* widget = harness.window().findChild<QWidget*>(button);
    if (!widget) {
        harness.click(QStringLiteral("fbnAbout"));
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == u"frmAbout")
                widget = window->findChild<QWidget*>(button);
        }
    }
    QVERIFY(widget);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);

    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->state().checkable, checkable);
    QCOMPARE(accessible->state().checked, checked);
    QVERIFY(accessible->state().focusable);
}

void KeyboardAndReaderTest::captions_runTheirOwnClickFromKeyboardAndReader_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("applyMode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("multi");
    QTest::addColumn<bool>("byReader"); // a screen reader's press instead of Space

    for (const bool byReader : {false, true}) {
        const char* way = byReader ? "screen reader" : "keyboard";
        // The file chosen first asked for the patch; captions that do not switch the mode keep
        // that.
        const QString askingForPatch = QStringLiteral("Now select the Ips Patch to use.");
        // Unlike a click on fbnCreateTitle, the caption's click also sets the status line.
        QTest::addRow("%s: lblCreateTitle enters Create mode", way)
            << "lblCreateTitle" << false << "First, select the source file."
            << "Yes"
            << "No" << byReader;
        // The caption of the current mode changes nothing; its toggle would reset the mode.
        QTest::addRow("%s: lblApplyTitle in Apply mode", way)
            << "lblApplyTitle" << true << askingForPatch << "Yes"
            << "No" << byReader;
        QTest::addRow("%s: lblBackup flips and stores Backup", way)
            << "lblBackup" << true << askingForPatch << "No"
            << "No" << byReader;
        QTest::addRow("%s: lblMulti flips and stores Multi", way)
            << "lblMulti" << true << askingForPatch << "Yes"
            << "Yes" << byReader;
    }
}

void KeyboardAndReaderTest::captions_runTheirOwnClickFromKeyboardAndReader() {
    QFETCH(QString, caption);
    QFETCH(bool, applyMode);
    QFETCH(QString, status);
    QFETCH(QString, backup);
    QFETCH(QString, multi);
    QFETCH(bool, byReader);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&harness.window()));
    harness.run({"choose:game.smc", "fbnFile"});

    if (byReader) {
        QAccessibleInterface* reader =
            QAccessible::queryAccessibleInterface(harness.window().findChild<QWidget*>(caption));
        QVERIFY(reader);
        QCOMPARE(reader->role(), QAccessible::Button);
        QVERIFY(!reader->text(QAccessible::Name).isEmpty());
        QCOMPARE(reader->actionInterface()->actionNames(),
                 QStringList{QAccessibleActionInterface::pressAction()});
        reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    } else {
        QVERIFY2(tabTo(harness.window(), caption), qPrintable(caption));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    }

    QCOMPARE(harness.applyMode(), applyMode);
    QCOMPARE(harness.status(), status);
    QCOMPARE(setting(harness, "Backup"), backup);
    QCOMPARE(setting(harness, "Multi"), multi);
    // Entering the mode that was current keeps the choice made so far.
    if (caption == u"lblApplyTitle")
        QCOMPARE(harness.nameLabels().constFirst(), "game.smc");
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
    QCOMPARE(shown->text(), whole);
    const QString drawn = shown->shownText();
    QVERIFY2(drawn.contains(QChar(0x2026)), qPrintable(drawn));
    QVERIFY(whole.startsWith(drawn.section(QChar(0x2026), 0, 0)));
    QVERIFY2(drawn.endsWith(whole.right(15)), qPrintable(drawn));
    QCOMPARE(tooltipOf(shown), whole);
}

QTEST_MAIN(KeyboardAndReaderTest)
#include "KeyboardAndReaderTest.moc"
