/*
 * Drives the Apply panel of a MainWindow through WindowHarness, with FAKE_UIPS standing in for the
 * patch tool. A test gives dialog answers and clicks as a list of step strings, then compares the
 * status line, check marks, name labels, messages and recorded tool runs. An answer has to be
 * queued before the click, or the load, that opens its dialog. Each test and data row makes a new
 * harness, so choices do not carry over; the FAKE_UIPS_ environment variables belong to the whole
 * process and therefore have to be unset again.
 */
#include "WindowHarness.h"
#include "controls/ImageButton.h"
#include "testing/DrawnText.h"
#include "testing/FileTesting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace mendrel;
using mendrel::testing::inkOf;
using mendrel::testing::readFile;
using mendrel::testing::WindowHarness;

namespace {

// The status with both files chosen. It also serves as the sign that nothing was applied, after a
// failure or a cancelled question.
const QString kBoth =
    QStringLiteral("Finally, click the Apply button to apply the Ips Patch to the file.");
const QString kDone = QStringLiteral("Done applying fix.ips to game.smc.");
const QString kNoFile = QStringLiteral("Select a file to patch first!");
const QString kNoPatch = QStringLiteral("You still need to select the Ips Patch!");
// Each "choose:" entry is the answer for the dialog that the button after it opens, so the pairs
// must stay in this order.
const QStringList kBothChosen{"choose:game.smc", "fbnFile", "choose:fix.ips", "fbnPatch"};
const QColor kNavy(0, 0, 128);

} // namespace

// Qt Test runs the private slots as tests. A slot with a partner of the same name ending in _data
// runs once for each row the partner adds, and QFETCH reads the columns by name and type.
class ApplyPanelTest : public QObject {
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void apply_runsTheToolOnTheChosenFiles_data();
    void apply_runsTheToolOnTheChosenFiles();
    void apply_toolFailure_isToldAndTheChoicesStay();
    void apply_backupThatCannotBeMade_stopsBeforeTheTool();
    void apply_acrossACopierHeader_takesTheAnswer_data();
    void apply_acrossACopierHeader_takesTheAnswer();
    void longRun_tellsWhatItDoesAndHowFar();
    void chooseDialogs_askAsDesigned();
    void commandLinePatch_data();
    void commandLinePatch();
};

void ApplyPanelTest::steps_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QString>("fileLabel");
    QTest::addColumn<QString>("ipsLabel");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("file first") << QStringList{"choose:game.smc", "fbnFile"}
                                << "Now select the Ips Patch to use."
                                << "A1"
                                << "game.smc" << kIpsPrompt << QStringList{};
    QTest::newRow("patch first") << QStringList{"choose:fix.ips", "fbnPatch"}
                                 << "You still need to select the file to patch."
                                 << "A2" << kFilePrompt << "fix.ips" << QStringList{};
    QTest::newRow("both") << kBothChosen << kBoth << "A1 A2"
                          << "game.smc"
                          << "fix.ips" << QStringList{};
    QTest::newRow("the file chosen again replaces it")
        << kBothChosen + QStringList{"choose:other.smc", "fbnFile"} << kBoth << "A1 A2"
        << "other.smc"
        << "fix.ips" << QStringList{};
    // An empty answer stands for a cancelled dialog. After game.smc is chosen, both dialogs are
    // cancelled in turn, and the status, the mark and the label from the first choice remain.
    QTest::newRow("a cancelled dialog changes nothing")
        << QStringList{"choose:game.smc", "fbnFile", "choose:", "fbnPatch", "choose:", "fbnFile"}
        << "Now select the Ips Patch to use."
        << "A1"
        << "game.smc" << kIpsPrompt << QStringList{};
    QTest::newRow("apply with nothing chosen")
        << QStringList{"fbnApply"} << "First, select the file to patch."
        << "" << kFilePrompt << kIpsPrompt << QStringList{kNoFile};
    QTest::newRow("apply with only the patch tests the file first")
        << QStringList{"choose:fix.ips", "fbnPatch", "fbnApply"}
        << "You still need to select the file to patch."
        << "A2" << kFilePrompt << "fix.ips" << QStringList{kNoFile};
    QTest::newRow("apply with only the file")
        << QStringList{"choose:game.smc", "fbnFile", "fbnApply"}
        << "Now select the Ips Patch to use."
        << "A1"
        << "game.smc" << kIpsPrompt << QStringList{kNoPatch};
    // A successful apply uses up the choices: both labels return to their prompts, while the three
    // marks stay as the sign of the finished run.
    QTest::newRow("applied") << kBothChosen + QStringList{"fbnApply"} << kDone << "A1 A2 A3"
                             << kFilePrompt << kIpsPrompt << QStringList{};
    // The second click finds no file, because the first apply cleared the choices. It brings the
    // error message but leaves the outcome and the marks of the first run in place.
    QTest::newRow("apply again after an apply")
        << kBothChosen + QStringList{"fbnApply", "fbnApply"} << kDone << "A1 A2 A3" << kFilePrompt
        << kIpsPrompt << QStringList{kNoFile};
    // The marks go even though the dialog brings no new choice; the status line still tells of the
    // last apply.
    QTest::newRow("a new choice after an apply hides the marks, even when cancelled")
        << kBothChosen + QStringList{"fbnApply", "choose:", "fbnPatch"} << kDone << ""
        << kFilePrompt << kIpsPrompt << QStringList{};
    // Choosing a source enters Create mode, and the click on fbnApply leaves it again. The source
    // counts neither as the file to patch nor as a visible mark in Apply mode.
    QTest::newRow("a step from Create mode switches to Apply mode first")
        << QStringList{"choose:a.smc", "fbnSource", "fbnApply"}
        << "First, select the file to patch."
        << "" << kFilePrompt << kIpsPrompt << QStringList{kNoFile};
}

