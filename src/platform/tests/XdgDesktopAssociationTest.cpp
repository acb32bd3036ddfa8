/*
 * The association is switched on and off here against real files in a temporary folder. Before
 * every test row init() builds a program file, a link to it in a bin folder and a mimeapps.list,
 * then points PATH and three XDG variables at them; cleanup() undoes this afterwards. The tests
 * call makeDefaultHandler() and removeDefaultHandler() and read back the desktop entry and
 * mimeapps.list. The environment is shared by the whole process, so it must be set before an
 * association object is created.
 */
#include "platform/XdgDesktopAssociation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mendrel;

namespace {

// Compared as a whole line. The Removed Associations section holds the same text with a semicolon
// at the end, which therefore does not count as a match.
const QString kDefaultLine =
    QStringLiteral("application/x-ips-patch=io.github.mendrel.Mendrel.desktop");
const QString kOtherDefault = QStringLiteral("text/plain=an-editor.desktop");
const QString kUserEntry = QStringLiteral("data/applications/") + kDesktopEntryName;
const QString kSystemEntry = QStringLiteral("system/applications/") + kDesktopEntryName;
// This opening comment tells an entry the program wrote itself from one installed by a package or
// by hand.
const QString kOwnEntryStart = QStringLiteral("# Written by Mendrel");

} // namespace

// The association on real files: a private home, a private system data folder and PATH.
class XdgDesktopAssociationTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void uninstalledCopy_writesItsOwnEntryAndTakesItAwayAgain();
    void replacedDefault_comesBackWhenSwitchedOff();
    void installedEntry_decidesWhetherAnOwnEntryIsNeeded_data();
    void installedEntry_decidesWhetherAnOwnEntryIsNeeded();

private:
    QString path(const QString& relative) const { return m_root->filePath(relative); }
    QString read(const QString& relative) const;
    void write(const QString& relative, const QString& text) const;

    // One test object serves all the tests, so the folder is held by pointer: init() makes a new
    // one and cleanup() deletes it with its files.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_program;
    QByteArray m_path;
};

