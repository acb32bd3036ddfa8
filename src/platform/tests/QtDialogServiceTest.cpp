// The dialogs as the user meets them: Qt's message box, input box and file dialog, answered
// with the keys and buttons a user would use.
#include "platform/QtDialogService.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace mendrel;

namespace {

// Answers the next modal dialog of type Dialog with `answer`, as soon as it is shown.
template <typename Dialog>
void answerNextDialog(std::function<void(Dialog&)> answer) {
    // Call this before the call that opens the dialog: that call blocks in an event loop of its
    // own, and the timer ticks inside it. The answer is copied into the connection because this
    // function returns long before it runs; what the answer captures by reference must live until
    // the dialog call returns.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        // Another kind of modal widget gives null here, so the timer simply keeps waiting.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before answering, because the answer may process events and a further tick would
        // answer twice. The deletion is deferred since the timer is still emitting its signal.
        poll->deleteLater();
        poll->stop();
        answer(*dialog);
    });
    poll->start(10);
}

// A failed QVERIFY leaves only this helper; the failure is recorded, but the calling test goes on.
void writeFile(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("rom");
}

} // namespace

class QtDialogServiceTest : public QObject {
    Q_OBJECT

private slots:
    void question_answersWithTheKeys_data();
    void question_answersWithTheKeys();
    void errorBox_showsTheTextWithPlainLineBreaks();
    void inputBox_givesTheTextOnOkAndNothingOnCancel_data();
    void inputBox_givesTheTextOnOkAndNothingOnCancel();
    void inputBox_isADialogAsWideAsItsTitle();
    void fileDialog_opensWhereTheUserLastChose();
};

void QtDialogServiceTest::question_answersWithTheKeys_data() {
    QTest::addColumn<MessageKind>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<Answer>("answer");
    const auto confirm = MessageKind::ConfirmNo;
    // With two buttons, Escape and Enter both end in No, so agreeing takes the explicit Alt+Y.
    QTest::newRow("Escape") << confirm << int(Qt::Key_Escape) << Answer::No;
    QTest::newRow("Enter presses the default button")
        << confirm << int(Qt::Key_Return) << Answer::No;
    QTest::newRow("Alt+Y") << confirm << int(Qt::Key_Y) << Answer::Yes;
    // Where the question also offers to change nothing, that is what a key press does.
    const auto cancel = MessageKind::ConfirmCancel;
    QTest::newRow("three buttons: Escape") << cancel << int(Qt::Key_Escape) << Answer::Cancel;
    QTest::newRow("three buttons: Enter") << cancel << int(Qt::Key_Return) << Answer::Cancel;
    QTest::newRow("three buttons: Alt+Y") << cancel << int(Qt::Key_Y) << Answer::Yes;
    QTest::newRow("three buttons: Alt+N") << cancel << int(Qt::Key_N) << Answer::No;
}

void QtDialogServiceTest::question_answersWithTheKeys() {
    QFETCH(MessageKind, kind);
    QFETCH(int, key);
    QFETCH(Answer, answer);
    QtDialogService dialogs;
    QString title;
    // The title is copied while the box is certain to exist, and checked after messageBox() has
    // returned.
    answerNextDialog<QMessageBox>([&](QMessageBox& box) {
        title = box.windowTitle();
        // Letters reach a button only as its mnemonic, with Alt held; Escape and Return are sent
        // bare.
        const bool letter = key == Qt::Key_Y || key == Qt::Key_N;
        QTest::keyClick(&box, Qt::Key(key), letter ? Qt::AltModifier : Qt::NoModifier);
    });
    QCOMPARE(dialogs.messageBox(QStringLiteral("Sure?"), kind,
                                QStringLiteral("Mendrel - Please confirm")),
             answer);
    QCOMPARE(title, "Mendrel - Please confirm");
}

void QtDialogServiceTest::errorBox_showsTheTextWithPlainLineBreaks() {
    QtDialogService dialogs;
    QString text;
    // Only the number of these pointers is used after the call, as the buttons may be gone
    // together with their box.
    QList<QAbstractButton*> buttons;
    answerNextDialog<QMessageBox>([&](QMessageBox& box) {
        text = box.text();
        buttons = box.buttons();
        QTest::keyClick(&box, Qt::Key_Return);
    });
    QCOMPARE(dialogs.messageBox(QStringLiteral("one\r\ntwo"), MessageKind::Error,
                                QStringLiteral("Mendrel Error")),
             Answer::Ok);
    // The carriage return must be dropped and the line feed kept, so the text breaks once between
    // the words.
    QCOMPARE(text, "one\ntwo");
    QCOMPARE(buttons.size(), 1);
}

