#include "settings/StoredSettings.h"

#include "platform/DesktopAssociation.h"
#include "platform/registry/HostRegistry.h"
#include "settings/FileAssociation.h"

#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace mendrel;
using registry::kHkeyClassesRoot;
using registry::kHkeyLocalMachine;

namespace {

using Values = std::map<std::string, std::string>;

class RecordingDesktop final : public DesktopAssociation {
public:
    void makeDefaultHandler(const QString& programPath) override { calls << "make " + programPath; }
    void removeDefaultHandler(const QString& programPath) override {
        calls << "remove " + programPath;
    }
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
    void association_registersFourValuesAndTheOption();
    void association_removalBlanksOnlyTheClass();

private:
    std::string settingsValue(const std::string& name) const {
        return m_regKeys->ReadRegString(kHkeyLocalMachine, kSettingsKey, name);
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<registry::RegistryApi> m_registry;
    std::unique_ptr<RegKeys> m_regKeys;
};

void StoredSettingsTest::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    qputenv("MENDREL_REGISTRY", m_folder->filePath("registry.sqlite3").toLocal8Bit());
    m_registry = registry::openHostRegistry();
    m_regKeys = std::make_unique<RegKeys>(*m_registry);
}

void StoredSettingsTest::cleanup() {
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

    QTest::newRow("first start") << Values{} << true << true << false
                                 << Values{
                                        {"Associate", "Yes"}, {"Backup", "Yes"}, {"Multi", "No"}};
    QTest::newRow("all switched") << Values{{"Associate", "No"}, {"Backup", "No"}, {"Multi", "Yes"}}
                                  << false << false << true
                                  << Values{
                                         {"Associate", "No"}, {"Backup", "No"}, {"Multi", "Yes"}};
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
        m_regKeys->WriteRegString(kHkeyLocalMachine, kSettingsKey, name, text);

    const StoredOptions options = StoredSettings(*m_regKeys).loadOptions("© 2026 Brask");

    QCOMPARE(options.associate, associate);
    QCOMPARE(options.backup, backup);
    QCOMPARE(options.multi, multi);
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
    QTest::newRow("at the edge") << 0.0 << 0.0 << "1"
                                 << "1";
    QTest::newRow("off screen") << -300.0 << -15.0 << "1"
                                << "1";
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

    QTest::newRow("missing: centred") << "<missing>" << 496 << 1280 << 392;
    QTest::newRow("twips to pixels") << "1500" << 496 << 1280 << 100;
    QTest::newRow("a leading number") << "1500px" << 496 << 1280 << 100;
    QTest::newRow("blanks and a fraction") << "  1500.4" << 496 << 1280 << 100;
    QTest::newRow("letters only: the left edge, not centred") << "abc" << 496 << 1280 << 0;
    QTest::newRow("negative") << "-3000" << 496 << 1280 << 0;
    QTest::newRow("beyond the far edge") << "99999999999" << 496 << 1280 << 784;
    QTest::newRow("a window larger than the screen") << "600" << 1400 << 1280 << -120;
}

void StoredSettingsTest::restoredEdge() {
    QFETCH(QString, stored);
    QFETCH(int, window);
    QFETCH(int, screen);
    QFETCH(int, edge);
    if (stored != u"<missing>")
        m_regKeys->WriteRegString(kHkeyLocalMachine, kSettingsKey, "Left", stored.toStdString());

    const std::optional<double> storedEdge = StoredSettings(*m_regKeys).storedEdge("Left");

    QCOMPARE(mendrel::restoredEdge(storedEdge, window, screen), edge);
}

void StoredSettingsTest::association_registersFourValuesAndTheOption() {
    RecordingDesktop desktop;
    const FileAssociation association(*m_regKeys, desktop, "/opt/my apps", "/opt/my apps/mendrel");

    association.registerHandler();

    const auto value = [&](const std::string& key) {
        return QString::fromStdString(m_regKeys->ReadRegString(kHkeyClassesRoot, key, ""));
    };
    QCOMPARE(value(".ips"), "Mendrel.IpsPatch");
    QCOMPARE(value("Mendrel.IpsPatch"), "Mendrel Ips Patch");
    QCOMPARE(value("Mendrel.IpsPatch\\DefaultIcon"), "/opt/my apps/Mendrel.exe,0");
    QCOMPARE(value("Mendrel.IpsPatch\\shell\\open\\command"),
             "\"/opt/my apps/Mendrel.exe\" \"%1\"");
    QCOMPARE(settingsValue("Associate"), std::string("Yes"));
    QCOMPARE(desktop.calls, QStringList{"make /opt/my apps/mendrel"});
}

void StoredSettingsTest::association_removalBlanksOnlyTheClass() {
    RecordingDesktop desktop;
    const FileAssociation association(*m_regKeys, desktop, "/opt/mendrel", "/opt/mendrel/mendrel");
    association.registerHandler();

    association.removeHandler();

    QCOMPARE(m_regKeys->ReadRegString(kHkeyClassesRoot, ".ips", ""), std::string(" "));
    QCOMPARE(
        m_regKeys->ReadRegString(kHkeyClassesRoot, "Mendrel.IpsPatch\\shell\\open\\command", ""),
        std::string("\"/opt/mendrel/Mendrel.exe\" \"%1\""));
    QCOMPARE(m_regKeys->ReadRegString(kHkeyClassesRoot, "Mendrel.IpsPatch\\DefaultIcon", ""),
             std::string("/opt/mendrel/Mendrel.exe,0"));
    QCOMPARE(settingsValue("Associate"), std::string("No"));
    QCOMPARE(desktop.calls,
             (QStringList{"make /opt/mendrel/mendrel", "remove /opt/mendrel/mendrel"}));
}

QTEST_GUILESS_MAIN(StoredSettingsTest)
#include "StoredSettingsTest.moc"
