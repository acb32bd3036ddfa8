/*
 * Checks how the model's state changes through its public methods, without a window. Most tests
 * bring a model out of its starting state with chooseSomething, make one call, then compare the
 * mode, choices, marks and status with what should remain. A slot ending in _data fills a table,
 * and Qt Test runs the slot of the same name once per row.
 */
#include "model/MainWindowModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace mendrel;

namespace {

// Spelled out again here instead of being read from the model, so that a change of wording there
// fails a test.
const QString kApplyFirst = QStringLiteral("First, select the file to patch.");
const QString kCreateFirst = QStringLiteral("First, select the source file.");

// A model in `mode` with its first step chosen, the first mark shown and a status.
void chooseSomething(MainWindowModel& model, Mode mode) {
    // The reset has to come first: it would wipe the choice and the mark set below.
    model.resetToMode(mode);
    // The braces fill the fields in the order the struct declares them; reordering fields of the
    // same type would still compile but put the values in the wrong places.
    if (mode == Mode::Apply)
        model.setApplyChoices(
            {QStringLiteral("/roms/game.smc"), QStringLiteral("game.smc"), {}, {}});
    else
        model.setCreateChoices(
            {{QStringLiteral("/roms/game.smc")}, QStringLiteral("game.smc"), {}, {}, {}, {}});
    model.showCheckMark(mode == Mode::Apply ? CheckMark::A1 : CheckMark::B1);
    // Differs from both first-step texts, so a test can tell a status that was kept from one that
    // was rewritten.
    model.setStatus(QStringLiteral("a step's status"));
}

// The order is the same as in prompts(), because the two lists are compared index by index.
QStringList nameLabels(const MainWindowModel& model) {
    return {model.nameLabelText(NameLabel::File), model.nameLabelText(NameLabel::Ips),
            model.nameLabelText(NameLabel::Source), model.nameLabelText(NameLabel::Target)};
}

QStringList prompts() {
    return {kFilePrompt, kIpsPrompt, kSourcePrompt, kTargetPrompt};
}

// Paths appear in no label, so the first one of each panel is read directly; a title left behind
// shows as a label that differs from its prompt.
bool nothingChosen(const MainWindowModel& model) {
    return model.applyChoices().filePath.isEmpty() && model.createChoices().sourcePaths.isEmpty() &&
           nameLabels(model) == prompts();
}

bool anyMarkVisible(const MainWindowModel& model) {
    // Six is the number of CheckMark enumerators and the size of the model's array; a further mark
    // must be counted here too, or it would go unnoticed.
    for (int mark = 0; mark < 6; ++mark) {
        if (model.isCheckMarkVisible(static_cast<CheckMark>(mark)))
            return true;
    }
    return false;
}

} // namespace

// Every test builds its own model, so none depends on what another left behind.
class MainWindowModelTest : public QObject {
    Q_OBJECT

private slots:
    void atStart_applyModeWithTheDesignedOptions();
    void enterMode_ofTheCurrentMode_changesNothing_data();
    void enterMode_ofTheCurrentMode_changesNothing();
    void enterMode_ofTheOtherMode_startsItsFirstStep_data();
    void enterMode_ofTheOtherMode_startsItsFirstStep();
    void resetToMode_forgetsChoicesAndMarksButNotTheStatus_data();
    void resetToMode_forgetsChoicesAndMarksButNotTheStatus();
    void nameLabels_showOnlyTheCurrentPanelsChoices_data();
    void nameLabels_showOnlyTheCurrentPanelsChoices();
    void clearSelections_leavesMarksAndStatus();
};

void MainWindowModelTest::atStart_applyModeWithTheDesignedOptions() {
    // No setter has run on this model, so the checks pin the member initialisers in the header.
    const MainWindowModel model;
    QCOMPARE(model.mode(), Mode::Apply);
    QCOMPARE(model.status(), kApplyFirst);
    QCOMPARE(nameLabels(model), prompts());
    QVERIFY(!anyMarkVisible(model));
    QVERIFY(model.option(Option::Backup));
    QVERIFY(!model.option(Option::Multi));
    QVERIFY(model.option(Option::Associate));
}

void MainWindowModelTest::enterMode_ofTheCurrentMode_changesNothing_data() {
    QTest::addColumn<Mode>("mode");
    QTest::newRow("Apply") << Mode::Apply;
    QTest::newRow("Create") << Mode::Create;
}

