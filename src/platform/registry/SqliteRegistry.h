#pragma once

#include "platform/registry/RegistryApi.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
// transaction, and waits briefly for the others instead of failing, so no copy loses another's
// writes. A store that another program holds locked for longer is waited for once, briefly:
// from then on calls do not wait, reads give what is known, and writes are kept (and read back)
// until the store is free again, at the latest when the registry goes, so that the window is
// never held for seconds.
//
// The store is opened on the first call and again on each call while it cannot be opened;
// until then every call fails with kErrorRegistryIoFailed. A file that is not a sound
// database is renamed aside (registry.sqlite3.damaged-<UTC time>-<pid>), never deleted, and a
// fresh store takes its place, with every key and value that could still be read from it.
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

    std::optional<StoreNotice> notice() const override { return m_notice; }

    // A value kept for the store, or read back from a damaged one.
    struct Value {
        std::string key;
        std::string name;
        Dword type;
        std::string data;
    };

private:
    enum class OpenResult { Open, Damaged, Locked, Unavailable };

    bool ensureOpen();
    OpenResult tryOpen();
    void closeStore();
    // Another program holds the store: no call waits for it any more until it is free.
    void noteLocked();
    // A call went through: the next may wait briefly again.
    void noteFree();
    // How long a call waits for a store another copy holds.
    int busyWaitMs() const;
    // Writes what was kept while the store was locked; true when nothing is kept any more.
    bool writeKept();
    const Value* keptValue(const std::string& key, const std::string& name) const;
    bool isKeptKey(const std::string& path) const;
    std::optional<std::string> keyPath(Hkey key) const;
    Hkey addHandle(std::string path);

    std::filesystem::path m_storePath;
    sqlite3* m_db = nullptr;
    // The open handles and the key paths they stand for; the hives are not in it.
    std::map<std::uintptr_t, std::string> m_handles;
    std::uintptr_t m_nextHandle = 1;
    bool m_locked = false;
    bool m_closing = false; // the last chance to write what is kept
    // What is kept to be written once the store is free, in the order it was written.
    std::vector<std::string> m_keptKeys;
    std::vector<Value> m_keptValues;
    std::optional<StoreNotice> m_notice;
};

} // namespace mendrel::registry
