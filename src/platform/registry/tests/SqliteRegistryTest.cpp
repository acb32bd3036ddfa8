/*
 * Exercises SqliteRegistry through the Windows-style calls and then checks the SQLite file behind
 * it, both through a second registry object and with plain SQLite. The helpers setValue and
 * queryValue wrap create, set, close and open, query, close, so a test states only the key, name,
 * type and bytes. A fixture gives a test its own temporary folder, and the store lives inside it,
 * so tests share no file. The later tests put the store in trouble (two writing processes, damaged
 * bytes, a lock held elsewhere, a blocked path) and check which values survive and what notice is
 * given. Order matters in those: the trouble must be in place before the registry under test makes
 * its first call.
 */
#include "platform/registry/SqliteRegistry.h"

#include "platform/registry/HostRegistry.h"
#include "testing/gtest/CaseName.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the writer
// processes run with this process's environment.
extern char** environ;

using namespace mendrel::registry;
using namespace std::string_view_literals;
namespace fs = std::filesystem;

namespace {

// The key lies four levels below its hive, so a first write to it in an empty store also has to
// make the three keys above it.
constexpr const char* kSettingsKey = "SOFTWARE\\Brask\\Mendrel\\Settings";

// Owns a folder on disk for the length of a test: made by the constructor, removed with everything
// in it by the destructor.
class TempFolder {
public:
    // The process id keeps test programs that run at the same time apart, and the random number
    // keeps folders within one process apart.
    TempFolder()
        : m_path(fs::temp_directory_path() /
                 ("mendrel-registry-test-" + std::to_string(::getpid()) + "-" +
                  std::to_string(std::random_device{}()))) {
        fs::create_directories(m_path);
    }
    ~TempFolder() {
        // With an error code, remove_all reports a failed removal instead of throwing, which would
        // end the program if it left a destructor. A folder that a test has already removed is no
        // error either.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // A copy would remove the folder while the first object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Binary mode and iterators over the raw stream buffer keep NULs, line ends and whitespace as they
// are, which the byte-for-byte comparison of a damaged store needs. A file that cannot be opened
// reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content of the file. The stream is a temporary, so it is flushed and closed
// by the end of the statement and the bytes can be read as soon as this returns.
void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The result points into the caller's text and carries no length, so the size has to be passed
// beside it. Nothing here looks for a NUL.
const Byte* bytesOf(std::string_view text) {
    return reinterpret_cast<const Byte*>(text.data());
}

// Writes one value the way the program does: create the key, set, close.
Long setValue(RegistryApi& registry, Hkey hive, const char* keyPath, const char* name, Dword type,
              std::string_view bytes) {
    Hkey key{};
    Long status = registry.RegCreateKeyExA(hive, keyPath, 0, "1", kRegOptionNonVolatile, kKeyWrite,
                                           nullptr, &key, nullptr);
    // No key was opened, so there is none to close.
    if (status != kErrorSuccess)
        return status;
    // The size is exactly that of the view, with no NUL added: "1\0"sv stores 2 bytes, while "abc"
    // stores 3 bytes and no terminator.
    status = registry.RegSetValueExA(key, name, 0, type, bytesOf(bytes), Dword(bytes.size()));
    // Closed whether or not the set worked. The result of the close is dropped so that the caller
    // sees the status of the set.
    registry.RegCloseKey(key);
    return status;
}

// What a query gave: the status of the first call that failed, or success, and the bytes as
// stored, including a final NUL if there is one. After a failure the type and bytes mean nothing.
struct Stored {
    Long status = kErrorSuccess;
    Dword type = kRegNone;
    std::string bytes;
};

// Reads a value in two steps, first its size and then its data, so values of different lengths
// need no fixed buffer. It opens the key itself, so a missing key and a missing value both show up
// in the status.
Stored queryValue(RegistryApi& registry, Hkey hive, const char* keyPath, const char* name) {
    Stored stored;
    Hkey key{};
    stored.status = registry.RegOpenKeyExA(hive, keyPath, 0, kKeyRead, &key);
    if (stored.status != kErrorSuccess)
        return stored;
    Dword size = 0;
    // Without a data buffer the call gives only the type and the size in bytes.
    stored.status = registry.RegQueryValueExA(key, name, nullptr, &stored.type, nullptr, &size);
    if (stored.status == kErrorSuccess) {
        // The buffer must have its full length before the second call writes into it. For an empty
        // value the size is 0, but data() is still a valid pointer, so the second call still asks
        // for data and not for the size again.
        stored.bytes.resize(size);
        stored.status = registry.RegQueryValueExA(
            key, name, nullptr, &stored.type, reinterpret_cast<Byte*>(stored.bytes.data()), &size);
    }
    registry.RegCloseKey(key);
    return stored;
}

// Reads the store with SQLite itself, for what the five calls cannot show.
std::vector<std::string> selectTexts(const fs::path& store, const char* sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    // Read-only, so looking at a store that does not exist fails and gives no rows instead of
    // creating an empty file.
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        // If the SQL cannot be prepared, the statement stays null; stepping it then gives an
        // error, not a row, and finalizing it does nothing, so the result is empty.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            // The text is taken up to its first NUL, and an SQL NULL becomes the word "(null)" so
            // that it differs from an empty text.
            rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "(null)");
        }
        sqlite3_finalize(statement);
    }
    // Called after a failed open too, because SQLite usually hands out a connection even then and
    // it has to be released.
    sqlite3_close(db);
    return rows;
}

