#pragma once

#include "settings/RegKeys.h"

#include <QString>

namespace mendrel {

class DesktopAssociation;

// Mendrel as the opener of .ips files: the shell's four values under HKEY_CLASSES_ROOT,
// the Associate option, and whatever else the desktop needs.
class FileAssociation {
public:
    FileAssociation(RegKeys& regKeys, DesktopAssociation& desktop, QString programFolder,
                    QString programPath);

    // Writes the association in full, pointing it at the running program's folder.
    void registerHandler();
    // Blanks only the .ips class; the file type's keys stay for a later registration.
    void removeHandler();

    // The shell command that opens a file: the program and the file, each quoted.
    QString openCommand() const;

private:
    RegKeys& m_regKeys;
    DesktopAssociation& m_desktop;
    QString m_programFolder;
    QString m_programPath;
};

} // namespace mendrel
