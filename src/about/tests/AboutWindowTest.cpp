/*
 * Drives a real About window over a plain widget and checks its place, texts, drawn letters, links
 * and ways of hiding. Each test builds its own AboutFixture, so no window state passes from one
 * test to the next. Those that depend on activation go through show() first, because the window
 * hides once it loses it. Links end in a RecordingLauncher, whose list of opened addresses is
 * compared with the expected one.
 */
#include "about/AboutWindow.h"

#include "about/ProductInfo.h"
#include "platform/Fonts.h"
#include "testing/DrawnText.h"
#include "testing/RecordingLauncher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

// Lets AboutTexts be stored in a test data column and fetched again. It has to stand at global
// scope, before the first use of the type as a column.
Q_DECLARE_METATYPE(mendrel::AboutTexts)

using namespace mendrel;
using mendrel::testing::Ink;
using mendrel::testing::inkOf;
using mendrel::testing::RecordingLauncher;

namespace {

const QSize kAboutSize(320, 239);

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The About window over a stand-in for the main window of the designed size.
struct AboutFixture {
    // The About window only receives references here; the main window gets its size and is shown
    // afterwards, in the body.
    explicit AboutFixture(const AboutTexts& texts = AboutTexts::ofThisBuild())
        : about(launcher, mainWindow, texts) {
        mainWindow.setFixedSize(496, 278);
        mainWindow.show();
    }

    // As a click on the main window's About button does: the click first gives the main
    // window the activation. False when the About window did not take the activation.
    bool show() {
        // Waiting for this activation matters: if it arrived after the About window was shown, it
        // would take the activation back and hide that window.
        mainWindow.activateWindow();
        if (!QTest::qWaitFor([this] { return mainWindow.isActiveWindow(); }))
            return false;
        about.showOverMainWindow();
        return QTest::qWaitFor([this] { return about.isActiveWindow(); });
    }

    // The order of these members counts: the About window refers to the other two, so it is built
    // last and destroyed first.
    RecordingLauncher launcher;
    QWidget mainWindow;
    AboutWindow about;
};

// Where the rule puts the About window over the main window's outer edges.
QPoint centredOver(const QRect& main) {
    // Whole-number division drops the half pixel. A 496 by 278 frame at (200,150) gives x = 200 +
    // 176 / 2 = 288 and y = 150 + 39 / 2 = 169.
    return {main.x() + (main.width() - kAboutSize.width()) / 2,
            main.y() + (main.height() - kAboutSize.height()) / 2};
}

// Clicks a control of the About window, or the window itself on a bare spot.
void clickOn(QWidget* about, const QString& controlName) {
    // A search for children does not find the window itself, so its own object name is handled
    // apart.
    const bool window = controlName == about->objectName();
    QWidget* target = window ? about : about->findChild<QWidget*>(controlName);
    // A failed check leaves only this helper; the calling test is marked as failed but goes on.
    QVERIFY2(target, qPrintable(controlName));
    QTest::mouseClick(target, Qt::LeftButton, {},
                      window ? QPoint(300, 10) : target->rect().center());
}

} // namespace

// Qt Test runs the private slots in their order here and calls a slot's _data partner first, once,
// to fill its rows.
class AboutWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void showing_showsTheDesignedWindow();
    void labels_showTheirWholeText_data();
    void labels_showTheirWholeText();
    void placement_data();
    void placement();
    void showingAgain_placesItAnew();
    void hides_data();
    void hides();
    void links_data();
    void links();
    void buttons_keepTheirPictureUnderThePointerAndPressed();
    void copyrightAndVersion_standOnTheCentreLine_data();
    void copyrightAndVersion_standOnTheCentreLine();
};

// Runs once before the first window is made, since the widths and pixels measured later depend on
// the font.
void AboutWindowTest::initTestCase() {
    ensureTahoma();
}

