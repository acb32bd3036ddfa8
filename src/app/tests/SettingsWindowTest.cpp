/*
 * Checks how options, window position and the .ips association travel between the window, the
 * settings store and the desktop's mimeapps.list. A test may first put values into the store, then
 * calls load(), clicks or moves the window, and reads the result back from the store or the file.
 * Values meant to affect the start must be written before load(). Further tests damage the store,
 * lock it from a second process, put a folder in its place or start in a sandbox, and check that
 * the window stays usable and which settings survive.
 */
#include "WindowHarness.h"
#include "controls/ClickableLabel.h"
#include "controls/ImageButton.h"
#include "platform/registry/HostRegistry.h"
#include "settings/StoredSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTest>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace mendrel;
using mendrel::testing::WindowHarness;
using registry::kHkeyClassesRoot;
using registry::kHkeyLocalMachine;

namespace {

const QString kQuestion =
    QStringLiteral("Are you sure you want to do this? If you uncheck this option,\r\n"
                   "Mendrel will not be launched anymore if you double-click an .ips file.");

// Reads the value from the store itself, not from the window, so a test can tell a change that was
// saved from one that is merely shown. A value that was not stored comes back empty, which
// missingTool_storesNoPosition relies on.
QString setting(const WindowHarness& harness, const char* name) {
    return QString::fromStdString(
        harness.regKeys().readRegString(kHkeyLocalMachine, kSettingsKey, name));
}

void store(WindowHarness& harness, const char* name, const QString& text) {
    harness.regKeys().writeRegString(kHkeyLocalMachine, kSettingsKey, name, text.toStdString());
}

// The class stored for .ips is "Mendrel.IpsPatch" while the association is on and a single space
// once it is switched off.
QString ipsClass(const WindowHarness& harness) {
    return QString::fromStdString(harness.regKeys().readRegString(kHkeyClassesRoot, ".ips", ""));
}

// A file that cannot be opened gives an empty string, so a missing mimeapps.list and an empty one
// look the same to the tests.
QString mimeapps(const WindowHarness& harness) {
    QFile file(harness.homeFolder() + "/config/mimeapps.list");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Whether mimeapps.list makes Mendrel the default opener of patches.
bool isDefaultOpener(const QString& mimeapps) {
    // Remembers the latest group header, because the same key can also stand under [Removed
    // Associations]. There "application/x-ips-patch=io.github.mendrel.Mendrel.desktop;" means the
    // opposite, and the answer must be false.
    QString group;
    for (const QString& line : mimeapps.split(u'\n')) {
        if (line.startsWith(u'['))
            group = line;
        else if (group == u"[Default Applications]" &&
                 line.startsWith(u"application/x-ips-patch=") &&
                 line.contains(u"io.github.mendrel.Mendrel"))
            return true;
    }
    return false;
}

// The full screen, not the part left free by panels: the expected window positions are worked out
// from this size.
QSize screenSize() {
    return QGuiApplication::primaryScreen()->geometry().size();
}

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void firstStart_usesTheDefaultsAndRegistersSilently();
    void storedOptions_setTheToggles();
    void associateNo_atStart_clearsTheClassWithoutAsking();
    void position_isRestored_data();
    void position_isRestored();
    void position_isStoredOnClose_data();
    void position_isStoredOnClose();
    void position_andOptions_surviveARestart();
    void missingTool_storesNoPosition();
    void damagedStore_keepsWhatCanBeReadAndNeverReassociates_data();
    void damagedStore_keepsWhatCanBeReadAndNeverReassociates();
    void lockedStore_doesNotHoldTheWindow();
    void storeThatCannotBeOpened_leavesTheDefaults();
    void optionClicks_storeTheOption_data();
    void optionClicks_storeTheOption();
    void switchingOffTheAssociation_asksFirst_data();
    void switchingOffTheAssociation_asksFirst();
    void switchingTheAssociationOnAgain_asksNothing();
    void inASandbox_theAssociationIsNotOffered();
};

void SettingsWindowTest::firstStart_usesTheDefaultsAndRegistersSilently() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());

    const MainWindowControls& c = harness.window().controls();
    QVERIFY(c.fbnAssoc->isChecked());
    QVERIFY(c.fbnBackup->isChecked());
    QVERIFY(!c.fbnMulti->isChecked());
    // The defaults are not just shown but written to the store by the start itself, before the
    // user has clicked anything.
    QCOMPARE(setting(harness, "Associate"), "Yes");
    QCOMPARE(setting(harness, "Backup"), "Yes");
    QCOMPARE(setting(harness, "Multi"), "No");
    QVERIFY(setting(harness, "Copyright").contains("Brask"));
    QCOMPARE(ipsClass(harness), "Mendrel.IpsPatch");
    QVERIFY(
        mimeapps(harness).contains("application/x-ips-patch=io.github.mendrel.Mendrel.desktop"));
    QVERIFY(harness.dialogs().messages().isEmpty());
    // The space left beside the window's frame; half of it on either side centres the window.
    // Whole-number division drops an odd pixel, so 1001 spare pixels put the window at 500.
    const QSize free = screenSize() - harness.window().frameGeometry().size();
    QCOMPARE(harness.window().pos(), QPoint(free.width() / 2, free.height() / 2));
}

