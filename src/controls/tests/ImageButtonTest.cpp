/*
 * Drives picture buttons and a clickable caption with simulated mouse and key events, then checks
 * the clicks they emit, their checked state and the pixels they draw. Four one-colour SVGs are
 * written to a temporary folder before the first test, so one pixel of a grabbed button tells
 * which picture it chose. Widgets clicked or grabbed on their own are not shown first; the tests
 * that press Tab show a window and wait until it is active, because a widget has the focus only in
 * the active window.
 */
#include "controls/ImageButton.h"

#include "controls/ClickableLabel.h"

#include <QSignalSpy>
#include <QTest>

using namespace mendrel;

namespace {

// Two pictures that differ everywhere, so a grab tells which one is shown.
QString writePicture(const QString& folder, const QString& name, const char* colour) {
    QString path = folder + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                          "<rect width='10' height='10' fill='") +
               colour + "'/></svg>");
    // The file is closed, and so flushed to disk, when `file` goes out of scope here; a renderer
    // can load it from the returned path.
    return path;
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in `_data` fills the table
// for the slot of the same name, which then runs once per row.
class ImageButtonTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void toggle_flipsBeforeItsClick();
    void toggle_setFromCode_changesLookWithoutClick();
    void push_hasNoCheckedState();
    void keyboard_activatesLikeAButton_data();
    void keyboard_activatesLikeAButton();
    void label_emitsClickOnlyForAPressAndReleaseOnIt();
    void picture_followsStateAndPointer_data();
    void picture_followsStateAndPointer();
    void focusRing_showsOnLightAndDarkBackgrounds_data();
    void focusRing_showsOnLightAndDarkBackgrounds();
    void label_isReachedWithTabAndClickedFromTheKeyboard_data();
    void label_isReachedWithTabAndClickedFromTheKeyboard();

private:
    // Removed with its contents when the test object goes, so the paths in m_pictures stay valid
    // through every test.
    QTemporaryDir m_folder;
    ImageButton::Pictures m_pictures;
};

void ImageButtonTest::initTestCase() {
    QVERIFY(m_folder.isValid());
    // In the order of the fields of Pictures: normal blue, over green, down red, downOver yellow.
    // The expected colours below rely on this.
    m_pictures = {writePicture(m_folder.path(), "normal.svg", "#0000ff"),
                  writePicture(m_folder.path(), "over.svg", "#00ff00"),
                  writePicture(m_folder.path(), "down.svg", "#ff0000"),
                  writePicture(m_folder.path(), "down-over.svg", "#ffff00")};
}

void ImageButtonTest::toggle_flipsBeforeItsClick() {
    ImageButton toggle(ImageButton::Kind::Toggle);
    toggle.resize(24, 24);
    QList<bool> stateSeenByHandler;
    connect(&toggle, &ImageButton::clicked, this,
            [&] { stateSeenByHandler << toggle.isChecked(); });

    QTest::mouseClick(&toggle, Qt::LeftButton);
    QTest::mouseClick(&toggle, Qt::LeftButton);

    // A handler called before the flip would have seen false, then true. The parentheses keep the
    // macro from splitting the list at its comma.
    QCOMPARE(stateSeenByHandler, (QList<bool>{true, false}));
}

void ImageButtonTest::toggle_setFromCode_changesLookWithoutClick() {
    ImageButton toggle(ImageButton::Kind::Toggle);
    toggle.setPictures(m_pictures);
    toggle.resize(10, 10);
    QSignalSpy clicks(&toggle, &ImageButton::clicked);

    const QImage unchecked = toggle.grab().toImage();
    toggle.setChecked(true);
    const QImage checked = toggle.grab().toImage();

    QVERIFY(toggle.isChecked());
    QCOMPARE(clicks.count(), 0);
    // The fill covers the whole 10 x 10 picture, so the middle pixel has the pure colour, away
    // from any smoothed edge.
    QCOMPARE(unchecked.pixelColor(5, 5), QColor(Qt::blue));
    QCOMPARE(checked.pixelColor(5, 5), QColor(Qt::red));
}

void ImageButtonTest::push_hasNoCheckedState() {
    ImageButton button;
    button.resize(10, 10);
    QSignalSpy clicks(&button, &ImageButton::clicked);

    QTest::mouseClick(&button, Qt::LeftButton);

    QCOMPARE(clicks.count(), 1);
    QVERIFY(!button.isChecked());
}

void ImageButtonTest::keyboard_activatesLikeAButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
}

