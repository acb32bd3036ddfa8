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

// How a drag source offers its files: the actions it allows.
constexpr Qt::DropActions kCopyMoveOrLink = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// What a drop came to: not taken, or taken with the action the source is told.
struct Dropped {
    bool taken = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags the URLs onto the control as a file manager does, offering `offered` and proposing a
// move where it may (as a source where the user held no key does), and lets go. "name" stands
// for a file of that name in the files folder (a patch, for an .ips name); in a "file:" URL, "%1"
// stands for that folder, and the file it names is made, byte for byte.
Dropped drop(WindowHarness& harness, const QString& controlName, const QStringList& items,
             Qt::DropActions offered = kCopyMoveOrLink) {
    QList<QUrl> urls;
    FilesNamedByBytes made;
    for (const QString& item : items) {
        if (item.startsWith(u"file:")) {
            urls << QUrl(QString(item).arg(harness.filesFolder()));
            made.make(
                QByteArray::fromPercentEncoding(urls.last().path(QUrl::FullyEncoded).toLatin1()));
        } else if (item.contains(u':')) {
            urls << QUrl(item);
        } else {
            const bool patch = item.endsWith(u".ips", Qt::CaseInsensitive);
            urls << QUrl::fromLocalFile(harness.file(item, patch ? "PATCHEOF" : "ROM"));
        }
    }
    QMimeData data;
    data.setUrls(urls);
    auto* widget = harness.window().findChild<QWidget*>(controlName);
    const QPointF centre = widget->rect().center();

    QDragEnterEvent enter(centre.toPoint(), offered, &data, Qt::LeftButton, {});
    if (offered & Qt::MoveAction)
        enter.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted())
        return {};
    QDropEvent dropped(centre, offered, &data, Qt::LeftButton, {});
    if (offered & Qt::MoveAction)
        dropped.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(widget, &dropped);
    QCoreApplication::processEvents();
    return {dropped.isAccepted(), dropped.dropAction()};
}

} // namespace

class FileDropTest : public QObject {
    Q_OBJECT

private slots:
    void dropsOnSteps_chooseAsTheirDialogs_data();
    void dropsOnSteps_chooseAsTheirDialogs();
    void drop_isTakenAsACopy_data();
    void drop_isTakenAsACopy();
    void drop_whileBusy_isRefused();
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
    QTest::newRow("a file that is no patch, on the Ips button, is refused at once")
        << QStringList{} << "fbnPatch" << QStringList{"game.smc"} << true << applyFirst << ""
        << QStringList{"*", "*", "*", "*"}
        << "game.smc is not an IPS patch: an IPS patch begins with the letters PATCH, and this "
           "file does not.";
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

    QCOMPARE(drop(harness, target, dropped).taken, taken);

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

void FileDropTest::drop_isTakenAsACopy_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("action"); // told to the source; IgnoreAction: not taken
    const int copyMoveOrLink = kCopyMoveOrLink.toInt();
    for (const QString target : {"fbnPatch", "lblInfo"}) {
        QTest::addRow("%s: copy, move or link", qPrintable(target))
            << target << copyMoveOrLink << int{Qt::CopyAction};
        QTest::addRow("%s: move or link", qPrintable(target))
            << target << int{Qt::MoveAction | Qt::LinkAction} << int{Qt::LinkAction};
        QTest::addRow("%s: only move", qPrintable(target))
            << target << int{Qt::MoveAction} << int{Qt::IgnoreAction};
    }
}

// Mendrel only reads the files it is given: a source that offers to move them is told they were
// copied (or linked), so that no source deletes the user's only copy after a drop.
void FileDropTest::drop_isTakenAsACopy() {
    QFETCH(QString, target);
    QFETCH(int, offered);
    QFETCH(int, action);
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());

    const Dropped dropped = drop(harness, target, {"fix.ips"}, Qt::DropActions::fromInt(offered));

    QCOMPARE(dropped.taken, action != Qt::IgnoreAction);
    if (dropped.taken)
        QCOMPARE(int{dropped.action}, action);
    QCOMPARE(harness.nameLabels()[1], dropped.taken ? QString("fix.ips") : QString(kIpsPrompt));
}

// While a run works on the user's files no drag is taken, so the pointer says so over the window.
void FileDropTest::drop_whileBusy_isRefused() {
    WindowHarness harness(FAKE_UIPS);
    QVERIFY(harness.load());
    harness.run({"choose:game.smc", "fbnFile", "choose:fix.ips", "fbnPatch"});
    qputenv("FAKE_UIPS_WAIT_FOR", harness.file("go").toLocal8Bit() + ".now");
    auto* apply = harness.window().findChild<QWidget*>("fbnApply");
    QTest::mouseClick(apply, Qt::LeftButton, {}, apply->rect().center());
    QTRY_VERIFY(harness.window().isBusy());

    for (const QString target : {"fbnFile", "fbnPatch", "lblInfo"})
        QVERIFY2(!drop(harness, target, {"other.ips"}).taken, qPrintable(target));

    harness.file("go.now");
    QTRY_VERIFY_WITH_TIMEOUT(!harness.window().isBusy(), 30'000);
    qunsetenv("FAKE_UIPS_WAIT_FOR");
    QCOMPARE(harness.status(), "Done applying fix.ips to game.smc.");
}

QTEST_MAIN(FileDropTest)
#include "FileDropTest.moc"