// The order of the members matters: storePath needs the folder when the registry is constructed,
// and in reverse order the registry goes before its folder is removed.
class SqliteRegistryTest : public ::testing::Test {
protected:
    fs::path storePath() const { return m_folder.path() / "registry.sqlite3"; }

    TempFolder m_folder;
    SqliteRegistry m_registry{storePath()};
};

// The three settings are passed as arguments, so the environment is left alone. An empty setting
// counts as not set, a relative XDG folder is passed over in favour of the home folder, and with
// nothing set the path is empty.
TEST(StorePath, followsTheOverrideThenXdgThenHome) {
    struct Case {
        const char* mendrelRegistry;
        const char* xdgConfigHome;
        const char* home;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"/tmp/own.sqlite3", "/xdg", "/home/u", "/tmp/own.sqlite3"},
        {nullptr, "/xdg", "/home/u", "/xdg/mendrel/registry.sqlite3"},
        {"", "/xdg", "/home/u", "/xdg/mendrel/registry.sqlite3"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/mendrel/registry.sqlite3"},
        {nullptr, "", "/home/u", "/home/u/.config/mendrel/registry.sqlite3"},
        {nullptr, "relative/config", "/home/u", "/home/u/.config/mendrel/registry.sqlite3"},
        {nullptr, nullptr, nullptr, fs::path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(storePathFrom(c.mendrelRegistry, c.xdgConfigHome, c.home), c.expected);
    }
}

TEST(HostRegistry, usesTheStoreThatMendrelRegistryNames) {
    TempFolder folder;
    const fs::path store = folder.path() / "own.sqlite3";
    const char* previous = std::getenv("MENDREL_REGISTRY");
    // Copied before setenv runs, since changing the variable may invalidate the pointer that
    // getenv returned.
    const std::string saved = previous ? previous : "";
    ::setenv("MENDREL_REGISTRY", store.c_str(), 1);
    {
        // The inner scope ends the registry before the variable is restored and the file is looked
        // for.
        const auto registry = openHostRegistry();
        EXPECT_EQ(setValue(*registry, kHkeyLocalMachine, kSettingsKey, "Left", kRegSz, "1\0"sv),
                  kErrorSuccess);
    }
    // The pointer, not the copy, decides: a variable that was set but empty is set to empty again,
    // and one that was not set is removed.
    previous ? ::setenv("MENDREL_REGISTRY", saved.c_str(), 1) : ::unsetenv("MENDREL_REGISTRY");
    EXPECT_TRUE(fs::is_regular_file(store));
}

TEST(SqliteRegistry, createsMissingFoldersPrivateToTheUser) {
    TempFolder folder;
    const fs::path store = folder.path() / "config" / "mendrel" / "registry.sqlite3";
    SqliteRegistry registry(store);
    ASSERT_EQ(setValue(registry, kHkeyLocalMachine, kSettingsKey, "Top", kRegSz, "7\0"sv),
              kErrorSuccess);
    EXPECT_TRUE(fs::is_regular_file(store));
    // Checks config/mendrel and then config, the two folders the registry had to make. The
    // temporary folder above them existed before and is not its concern.
    for (const fs::path& created : {store.parent_path(), store.parent_path().parent_path()})
        EXPECT_EQ(fs::status(created).permissions(), fs::perms::owner_all) << created;
}

TEST_F(SqliteRegistryTest, namesCompareCaseInsensitivelyAndKeepTheirFirstSpelling) {
    ASSERT_EQ(setValue(m_registry, kHkeyLocalMachine, "Software\\Brask", "Left", kRegSz, "1\0"sv),
              kErrorSuccess);
    // Differs from the first write only in case, so it must replace the value of the same row and
    // leave both spellings alone.
    ASSERT_EQ(setValue(m_registry, kHkeyLocalMachine, "SOFTWARE\\BRASK", "LEFT", kRegSz, "2\0"sv),
              kErrorSuccess);

    const Stored stored = queryValue(m_registry, kHkeyLocalMachine, "software\\brask", "left");
    EXPECT_EQ(stored.status, kErrorSuccess);
    EXPECT_EQ(stored.bytes, std::string("2\0", 2));
    // Two rows, not four: the parent key has a row of its own, and the second write added none.
    // The paths also show that the hive's name is part of what is stored.
    EXPECT_EQ(selectTexts(storePath(), "SELECT path FROM registry_keys"),
              (std::vector<std::string>{"HKEY_LOCAL_MACHINE\\Software",
                                        "HKEY_LOCAL_MACHINE\\Software\\Brask"}));
    EXPECT_EQ(selectTexts(storePath(), "SELECT name FROM registry_values"),
              std::vector<std::string>{"Left"});
}

TEST_F(SqliteRegistryTest, hivesAreSeparate) {
    // The empty name stands for the default value of the key.
    ASSERT_EQ(setValue(m_registry, kHkeyClassesRoot, ".ips", "", kRegSz, "Mendrel\0"sv),
              kErrorSuccess);
    Hkey key{};
    EXPECT_EQ(m_registry.RegOpenKeyExA(kHkeyLocalMachine, ".ips", 0, kKeyRead, &key),
              kErrorFileNotFound);
}

TEST_F(SqliteRegistryTest, storeWithTheKeyClassesOfEarlierVersionsKeepsWorking) {
    // The fixture's registry already exists here but has made no call. The CREATE TABLE statements
    // below succeed only if constructing it has not already made those tables.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
    // The table of keys has a class column, filled with '1'. The blob X'313500' is the text "15"
    // with its NUL, 3 bytes, which the first query expects back.
    ASSERT_EQ(sqlite3_exec(db, R"sql(
        CREATE TABLE registry_keys(path TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, class TEXT)
            WITHOUT ROWID;
        CREATE TABLE registry_values(key TEXT NOT NULL COLLATE NOCASE,
            name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL,
            PRIMARY KEY(key, name)) WITHOUT ROWID;
        INSERT INTO registry_keys VALUES('HKEY_LOCAL_MACHINE\SOFTWARE', '1');
        INSERT INTO registry_keys VALUES('HKEY_LOCAL_MACHINE\SOFTWARE\Brask', '1');
        INSERT INTO registry_values VALUES('HKEY_LOCAL_MACHINE\SOFTWARE\Brask', 'Left', 1,
                                           X'313500');
    )sql",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    EXPECT_EQ(queryValue(m_registry, kHkeyLocalMachine, "Software\\Brask", "Left").bytes,
              std::string("15\0", 3));
    // Adds two keys, Mendrel and Settings, below the Brask key that is already in the table, so
    // inserting into a table with the class column is covered as well as reading.
    ASSERT_EQ(setValue(m_registry, kHkeyLocalMachine, kSettingsKey, "Top", kRegSz, "7\0"sv),
              kErrorSuccess);
    EXPECT_EQ(queryValue(m_registry, kHkeyLocalMachine, kSettingsKey, "Top").bytes,
              std::string("7\0", 2));
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must differ from the others. The bytes are a std::string because they may contain NULs.
struct ValueCase {
    const char* name;
    Dword type;
    std::string bytes;
};

using mendrel::testing::PrintTo;

class SqliteRegistryValueTest : public SqliteRegistryTest,
                                public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SqliteRegistryValueTest, valueKeepsItsTypeAndBytesAcrossARestart) {
    const ValueCase& value = GetParam();
    ASSERT_EQ(
        setValue(m_registry, kHkeyLocalMachine, kSettingsKey, "Value", value.type, value.bytes),
        kErrorSuccess);

    // A second registry on the same file has nothing in memory from the first, so what it returns
    // must come from the store.
    SqliteRegistry restarted(storePath());
    const Stored stored = queryValue(restarted, kHkeyLocalMachine, kSettingsKey, "Value");
    EXPECT_EQ(stored.status, kErrorSuccess);
    EXPECT_EQ(stored.type, value.type);
    EXPECT_EQ(stored.bytes, value.bytes);
}

// Lengths are given wherever a literal holds a NUL, which would otherwise end it early:
// "%SystemRoot%\x" is 14 characters and 15 bytes with its NUL. The UTF-8 literal is split before
// the "e" because that letter would otherwise be read as part of the hex escape. The last cases
// cover a value of no bytes and a type number that is not among the named ones, which must come
// back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Types, SqliteRegistryValueTest,
    ::testing::Values(ValueCase{"text", kRegSz, std::string("Yes\0", 4)},
                      ValueCase{"textWithoutItsNul", kRegSz, "abc"},
                      ValueCase{"utf8Text", kRegSz,
                                std::string("Gr\xC3\xBC\xC3\x9F"
                                            "e\0",
                                            8)},
                      ValueCase{"expandableText", kRegExpandSz,
                                std::string("%SystemRoot%\\x\0", 15)},
                      ValueCase{"binaryWithNuls", kRegBinary, std::string("\0\xFF\x10\0", 4)},
                      ValueCase{"dword", kRegDword, std::string("\x02\x01\0\0", 4)},
                      ValueCase{"multiText", kRegMultiSz, std::string("a\0b\0\0", 5)},
                      ValueCase{"emptyNone", kRegNone, ""}, ValueCase{"unknownType", 0x12345, "x"}),
    [](const auto& testParam) { return std::string(testParam.param.name); });

