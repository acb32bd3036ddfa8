#include "platform/XdgDesktopAssociation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace mendrel {

namespace {

const QString kDefaultsSection = QStringLiteral("[Default Applications]");
const QString kDefaultLine = kIpsMimeType + u'=' + kDesktopEntryName;

QString desktopEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) + u'/' +
           kDesktopEntryName;
}

QString mimeappsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
           QStringLiteral("/mimeapps.list");
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the file as a whole, so a reader never sees half of it, and only when its text
// changes: every start registers again.
void replaceText(const QString& path, const QString& text) {
    if (QFile::exists(path) && readText(path) == text)
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

// Exec quoting: a path with reserved characters goes in double quotes, with the quote's own
// reserved characters escaped; then every backslash is doubled again as in any desktop-entry
// string, and a per cent sign is written twice. A plain path stays bare, which even simple
// launchers that split Exec at blanks understand.
QString execArgument(const QString& path) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool needsQuotes =
        std::any_of(path.cbegin(), path.cend(), [](QChar c) { return reserved.contains(c); });
    QString argument;
    for (const QChar character : path) {
        if (needsQuotes &&
            (character == u'"' || character == u'`' || character == u'$' || character == u'\\'))
            argument += u'\\';
        argument += character;
    }
    argument.replace(u'\\', QStringLiteral("\\\\"));
    argument.replace(u'%', QStringLiteral("%%"));
    return needsQuotes ? u'"' + argument + u'"' : argument;
}

bool isSection(const QString& line) {
    return line.trimmed().startsWith(u'[');
}

bool isIpsDefault(const QString& line) {
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(kIpsMimeType) &&
           trimmed.mid(kIpsMimeType.size()).trimmed().startsWith(u'=');
}

} // namespace

QString desktopEntryText(const QString& programPath, bool opensPatches) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Mendrel\n"
                          "GenericName=IPS Patcher\n"
                          "Comment=Apply IPS patches to ROMs and programs, and create them\n"
                          "Icon=mendrel\n"
                          "Exec=%1 %f\n"
                          "Categories=Utility;\n"
                          "Terminal=false\n")
               .arg(execArgument(programPath)) +
           (opensPatches ? QStringLiteral("MimeType=%1;\n").arg(kIpsMimeType) : QString());
}

QString mimeappsWithDefault(const QString& mimeapps, bool set) {
    QStringList lines = mimeapps.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    qsizetype sectionStart = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == kDefaultsSection) {
            sectionStart = i;
            break;
        }
    }
    qsizetype sectionEnd = sectionStart < 0 ? -1 : sectionStart + 1;
    while (sectionEnd >= 0 && sectionEnd < lines.size() && !isSection(lines[sectionEnd]))
        ++sectionEnd;

    if (!set) {
        for (qsizetype i = sectionEnd - 1; i > sectionStart; --i) {
            if (lines[i].trimmed() == kDefaultLine)
                lines.removeAt(i);
        }
    } else if (sectionStart < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << kDefaultsSection << kDefaultLine;
    } else {
        qsizetype existing = -1;
        for (qsizetype i = sectionStart + 1; i < sectionEnd; ++i) {
            if (isIpsDefault(lines[i]))
                existing = i;
        }
        if (existing >= 0)
            lines[existing] = kDefaultLine;
        else
            lines.insert(sectionStart + 1, kDefaultLine);
    }
    return lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
}

void XdgDesktopAssociation::makeDefaultHandler(const QString& programPath) {
    replaceText(desktopEntryPath(), desktopEntryText(programPath, true));
    replaceText(mimeappsPath(), mimeappsWithDefault(readText(mimeappsPath()), true));
}

void XdgDesktopAssociation::removeDefaultHandler(const QString& programPath) {
    if (QFile::exists(desktopEntryPath()))
        replaceText(desktopEntryPath(), desktopEntryText(programPath, false));
    if (QFile::exists(mimeappsPath()))
        replaceText(mimeappsPath(), mimeappsWithDefault(readText(mimeappsPath()), false));
}

std::unique_ptr<DesktopAssociation> hostDesktopAssociation() {
    return std::make_unique<XdgDesktopAssociation>();
}

} // namespace mendrel
