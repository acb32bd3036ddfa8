/*
 * Exercises the path from building a patch command to reporting how its run ended, and the backup
 * copy. Commands are compared as argument lists, while the runner starts a real process,
 * FAKE_UIPS, whose behaviour each test sets through environment variables. Because runs and copies
 * end through callbacks, the tests keep the event loop turning until an optional is filled or a
 * recorded change appears. The variables belong to the whole test process, so they must be set
 * before the start and removed before the next test.
 */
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

#include <optional>

using namespace mendrel;
using mendrel::testing::readFile;
using mendrel::testing::writeFile;

namespace {

// Keeps the busy state as a list, true for a start and false for an end, so a test can check both
// the order and the number of changes.
class RecordingBusy final : public BusyIndicator {
public:
    void runStarted() override { changes << true; }
    void runProgress(const QString&, std::optional<double> done) override {
        // An empty value means that no measure is known, so it adds no number.
        if (done)
            progress << *done;
    }
    // The report is called here rather than queued, so it has run by the time this returns.
    void runEnded(const std::function<void()>& report) override {
        changes << false;
        report();
    }
    QList<bool> changes;
    QList<double> progress;
};

// Starts the tool and waits, with the event loop running, until the runner says it has ended.
PatchToolOutcome runToTheEnd(PatchToolRunner& runner, const PatchToolCommand& command) {
    std::optional<PatchToolOutcome> outcome;
    runner.start(command, [&](const PatchToolOutcome& ended) { outcome = ended; });
    // The wait ends after a minute at the latest, so a tool that hangs fails its test instead of
    // blocking the whole program.
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 60'000))
        runner.stop();
    // Without an outcome the caller gets Crashed with exit code -1, which matches none of the
    // statuses expected here, so a missing callback shows up as a failed comparison.
    return outcome.value_or(PatchToolOutcome{PatchToolOutcome::Status::Crashed, -1, "no end"});
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row.
class PatchToolTest : public QObject {
    Q_OBJECT

private slots:
    void commands_passEveryPathAsOneArgument_data();
    void commands_passEveryPathAsOneArgument();

    void runner_passesEveryArgumentLiterally();
    void runner_returnsExitCodeAndErrorOutput();
    void runner_reportsAToolThatCannotStart();
    void runner_stop_endsAToolThatDoesNotFinish();
    void runner_tellsTheToolsProgressLines();

    void runAndReport_tellsTheOutcome_data();
    void runAndReport_tellsTheOutcome();

    void backupCopier_copiesOrStops_data();
    void backupCopier_copiesOrStops();
};

void PatchToolTest::commands_passEveryPathAsOneArgument_data() {
    QTest::addColumn<PatchToolCommand>("command");
    QTest::addColumn<QStringList>("arguments");

    // The space in the folder shows that the program path is neither quoted nor split.
    const QString folder = QStringLiteral("/opt/my apps");
    QTest::newRow("apply") << applyCommand(folder, "/roms/fix.ips", "/roms/game.smc")
                           << QStringList{"a", "--progress", "/roms/fix.ips", "/roms/game.smc"};
    QTest::newRow("apply to fit") << applyCommand(folder, "/roms/fix.ips", "/roms/game.smc", "add")
                                  << QStringList{"a", "--progress", "--header=add", "/roms/fix.ips",
                                                 "/roms/game.smc"};
    // The path with a space must stay one list element without added quotes. Sources stand between
    // the patch and the target, however many there are.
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
    // Each argument would change if a shell or a quoting step came between: spaces, quotes, a
    // leading dash, a command substitution and letters outside ASCII.
    const QStringList arguments{"a",  "name with spaces.ips", "\"quoted\" name",
                                "-h", "$(touch x);",          "ünï"};
    PatchToolRunner runner;

    const PatchToolOutcome outcome = runToTheEnd(runner, {FAKE_UIPS, arguments});

    // Removed before the checks, because a failing check returns from the function at once and
    // would leave the variable set for later tests.
    qunsetenv("FAKE_UIPS_LOG");
    QVERIFY(outcome.succeeded());
    QCOMPARE(QString::fromUtf8(readFile(log)), "RUN\n" + arguments.join(u'\n') + u'\n');
    // A shell would have run the substitution and created this file in the working directory.
    QVERIFY(!QFile::exists(QStringLiteral("x")));
}

void PatchToolTest::runner_returnsExitCodeAndErrorOutput() {
    qputenv("FAKE_UIPS_EXIT", "1");
    qputenv("FAKE_UIPS_STDERR", "uips.exe: fix.ips: not an IPS patch");
    PatchToolRunner runner;

    const PatchToolOutcome outcome = runToTheEnd(runner, {FAKE_UIPS, {}});

    qunsetenv("FAKE_UIPS_EXIT");
    qunsetenv("FAKE_UIPS_STDERR");
    QVERIFY(!outcome.succeeded());
    // A nonzero exit code still counts as Finished; only succeeded() tells it from a good run.
    QCOMPARE(outcome.status, PatchToolOutcome::Status::Finished);
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.errorOutput, QStringLiteral("uips.exe: fix.ips: not an IPS patch"));
}

void PatchToolTest::runner_reportsAToolThatCannotStart() {
    QTemporaryDir folder;
    PatchToolRunner runner;
    // The new temporary folder is empty, so there is no program at this path. The runner must
    // still call back, with a reason in the error output.
    const PatchToolOutcome outcome = runToTheEnd(runner, {folder.filePath("uips.exe"), {}});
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
    // Stops only once the log exists, which shows that the tool is really running. The timer keeps
    // firing, so stop() may be called repeatedly.
    connect(&whileRunning, &QTimer::timeout, this, [&] {
        if (QFile::exists(log))
            runner.stop();
    });
    whileRunning.start(10);

    const PatchToolOutcome outcome = runToTheEnd(runner, {FAKE_UIPS, {}});

    qunsetenv("FAKE_UIPS_LOG");
    qunsetenv("FAKE_UIPS_WAIT_FOR");
    QCOMPARE(outcome.status, PatchToolOutcome::Status::Stopped);
    QVERIFY(!outcome.succeeded());
}

// Only well-formed progress lines count; the output stays whole for the outcome.
void PatchToolTest::runner_tellsTheToolsProgressLines() {
    const QByteArray output = "progress: 0 400\nprogress: 100 400\nprogress: x 400\n"
                              "progress: 500 400\nrecords: 2\nprogress: 400 400\n";
    qputenv("FAKE_UIPS_STDOUT", output);
    PatchToolRunner runner;
    QList<double> told;
    std::optional<PatchToolOutcome> outcome;

    // Started directly because runToTheEnd passes no progress callback.
    runner.start(
        {FAKE_UIPS, {}}, [&](const PatchToolOutcome& ended) { outcome = ended; },
        [&](double done) { told << done; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30'000);

    qunsetenv("FAKE_UIPS_STDOUT");
    // Guards the call to last(), which needs a non-empty list.
    QVERIFY(!told.isEmpty());
    QCOMPARE(told.last(), 1.0);
    // Not every step has to be told, but no other value may appear: 100 of 400 gives 0.25, while
    // 500 of 400 would give 1.25 and fail.
    for (const double done : told)
        QVERIFY(done == 0.0 || done == 0.25 || done == 1.0);
    QCOMPARE(outcome->output, QString::fromLatin1(output));
}

void PatchToolTest::runAndReport_tellsTheOutcome_data() {
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("messages");
    // The status "before" is set ahead of the run, so a row expecting it checks that the status
    // line was left alone.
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
    model.setApplyChoices({QStringLiteral("/roms/game.smc"), QStringLiteral("game.smc"), {}, {}});
    model.setStatus(QStringLiteral("before"));
    testing::ScriptedDialogService dialogs;
    PatchToolRunner runner;
    RecordingBusy busy;
    if (stopped)
        QTimer::singleShot(100, &runner, &PatchToolRunner::stop);

    // The caller marks the window busy; runAndReport only ends that state, which gives the second
    // change awaited below.
    busy.runStarted();
    runAndReport({model, dialogs, runner, busy, folder.path()}, {FAKE_UIPS, {}},
                 {QStringLiteral("It failed."), QStringLiteral("done"), CheckMark::A3},
                 QStringLiteral("Working"));
    QTRY_COMPARE_WITH_TIMEOUT(busy.changes.size(), 2, 30'000);

    qunsetenv("FAKE_UIPS_EXIT");
    qunsetenv("FAKE_UIPS_WAIT_FOR");
    // Only the success row expects "done", so this also decides whether the mark shows and the
    // choices are emptied.
    const bool succeeded = status == u"done";
    QCOMPARE(busy.changes, (QList<bool>{true, false}));
    QCOMPARE(model.status(), status);
    QCOMPARE(model.isCheckMarkVisible(CheckMark::A3), succeeded);
    QCOMPARE(model.applyChoices().filePath.isEmpty(), succeeded);
    QStringList told;
    for (const auto& message : dialogs.messages())
        told << message.text;
    QCOMPARE(told, messages);
}

// The copy runs on a thread of its own and tells its end on the caller's; a stop ends it early,
// leaving neither a backup nor a partial copy.
void PatchToolTest::backupCopier_copiesOrStops_data() {
    QTest::addColumn<bool>("stopped");
    QTest::newRow("copied") << false;
    QTest::newRow("stopped") << true;
}

void PatchToolTest::backupCopier_copiesOrStops() {
    QFETCH(bool, stopped);
    QTemporaryDir folder;
    const QString file = folder.filePath("game.smc");
    QFile big(file);
    QVERIFY(big.open(QIODevice::WriteOnly));
    // Large enough that the stop comes long before the copy could end.
    QVERIFY(big.resize(stopped ? qint64{4} << 30 : 1000));
    big.close();
    BackupCopier copier;
    std::optional<BackupOutcome> outcome;

    copier.start(file, [&](const BackupOutcome& copied) { outcome = copied; });
    // The stop follows the start with no turn of the event loop between them, and the outcome must
    // still arrive through the callback.
    if (stopped)
        copier.stop();

    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30'000);
    QCOMPARE(outcome->stopped, stopped);
    // A stopped copy carries a problem too, so callers have to look at `stopped` to tell it from a
    // failure.
    QCOMPARE(outcome->problem.has_value(), stopped);
    const QStringList left =
        stopped ? QStringList{"game.smc"} : QStringList{"game.smc", "game.smc.bak"};
    // Hidden files are listed as well, so a partial copy under a hidden name would be noticed.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), left);
}

// Provides an event loop without needing a display.
QTEST_GUILESS_MAIN(PatchToolTest)
#include "PatchToolTest.moc"
