#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The five registry calls that Mendrel makes, with the arguments, results and error codes
// of the Windows functions of the same names. The names of our types and constants differ
// from the Windows spellings on purpose: in <windows.h> those are macros, and the Windows
// backend includes both.
namespace mendrel::registry {

using Long = std::int32_t;
using Dword = std::uint32_t;
using Byte = std::uint8_t;
using Bool = std::int32_t;
using AccessMask = Dword;

// A key handle: either one of the predefined hives or a handle that an open or create
// call gave. Pointer-sized, as on Windows.
enum class Hkey : std::uintptr_t {};

// The predefined hives keep the numbers Windows gives them: a 32-bit value sign-extended
// to the width of a pointer.
constexpr Hkey predefinedHkey(std::uint32_t value) {
    return static_cast<Hkey>(
        static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<std::int32_t>(value))));
}
inline constexpr Hkey kHkeyClassesRoot = predefinedHkey(0x80000000);
inline constexpr Hkey kHkeyCurrentUser = predefinedHkey(0x80000001);
inline constexpr Hkey kHkeyLocalMachine = predefinedHkey(0x80000002);

// Result codes (LONG).
inline constexpr Long kErrorSuccess = 0;
inline constexpr Long kErrorFileNotFound = 2;
inline constexpr Long kErrorInvalidHandle = 6;
inline constexpr Long kErrorInvalidParameter = 87;
inline constexpr Long kErrorMoreData = 234;
inline constexpr Long kErrorRegistryIoFailed = 1016;

// Value types.
inline constexpr Dword kRegNone = 0;
inline constexpr Dword kRegSz = 1;
inline constexpr Dword kRegExpandSz = 2;
inline constexpr Dword kRegBinary = 3;
inline constexpr Dword kRegDword = 4;
inline constexpr Dword kRegMultiSz = 7;

// Options of RegCreateKeyExA.
inline constexpr Dword kRegOptionNonVolatile = 0;

// Dispositions reported by RegCreateKeyExA.
inline constexpr Dword kRegCreatedNewKey = 1;
inline constexpr Dword kRegOpenedExistingKey = 2;

// Access rights of a key handle.
inline constexpr AccessMask kKeyCreateLink = 0x0020;
inline constexpr AccessMask kKeyRead = 0x20019;
inline constexpr AccessMask kKeyWrite = 0x20006;

// Laid out as SECURITY_ATTRIBUTES, so nLength holds the same size on every host.
struct SecurityAttributes {
    Dword nLength = sizeof(SecurityAttributes);
    void* lpSecurityDescriptor = nullptr;
    Bool bInheritHandle = 0;
};

// What a store has to tell the user, beyond what the five calls answer.
struct StoreNotice {
    enum class Kind {
        SetAside, // the store was damaged, set aside under `asideName`, and a fresh one begun
        Locked,   // another program holds the store; writes are kept until it lets go
    };
    Kind kind;
    // SetAside: some values of the damaged store could not be read back into the fresh one.
    bool valuesLost = false;
    std::string asideName = {};
};

class RegistryApi {
public:
    RegistryApi() = default;
    RegistryApi(const RegistryApi&) = delete;
    RegistryApi& operator=(const RegistryApi&) = delete;
    virtual ~RegistryApi() = default;

    // Opens the key, creating it and every missing key above it (on Windows each created key
    // gets keyClass). disposition, when given, tells which of the two happened.
    virtual Long RegCreateKeyExA(Hkey key, const char* subKey, Dword reserved, const char* keyClass,
                                 Dword options, AccessMask desired,
                                 const SecurityAttributes* securityAttributes, Hkey* result,
                                 Dword* disposition) = 0;

    // Stores byteCount bytes of data as the value, with its type; a null or empty value
    // name means the key's default value. String data must count its terminating NUL.
    virtual Long RegSetValueExA(Hkey key, const char* valueName, Dword reserved, Dword type,
                                const Byte* data, Dword byteCount) = 0;

    // Opens an existing key; kErrorFileNotFound when it does not exist.
    virtual Long RegOpenKeyExA(Hkey key, const char* subKey, Dword options, AccessMask desired,
                               Hkey* result) = 0;

    // Gives the value's type and data. *byteCount is the buffer's size on entry and the
    // data's size on return; data that does not fit fails with kErrorMoreData and still
    // reports the size needed. A null data pointer asks only for the type and the size.
    // reserved must be null.
    virtual Long RegQueryValueExA(Hkey key, const char* valueName, Dword* reserved, Dword* type,
                                  Byte* data, Dword* byteCount) = 0;

    virtual Long RegCloseKey(Hkey key) = 0;

    // What the store has to tell the user since it was opened; Windows' registry has nothing.
    virtual std::optional<StoreNotice> notice() const { return std::nullopt; }
};

} // namespace mendrel::registry