void ApplyPanelTest::steps() {
    QFETCH(QStringList, steps);
    QFETCH(QString, status);
    QFETCH(QString, marks);
    QFETCH(QString, fileLabel);
    QFETCH(QString, ipsLabel);
    QFETCH(QStringList, messages);

    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run(steps);

    // Holds for the row that begins in Create mode too, since its last step switches back.
    QVERIFY(harness.applyMode());
    QCOMPARE(harness.status(), status);
    QCOMPARE(harness.visibleMarks(), marks);
    // The first two name labels are those of the Apply panel: the file, then the patch.
    QCOMPARE(harness.nameLabels().mid(0, 2), (QStringList{fileLabel, ipsLabel}));
    QCOMPARE(harness.messageTexts(), messages);
    for (const auto& message : harness.dialogs().messages()) {
        QCOMPARE(message.title, "Mendrel Error");
        QCOMPARE(message.kind, MessageKind::Error);
    }
    // An answer left over would mean that a step did not open the dialog it was meant to open.
    QVERIFY(harness.dialogs().allAnswersUsed());
}

void ApplyPanelTest::apply_runsTheToolOnTheChosenFiles_data() {
    QTest::addColumn<bool>("backup");
    QTest::addColumn<qint64>("size");
    QTest::newRow("backup on") << true << qint64{8};
    QTest::newRow("backup off") << false << qint64{8};
    // Addition binds tighter than the stream operator, so the row gets 67108864 + 1 = 67108865
    // bytes, one more than 64 MiB.
    QTest::newRow("a disc image") << false << (qint64{64} << 20) + 1;
}

void ApplyPanelTest::apply_runsTheToolOnTheChosenFiles() {
    QFETCH(bool, backup);
    QFETCH(qint64, size);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    // The text is 8 bytes long, so the resize below changes nothing in the rows of size 8 and the
    // backup can be compared with it.
    harness.file("game.smc", "original");
    // Larger files are made sparse: they take no room on the disk.
    QVERIFY(QFile::resize(harness.file("game.smc"), size));
    // Set in both directions, so that the row and not the option's starting value decides.
    harness.window().model().setOption(Option::Backup, backup);

    harness.run(kBothChosen + QStringList{"fbnApply"});

    // The patch is checked against the file first: no backup for a patch that fails, and no
    // write before a copier-header mismatch is told. A file larger than any ROM image that may
    // carry a copier header is not read whole for that: the patch is checked alone.
    QStringList check{"i", harness.file("fix.ips"), harness.file("game.smc")};
    // For the row of 67108865 bytes the expected check is "i" and the patch alone.
    if (size > 8)
        check.removeLast();
    const QList<QStringList> runs{
        check, {"a", "--progress", harness.file("fix.ips"), harness.file("game.smc")}};
    // Comparing the whole list also rules out an extra run and a changed order: the check comes
    // first, the apply second.
    QCOMPARE(harness.toolRuns(), runs);
    QCOMPARE(QFile::exists(harness.file("game.smc") + ".bak"), backup);
    if (backup)
        QCOMPARE(readFile(harness.file("game.smc") + ".bak"), QByteArray("original"));
}

