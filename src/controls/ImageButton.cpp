#include "controls/ImageButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace mendrel {

ImageButton::ImageButton(Kind kind, QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(kind == Kind::Toggle);
    // Keyboard users reach the buttons with Tab; a mouse click does not move the focus,
    // so no focus frame appears on buttons that were only clicked.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

ImageButton::Pictures ImageButton::Pictures::named(const QString& base) {
    return {base + QStringLiteral(".svg"), base + QStringLiteral("-over.svg"),
            base + QStringLiteral("-down.svg")};
}

void ImageButton::setPictures(const Pictures& pictures) {
    m_normal.load(pictures.normal);
    m_over.load(pictures.over.isEmpty() ? pictures.normal : pictures.over);
    m_down.load(pictures.down.isEmpty() ? pictures.normal : pictures.down);
    update();
}

QSize ImageButton::sizeHint() const {
    return m_normal.isValid() ? m_normal.defaultSize() : QSize(32, 32);
}

QSvgRenderer* ImageButton::currentPicture() {
    if (isDown() || isChecked())
        return &m_down;
    if (underMouse())
        return &m_over;
    return &m_normal;
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (QSvgRenderer* picture = currentPicture(); picture->isValid())
        picture->render(&painter, QRectF(rect()));
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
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