void AboutWindowTest::showing_showsTheDesignedWindow() {
    AboutFixture fixture;

    QVERIFY(fixture.show());

    QWidget* about = &fixture.about;
    QVERIFY(about->isVisible());
    QCOMPARE(about->size(), kAboutSize);
    QVERIFY(!about->parentWidget());
    // True only if all bits of both flags are set.
    QVERIFY(about->windowFlags().testFlags(Qt::Tool | Qt::FramelessWindowHint));
    const auto text = [about](const char* name) {
        return about->findChild<QLabel*>(QLatin1String(name))->text();
    };
    QCOMPARE(text("lblTitle1") + text("lblTitle2"), "Mendrel");
    QCOMPARE(text("lblCopyright"), fromUtf8(ProductInfo::copyrightLine()));
    // Written out rather than taken from the version constant, so a new version number has to be
    // entered here too.
    QCOMPARE(text("lblVersion"), "Version 1.11");
    QCOMPARE(text("lblHomepage"), fromUtf8(ProductInfo::homepage()));
    QCOMPARE(text("lblEmail"), fromUtf8(ProductInfo::email()));
    // The picture and the caption of a link must behave alike; BitmapCursor means a cursor made
    // from a picture, not one of the system's shapes.
    for (const char* name : {"fbnHomepage", "lblHomepage", "fbnEmail", "lblEmail"}) {
        const QWidget* link = about->findChild<QWidget*>(QLatin1String(name));
        QCOMPARE(link->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(link->toolTip(),
                 QString::fromLatin1(name).endsWith(u"Homepage") ? "Go to Homepage" : "Email me");
    }

    // The two parts of the name stand side by side, at the designed top, centred where the
    // designed pair stood (117 to 200 pixels).
    const QRect first = about->findChild<QLabel*>("lblTitle1")->geometry();
    const QRect rest = about->findChild<QLabel*>("lblTitle2")->geometry();
    // QRect::right() is the last pixel inside, so one more means neither gap nor overlap.
    QCOMPARE(rest.left(), first.right() + 1);
    QCOMPARE(first.top(), 32);
    QCOMPARE(rest.top(), 32);
    // Left plus right is twice the centre, so a difference of 2 allows the pair to be one pixel
    // off. A pair from 118 to 200 sums to 318 against 316 and just passes.
    QVERIFY2(qAbs(first.left() + rest.right() - (117 + 199)) <= 2,
             qPrintable(QStringLiteral("pair from %1 to %2").arg(first.left()).arg(rest.right())));
}

void AboutWindowTest::labels_showTheirWholeText_data() {
    QTest::addColumn<AboutTexts>("texts");
    QTest::newRow("this build's texts") << AboutTexts::ofThisBuild();
    // Longer texts show that the labels make room for what they are given, not just for this
    // build's addresses.
    QTest::newRow("longer addresses")
        << AboutTexts{QStringLiteral("\u00A9 2025-2026 Brask"),
                      QStringLiteral("https://www.mendrel.example.org/about"),
                      QStringLiteral("brask.mendrel@example.org")};
}

void AboutWindowTest::labels_showTheirWholeText() {
    QFETCH(AboutTexts, texts);
    AboutFixture fixture(texts);
    QVERIFY(fixture.show());
    AboutWindow& about = fixture.about;

    // The colour is what tells a label's letters from the background picture, so each label is
    // searched for in its own.
    const struct {
        const char* name;
        QColor colour;
    } designed[] = {
        {"lblTitle1", QColor(255, 255, 255)}, {"lblTitle2", QColor(255, 64, 0)},
        {"lblCopyright", QColor(0, 0, 128)},  {"lblVersion", QColor(0, 0, 128)},
        {"lblHomepage", QColor(255, 255, 0)}, {"lblEmail", QColor(255, 255, 0)},
    };
    // A label added to the window fails here until it is listed above with its colour.
    QCOMPARE(about.findChildren<QLabel*>().size(), std::size(designed));
    for (const auto& [name, colour] : designed) {
        auto* label = about.findChild<QLabel*>(QLatin1String(name));
        const Ink ink = inkOf(about, *label, colour);
        const QString where = QStringLiteral("%1: ink at (%2,%3) %4x%5 in a box at (%6,%7) %8x%9")
                                  .arg(name)
                                  .arg(ink.bounds.x())
                                  .arg(ink.bounds.y())
                                  .arg(ink.bounds.width())
                                  .arg(ink.bounds.height())
                                  .arg(label->x())
                                  .arg(label->y())
                                  .arg(label->width())
                                  .arg(label->height());
        QVERIFY2(ink.pixels > 0, qPrintable(where));
        // Letters outside the box, or a box outside the window, would mean that the text is cut
        // off or misplaced.
        QVERIFY2(label->geometry().contains(ink.bounds), qPrintable(where));
        QVERIFY2(about.rect().contains(label->geometry()), qPrintable(where));
        // All of the text: as wide as its letters are, give or take their side bearings.
        const int advance = label->fontMetrics().horizontalAdvance(label->text());
        // A text 100 pixels wide needs at least 90 pixels of ink; a clipped one falls short.
        QVERIFY2(ink.bounds.width() >= advance * 9 / 10,
                 qPrintable(where + QStringLiteral(", text %1 wide").arg(advance)));
        // Smoothed thin letters may hold no pixel of the exact colour, so a near one is enough.
        QVERIFY2(ink.distance <= 24,
                 qPrintable(QStringLiteral("%1: closest colour %2").arg(name, ink.closest.name())));
    }
}

// Without a frame the centred x is the main window's x plus 88: -60 gives 28 and stays, -450 gives
// -362 and becomes 0. Only the left edge is limited; -250 plus 19 leaves the top at -231.
void AboutWindowTest::placement_data() {
    QTest::addColumn<QPoint>("mainWindowAt");
    QTest::addColumn<bool>("leftClamped");

    QTest::newRow("centred on both axes") << QPoint(200, 150) << false;
    QTest::newRow("past the left edge: Left 0") << QPoint(-450, 150) << true;
    QTest::newRow("a little left of the edge, still centred") << QPoint(-60, 150) << false;
    QTest::newRow("above the top edge: Top stays negative") << QPoint(200, -250) << false;
    QTest::newRow("past both edges") << QPoint(-450, -250) << true;
}

void AboutWindowTest::placement() {
    QFETCH(QPoint, mainWindowAt);
    QFETCH(bool, leftClamped);
    AboutFixture fixture;
    fixture.mainWindow.move(mainWindowAt);

    QVERIFY(fixture.show());

    // Taken from the frame as it stands after showing, so the size of the window's borders is
    // counted in.
    const QPoint centred = centredOver(fixture.mainWindow.frameGeometry());
    // Checks the row itself: the main window must really stand where the case needs it.
    QCOMPARE(centred.x() < 0, leftClamped);
    QCOMPARE(fixture.about.pos(), QPoint(leftClamped ? 0 : centred.x(), centred.y()));
}

void AboutWindowTest::showingAgain_placesItAnew() {
    AboutFixture fixture;
    QVERIFY(fixture.show());
    clickOn(&fixture.about, QStringLiteral("frmAbout"));
    QVERIFY(!fixture.about.isVisible());

    // A different place, so that a position remembered from the first showing would fail the
    // comparison.
    fixture.mainWindow.move(40, 300);
    QVERIFY(fixture.show());

    QCOMPARE(fixture.about.pos(), centredOver(fixture.mainWindow.frameGeometry()));
}

void AboutWindowTest::hides_data() {
    // empty: the main window takes the activation; "Escape": the key pressed
    QTest::addColumn<QString>("clicked");

    // The labels count as part of the window here: a click on one hides it just as a click on a
    // bare spot does.
    QTest::newRow("a click on the window") << QStringLiteral("frmAbout");
    QTest::newRow("a click on lblTitle1") << QStringLiteral("lblTitle1");
    QTest::newRow("a click on lblTitle2") << QStringLiteral("lblTitle2");
    QTest::newRow("a click on the copyright") << QStringLiteral("lblCopyright");
    QTest::newRow("a click on lblVersion") << QStringLiteral("lblVersion");
    QTest::newRow("the main window activated") << QString();
    QTest::newRow("Escape") << QStringLiteral("Escape");
}

void AboutWindowTest::hides() {
    QFETCH(QString, clicked);
    AboutFixture fixture;
    QVERIFY(fixture.show());
    // Becomes null if the window is destroyed, which the check after the hiding relies on.
    const QPointer<QWidget> about = &fixture.about;

    // Escape goes to the widget that has the focus, as a real key press would, so it must work
    // from there and not only when sent to the window.
    if (clicked.isEmpty())
        fixture.mainWindow.activateWindow();
    else if (clicked == u"Escape")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        clickOn(about, clicked);

    // Retries, because a change of activation arrives through the event loop some time after the
    // request.
    QTRY_VERIFY(!about->isVisible());
    QVERIFY(about); // hidden, not closed
    QVERIFY(fixture.launcher.opened().isEmpty());
}

void AboutWindowTest::links_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("target");

    const QString homepage = fromUtf8(ProductInfo::homepage());
    // The subject is part of the address, so the mail program can start with it filled in.
    const QString mail = "mailto:" + fromUtf8(ProductInfo::email()) + "?subject=Mendrel";
    QTest::newRow("fbnHomepage") << "fbnHomepage" << homepage;
    QTest::newRow("lblHomepage") << "lblHomepage" << homepage;
    QTest::newRow("fbnEmail") << "fbnEmail" << mail;
    QTest::newRow("lblEmail") << "lblEmail" << mail;
}