// A file that is missing and one that is empty both read as empty text; where the difference
// matters, ask QFile::exists().
QString XdgDesktopAssociationTest::read(const QString& relative) const {
    QFile file(path(relative));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void XdgDesktopAssociationTest::write(const QString& relative, const QString& text) const {
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile file(path(relative));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

void XdgDesktopAssociationTest::init() {
    m_root = std::make_unique<QTemporaryDir>();
    // The space in the folder name makes the quotes around the Exec path necessary, and the tests
    // look for them.
    m_program = path("my apps/mendrel");
    write("my apps/mendrel", "#!/bin/sh\n");
    // Without the execute permission a search of PATH would pass the program over.
    QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The way a package puts the program on PATH: a link in a bin folder.
    QDir().mkpath(path("bin"));
    QFile::link(m_program, path("bin/mendrel"));
    write("config/mimeapps.list", "[Default Applications]\n" + kOtherDefault + '\n');

    m_path = qgetenv("PATH");
    // The private bin folder comes first, so the name mendrel leads here even on a machine that
    // has the program installed.
    qputenv("PATH", path("bin").toLocal8Bit() + ':' + m_path);
    qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
    // Replaces the system folders instead of adding to them, which keeps entries installed on the
    // test machine out of the result.
    qputenv("XDG_DATA_DIRS", path("system").toLocal8Bit());
}

void XdgDesktopAssociationTest::cleanup() {
    qputenv("PATH", m_path);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
        qunsetenv(variable);
    m_root.reset();
}

void XdgDesktopAssociationTest::uninstalledCopy_writesItsOwnEntryAndTakesItAwayAgain() {
    XdgDesktopAssociation association;
    association.makeDefaultHandler(m_program);

    const QString entry = read(kUserEntry);
    QVERIFY2(entry.contains("\nExec=\"" + m_program + "\" %f\n"), qPrintable(entry));
    const QStringList defaults = read("config/mimeapps.list").split(u'\n');
    QVERIFY(defaults.contains(kDefaultLine));
    QVERIFY(defaults.contains(kOtherDefault));

    association.removeDefaultHandler(m_program);
    QVERIFY(!QFile::exists(path(kUserEntry)));
    // Compared in full: the other program's default survives, and the patch type moves to the
    // removed list, so the desktop does not offer the program again by itself.
    QCOMPARE(read("config/mimeapps.list"), "[Default Applications]\n" + kOtherDefault +
                                               "\n\n[Removed Associations]\n" + kDefaultLine +
                                               ";\n");
}

// The user had chosen another program for patches before Mendrel's first start: switching the
// association off gives the choice back, across restarts in between.
void XdgDesktopAssociationTest::replacedDefault_comesBackWhenSwitchedOff() {
    write("config/mimeapps.list",
          "[Default Applications]\napplication/x-ips-patch=other.desktop;\n");

    // A fresh object for each call plays a restart, so the replaced default must be kept on disk.
    // The second call finds Mendrel as the current default and must not remember that in place of
    // other.desktop.
    XdgDesktopAssociation().makeDefaultHandler(m_program);
    XdgDesktopAssociation().makeDefaultHandler(m_program);
    QVERIFY(read("config/mimeapps.list").split(u'\n').contains(kDefaultLine));
    XdgDesktopAssociation().removeDefaultHandler(m_program);

    const QStringList lines = read("config/mimeapps.list").split(u'\n');
    QVERIFY(lines.contains("application/x-ips-patch=other.desktop;"));
    QVERIFY(!lines.contains(kDefaultLine));
    // Nothing kept for the way back may be left over. A folder that does not exist lists as empty
    // too.
    QCOMPARE(QDir(path("config/mendrel")).entryList(QDir::Files), QStringList{});
}

void XdgDesktopAssociationTest::installedEntry_decidesWhetherAnOwnEntryIsNeeded_data() {
    QTest::addColumn<QString>("systemExec"); // empty: no entry installed for everybody
    QTest::addColumn<QString>("userText");   // what the user's folder holds before
    QTest::addColumn<bool>("ownEntry");      // whether an entry of our own is there after
    // Starts with the program's own mark and names a program that does not exist, like the
    // leftover of a copy since deleted.
    const QString stale = "# Written by Mendrel for a copy that is not installed; Mendrel "
                          "removes it\n# again when it no longer opens .ips files.\n"
                          "[Desktop Entry]\nExec=/gone/mendrel %f\n";
    const QString userInstalled = "[Desktop Entry]\nExec=/home/me/.local/bin/mendrel %f\n";

    QTest::newRow("installed, started by its name on PATH") << "mendrel"
                                                            << "" << false;
    // The rows are built before init() has made the folder, so @ holds its place until the test
    // runs.
    QTest::newRow("installed, started by the path of its link") << "@bin/mendrel"
                                                                << "" << false;
    QTest::newRow("installed, another copy runs") << "/usr/bin/mendrel"
                                                  << "" << true;
    QTest::newRow("installed, an entry of an earlier uninstalled copy goes")
        << "mendrel" << stale << false;
    QTest::newRow("an entry of an earlier uninstalled copy is rewritten") << "" << stale << true;
    QTest::newRow("installed for the user by hand, never replaced") << "" << userInstalled << false;
}

void XdgDesktopAssociationTest::installedEntry_decidesWhetherAnOwnEntryIsNeeded() {
    QFETCH(QString, systemExec);
    QFETCH(QString, userText);
    QFETCH(bool, ownEntry);
    // With the folder /tmp/x, "@bin/mendrel" becomes "/tmp/x/bin/mendrel"; a value without @ is
    // written unchanged.
    if (!systemExec.isEmpty())
        write(kSystemEntry,
              "[Desktop Entry]\nExec=" + systemExec.replace("@", m_root->path() + u'/') + " %f\n");
    if (!userText.isEmpty())
        write(kUserEntry, userText);

    XdgDesktopAssociation association;
    association.makeDefaultHandler(m_program);

    const QString user = read(kUserEntry);
    QCOMPARE(user.startsWith(kOwnEntryStart), ownEntry);
    // Where no own entry is expected, the user's file must be exactly as before, or still absent.
    // The stale text, known by its leading #, is left out because it has to disappear.
    if (ownEntry)
        QVERIFY2(user.contains("\nExec=\"" + m_program + "\" %f\n"), qPrintable(user));
    else if (!userText.startsWith(u'#'))
        QCOMPARE(user, userText);
    QVERIFY(read("config/mimeapps.list").split(u'\n').contains(kDefaultLine));
    // The entry installed for everybody is never the program's to delete.
    if (!systemExec.isEmpty())
        QVERIFY(read(kSystemEntry).contains("Exec="));

    association.removeDefaultHandler(m_program);
    // Switching off removes only an entry bearing the program's mark; one installed by hand must
    // come through both calls unchanged.
    QVERIFY(!read(kUserEntry).startsWith(kOwnEntryStart));
    if (!userText.startsWith(u'#'))
        QCOMPARE(read(kUserEntry), userText);
    QVERIFY(!read("config/mimeapps.list").split(u'\n').contains(kDefaultLine));
}

QTEST_GUILESS_MAIN(XdgDesktopAssociationTest)
#include "XdgDesktopAssociationTest.moc"
