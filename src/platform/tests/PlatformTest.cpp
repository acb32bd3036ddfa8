#include "platform/FileDialogFilter.h"
#include "platform/HostEnvironment.h"

#include <QTest>

using namespace mendrel;

class PlatformTest : public QObject {
    Q_OBJECT

private slots:
    void dialogFilter_becomesQtNameFilters_data();
    void dialogFilter_becomesQtNameFilters();
    void argumentText_isRebuiltAsAShellPassesIt_data();
    void argumentText_isRebuiltAsAShellPassesIt();
};

void PlatformTest::dialogFilter_becomesQtNameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one entry") << "Ips Patches|*.ips" << QStringList{"Ips Patches (*.ips)"};
    QTest::newRow("several patterns")
        << "Super Nintendo Roms|*.smc; *.swc; *.fig|Programs|*.exe"
        << QStringList{"Super Nintendo Roms (*.smc *.swc *.fig)", "Programs (*.exe)"};
    QTest::newRow("all files matches names without a full stop")
        << "All files|*.*" << QStringList{"All files (*)"};
}

void PlatformTest::dialogFilter_becomesQtNameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(nameFiltersFromDialogFilter(filter), expected);
}

void PlatformTest::argumentText_isRebuiltAsAShellPassesIt_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("a path") << QStringList{"/roms/fix.ips"} << "\"/roms/fix.ips\"";
    QTest::newRow("spaces") << QStringList{"/my roms/a fix.ips"} << "\"/my roms/a fix.ips\"";
    QTest::newRow("already quoted") << QStringList{"\"/roms/fix.ips\""} << "\"/roms/fix.ips\"";
    QTest::newRow("one quote only") << QStringList{"\"x"} << "\"\"x\"";
    QTest::newRow("several") << QStringList{"a", "b c"} << "\"a\" \"b c\"";
    QTest::newRow("empty argument") << QStringList{""} << "\"\"";
}

void PlatformTest::argumentText_isRebuiltAsAShellPassesIt() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(argumentTextFromArguments(arguments), expected);
}

QTEST_GUILESS_MAIN(PlatformTest)
#include "PlatformTest.moc"
