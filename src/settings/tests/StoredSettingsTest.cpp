#include "settings/StoredSettings.h"

#include "platform/DesktopAssociation.h"
#include "platform/registry/HostRegistry.h"
#include "settings/FileAssociation.h"
#include "settings/OptionsController.h"
#include "testing/ScriptedDialogService.h"

#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace mendrel;
using registry::kHkeyClassesRoot;
using registry::kHkeyLocalMachine;

namespace {

using Values = std::map<std::string, std::string>;

// Notes each call as "make" or "remove" with the program's path, in the order they come, so one
// list comparison checks the number, order and arguments of the calls.
class RecordingDesktop final : public DesktopAssociation {
public:
    void makeDefaultHandler(const QString& programPath) override { calls << "make " + programPath; }
    void removeDefaultHandler(const QString& programPath) override {
        calls << "remove " + programPath;
    }
    bool offersChoice() const override { return true; }
    QStringList calls;
};

} // namespace

// Every test works in its own store in a temporary folder.
class StoredSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadOptions_data();
    void loadOptions();
    void storeWindowPosition_data();
    void storeWindowPosition();
    void restoredEdge_data();
    void restoredEdge();
    void restoredPlace_data();
    void restoredPlace();
    void association_registersFourValuesAndTheOption();
    void association_removalBlanksOnlyTheClass();
    void options_atStart_comeFromTheStoreAndRegisterSilently_data();
    void options_atStart_comeFromTheStoreAndRegisterSilently();
    void options_toggled_areStoredAtOnce_data();
    void options_toggled_areStoredAtOnce();
    void associationSwitchedOff_isConfirmedFirst_data();
    void associationSwitchedOff_isConfirmedFirst();

private:
    // A missing value reads as empty text, so comparing with "No" also proves that something was
    // stored.
    std::string settingsValue(const std::string& name) const {
        return m_regKeys->readRegString(kHkeyLocalMachine, kSettingsKey, name);
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<registry::RegistryApi> m_registry;
    std::unique_ptr<RegKeys> m_regKeys;
};

void StoredSettingsTest::init() {
    // The folder must exist before its path goes into the variable, and the variable must be set
    // before the registry is opened.
    m_folder = std::make_unique<QTemporaryDir>();
    qputenv("MENDREL_REGISTRY", m_folder->filePath("registry.sqlite3").toLocal8Bit());
    m_registry = registry::openHostRegistry();
    m_regKeys = std::make_unique<RegKeys>(*m_registry);
}

void StoredSettingsTest::cleanup() {
    // RegKeys refers to the registry, so it goes first. The registry goes before the folder, so
    // that no file in the folder is still open when it is removed.
    m_regKeys.reset();
    m_registry.reset();
    m_folder.reset();
    qunsetenv("MENDREL_REGISTRY");
}

void StoredSettingsTest::loadOptions_data() {
    QTest::addColumn<Values>("stored"); // a value absent from the map is missing
    QTest::addColumn<bool>("associate");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<bool>("multi");
    QTest::addColumn<Values>("after");

    // Each row gives the text stored beforehand, the options expected from it and the text
    // expected afterwards. On a first start all three defaults are written out.
    QTest::newRow("first start") << Values{} << true << true << false
                                 << Values{
                                        {"Associate", "Yes"}, {"Backup", "Yes"}, {"Multi", "No"}};
    QTest::newRow("all switched") << Values{{"Associate", "No"}, {"Backup", "No"}, {"Multi", "Yes"}}
                                  << false << false << true
                                  << Values{
                                         {"Associate", "No"}, {"Backup", "No"}, {"Multi", "Yes"}};
    // Only an exact "No" or "Yes" departs from a default, so "no" leaves Associate on and is
    // overwritten with "Yes".
    QTest::newRow("the wrong letter case counts as the default and is mended")
        << Values{{"Associate", "no"}, {"Backup", "NO"}, {"Multi", "yes"}} << true << true << false
        << Values{{"Associate", "Yes"}, {"Backup", "Yes"}, {"Multi", "No"}};
    QTest::newRow("other text") << Values{{"Associate", "maybe"}, {"Backup", " "}, {"Multi", "1"}}
                                << true << true << false
                                << Values{{"Associate", "Yes"}, {"Backup", "Yes"}, {"Multi", "No"}};
}