TEST_F(SqliteRegistryTest, createMakesEveryMissingKeyAlongThePath) {
    // The same call runs twice: the first pass must report a new key, the second the key that the
    // first one made.
    for (const Dword expected : {kRegCreatedNewKey, kRegOpenedExistingKey}) {
        Hkey key{};
        Dword disposition = 0;
        ASSERT_EQ(m_registry.RegCreateKeyExA(kHkeyLocalMachine, "A\\B\\C", 0, "1",
                                             kRegOptionNonVolatile, kKeyWrite, nullptr, &key,
                                             &disposition),
                  kErrorSuccess);
        EXPECT_EQ(disposition, expected);
        EXPECT_EQ(m_registry.RegCloseKey(key), kErrorSuccess);
    }
    // A and A\B were never asked for by themselves, so opening them shows that the create made
    // them on the way. The last path is in lower case and must find the same key.
    for (const char* existing : {"A", "A\\B", "a\\b\\c"}) {
        SCOPED_TRACE(existing);
        Hkey key{};
        ASSERT_EQ(m_registry.RegOpenKeyExA(kHkeyLocalMachine, existing, 0, kKeyRead, &key),
                  kErrorSuccess);
        EXPECT_EQ(m_registry.RegCloseKey(key), kErrorSuccess);
    }
}