void ApplyPanelTest::apply_toolFailure_isToldAndTheChoicesStay() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    // The tool is to end with code 1 and this error text. A child process inherits the environment
    // as it is when it starts, so both variables are set before the click.
    qputenv("FAKE_UIPS_EXIT", "1");
    qputenv("FAKE_UIPS_STDERR", "uips.exe: fix.ips: not an IPS patch");

    harness.run(kBothChosen + QStringList{"fbnApply"});

    // Unset before the comparisons, because a failing QCOMPARE returns at once and would leave the
    // variables to the next test.
    qunsetenv("FAKE_UIPS_EXIT");
    qunsetenv("FAKE_UIPS_STDERR");
    // The message joins the window's own sentence and the tool's error text with a line break.
    QCOMPARE(
        harness.messageTexts(),
        QStringList{
            "fix.ips could not be applied to game.smc.\r\nuips.exe: fix.ips: not an IPS patch"});
    QCOMPARE(harness.dialogs().messages().constFirst().title, "Mendrel Error");
    QCOMPARE(harness.status(), kBoth);
    QCOMPARE(harness.visibleMarks(), "A1 A2");
    QCOMPARE(harness.nameLabels().mid(0, 2), (QStringList{"game.smc", "fix.ips"}));
    // The label shows only the file name; the model must still hold the full path for another try.
    QCOMPARE(harness.window().model().applyChoices().patchPath, harness.file("fix.ips"));
}

void ApplyPanelTest::apply_backupThatCannotBeMade_stopsBeforeTheTool() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    // A folder that already has the backup's name keeps the copy from being written. The test
    // leaves the Backup option alone and so relies on its being on at the start.
    QVERIFY(QDir(harness.filesFolder()).mkdir("game.smc.bak"));

    harness.run(kBothChosen + QStringList{"fbnApply"});

    // Only the check has run. The backup comes between the check and the apply, so its failure
    // leaves game.smc untouched by the tool.
    QCOMPARE(harness.toolRuns(),
             (QList<QStringList>{{"i", harness.file("fix.ips"), harness.file("game.smc")}}));
    QCOMPARE(harness.dialogs().messages().size(), 1);
    // Only the beginning is compared; the text may go on after it.
    QVERIFY(harness.messageTexts().constFirst().startsWith(
        "The backup copy " + harness.file("game.smc") +
        ".bak could not be made, so game.smc was not patched."));
    QCOMPARE(harness.visibleMarks(), "A1 A2");
}

void ApplyPanelTest::apply_acrossACopierHeader_takesTheAnswer_data() {
    QTest::addColumn<QString>("advice"); // the check's --header word
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("applied"); // the apply run's options; empty: no apply
    QTest::addColumn<QString>("status");
    // Yes applies with --header= and the advised word, and adds a sentence to the status; no
    // applies without that option and gives plain kDone; cancel starts no apply and leaves kBoth.
    // With two words of advice this makes six rows.
    const QString skipped =
        kDone + " Applied to fit: the copier header it was made for is left out.";
    const QString added = kDone + " Applied to fit: game.smc's 512-byte copier header is kept.";
    QTest::newRow("skip, yes") << "skip"
                               << "yes" << QStringList{"--progress", "--header=skip"} << skipped;
    QTest::newRow("skip, no") << "skip"
                              << "no" << QStringList{"--progress"} << kDone;
    QTest::newRow("skip, cancel") << "skip"
                                  << "cancel" << QStringList{} << kBoth;
    QTest::newRow("add, yes") << "add"
                              << "yes" << QStringList{"--progress", "--header=add"} << added;
    QTest::newRow("add, no") << "add"
                             << "no" << QStringList{"--progress"} << kDone;
    QTest::newRow("add, cancel") << "add"
                                 << "cancel" << QStringList{} << kBoth;
}

