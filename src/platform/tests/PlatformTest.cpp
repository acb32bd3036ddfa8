/*
 * Checks the desktop-facing helpers with plain values: strings go in and the returned text is
 * compared, while the font and sandbox checks use temporary folders instead of the real system. Qt
 * Test runs each slot by itself, once for every row of the slot's "_data" partner where there is
 * one, so the tests need no order among themselves. Dialog filters are checked twice, first as
 * text and then by giving the converted filter to GTK's own matcher. Program paths are likewise
 * compared with exact Exec lines and then written and read back. The one state shared by the whole
 * process is the environment, which the font test changes and puts back.
 */
#include "platform/FileDialogFilter.h"
#include "platform/Fonts.h"
#include "platform/HostEnvironment.h"
#include "platform/XdgDesktopAssociation.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

using namespace mendrel;

class PlatformTest : public QObject {
    Q_OBJECT

private slots:
    void tahoma_isFoundThroughTheXdgDataFolders();
    void flatpakSandbox_isToldByItsInfoFile();
    void dialogFilter_becomesQtNameFilters_data();
    void dialogFilter_becomesQtNameFilters();
    void gtkFileDialog_listsFilesWhateverTheLetterCase_data();
    void gtkFileDialog_listsFilesWhateverTheLetterCase();
    void mimeapps_association_data();
    void mimeapps_association();
    void execCommand_quotesOnlyWhatNeedsIt_data();
    void execCommand_quotesOnlyWhatNeedsIt();
    void execCommand_readsBackAsTheSameProgram_data();
    void execCommand_readsBackAsTheSameProgram();
};

// The input alternates labels and pattern lists, all separated by "|", so four fields give two
// name filters. Within a list the patterns are separated by semicolons on the way in and by single
// spaces on the way out.
void PlatformTest::dialogFilter_becomesQtNameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one entry") << "Ips Patches|*.ips" << QStringList{"Ips Patches(*.[iI][pP][sS])"};
    QTest::newRow("several patterns, any letter case")
        << "Super Nintendo Roms|*.smc; *.swc; *.fig|Programs|*.exe"
        << QStringList{"Super Nintendo Roms(*.[sS][mM][cC] *.[sS][wW][cC] *.[fF][iI][gG])",
                       "Programs(*.[eE][xX][eE])"};
    // Only letters get a bracket pair: "*.n64" becomes "*.[nN]64".
    QTest::newRow("digits and signs stay as they are")
        << "Nintendo64 Roms|*.n64; *.v64" << QStringList{"Nintendo64 Roms(*.[nN]64 *.[vV]64)"};
    // "*.*" has to become "*", because as a glob it would demand a full stop and hide a file such
    // as README.
    QTest::newRow("all files matches names without a full stop")
        << "All files|*.*" << QStringList{"All files(*)"};
}

void PlatformTest::dialogFilter_becomesQtNameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(nameFiltersFromDialogFilter(filter), expected);
}

// A relocated or sandboxed Mendrel finds the font wherever its data folders are.
void PlatformTest::tahoma_isFoundThroughTheXdgDataFolders() {
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    const QTemporaryDir home, bundle, empty;
    // The font goes into the second folder of XDG_DATA_DIRS, behind an empty one, so the search
    // has to go on past a folder that lacks it.
    const QString font = bundle.filePath(QStringLiteral("wine/fonts/tahoma.ttf"));
    QVERIFY(QDir().mkpath(QFileInfo(font).path()));
    // An empty file is enough, since the test compares only the path that is found.
    QFile file(font);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Points at an empty folder, so that a font in the user's own data folder cannot be found in
    // place of the test's.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());

    qputenv("XDG_DATA_DIRS", (empty.path() + u':' + bundle.path()).toUtf8());
    const QString found = wineTahomaFile();
    qputenv("XDG_DATA_DIRS", empty.path().toUtf8());
    const QString missing = wineTahomaFile();

    // The environment is put back before the comparisons, because a failing QCOMPARE returns at
    // once and would leave the temporary folders set for the tests that follow.
    qputenv("XDG_DATA_HOME", dataHome);
    qputenv("XDG_DATA_DIRS", dataDirs);
    QCOMPARE(found, font);
    QCOMPARE(missing, QString());
}