TEST_F(SqliteRegistryTest, twoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 100;
    const std::array<std::string, 2> prefixes = {"First", "Second"};
    std::vector<pid_t> writers;
    for (const std::string& prefix : prefixes) {
        const std::string store = storePath().string();
        const std::string count = std::to_string(kWrites);
        // An argument list needs pointers to non-const characters and a null at its end. The
        // strings need to live only until posix_spawn returns, as the new process has its own
        // copy.
        std::array<char*, 5> arguments = {
            const_cast<char*>(REGISTRY_WRITER), const_cast<char*>(store.c_str()),
            const_cast<char*>(prefix.c_str()), const_cast<char*>(count.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, REGISTRY_WRITER, nullptr, nullptr, arguments.data(), environ),
                  0);
        writers.push_back(pid);
    }
    // Waiting starts only after both writers have been spawned; waiting inside the first loop
    // would run them one after the other and test nothing about sharing.
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }

    SqliteRegistry reader(storePath());
    for (const std::string& prefix : prefixes) {
        for (int n = 0; n < kWrites; ++n) {
            const std::string name = prefix + std::to_string(n);
            const Stored stored = queryValue(reader, kHkeyLocalMachine, kSettingsKey, name.c_str());
            ASSERT_EQ(stored.status, kErrorSuccess) << name;
            // The writer stores the number as text with its NUL, so First12 must hold the 3 bytes
            // "12\0". In all, 200 values are checked.
            EXPECT_EQ(stored.bytes, std::to_string(n) + '\0') << name;
        }
    }
}

