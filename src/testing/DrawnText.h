#pragma once

#include <QColor>
#include <QRect>

class QWidget;

namespace mendrel::testing {

// What a label draws in its window, found by grabbing the window with the label shown and
// hidden: every pixel that differs is the label's.
struct Ink {
    QRect bounds; // in the window; empty when the label draws nothing
    int pixels = 0;
    // The drawn colour closest to `colour` (given to inkOf), and how far from it it is.
    QColor closest;
    int distance = 0;
};

Ink inkOf(QWidget& window, QWidget& label, const QColor& colour);

} // namespace mendrel::testing
