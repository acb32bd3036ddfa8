#pragma once

#include "model/MainWindowModel.h"
#include "settings/RegKeys.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>

namespace mendrel {

// Where the options and the window position are kept between runs.
inline const std::string kSettingsKey = "SOFTWARE\\Brask\\Mendrel\\Settings";
// The file class that the .ips association names under HKEY_CLASSES_ROOT.
inline const std::string kFileClass = "Mendrel.IpsPatch";

struct StoredOptions {
    bool associate = true;
    bool backup = true;
    bool multi = false;
};

// The options and the window position in the Settings key, stored as text.
class StoredSettings {
public:
    explicit StoredSettings(RegKeys& regKeys)
        : m_regKeys(regKeys) {}

    // Reads the three options, and writes back those read as their defaults. Associate and
    // Backup are on unless stored exactly as "No", Multi is off unless stored exactly as "Yes".
    // The copyright notice is stored at every start. In a store that was found damaged and
    // begun afresh, a lost Associate is not taken as on: the user's No may be what was lost, so
    // it is on only where the .ips association that was read back still names Mendrel.
    StoredOptions loadOptionsAndStoreDefaults(const std::string& copyrightNotice);

    // The option as "Yes" or "No" under its value name.
    void storeOption(Option option, bool on);

    enum class Edge { Left, Top };

    // A stored edge of the main window in twips: nothing when it is missing or empty, else
    // the number its text begins with (0 when it begins with none).
    std::optional<double> storedEdge(Edge edge) const;

    // The main window's left and top edges in twips. An edge at or beyond the screen's
    // left or top is stored as 1.
    void storeWindowPosition(double left, double top);

private:
    RegKeys& m_regKeys;
};

// The number that a text begins with, as a user typing a position would mean it: leading
// blanks, a sign, digits and a fraction; 0 when the text begins with no number.
double leadingNumber(const std::string& text);

// A stored edge in pixels, as it is, on screen or not.
int storedEdgeInPixels(double storedTwips);

// The window's edge on one axis, in pixels: centred when nothing is stored, else the
// stored place, moved onto the screen at its far edge first and then at its near edge
// only when it lies below 0 before that. Extents are the window's and the screen's.
int restoredEdge(std::optional<double> storedTwips, int windowExtent, int screenExtent);

// Where the window's frame (of `frameSize`) goes at startup, in pixels: where it was when both
// edges are stored and it lies wholly on the screens connected now; partly off them, onto the
// screen it mostly lay on, by restoredEdge's rules with that screen's place and size, so that it
// moves only as far as it must; on none of them, onto the primary screen the same way. Without
// both edges, each axis as restoredEdge gives it on the primary screen.
QPoint restoredPlace(std::optional<double> leftTwips, std::optional<double> topTwips,
                     QSize frameSize, const QList<QRect>& screens, const QRect& primary);

} // namespace mendrel
