#include "controls/ImageButton.h"

#include "controls/Accessibility.h"
#include "controls/FocusRing.h"

#include <QFile>
#include <QKeyEvent>
#include <QPainter>

namespace mendrel {

ImageButton::ImageButton(Kind kind, QWidget* parent)
    : QAbstractButton(parent) {
    describeControlsToReaders();
    setCheckable(kind == Kind::Toggle);
    // Keyboard users reach the buttons with Tab; a mouse click does not move the focus,
    // so no focus frame appears on buttons that were only clicked.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

ImageButton::Pictures ImageButton::Pictures::named(const QString& base) {
    const auto given = [&base](const char* suffix) {
        const QString path = base + QLatin1String(suffix);
        return QFile::exists(path) ? path : QString();
    };
    return {base + QStringLiteral(".svg"), given("-over.svg"), given("-down.svg"),
            given("-down-over.svg")};
}

void ImageButton::setPictures(const Pictures& pictures) {
    m_normal.load(pictures.normal);
    const QString over = pictures.over.isEmpty() ? pictures.normal : pictures.over;
    m_over.load(over);
    // Without a pressed picture, a button held down looks as it does under the pointer.
    const QString down = pictures.down.isEmpty() ? over : pictures.down;
    m_down.load(down);
    m_downOver.load(pictures.downOver.isEmpty() ? down : pictures.downOver);
    update();
}

QSize ImageButton::sizeHint() const {
    return m_normal.isValid() ? m_normal.defaultSize() : QSize(32, 32);
}

QSvgRenderer* ImageButton::currentPicture() {
    if (isDown())
        return &m_down;
    if (isChecked())
        return underMouse() ? &m_downOver : &m_down;
    if (underMouse())
        return &m_over;
    return &m_normal;
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (QSvgRenderer* picture = currentPicture(); picture->isValid())
        picture->render(&painter, QRectF(rect()));
    if (showsFocusRing(*this))
        drawFocusRing(painter, rect());
}

void ImageButton::keyPressEvent(QKeyEvent* event) {
    // Enter activates the button like Space does, as users expect of a button.
    if (!event->isAutoRepeat() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ImageButton::enterEvent(QEnterEvent* event) {
    update();
    QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event) {
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace mendrel
