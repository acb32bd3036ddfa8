/*
 * Drives the window's Create panel with scripted clicks and dialog answers, and checks both what
 * the user sees and how the patch tool is called. Each test builds its own WindowHarness around a
 * fake tool, loads it and runs a list of steps. A choose: or name: step supplies the answer to a
 * later dialog, so it has to stand before the button that opens that dialog. Afterwards the tests
 * read the status, marks, labels, messages, dialog requests and tool runs back from the harness.
 */
#include "WindowHarness.h"
#include "controls/ImageButton.h"

#include <QDir>
#include <QTest>

using namespace mendrel;
using mendrel::testing::WindowHarness;

namespace {

const QString kBoth = QStringLiteral("Finally, click the Create button to create the Ips Patch.");
const QString kNoSource = QStringLiteral("Select the source file first!");
const QString kNoTarget = QStringLiteral("You still need to select the target file!");
// The target's name has two full stops, so the rows using it show that just the last part is
// dropped for the patch name: hack.beta.smc gives hack.beta.
const QStringList kBothChosen{"choose:a.smc", "fbnSource", "choose:hack.beta.smc", "fbnTarget"};

} // namespace

class CreatePanelTest : public QObject {
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void create_runsTheToolWithTheNamedPatch_data();
    void create_runsTheToolWithTheNamedPatch();
    void sources_fillTheSlotsInTheirFormats_data();
    void sources_fillTheSlotsInTheirFormats();
    void dialogs_askAsDesigned();
    void create_toolFailure_isToldAndTheChoicesStay();
};

void CreatePanelTest::steps_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("status");
    // B1 stands for a chosen source, B2 for a chosen target and B3 for a finished create; an empty
    // text means that no mark shows.
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QString>("sourceLabel");
    QTest::addColumn<QString>("targetLabel");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("source first") << QStringList{"choose:a.smc", "fbnSource"}
                                  << "Now select the target file."
                                  << "B1"
                                  << "a.smc" << kTargetPrompt << QStringList{};
    QTest::newRow("target first") << QStringList{"choose:hack.smc", "fbnTarget"}
                                  << "You still need to select the source file(s)."
                                  << "B2" << kSourcePrompt << "hack.smc" << QStringList{};
    QTest::newRow("both") << kBothChosen << kBoth << "B1 B2"
                          << "a.smc"
                          << "hack.beta.smc" << QStringList{};
    QTest::newRow("target first, then the source")
        << QStringList{"choose:hack.smc", "fbnTarget", "choose:a.smc", "fbnSource"} << kBoth
        << "B1 B2"
        << "a.smc"
        << "hack.smc" << QStringList{};
    QTest::newRow("several sources")
        << QStringList{"fbnMulti", "choose:a.smc,b.smc,c.smc", "fbnSource"}
        << "Now select the target file."
        << "B1"
        << "a.smc; b.smc; c.smc" << kTargetPrompt << QStringList{};
    // Nothing after choose: means that the dialog is cancelled, so the target label keeps its
    // prompt and B2 stays hidden.
    QTest::newRow("a cancelled dialog changes nothing")
        << QStringList{"choose:a.smc", "fbnSource", "choose:", "fbnTarget"}
        << "Now select the target file."
        << "B1"
        << "a.smc" << kTargetPrompt << QStringList{};
    QTest::newRow("create without a source, even with a target")
        << QStringList{"choose:hack.smc", "fbnTarget", "fbnCreate"}
        << "You still need to select the source file(s)."
        << "B2" << kSourcePrompt << "hack.smc" << QStringList{kNoSource};
    QTest::newRow("create with only the source")
        << QStringList{"choose:a.smc", "fbnSource", "fbnCreate"} << "Now select the target file."
        << "B1"
        << "a.smc" << kTargetPrompt << QStringList{kNoTarget};
    // The file chosen for Apply does not carry over as a source: after the switch both labels show
    // their prompts, and the same click already reports the missing source.
    QTest::newRow("create from Apply mode switches first")
        << QStringList{"choose:game.smc", "fbnFile", "fbnCreate"}
        << "First, select the source file."
        << "" << kSourcePrompt << kTargetPrompt << QStringList{kNoSource};
    // Success clears both choices, so the labels return to their prompts while the marks stay up
    // beside the new B3.
    QTest::newRow("created") << kBothChosen + QStringList{"name:", "fbnCreate"}
                             << "Done creating hack.beta.ips."
                             << "B1 B2 B3" << kSourcePrompt << kTargetPrompt << QStringList{};
    // The click itself hides the marks, whatever the dialog then answers; the status of the last
    // create stays.
    QTest::newRow("a new choice after a create hides the marks, even when cancelled")
        << kBothChosen + QStringList{"name:", "fbnCreate", "choose:", "fbnSource"}
        << "Done creating hack.beta.ips."
        << "" << kSourcePrompt << kTargetPrompt << QStringList{};
}