// What the check says of a copier header is asked about, and the answer decides the option the
// patch is applied with, in either direction.
void ApplyPanelTest::apply_acrossACopierHeader_takesTheAnswer() {
    QFETCH(QString, advice);
    QFETCH(QString, answer);
    QFETCH(QStringList, applied);
    QFETCH(QString, status);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    // For "skip" the output's second line reads "copier-header: skip (the evidence)". The word
    // decides the option, and the text in brackets has to reach the question.
    qputenv("FAKE_UIPS_STDOUT",
            "records: 1\ncopier-header: " + advice.toLatin1() + " (the evidence)\n");

    harness.run(kBothChosen + QStringList{"answer:" + answer, "fbnApply"});

    qunsetenv("FAKE_UIPS_STDOUT");
    QCOMPARE(harness.dialogs().messages().size(), 1);
    QVERIFY(harness.messageTexts().constFirst().contains("(the evidence)"));
    const QList<QStringList> runs = harness.toolRuns();
    // The check is run 0 and the apply, if there is one, run 1. A wrong count ends the test here,
    // before runs[1] is read.
    QCOMPARE(runs.size(), applied.isEmpty() ? 1 : 2);
    // For "skip, yes" the expected run is "a", "--progress", "--header=skip", the patch, then the
    // file.
    if (!applied.isEmpty())
        QCOMPARE(runs[1], (QStringList{"a"} + applied +
                           QStringList{harness.file("fix.ips"), harness.file("game.smc")}));
    QCOMPARE(harness.status(), status);
}

// A run that lasts says on the status line what it is doing and how far it is, once it has lasted
// long enough for the user to wonder; the status line then tells the outcome as designed.
void ApplyPanelTest::longRun_tellsWhatItDoesAndHowFar() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    // Without a backup the patch run is the step that lasts, and the one the status line has to
    // name.
    harness.window().model().setOption(Option::Backup, false);
    harness.run(kBothChosen);
    auto* info = harness.window().findChild<QWidget*>("lblInfo");
    // The bounds of the navy pixels before the run. Comparing them later shows that the drawn text
    // has changed, not just the text the harness reports.
    const QRect bothChosenInk = inkOf(harness.window(), *info, kNavy).bounds;
    // Nothing exists at this path yet; the apply run is held until the test creates it.
    const QString go = harness.file("go") + ".now";
    qputenv("FAKE_UIPS_STDOUT", "progress: 3 10\n");
    qputenv("FAKE_UIPS_WAITING", "a");
    qputenv("FAKE_UIPS_WAIT_FOR", go.toLocal8Bit());

    auto* apply = harness.window().findChild<QWidget*>("fbnApply");
    QElapsedTimer sinceClick;
    // Started before the click, so the measured time is never shorter than the window's own delay.
    sinceClick.start();
    // Clicked directly and followed by polling, because the window has to be looked at while the
    // run is still under way.
    QTest::mouseClick(apply, Qt::LeftButton, {}, apply->rect().center());
    QTRY_VERIFY(harness.window().isBusy());
    // On a slow machine the new text may rightly be there by now, so the old one is demanded only
    // while less than 400 ms have passed.
    if (sinceClick.elapsed() < 400)
        QCOMPARE(harness.status(), kBoth);
    // The tool's "progress: 3 10" is 3 of 10 parts, shown as 30%.
    QTRY_COMPARE_WITH_TIMEOUT(harness.status(), "Applying fix.ips to game.smc\u2026 30%", 10'000);
    QVERIFY(sinceClick.elapsed() >= 500);
    QVERIFY(inkOf(harness.window(), *info, kNavy).bounds != bothChosenInk);

    // Creating the file lets the tool finish. The temporary QFile closes it at the end of the
    // statement.
    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(!harness.window().isBusy(), 30'000);
    qunsetenv("FAKE_UIPS_STDOUT");
    qunsetenv("FAKE_UIPS_WAITING");
    qunsetenv("FAKE_UIPS_WAIT_FOR");
    QCOMPARE(harness.status(), kDone);
}

void ApplyPanelTest::chooseDialogs_askAsDesigned() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run(kBothChosen);

    const auto& requests = harness.dialogs().fileRequests();
    // One request for each click, in click order: the file first, then the patch.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].title, "Select file to patch");
    // The filter alternates names and pattern lists, parted by bars. The adjacent literals join
    // into one string of six such pairs.
    QCOMPARE(requests[0].filter,
             "Roms and Programs|*.smc; *.swc; *.fig; *.n64; *.v64; *.z64; *.smd; *.bin; *.exe|"
             "Super Nintendo Roms|*.smc; *.swc; *.fig|Nintendo64 Roms|*.n64; *.v64; *.z64|Mega "
             "Drive Roms|*.smd; *.bin|"
             "Programs|*.exe|All files|*.*");
    QCOMPARE(requests[1].title, "Ips Patch to use");
    QCOMPARE(requests[1].filter, "Ips Patches|*.ips");
    for (const OpenFileRequest& request : requests)
        QVERIFY(!request.multiSelect);
}