void QtDialogServiceTest::inputBox_givesTheTextOnOkAndNothingOnCancel_data() {
    QTest::addColumn<QDialogButtonBox::StandardButton>("button");
    QTest::addColumn<QString>("given");
    QTest::newRow("OK") << QDialogButtonBox::Ok << "my fix";
    // The same text is typed in this row too, so the empty result shows that Cancel discards what
    // was entered.
    QTest::newRow("Cancel") << QDialogButtonBox::Cancel << "";
}

void QtDialogServiceTest::inputBox_givesTheTextOnOkAndNothingOnCancel() {
    QFETCH(QDialogButtonBox::StandardButton, button);
    QFETCH(QString, given);
    QtDialogService dialogs;
    QString offered;
    answerNextDialog<QInputDialog>([&](QInputDialog& box) {
        auto* field = box.findChild<QLineEdit*>();
        // Read before typing, to see the suggested name. Selecting it all then makes the typed
        // text replace it rather than add to it.
        offered = field->text();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("my fix"));
        box.findChild<QDialogButtonBox*>()->button(button)->click();
    });
    QCOMPARE(dialogs.inputBox(QStringLiteral("Name?"), QStringLiteral("Mendrel"),
                              QStringLiteral("Patch.ips")),
             given);
    QCOMPARE(offered, "Patch.ips");
}

// The name box offers no minimise or maximise, and is wide enough for its whole title.
void QtDialogServiceTest::inputBox_isADialogAsWideAsItsTitle() {
    QtDialogService dialogs;
    const QString title = QStringLiteral("Mendrel - Create an Ips Patch");
    Qt::WindowFlags flags;
    int width = 0;
    // Flags and width are taken from the visible box, when its layout is settled; rejecting it
    // lets inputBox() return.
    answerNextDialog<QInputDialog>([&](QInputDialog& box) {
        flags = box.windowFlags();
        width = box.width();
        box.reject();
    });

    (void)dialogs.inputBox(QStringLiteral("Please choose a name for the Ips Patch\r\n(without the "
                                          "extension '.ips')"),
                           title, QStringLiteral("hack"));

    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The title is measured in the font Qt keeps for the title bars of its own subwindows. A title
    // 220 pixels wide needs a box of at least 320.
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    QVERIFY2(width >= titleFont.horizontalAdvance(title) + 100, qPrintable(QString::number(width)));
}

void QtDialogServiceTest::fileDialog_opensWhereTheUserLastChose() {
    QTemporaryDir start;
    QTemporaryDir elsewhere;
    const QString rom = elsewhere.filePath(QStringLiteral("game.smc"));
    writeFile(rom);
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end. It has to be changed before the first dialog, which is expected to open there.
    const QString startedIn = QDir::currentPath();
    QVERIFY(QDir::setCurrent(start.path()));
    QtDialogService dialogs;
    const OpenFileRequest request{QStringLiteral("Select file to patch"),
                                  QStringLiteral("All files|*.*"), false};

    struct Run {
        QString openedIn;
        QStringList chosen;
    };
    // Chooses `path` in the next file dialog, or cancels it when `path` is empty.
    const auto run = [&](const QString& path) {
        // The answer fills this local by reference, which works because openFiles() returns only
        // after the dialog has been answered.
        Run seen;
        answerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            seen.openedIn = dialog.directory().absolutePath();
            if (path.isEmpty())
                return dialog.reject();
            // Typed in full into the name field, as a user may: choosing it in the list would
            // need the dialog to finish reading the folder first.
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            // QFileDialog keeps accept() protected, so it is called by name through the
            // meta-object; reject() is public.
            QMetaObject::invokeMethod(&dialog, "accept");
        });
        seen.chosen = dialogs.openFiles(request);
        return seen;
    };

    const Run first = run(rom);
    QCOMPARE(first.openedIn, QDir(start.path()).absolutePath());
    QCOMPARE(first.chosen, QStringList{QDir::toNativeSeparators(rom)});
    // The first cancelled run shows that the earlier choice moved the starting folder, the second
    // that cancelling leaves it there. All the runs share one service object.
    for (int cancelled = 0; cancelled < 2; ++cancelled) {
        const Run next = run({});
        QCOMPARE(next.openedIn, QDir(elsewhere.path()).absolutePath());
        QVERIFY(next.chosen.isEmpty());
    }
    // Relative names given on the command line still mean the folder the program started in.
    QCOMPARE(QDir::currentPath(), QDir(start.path()).absolutePath());
    // Done before the temporary folders are removed at the end of the scope, so the process is not
    // left in a deleted folder.
    QDir::setCurrent(startedIn);
}

QTEST_MAIN(QtDialogServiceTest)
#include "QtDialogServiceTest.moc"