void SettingsWindowTest::storedOptions_setTheToggles() {
    WindowHarness harness(FAKE_UIPS);
    // Both values are the opposite of the defaults, so a window that ignored the store would fail.
    // The stored texts are read again afterwards to show that loading did not write the defaults
    // over them.
    store(harness, "Backup", "No");
    store(harness, "Multi", "Yes");
    QVERIFY(harness.load());

    QVERIFY(!harness.window().controls().fbnBackup->isChecked());
    QVERIFY(harness.window().controls().fbnMulti->isChecked());
    QCOMPARE(setting(harness, "Backup"), "No");
    QCOMPARE(setting(harness, "Multi"), "Yes");
}

void SettingsWindowTest::associateNo_atStart_clearsTheClassWithoutAsking() {
    WindowHarness harness(FAKE_UIPS);
    store(harness, "Associate", "No");
    QVERIFY(harness.load());

    QVERIFY(!harness.window().controls().fbnAssoc->isChecked());
    QVERIFY(harness.dialogs().messages().isEmpty());
    // Starting with "No" clears the class by writing a single space. The question about switching
    // off belongs to the user's click and must not appear here.
    QCOMPARE(ipsClass(harness), " ");
    QCOMPARE(setting(harness, "Associate"), "No");
}

// Positions are stored at 15 units to the pixel: 1500 / 15 = 100 and 750 / 15 = 50. Results
// outside the screen are pulled back to its edges, so -3000, which would be pixel -200, becomes 0,
// and 999999, which would be 66666, becomes the last place where the whole frame still fits.
void SettingsWindowTest::position_isRestored_data() {
    QTest::addColumn<QString>("left"); // "" for missing
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("expectedX"); // "centre", "far" (against the far edge) or pixels
    QTest::addColumn<QString>("expectedY");

    QTest::newRow("nothing stored") << ""
                                    << ""
                                    << "centre"
                                    << "centre";
    QTest::newRow("both stored") << "1500"
                                 << "750"
                                 << "100"
                                 << "50";
    // The two axes are handled apart: a missing Left centres the window across while the stored
    // Top still counts.
    QTest::newRow("only Top stored") << ""
                                     << "750"
                                     << "centre"
                                     << "50";
    // Text that is not a number counts as 0. It is not treated like a missing value, which would
    // centre the window.
    QTest::newRow("letters only") << "abc"
                                  << "xyz"
                                  << "0"
                                  << "0";
    QTest::newRow("negative") << "-3000"
                              << "-15"
                              << "0"
                              << "0";
    QTest::newRow("past the far edge") << "999999"
                                       << "999999"
                                       << "far"
                                       << "far";
}