void StoredSettingsTest::loadOptions() {
    QFETCH(Values, stored);
    QFETCH(bool, associate);
    QFETCH(bool, backup);
    QFETCH(bool, multi);
    QFETCH(Values, after);
    for (const auto& [name, text] : stored)
        m_regKeys->writeRegString(kHkeyLocalMachine, kSettingsKey, name, text);

    const StoredOptions options =
        StoredSettings(*m_regKeys).loadOptionsAndStoreDefaults("© 2026 Brask");

    QCOMPARE(options.associate, associate);
    QCOMPARE(options.backup, backup);
    QCOMPARE(options.multi, multi);
    // The store is read again after loading, which shows that the defaults were written back and
    // that values already switched were left alone.
    for (const auto& [name, text] : after)
        QCOMPARE(settingsValue(name), text);
    QCOMPARE(settingsValue("Copyright"), std::string("© 2026 Brask"));
}

void StoredSettingsTest::storeWindowPosition_data() {
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("top");
    QTest::addColumn<QString>("storedLeft");
    QTest::addColumn<QString>("storedTop");
    QTest::newRow("on screen") << 1500.0 << 2250.0 << "1500"
                               << "2250";
    // An edge at 0 is stored as 1, just like the negative edges in the next row.
    QTest::newRow("at the edge") << 0.0 << 0.0 << "1"
                                 << "1";
    QTest::newRow("off screen") << -300.0 << -15.0 << "1"
                                << "1";
    // 6.5 lies between 6 and 7 and goes to the even 6; 7.5 goes to the even 8. Plain rounding up
    // would give 7 and 8.
    QTest::newRow("halves to the even neighbour") << 6.5 << 7.5 << "6"
                                                  << "8";
}

void StoredSettingsTest::storeWindowPosition() {
    QFETCH(double, left);
    QFETCH(double, top);
    QFETCH(QString, storedLeft);
    QFETCH(QString, storedTop);

    StoredSettings(*m_regKeys).storeWindowPosition(left, top);

    QCOMPARE(QString::fromStdString(settingsValue("Left")), storedLeft);
    QCOMPARE(QString::fromStdString(settingsValue("Top")), storedTop);
}

void StoredSettingsTest::restoredEdge_data() {
    QTest::addColumn<QString>("stored"); // "<missing>" for no value
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("edge");

    // The space left over is shared equally: (1280 - 496) / 2 = 392.
    QTest::newRow("missing: centred") << "<missing>" << 496 << 1280 << 392;
    QTest::newRow("twips to pixels") << "1500" << 496 << 1280 << 100;
    QTest::newRow("a leading number") << "1500px" << 496 << 1280 << 100;
    QTest::newRow("blanks and a fraction") << "  1500.4" << 496 << 1280 << 100;
    // The value exists but begins with no number, so it counts as 0 and not as missing.
    QTest::newRow("letters only: the left edge, not centred") << "abc" << 496 << 1280 << 0;
    // -3000 twips are -200 pixels, which is moved to 0.
    QTest::newRow("negative") << "-3000" << 496 << 1280 << 0;
    // The number is first limited to 1e9 twips, which is still far beyond the screen, so the
    // window ends at 1280 - 496 = 784.
    QTest::newRow("beyond the far edge") << "99999999999" << 496 << 1280 << 784;
    QTest::newRow("a window larger than the screen") << "600" << 1400 << 1280 << -120;
}

void StoredSettingsTest::restoredEdge() {
    QFETCH(QString, stored);
    QFETCH(int, window);
    QFETCH(int, screen);
    QFETCH(int, edge);
    // For "<missing>" nothing is written, so storedEdge finds no value in the fresh store.
    if (stored != u"<missing>")
        m_regKeys->writeRegString(kHkeyLocalMachine, kSettingsKey, "Left", stored.toStdString());

    const std::optional<double> storedEdge =
        StoredSettings(*m_regKeys).storedEdge(StoredSettings::Edge::Left);

    // The namespace is needed because inside this class the plain name means the test slot.
    QCOMPARE(mendrel::restoredEdge(storedEdge, window, screen), edge);
}

void StoredSettingsTest::restoredPlace_data() {
    // Two monitors of 1280 x 800 side by side, the left one primary; a frame of 500 x 300. Places
    // are in pixels; a stored edge is in twips (15 to the pixel).
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<QPoint>("place");
    QTest::newRow("wholly on the right monitor") << 1800 << 150 << QPoint(1800, 150);
    // The frame covers 280 pixels of the left monitor and 220 of the right one. Together they
    // cover it fully, so it is not moved.
    QTest::newRow("across both monitors, wholly on the screens")
        << 1000 << 150 << QPoint(1000, 150);
    QTest::newRow("below the right monitor: up, on it") << 1800 << 700 << QPoint(1800, 500);
    // The left monitor shares 280 x 100 pixels with the frame and the right one 220 x 100, so the
    // left one is chosen. There 1000 becomes 1280 - 500 = 780, and 700 becomes 800 - 300 = 500.
    QTest::newRow("mostly on the left monitor, below it") << 1000 << 700 << QPoint(780, 500);
    // Measured from the right monitor the edge is 2300 - 1280 = 1020. It is moved to 780 there,
    // which is 2060 on the whole desktop.
    QTest::newRow("past the right monitor's far edge") << 2300 << 100 << QPoint(2060, 100);
    QTest::newRow("on no monitor: onto the primary") << 4000 << 2000 << QPoint(780, 500);
    QTest::newRow("above the right monitor") << 1500 << -100 << QPoint(1500, 0);
}