// The same path is asked about before and after the file exists, so an answer remembered from the
// first call would fail the second check. The file is closed first, so its text is on disk by
// then.
void PlatformTest::flatpakSandbox_isToldByItsInfoFile() {
    const QTemporaryDir root;
    const QString info = root.filePath(QStringLiteral(".flatpak-info"));
    QVERIFY(!runsInFlatpakSandbox(info));
    QFile file(info);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("[Application]\nname=io.github.mendrel.Mendrel\n") > 0);
    file.close();
    QVERIFY(runsInFlatpakSandbox(info));
}

void PlatformTest::mimeapps_association_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("displaced"); // the default kept from switching on
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("displacedAfter");

    // Our default is written without a closing semicolon, while the entry under the removed
    // associations has one. The rows compare whole texts, so this difference counts.
    const QString ours = "application/x-ips-patch=io.github.mendrel.Mendrel.desktop\n";
    const QString removed =
        "[Removed Associations]\napplication/x-ips-patch=io.github.mendrel.Mendrel.desktop;\n";
    QTest::newRow("on: no file yet") << "" << true << ""
                                     << "[Default Applications]\n" + ours << "";
    QTest::newRow("on: other sections stay")
        << "[Added Associations]\ntext/plain=gedit.desktop;\n"
        << true << ""
        << "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours
        << "";
    // A new default goes directly under the section's heading, ahead of the entries already there.
    QTest::newRow("on: other defaults and comments stay")
        << "# mine\n[Default Applications]\ntext/plain=gedit.desktop\n"
        << true << ""
        << "# mine\n[Default Applications]\n" + ours + "text/plain=gedit.desktop\n"
        << "";
    // The old value is handed back exactly as it stood, semicolon included. Given again as
    // `displaced` when switching off, it can be restored unchanged.
    QTest::newRow("on: the user's default for patches is replaced and handed back")
        << "[Default Applications]\napplication/x-ips-patch=other.desktop;\nimage/png=eog.desktop\n"
        << true << ""
        << "[Default Applications]\n" + ours + "image/png=eog.desktop\n"
        << "other.desktop;";
    QTest::newRow("on twice: nothing changes, nothing is handed back")
        << "[Default Applications]\n" + ours << true << ""
        << "[Default Applications]\n" + ours << "";
    // The closing semicolon does not make the line another program's: it is rewritten without one
    // and nothing is reported as displaced. Otherwise switching off would later restore our own
    // entry as the user's choice.
    QTest::newRow("on: our line as xdg-mime writes it is not handed back")
        << "[Default Applications]\napplication/x-ips-patch=io.github.mendrel.Mendrel.desktop;\n"
        << true << ""
        << "[Default Applications]\n" + ours << "";
    // Our program was the only one in the removed list for this type, so the whole line goes, but
    // the heading and the text/plain line stay.
    QTest::newRow("on: no longer among the removed, other removals stay")
        << "[Default Applications]\n" + ours +
               "[Removed Associations]\napplication/x-ips-patch=io.github.mendrel.Mendrel.desktop;"
               "\ntext/plain=vim.desktop;\n"
        << true << ""
        << "[Default Applications]\n" + ours + "[Removed Associations]\ntext/plain=vim.desktop;\n"
        << "";
    // Switching off also lists our program as removed, since the desktop could otherwise still
    // offer it because of the MimeType line in its desktop entry.
    QTest::newRow("off: our line goes, our entry is removed")
        << "[Default Applications]\ntext/plain=gedit.desktop\n" + ours << false << ""
        << "[Default Applications]\ntext/plain=gedit.desktop\n\n" + removed << "";
    // The displaced default takes the place of our line, with its own semicolon kept.
    QTest::newRow("off: the replaced default comes back")
        << "[Default Applications]\n" + ours << false << "other.desktop;"
        << "[Default Applications]\napplication/x-ips-patch=other.desktop;\n\n" + removed << "";
    QTest::newRow("off: our line as xdg-mime writes it goes too")
        << "[Default Applications]\napplication/x-ips-patch=io.github.mendrel.Mendrel.desktop;\n"
        << false << ""
        << "[Default Applications]\n\n" + removed << "";
    QTest::newRow("off: another program's default is not ours to remove")
        << "[Default Applications]\napplication/x-ips-patch=other.desktop\n"
        << false << ""
        << "[Default Applications]\napplication/x-ips-patch=other.desktop\n\n" + removed << "";
    // A type has one line per section, so our entry is appended to its list: "old.desktop;" is
    // followed by ours on the same line.
    QTest::newRow("off: added to the removals already listed")
        << "[Removed Associations]\napplication/x-ips-patch=old.desktop;\n"
        << false << ""
        << "[Removed Associations]\napplication/x-ips-patch=old.desktop;"
           "io.github.mendrel.Mendrel.desktop;\n"
        << "";
}

