#include "workflows/PatchTool.h"

#include "testing/FileTesting.h"
#include "workflows/BackupCopy.h"
#include "workflows/PatchToolRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mendrel;
using mendrel::testing::readFile;
using mendrel::testing::writeFile;

namespace {} // namespace

class PatchToolTest : public QObject {
    Q_OBJECT

private slots:
    void commandLines_areComposedAsTyped_data();
    void commandLines_areComposedAsTyped();

    void runner_passesEveryArgumentLiterally();
    void runner_returnsExitCodeAndErrorOutput();
    void runner_reportsAToolThatCannotStart();

    void backup_copiesAndReplacesAnOlderCopy();
    void backup_failure_leavesTheOldCopyAndNoPartialFile();
    void backup_ofAFileThatIsGone_isRefused();
};

void PatchToolTest::commandLines_areComposedAsTyped_data() {
    QTest::addColumn<PatchToolCommand>("command");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("arguments");

    const QString folder = QStringLiteral("/opt/my apps");
    const QString tool = folder + QDir::separator() + QStringLiteral("uips.exe");
    QTest::newRow("apply") << applyCommand(folder, "/roms/fix.ips", "/roms/game.smc")
                           << tool + " a \"/roms/fix.ips\" \"/roms/game.smc\""
                           << QStringList{"a", "/roms/fix.ips", "/roms/game.smc"};
    QTest::newRow("create, one source")
        << createCommand(folder, "/roms/hack.ips", {"/roms/a b.smc"}, "/roms/hack.smc")
        << tool + " c \"/roms/hack.ips\" \"/roms/a b.smc\" \"/roms/hack.smc\""
        << QStringList{"c", "/roms/hack.ips", "/roms/a b.smc", "/roms/hack.smc"};
    QTest::newRow("create, several sources")
        << createCommand(folder, "/roms/hack.ips", {"/roms/a.smc", "/roms/b.smc"}, "/roms/hack.smc")
        << tool + " c \"/roms/hack.ips\" \"/roms/a.smc\" \"/roms/b.smc\" \"/roms/hack.smc\""
        << QStringList{"c", "/roms/hack.ips", "/roms/a.smc", "/roms/b.smc", "/roms/hack.smc"};
}

void PatchToolTest::commandLines_areComposedAsTyped() {
    QFETCH(PatchToolCommand, command);
    QFETCH(QString, commandLine);
    QFETCH(QStringList, arguments);
    QCOMPARE(command.commandLine, commandLine);
    QCOMPARE(command.arguments, arguments);
    QVERIFY(command.program.endsWith(QStringLiteral("uips.exe")));
}

void PatchToolTest::runner_passesEveryArgumentLiterally() {
    QTemporaryDir folder;
    const QString log = folder.filePath("log");
    qputenv("FAKE_UIPS_LOG", log.toLocal8Bit());
    const QStringList arguments{"a",  "name with spaces.ips", "\"quoted\" name",
                                "-h", "$(touch x);",          "ünï"};

    const PatchToolOutcome outcome = PatchToolRunner().run({FAKE_UIPS, arguments, {}});

    qunsetenv("FAKE_UIPS_LOG");
    QVERIFY(outcome.succeeded());
    QCOMPARE(QString::fromUtf8(readFile(log)), "RUN\n" + arguments.join(u'\n') + u'\n');
    QVERIFY(!QFile::exists(QStringLiteral("x")));
}

void PatchToolTest::runner_returnsExitCodeAndErrorOutput() {
    qputenv("FAKE_UIPS_EXIT", "1");
    qputenv("FAKE_UIPS_STDERR", "uips.exe: fix.ips: not an IPS patch");

    const PatchToolOutcome outcome = PatchToolRunner().run({FAKE_UIPS, {}, {}});

    qunsetenv("FAKE_UIPS_EXIT");
    qunsetenv("FAKE_UIPS_STDERR");
    QVERIFY(!outcome.succeeded());
    QCOMPARE(outcome.status, PatchToolOutcome::Status::Finished);
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.errorOutput, QStringLiteral("uips.exe: fix.ips: not an IPS patch"));
}

void PatchToolTest::runner_reportsAToolThatCannotStart() {
    QTemporaryDir folder;
    const PatchToolOutcome outcome = PatchToolRunner().run({folder.filePath("uips.exe"), {}, {}});
    QCOMPARE(outcome.status, PatchToolOutcome::Status::FailedToStart);
    QVERIFY(!outcome.errorOutput.isEmpty());
}

void PatchToolTest::backup_copiesAndReplacesAnOlderCopy() {
    QTemporaryDir folder;
    const QString file = folder.filePath("game.smc");
    QVERIFY(writeFile(file, "new content"));
    QVERIFY(writeFile(file + ".bak", "an older backup that is longer"));

    QCOMPARE(makeBackupCopy(file), QString());

    QCOMPARE(readFile(file + ".bak"), QByteArray("new content"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

void PatchToolTest::backup_failure_leavesTheOldCopyAndNoPartialFile() {
    QTemporaryDir folder;
    const QString file = folder.filePath("game.smc");
    QVERIFY(writeFile(file, "content"));
    // A folder where the copy should go cannot be replaced by a file, not even by root.
    QVERIFY(QDir(folder.path()).mkdir("game.smc.bak"));

    QVERIFY(!makeBackupCopy(file).isEmpty());

    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"game.smc"});
    QVERIFY(QFileInfo(file + ".bak").isDir());
}

void PatchToolTest::backup_ofAFileThatIsGone_isRefused() {
    QTemporaryDir folder;
    QVERIFY(!makeBackupCopy(folder.filePath("gone.smc")).isEmpty());
    QVERIFY(QDir(folder.path()).isEmpty());
}

QTEST_GUILESS_MAIN(PatchToolTest)
#include "PatchToolTest.moc"
