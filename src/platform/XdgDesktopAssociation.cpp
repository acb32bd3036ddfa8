#include "platform/XdgDesktopAssociation.h"

#include "platform/HostEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace mendrel {

namespace {

const QString kDefaultsSection = QStringLiteral("[Default Applications]");
const QString kProgramPlaceholder = QStringLiteral("${program}");

// Heads the entry that an uninstalled copy writes for itself, so that it is told apart from an
// entry that installing Mendrel for this user put in the same place.
const QString kOwnEntryMark =
    QStringLiteral("# Written by Mendrel for a copy that is not installed; Mendrel removes it\n"
                   "# again when it no longer opens .ips files.\n");

// GIO only accepts an entry whose Exec program exists as written, before "%%" becomes "%": a
// program whose path holds a per cent sign is therefore started through the shell, which runs
// it from its first argument, never from the text of the command.
const QString kShell = QStringLiteral("/bin/sh");
const QString kRunFirstArgument = QStringLiteral("exec \"$0\" \"$@\"");

// A desktop-entry updater that hangs must not hold up the window for long.
constexpr int kUpdaterWaitMs = 5000;

QString userEntryPath() {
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
// changes: every start registers again. True when the file was written.
bool replaceText(const QString& path, const QString& text) {
    if (QFile::exists(path) && readText(path) == text)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

// One Exec argument in the desktop-entry quoting: a word with reserved characters goes in
// double quotes with the quote's own reserved characters escaped, and a per cent sign is
// written twice. A plain word stays bare, which even launchers that split at blanks understand.
QString execArgument(const QString& word) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool needsQuotes =
        std::any_of(word.cbegin(), word.cend(), [](QChar c) { return reserved.contains(c); });
    QString argument;
    for (const QChar character : word) {
        if (needsQuotes &&
            (character == u'"' || character == u'`' || character == u'$' || character == u'\\'))
            argument += u'\\';
        argument += character == u'%' ? QStringLiteral("%%") : QString(character);
    }
    return needsQuotes ? u'"' + argument + u'"' : argument;
}

// The string escapes of every desktop-entry value.
QString escapedValue(const QString& text) {
    QString value;
    for (const QChar character : text) {
        switch (character.unicode()) {
        case u'\\':
            value += QStringLiteral("\\\\");
            break;
        case u'\n':
            value += QStringLiteral("\\n");
            break;
        case u'\t':
            value += QStringLiteral("\\t");
            break;
        case u'\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += character;
        }
    }
    return value;
}

QString unescapedValue(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i].unicode()) {
        case u's':
            text += u' ';
            break;
        case u'n':
            text += u'\n';
            break;
        case u't':
            text += u'\t';
            break;
        case u'r':
            text += u'\r';
            break;
        default:
            text += value[i];
        }
    }
    return text;
}

// Splits an unescaped Exec value into its arguments; nothing when a quote is left open.
bool isExecSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

// The quoted argument that begins at `i`, with `i` moved past its closing quote; nothing when
// the quote is never closed.
std::optional<QString> quotedExecArgument(const QString& exec, qsizetype& i) {
    QString argument;
    for (++i; i < exec.size() && exec[i] != u'"'; ++i) {
        if (exec[i] == u'\\' && i + 1 < exec.size())
            ++i;
        argument += exec[i];
    }
    if (i == exec.size())
        return std::nullopt;
    ++i;
    return argument;
}

QStringList execArguments(const QString& exec) {
    QStringList arguments;
    qsizetype i = 0;
    while (true) {
        while (i < exec.size() && isExecSpace(exec[i]))
            ++i;
        if (i == exec.size())
            return arguments;
        QString argument;
        if (exec[i] == u'"') {
            std::optional<QString> quoted = quotedExecArgument(exec, i);
            if (!quoted)
                return {};
            argument = std::move(*quoted);
        } else {
            while (i < exec.size() && !isExecSpace(exec[i]))
                argument += exec[i++];
        }
        arguments << argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
}

QString execValueOfEntry(const QString& entryText) {
    bool inMainGroup = false;
    for (const QString& line : entryText.split(u'\n')) {
        if (line.startsWith(u'['))
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(QStringLiteral("Exec")) &&
                 line.mid(4).trimmed().startsWith(u'='))
            return line.mid(line.indexOf(u'=') + 1).trimmed();
    }
    return {};
}

