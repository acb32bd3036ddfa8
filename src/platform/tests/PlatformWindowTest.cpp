/*
 * Three data-driven checks run here on real Qt fonts and widgets: bold Tahoma has to come out
 * heavier than regular, Qt's own file dialog has to list files whatever their letter case, and a
 * placed window has to report the position it was given. Qt Test calls the function ending in
 * _data first, then runs the test of the same name once for each of its rows. The font and file
 * rows also rely on the platform helpers under test, ensureTahoma() and
 * nameFiltersFromDialogFilter(), being called before the result is measured.
 */
#include "platform/FileDialogFilter.h"
#include "platform/Fonts.h"
#include "platform/WindowFrame.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mendrel;

namespace {

// The darkness of a text as drawn: the sum over its pixels.
double ink(const QFont& font, const QString& text) {
    QImage image(400, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(5, 40, text);
    painter.end();
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            sum += 255 - qGray(image.pixel(x, y));
    }
    // The unit is one fully black pixel: white adds 0, black adds 1, and an anti-aliased edge of
    // gray 155 adds 100/255, about 0.39.
    return sum / 255;
}

} // namespace

class PlatformWindowTest : public QObject {
    Q_OBJECT

private slots:
    void boldTahoma_hasMoreInkThanRegular_data();
    void boldTahoma_hasMoreInkThanRegular();
    void qtFileDialog_listsFilesWhateverTheLetterCase_data();
    void qtFileDialog_listsFilesWhateverTheLetterCase();
    void placedFrame_isReadBackWhereItWasPut_data();
    void placedFrame_isReadBackWhereItWasPut();
};

void PlatformWindowTest::boldTahoma_hasMoreInkThanRegular_data() {
    QTest::addColumn<qreal>("pointSize");
    QTest::newRow("the copyright line") << 14.25;
    QTest::newRow("the version line") << 12.0;
}

void PlatformWindowTest::boldTahoma_hasMoreInkThanRegular() {
    QFETCH(qreal, pointSize);
    ensureTahoma();
    // Asked only after ensureTahoma(). Without this check Qt would quietly substitute another
    // family, and the comparison would say nothing about Tahoma.
    if (!QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        QSKIP("no Tahoma on this system");
    QFont regular(QStringLiteral("Tahoma"));
    regular.setPointSizeF(pointSize);
    QFont bold = regular;
    bold.setBold(true);
    const QString text = QStringLiteral("\u00A9 2026 Brask  Version 1.11");

    const double regularInk = ink(regular, text);
    const double boldInk = ink(bold, text);

    // A regular sum of 100 needs a bold sum above 120. Two equal faces give equal sums and fail.
    QVERIFY2(boldInk > 1.2 * regularInk,
             qPrintable(QStringLiteral("bold %1, regular %2").arg(boldInk).arg(regularInk)));
}

void PlatformWindowTest::qtFileDialog_listsFilesWhateverTheLetterCase_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("listed");
    const QString roms = QStringLiteral(
        "Roms and Programs|*.smc; *.swc; *.fig; *.n64; *.v64; *.z64; *.smd; *.bin; *.exe|"
        "Super Nintendo Roms|*.smc; *.swc; *.fig|Nintendo64 Roms|*.n64; *.v64; *.z64|"
        "Mega Drive Roms|*.smd; *.bin|Programs|*.exe|All files|*.*");
    QTest::newRow("roms and programs")
        << roms << QStringList{"GAME.SMC", "Other.Smc", "lower.smc", "prog.EXE"};
    QTest::newRow("ips patches") << QStringLiteral("Ips Patches|*.ips")
                                 << QStringList{"FIX.IPS", "fix.ips"};
}

void PlatformWindowTest::qtFileDialog_listsFilesWhateverTheLetterCase() {
    QFETCH(QString, filter);
    QFETCH(QStringList, listed);
    QTemporaryDir folder;
    // The ips row expects both FIX.IPS and fix.ips, so the temporary folder must be on a file
    // system that tells letter case apart.
    for (const char* name :
         {"GAME.SMC", "Other.Smc", "lower.smc", "prog.EXE", "FIX.IPS", "fix.ips", "notes.txt"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog(nullptr, QStringLiteral("Select file to patch"), folder.path());
    // The model and the list view looked up below are children of Qt's own dialog; a native dialog
    // would not offer them.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    auto* model = dialog.findChild<QFileSystemModel*>();
    QVERIFY(model);
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);

    dialog.setNameFilters(nameFiltersFromDialogFilter(filter));

    QVERIFY(loaded.count() > 0 || loaded.wait());
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(view);
    QStringList shown;
    // The model filters in its own time, so the condition is evaluated repeatedly, and the list is
    // cleared at each try to keep rows from piling up. Only the count is awaited; the names are
    // compared afterwards, where a failure prints them.
    QTRY_VERIFY((shown.clear(), [&] {
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            shown << view->model()->index(row, 0, view->rootIndex()).data().toString();
        shown.sort();
        return shown.size() == listed.size();
    }()));
    listed.sort();
    QCOMPARE(shown, listed);
}

void PlatformWindowTest::placedFrame_isReadBackWhereItWasPut_data() {
    QTest::addColumn<QPoint>("place");
    QTest::newRow("inside the screen") << QPoint(100, 150);
    QTest::newRow("at the corner") << QPoint(0, 0);
}

void PlatformWindowTest::placedFrame_isReadBackWhereItWasPut() {
    QFETCH(QPoint, place);
    QWidget window;
    window.resize(200, 100);
    window.show();
    // The frame's margins are known only once the window system has shown the window.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSize sizeGiven;

    placeFrame(window, [&](QSize outerSize) {
        sizeGiven = outerSize;
        return place;
    });

    // The window system may move the window later than the call returns, hence the retries. If the
    // callback never ran, sizeGiven would still be the invalid size (-1, -1) and the next
    // comparison would fail.
    QTRY_COMPARE(outerGeometry(window).topLeft(), place);
    QCOMPARE(sizeGiven, outerGeometry(window).size());
}

QTEST_MAIN(PlatformWindowTest)
#include "PlatformWindowTest.moc"
