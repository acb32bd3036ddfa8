#include "platform/registry/SqliteRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace mendrel::registry;

// Usage: registry_writer <store> <value name prefix> <count>
// Writes <count> REG_SZ values <prefix>0, <prefix>1, ... into the Settings key, each
// with its own create, set and close, as the program writes a setting.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: registry_writer <store> <value name prefix> <count>\n", stderr);
        return 2;
    }
    SqliteRegistry registry(argv[1]);
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);
    const SecurityAttributes attributes{sizeof(SecurityAttributes), nullptr, 1};

    for (int n = 0; n < count; ++n) {
        Hkey key{};
        Long status = registry.RegCreateKeyExA(
            kHkeyLocalMachine, "SOFTWARE\\Brask\\Mendrel\\Settings", 0, "1", kRegOptionNonVolatile,
            kKeyRead | kKeyWrite | kKeyCreateLink, &attributes, &key, nullptr);
        if (status == kErrorSuccess) {
            const std::string name = prefix + std::to_string(n);
            const std::string text = std::to_string(n);
            status = registry.RegSetValueExA(key, name.c_str(), 0, kRegSz,
                                             reinterpret_cast<const Byte*>(text.c_str()),
                                             static_cast<Dword>(text.size() + 1));
            registry.RegCloseKey(key);
        }
        if (status != kErrorSuccess) {
            std::fprintf(stderr, "write %d of %s failed with %d\n", n, prefix.c_str(),
                         static_cast<int>(status));
            return 1;
        }
    }
    return 0;
}
