#include "controls/ImageButton.h"

#include "controls/ClickableLabel.h"

#include <QSignalSpy>
#include <QTest>

using namespace mendrel;

namespace {

// Two pictures that differ everywhere, so a grab tells which one is shown.
QString writePicture(const QString& folder, const QString& name, const char* colour) {
    const QString path = folder + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                          "<rect width='10' height='10' fill='") +
               colour + "'/></svg>");
    return path;
}

} // namespace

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

private:
    QTemporaryDir m_folder;
    ImageButton::Pictures m_pictures;
};

void ImageButtonTest::initTestCase() {
    QVERIFY(m_folder.isValid());
    m_pictures = {writePicture(m_folder.path(), "normal.svg", "#0000ff"),
                  writePicture(m_folder.path(), "over.svg", "#00ff00"),
                  writePicture(m_folder.path(), "down.svg", "#ff0000")};
}

void ImageButtonTest::toggle_flipsBeforeItsClick() {
    ImageButton toggle(ImageButton::Kind::Toggle);
    toggle.resize(24, 24);
    QList<bool> stateSeenByHandler;
    connect(&toggle, &ImageButton::clicked, this,
            [&] { stateSeenByHandler << toggle.isChecked(); });

    QTest::mouseClick(&toggle, Qt::LeftButton);
    QTest::mouseClick(&toggle, Qt::LeftButton);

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

void ImageButtonTest::keyboard_activatesLikeAButton() {
    QFETCH(int, key);
    QWidget window;
    auto* first = new ImageButton(ImageButton::Kind::Push, &window);
    auto* toggle = new ImageButton(ImageButton::Kind::Toggle, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QSignalSpy clicks(toggle, &ImageButton::clicked);

    QTest::keyClick(&window, Qt::Key_Tab);
    QVERIFY(toggle->hasFocus());
    QTest::keyClick(toggle, Qt::Key(key));

    QCOMPARE(clicks.count(), 1);
    QVERIFY(toggle->isChecked());
}

void ImageButtonTest::label_emitsClickOnlyForAPressAndReleaseOnIt() {
    ClickableLabel label(QStringLiteral("make a Backup"));
    label.resize(80, 20);
    QSignalSpy clicks(&label, &ClickableLabel::clicked);

    QTest::mouseClick(&label, Qt::LeftButton);
    QTest::mouseClick(&label, Qt::RightButton);
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(200, 5));

    QCOMPARE(clicks.count(), 1);
}

QTEST_MAIN(ImageButtonTest)
#include "ImageButtonTest.moc"