void AboutWindowTest::links() {
    QFETCH(QString, control);
    QFETCH(QString, target);
    AboutFixture fixture;
    QVERIFY(fixture.show());

    clickOn(&fixture.about, control);

    // Exactly one: a click is a press and a release, and the two together must open the link once.
    QCOMPARE(fixture.launcher.opened().size(), 1);
    QCOMPARE(fixture.launcher.opened().constFirst().toString(), target);
    // The window goes only when the browser or mail program takes the activation.
    QVERIFY(fixture.about.isVisible());
}

void AboutWindowTest::buttons_keepTheirPictureUnderThePointerAndPressed() {
    AboutFixture fixture;
    QVERIFY(fixture.show());
    for (const char* name : {"fbnHomepage", "fbnEmail"}) {
        auto* button = fixture.about.findChild<QAbstractButton*>(QLatin1String(name));
        // Both pictures are then of a button without focus, leaving the pointer and the press as
        // the only differences.
        button->clearFocus();
        const QImage normal = button->grab().toImage();
        // Sets the hover state without moving the pointer; setDown() likewise shows the press
        // without a click, so no link opens.
        button->setAttribute(Qt::WA_UnderMouse);
        button->setDown(true);
        QVERIFY2(button->grab().toImage() == normal, name);
        button->setDown(false);
        button->setAttribute(Qt::WA_UnderMouse, false);
    }
}

