#include "platform/registry/SqliteRegistry.h"

#include "platform/registry/HostRegistry.h"

#include <algorithm>
#include <cctype>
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

// Long enough to outlast another copy's write, short enough that a store held by another program
// is not felt: after one such wait, calls do not wait at all until the store is free.
constexpr int kBusyTimeoutMs = 300;
// When the registry goes, what is kept gets one more, longer chance: the window is gone by then.
// A copy that keeps writing holds the store between its writes for too short a time for a wait
// to find it free, so the wait has to outlast it.
constexpr int kLastWaitMs = 10'000;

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

bool isLock(int status) {
    const int primary = status & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// ASCII letters compared without case, as the store's NOCASE columns compare them.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The key and every key above it, below its hive: "HIVE\A\B" gives "HIVE\A", "HIVE\A\B".
std::vector<std::string> keysAlong(const std::string& path) {
    const std::size_t hiveEnd = path.find('\\');
    if (hiveEnd == std::string::npos)
        return {};
    std::vector<std::string> keys;
    for (std::size_t end = path.find('\\', hiveEnd + 1);; end = path.find('\\', end + 1)) {
        keys.push_back(path.substr(0, end));
        if (end == std::string::npos)
            break;
    }
    return keys;
}

// What can still be read from a damaged store: its keys and values, row by row, up to the
// first row that cannot be read. `complete` when every value was read.
struct Salvage {
    std::vector<std::string> keys;
    std::vector<SqliteRegistry::Value> values;
    bool complete = false;
};

Salvage salvage(const fs::path& store) {
    Salvage saved;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        {
            Statement keys(db, "SELECT path FROM registry_keys");
            while (keys.step() == SQLITE_ROW)
                saved.keys.emplace_back(keys.columnText(0));
        }
        Statement values(db, "SELECT key, name, type, data FROM registry_values");
        int status = SQLITE_ROW;
        while ((status = values.step()) == SQLITE_ROW) {
            const auto [data, size] = values.columnBlob(3);
            saved.values.push_back(
                {std::string(values.columnText(0)), std::string(values.columnText(1)),
                 static_cast<Dword>(values.columnInteger(2)),
                 std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))});
        }
        saved.complete = status == SQLITE_DONE;
    }
    sqlite3_close(db);
    return saved;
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

// Renames the damaged store and its journals aside, and gives the name it now has. The
// journals go first: SQLite deletes a journal that it finds beside an empty database.
fs::path moveAside(const fs::path& store) {
    fs::path aside = asidePath(store);
    for (const char* suffix : {"-journal", "-wal", "-shm", ""}) {
        fs::path from = store;
        from += suffix;
        fs::path to = aside;
        to += suffix;
        std::error_code error;
        if (fs::exists(from, error))
            fs::rename(from, to, error);
    }
    return aside;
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
    if (!m_keptKeys.empty() || !m_keptValues.empty()) {
        // Opening the store waits as long as writing to it: a store that another copy keeps
        // busy is often held just as long by its reads as by its writes.
        m_closing = true;
        if (m_db)
            sqlite3_busy_timeout(m_db, busyWaitMs());
        ensureOpen();
    }
    closeStore();
}

int SqliteRegistry::busyWaitMs() const {
    if (m_closing)
        return kLastWaitMs;
    return m_locked ? 0 : kBusyTimeoutMs;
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
        status = sqlite3_busy_timeout(m_db, busyWaitMs());
    if (status == SQLITE_OK)
        status = prepareStore(m_db);
    if (status == SQLITE_OK)
        return OpenResult::Open;
    closeStore();
    if (isDamage(status))
        return OpenResult::Damaged;
    return isLock(status) ? OpenResult::Locked : OpenResult::Unavailable;
}

bool SqliteRegistry::ensureOpen() {
    if (!m_db) {
        const auto examined = fileIdentity(m_storePath);
        OpenResult result = tryOpen();
        // Another copy may have set the same damaged file aside and started a fresh store
        // meanwhile; that store is not ours to move, and what could be read of it is not ours
        // to bring back.
        if (result == OpenResult::Damaged && examined && examined == fileIdentity(m_storePath)) {
            Salvage saved = salvage(m_storePath);
            const fs::path aside = moveAside(m_storePath);
            m_notice = StoreNotice{StoreNotice::Kind::SetAside, !saved.complete,
                                   aside.filename().string()};
            for (const std::string& key : saved.keys)
                m_keptKeys.push_back(key);
            for (SqliteRegistry::Value& value : saved.values) {
                for (std::string& key : keysAlong(value.key))
                    m_keptKeys.push_back(std::move(key));
                m_keptValues.push_back(std::move(value));
            }
            result = tryOpen();
        } else if (result == OpenResult::Damaged) {
            result = tryOpen();
        }
        if (result == OpenResult::Locked)
            noteLocked();
        if (result != OpenResult::Open)
            return false;
    }
    writeKept();
    return true;
}

void SqliteRegistry::noteFree() {
    if (!m_locked)
        return;
    m_locked = false;
    sqlite3_busy_timeout(m_db, busyWaitMs());
}

void SqliteRegistry::noteLocked() {
    m_locked = true;
    if (m_db)
        sqlite3_busy_timeout(m_db, busyWaitMs());
    if (!m_notice)
        m_notice = StoreNotice{StoreNotice::Kind::Locked};
}

