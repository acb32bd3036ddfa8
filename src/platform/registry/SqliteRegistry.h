#pragma once

#include "platform/registry/RegistryApi.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

struct sqlite3;

namespace mendrel::registry {

// Where the store lies: $MENDREL_REGISTRY when set, else
// $XDG_CONFIG_HOME/mendrel/registry.sqlite3, else ~/.config/mendrel/registry.sqlite3.
// A relative XDG_CONFIG_HOME is ignored, as the XDG rules say. Empty when there is no home
// either; such a store cannot be opened.
std::filesystem::path storePathFrom(const char* mendrelRegistry, const char* xdgConfigHome,
                                    const char* home);
std::filesystem::path defaultStorePath();

// The registry in one SQLite file for all hives, like a Wine prefix, per user. A key is its
// path from the hive; key and value names compare case-insensitively (ASCII letters) and keep
// the spelling they were created with; values keep their type and bytes exactly. Key classes,
// access rights and creation options are Windows matters that the program's calls pass along
// and this store ignores.
//
// Several running copies share the file: every write is a single statement, so its own
// transaction, and waits for the others (busy timeout) instead of failing, so no copy loses
// another's writes.
//
// The store is opened on the first call and again on each call while it cannot be opened;
// until then every call fails with kErrorRegistryIoFailed. A file that is not a sound
// database is renamed aside (registry.sqlite3.damaged-<UTC time>-<pid>), never deleted, and a
// fresh store takes its place.
class SqliteRegistry final : public RegistryApi {
public:
    explicit SqliteRegistry(std::filesystem::path storePath);
    ~SqliteRegistry() override;

    Long RegCreateKeyExA(Hkey key, const char* subKey, Dword reserved, const char* keyClass,
                         Dword options, AccessMask desired,
                         const SecurityAttributes* securityAttributes, Hkey* result,
                         Dword* disposition) override;
    Long RegSetValueExA(Hkey key, const char* valueName, Dword reserved, Dword type,
                        const Byte* data, Dword byteCount) override;
    Long RegOpenKeyExA(Hkey key, const char* subKey, Dword options, AccessMask desired,
                       Hkey* result) override;
    Long RegQueryValueExA(Hkey key, const char* valueName, Dword* reserved, Dword* type, Byte* data,
                          Dword* byteCount) override;
    Long RegCloseKey(Hkey key) override;

private:
    enum class OpenResult { Open, Damaged, Unavailable };

    bool ensureOpen();
    OpenResult tryOpen();
    void closeStore();
    std::optional<std::string> keyPath(Hkey key) const;
    Hkey addHandle(std::string path);

    std::filesystem::path m_storePath;
    sqlite3* m_db = nullptr;
    // The open handles and the key paths they stand for; the hives are not in it.
    std::map<std::uintptr_t, std::string> m_handles;
    std::uintptr_t m_nextHandle = 1;
};

} // namespace mendrel::registry