// A window that lies partly off the monitors comes back onto the one it mostly lay on, moved
// only as far as it must.
void StoredSettingsTest::restoredPlace() {
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(QPoint, place);
    const QRect primary(0, 0, 1280, 800);
    // The monitors meet without a gap, as the left one's last column is 1279. A gap would leave
    // part of a frame across both uncovered.
    const QList<QRect> screens{primary, QRect(1280, 0, 1280, 800)};
    QCOMPARE(mendrel::restoredPlace(left * 15.0, top * 15.0, QSize(500, 300), screens, primary),
             place);
    // Without a left edge the window is centred on the primary monitor, (1280 - 500) / 2 = 390,
    // wherever the stored top would have put it.
    QCOMPARE(
        mendrel::restoredPlace(std::nullopt, top * 15.0, QSize(500, 300), screens, primary).x(),
        390);
}

void StoredSettingsTest::association_registersFourValuesAndTheOption() {
    RecordingDesktop desktop;
    FileAssociation association(*m_regKeys, desktop, "/opt/my apps", "/opt/my apps/mendrel");

    association.registerHandler();

    // The empty value name asks for the key's default value, where the class name, icon and
    // command are kept.
    const auto value = [&](const std::string& key) {
        return QString::fromStdString(m_regKeys->readRegString(kHkeyClassesRoot, key, ""));
    };
    QCOMPARE(value(".ips"), "Mendrel.IpsPatch");
    QCOMPARE(value("Mendrel.IpsPatch"), "Mendrel Ips Patch");
    QCOMPARE(value("Mendrel.IpsPatch\\DefaultIcon"), "/opt/my apps/Mendrel.exe,0");
    // Both the program and the "%1" are in quotes, since either path may hold blanks, as the
    // folder here does.
    QCOMPARE(value("Mendrel.IpsPatch\\shell\\open\\command"),
             "\"/opt/my apps/Mendrel.exe\" \"%1\"");
    QCOMPARE(settingsValue("Associate"), std::string("Yes"));
    QCOMPARE(desktop.calls, QStringList{"make /opt/my apps/mendrel"});
}

void StoredSettingsTest::association_removalBlanksOnlyTheClass() {
    RecordingDesktop desktop;
    FileAssociation association(*m_regKeys, desktop, "/opt/mendrel", "/opt/mendrel/mendrel");
    association.registerHandler();

    association.removeHandler();

    // The class name is blanked rather than deleted, and RegKeys stores empty text as one blank.
    // The command and the icon of the file class stay as they were registered.
    QCOMPARE(m_regKeys->readRegString(kHkeyClassesRoot, ".ips", ""), std::string(" "));
    QCOMPARE(
        m_regKeys->readRegString(kHkeyClassesRoot, "Mendrel.IpsPatch\\shell\\open\\command", ""),
        std::string("\"/opt/mendrel/Mendrel.exe\" \"%1\""));
    QCOMPARE(m_regKeys->readRegString(kHkeyClassesRoot, "Mendrel.IpsPatch\\DefaultIcon", ""),
             std::string("/opt/mendrel/Mendrel.exe,0"));
    QCOMPARE(settingsValue("Associate"), std::string("No"));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(desktop.calls,
             (QStringList{"make /opt/mendrel/mendrel", "remove /opt/mendrel/mendrel"}));
}

namespace {

// The options as the main window's model and the settings around it see them.
struct OptionsFixture {
    // Members are built in the order of their declaration, so the model, desktop and dialogs exist
    // before the association and the controller that are given them. Moving them below would hand
    // over objects not yet built.
    explicit OptionsFixture(RegKeys& regKeys)
        : association(regKeys, desktop, "/opt/mendrel", "/opt/mendrel/mendrel")
        , options(model, regKeys, association, dialogs) {}

    MainWindowModel model;
    RecordingDesktop desktop;
    testing::ScriptedDialogService dialogs;
    FileAssociation association;
    OptionsController options;
};

} // namespace