bool isOwnEntry(const QString& path) {
    return readText(path).startsWith(kOwnEntryMark);
}

// The entry the desktop would use if this program had written none of its own: Mendrel
// installed for this user or for everybody.
QString installedEntry() {
    const QStringList entries =
        QStandardPaths::locateAll(QStandardPaths::ApplicationsLocation, kDesktopEntryName);
    const auto installed = std::find_if(entries.cbegin(), entries.cend(),
                                        [](const QString& path) { return !isOwnEntry(path); });
    return installed == entries.cend() ? QString() : *installed;
}

bool entryStartsProgram(const QString& entryPath, const QString& programPath) {
    QString program = programOfExecValue(execValueOfEntry(readText(entryPath)));
    if (!program.contains(u'/'))
        program = QStandardPaths::findExecutable(program);
    const QString resolved = QFileInfo(program).canonicalFilePath();
    return !resolved.isEmpty() && resolved == QFileInfo(programPath).canonicalFilePath();
}

// Desktops that read the applications folder's type index rather than the entries learn of
// a change only once it is rebuilt.
void updateTypeIndex(const QString& folder) {
    const QString updater =
        QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (updater.isEmpty())
        return;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(updater, {folder});
    if (!process.waitForFinished(kUpdaterWaitMs))
        process.kill();
    process.waitForFinished();
}

bool removeOwnEntry() {
    return isOwnEntry(userEntryPath()) && QFile::remove(userEntryPath());
}

const QString kRemovedSection = QStringLiteral("[Removed Associations]");

// mimeapps.list as lines, edited key by key within its sections; every line it does not change
// stays as it was, comments and other programs' keys among them.
class MimeappsLines {
public:
    explicit MimeappsLines(const QString& text)
        : m_lines(text.split(u'\n')) {
        if (!m_lines.isEmpty() && m_lines.last().isEmpty())
            m_lines.removeLast();
    }

    QString text() const { return m_lines.isEmpty() ? QString() : m_lines.join(u'\n') + u'\n'; }

    QString value(const QString& section, const QString& key) const {
        const qsizetype line = find(section, key);
        return line < 0 ? QString() : valueOf(m_lines[line]);
    }

    void setValue(const QString& section, const QString& key, const QString& value) {
        const QString line = key + u'=' + value;
        if (const qsizetype existing = find(section, key); existing >= 0) {
            m_lines[existing] = line;
            return;
        }
        if (const qsizetype start = sectionStart(section); start >= 0) {
            m_lines.insert(start + 1, line);
            return;
        }
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines << QString();
        m_lines << section << line;
    }

    void remove(const QString& section, const QString& key) {
        if (const qsizetype line = find(section, key); line >= 0)
            m_lines.removeAt(line);
    }

    // Lists of desktop entries, each ended by ";".
    void addToList(const QString& section, const QString& key, const QString& entry) {
        QStringList entries = listOf(section, key);
        if (!entries.contains(entry))
            setValue(section, key, (entries << entry).join(u';') + u';');
    }

    void removeFromList(const QString& section, const QString& key, const QString& entry) {
        QStringList entries = listOf(section, key);
        if (!entries.removeAll(entry))
            return;
        if (entries.isEmpty())
            remove(section, key);
        else
            setValue(section, key, entries.join(u';') + u';');
    }

private:
    static QString valueOf(const QString& line) {
        return line.mid(line.indexOf(u'=') + 1).trimmed();
    }

    QStringList listOf(const QString& section, const QString& key) const {
        return value(section, key).split(u';', Qt::SkipEmptyParts);
    }

    qsizetype sectionStart(const QString& section) const {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].trimmed() == section)
                return i;
        }
        return -1;
    }

    qsizetype find(const QString& section, const QString& key) const {
        const qsizetype start = sectionStart(section);
        if (start < 0)
            return -1;
        for (qsizetype i = start + 1; i < m_lines.size() && !m_lines[i].trimmed().startsWith(u'[');
             ++i) {
            const QString trimmed = m_lines[i].trimmed();
            if (trimmed.startsWith(key) && trimmed.mid(key.size()).trimmed().startsWith(u'='))
                return i;
        }
        return -1;
    }

    QStringList m_lines;
};

} // namespace