void CreatePanelTest::steps() {
    QFETCH(QStringList, steps);
    QFETCH(QString, status);
    QFETCH(QString, marks);
    QFETCH(QString, sourceLabel);
    QFETCH(QString, targetLabel);
    QFETCH(QStringList, messages);

    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run(steps);

    QVERIFY(!harness.applyMode());
    QCOMPARE(harness.status(), status);
    QCOMPARE(harness.visibleMarks(), marks);
    // The source and target names are the third and fourth labels. The parentheses keep the comma
    // inside the braces from splitting the macro's arguments.
    QCOMPARE(harness.nameLabels().mid(2, 2), (QStringList{sourceLabel, targetLabel}));
    QCOMPARE(harness.messageTexts(), messages);
    for (const auto& message : harness.dialogs().messages()) {
        QCOMPARE(message.title, "Mendrel Error");
        QCOMPARE(message.kind, MessageKind::Error);
    }
    // An answer left over would mean that a dialog the steps counted on did not open.
    QVERIFY(harness.dialogs().allAnswersUsed());
}

void CreatePanelTest::create_runsTheToolWithTheNamedPatch_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("offeredName");
    QTest::addColumn<QString>("patchName");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("target");

    const QStringList one{"a.smc"};
    QTest::newRow("empty answer takes the offered name")
        << kBothChosen + QStringList{"name:"} << "hack.beta"
        << "hack.beta.ips" << one << "hack.beta.smc";
    QTest::newRow("a typed name") << kBothChosen + QStringList{"name:my hack"} << "hack.beta"
                                  << "my hack.ips" << one << "hack.beta.smc";
    // Typed text is taken as it is, so fix.ips becomes fix.ips.ips; no ending is recognised and
    // stripped.
    QTest::newRow("the extension is always added")
        << kBothChosen + QStringList{"name:fix.ips"} << "hack.beta"
        << "fix.ips.ips" << one << "hack.beta.smc";
    QTest::newRow("a target without a full stop offers its whole name")
        << QStringList{"choose:a.smc", "fbnSource", "choose:hackrom", "fbnTarget", "name:"}
        << "hackrom"
        << "hackrom.ips" << one << "hackrom";
    // Cutting .smc at its last full stop leaves nothing, so the offered name is empty and the
    // patch is named by its extension alone.
    QTest::newRow("a target that starts with its only full stop")
        << QStringList{"choose:a.smc", "fbnSource", "choose:.smc", "fbnTarget", "name:"} << ""
        << ".ips" << one << ".smc";
    // The space in c d.smc shows that a path reaches the tool as one argument, not two.
    QTest::newRow("several sources")
        << QStringList{"fbnMulti",  "choose:a.smc,b.smc,c d.smc",
                       "fbnSource", "choose:t.smc",
                       "fbnTarget", "name:"}
        << "t"
        << "t.ips" << QStringList{"a.smc", "b.smc", "c d.smc"} << "t.smc";
    // Multi matters when the dialog opens: switching it off later keeps both a.smc and b.smc.
    QTest::newRow("Multi switched off after choosing several sources")
        << QStringList{"fbnMulti",     "choose:a.smc,b.smc", "fbnSource", "fbnMulti",
                       "choose:t.smc", "fbnTarget",          "name:"}
        << "t"
        << "t.ips" << QStringList{"a.smc", "b.smc"} << "t.smc";
    QTest::newRow("Multi switched on after choosing one source")
        << QStringList{"choose:a.smc", "fbnSource", "fbnMulti",
                       "choose:t.smc", "fbnTarget", "name:"}
        << "t"
        << "t.ips" << one << "t.smc";
}