void SettingsWindowTest::position_isRestored() {
    QFETCH(QString, left);
    QFETCH(QString, top);
    QFETCH(QString, expectedX);
    QFETCH(QString, expectedY);
    WindowHarness harness(FAKE_UIPS);
    // An empty column leaves the value out of the store altogether instead of storing an empty
    // text.
    if (!left.isEmpty())
        store(harness, "Left", left);
    if (!top.isEmpty())
        store(harness, "Top", top);

    QVERIFY(harness.load());

    const QSize free = screenSize() - harness.window().frameGeometry().size();
    // Turns a column's word into pixels: "centre" is half the spare space, "far" all of it, which
    // puts the frame against the right or lower edge. Other texts are plain pixel numbers.
    const auto expected = [](const QString& text, int freeExtent) {
        return text == u"centre" ? freeExtent / 2 : text == u"far" ? freeExtent : text.toInt();
    };
    QCOMPARE(harness.window().pos(),
             QPoint(expected(expectedX, free.width()), expected(expectedY, free.height())));
}

// The reverse of position_isRestored_data: 100 * 15 = 1500 and 50 * 15 = 750. Pixel 0 and places
// off the screen are stored as 1, so neither 0 nor a negative number reaches the store in these
// rows.
void SettingsWindowTest::position_isStoredOnClose_data() {
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("top");
    QTest::newRow("on screen") << QPoint(100, 50) << "1500"
                               << "750";
    QTest::newRow("at the edge") << QPoint(0, 0) << "1"
                                 << "1";
    QTest::newRow("off screen") << QPoint(-40, -20) << "1"
                                << "1";
}

void SettingsWindowTest::position_isStoredOnClose() {
    QFETCH(QPoint, place);
    QFETCH(QString, left);
    QFETCH(QString, top);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.window().move(place);

    QVERIFY(harness.window().close());

    QCOMPARE(setting(harness, "Left"), left);
    QCOMPARE(setting(harness, "Top"), top);
}

void SettingsWindowTest::position_andOptions_surviveARestart() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.window().move(120, 80);
    // One option is changed by its toggle and the other by its caption, each away from its
    // default. A restart that fell back to the defaults would therefore be noticed.
    harness.run({"fbnMulti", "lblBackup"});

    // load() has to be called again after the restart. The position makes the whole round trip:
    // 120 and 80 pixels are stored as 1800 and 1200 and come back as the same pixels.
    harness.restart();
    QVERIFY(harness.load());

    QCOMPARE(harness.window().pos(), QPoint(120, 80));
    QVERIFY(harness.window().controls().fbnMulti->isChecked());
    QVERIFY(!harness.window().controls().fbnBackup->isChecked());
}

void SettingsWindowTest::missingTool_storesNoPosition() {
    WindowHarness harness(QString{});
    // Left is stored beforehand and Top is not, which covers both ways to go wrong: a failed start
    // must neither overwrite a stored position nor create a missing one.
    store(harness, "Left", "1500");
    QVERIFY(!harness.load());
    QCOMPARE(setting(harness, "Left"), "1500");
    QCOMPARE(setting(harness, "Top"), QString());
}

// The first row damages four bytes at offset 4096 and expects the options to be read back. The
// second starts at offset 0 and ruins the whole file, so nothing can be recovered and the defaults
// apply.
void SettingsWindowTest::damagedStore_keepsWhatCanBeReadAndNeverReassociates_data() {
    QTest::addColumn<int>("damageAt"); // the first byte overwritten
    QTest::addColumn<int>("damageSize");
    QTest::addColumn<bool>("kept"); // the stored options were read back
    QTest::newRow("the keys table's page header") << 4096 << 4 << true;
    QTest::newRow("the whole file") << 0 << 1 << false;
}

