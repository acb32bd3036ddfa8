#pragma once

#include <QRect>
#include <QSize>

namespace mendrel::twips {

// Window places and sizes are given in twips (1/1440 inch). Qt works in device-independent
// pixels, which are 1/96 inch, so one pixel is 15 twips on every display scale.
inline constexpr int kTwipsPerPixel = 15;

constexpr int toPixels(int twips) {
    // Round half away from zero so that odd values such as 188 land on the nearer pixel.
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

constexpr int fromPixels(int pixels) {
    return pixels * kTwipsPerPixel;
}

inline QRect toPixels(int left, int top, int width, int height) {
    return {toPixels(left), toPixels(top), toPixels(width), toPixels(height)};
}

inline QSize toPixels(QSize twips) {
    return {toPixels(twips.width()), toPixels(twips.height())};
}

} // namespace mendrel::twips