void CreatePanelTest::create_runsTheToolWithTheNamedPatch() {
    QFETCH(QStringList, steps);
    QFETCH(QString, offeredName);
    QFETCH(QString, patchName);
    QFETCH(QStringList, sources);
    QFETCH(QString, target);

    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run(steps + QStringList{"fbnCreate"});

    // The tool's arguments are the letter c, the patch, the sources in the order chosen and the
    // target last. The several sources row gives c, t.ips, a.smc, b.smc, c d.smc, t.smc, each file
    // with its path.
    QStringList expected{"c", harness.file(patchName, {})};
    for (const QString& source : sources)
        expected << harness.file(source);
    expected << harness.file(target);
    QCOMPARE(harness.toolRuns(), QList<QStringList>{expected});
    QCOMPARE(harness.dialogs().inputs().size(), 1);
    QCOMPARE(harness.dialogs().inputs().constFirst().defaultText, offeredName);
    QCOMPARE(harness.status(), "Done creating " + patchName + ".");
}

void CreatePanelTest::sources_fillTheSlotsInTheirFormats_data() {
    QTest::addColumn<bool>("multi");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("fileTitle");

    QTest::newRow("one source") << false << QStringList{"a.smc"} << "a.smc";
    QTest::newRow("Multi, two") << true << QStringList{"a.smc", "b.smc"} << "a.smc; b.smc";
    QTest::newRow("Multi, one") << true << QStringList{"a.smc"} << "a.smc";
}

// The sources are kept once, as paths in the dialog's order; the label shows their names.
void CreatePanelTest::sources_fillTheSlotsInTheirFormats() {
    QFETCH(bool, multi);
    QFETCH(QStringList, names);
    QFETCH(QString, fileTitle);

    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    // The option is set on the model because a click on fbnMulti only toggles it, while the row
    // needs a definite value.
    harness.window().model().setOption(Option::Multi, multi);
    harness.run({"choose:" + names.join(u','), "fbnSource"});

    QStringList paths;
    for (const QString& name : names)
        paths << harness.file(name);
    QCOMPARE(harness.window().model().createChoices().sourcePaths, paths);
    QCOMPARE(harness.window().model().createChoices().sourceTitles, fileTitle);
    QCOMPARE(harness.nameLabels()[2], fileTitle);
}

void CreatePanelTest::dialogs_askAsDesigned() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    // The three file dialogs come in this order: one source, the target, then several sources once
    // Multi is on. The indexes 0 to 2 below rely on it.
    harness.run(kBothChosen +
                QStringList{"fbnMulti", "choose:a.smc,b.smc", "fbnSource", "name:", "fbnCreate"});

    const auto& requests = harness.dialogs().fileRequests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[0].title, "Select the source file");
    QVERIFY(!requests[0].multiSelect);
    QCOMPARE(requests[1].title, "Select the target file");
    QVERIFY(!requests[1].multiSelect);
    QCOMPARE(requests[2].title, "Select all source files");
    QVERIFY(requests[2].multiSelect);
    for (const OpenFileRequest& request : requests)
        QVERIFY(request.filter.startsWith("Roms and Programs|"));
    const auto& input = harness.dialogs().inputs().constFirst();
    QCOMPARE(input.prompt,
             "Please choose a name for the Ips Patch\r\n(without the extension '.ips')");
    QCOMPARE(input.title, "Mendrel - Create an Ips Patch");
}

void CreatePanelTest::create_toolFailure_isToldAndTheChoicesStay() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    // The fake tool takes its exit code and error text from the environment, so both are set
    // before the click that starts it.
    qputenv("FAKE_UIPS_EXIT", "1");
    qputenv("FAKE_UIPS_STDERR",
            "uips.exe: hack.beta.smc: the target is too large for an IPS patch");

    harness.run(kBothChosen + QStringList{"name:", "fbnCreate"});

    // Both are removed before the first comparison: a failing QCOMPARE returns at once and would
    // leave them set for whatever ran next.
    qunsetenv("FAKE_UIPS_EXIT");
    qunsetenv("FAKE_UIPS_STDERR");
    QCOMPARE(harness.messageTexts(),
             QStringList{"The Ips Patch hack.beta.ips could not be created.\r\n"
                         "uips.exe: hack.beta.smc: the target is too large for an IPS patch"});
    // Unlike after a success, the state is that of a finished choice: no B3, and both names kept,
    // so Create can be clicked again.
    QCOMPARE(harness.status(), kBoth);
    QCOMPARE(harness.visibleMarks(), "B1 B2");
    QCOMPARE(harness.nameLabels().mid(2, 2), (QStringList{"a.smc", "hack.beta.smc"}));
}

QTEST_MAIN(CreatePanelTest)
#include "CreatePanelTest.moc"