void MainWindowModelTest::enterMode_ofTheCurrentMode_changesNothing() {
    QFETCH(Mode, mode);
    MainWindowModel model;
    chooseSomething(model, mode);
    // Attached after the setup, which itself emits four times (reset, choices, mark, status); the
    // count below therefore covers enterMode alone.
    const QSignalSpy changes(&model, &MainWindowModel::changed);

    model.enterMode(mode);

    QCOMPARE(changes.count(), 0);
    QVERIFY(!nothingChosen(model));
    QVERIFY(anyMarkVisible(model));
    QCOMPARE(model.status(), "a step's status");
}

void MainWindowModelTest::enterMode_ofTheOtherMode_startsItsFirstStep_data() {
    QTest::addColumn<Mode>("from");
    QTest::addColumn<Mode>("to");
    QTest::addColumn<QString>("status");
    QTest::newRow("to Create") << Mode::Apply << Mode::Create << kCreateFirst;
    QTest::newRow("to Apply") << Mode::Create << Mode::Apply << kApplyFirst;
}

void MainWindowModelTest::enterMode_ofTheOtherMode_startsItsFirstStep() {
    QFETCH(Mode, from);
    QFETCH(Mode, to);
    QFETCH(QString, status);
    MainWindowModel model;
    chooseSomething(model, from);
    // A second mark beside A1 or B1 shows that the switch clears the whole set: coming from
    // Create, B1 and A3 are both visible before the call.
    model.showCheckMark(CheckMark::A3);

    model.enterMode(to);

    QCOMPARE(model.mode(), to);
    QVERIFY(nothingChosen(model));
    QVERIFY(!anyMarkVisible(model));
    // Here the status is replaced, whereas resetToMode called directly leaves it alone.
    QCOMPARE(model.status(), status);
}

void MainWindowModelTest::resetToMode_forgetsChoicesAndMarksButNotTheStatus_data() {
    QTest::addColumn<Mode>("from");
    QTest::addColumn<Mode>("to");
    // Unlike enterMode, resetToMode does not return early for the current mode, so this row must
    // lose its choices as well.
    QTest::newRow("the current mode") << Mode::Apply << Mode::Apply;
    QTest::newRow("the other mode") << Mode::Apply << Mode::Create;
    QTest::newRow("back") << Mode::Create << Mode::Apply;
}

void MainWindowModelTest::resetToMode_forgetsChoicesAndMarksButNotTheStatus() {
    QFETCH(Mode, from);
    QFETCH(Mode, to);
    MainWindowModel model;
    chooseSomething(model, from);

    model.resetToMode(to);

    QCOMPARE(model.mode(), to);
    QVERIFY(nothingChosen(model));
    QVERIFY(!anyMarkVisible(model));
    QCOMPARE(model.status(), "a step's status");
}

void MainWindowModelTest::nameLabels_showOnlyTheCurrentPanelsChoices_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QStringList>("labels"); // "*" stands for the label's prompt
    QTest::newRow("Apply: file and patch")
        << Mode::Apply << QStringList{"game.smc", "fix.ips", "*", "*"};
    // The patch being named in Create mode is shown by no label.
    QTest::newRow("Create: sources and target")
        << Mode::Create << QStringList{"*", "*", "a.smc; b.smc", "hack.smc"};
}

void MainWindowModelTest::nameLabels_showOnlyTheCurrentPanelsChoices() {
    QFETCH(Mode, mode);
    QFETCH(QStringList, labels);
    MainWindowModel model;
    model.resetToMode(mode);
    if (mode == Mode::Apply)
        model.setApplyChoices({"/roms/game.smc", "game.smc", "/roms/fix.ips", "fix.ips"});
    else
        model.setCreateChoices({{"/roms/a.smc", "/roms/b.smc"},
                                "a.smc; b.smc",
                                "/roms/hack.smc",
                                "hack.smc",
                                "/roms/",
                                "hack.ips"});

    // Puts the prompt of the same position in place of each "*": in the Apply row, entries 2 and 3
    // become the source and target prompts.
    for (int i = 0; i < labels.size(); ++i) {
        if (labels[i] == u"*")
            labels[i] = prompts()[i];
    }
    QCOMPARE(nameLabels(model), labels);
}

void MainWindowModelTest::clearSelections_leavesMarksAndStatus() {
    MainWindowModel model;
    chooseSomething(model, Mode::Apply);

    model.clearSelections();

    QVERIFY(nothingChosen(model));
    // The mark from the setup outlives the choices, which is what sets this call apart from
    // resetToMode.
    QVERIFY(model.isCheckMarkVisible(CheckMark::A1));
    QCOMPARE(model.status(), "a step's status");
}

QTEST_GUILESS_MAIN(MainWindowModelTest)
#include "MainWindowModelTest.moc"
