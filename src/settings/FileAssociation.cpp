/*
 * Makes or unmakes the program the opener of .ips files, in the registry and on the host's
 * desktop. Both directions go in the same order: registry classes, then the stored Associate
 * option, then the desktop, which gets the program's full path rather than the registry command.
 */
#include "settings/FileAssociation.h"

#include "platform/DesktopAssociation.h"
#include "platform/HostEnvironment.h"
#include "settings/StoredSettings.h"

namespace mendrel {

namespace {

using registry::kHkeyClassesRoot;

std::string utf8(const QString& text) {
    return text.toStdString();
}

} // namespace

FileAssociation::FileAssociation(RegKeys& regKeys, DesktopAssociation& desktop,
                                 QString programFolder, QString programPath)
    : m_regKeys(regKeys)
    , m_desktop(desktop)
    , m_programFolder(std::move(programFolder))
    , m_programPath(std::move(programPath)) {}

QString FileAssociation::openCommand() const {
    // The quotes keep paths with spaces whole: the folder C:\My Tools gives "C:\My
    // Tools\Mendrel.exe" "%1".
    const QChar quote = u'"';
    return quote + m_programFolder + pathSeparator() + QStringLiteral("Mendrel.exe") + quote +
           QStringLiteral(" \"%1\"");
}

void FileAssociation::registerHandler() {
    m_regKeys.writeRegString(kHkeyClassesRoot, ".ips", "", kFileClass);
    m_regKeys.writeRegString(kHkeyClassesRoot, kFileClass, "", "Mendrel Ips Patch");
    m_regKeys.writeRegString(
        kHkeyClassesRoot, kFileClass + "\\DefaultIcon", "",
        utf8(m_programFolder + pathSeparator() + QStringLiteral("Mendrel.exe,0")));
    m_regKeys.writeRegString(kHkeyClassesRoot, kFileClass + "\\shell\\open\\command", "",
                             utf8(openCommand()));
    StoredSettings(m_regKeys).storeOption(Option::Associate, true);
    m_desktop.makeDefaultHandler(m_programPath);
}

void FileAssociation::removeHandler() {
    // RegKeys stores empty text as one space, so the value stays but no longer names kFileClass.
    m_regKeys.writeRegString(kHkeyClassesRoot, ".ips", "", "");
    StoredSettings(m_regKeys).storeOption(Option::Associate, false);
    m_desktop.removeDefaultHandler(m_programPath);
}

} // namespace mendrel
