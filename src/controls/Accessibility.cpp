#include "controls/Accessibility.h"

#include "controls/ClickableLabel.h"
#include "controls/ImageButton.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

namespace mendrel {

namespace {

const char* const kRoleProperty = "mendrelAccessibleRole";

// A control whose every action is a click, as the mouse gives it.
class AccessibleClickable : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    void doAction(const QString& action) override {
        if (actionNames().contains(action))
            postMouseClick(*widget());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A picture button: a push button to press, or a check box to toggle, named by its design.
class AccessibleImageButton final : public AccessibleClickable {
public:
    explicit AccessibleImageButton(ImageButton* button)
        : AccessibleClickable(button, button->isCheckable() ? QAccessible::CheckBox
                                                            : QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* button = static_cast<const ImageButton*>(widget());
        state.checkable = button->isCheckable();
        state.checked = button->isChecked();
        state.pressed = button->isDown();
        return state;
    }
    QStringList actionNames() const override {
        return {static_cast<const ImageButton*>(widget())->isCheckable() ? toggleAction()
                                                                         : pressAction()};
    }
};

// A caption: the label of the control it stands beside, which a click on it also reaches;
// or, standing alone, a link to open.
class AccessibleCaption final : public AccessibleClickable {
public:
    explicit AccessibleCaption(ClickableLabel* caption)
        : AccessibleClickable(caption) {}

    // Asked each time: a caption may be described before it is given its control.
    QAccessible::Role role() const override {
        return caption()->buddy() ? QAccessible::StaticText : QAccessible::Link;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return caption()->text();
        return QAccessibleWidget::text(kind);
    }
    // The caption is the label of its control: the control is labelled by it (the control
    // itself tells readers the other way round, as Qt's widgets tell of their buddies' labels).
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto related = QAccessibleWidget::relations(match);
        if (caption()->buddy() && (match & QAccessible::Labelled))
            related.append(
                {QAccessible::queryAccessibleInterface(caption()->buddy()), QAccessible::Labelled});
        return related;
    }
    QStringList actionNames() const override {
        return caption()->buddy() ? QStringList() : QStringList{pressAction()};
    }

private:
    ClickableLabel* caption() const { return static_cast<ClickableLabel*>(widget()); }
};

// The status line: a status bar with its text, so that readers are told the text that changes
// (AT-SPI's text-changed events), as they are of a live region.
class AccessibleStatusLine final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleStatusLine(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StatusBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return label()->text();
        return QAccessibleWidget::text(kind);
    }

    QString text(int startOffset, int endOffset) const override {
        return label()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(label()->text().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
};

const char* const kStatusLineProperty = "mendrelStatusLine";

QAccessibleInterface* describe(const QString& className, QObject* object) {
    if (object->property(kStatusLineProperty).toBool())
        return new AccessibleStatusLine(static_cast<QLabel*>(object));
    if (className == QLatin1String(ImageButton::staticMetaObject.className()))
        return new AccessibleImageButton(static_cast<ImageButton*>(object));
    if (className == QLatin1String(ClickableLabel::staticMetaObject.className()))
        return new AccessibleCaption(static_cast<ClickableLabel*>(object));
    if (const QVariant role = object->property(kRoleProperty); role.isValid())
        return new QAccessibleWidget(static_cast<QWidget*>(object),
                                     role.value<QAccessible::Role>());
    return nullptr;
}

} // namespace

void describeControlsToReaders() {
    static const bool installed = [] {
        QAccessible::installFactory(describe);
        return true;
    }();
    Q_UNUSED(installed);
}

void describeAsStatusLine(QWidget& label) {
    describeControlsToReaders();
    label.setProperty(kStatusLineProperty, true);
    // A reader listening as the label got its first text had it described as a plain label.
    QAccessibleInterface* described = QAccessible::queryAccessibleInterface(&label);
    if (described && described->role() != QAccessible::StatusBar)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(described));
}

void announceStatus(QWidget& statusLine, const QString& before) {
    if (!QAccessible::isActive())
        return;
    const QString now = static_cast<QLabel&>(statusLine).text();
    if (now == before)
        return;
    QAccessibleTextUpdateEvent changed(&statusLine, 0, before, now);
    QAccessible::updateAccessibility(&changed);
}

void setAccessibleRole(QWidget& widget, QAccessible::Role role) {
    describeControlsToReaders();
    widget.setProperty(kRoleProperty, QVariant::fromValue(role));
}

void postMouseClick(QWidget& widget) {
    const QPointF centre = QRectF(widget.rect()).center();
    const QPointer<QWidget> target(&widget);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QCoreApplication::postEvent(target,
                                    new QMouseEvent(type, centre, widget.mapToGlobal(centre),
                                                    Qt::LeftButton, held, Qt::NoModifier));
    }
}

} // namespace mendrel
