#pragma once

#include <QString>

class QFont;

namespace mendrel {

// Makes the window's Tahoma available: where the system has none, the metric-compatible
// Tahoma that Wine ships is registered with the application, so that texts fit the
// labels they were sized for.
void ensureTahoma();

// Wine's regular Tahoma (Debian's fonts-wine), looked up in the XDG data folders, so that a
// relocated or sandboxed Mendrel finds the copy beside it; empty where there is none.
QString wineTahomaFile();

// A font's line as Windows lays it out, in pixels: the ascent and descent of the font's
// Windows metrics (which include its internal leading above the letters). Qt may use the
// font's typographic metrics instead, which sit every line higher and closer together.
struct WindowsLineMetrics {
    qreal ascent;
    qreal descent;

    qreal height() const { return ascent + descent; }
};

WindowsLineMetrics windowsLineMetrics(const QFont& font);

} // namespace mendrel