QString execCommand(const QString& program) {
    const QString argument = execArgument(program);
    if (!program.contains(u'%'))
        return escapedValue(argument);
    return escapedValue(kShell + QStringLiteral(" -c ") + execArgument(kRunFirstArgument) + u' ' +
                        argument);
}

QString programOfExecValue(const QString& exec) {
    const QStringList arguments = execArguments(unescapedValue(exec));
    if (arguments.size() >= 4 && arguments[0] == kShell && arguments[1] == QStringLiteral("-c") &&
        arguments[2] == kRunFirstArgument)
        return arguments[3];
    return arguments.value(0);
}

QString desktopEntryText(const QString& program) {
    QFile entryTemplate(QStringLiteral(":/platform/desktop-entry.in"));
    entryTemplate.open(QIODevice::ReadOnly);
    return QString::fromUtf8(entryTemplate.readAll())
        .replace(kProgramPlaceholder, execCommand(program));
}

MimeappsEdit mimeappsWithAssociation(const QString& mimeapps, bool on, const QString& displaced) {
    MimeappsLines lines(mimeapps);
    MimeappsEdit edit;
    const QString current = lines.value(kDefaultsSection, kIpsMimeType);
    // Written by this program or by `xdg-mime default`, with or without the closing ";".
    const bool currentIsMendrel =
        current.split(u';', Qt::SkipEmptyParts) == QStringList{kDesktopEntryName};
    if (on) {
        if (!currentIsMendrel)
            edit.displacedDefault = current;
        lines.setValue(kDefaultsSection, kIpsMimeType, kDesktopEntryName);
        lines.removeFromList(kRemovedSection, kIpsMimeType, kDesktopEntryName);
    } else {
        if (currentIsMendrel) {
            if (displaced.isEmpty())
                lines.remove(kDefaultsSection, kIpsMimeType);
            else
                lines.setValue(kDefaultsSection, kIpsMimeType, displaced);
        }
        lines.addToList(kRemovedSection, kIpsMimeType, kDesktopEntryName);
    }
    edit.text = lines.text();
    return edit;
}

namespace {

// Where the default that registering replaced is kept until switching off puts it back.
QString displacedDefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
           QStringLiteral("/mendrel/ips-default-before-mendrel");
}

} // namespace

void XdgDesktopAssociation::makeDefaultHandler(const QString& programPath) {
    const QString installed = installedEntry();
    // An entry installed for this user in the user's own folder is not this program's to
    // replace, even when it starts another copy of Mendrel.
    const bool useInstalled = !installed.isEmpty() && (installed == userEntryPath() ||
                                                       entryStartsProgram(installed, programPath));
    const bool changed =
        useInstalled ? removeOwnEntry()
                     : replaceText(userEntryPath(), kOwnEntryMark + desktopEntryText(programPath));
    if (changed)
        updateTypeIndex(QFileInfo(userEntryPath()).absolutePath());
    const MimeappsEdit edit = mimeappsWithAssociation(readText(mimeappsPath()), true, {});
    // Kept before mimeapps.list changes, so that the user's choice is never lost in between.
    if (!edit.displacedDefault.isEmpty())
        replaceText(displacedDefaultPath(), edit.displacedDefault);
    replaceText(mimeappsPath(), edit.text);
}

void XdgDesktopAssociation::removeDefaultHandler(const QString&) {
    if (removeOwnEntry())
        updateTypeIndex(QFileInfo(userEntryPath()).absolutePath());
    const MimeappsEdit edit =
        mimeappsWithAssociation(readText(mimeappsPath()), false, readText(displacedDefaultPath()));
    replaceText(mimeappsPath(), edit.text);
    if (readText(mimeappsPath()) == edit.text)
        QFile::remove(displacedDefaultPath());
}

namespace {

// A sandbox exports the package's menu entry, whose MimeType makes Mendrel an opener of .ips
// files on the host; the user's own mimeapps.list lies outside the sandbox.
class SandboxDesktopAssociation final : public DesktopAssociation {
public:
    void makeDefaultHandler(const QString&) override {}
    void removeDefaultHandler(const QString&) override {}
    bool offersChoice() const override { return false; }
};

} // namespace

std::unique_ptr<DesktopAssociation> hostDesktopAssociation(const QString& sandboxInfoFile) {
    if (runsInFlatpakSandbox(sandboxInfoFile))
        return std::make_unique<SandboxDesktopAssociation>();
    return std::make_unique<XdgDesktopAssociation>();
}

} // namespace mendrel
