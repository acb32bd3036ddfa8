/*
 * Loads one SVG at construction and, at each paint, scales it to fill the widget's whole current
 * rectangle.
 */
#include "controls/PictureBox.h"

#include <QPainter>

namespace mendrel {

PictureBox::PictureBox(const QString& picture, QWidget* parent)
    : QWidget(parent)
    , m_picture(picture) {}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_picture.render(&painter, QRectF(rect()));
}

} // namespace mendrel
