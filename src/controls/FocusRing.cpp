#include "controls/FocusRing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace mendrel {

namespace {

// Watches the whole program's keys for the first that moves the focus; from then on every
// focused control shows its ring.
class KeyboardFocusWatcher final : public QObject {
public:
    bool keyboardHasMovedFocus = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape) {
                keyboardHasMovedFocus = true;
                // Nothing more to learn: later events no longer pass through here.
                qApp->removeEventFilter(this);
                // The focus moves after this key, or back to a window after a dialog closes;
                // the control it stays on is drawn again with its ring.
                QMetaObject::invokeMethod(
                    this,
                    [] {
                        if (QWidget* focused = QApplication::focusWidget())
                            focused->update();
                    },
                    Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

KeyboardFocusWatcher& keyboardFocusWatcher() {
    static auto* watcher = [] {
        auto* created = new KeyboardFocusWatcher;
        created->setParent(qApp);
        qApp->installEventFilter(created);
        return created;
    }();
    return *watcher;
}

} // namespace

bool showsFocusRing(const QWidget& widget) {
    return keyboardFocusWatcher().keyboardHasMovedFocus && widget.hasFocus();
}

} // namespace mendrel
