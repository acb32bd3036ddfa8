/*
 * Checks which command lines commandLineAnswer answers with text, the usage or the version, and
 * which it leaves to the window by returning no value.
 */
#include "app/CommandLine.h"

#include <QTest>

using namespace mendrel;

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void answer_data();
    void answer();
};

void CommandLineTest::answer_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answerBegins"); // empty: the window starts

    QTest::newRow("nothing") << QStringList{} << QString();
    QTest::newRow("a patch") << QStringList{"/roms/fix it.ips"} << QString();
    QTest::newRow("--help") << QStringList{"--help"} << "Usage: ";
    QTest::newRow("-h") << QStringList{"-h"} << "Usage: ";
    QTest::newRow("-help") << QStringList{"-help"} << "Usage: ";
    QTest::newRow("help after a patch") << QStringList{"fix.ips", "--help"} << "Usage: ";
    // The line break pins the end of the number: an answer that began with 1.110 would not pass.
    QTest::newRow("--version") << QStringList{"--version"} << "Mendrel 1.11\n";
    QTest::newRow("-v") << QStringList{"-v"} << "Mendrel 1.11\n";
    // Qt's own options are the window's, even where their letters hold an h or a v.
    QTest::newRow("-reverse") << QStringList{"-reverse"} << QString();
    QTest::newRow("-platform xcb") << QStringList{"-platform", "xcb"} << QString();
    QTest::newRow("an unknown option") << QStringList{"--frobnicate"} << QString();
    // After -- the arguments are no longer options, so -h.ips is a patch although it starts like
    // -h.
    QTest::newRow("a patch named like an option") << QStringList{"--", "-h.ips"} << QString();
}

void CommandLineTest::answer() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, answerBegins);

    // The program's name goes first, as in Qt's own argument list, so the row's arguments start at
    // index 1.
    const std::optional<QString> answer =
        commandLineAnswer(QStringList{QStringLiteral("mendrel")} + arguments);

    // No value is expected here; an answer holding an empty text would fail as well.
    if (answerBegins.isEmpty()) {
        QVERIFY2(!answer, qPrintable(answer.value_or(QString())));
        return;
    }
    QVERIFY(answer);
    QVERIFY2(answer->startsWith(answerBegins), qPrintable(*answer));
    if (answerBegins.startsWith(u"Usage"))
        QVERIFY(answer->contains(u"[patch.ips]"));
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
