#include "platform/DroppedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <string>

namespace mendrel {

namespace {

// The length of the UTF-8 sequence that starts `name` at `at`, or 0 when none does.
qsizetype utf8SequenceLength(const QByteArray& name, qsizetype at) {
    const auto lead = quint8(name[at]);
    const qsizetype length = lead < 0x80   ? 1
                             : lead < 0xC2 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF5 ? 4
                                           : 0;
    if (length == 0 || at + length > name.size())
        return 0;
    // Qt's own decoder has the last word on overlong forms and surrogates.
    const QByteArray sequence = name.mid(at, length);
    return QString::fromUtf8(sequence).toUtf8() == sequence ? length : 0;
}

// `name` as text, with every byte that is not part of UTF-8 shown as \xHH.
QString shownName(const QByteArray& name) {
    QString shown;
    for (qsizetype at = 0; at < name.size();) {
        if (const qsizetype length = utf8SequenceLength(name, at)) {
            shown += QString::fromUtf8(name.mid(at, length));
            at += length;
        } else {
            shown += QStringLiteral("\\x") +
                     QString::number(quint8(name[at]), 16).rightJustified(2, u'0').toUpper();
            ++at;
        }
    }
    return shown;
}

} // namespace

DroppedFiles droppedFiles(const QList<QUrl>& urls) {
    DroppedFiles dropped;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QByteArray bytes =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (QFile::encodeName(path) == bytes) {
            if (QFileInfo(path).isFile())
                dropped.files << QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
            continue;
        }
#ifndef Q_OS_WIN
        // Only a byte name can be looked up; Windows names are UTF-16, never unreadable.
        std::error_code error;
        if (std::filesystem::is_regular_file(std::string(bytes.constData(), bytes.size()), error))
            dropped.unreadableNames << shownName(bytes.mid(bytes.lastIndexOf('/') + 1));
#endif
    }
    return dropped;
}

} // namespace mendrel
