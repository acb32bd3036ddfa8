#include "workflows/PatchTool.h"

#include "testing/FileTesting.h"
#include "testing/ScriptedDialogService.h"
#include "workflows/BackupCopy.h"
#include "workflows/BusyIndicator.h"
#include "workflows/PatchToolRunner.h"
#include "workflows/WorkflowSteps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace mendrel;
using mendrel::testing::readFile;
using mendrel::testing::writeFile;

class PatchToolTest : public QObject {
    Q_OBJECT

private slots:
    void commands_passEveryPathAsOneArgument_data();
    void commands_passEveryPathAsOneArgument();

    void runner_passesEveryArgumentLiterally();
    void runner_returnsExitCodeAndErrorOutput();
    void runner_reportsAToolThatCannotStart();
    void runner_stop_endsAToolThatDoesNotFinish();

    void runAndReport_tellsTheOutcome_data();
    void runAndReport_tellsTheOutcome();

    void backup_copiesAndReplacesAnOlderCopy();
    void backup_failure_leavesTheOldCopyAndNoPartialFile();
    void backup_ofWhatIsNoFile_isRefusedWithTheReason_data();
    void backup_ofWhatIsNoFile_isRefusedWithTheReason();
};

void PatchToolTest::commands_passEveryPathAsOneArgument_data() {
    QTest::addColumn<PatchToolCommand>("command");
    QTest::addColumn<QStringList>("arguments");

    const QString folder = QStringLiteral("/opt/my apps");
    QTest::newRow("apply") << applyCommand(folder, "/roms/fix.ips", "/roms/game.smc")
                           << QStringList{"a", "/roms/fix.ips", "/roms/game.smc"};
    QTest::newRow("create, one source")
        << createCommand(folder, "/roms/hack.ips", {"/roms/a b.smc"}, "/roms/hack.smc")
        << QStringList{"c", "/roms/hack.ips", "/roms/a b.smc", "/roms/hack.smc"};
    QTest::newRow("create, several sources")
        << createCommand(folder, "/roms/hack.ips", {"/roms/a.smc", "/roms/b.smc"}, "/roms/hack.smc")
        << QStringList{"c", "/roms/hack.ips", "/roms/a.smc", "/roms/b.smc", "/roms/hack.smc"};
}

void PatchToolTest::commands_passEveryPathAsOneArgument() {
    QFETCH(PatchToolCommand, command);
    QFETCH(QStringList, arguments);
    QCOMPARE(command.arguments, arguments);
    QCOMPARE(command.program, QStringLiteral("/opt/my apps") + QDir::separator() + "uips.exe");
}

void PatchToolTest::runner_passesEveryArgumentLiterally() {
    QTemporaryDir folder;
    const QString log = folder.filePath("log");
    qputenv("FAKE_UIPS_LOG", log.toLocal8Bit());
    const QStringList arguments{"a",  "name with spaces.ips", "\"quoted\" name",
                                "-h", "$(touch x);",          "ünï"};

    const PatchToolOutcome outcome = PatchToolRunner().run({FAKE_UIPS, arguments});

    qunsetenv("FAKE_UIPS_LOG");
    QVERIFY(outcome.succeeded());
    QCOMPARE(QString::fromUtf8(readFile(log)), "RUN\n" + arguments.join(u'\n') + u'\n');
    QVERIFY(!QFile::exists(QStringLiteral("x")));
}

void PatchToolTest::runner_returnsExitCodeAndErrorOutput() {
    qputenv("FAKE_UIPS_EXIT", "1");
    qputenv("FAKE_UIPS_STDERR", "uips.exe: fix.ips: not an IPS patch");

    const PatchToolOutcome outcome = PatchToolRunner().run({FAKE_UIPS, {}});

    qunsetenv("FAKE_UIPS_EXIT");
    qunsetenv("FAKE_UIPS_STDERR");
    QVERIFY(!outcome.succeeded());
    QCOMPARE(outcome.status, PatchToolOutcome::Status::Finished);
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.errorOutput, QStringLiteral("uips.exe: fix.ips: not an IPS patch"));
}

void PatchToolTest::runner_reportsAToolThatCannotStart() {
    QTemporaryDir folder;
    const PatchToolOutcome outcome = PatchToolRunner().run({folder.filePath("uips.exe"), {}});
    QCOMPARE(outcome.status, PatchToolOutcome::Status::FailedToStart);
    QVERIFY(!outcome.errorOutput.isEmpty());
}