// A damaged store is set aside and a fresh one keeps what could be read of it. The association
// the user switched off stays off whether or not that was read back, and the status line tells
// once when settings were lost.
void SettingsWindowTest::damagedStore_keepsWhatCanBeReadAndNeverReassociates() {
    QFETCH(int, damageAt);
    QFETCH(int, damageSize);
    QFETCH(bool, kept);
    WindowHarness harness(FAKE_UIPS);
    const QString path = harness.homeFolder() + "/registry.sqlite3";
    {
        // Stored by an earlier run, which switched the association off.
        const auto earlier = registry::openHostRegistry();
        // Ends with this block, as does the registry it works on, so the store is no longer in use
        // here when its file is overwritten below.
        RegKeys regKeys(*earlier);
        regKeys.writeRegString(kHkeyClassesRoot, ".ips", "", " ");
        for (const auto& [name, text] :
             {std::pair{"Associate", "No"}, std::pair{"Backup", "No"}, std::pair{"Multi", "Yes"}})
            regKeys.writeRegString(kHkeyLocalMachine, kSettingsKey, name, text);
    }
    // This local file hides the store() helper for the rest of the test.
    QFile store(path);
    QVERIFY(store.open(QIODevice::ReadWrite));
    const qint64 size = store.size();
    QVERIFY(store.seek(damageAt));
    // With the first row this writes 4 bytes and the next line writes none. With the second row it
    // writes 1 byte at the start and the next line adds `size` more, which covers the old content
    // completely and runs one byte past its end.
    store.write(QByteArray(damageSize ? damageSize : int(size), '\x5a'));
    store.write(QByteArray(damageAt == 0 ? int(size) : 0, '\x5a'));
    store.close();

    QVERIFY(harness.load());

    const MainWindowControls& c = harness.window().controls();
    QVERIFY(!c.fbnAssoc->isChecked());
    QVERIFY(!isDefaultOpener(mimeapps(harness)));
    QCOMPARE(setting(harness, "Associate"), "No");
    // Backup was stored as "No" and Multi as "Yes", both against the defaults. Options read back
    // thus give off and on, and lost ones give on and off. Associate has to be "No" in both rows,
    // although its default is "Yes".
    QCOMPARE(c.fbnBackup->isChecked(), !kept);
    QCOMPARE(c.fbnMulti->isChecked(), kept);
    const QStringList setAside =
        QDir(harness.homeFolder()).entryList({"registry.sqlite3.damaged-*"}, QDir::Files);
    // Exactly one file set aside: the damaged store was kept, and kept once. Its full name is
    // needed for the status text below.
    QCOMPARE(setAside.size(), 1);
    const QString lost = "Mendrel's settings file was damaged and set aside as " +
                         setAside.constFirst() + "; some settings were lost. ";
    QCOMPARE(harness.status(), (kept ? QString() : lost) + "First, select the file to patch.");
}

