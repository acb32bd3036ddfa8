#include "platform/registry/SqliteRegistry.h"

#include "platform/registry/HostRegistry.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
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

constexpr const char* kSchema = R"sql(
    CREATE TABLE IF NOT EXISTS registry_keys(
        path TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
        class TEXT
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
    Statement(sqlite3* db, const char* sql)
        : m_status(sqlite3_prepare_v2(db, sql, -1, &m_handle, nullptr)) {}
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

    std::string columnText(int column) const {
        const auto* text = sqlite3_column_text(m_handle, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(sqlite3_column_bytes(m_handle, column)))
                    : std::string();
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

Long errorFrom(int status) {
    return (status & 0xff) == SQLITE_READONLY ? kErrorAccessDenied : kErrorRegistryIoFailed;
}

std::optional<std::string_view> hiveName(Hkey key) {
    switch (key) {
    case kHkeyClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case kHkeyCurrentUser:
        return "HKEY_CURRENT_USER";
    case kHkeyLocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case kHkeyUsers:
        return "HKEY_USERS";
    default:
        return std::nullopt;
    }
}

// The names along a subkey path. Empty names (doubled or trailing backslashes) are
// skipped, but a path may not begin with a backslash.
std::optional<std::vector<std::string_view>> splitSubKey(std::string_view subKey) {
    if (subKey.starts_with('\\'))
        return std::nullopt;
    std::vector<std::string_view> names;
    while (!subKey.empty()) {
        const auto end = subKey.find('\\');
        if (end != 0)
            names.push_back(subKey.substr(0, end));
        subKey.remove_prefix(end == std::string_view::npos ? subKey.size() : end + 1);
    }
    return names;
}

// Generic rights stand for the key rights Windows maps them to.
AccessMask grantedAccess(AccessMask desired) {
    AccessMask granted =
        desired & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll | kMaximumAllowed);
    if (desired & (kGenericRead | kGenericExecute))
        granted |= kKeyRead;
    if (desired & kGenericWrite)
        granted |= kKeyWrite;
    if (desired & (kGenericAll | kMaximumAllowed))
        granted |= kKeyAllAccess;
    return granted;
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
    // Two copies may start on a fresh store together: the write lock orders them, and the
    // second finds the tables made.
    int status = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (status == SQLITE_OK)
        status = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (status == SQLITE_OK)
        status = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (status != SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
}

// Runs the body as one write transaction, taking the write lock first so that two
// copies never both read and then both try to write.
Long inWriteTransaction(sqlite3* db, const std::function<Long()>& body) {
    int status = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (status != SQLITE_OK)
        return errorFrom(status);
    Long result = body();
    if (result == kErrorSuccess) {
        status = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (status != SQLITE_OK)
            result = errorFrom(status);
    }
    if (result != kErrorSuccess)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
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

bool SqliteRegistry::resolve(Hkey key, OpenKey& openKey) const {
    if (const auto hive = hiveName(key)) {
        openKey = OpenKey{std::string(*hive), kKeyAllAccess};
        return true;
    }
    const auto found = m_handles.find(static_cast<std::uintptr_t>(key));
    if (found == m_handles.end())
        return false;
    openKey = found->second;
    return true;
}

Hkey SqliteRegistry::addHandle(std::string path, AccessMask access) {
    const auto handle = m_nextHandle++;
    m_handles.emplace(handle, OpenKey{std::move(path), access});
    return static_cast<Hkey>(handle);
}

Long SqliteRegistry::openOrCreate(Hkey key, const char* subKey, bool create, const char* keyClass,
                                  AccessMask desired, Hkey* result, Dword* disposition) {
    if (result)
        *result = Hkey{};
    OpenKey parent;
    if (!resolve(key, parent))
        return kErrorInvalidHandle;
    if (!result || (create && !subKey))
        return kErrorInvalidParameter;
    const auto names = splitSubKey(subKey ? subKey : "");
    if (!names)
        return kErrorBadPathname;
    if (!ensureOpen())
        return kErrorRegistryIoFailed;

    std::string path = parent.path;
    bool createdAny = false;
    if (create) {
        const Long status = inWriteTransaction(m_db, [&]() -> Long {
            for (const auto name : *names) {
                std::string wanted = path + '\\' + std::string(name);
                Statement find(m_db, "SELECT path FROM registry_keys WHERE path = ?1");
                const int found = find.text(1, wanted).step();
                if (found == SQLITE_ROW) {
                    path = find.columnText(0);
                    continue;
                }
                if (found != SQLITE_DONE)
                    return errorFrom(found);
                Statement insert(m_db, "INSERT INTO registry_keys(path, class) VALUES(?1, ?2)");
                insert.text(1, wanted);
                if (keyClass)
                    insert.text(2, keyClass);
                const int inserted = insert.step();
                if (inserted != SQLITE_DONE)
                    return errorFrom(inserted);
                path = std::move(wanted);
                createdAny = true;
            }
            return kErrorSuccess;
        });
        if (status != kErrorSuccess)
            return status;
        if (disposition)
            *disposition = createdAny ? kRegCreatedNewKey : kRegOpenedExistingKey;
    } else if (!names->empty()) {
        for (const auto name : *names)
            (path += '\\') += name;
        Statement find(m_db, "SELECT path FROM registry_keys WHERE path = ?1");
        const int found = find.text(1, path).step();
        if (found == SQLITE_DONE)
            return kErrorFileNotFound;
        if (found != SQLITE_ROW)
            return errorFrom(found);
        path = find.columnText(0);
    }

    // Asked for the predefined key itself, Windows hands back the predefined handle.
    *result = names->empty() && hiveName(key) ? key : addHandle(path, grantedAccess(desired));
    return kErrorSuccess;
}

Long SqliteRegistry::RegCreateKeyExA(Hkey key, const char* subKey, Dword /*reserved*/,
                                     const char* keyClass, Dword options, AccessMask desired,
                                     const SecurityAttributes* /*securityAttributes*/, Hkey* result,
                                     Dword* disposition) {
    std::lock_guard lock(m_mutex);
    if (options != kRegOptionNonVolatile) {
        if (result)
            *result = Hkey{};
        return kErrorInvalidParameter;
    }
    return openOrCreate(key, subKey, true, keyClass, desired, result, disposition);
}

Long SqliteRegistry::RegOpenKeyExA(Hkey key, const char* subKey, Dword /*options*/,
                                   AccessMask desired, Hkey* result) {
    std::lock_guard lock(m_mutex);
    return openOrCreate(key, subKey, false, nullptr, desired, result, nullptr);
}

Long SqliteRegistry::RegSetValueExA(Hkey key, const char* valueName, Dword /*reserved*/, Dword type,
                                    const Byte* data, Dword byteCount) {
    std::lock_guard lock(m_mutex);
    OpenKey openKey;
    if (!resolve(key, openKey))
        return kErrorInvalidHandle;
    if (!(openKey.access & kKeySetValue))
        return kErrorAccessDenied;
    if (!data && byteCount > 0)
        return kErrorNoAccess;
    if (!ensureOpen())
        return kErrorRegistryIoFailed;

    // One statement, so one transaction of its own.
    Statement store(m_db, "INSERT INTO registry_values(key, name, type, data) "
                          "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(key, name) "
                          "DO UPDATE SET type = excluded.type, data = excluded.data");
    const int status = store.text(1, openKey.path)
                           .text(2, valueName ? valueName : "")
                           .integer(3, type)
                           .blob(4, data, byteCount)
                           .step();
    return status == SQLITE_DONE ? kErrorSuccess : errorFrom(status);
}

Long SqliteRegistry::RegQueryValueExA(Hkey key, const char* valueName, Dword* reserved, Dword* type,
                                      Byte* data, Dword* byteCount) {
    std::lock_guard lock(m_mutex);
    OpenKey openKey;
    if (!resolve(key, openKey))
        return kErrorInvalidHandle;
    if (reserved || (data && !byteCount))
        return kErrorInvalidParameter;
    if (!(openKey.access & kKeyQueryValue))
        return kErrorAccessDenied;
    if (!ensureOpen())
        return kErrorRegistryIoFailed;

    Statement find(m_db, "SELECT type, data FROM registry_values WHERE key = ?1 AND name = ?2");
    const int status = find.text(1, openKey.path).text(2, valueName ? valueName : "").step();
    if (status == SQLITE_DONE)
        return kErrorFileNotFound;
    if (status != SQLITE_ROW)
        return errorFrom(status);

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
    std::lock_guard lock(m_mutex);
    if (hiveName(key))
        return kErrorSuccess;
    return m_handles.erase(static_cast<std::uintptr_t>(key)) > 0 ? kErrorSuccess
                                                                 : kErrorInvalidHandle;
}

} // namespace mendrel::registry