bool SqliteRegistry::writeKept() {
    if (m_keptKeys.empty() && m_keptValues.empty())
        return true;
    // All at once or not at all, so that what is kept stays whole until it is written.
    int status = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const std::string& key : m_keptKeys) {
        if (status != SQLITE_OK)
            break;
        Statement insert(m_db, "INSERT OR IGNORE INTO registry_keys(path) VALUES(?1)");
        status = insert.text(1, key).step() == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    for (const Value& value : m_keptValues) {
        if (status != SQLITE_OK)
            break;
        Statement store(m_db, "INSERT INTO registry_values(key, name, type, data) "
                              "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(key, name) "
                              "DO UPDATE SET type = excluded.type, data = excluded.data");
        status = store.text(1, value.key)
                             .text(2, value.name)
                             .integer(3, value.type)
                             .blob(4, value.data.data(), value.data.size())
                             .step() == SQLITE_DONE
                     ? SQLITE_OK
                     : SQLITE_ERROR;
    }
    if (status == SQLITE_OK)
        status = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (status != SQLITE_OK) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (isLock(status))
            noteLocked();
        return false;
    }
    m_keptKeys.clear();
    m_keptValues.clear();
    noteFree();
    return true;
}

const SqliteRegistry::Value* SqliteRegistry::keptValue(const std::string& key,
                                                       const std::string& name) const {
    // The last one written is the value.
    const auto found =
        std::find_if(m_keptValues.rbegin(), m_keptValues.rend(), [&](const Value& kept) {
            return sameName(kept.key, key) && sameName(kept.name, name);
        });
    return found == m_keptValues.rend() ? nullptr : &*found;
}

bool SqliteRegistry::isKeptKey(const std::string& path) const {
    return std::any_of(m_keptKeys.begin(), m_keptKeys.end(),
                       [&](const std::string& kept) { return sameName(kept, path); });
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
    const std::vector<std::string> paths = keyPathsBelow(*parent, subKey ? subKey : "");
    const auto keep = [&] {
        m_keptKeys.insert(m_keptKeys.end(), paths.begin(), paths.end());
        if (disposition)
            *disposition = kRegOpenedExistingKey;
        *result = addHandle(paths.empty() ? *parent : paths.back());
        return kErrorSuccess;
    };
    if (!ensureOpen())
        return m_locked ? keep() : kErrorRegistryIoFailed;

    int created = 0;
    if (!paths.empty()) {
        // Every key along the path in one statement, so in one transaction.
        std::string sql = "INSERT OR IGNORE INTO registry_keys(path) VALUES(?)";
        for (std::size_t n = 1; n < paths.size(); ++n)
            sql += ",(?)";
        Statement insert(m_db, sql);
        for (std::size_t n = 0; n < paths.size(); ++n)
            insert.text(static_cast<int>(n + 1), paths[n]);
        const int status = insert.step();
        if (status != SQLITE_DONE) {
            if (!isLock(status))
                return kErrorRegistryIoFailed;
            noteLocked();
            return keep();
        }
        noteFree();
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
    const std::vector<std::string> paths = keyPathsBelow(*parent, subKey ? subKey : "");
    if (!paths.empty() && isKeptKey(paths.back())) {
        *result = addHandle(paths.back());
        return kErrorSuccess;
    }
    if (!ensureOpen())
        return kErrorRegistryIoFailed;

    if (paths.empty()) {
        *result = addHandle(*parent);
        return kErrorSuccess;
    }
    Statement find(m_db, "SELECT 1 FROM registry_keys WHERE path = ?1");
    const int status = find.text(1, paths.back()).step();
    if (isLock(status))
        noteLocked();
    else
        noteFree();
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
    const std::string name = valueName ? valueName : "";
    const auto keep = [&] {
        m_keptValues.push_back(
            {*path, name, type,
             std::string(reinterpret_cast<const char*>(data), data ? byteCount : 0)});
        return kErrorSuccess;
    };
    if (!ensureOpen())
        return m_locked ? keep() : kErrorRegistryIoFailed;

    Statement store(m_db, "INSERT INTO registry_values(key, name, type, data) "
                          "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(key, name) "
                          "DO UPDATE SET type = excluded.type, data = excluded.data");
    const int status =
        store.text(1, *path).text(2, name).integer(3, type).blob(4, data, byteCount).step();
    if (status == SQLITE_DONE) {
        noteFree();
        return kErrorSuccess;
    }
    if (!isLock(status))
        return kErrorRegistryIoFailed;
    noteLocked();
    return keep();
}

Long SqliteRegistry::RegQueryValueExA(Hkey key, const char* valueName, Dword* /*reserved*/,
                                      Dword* type, Byte* data, Dword* byteCount) {
    const auto path = keyPath(key);
    if (!path)
        return kErrorInvalidHandle;
    if (data && !byteCount)
        return kErrorInvalidParameter;
    const std::string name = valueName ? valueName : "";
    const Value* const kept = keptValue(*path, name);
    std::optional<Statement> find;
    if (!kept) {
        if (!ensureOpen())
            return kErrorRegistryIoFailed;
        find.emplace(m_db, "SELECT type, data FROM registry_values WHERE key = ?1 AND name = ?2");
        const int status = find->text(1, *path).text(2, name).step();
        if (isLock(status))
            noteLocked();
        else
            noteFree();
        if (status != SQLITE_ROW)
            return status == SQLITE_DONE ? kErrorFileNotFound : kErrorRegistryIoFailed;
    }

    if (type)
        *type = kept ? kept->type : static_cast<Dword>(find->columnInteger(0));
    if (!byteCount)
        return kErrorSuccess;
    const auto [stored, size] =
        kept ? std::pair<const void*, int>(kept->data.data(), static_cast<int>(kept->data.size()))
             : find->columnBlob(1);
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
