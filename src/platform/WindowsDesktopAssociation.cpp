#include "platform/DesktopAssociation.h"

namespace mendrel {

namespace {

// On Windows the shell reads the association from the registry, which the program writes
// itself; there is nothing else to tell the desktop.
class RegistryOnlyAssociation final : public DesktopAssociation {
public:
    void makeDefaultHandler(const QString&) override {}
    void removeDefaultHandler(const QString&) override {}
};

} // namespace

std::unique_ptr<DesktopAssociation> hostDesktopAssociation() {
    return std::make_unique<RegistryOnlyAssociation>();
}

} // namespace mendrel