// The function turns the bytes of a sound store into those of a damaged one, and valuesKept says
// how many values must still be readable afterwards.
struct DamageCase {
    const char* name;
    std::function<std::string(const std::string& soundStore)> damage;
    int valuesKept; // of the four
};

class DamagedStoreTest : public SqliteRegistryTest,
                         public ::testing::WithParamInterface<DamageCase> {};

// A store's four values of 16 KiB each, over many pages, so that damage to some loses some.
std::string bigValue(int n) {
    // Each value repeats a letter of its own, so value 2 is 16384 times "c", and a value returned
    // under the wrong name or only in part is noticed.
    return std::string(16 * 1024, char('a' + n));
}

// A damaged store is set aside as it is, and a fresh one begun with what could still be read of
// it: every value read back is the value stored, and the notice says whether any was lost.
TEST_P(DamagedStoreTest, isKeptAsideAndAFreshStoreKeepsWhatCanBeRead) {
    {
        // This registry is gone before the file is read below, so the damage is done to a finished
        // store that nobody has open.
        SqliteRegistry registry(storePath());
        for (int n = 0; n < 4; ++n) {
            const std::string name = "Value" + std::to_string(n);
            ASSERT_EQ(setValue(registry, kHkeyLocalMachine, kSettingsKey, name.c_str(), kRegBinary,
                               bigValue(n)),
                      kErrorSuccess);
        }
    }
    const std::string damaged = GetParam().damage(readFile(storePath()));
    writeFile(storePath(), damaged);

    // The first call the fixture's registry makes, and so the one that meets the damage. It must
    // still succeed, with the write going to the fresh store.
    EXPECT_EQ(setValue(m_registry, kHkeyLocalMachine, kSettingsKey, "Backup", kRegSz, "Yes\0"sv),
              kErrorSuccess);
    EXPECT_EQ(queryValue(m_registry, kHkeyLocalMachine, kSettingsKey, "Backup").bytes,
              std::string("Yes\0", 4));
    int kept = 0;
    for (int n = 0; n < 4; ++n) {
        const std::string name = "Value" + std::to_string(n);
        const Stored stored = queryValue(m_registry, kHkeyLocalMachine, kSettingsKey, name.c_str());
        // A lost value must look as if it had never been set. Another error, or bytes that differ,
        // fails the test, because a value is either whole or absent.
        if (stored.status == kErrorFileNotFound)
            continue;
        EXPECT_EQ(stored.status, kErrorSuccess) << name;
        EXPECT_EQ(stored.bytes, bigValue(n)) << name;
        ++kept;
    }
    EXPECT_EQ(kept, GetParam().valuesKept);

    std::vector<fs::path> aside;
    // The store that was set aside lies in the same folder, under the store's name with an ending
    // of its own. There must be exactly one, so the calls above may not set the fresh store aside
    // again.
    for (const auto& entry : fs::directory_iterator(m_folder.path()))
        if (entry.path().filename().string().starts_with("registry.sqlite3.damaged-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside.front()), damaged);
    const std::optional<StoreNotice> notice = m_registry.notice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, StoreNotice::Kind::SetAside);
    EXPECT_EQ(notice->asideName, aside.front().filename().string());
    // With 4 values kept nothing may be reported lost; with 0 kept it must be.
    EXPECT_EQ(notice->valuesLost, kept < 4);
}

// The kinds run from a file that is no database at all to one with a single bad page. The two
// truncated cases cut the file at half its length and at 60 bytes, which is inside SQLite's
// 100-byte header.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedStoreTest,
    ::testing::Values(
        DamageCase{"randomBytes",
                   [](const std::string& sound) {
                       // A fixed seed gives the same bytes on each run, so a failure can be
                       // repeated.
                       std::mt19937 random(7);
                       std::string bytes(sound.size(), '\0');
                       for (char& byte : bytes)
                           byte = static_cast<char>(random());
                       return bytes;
                   },
                   0},
        DamageCase{"pagesOverwrittenBehindASoundHeader",
                   [](const std::string& sound) {
                       std::string bytes = sound;
                       std::mt19937 random(11);
                       // Starts after the first 4096 bytes, so the file still looks like a
                       // database when it is opened and the damage shows only when its later pages
                       // are read.
                       for (std::size_t at = 4096; at < bytes.size(); ++at)
                           bytes[at] = static_cast<char>(random());
                       return bytes;
                   },
                   0},
        // The keys' table begins page 2: its header lost, every value is there.
        DamageCase{"fourBytesOfTheKeysPageHeader",
                   [](const std::string& sound) {
                       std::string bytes = sound;
                       // Four bytes replace four, so the length and the position of the other
                       // pages stay the same. Reading the values back cannot depend on the keys'
                       // table here.
                       bytes.replace(4096, 4, "\xde\xad\xbe\xef");
                       return bytes;
                   },
                   4},
        DamageCase{"truncatedToHalf",
                   [](const std::string& sound) { return sound.substr(0, sound.size() / 2); }, 0},
        DamageCase{"truncatedInsideTheHeader",
                   [](const std::string& sound) { return sound.substr(0, 60); }, 0}),
    [](const auto& testParam) { return std::string(testParam.param.name); });

