/*
 * Measures what one widget paints by grabbing its window with the widget shown and then hidden,
 * and comparing the two images pixel by pixel.
 */
#include "testing/DrawnText.h"

#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <limits>

namespace mendrel::testing {

namespace {

// Sums the red, green and blue differences and ignores alpha, so the result runs from 0 to 765.
int colourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

} // namespace

Ink inkOf(QWidget& window, QWidget& label, const QColor& colour) {
    const QImage shown = window.grab().toImage();
    label.hide();
    const QImage hidden = window.grab().toImage();
    label.show();

    Ink ink;
    // Larger than any real distance, so the first differing pixel replaces it; with none it stays.
    ink.distance = std::numeric_limits<int>::max();
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) == hidden.pixel(x, y))
                continue;
            ++ink.pixels;
            ink.bounds |= QRect(x, y, 1, 1);
            const QColor drawn = shown.pixelColor(x, y);
            if (const int distance = colourDistance(drawn, colour); distance < ink.distance) {
                ink.distance = distance;
                ink.closest = drawn;
            }
        }
    }
    return ink;
}

} // namespace mendrel::testing