void PlatformTest::mimeapps_association() {
    QFETCH(QString, before);
    QFETCH(bool, on);
    QFETCH(QString, displaced);
    QFETCH(QString, after);
    QFETCH(QString, displacedAfter);
    const MimeappsEdit edit = mimeappsWithAssociation(before, on, displaced);
    QCOMPARE(edit.text, after);
    QCOMPARE(edit.displacedDefault, displacedAfter);
}

void PlatformTest::execCommand_quotesOnlyWhatNeedsIt_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("execLine");
    QTest::newRow("plain path") << "/opt/mendrel/mendrel"
                                << "Exec=/opt/mendrel/mendrel %f";
    QTest::newRow("bare name") << "mendrel"
                               << "Exec=mendrel %f";
    QTest::newRow("spaces") << "/opt/my apps/mendrel"
                            << "Exec=\"/opt/my apps/mendrel\" %f";
    // Two layers of escaping add up here. Inside the quotes "$" needs one backslash, and the
    // desktop file's string rules then double that backslash, so the file holds two before "$". A
    // backslash in the path becomes two and then four.
    QTest::newRow("reserved characters")
        << "/opt/a$b\"c`d\\e/mendrel"
        << "Exec=\"/opt/a\\\\$b\\\\\"c\\\\`d\\\\\\\\e/mendrel\" %f";
    // GIO looks for the program before it turns "%%" into "%", so a per cent sign in the path
    // goes through the shell, which runs its first argument.
    QTest::newRow("per cent")
        << "/opt/100%/mendrel"
        << "Exec=/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" \\\\\"\\\\$@\\\\\"\" /opt/100%%/mendrel %f";
}

// The text is split into lines and each expected line must equal a whole one, so stray text before
// or after the command fails the test.
void PlatformTest::execCommand_quotesOnlyWhatNeedsIt() {
    QFETCH(QString, program);
    QFETCH(QString, execLine);
    const QStringList lines = desktopEntryText(program).split(u'\n');
    QVERIFY2(lines.contains(execLine), qPrintable(desktopEntryText(program)));
    QVERIFY(lines.contains("MimeType=application/x-ips-patch;"));
    QVERIFY(lines.contains("Icon=io.github.mendrel.Mendrel"));
}

void PlatformTest::execCommand_readsBackAsTheSameProgram_data() {
    QTest::addColumn<QString>("program");
    // Each path is its own row name, so a failure shows which one broke. Between them they hold
    // quotes, spaces, shell signs, look-alikes of field codes such as "%d", letters outside ASCII,
    // a tab and a line break.
    for (const char* program :
         {"/opt/mendrel/mendrel", "mendrel", "/home/me/my apps/mendrel", "/a'b/mendrel",
          "/a\"b/mendrel", "/a$HOME`x`/mendrel", "/back\\slash/mendrel", "/100%/mendrel",
          "/100 %d %%/it's \"$x\"/mendrel", "/a=b%/mendrel", "/Ünïcødé/日本/mendrel",
          "/tab\there/new\nline/mendrel", "/~user/#hash/(x)|y&z;*?<>/mendrel"})
        QTest::newRow(program) << QString::fromUtf8(program);
}

void PlatformTest::execCommand_readsBackAsTheSameProgram() {
    QFETCH(QString, program);
    // The field code is added as in the desktop entry, so the reader has to drop it as well as
    // undo the quoting and the doubled per cent signs.
    const QString exec = execCommand(program) + QStringLiteral(" %f");
    // A desktop entry keeps each value on one line, so a raw line break from the path would cut
    // the command short and turn the rest into a line of its own.
    QVERIFY2(!exec.contains(u'\n'), qPrintable(exec));
    QCOMPARE(programOfExecValue(exec), program);
}

