/*
 * Keeps three options and the main window's position as text in one registry key, and works out
 * from the stored position where the window goes. Options are compared with Yes and No, and
 * written back through storeOption where the default was taken. An edge is stored as whole twips
 * and comes back through storedEdge, which hands its text to leadingNumber. restoredEdge and
 * restoredPlace then turn the twips into pixels and fit them to the screens; they touch no
 * registry, so the caller passes in what storedEdge gave.
 */
#include "settings/StoredSettings.h"

#include "platform/Twips.h"

#include <QRegion>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace mendrel {

namespace {

using registry::kHkeyLocalMachine;

const std::string kYes = "Yes";
const std::string kNo = "No";

std::string valueName(Option option) {
    switch (option) {
    case Option::Backup:
        return "Backup";
    case Option::Multi:
        return "Multi";
    case Option::Associate:
        return "Associate";
    }
    return {};
}

std::string edgeName(StoredSettings::Edge edge) {
    return edge == StoredSettings::Edge::Left ? "Left" : "Top";
}

} // namespace

StoredOptions StoredSettings::loadOptionsAndStoreDefaults(const std::string& copyrightNotice) {
    StoredOptions options;
    const auto stored = [this](Option option) {
        return m_regKeys.readRegString(kHkeyLocalMachine, kSettingsKey, valueName(option));
    };
    const std::string associate = stored(Option::Associate);
    const std::optional<registry::StoreNotice> notice = m_regKeys.storeNotice();
    if (associate.empty() && notice && notice->kind == registry::StoreNotice::Kind::SetAside)
        options.associate =
            m_regKeys.readRegString(registry::kHkeyClassesRoot, ".ips", "") == kFileClass;
    else
        options.associate = associate != kNo;
    if (options.associate)
        storeOption(Option::Associate, true);
    options.backup = stored(Option::Backup) != kNo;
    // Backup is off only when "No" is already stored, so there is nothing to write then. On may
    // also come from a missing value or from text such as "maybe", which becomes "Yes" here.
    if (options.backup)
        storeOption(Option::Backup, true);
    options.multi = stored(Option::Multi) == kYes;
    if (!options.multi)
        storeOption(Option::Multi, false);
    m_regKeys.writeRegString(kHkeyLocalMachine, kSettingsKey, "Copyright", copyrightNotice);
    return options;
}

void StoredSettings::storeOption(Option option, bool on) {
    m_regKeys.writeRegString(kHkeyLocalMachine, kSettingsKey, valueName(option), on ? kYes : kNo);
}

std::optional<double> StoredSettings::storedEdge(Edge edge) const {
    const std::string text =
        m_regKeys.readRegString(kHkeyLocalMachine, kSettingsKey, edgeName(edge));
    // Only empty text counts as nothing stored. A lone blank goes on to leadingNumber and gives 0,
    // so the window goes to the edge and is not centred.
    if (text.empty())
        return std::nullopt;
    return leadingNumber(text);
}

void StoredSettings::storeWindowPosition(double left, double top) {
    // Halves round to the even neighbour; 0 and less are kept as 1.
    const auto stored = [](double edge) {
        // The cap comes before the cast, because converting a double beyond the int32 range is
        // undefined.
        return edge > 0 ? static_cast<std::int32_t>(std::nearbyint(std::min(edge, 2147483647.0)))
                        : 1;
    };
    m_regKeys.writeRegNumber(kHkeyLocalMachine, kSettingsKey, edgeName(Edge::Left), stored(left));
    m_regKeys.writeRegNumber(kHkeyLocalMachine, kSettingsKey, edgeName(Edge::Top), stored(top));
}

double leadingNumber(const std::string& text) {
    std::size_t position = 0;
    while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
        ++position;
    double sign = 1;
    if (position < text.size() && (text[position] == '-' || text[position] == '+')) {
        sign = text[position] == '-' ? -1 : 1;
        ++position;
    }
    double number = 0;
    // The bounds check comes first, so the loops may step up to the end of the text. The cast
    // matters because isdigit is undefined for negative char values.
    const auto isDigit = [&](std::size_t at) {
        return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
    };
    for (; isDigit(position); ++position)
        number = number * 10 + (text[position] - '0');
    if (position < text.size() && text[position] == '.') {
        double scale = 0.1;
        for (++position; isDigit(position); ++position, scale /= 10)
            number += (text[position] - '0') * scale;
    }
    return sign * number;
}

int storedEdgeInPixels(double storedTwips) {
    // Far beyond any screen is as good as the screen's edge, and keeps the number an int.
    const double twips = std::clamp(storedTwips, -1e9, 1e9);
    return twips::toPixels(static_cast<int>(std::lround(twips)));
}

namespace {

// The design's two rules for one axis, in pixels from the screen's near edge.
int edgeOnScreen(int edge, int windowExtent, int screenExtent) {
    if (edge < 0)
        edge = 0;
    // This comes after the near edge, so the far edge wins when the window is larger than the
    // screen: extent 1400 at edge 40 on 1280 gives -120.
    if (edge + windowExtent > screenExtent)
        edge = screenExtent - windowExtent;
    return edge;
}

} // namespace

int restoredEdge(std::optional<double> storedTwips, int windowExtent, int screenExtent) {
    if (!storedTwips)
        return (screenExtent - windowExtent) / 2;
    return edgeOnScreen(storedEdgeInPixels(*storedTwips), windowExtent, screenExtent);
}

QPoint restoredPlace(std::optional<double> leftTwips, std::optional<double> topTwips,
                     QSize frameSize, const QList<QRect>& screens, const QRect& primary) {
    // One edge alone does not tell which screen the window was on, so both axes then use the
    // primary screen, even for the edge that is stored.
    if (!leftTwips || !topTwips)
        return primary.topLeft() +
               QPoint(restoredEdge(leftTwips, frameSize.width(), primary.width()),
                      restoredEdge(topTwips, frameSize.height(), primary.height()));
    const QRect stored(QPoint(storedEdgeInPixels(*leftTwips), storedEdgeInPixels(*topTwips)),
                       frameSize);
    // Each screen is cut out of the frame in turn. Nothing left means the frame is fully visible,
    // even when it spans several screens, and it stays where it was.
    QRegion uncovered(stored);
    const QRect* mostly = nullptr;
    qint64 mostArea = 0;
    for (const QRect& screen : screens) {
        uncovered -= screen;
        const QRect shared = stored.intersected(screen);
        const qint64 area = qint64{shared.width()} * shared.height();
        // A screen that shares nothing has area 0 and is never picked. On a tie the earlier screen
        // in the list stays.
        if (area > mostArea) {
            mostArea = area;
            mostly = &screen;
        }
    }
    if (uncovered.isEmpty())
        return stored.topLeft();
    const QRect& screen = mostly ? *mostly : primary;
    return screen.topLeft() +
           QPoint(edgeOnScreen(stored.left() - screen.left(), frameSize.width(), screen.width()),
                  edgeOnScreen(stored.top() - screen.top(), frameSize.height(), screen.height()));
}

} // namespace mendrel
