#include "controls/ClickableLabel.h"

#include "controls/FocusRing.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>

namespace mendrel {

namespace {

// What a screen reader is told of a caption: a button with the caption's text that it can
// press, rather than a still text.
class AccessibleCaption final : public QAccessibleWidget {
public:
    explicit AccessibleCaption(ClickableLabel* caption)
        : QAccessibleWidget(caption, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return caption()->text();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction())
            caption()->click();
    }

private:
    ClickableLabel* caption() const { return static_cast<ClickableLabel*>(widget()); }
};

QAccessibleInterface* accessibleCaption(const QString& className, QObject* object) {
    if (className == QLatin1String(ClickableLabel::staticMetaObject.className()))
        return new AccessibleCaption(static_cast<ClickableLabel*>(object));
    return nullptr;
}

} // namespace

ClickableLabel::ClickableLabel(QWidget* parent)
    : DesignedLabel(parent) {
    static const bool accessibleCaptionsKnown = [] {
        QAccessible::installFactory(accessibleCaption);
        return true;
    }();
    Q_UNUSED(accessibleCaptionsKnown);
    // As with the picture buttons, only Tab gives the focus, so a click leaves no ring.
    setFocusPolicy(Qt::TabFocus);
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