// Another program holding the store (BEGIN EXCLUSIVE) costs the window a moment, not a call's
// timeout for each setting; the user is told, and what they change reaches the store once it is
// free.
void SettingsWindowTest::lockedStore_doesNotHoldTheWindow() {
    WindowHarness harness(FAKE_UIPS);
    // Creates the store's file before the second process opens it, and gives Multi a known value
    // that the click below changes.
    store(harness, "Multi", "No");
    int release[2];
    int locked[2];
    // Two pipes, one for each direction: `locked` carries the child's report that it holds the
    // lock, and `release` carries the parent's word to let go.
    QCOMPARE(::pipe(release), 0);
    QCOMPARE(::pipe(locked), 0);
    const QByteArray path = QFile::encodeName(harness.homeFolder() + "/registry.sqlite3");
    // The lock has to belong to another process, as it would with another program. The path is
    // encoded before the fork, so the child needs little more than SQLite and the pipes. It leaves
    // through _exit(), which skips the cleanup of Qt and the test that belongs to the parent.
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Ends with the test, however the test ends: it holds no end of the pipes but its own.
        ::close(release[1]);
        ::close(locked[0]);
        sqlite3* db = nullptr;
        // Reports 'y' only if both the opening and the lock succeeded, so a failure shows up in
        // the parent as 'n' and not as a wait without end.
        const char held =
            sqlite3_open(path.constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK
                ? 'y'
                : 'n';
        char go = 0;
        // read() blocks until the parent writes its byte, and the lock is held all that time. If
        // the parent ends without writing, read() returns 0 because no writing end is left, and
        // the child ends too. That works only because the child closed its own copy of release[1].
        const bool told = ::write(locked[1], &held, 1) == 1 && ::read(release[0], &go, 1) == 1;
        sqlite3_close(db);
        ::_exit(told ? 0 : 1);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char held = 0;
    // Waits for the child's report, so loading starts only when the lock is really in place.
    QCOMPARE(::read(locked[0], &held, 1), 1);
    QCOMPARE(held, 'y');

    QElapsedTimer loading;
    loading.start();
    QVERIFY(harness.load());
    harness.run({"fbnMulti"});
    // The limit covers both the start and the click, since reading the settings and saving a
    // change each meet the locked store.
    QVERIFY2(loading.elapsed() < 3000, qPrintable(QString::number(loading.elapsed())));
    QCOMPARE(harness.status(), "Another program holds Mendrel's settings: changes are kept until "
                               "it lets go. First, select the file to patch.");
    // The window follows the click at once, although the change cannot be stored yet.
    QVERIFY(harness.window().controls().fbnMulti->isChecked());

    QCOMPARE(::write(release[1], "g", 1), 1);
    // The child closes its database before it ends, which drops the lock. Waiting for its end
    // makes sure the store is free when Multi is read below; without it the check would race with
    // the child.
    QCOMPARE(::waitpid(holder, nullptr, 0), holder);
    ::close(release[1]);
    ::close(locked[0]);
    QCOMPARE(setting(harness, "Multi"), "Yes");
}

void SettingsWindowTest::storeThatCannotBeOpened_leavesTheDefaults() {
    WindowHarness harness(FAKE_UIPS);
    // A folder where the store should be cannot be opened as one, not even by root.
    QVERIFY(QDir(harness.homeFolder()).mkdir("registry.sqlite3"));

    QVERIFY(harness.load());
    harness.run({"fbnMulti"});

    // The window falls back to the defaults and the options can still be clicked. The change lives
    // in the window alone, so reading it back gives nothing, and no message box appears. Closing
    // must work as well, even though the position has nowhere to go.
    QVERIFY(harness.window().controls().fbnAssoc->isChecked());
    QVERIFY(harness.window().controls().fbnMulti->isChecked());
    QCOMPARE(setting(harness, "Multi"), QString());
    QVERIFY(harness.dialogs().messages().isEmpty());
    QVERIFY(harness.window().close());
}

void SettingsWindowTest::optionClicks_storeTheOption_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("valueName");
    QTest::newRow("Backup off by its toggle")
        << QStringList{"fbnBackup"} << "fbnBackup" << false << "Backup";
    QTest::newRow("Backup off by its caption")
        << QStringList{"lblBackup"} << "fbnBackup" << false << "Backup";
    // Toggle and caption act on the same option, so one click on each brings it back to where it
    // started. Backup starts on and Multi off, which is why a single click gives opposite results
    // for the two.
    QTest::newRow("Backup off and on")
        << QStringList{"fbnBackup", "lblBackup"} << "fbnBackup" << true << "Backup";
    QTest::newRow("Multi on by its toggle")
        << QStringList{"fbnMulti"} << "fbnMulti" << true << "Multi";
    QTest::newRow("Multi on by its caption")
        << QStringList{"lblMulti"} << "fbnMulti" << true << "Multi";
    QTest::newRow("Multi on and off")
        << QStringList{"lblMulti", "fbnMulti"} << "fbnMulti" << false << "Multi";
}

void SettingsWindowTest::optionClicks_storeTheOption() {
    QFETCH(QStringList, clicks);
    QFETCH(QString, toggle);
    QFETCH(bool, checked);
    QFETCH(QString, valueName);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());

    harness.run(clicks);

    QCOMPARE(harness.window().findChild<ImageButton*>(toggle)->isChecked(), checked);
    QCOMPARE(setting(harness, qPrintable(valueName)), checked ? "Yes" : "No");
}

