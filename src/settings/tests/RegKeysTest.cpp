/*
 * Checks how RegKeys stores and reads registry values: the exact bytes and types, the rights it
 * asks for, and its silence on failure. RegKeys works on a CountingRegistry that forwards to the
 * host's registry, while writeRaw and readRaw go straight to the host, so data is prepared and
 * inspected independently of the class under test. SetUpTestSuite must have opened the host before
 * a fixture is built, since m_registry refers to it. After every test, TearDown demands that the
 * count of open keys is back at zero. The write and read cases are tables that run through one
 * test body each.
 */
#include "settings/RegKeys.h"

#include "platform/registry/HostRegistry.h"
#include "testing/gtest/CaseName.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>

using namespace mendrel;
using namespace mendrel::registry;
namespace fs = std::filesystem;

namespace {

// Passes every call on to the host's registry, counting the keys left open and keeping
// the arguments of the last create and open.
class CountingRegistry final : public RegistryApi {
public:
    explicit CountingRegistry(RegistryApi& host)
        : m_host(host) {}

    int openKeys = 0;
    // While this holds a status, RegSetValueExA returns it and the host sees nothing, so a test
    // can make a write fail after its key was opened.
    std::optional<Long> failSetWith;
    std::string createdClass;
    Dword createOptions = 0;
    AccessMask createAccess = 0;
    std::optional<SecurityAttributes> createAttributes;
    AccessMask openAccess = 0;

    Long RegCreateKeyExA(Hkey key, const char* subKey, Dword reserved, const char* keyClass,
                         Dword options, AccessMask desired,
                         const SecurityAttributes* securityAttributes, Hkey* result,
                         Dword* disposition) override {
        // A std::string cannot be built from a null pointer, so a null class is recorded as a text
        // of its own, which also tells it apart from an empty class.
        createdClass = keyClass ? keyClass : "(null)";
        createOptions = options;
        createAccess = desired;
        // The structure is copied because the caller's pointer need not outlive this call, while
        // the test looks at it afterwards.
        createAttributes = securityAttributes ? std::optional(*securityAttributes) : std::nullopt;
        return counted(m_host.RegCreateKeyExA(key, subKey, reserved, keyClass, options, desired,
                                              securityAttributes, result, disposition));
    }
    Long RegSetValueExA(Hkey key, const char* valueName, Dword reserved, Dword type,
                        const Byte* data, Dword byteCount) override {
        if (failSetWith)
            return *failSetWith;
        return m_host.RegSetValueExA(key, valueName, reserved, type, data, byteCount);
    }
    Long RegOpenKeyExA(Hkey key, const char* subKey, Dword options, AccessMask desired,
                       Hkey* result) override {
        openAccess = desired;
        return counted(m_host.RegOpenKeyExA(key, subKey, options, desired, result));
    }
    Long RegQueryValueExA(Hkey key, const char* valueName, Dword* reserved, Dword* type, Byte* data,
                          Dword* byteCount) override {
        return m_host.RegQueryValueExA(key, valueName, reserved, type, data, byteCount);
    }
    Long RegCloseKey(Hkey key) override {
        // Only a close that the host accepts lowers the count. A close with a wrong handle
        // therefore leaves it as it was, and TearDown reports the key that is still open.
        const Long status = m_host.RegCloseKey(key);
        if (status == kErrorSuccess)
            --openKeys;
        return status;
    }

private:
    // A failed create or open yields no key to close, so only successes are counted. The status
    // passes through unchanged, so RegKeys sees what the host answered.
    Long counted(Long status) {
        if (status == kErrorSuccess)
            ++openKeys;
        return status;
    }

