#pragma once

#include <QPainter>

class QWidget;

namespace mendrel {

// Whether `widget` draws its focus ring now: while it has the focus, once the keyboard has
// moved the focus in this program (Tab, Backtab, or Escape closing a dialog), as desktop
// programs do. Focus given by a click or by a window opening shows none until then.
bool showsFocusRing(const QWidget& widget);

// The keyboard focus mark of the picture buttons and clickable captions: a dark and a light
// dotted ring side by side, so that it shows on the light main window and on the dark
// About window alike.
inline void drawFocusRing(QPainter& painter, const QRect& area) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    const QRect outer = area.adjusted(0, 0, -1, -1);
    painter.setPen(QPen(QColor(0, 0, 0), 1));
    painter.drawRect(outer);
    painter.setPen(QPen(QColor(255, 255, 255), 1, Qt::DotLine));
    painter.drawRect(outer);
    painter.setPen(QPen(QColor(255, 255, 255), 1));
    painter.drawRect(outer.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(QColor(0, 0, 0), 1, Qt::DotLine));
    painter.drawRect(outer.adjusted(1, 1, -1, -1));
    painter.restore();
}

} // namespace mendrel
