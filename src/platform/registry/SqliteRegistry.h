#pragma once

#include "platform/registry/RegistryApi.h"

#include <filesystem>
#include <map>
#include <mutex>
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

// The Windows registry emulated in one SQLite file for all hives, like a Wine prefix, per
// user. Key and value names compare case-insensitively (ASCII letters) and keep the
// spelling they were created with; values keep their type and bytes exactly.
//
// Several running copies share the file: every write is its own transaction and waits for
// the others (busy timeout) instead of failing, so no copy loses another's writes.
//
// The store is opened on the first call and again on each call while it cannot be opened;
// until then every call fails with kErrorRegistryIoFailed. A file that is not a sound
// database is renamed aside (registry.sqlite3.damaged-<time>-<pid>), never deleted, and a
// fresh store takes its place.
//
// A handle allows what it was opened for: reading values needs KEY_QUERY_VALUE, setting
// them KEY_SET_VALUE. Keys carry no security of their own, so any handle may create
// subkeys, as Windows allows wherever the key's security does. Only
// REG_OPTION_NON_VOLATILE keys exist here: other creation options fail with
// kErrorInvalidParameter. Handles are never reused, so a closed handle stays invalid.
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
    struct OpenKey {
        std::string path; // full path, beginning with the hive's name
        AccessMask access = 0;
    };
    enum class OpenResult { Open, Damaged, Unavailable };

    bool ensureOpen();
    OpenResult tryOpen();
    void closeStore();
    bool resolve(Hkey key, OpenKey& openKey) const;
    Long openOrCreate(Hkey key, const char* subKey, bool create, const char* keyClass,
                      AccessMask desired, Hkey* result, Dword* disposition);
    Hkey addHandle(std::string path, AccessMask access);

    std::filesystem::path m_storePath;
    sqlite3* m_db = nullptr;
    std::map<std::uintptr_t, OpenKey> m_handles;
    std::uintptr_t m_nextHandle = 1;
    mutable std::mutex m_mutex;
};

} // namespace mendrel::registry