    RegistryApi& m_host;
};

// What readRaw found: the status of the last call it made, and the value's type and bytes with a
// closing NUL still in them.
struct Stored {
    Long status = kErrorSuccess;
    Dword type = kRegNone;
    std::string bytes;
};

// The host's registry as the program gets it, in a throwaway place: where the registry is
// a store of ours, a temporary store; on every host a key of the test's own below
// HKEY_CURRENT_USER, which any user may write.
class RegKeysTest : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, and the suites share the static members, so
    // each one opens the host anew. The variable is set before the registry is opened, so that a
    // host that keeps its registry in a store uses the temporary one. The random number keeps runs
    // at the same time apart.
    static void SetUpTestSuite() {
        s_storeFolder = fs::temp_directory_path() /
                        ("mendrel-regkeys-test-" + std::to_string(std::random_device{}()));
        const fs::path store = s_storeFolder / "registry.sqlite3";
#ifdef _WIN32
        _putenv_s("MENDREL_REGISTRY", store.string().c_str());
#else
        setenv("MENDREL_REGISTRY", store.c_str(), 1);
#endif
        // The raw pointer owns the registry from here on; TearDownTestSuite deletes it.
        s_host = openHostRegistry().release();
    }
    static void TearDownTestSuite() {
        // The registry goes before the folder, as a store still open could keep its file from
        // being removed. A failed removal is ignored and does not fail the suite.
        delete s_host;
        s_host = nullptr;
        std::error_code ignored;
        fs::remove_all(s_storeFolder, ignored);
    }

    void TearDown() override {
        EXPECT_EQ(m_registry.openKeys, 0) << "a key was left open";
    }

    // Stores exactly the bytes given. For the string types Wine (following Windows NT, by its
    // developers' account) also takes in a NUL that lies just past the counted bytes, so the
    // bytes go in with a byte after them that is not NUL: text stored without its NUL is then
    // stored that way on every host.
    void writeRaw(const std::string& valueName, Dword type, const std::string& data) {
        // The count passed below leaves the guard byte out: "No" hands over three bytes but counts
        // two.
        const std::string guarded = data + '\x01';
        Hkey key{};
        // A failed assertion leaves only this helper, not the test that called it; the test goes
        // on and then fails on what it reads.
        ASSERT_EQ(s_host->RegCreateKeyExA(kHive, m_keyPath.c_str(), 0, nullptr,
                                          kRegOptionNonVolatile, kKeyWrite, nullptr, &key, nullptr),
                  kErrorSuccess);
        EXPECT_EQ(s_host->RegSetValueExA(key, valueName.c_str(), 0, type,
                                         reinterpret_cast<const Byte*>(guarded.data()),
                                         static_cast<Dword>(data.size())),
                  kErrorSuccess);
        s_host->RegCloseKey(key);
    }

    Stored readRaw(const std::string& valueName) {
        Stored stored;
        Hkey key{};
        stored.status = s_host->RegOpenKeyExA(kHive, m_keyPath.c_str(), 0, kKeyRead, &key);
        if (stored.status != kErrorSuccess)
            return stored;
        Dword size = 0;
        // The first query passes no buffer and only learns the size and type. The second fills a
        // buffer of just that size, so a value of any length comes back whole.
        stored.status =
            s_host->RegQueryValueExA(key, valueName.c_str(), nullptr, &stored.type, nullptr, &size);
        stored.bytes.resize(size);
        if (stored.status == kErrorSuccess)
            stored.status =
                s_host->RegQueryValueExA(key, valueName.c_str(), nullptr, &stored.type,
                                         reinterpret_cast<Byte*>(stored.bytes.data()), &size);
        s_host->RegCloseKey(key);
        return stored;
    }

    static constexpr Hkey kHive = kHkeyCurrentUser;
    inline static fs::path s_storeFolder;
    inline static RegistryApi* s_host = nullptr;

    // The running test's name and a random number keep the keys of different tests and runs apart.
    // The test is already known to gtest while its fixture is being built, so a member initialiser
    // may ask for it.
    const std::string m_keyPath = std::string("Software\\Mendrel Tests\\") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                  "-" + std::to_string(std::random_device{}());
    // The order of these two members matters: m_regKeys is built on m_registry and is destroyed
    // before it.
    CountingRegistry m_registry{*s_host};
    RegKeys m_regKeys{m_registry};
};

// One write and what must come of it. The stored bytes and the text read back are given separately
// because they can differ by more than the NUL: text that is too long is stored whole but reads as
// empty.
struct WriteCase {
    const char* name;
    std::function<void(RegKeys&, Hkey, const std::string& keyPath)> write;
    std::string storedBytes; // REG_SZ data, its NUL included
    std::string readBack;
};

using mendrel::testing::PrintTo;