// Another program holds the store (an editor, a second copy stuck in a transaction): it is waited
// for once, briefly; then no call waits, writes are kept and read back, and they reach the store
// once it is free, at the latest when the registry goes.
TEST_F(SqliteRegistryTest, lockedStoreIsNotWaitedForAndLosesNoWrite) {
    // Stored before the lock is taken, so it is known to be in the store and can show later
    // whether the store is being read.
    ASSERT_EQ(setValue(m_registry, kHkeyLocalMachine, kSettingsKey, "Multi", kRegSz, "Yes\0"sv),
              kErrorSuccess);
    // One pipe tells the holder to let go, the other tells the test that the lock is held. Each
    // side closes the ends it does not use, so if the test ends early the holder reads end of file
    // and does not wait forever.
    int toHolder[2];
    int fromHolder[2];
    ASSERT_EQ(::pipe(toHolder), 0);
    ASSERT_EQ(::pipe(fromHolder), 0);
    // The lock must belong to another process to act as another program would. The child leaves
    // through _exit, which skips destructors and test teardown that belong to the parent.
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(toHolder[1]);
        ::close(fromHolder[0]);
        sqlite3* db = nullptr;
        char ready =
            sqlite3_open(storePath().c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK
                ? 'y'
                : 'n';
        char go = 0;
        // Reports first, then blocks in the read with the transaction still open; this is what
        // keeps the store locked.
        const bool told =
            ::write(fromHolder[1], &ready, 1) == 1 && ::read(toHolder[0], &go, 1) == 1;
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ::_exit(told ? 0 : 1);
    }
    ::close(toHolder[0]);
    ::close(fromHolder[1]);
    // Waiting for this byte makes sure that the lock is held before the new registry makes its
    // first call.
    char ready = 0;
    ASSERT_EQ(::read(fromHolder[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'y');
    SqliteRegistry locked(storePath());

    const auto start = std::chrono::steady_clock::now();
    // Each round writes a new number and reads it back while the store cannot be reached, so the
    // answer has to come from the writes being kept.
    for (int n = 0; n < 10; ++n) {
        EXPECT_EQ(setValue(locked, kHkeyLocalMachine, kSettingsKey, "Left", kRegSz,
                           std::to_string(n) + '\0'),
                  kErrorSuccess);
        EXPECT_EQ(queryValue(locked, kHkeyLocalMachine, kSettingsKey, "Left").bytes,
                  std::to_string(n) + '\0');
        // This value is only in the locked store. The query must report an error and not wait for
        // it.
        EXPECT_NE(queryValue(locked, kHkeyLocalMachine, kSettingsKey, "Multi").status,
                  kErrorSuccess);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // The limit covers all ten rounds together, so it leaves room for one short wait but not for a
    // wait in every call.
    EXPECT_LT(waited, std::chrono::seconds(3)) << "twenty calls on a locked store";
    ASSERT_TRUE(locked.notice());
    EXPECT_EQ(locked.notice()->kind, StoreNotice::Kind::Locked);

    const char go = 'g';
    ASSERT_EQ(::write(toHolder[1], &go, 1), 1);
    int status = 0;
    // Once the holder has exited its lock is certainly gone, so the next query finds the store
    // free.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(queryValue(locked, kHkeyLocalMachine, kSettingsKey, "Multi").bytes,
              std::string("Yes\0", 4))
        << "read again once the store is free";
    // The registry is still alive here, so the query just made must have brought the kept writes
    // to the store. Ten writes to one name leave one row with the last number; its NUL ends the
    // text when it is read, which gives "9".
    EXPECT_EQ(selectTexts(storePath(), "SELECT CAST(data AS TEXT) FROM registry_values "
                                       "WHERE name = 'Left'"),
              std::vector<std::string>{"9"})
        << "the kept writes are in the store";
    ::close(toHolder[1]);
    ::close(fromHolder[0]);
}

struct BlockedCase {
    const char* name;
    // Blocks the store inside the folder and gives the store's path.
    std::function<fs::path(const fs::path& folder)> block;
};

// Holds only the folder, because the path of the store depends on the case and the registry can be
// made only after the block is in place.
class UnopenableStoreTest : public ::testing::TestWithParam<BlockedCase> {
protected:
    TempFolder m_folder;
};

TEST_P(UnopenableStoreTest, everyCallFailsUntilTheStoreCanBeOpened) {
    const fs::path store = GetParam().block(m_folder.path());
    SqliteRegistry registry(store);

    // Starts as a value that is not zero, so the check after the failed create can tell that the
    // call cleared it.
    Hkey key = static_cast<Hkey>(99);
    EXPECT_NE(registry.RegCreateKeyExA(kHkeyLocalMachine, kSettingsKey, 0, "1",
                                       kRegOptionNonVolatile, kKeyWrite, nullptr, &key, nullptr),
              kErrorSuccess);
    EXPECT_EQ(key, Hkey{});
    EXPECT_NE(registry.RegOpenKeyExA(kHkeyLocalMachine, kSettingsKey, 0, kKeyRead, &key),
              kErrorSuccess);
    // No key could be opened, so the hive itself serves as the key and the call gets as far as the
    // store. The 2 bytes are the "x" and the NUL of the literal.
    EXPECT_NE(registry.RegSetValueExA(kHkeyLocalMachine, "V", 0, kRegSz, bytesOf("x"), 2),
              kErrorSuccess);
    Dword size = 0;
    EXPECT_NE(registry.RegQueryValueExA(kHkeyLocalMachine, "V", nullptr, nullptr, nullptr, &size),
              kErrorSuccess);
    // Nothing was set aside: what blocks the store is not a damaged store.
    for (const auto& entry : fs::recursive_directory_iterator(m_folder.path()))
        EXPECT_EQ(entry.path().string().find(".damaged-"), std::string::npos) << entry.path();

    // Once the way is clear, the same registry opens the store.
    fs::remove_all(m_folder.path());
    // The temporary folder itself was removed with the block, so this write has to make it and all
    // folders below it again. An earlier failure must not be remembered for good.
    EXPECT_EQ(setValue(registry, kHkeyLocalMachine, kSettingsKey, "V", kRegSz, "x\0"sv),
              kErrorSuccess);
}

// A file stands where the store's folder belongs, a file stands one level higher, or a folder
// stands where the store itself belongs.
INSTANTIATE_TEST_SUITE_P(
    Blocks, UnopenableStoreTest,
    ::testing::Values(BlockedCase{"parentIsAFile",
                                  [](const fs::path& folder) {
                                      writeFile(folder / "mendrel", "not a folder");
                                      return folder / "mendrel" / "registry.sqlite3";
                                  }},
                      BlockedCase{"ancestorIsAFile",
                                  [](const fs::path& folder) {
                                      writeFile(folder / "config", "not a folder");
                                      return folder / "config" / "mendrel" / "registry.sqlite3";
                                  }},
                      BlockedCase{"storeIsAFolder",
                                  [](const fs::path& folder) {
                                      fs::create_directories(folder / "registry.sqlite3");
                                      return folder / "registry.sqlite3";
                                  }}),
    [](const auto& testParam) { return std::string(testParam.param.name); });

} // namespace
