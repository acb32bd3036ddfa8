#pragma once

#include "platform/registry/RegistryApi.h"

#include <memory>

namespace mendrel::registry {

// The registry of the host the program was built for: advapi32 on Windows, elsewhere the
// emulation in the per-user store (see SqliteRegistry.h). Callers never test the host.
std::unique_ptr<RegistryApi> openHostRegistry();

} // namespace mendrel::registry