void PatchToolTest::runner_stop_endsAToolThatDoesNotFinish() {
    QTemporaryDir folder;
    const QString log = folder.filePath("log");
    qputenv("FAKE_UIPS_LOG", log.toLocal8Bit());
    qputenv("FAKE_UIPS_WAIT_FOR", folder.filePath("never").toLocal8Bit());
    PatchToolRunner runner;
    QTimer whileRunning;
    connect(&whileRunning, &QTimer::timeout, this, [&] {
        if (QFile::exists(log))
            runner.stop();
    });
    whileRunning.start(10);

    const PatchToolOutcome outcome = runner.run({FAKE_UIPS, {}});

    qunsetenv("FAKE_UIPS_LOG");
    qunsetenv("FAKE_UIPS_WAIT_FOR");
    QCOMPARE(outcome.status, PatchToolOutcome::Status::Stopped);
    QVERIFY(!outcome.succeeded());
    QVERIFY(!runner.isRunning());
}

namespace {

class RecordingBusy final : public BusyIndicator {
public:
    void setBusy(bool busy) override { changes << busy; }
    QList<bool> changes;
};

} // namespace

void PatchToolTest::runAndReport_tellsTheOutcome_data() {
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("success: done, marked, slots emptied")
        << QByteArray("0") << false << "done" << QStringList{};
    QTest::newRow("failure: told, the choices stay")
        << QByteArray("1") << false << "before"
        << QStringList{"It failed.\r\nuips.exe reported an error (exit code 1)."};
    QTest::newRow("stopped by a closing window: nothing told")
        << QByteArray("0") << true << "before" << QStringList{};
}

void PatchToolTest::runAndReport_tellsTheOutcome() {
    QFETCH(QByteArray, exitCode);
    QFETCH(bool, stopped);
    QFETCH(QString, status);
    QFETCH(QStringList, messages);
    QTemporaryDir folder;
    qputenv("FAKE_UIPS_EXIT", exitCode);
    if (stopped)
        qputenv("FAKE_UIPS_WAIT_FOR", folder.filePath("never").toLocal8Bit());
    MainWindowModel model;
    SelectionSlots choices;
    choices.filePath = QStringLiteral("/roms/game.smc");
    model.setSelections(choices);
    model.setStatus(QStringLiteral("before"));
    testing::ScriptedDialogService dialogs;
    PatchToolRunner runner;
    RecordingBusy busy;
    if (stopped)
        QTimer::singleShot(100, &runner, &PatchToolRunner::stop);

    runAndReport({model, dialogs, runner, busy, folder.path()}, {FAKE_UIPS, {}},
                 {QStringLiteral("It failed."), QStringLiteral("done"), CheckMark::A3});

    qunsetenv("FAKE_UIPS_EXIT");
    qunsetenv("FAKE_UIPS_WAIT_FOR");
    const bool succeeded = status == u"done";
    QCOMPARE(busy.changes, (QList<bool>{true, false}));
    QCOMPARE(model.status(), status);
    QCOMPARE(model.isCheckMarkVisible(CheckMark::A3), succeeded);
    QCOMPARE(model.selections().filePath.isEmpty(), succeeded);
    QStringList told;
    for (const auto& message : dialogs.messages())
        told << message.text;
    QCOMPARE(told, messages);
}

void PatchToolTest::backup_copiesAndReplacesAnOlderCopy() {
    QTemporaryDir folder;
    const QString file = folder.filePath("game.smc");
    QVERIFY(writeFile(file, "new content"));
    QVERIFY(writeFile(file + ".bak", "an older backup that is longer"));

    QCOMPARE(makeBackupCopy(file), std::nullopt);

    QCOMPARE(readFile(file + ".bak"), QByteArray("new content"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

void PatchToolTest::backup_failure_leavesTheOldCopyAndNoPartialFile() {
    QTemporaryDir folder;
    const QString file = folder.filePath("game.smc");
    QVERIFY(writeFile(file, "content"));
    // A folder where the copy should go cannot be replaced by a file, not even by root.
    QVERIFY(QDir(folder.path()).mkdir("game.smc.bak"));

    QVERIFY(makeBackupCopy(file).has_value());

    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"game.smc"});
    QVERIFY(QFileInfo(file + ".bak").isDir());
}

void PatchToolTest::backup_ofWhatIsNoFile_isRefusedWithTheReason_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("gone") << "gone"
                          << "The file is no longer there.";
    QTest::newRow("folder") << "folder"
                            << "It is not a regular file.";
    QTest::newRow("named pipe") << "fifo"
                                << "It is not a regular file.";
}

void PatchToolTest::backup_ofWhatIsNoFile_isRefusedWithTheReason() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = folder.filePath("game.smc");
    if (kind == u"folder")
        QVERIFY(QDir(folder.path()).mkdir("game.smc"));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    QCOMPARE(makeBackupCopy(path), std::optional<QString>(reason));

    QVERIFY(!QFile::exists(path + ".bak"));
    QCOMPARE(QDir(folder.path())
                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                 .size(),
             kind == u"gone" ? 0 : 1);
}

QTEST_GUILESS_MAIN(PatchToolTest)
#include "PatchToolTest.moc"