class RegKeysWriteTest : public RegKeysTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(RegKeysWriteTest, storesRegSzWithItsNulAndReadsItBack) {
    const WriteCase& c = GetParam();
    c.write(m_regKeys, kHive, m_keyPath);

    // The bytes are checked through the host first, so an error that writing and reading have in
    // common cannot hide itself.
    const Stored stored = readRaw("Value");
    EXPECT_EQ(stored.status, kErrorSuccess);
    EXPECT_EQ(stored.type, kRegSz);
    EXPECT_EQ(stored.bytes, c.storedBytes);
    EXPECT_EQ(m_regKeys.readRegString(kHive, m_keyPath, "Value"), c.readBack);
}

// For text that is stored as it is. The lambda keeps its own copy of the text, since it runs long
// after this function has returned.
WriteCase text(const char* name, const std::string& text, std::string readBack) {
    return {name,
            [text](RegKeys& regKeys, Hkey hive, const std::string& keyPath) {
                regKeys.writeRegString(hive, keyPath, "Value", text);
            },
            text + '\0', std::move(readBack)};
}

// A number is expected as decimal text of type REG_SZ, not as a DWORD, so 258 is stored as the
// four bytes "258" and NUL.
WriteCase number(const char* name, std::int32_t number, const std::string& decimal) {
    return {name,
            [number](RegKeys& regKeys, Hkey hive, const std::string& keyPath) {
                regKeys.writeRegNumber(hive, keyPath, "Value", number);
            },
            decimal + '\0', decimal};
}

// With its NUL, the first takes 1024 bytes and is read whole; the second takes 1025 and reads as
// empty.
const std::string k1023(1023, 'a');
const std::string k1024(1024, 'a');

// Empty text is written out as a case of its own because text() would expect a lone NUL. The
// length 2 is needed there, as a literal alone would end at its first NUL. The UTF-8 literal is
// split before its "e", which would otherwise be read as one more hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Writes, RegKeysWriteTest,
    ::testing::Values(WriteCase{"emptyTextIsStoredAsOneSpace",
                                [](RegKeys& regKeys, Hkey hive, const std::string& keyPath) {
                                    regKeys.writeRegString(hive, keyPath, "Value", "");
                                },
                                std::string(" \0", 2), " "},
                      text("text", "Yes", "Yes"),
                      text("utf8TextCountsItsBytes",
                           "Gr\xC3\xBC\xC3\x9F"
                           "e",
                           "Gr\xC3\xBC\xC3\x9F"
                           "e"),
                      text("textFillingTheReadBuffer", k1023, k1023),
                      text("textLongerThanTheReadBufferReadsEmpty", k1024, ""),
                      number("number", 258, "258"), number("zero", 0, "0"),
                      number("negativeNumber", -5, "-5"),
                      number("smallestNumber", INT_MIN, "-2147483648"),
                      number("largestNumber", INT_MAX, "2147483647")),
    [](const auto& testParam) { return std::string(testParam.param.name); });

enum class ReadFrom { theKey, theKeyInOtherLetterCase, aMissingKey };

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

struct ReadCase {
    const char* name;
    Dword type;
    std::string data;
    ReadFrom from;
    const char* valueName;
    std::string expected;
};

class RegKeysReadTest : public RegKeysTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RegKeysReadTest, readsTextByTheValuesType) {
    const ReadCase& c = GetParam();
    writeRaw("Value", c.type, c.data);

    // The value is always written under m_keyPath; only the path used for reading varies. The
    // missing key is a subkey that nothing has created.
    const std::string keyPath = c.from == ReadFrom::theKey ? m_keyPath
                                : c.from == ReadFrom::theKeyInOtherLetterCase
                                    ? upperCase(m_keyPath)
                                    : m_keyPath + "\\Missing";
    EXPECT_EQ(m_regKeys.readRegString(kHive, keyPath, c.valueName), c.expected);
}

ReadCase value(const char* name, Dword type, std::string data, std::string expected) {
    return {name, type, std::move(data), ReadFrom::theKey, "Value", std::move(expected)};
}

