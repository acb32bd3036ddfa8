#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QStandardPaths>
#include <QtEndian>

namespace mendrel {

namespace {

quint16 bigEndianWord(const QByteArray& table, qsizetype offset) {
    return qFromBigEndian<quint16>(table.constData() + offset);
}

} // namespace

QString wineTahomaFile() {
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("wine/fonts/tahoma.ttf"));
}

void ensureTahoma() {
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive))
        return;
    // Only the regular face: Wine's bold Tahoma is wider but no heavier, so bold text set in
    // it reads as regular. Without a bold face Qt thickens the regular one, which reads bold.
    const QString regular = wineTahomaFile();
    if (!regular.isEmpty())
        QFontDatabase::addApplicationFont(regular);
}

WindowsLineMetrics windowsLineMetrics(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray head = raw.fontTable("head");
    const QByteArray os2 = raw.fontTable("OS/2");
    // head: unitsPerEm at 18; OS/2: usWinAscent at 74 and usWinDescent at 76.
    if (raw.isValid() && head.size() >= 20 && os2.size() >= 78) {
        const quint16 unitsPerEm = bigEndianWord(head, 18);
        if (unitsPerEm > 0) {
            const qreal scale = raw.pixelSize() / unitsPerEm;
            return {bigEndianWord(os2, 74) * scale, bigEndianWord(os2, 76) * scale};
        }
    }
    const QFontMetricsF metrics(font);
    return {metrics.ascent(), metrics.descent()};
}

} // namespace mendrel
