#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace mendrel {

// A top-level window's outer geometry: its frame, title bar included, once the window
// manager has framed it; until then (and with no window manager) the window itself.
QRect outerGeometry(const QWidget& window);

// Gives the top-left corner of a window's frame for the frame's outer size.
using FramePlacement = std::function<QPoint(QSize outerSize)>;

// Puts a shown top-level window's frame where `placement` says. A window manager frames a
// window only some time after it is shown, and until then nobody knows how large the frame
// will be: the window is placed at once by its own size and placed again, by its frame,
// when the frame arrives. Placing and reading the same outer geometry is what brings a
// window back exactly where it was closed.
void placeFrame(QWidget& window, FramePlacement placement);

} // namespace mendrel
