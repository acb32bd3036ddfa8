#pragma once

#include <QString>

#include <memory>

namespace mendrel {

// What the desktop, beyond the registry, needs so that opening an .ips file from a file
// manager starts Mendrel. Failures are silent, as registry failures are.
class DesktopAssociation {
public:
    virtual ~DesktopAssociation() = default;

    // Makes the program at this path the default opener of IPS patches.
    virtual void makeDefaultHandler(const QString& programPath) = 0;
    // Takes away what making it the default added, leaving every other setting as it was.
    virtual void removeDefaultHandler(const QString& programPath) = 0;
    // False where the opener of .ips files is not Mendrel's to switch: the user is then not
    // offered the choice.
    virtual bool offersChoice() const = 0;
};

// The host's desktop; inside a Flatpak sandbox (told by its info file) one whose choice is
// made by the package's own menu entry.
std::unique_ptr<DesktopAssociation>
hostDesktopAssociation(const QString& sandboxInfoFile = QStringLiteral("/.flatpak-info"));

} // namespace mendrel
