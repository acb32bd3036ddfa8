#include "controls/ClickableLabel.h"

#include "controls/Accessibility.h"
#include "controls/FocusRing.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace mendrel {

ClickableLabel::ClickableLabel(QWidget* parent)
    : DesignedLabel(parent) {
    describeControlsToReaders();
    // As with the picture buttons, only Tab gives the focus, so a click leaves no ring.
    setFocusPolicy(Qt::TabFocus);
}

void ClickableLabel::setLabelledControl(QWidget* control) {
    setBuddy(control);
    // The control is the one Tab stop; its caption is only its label.
    setFocusPolicy(Qt::NoFocus);
}

void ClickableLabel::click() {
    emit clicked();
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    DesignedLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a press and a release on the label, as with a button.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    DesignedLabel::mouseReleaseEvent(event);
    if (click)
        this->click();
}

void ClickableLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            click();
        return;
    default:
        DesignedLabel::keyPressEvent(event);
    }
}

void ClickableLabel::paintEvent(QPaintEvent* event) {
    DesignedLabel::paintEvent(event);
    if (showsFocusRing(*this)) {
        QPainter painter(this);
        drawFocusRing(painter, rect());
    }
}

} // namespace mendrel