namespace {

// GTK's own file filter, as the GTK platform theme's dialog builds one from a Qt name filter:
// every pattern between the parentheses added as a GTK pattern. GTK is loaded only here, so
// that the program and its other tests never depend on it.
class GtkFileFilter {
public:
    GtkFileFilter() {
        m_gtk = ::dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
        // Stops here because a null handle has a meaning of its own to dlsym in glibc: it searches
        // the libraries already loaded. The function pointers stay null instead.
        if (!m_gtk)
            return;
        m_new = reinterpret_cast<void* (*)()>(::dlsym(m_gtk, "gtk_file_filter_new"));
        m_addPattern = reinterpret_cast<void (*)(void*, const char*)>(
            ::dlsym(m_gtk, "gtk_file_filter_add_pattern"));
        m_filter =
            reinterpret_cast<int (*)(void*, const Info*)>(::dlsym(m_gtk, "gtk_file_filter_filter"));
    }

    // Looks at the three functions and not at the library handle, so a library that loads but
    // lacks one of them counts as unavailable too. `lists` calls them unchecked, so this must be
    // true first.
    bool isAvailable() const { return m_new && m_addPattern && m_filter; }

    // True when the dialog, showing `nameFilter`, lists a file of this name.
    bool lists(const QString& nameFilter, const QString& fileName) const {
        void* filter = m_new();
        // Takes the last parentheses, which must end the text: "Ips Patches(*.[iI][pP][sS])" gives
        // "*.[iI][pP][sS]". A label with parentheses of its own does not disturb this.
        const QRegularExpression patterns(QStringLiteral("\\(([^)]*)\\)$"));
        const QString list = patterns.match(nameFilter).captured(1);
        // GTK lists a file when at least one of the added patterns matches it.
        for (const QString& pattern : list.split(u' ', Qt::SkipEmptyParts))
            m_addPattern(filter, pattern.toUtf8().constData());
        // Kept in a variable because `info` holds only a pointer into these bytes, which must last
        // until GTK has answered.
        const QByteArray name = fileName.toUtf8();
        const Info info{kDisplayName, nullptr, nullptr, name.constData(), nullptr};
        return m_filter(filter, &info) != 0;
    }

private:
    // GtkFileFilterInfo, and its flag for a display name.
    struct Info {
        // GTK reads this struct through a pointer, so the order and types of the fields must stay
        // those of its C declaration. `contains` says which of the others are filled in; here that
        // is the display name alone, which GTK's patterns are matched against.
        int contains;
        const char* filename;
        const char* uri;
        const char* displayName;
        const char* mimeType;
    };
    static constexpr int kDisplayName = 1 << 2;

    void* m_gtk = nullptr;
    // Null until the constructor finds the function, which is what `isAvailable` goes by.
    void* (*m_new)() = nullptr;
    void (*m_addPattern)(void*, const char*) = nullptr;
    int (*m_filter)(void*, const Info*) = nullptr;
};

} // namespace

void PlatformTest::gtkFileDialog_listsFilesWhateverTheLetterCase_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("listed");
    const QString roms = QStringLiteral("Roms and Programs|*.smc; *.swc; *.exe");
    QTest::newRow("GAME.SMC") << roms << "GAME.SMC" << true;
    QTest::newRow("Other.Smc") << roms << "Other.Smc" << true;
    QTest::newRow("prog.EXE") << roms << "prog.EXE" << true;
    QTest::newRow("lower.smc") << roms << "lower.smc" << true;
    // The one row that must not be listed: without it, a filter that lets everything through would
    // pass.
    QTest::newRow("notes.txt") << roms << "notes.txt" << false;
    QTest::newRow("FIX.IPS") << QStringLiteral("Ips Patches|*.ips") << "FIX.IPS" << true;
    QTest::newRow("all files, no full stop") << QStringLiteral("All files|*.*") << "README" << true;
}

void PlatformTest::gtkFileDialog_listsFilesWhateverTheLetterCase() {
    QFETCH(QString, filter);
    QFETCH(QString, fileName);
    QFETCH(bool, listed);
    const GtkFileFilter gtk;
    if (!gtk.isAvailable())
        QSKIP("GTK 3 is not installed, so its dialog cannot be used here either");

    // Each row's filter has a single entry, so the first name filter is the whole result. GTK's
    // patterns respect letter case, so "GAME.SMC" is listed only because "*.smc" was turned into
    // "*.[sS][mM][cC]".
    QCOMPARE(gtk.lists(nameFiltersFromDialogFilter(filter).constFirst(), fileName), listed);
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(PlatformTest)
#include "PlatformTest.moc"