void AboutWindowTest::copyrightAndVersion_standOnTheCentreLine_data() {
    QTest::addColumn<QString>("label");
    QTest::newRow("copyright") << "lblCopyright";
    QTest::newRow("version") << "lblVersion";
}

// Measures the drawn letters rather than the label's box, as a centred box could still hold text
// off the centre. The window is not shown, since grab() also draws a hidden one.
void AboutWindowTest::copyrightAndVersion_standOnTheCentreLine() {
    QFETCH(QString, label);
    AboutFixture fixture;
    AboutWindow& about = fixture.about;
    QLabel* line = about.findChild<QLabel*>(label);
    QVERIFY(line);

    // Where the navy text has ink, across the window.
    const QImage image = about.grab().toImage();
    // These starting values are the wrong way round on purpose: if no pixel matches, last stays
    // below first and the test fails.
    int first = image.width();
    int last = -1;
    // Takes the label's rows but the full width of the window, so letters outside the box are
    // found as well.
    for (int y = line->geometry().top(); y <= line->geometry().bottom(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Navy (0,0,128) has a blue lead of 128 and a lightness of 64, so it passes; white has
            // no blue lead and fails.
            if (pixel.blue() - pixel.red() > 60 && pixel.lightness() < 110) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }

    // Some text, and no background taken for it.
    QVERIFY(last > first);
    // A match within about ten pixels of a side edge would come from the background, not from the
    // text.
    QVERIFY(first > 10 && last < about.width() - 10);
    // The last pixel is inside the text, hence the 1: ink from 100 to 219 gives 320 / 2 = 160, the
    // middle of a window 320 wide.
    const int middle = (first + last + 1) / 2;
    QVERIFY2(qAbs(middle - about.width() / 2) <= 2,
             qPrintable(QStringLiteral("text from %1 to %2").arg(first).arg(last)));
}

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the test class is declared in a source file.
QTEST_MAIN(AboutWindowTest)
#include "AboutWindowTest.moc"