// DWORD data is given lowest byte first: 02 01 00 00 is 2 + 1 * 256 = 258. Explicit lengths keep
// the NULs inside the literals. For the types that read as empty the value does exist, so the
// empty result comes from the type and not from a failed lookup.
INSTANTIATE_TEST_SUITE_P(
    Reads, RegKeysReadTest,
    ::testing::Values(
        value("dword258", kRegDword, std::string("\x02\x01\0\0", 4), "258"),
        value("dwordZero", kRegDword, std::string(4, '\0'), "0"),
        value("dwordWithTheTopBitIsUnsigned", kRegDword, std::string("\0\0\0\x80", 4),
              "2147483648"),
        value("dwordAllOnes", kRegDword, std::string(4, '\xFF'), "4294967295"),
        value("expandableTextStaysUnexpanded", kRegExpandSz,
              std::string("%SystemRoot%\\notepad.exe\0", 25), "%SystemRoot%\\notepad.exe"),
        value("textEndsAtItsFirstNul", kRegSz, std::string("Yes\0No\0", 7), "Yes"),
        value("textStoredWithoutNul", kRegSz, "No", "No"),
        // Only other programs store text without its NUL. The size reported for it counts no
        // NUL, as the query's documentation says, so this text just fits the buffer.
        value("textFillingTheBufferWithoutNulIsTakenWhole", kRegSz, k1024, k1024),
        value("binaryReadsEmpty", kRegBinary, std::string("Yes\0", 4), ""),
        value("noneReadsEmpty", kRegNone, std::string("Yes\0", 4), ""),
        value("multiTextReadsEmpty", kRegMultiSz, std::string("Yes\0\0", 5), ""),
        value("bigEndianDwordReadsEmpty", 5, std::string("\0\0\x01\x02", 4), ""),
        value("qwordReadsEmpty", 11, std::string("\x02\x01\0\0\0\0\0\0", 8), ""),
        ReadCase{"missingValue", kRegSz, std::string("Yes\0", 4), ReadFrom::theKey, "Other", ""},
        ReadCase{"missingKey", kRegSz, std::string("Yes\0", 4), ReadFrom::aMissingKey, "Value", ""},
        ReadCase{"namesInOtherLetterCase", kRegSz, std::string("Yes\0", 4),
                 ReadFrom::theKeyInOtherLetterCase, "VALUE", "Yes"}),
    [](const auto& testParam) { return std::string(testParam.param.name); });

TEST_F(RegKeysTest, createsKeysWithClassOneAndTheSettingsRights) {
    m_regKeys.writeRegString(kHive, m_keyPath, "Backup", "Yes");
    EXPECT_EQ(m_registry.createdClass, "1");
    EXPECT_EQ(m_registry.createOptions, kRegOptionNonVolatile);
    EXPECT_EQ(m_registry.createAccess, 0x2003Fu);
    // Asserted rather than expected, because the next lines dereference it.
    ASSERT_TRUE(m_registry.createAttributes);
    EXPECT_EQ(m_registry.createAttributes->nLength, sizeof(SecurityAttributes));
    EXPECT_EQ(m_registry.createAttributes->lpSecurityDescriptor, nullptr);
    EXPECT_NE(m_registry.createAttributes->bInheritHandle, 0);

    // Reading back makes RegKeys open the key, which is when openAccess is recorded.
    EXPECT_EQ(m_regKeys.readRegString(kHive, m_keyPath, "Backup"), "Yes");
    EXPECT_EQ(m_registry.openAccess, 0x2003Fu);
}

TEST_F(RegKeysTest, failuresAreSilentAndLeaveNoKeyOpen) {
    // A handle that belongs to no hive makes both the write and the read fail at the key itself.
    // The write is dropped and the read gives empty text.
    const Hkey noSuchHive = static_cast<Hkey>(0x7654);
    m_regKeys.writeRegString(noSuchHive, m_keyPath, "Value", "Yes");
    EXPECT_EQ(m_regKeys.readRegString(noSuchHive, m_keyPath, "Value"), "");

    // Here the key can be opened and only storing the value fails. TearDown then shows whether the
    // key was closed on that path too.
    m_registry.failSetWith = kErrorRegistryIoFailed;
    m_regKeys.writeRegString(kHive, m_keyPath, "Value", "Yes");
    EXPECT_EQ(readRaw("Value").status, kErrorFileNotFound);
}

} // namespace