void StoredSettingsTest::options_atStart_comeFromTheStoreAndRegisterSilently_data() {
    QTest::addColumn<QString>("stored"); // Associate, Backup, Multi; "-" for nothing stored
    QTest::addColumn<QList<bool>>("loaded");
    QTest::addColumn<QString>("desktopCall");
    QTest::newRow("nothing stored: the designed options")
        << "- - -" << QList<bool>{true, true, false} << "make /opt/mendrel/mendrel";
    // With Associate stored as "No", the start still makes one desktop call, which removes the
    // handler.
    QTest::newRow("all switched") << "No No Yes" << QList<bool>{false, false, true}
                                  << "remove /opt/mendrel/mendrel";
}

void StoredSettingsTest::options_atStart_comeFromTheStoreAndRegisterSilently() {
    QFETCH(QString, stored);
    QFETCH(QList<bool>, loaded);
    QFETCH(QString, desktopCall);
    const QStringList values = stored.split(u' ');
    const char* const names[] = {"Associate", "Backup", "Multi"};
    for (int i = 0; i < 3; ++i) {
        // A "-" leaves the value unwritten, so it is missing when the options are loaded.
        if (values[i] != u"-")
            m_regKeys->writeRegString(kHkeyLocalMachine, kSettingsKey, names[i],
                                      values[i].toStdString());
    }
    OptionsFixture fixture(*m_regKeys);

    fixture.options.loadOptions("notice");

    QCOMPARE(
        (QList<bool>{fixture.model.option(Option::Associate), fixture.model.option(Option::Backup),
                     fixture.model.option(Option::Multi)}),
        loaded);
    QCOMPARE(fixture.desktop.calls, QStringList{desktopCall});
    // No answer is queued and no message may appear: loading the options at a start asks nothing,
    // even when the association is off.
    QVERIFY(fixture.dialogs.messages().isEmpty());
    QCOMPARE(settingsValue("Copyright"), "notice");
}

void StoredSettingsTest::options_toggled_areStoredAtOnce_data() {
    QTest::addColumn<Option>("option");
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<bool>("designed");
    QTest::newRow("Backup") << Option::Backup << "Backup" << true;
    QTest::newRow("Multi") << Option::Multi << "Multi" << false;
}

// Starts from the model's own defaults, as loadOptions is not called. Toggling twice shows that
// both directions are stored at once and that the second returns to the default.
void StoredSettingsTest::options_toggled_areStoredAtOnce() {
    QFETCH(Option, option);
    QFETCH(QString, valueName);
    QFETCH(bool, designed);
    OptionsFixture fixture(*m_regKeys);
    const std::string name = valueName.toStdString();

    fixture.options.toggle(option);
    QCOMPARE(fixture.model.option(option), !designed);
    QCOMPARE(settingsValue(name), designed ? "No" : "Yes");

    fixture.options.toggle(option);
    QCOMPARE(fixture.model.option(option), designed);
    QCOMPARE(settingsValue(name), designed ? "Yes" : "No");
    // Only the association concerns the desktop; Backup and Multi must leave it alone.
    QVERIFY(fixture.desktop.calls.isEmpty());
}

void StoredSettingsTest::associationSwitchedOff_isConfirmedFirst_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("associated");
    QTest::addColumn<QString>("desktopCall");
    QTest::newRow("yes") << Answer::Yes << false << "remove /opt/mendrel/mendrel";
    // A "no" keeps the option on and still registers the handler, so the desktop gets a "make"
    // call and the store holds "Yes".
    QTest::newRow("no keeps it") << Answer::No << true << "make /opt/mendrel/mendrel";
}

void StoredSettingsTest::associationSwitchedOff_isConfirmedFirst() {
    QFETCH(Answer, answer);
    QFETCH(bool, associated);
    QFETCH(QString, desktopCall);
    OptionsFixture fixture(*m_regKeys);
    // The answer is queued before the toggle, because the question is asked while toggle runs.
    fixture.dialogs.queueMessageAnswer(answer);

    fixture.options.toggle(Option::Associate);

    QCOMPARE(fixture.dialogs.messages().size(), 1);
    QCOMPARE(fixture.dialogs.messages().constFirst().kind, MessageKind::ConfirmNo);
    QCOMPARE(fixture.model.option(Option::Associate), associated);
    QCOMPARE(settingsValue("Associate"), associated ? "Yes" : "No");
    QCOMPARE(fixture.desktop.calls, QStringList{desktopCall});
}

// Runs the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(StoredSettingsTest)
#include "StoredSettingsTest.moc"