void SettingsWindowTest::switchingOffTheAssociation_asksFirst_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("answer");
    // Two controls and two answers make four rows, named like "fbnAssoc, yes".
    for (const char* control : {"fbnAssoc", "lblAssoc"}) {
        for (const char* answer : {"yes", "no"})
            QTest::addRow("%s, %s", control, answer) << control << answer;
    }
}

void SettingsWindowTest::switchingOffTheAssociation_asksFirst() {
    QFETCH(QString, control);
    QFETCH(QString, answer);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());

    // The answer is prepared before the click, because the question comes up while the click is
    // being handled.
    harness.run({"answer:" + answer, control});

    QCOMPARE(harness.dialogs().messages().size(), 1);
    const auto& question = harness.dialogs().messages().constFirst();
    QCOMPARE(question.text, kQuestion);
    QCOMPARE(question.title, "Mendrel - Please confirm");
    QCOMPARE(question.kind, MessageKind::ConfirmNo);
    // Answering "no" must leave everything as it was: toggle, stored option, class and
    // mimeapps.list. All checks below derive from this one value.
    const bool kept = answer == u"no";
    QCOMPARE(harness.window().controls().fbnAssoc->isChecked(), kept);
    QCOMPARE(setting(harness, "Associate"), kept ? "Yes" : "No");
    QCOMPARE(ipsClass(harness), kept ? "Mendrel.IpsPatch" : " ");
    // Switched off, the entry is listed among the removed associations, no longer the default.
    QCOMPARE(
        mimeapps(harness).contains(
            "[Default Applications]\napplication/x-ips-patch=io.github.mendrel.Mendrel.desktop\n"),
        kept);
    // The text searched for joins the group's header with the entry right below it, so the same
    // entry under another header does not count.
    QCOMPARE(mimeapps(harness).contains("[Removed Associations]\napplication/x-ips-patch="
                                        "io.github.mendrel.Mendrel.desktop;\n"),
             !kept);
    // The file type's keys stay for the next registration.
    QCOMPARE(harness.regKeys().readRegString(kHkeyClassesRoot, "Mendrel.IpsPatch", ""),
             std::string("Mendrel Ips Patch"));
}

void SettingsWindowTest::switchingTheAssociationOnAgain_asksNothing() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run({"answer:yes", "fbnAssoc"});

    harness.run({"lblAssoc"});

    // The one message is the question from switching off in the step before; switching on added
    // none.
    QCOMPARE(harness.dialogs().messages().size(), 1);
    QVERIFY(harness.window().controls().fbnAssoc->isChecked());
    QCOMPARE(setting(harness, "Associate"), "Yes");
    QCOMPARE(ipsClass(harness), "Mendrel.IpsPatch");
}

// Inside Flatpak the package's own entry makes Mendrel the opener; the option is neither shown
// nor written to the desktop, while the other options work as everywhere.
void SettingsWindowTest::inASandbox_theAssociationIsNotOffered() {
    WindowHarness harness(FAKE_UIPS);
    // Must come before load(), since the start itself decides whether the association is offered
    // and registered.
    harness.restartInSandbox();
    QVERIFY(harness.load());

    const MainWindowControls& c = harness.window().controls();
    QVERIFY(!c.fbnAssoc->isVisible());
    QVERIFY(!c.lblAssoc->isVisible());
    // Makes the two checks above meaningful: in a window that was not shown at all, isVisible()
    // would be false for these controls too.
    QVERIFY(c.fbnBackup->isVisible());
    // On a normal first start this file names Mendrel as the opener. Here it must stay empty or
    // missing, and the folder for desktop entries must not have been created either.
    QCOMPARE(mimeapps(harness), QString());
    QVERIFY(!QFile::exists(harness.homeFolder() + "/data/applications"));
    harness.run({"fbnBackup"});
    QCOMPARE(setting(harness, "Backup"), "No");
    QVERIFY(harness.dialogs().messages().isEmpty());
}

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
