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
};

std::unique_ptr<DesktopAssociation> hostDesktopAssociation();

} // namespace mendrel
