#include "WindowHarness.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace mendrel;
using mendrel::testing::WindowHarness;

namespace {

// Files made by the bytes of their names. Qt cannot name a file whose name is not UTF-8 text,
// so removing the files folder would leave them, and the folder, behind: each goes by its bytes.
class FilesNamedByBytes {
public:
    FilesNamedByBytes() = default;
    FilesNamedByBytes(const FilesNamedByBytes&) = delete;
    FilesNamedByBytes& operator=(const FilesNamedByBytes&) = delete;
    ~FilesNamedByBytes() {
        for (const std::string& name : m_names)
            std::remove(name.c_str());
    }

    void make(const QByteArray& name) {
        m_names.push_back(name.toStdString());
        std::ofstream(m_names.back()) << "rom";
    }

private:
    std::vector<std::string> m_names;
};

// Drags the URLs onto the control as a file manager does and lets go; true when the
// control took them. "name" stands for a file of that name in the files folder; in a
// "file:" URL, "%1" stands for that folder, and the file it names is made, byte for byte.
bool drop(WindowHarness& harness, const QString& controlName, const QStringList& items) {
    QList<QUrl> urls;
    FilesNamedByBytes made;
    for (const QString& item : items) {
        if (item.startsWith(u"file:")) {
            urls << QUrl(QString(item).arg(harness.filesFolder()));
            made.make(
                QByteArray::fromPercentEncoding(urls.last().path(QUrl::FullyEncoded).toLatin1()));
        } else {
            urls << (item.contains(u':') ? QUrl(item) : QUrl::fromLocalFile(harness.file(item)));
        }
    }
    QMimeData data;
    data.setUrls(urls);
    auto* widget = harness.window().findChild<QWidget*>(controlName);
    const QPoint centre = widget->rect().center();

    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &dropped);
    QCoreApplication::processEvents();
    return dropped.isAccepted();
}

} // namespace

class FileDropTest : public QObject {
    Q_OBJECT

private slots:
    void dropsOnSteps_chooseAsTheirDialogs_data();
    void dropsOnSteps_chooseAsTheirDialogs();
};

void FileDropTest::dropsOnSteps_chooseAsTheirDialogs_data() {
    QTest::addColumn<QStringList>("before"); // steps of the harness before the drop
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QStringList>("labels"); // file, ips, source, target; "*" a prompt
    QTest::addColumn<QString>("message");

    const QString applyFirst = "First, select the file to patch.";
    QTest::newRow("file to patch") << QStringList{} << "fbnFile" << QStringList{"game.smc"} << true
                                   << "Now select the Ips Patch to use."
                                   << "A1" << QStringList{"game.smc", "*", "*", "*"} << "";
    QTest::newRow("patch") << QStringList{} << "fbnPatch" << QStringList{"fix.ips"} << true
                           << "You still need to select the file to patch."
                           << "A2" << QStringList{"*", "fix.ips", "*", "*"} << "";
    QTest::newRow("target, switching to Create mode first")
        << QStringList{"choose:game.smc", "fbnFile"} << "fbnTarget" << QStringList{"b.smc"} << true
        << "You still need to select the source file(s)."
        << "B2" << QStringList{"*", "*", "*", "b.smc"} << "";
    QTest::newRow("one source") << QStringList{} << "fbnSource" << QStringList{"a.smc"} << true
                                << "Now select the target file."
                                << "B1" << QStringList{"*", "*", "a.smc", "*"} << "";
    QTest::newRow("several sources with Multi on")
        << QStringList{"lblMulti"} << "fbnSource" << QStringList{"a.smc", "b.smc"} << true
        << "Now select the target file."
        << "B1" << QStringList{"*", "*", "a.smc; b.smc", "*"} << "";
    QTest::newRow("several sources with Multi off are refused")
        << QStringList{} << "fbnSource" << QStringList{"a.smc", "b.smc"} << true << applyFirst << ""
        << QStringList{"*", "*", "*", "*"}
        << "Only one source file can be chosen while \"create multi-source-file Ips Patch\" "
           "is off, and 2 files were dropped.";
    QTest::newRow("several files to patch are refused")
        << QStringList{} << "fbnFile" << QStringList{"a.smc", "b.smc"} << true << applyFirst << ""
        << QStringList{"*", "*", "*", "*"}
        << "Only one file can be chosen here, and 2 files were dropped.";
    QTest::newRow("a patch anywhere else, any letter case")
        << QStringList{"choose:game.smc", "fbnFile"} << "lblInfo" << QStringList{"FIX.IPS"} << true
        << "Finally, click the Apply button to apply the Ips Patch to the file."
        << "A1 A2" << QStringList{"game.smc", "FIX.IPS", "*", "*"} << "";
    QTest::newRow("anything but a patch elsewhere is ignored")
        << QStringList{} << "lblInfo" << QStringList{"game.smc"} << false << applyFirst << ""
        << QStringList{"*", "*", "*", "*"} << "";
    const QString unreadable = "Mendrel cannot open %1: its name is not valid UTF-8 text, and "
                               "Mendrel can only open files by names that are.\r\nRename the "
                               "file, then choose it again.";
    QTest::newRow("a name that is not UTF-8 is refused, and named")
        << QStringList{} << "fbnFile" << QStringList{"file://%1/bad%FF%FE.smc"} << true
        << applyFirst << "" << QStringList{"*", "*", "*", "*"}
        << unreadable.arg("bad\\xFF\\xFE.smc");
    QTest::newRow("a Latin-1 patch name dropped on the window")
        << QStringList{} << "lblInfo" << QStringList{"file://%1/caf%E9.ips"} << true << applyFirst
        << "" << QStringList{"*", "*", "*", "*"} << unreadable.arg("caf\\xE9.ips");
    QTest::newRow("beside an unreadable name, nothing is taken")
        << QStringList{"lblMulti"} << "fbnSource"
        << QStringList{"a.smc", "file://%1/%C3%A9t%E9.smc"} << true << applyFirst << ""
        << QStringList{"*", "*", "*", "*"} << unreadable.arg("\u00e9t\\xE9.smc");
    QTest::newRow("what is not a local file is ignored")
        << QStringList{} << "fbnFile" << QStringList{"https://example.org/game.smc"} << false
        << applyFirst << "" << QStringList{"*", "*", "*", "*"} << "";
}

void FileDropTest::dropsOnSteps_chooseAsTheirDialogs() {
    QFETCH(QStringList, before);
    QFETCH(QString, target);
    QFETCH(QStringList, dropped);
    QFETCH(bool, taken);
    QFETCH(QString, status);
    QFETCH(QString, marks);
    QFETCH(QStringList, labels);
    QFETCH(QString, message);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run(before);

    QCOMPARE(drop(harness, target, dropped), taken);

    QCOMPARE(harness.status(), status);
    QCOMPARE(harness.visibleMarks(), marks);
    const QStringList prompts{kFilePrompt, kIpsPrompt, kSourcePrompt, kTargetPrompt};
    for (int i = 0; i < labels.size(); ++i) {
        if (labels[i] == u"*")
            labels[i] = prompts[i];
    }
    QCOMPARE(harness.nameLabels(), labels);
    QCOMPARE(harness.messageTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(harness.dialogs().fileRequests().size(), before.count(u"fbnFile"));
}

QTEST_MAIN(FileDropTest)
#include "FileDropTest.moc"