void ApplyPanelTest::commandLinePatch_data() {
    QTest::addColumn<QStringList>("arguments"); // "%1" stands for the files folder
    QTest::addColumn<QString>("patchPath");     // empty: not taken
    QTest::addColumn<QString>("fileChosen");    // answer to the file dialog when taken

    QTest::newRow("a path") << QStringList{"%1/fix.ips"} << "%1/fix.ips"
                            << "";
    QTest::newRow("a path, then the file") << QStringList{"%1/fix.ips"} << "%1/fix.ips"
                                           << "game.smc";
    QTest::newRow("spaces") << QStringList{"%1/my fix.ips"} << "%1/my fix.ips"
                            << "";
    // The expected path is the start folder's, although the argument names no folder.
    QTest::newRow("no folder: taken in the current folder")
        << QStringList{"fix.ips"} << "%1/fix.ips"
        << "";
    // As a Windows shell passes a double-clicked file.
    QTest::newRow("one quoted path") << QStringList{"\"%1/fix.ips\""} << "%1/fix.ips"
                                     << "";
    QTest::newRow("none") << QStringList{} << ""
                          << "";
    // The desktop hands over patches by their ending in any letter case.
    QTest::newRow("capitals") << QStringList{"%1/FIX.IPS"} << "%1/FIX.IPS"
                              << "";
    QTest::newRow("mixed case") << QStringList{"%1/fix.Ips"} << "%1/fix.Ips"
                                << "";
    QTest::newRow("another extension") << QStringList{"%1/fix.smc"} << ""
                                       << "";
    // Only the first patch is taken; anything else is ignored.
    QTest::newRow("two patches") << QStringList{"%1/a.ips", "%1/b.ips"} << "%1/a.ips"
                                 << "";
    QTest::newRow("a patch after something else")
        << QStringList{"%1/game.smc", "%1/b.ips"} << "%1/b.ips"
        << "";
}

void ApplyPanelTest::commandLinePatch() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, patchPath);
    QFETCH(QString, fileChosen);

    // The test writes no files into this folder, so a patch is taken by its name, whether or not
    // the file is there.
    QTemporaryDir startFolder;
    const QString folder = startFolder.path();
    for (QString& argument : arguments)
        argument.replace("%1", folder);
    WindowHarness harness(FAKE_UIPS, arguments);
    // Has to come before load, so that a bare fix.ips is found to mean the one in this folder.
    QDir::setCurrent(folder);
    const bool taken = !patchPath.isEmpty();
    // load itself asks for the file once it has taken a patch, so the answer is queued beforehand.
    // When no patch is taken, no dialog opens and nothing may be queued.
    if (taken)
        harness.run({"choose:" + fileChosen});

    QVERIFY(harness.load());

    const ApplyChoices& choices = harness.window().model().applyChoices();
    // The replacement works on a copy, since it edits in place and patchPath is needed again
    // below. In the rows where nothing is taken both sides are empty.
    QCOMPARE(choices.patchPath, QDir::toNativeSeparators(QString(patchPath).replace("%1", folder)));
    if (!taken) {
        QCOMPARE(harness.status(), "First, select the file to patch.");
        QVERIFY(harness.dialogs().fileRequests().isEmpty());
        return;
    }
    // The folder part, still written as "%1" here, does not matter: "%1/my fix.ips" gives "my
    // fix.ips".
    QCOMPARE(choices.patchTitle, QFileInfo(patchPath).fileName());
    QCOMPARE(harness.nameLabels()[1], choices.patchTitle);
    QCOMPARE(harness.dialogs().fileRequests().size(), 1);
    QCOMPARE(harness.dialogs().fileRequests().constFirst().title, "Select file to patch");
    // A cancelled dialog leaves a text of its own, unlike the one after choosing the patch by its
    // button, which begins "You still need to".
    QCOMPARE(harness.status(), fileChosen.isEmpty() ? "Select the file to patch." : kBoth);
    QCOMPARE(harness.visibleMarks(), fileChosen.isEmpty() ? "A2" : "A1 A2");
}

// Makes the main function with its application object. The test class is declared in a .cpp, so
// the moc output has to be included after it.
QTEST_MAIN(ApplyPanelTest)
#include "ApplyPanelTest.moc"
