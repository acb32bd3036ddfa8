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
    // Takes Mendrel's default away again, leaving every other setting as it was; the
    // program stays known to the desktop, but no longer as an opener of IPS patches.
    virtual void removeDefaultHandler(const QString& programPath) = 0;
};

std::unique_ptr<DesktopAssociation> hostDesktopAssociation();

} // namespace mendrel
