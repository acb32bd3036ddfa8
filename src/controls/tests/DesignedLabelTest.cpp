#include "controls/DesignedLabel.h"

#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

using namespace mendrel;

namespace {

const QString kLongName = QStringLiteral(
    "Super Adventure Island Quest - The Legend of the Very Long Title Deluxe Edition "
    "(Revision A) Translated (U) [!] v1.2 final.smc");

QFont tahoma(int pixelSize) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    return font;
}

// The rows of the label's picture that hold any ink.
QList<int> inkedRows(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() < 128) {
                rows << y;
                break;
            }
        }
    }
    return rows;
}

} // namespace

class DesignedLabelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void text_sitsOnTheWindowsBaseline_data();
    void text_sitsOnTheWindowsBaseline();
    void longText_isShortenedInTheMiddle_data();
    void longText_isShortenedInTheMiddle();
    void elidingLabel_tooltipShowsTheWholeText();
};

void DesignedLabelTest::initTestCase() {
    ensureTahoma();
    if (!QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        QSKIP("no Tahoma on this system");
}

void DesignedLabelTest::text_sitsOnTheWindowsBaseline_data() {
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<int>("baseline");
    // Tahoma's Windows ascent is 2049/2048 of its size: "Apply Ips Patch" (14.25 pt, 19 px)
    // sits on row 19, the status line (9.75 pt, 13 px) on row 13.
    QTest::newRow("title") << 19 << 19;
    QTest::newRow("status line") << 13 << 13;
    QTest::newRow("step number") << 21 << 21;
}

void DesignedLabelTest::text_sitsOnTheWindowsBaseline() {
    QFETCH(int, pixelSize);
    QFETCH(int, baseline);
    DesignedLabel label;
    label.setFont(tahoma(pixelSize));
    label.setText(QStringLiteral("HIH"));
    label.resize(80, 40);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    label.setPalette(palette);
    label.setAutoFillBackground(true);

    const QList<int> rows = inkedRows(label);

    QVERIFY(!rows.isEmpty());
    // Capitals stand on the baseline: their last row of ink is just above it.
    QCOMPARE(rows.constLast(), baseline - 1);
}

void DesignedLabelTest::longText_isShortenedInTheMiddle_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shortened");
    QTest::newRow("a prompt that fits") << "Click the file button to select a file" << false;
    QTest::newRow("a 120-character name") << kLongName << true;
    QTest::newRow("a name without spaces")
        << QString(kLongName).remove(u' ') + QStringLiteral("-and-some-more-words.smc") << true;
}

void DesignedLabelTest::longText_isShortenedInTheMiddle() {
    QFETCH(QString, text);
    QFETCH(bool, shortened);
    // lblFileName: 3015 x 495 twips, Tahoma 9 (12 px): two lines.
    DesignedLabel label;
    label.setFont(tahoma(12));
    label.setWordWrap(true);
    label.setEliding(true);
    label.resize(201, 33);

    label.setText(text);

    QCOMPARE(label.text(), text);
    const QString shown = label.shownText();
    if (!shortened) {
        QCOMPARE(shown, text);
        return;
    }
    QVERIFY(shown.size() < text.size());
    QCOMPARE(shown.count(QChar(0x2026)), 1);
    const QString head = shown.section(QChar(0x2026), 0, 0);
    const QString tail = shown.section(QChar(0x2026), 1);
    QVERIFY(text.startsWith(head));
    QVERIFY(text.endsWith(tail));
    // Both ends readable: at least the extension-bearing end and a good part of the start.
    QVERIFY2(tail.size() >= 20 && head.size() >= 20, qPrintable(shown));
    // And it really fits the box: no more than two lines of ink bands are drawn.
    QVERIFY(inkedRows(label).constLast() < label.height());
}

void DesignedLabelTest::elidingLabel_tooltipShowsTheWholeText() {
    QWidget window;
    auto* label = new DesignedLabel(&window);
    label->setFont(tahoma(12));
    label->setWordWrap(true);
    label->setEliding(true);
    label->setGeometry(0, 0, 201, 33);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Set through the plain label interface, as any caller might.
    static_cast<QLabel*>(label)->setText(kLongName);

    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(label, &help);

    QTRY_COMPARE(QToolTip::text(), kLongName);
    QToolTip::hideText();
}

QTEST_MAIN(DesignedLabelTest)
#include "DesignedLabelTest.moc"
