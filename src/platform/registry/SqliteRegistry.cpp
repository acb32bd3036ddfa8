#include "platform/registry/SqliteRegistry.h"

#include "platform/registry/HostRegistry.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mendrel::registry {

namespace {

namespace fs = std::filesystem;

// Long enough to outlast another copy's write, short enough that a stuck store does not
// hold the window for long.
constexpr int kBusyTimeoutMs = 5000;

// Stores made by earlier versions also have a class column in registry_keys; it stays empty,
// which is why every insert names its columns.
constexpr const char* kSchema = R"sql(
    CREATE TABLE IF NOT EXISTS registry_keys(
        path TEXT NOT NULL COLLATE NOCASE PRIMARY KEY
    ) WITHOUT ROWID;
    CREATE TABLE IF NOT EXISTS registry_values(
        key TEXT NOT NULL COLLATE NOCASE,
        name TEXT NOT NULL COLLATE NOCASE,
        type INTEGER NOT NULL,
        data BLOB NOT NULL,
        PRIMARY KEY(key, name)
    ) WITHOUT ROWID;
)sql";

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
        : m_status(sqlite3_prepare_v2(db, sql.c_str(), -1, &m_handle, nullptr)) {}
    ~Statement() { sqlite3_finalize(m_handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& text(int index, std::string_view value) {
        if (m_status == SQLITE_OK)
            m_status = sqlite3_bind_text64(m_handle, index, value.data(), value.size(),
                                           SQLITE_TRANSIENT, SQLITE_UTF8);
        return *this;
    }
    Statement& integer(int index, sqlite3_int64 value) {
        if (m_status == SQLITE_OK)
            m_status = sqlite3_bind_int64(m_handle, index, value);
        return *this;
    }
    Statement& blob(int index, const void* data, sqlite3_uint64 size) {
        // A null pointer would bind SQL NULL; an empty value still has (empty) data.
        static constexpr char kNoBytes = 0;
        if (m_status == SQLITE_OK)
            m_status = sqlite3_bind_blob64(m_handle, index, size > 0 ? data : &kNoBytes, size,
                                           SQLITE_TRANSIENT);
        return *this;
    }

    // SQLITE_ROW, SQLITE_DONE, or why preparing, binding or stepping failed.
    int step() { return m_status == SQLITE_OK ? sqlite3_step(m_handle) : m_status; }

    std::string_view columnText(int column) const {
        const auto* text = sqlite3_column_text(m_handle, column);
        return text ? std::string_view(
                          reinterpret_cast<const char*>(text),
                          static_cast<std::size_t>(sqlite3_column_bytes(m_handle, column)))
                    : std::string_view();
    }
    sqlite3_int64 columnInteger(int column) const { return sqlite3_column_int64(m_handle, column); }
    std::pair<const void*, int> columnBlob(int column) const {
        const void* data = sqlite3_column_blob(m_handle, column);
        return {data, sqlite3_column_bytes(m_handle, column)};
    }

private:
    sqlite3_stmt* m_handle = nullptr;
    int m_status;
};

bool isDamage(int status) {
    const int primary = status & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::optional<std::string> hivePath(Hkey key) {
    switch (key) {
    case kHkeyClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case kHkeyCurrentUser:
        return "HKEY_CURRENT_USER";
    case kHkeyLocalMachine:
        return "HKEY_LOCAL_MACHINE";
    default:
        return std::nullopt;
    }
}

// The paths of the keys from `parent` down to the subkey, the subkey's own last. Empty names
// (doubled or trailing backslashes) are skipped, as Windows does.
std::vector<std::string> keyPathsBelow(const std::string& parent, std::string_view subKey) {
    std::vector<std::string> paths;
    std::string path = parent;
    while (!subKey.empty()) {
        const auto end = subKey.find('\\');
        if (end != 0)
            paths.push_back((path += '\\') += subKey.substr(0, end));
        subKey.remove_prefix(end == std::string_view::npos ? subKey.size() : end + 1);
    }
    return paths;
}

// Creates the missing folders of the store, private to the user as the XDG rules ask.
bool createFolders(const fs::path& folder) {
    std::error_code error;
    if (folder.empty() || fs::is_directory(folder, error))
        return true;
    if (folder.parent_path() != folder && !createFolders(folder.parent_path()))
        return false;
    const bool created = fs::create_directory(folder, error);
    if (error)
        return false;
    if (created)
        fs::permissions(folder, fs::perms::owner_all, error);
    return true;
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> fileIdentity(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

fs::path asidePath(const fs::path& store) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string base =
        store.filename().string() + ".damaged-" + stamp + "-" + std::to_string(::getpid());
    fs::path candidate = store.parent_path() / base;
    std::error_code error;
    for (int n = 2; fs::exists(candidate, error); ++n)
        candidate = store.parent_path() / (base + "-" + std::to_string(n));
    return candidate;
}

// Renames the damaged store and its journals aside. The journals go first: SQLite
// deletes a journal that it finds beside an empty database.
void moveAside(const fs::path& store) {
    const fs::path aside = asidePath(store);
    for (const char* suffix : {"-journal", "-wal", "-shm", ""}) {
        fs::path from = store;
        from += suffix;
        fs::path to = aside;
        to += suffix;
        std::error_code error;
        if (fs::exists(from, error))
            fs::rename(from, to, error);
    }
}

// Checks that the file is a sound database and gives it our tables when it has none.
int prepareStore(sqlite3* db) {
    {
        Statement check(db, "PRAGMA quick_check(1)");
        const int status = check.step();
        if (status != SQLITE_ROW)
            return status;
        if (check.columnText(0) != "ok")
            return SQLITE_CORRUPT;
    }
    {
        Statement tables(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                             "name IN ('registry_keys', 'registry_values')");
        const int status = tables.step();
        if (status != SQLITE_ROW)
            return status;
        if (tables.columnInteger(0) == 2)
            return SQLITE_OK;
    }
    // Two copies may start on a fresh store together: the write lock, taken before anything is
    // read, orders them, and the second finds the tables made.
    int status = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (status == SQLITE_OK)
        status = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (status == SQLITE_OK)
        status = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (status != SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
}

} // namespace

fs::path storePathFrom(const char* mendrelRegistry, const char* xdgConfigHome, const char* home) {
    const auto isSet = [](const char* value) {
        return value != nullptr && *value != '\0';
    };
    if (isSet(mendrelRegistry))
        return mendrelRegistry;
    fs::path configHome;
    if (isSet(xdgConfigHome) && fs::path(xdgConfigHome).is_absolute())
        configHome = xdgConfigHome;
    else if (isSet(home))
        configHome = fs::path(home) / ".config";
    else
        return {};
    return configHome / "mendrel" / "registry.sqlite3";
}

fs::path defaultStorePath() {
    return storePathFrom(std::getenv("MENDREL_REGISTRY"), std::getenv("XDG_CONFIG_HOME"),
                         std::getenv("HOME"));
}

std::unique_ptr<RegistryApi> openHostRegistry() {
    return std::make_unique<SqliteRegistry>(defaultStorePath());
}

SqliteRegistry::SqliteRegistry(fs::path storePath)
    : m_storePath(std::move(storePath)) {}

SqliteRegistry::~SqliteRegistry() {
    closeStore();
}

void SqliteRegistry::closeStore() {
    sqlite3_close(m_db);
    m_db = nullptr;
}

SqliteRegistry::OpenResult SqliteRegistry::tryOpen() {
    if (m_storePath.empty() || !createFolders(m_storePath.parent_path()))
        return OpenResult::Unavailable;
    int status = sqlite3_open_v2(m_storePath.c_str(), &m_db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (status == SQLITE_OK)
        status = sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    if (status == SQLITE_OK)
        status = prepareStore(m_db);
    if (status == SQLITE_OK)
        return OpenResult::Open;
    closeStore();
    return isDamage(status) ? OpenResult::Damaged : OpenResult::Unavailable;
}

bool SqliteRegistry::ensureOpen() {
    if (m_db)
        return true;
    const auto examined = fileIdentity(m_storePath);
    const OpenResult result = tryOpen();
    if (result != OpenResult::Damaged)
        return result == OpenResult::Open;
    // Another copy may have set the same damaged file aside and started a fresh store
    // meanwhile; that store is not ours to move.
    if (examined && examined == fileIdentity(m_storePath))
        moveAside(m_storePath);
    return tryOpen() == OpenResult::Open;
}

std::optional<std::string> SqliteRegistry::keyPath(Hkey key) const {
    if (auto hive = hivePath(key))
        return hive;
    const auto found = m_handles.find(static_cast<std::uintptr_t>(key));
    if (found == m_handles.end())
        return std::nullopt;
    return found->second;
}

Hkey SqliteRegistry::addHandle(std::string path) {
    const auto handle = m_nextHandle++;
    m_handles.emplace(handle, std::move(path));
    return static_cast<Hkey>(handle);
}

Long SqliteRegistry::RegCreateKeyExA(Hkey key, const char* subKey, Dword /*reserved*/,
                                     const char* /*keyClass*/, Dword /*options*/,
                                     AccessMask /*desired*/,
                                     const SecurityAttributes* /*securityAttributes*/, Hkey* result,
                                     Dword* disposition) {
    const auto parent = keyPath(key);
    if (!parent)
        return kErrorInvalidHandle;
    if (!result)
        return kErrorInvalidParameter;
    *result = Hkey{};
    if (!ensureOpen())
        return kErrorRegistryIoFailed;

    const std::vector<std::string> paths = keyPathsBelow(*parent, subKey ? subKey : "");
    int created = 0;
    if (!paths.empty()) {
        // Every key along the path in one statement, so in one transaction.
        std::string sql = "INSERT OR IGNORE INTO registry_keys(path) VALUES(?)";
        for (std::size_t n = 1; n < paths.size(); ++n)
            sql += ",(?)";
        Statement insert(m_db, sql);
        for (std::size_t n = 0; n < paths.size(); ++n)
            insert.text(static_cast<int>(n + 1), paths[n]);
        if (insert.step() != SQLITE_DONE)
            return kErrorRegistryIoFailed;
        created = sqlite3_changes(m_db);
    }
    if (disposition)
        *disposition = created > 0 ? kRegCreatedNewKey : kRegOpenedExistingKey;
    *result = addHandle(paths.empty() ? *parent : paths.back());
    return kErrorSuccess;
}

Long SqliteRegistry::RegOpenKeyExA(Hkey key, const char* subKey, Dword /*options*/,
                                   AccessMask /*desired*/, Hkey* result) {
    const auto parent = keyPath(key);
    if (!parent)
        return kErrorInvalidHandle;
    if (!result)
        return kErrorInvalidParameter;
    *result = Hkey{};
    if (!ensureOpen())
        return kErrorRegistryIoFailed;

    const std::vector<std::string> paths = keyPathsBelow(*parent, subKey ? subKey : "");
    if (paths.empty()) {
        *result = addHandle(*parent);
        return kErrorSuccess;
    }
    Statement find(m_db, "SELECT 1 FROM registry_keys WHERE path = ?1");
    const int status = find.text(1, paths.back()).step();
    if (status != SQLITE_ROW)
        return status == SQLITE_DONE ? kErrorFileNotFound : kErrorRegistryIoFailed;
    *result = addHandle(paths.back());
    return kErrorSuccess;
}

Long SqliteRegistry::RegSetValueExA(Hkey key, const char* valueName, Dword /*reserved*/, Dword type,
                                    const Byte* data, Dword byteCount) {
    const auto path = keyPath(key);
    if (!path)
        return kErrorInvalidHandle;
    if (!ensureOpen())
        return kErrorRegistryIoFailed;

    Statement store(m_db, "INSERT INTO registry_values(key, name, type, data) "
                          "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(key, name) "
                          "DO UPDATE SET type = excluded.type, data = excluded.data");
    const int status = store.text(1, *path)
                           .text(2, valueName ? valueName : "")
                           .integer(3, type)
                           .blob(4, data, byteCount)
                           .step();
    return status == SQLITE_DONE ? kErrorSuccess : kErrorRegistryIoFailed;
}

Long SqliteRegistry::RegQueryValueExA(Hkey key, const char* valueName, Dword* /*reserved*/,
                                      Dword* type, Byte* data, Dword* byteCount) {
    const auto path = keyPath(key);
    if (!path)
        return kErrorInvalidHandle;
    if (data && !byteCount)
        return kErrorInvalidParameter;
    if (!ensureOpen())
        return kErrorRegistryIoFailed;

    Statement find(m_db, "SELECT type, data FROM registry_values WHERE key = ?1 AND name = ?2");
    const int status = find.text(1, *path).text(2, valueName ? valueName : "").step();
    if (status != SQLITE_ROW)
        return status == SQLITE_DONE ? kErrorFileNotFound : kErrorRegistryIoFailed;

    if (type)
        *type = static_cast<Dword>(find.columnInteger(0));
    if (!byteCount)
        return kErrorSuccess;
    const auto [stored, size] = find.columnBlob(1);
    const Dword capacity = *byteCount;
    *byteCount = static_cast<Dword>(size);
    if (!data)
        return kErrorSuccess;
    if (*byteCount > capacity)
        return kErrorMoreData;
    if (size > 0)
        std::memcpy(data, stored, static_cast<std::size_t>(size));
    return kErrorSuccess;
}

Long SqliteRegistry::RegCloseKey(Hkey key) {
    if (hivePath(key))
        return kErrorSuccess;
    return m_handles.erase(static_cast<std::uintptr_t>(key)) > 0 ? kErrorSuccess
                                                                 : kErrorInvalidHandle;
}

} // namespace mendrel::registry