// Space goes through QAbstractButton, which clicks on release, while Return and Enter click on
// press in ImageButton::keyPressEvent. keyClick sends both press and release, so each key must
// give exactly one click.
void ImageButtonTest::keyboard_activatesLikeAButton() {
    QFETCH(int, key);
    QWidget window;
    auto* first = new ImageButton(ImageButton::Kind::Push, &window);
    auto* toggle = new ImageButton(ImageButton::Kind::Toggle, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QSignalSpy clicks(toggle, &ImageButton::clicked);

    // Tab follows the order in which the children were created, so it leads from `first` to
    // `toggle`.
    QTest::keyClick(&window, Qt::Key_Tab);
    QVERIFY(toggle->hasFocus());
    QTest::keyClick(toggle, Qt::Key(key));

    QCOMPARE(clicks.count(), 1);
    QVERIFY(toggle->isChecked());
}

void ImageButtonTest::label_emitsClickOnlyForAPressAndReleaseOnIt() {
    ClickableLabel label;
    label.setText(QStringLiteral("make a Backup"));
    label.resize(80, 20);
    QSignalSpy clicks(&label, &ClickableLabel::clicked);

    QTest::mouseClick(&label, Qt::LeftButton);
    QTest::mouseClick(&label, Qt::RightButton);
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
    // The label is 80 wide, so a release at x = 200 is outside it. Of the four gestures' events
    // only the first left click may count.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(200, 5));

    QCOMPARE(clicks.count(), 1);
}

void ImageButtonTest::picture_followsStateAndPointer_data() {
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("pointerOn");
    QTest::addColumn<QColor>("shown");

    QTest::newRow("push button") << false << false << false << QColor(Qt::blue);
    QTest::newRow("push button, pointer on it") << false << false << true << QColor(Qt::green);
    QTest::newRow("unchecked toggle, pointer on it") << true << false << true << QColor(Qt::green);
    QTest::newRow("checked toggle") << true << true << false << QColor(Qt::red);
    QTest::newRow("checked toggle, pointer on it") << true << true << true << QColor(Qt::yellow);
}

void ImageButtonTest::picture_followsStateAndPointer() {
    QFETCH(bool, toggle);
    QFETCH(bool, checked);
    QFETCH(bool, pointerOn);
    QFETCH(QColor, shown);
    ImageButton button(toggle ? ImageButton::Kind::Toggle : ImageButton::Kind::Push);
    button.setPictures(m_pictures);
    button.resize(10, 10);
    // Has no effect on a push button, which is not checkable; its rows pass false.
    button.setChecked(checked);
    // What Qt sets while the pointer is over the widget.
    button.setAttribute(Qt::WA_UnderMouse, pointerOn);

    // grab() paints the widget at once, and currentPicture() reads the attribute through
    // underMouse(), so no real pointer is needed.
    QCOMPARE(button.grab().toImage().pixelColor(5, 5), shown);
}

void ImageButtonTest::focusRing_showsOnLightAndDarkBackgrounds_data() {
    QTest::addColumn<QColor>("background");
    QTest::newRow("the main window's light background") << QColor(240, 244, 252);
    QTest::newRow("the About window's dark background") << QColor(16, 32, 96);
}

void ImageButtonTest::focusRing_showsOnLightAndDarkBackgrounds() {
    QFETCH(QColor, background);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, background);
    window.setPalette(palette);
    window.resize(60, 60);
    // A picture that leaves its edges to the background, as the round buttons do.
    auto* button = new ImageButton(ImageButton::Kind::Push, &window);
    button->setGeometry(10, 10, 40, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focus alone is not enough for the ring: showsFocusRing() also wants a Tab, Backtab or Escape
    // seen by its watcher. That watcher is installed by the first call, made when a button is
    // painted, so a key pressed before any painting would go unnoticed.
    QTest::keyClick(&window, Qt::Key_Tab);
    QVERIFY(button->hasFocus());
    QCoreApplication::processEvents();

    // The window is grabbed rather than the button, so that the background lies behind the ring.
    const QImage image = window.grab().toImage();
    // Along the button's top edge the ring must stand out from the background.
    int contrasting = 0;
    for (int x = 10; x < 50; ++x) {
        const QColor pixel = image.pixelColor(x, 10);
        // The light background has lightness 246, so only the ring's black pixels differ by more
        // than 120 (white differs by 9). The dark one has 56, so only white pixels count (199
        // against 56 for black). The edge must therefore hold both colours.
        if (qAbs(pixel.lightness() - background.lightness()) > 120)
            ++contrasting;
    }
    // At least 10 of the 40 pixels along the edge, since one of the two colours is only dotted
    // there.
    QVERIFY2(contrasting >= 10, qPrintable(QString::number(contrasting)));
}

void ImageButtonTest::label_isReachedWithTabAndClickedFromTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
}

void ImageButtonTest::label_isReachedWithTabAndClickedFromTheKeyboard() {
    QFETCH(int, key);
    QWidget window;
    auto* toggle = new ImageButton(ImageButton::Kind::Toggle, &window);
    auto* caption = new ClickableLabel(&window);
    caption->setText(QStringLiteral("make a Backup"));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Starts from a known place, so that a single Tab must land on the caption, created next.
    toggle->setFocus();
    QSignalSpy captionClicks(caption, &ClickableLabel::clicked);
    QSignalSpy toggleClicks(toggle, &ImageButton::clicked);

    QTest::keyClick(&window, Qt::Key_Tab);
    QVERIFY(caption->hasFocus());
    QTest::keyClick(caption, Qt::Key(key));

    // The caption's own click, which is not the toggle's.
    QCOMPARE(captionClicks.count(), 1);
    QCOMPARE(toggleClicks.count(), 0);
}

QTEST_MAIN(ImageButtonTest)
#include "ImageButtonTest.moc"
