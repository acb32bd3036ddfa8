#include "platform/WindowFrame.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace mendrel {

namespace {

// Qt's window knows the frame as soon as the window manager has framed it; the widget
// learns it only with its next move or resize.
bool isFramed(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle && !handle->frameMargins().isNull();
}

void moveFrame(QWidget& window, const FramePlacement& placement) {
    const QPoint place = placement(outerGeometry(window).size());
    // Once the widget knows its frame, move() places the frame. Until then it would place
    // the window itself; a frame position instead asks the window manager to put the frame's
    // corner there (north-west gravity), which holds even while the frame is on its way.
    QWindow* handle = window.windowHandle();
    if (handle && window.frameGeometry() == window.geometry())
        handle->setFramePosition(place);
    else
        window.move(place);
}

// Places the window once more when the frame has arrived, now by the frame's real size,
// then goes away. The frame arrives with the window manager's reply to the mapping: a
// move, a resize, the first exposure or the activation, whichever Qt sees first.
class FrameArrival final : public QObject {
public:
    FrameArrival(QWidget& window, FramePlacement placement)
        : QObject(&window)
        , m_window(window)
        , m_placement(std::move(placement)) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate:
            if (watched == &m_window && isFramed(m_window)) {
                m_window.removeEventFilter(this);
                moveFrame(m_window, m_placement);
                deleteLater();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget& m_window;
    FramePlacement m_placement;
};

} // namespace

QRect outerGeometry(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameGeometry() : window.frameGeometry();
}

void placeFrame(QWidget& window, FramePlacement placement) {
    moveFrame(window, placement);
    if (!isFramed(window))
        new FrameArrival(window, std::move(placement));
}

} // namespace mendrel
