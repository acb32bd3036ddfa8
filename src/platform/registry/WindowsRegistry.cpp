/*
 * Forwards registry calls to the Windows registry API, so code written against RegistryApi works
 * on the real registry. openHostRegistry hands out an adapter that has no state of its own: the
 * handles it returns are the platform's HKEY values carried in another type. Compile-time
 * assertions tie constants and layouts to the platform's, which lets flags, types and status codes
 * pass through untranslated.
 */
#include "platform/registry/HostRegistry.h"
#include "platform/registry/RegistryApi.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <cstddef>
#include <windows.h>

namespace mendrel::registry {

namespace {

// Our spellings must mean what the platform's do.
static_assert(kErrorSuccess == ERROR_SUCCESS && kErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
              kErrorInvalidHandle == ERROR_INVALID_HANDLE &&
              kErrorInvalidParameter == ERROR_INVALID_PARAMETER &&
              kErrorMoreData == ERROR_MORE_DATA &&
              kErrorRegistryIoFailed == ERROR_REGISTRY_IO_FAILED);
static_assert(kRegNone == REG_NONE && kRegSz == REG_SZ && kRegExpandSz == REG_EXPAND_SZ &&
              kRegBinary == REG_BINARY && kRegDword == REG_DWORD && kRegMultiSz == REG_MULTI_SZ);
static_assert(kRegOptionNonVolatile == REG_OPTION_NON_VOLATILE &&
              kRegCreatedNewKey == REG_CREATED_NEW_KEY &&
              kRegOpenedExistingKey == REG_OPENED_EXISTING_KEY);
static_assert(kKeyCreateLink == KEY_CREATE_LINK && kKeyRead == KEY_READ && kKeyWrite == KEY_WRITE);
// Handles are converted by casts alone, so a size difference here could cut off part of one.
static_assert(sizeof(Hkey) == sizeof(HKEY));
// The caller's nLength is passed on unchanged, so a length taken from our struct has to equal the
// platform's.
static_assert(sizeof(SecurityAttributes) == sizeof(SECURITY_ATTRIBUTES) &&
              offsetof(SecurityAttributes, lpSecurityDescriptor) ==
                  offsetof(SECURITY_ATTRIBUTES, lpSecurityDescriptor) &&
              offsetof(SecurityAttributes, bInheritHandle) ==
                  offsetof(SECURITY_ATTRIBUTES, bInheritHandle));

// The number is the HKEY itself, with no table behind it, so Windows is what judges whether a
// handle is valid.
HKEY native(Hkey key) {
    return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(key));
}
Hkey ours(HKEY key) {
    return static_cast<Hkey>(reinterpret_cast<std::uintptr_t>(key));
}

// Our integer types and the platform's (DWORD is unsigned long) have the same size but are
// different types, so results travel through locals of the platform's types.
class WindowsRegistry final : public RegistryApi {
public:
    Long RegCreateKeyExA(Hkey key, const char* subKey, Dword reserved, const char* keyClass,
                         Dword options, AccessMask desired,
                         const SecurityAttributes* securityAttributes, Hkey* result,
                         Dword* disposition) override {
        // Must outlive the call below, which gets its address; without attributes from the caller,
        // Windows gets null and applies its defaults.
        SECURITY_ATTRIBUTES attributes{};
        if (securityAttributes) {
            attributes.nLength = securityAttributes->nLength;
            attributes.lpSecurityDescriptor = securityAttributes->lpSecurityDescriptor;
            attributes.bInheritHandle = securityAttributes->bInheritHandle;
        }
        // Starts as null because it is copied out whatever the status, so a failed call does not
        // hand back an indeterminate handle.
        HKEY nativeResult = nullptr;
        DWORD nativeDisposition = 0;
        // The class is only read; the platform's declaration merely lacks the const.
        const LONG status = ::RegCreateKeyExA(
            native(key), subKey, reserved, const_cast<LPSTR>(keyClass), options, desired,
            securityAttributes ? &attributes : nullptr, result ? &nativeResult : nullptr,
            disposition ? &nativeDisposition : nullptr);
        if (result)
            *result = ours(nativeResult);
        if (disposition)
            *disposition = nativeDisposition;
        return status;
    }

    Long RegSetValueExA(Hkey key, const char* valueName, Dword reserved, Dword type,
                        const Byte* data, Dword byteCount) override {
        // Nothing comes back through these parameters, so no locals are needed.
        return ::RegSetValueExA(native(key), valueName, reserved, type, data, byteCount);
    }

    Long RegOpenKeyExA(Hkey key, const char* subKey, Dword options, AccessMask desired,
                       Hkey* result) override {
        HKEY nativeResult = nullptr;
        const LONG status = ::RegOpenKeyExA(native(key), subKey, options, desired,
                                            result ? &nativeResult : nullptr);
        if (result)
            *result = ours(nativeResult);
        return status;
    }

    Long RegQueryValueExA(Hkey key, const char* valueName, Dword* reserved, Dword* type, Byte* data,
                          Dword* byteCount) override {
        // Each local starts with the caller's value, so whatever Windows leaves untouched is
        // copied back unchanged.
        DWORD nativeReserved = reserved ? *reserved : 0;
        DWORD nativeType = type ? *type : 0;
        DWORD nativeCount = byteCount ? *byteCount : 0;
        const LONG status = ::RegQueryValueExA(
            native(key), valueName, reserved ? &nativeReserved : nullptr,
            type ? &nativeType : nullptr, data, byteCount ? &nativeCount : nullptr);
        if (type)
            *type = nativeType;
        // Copied on failure too: with a 4-byte buffer and a 10-byte value, the status is
        // kErrorMoreData and the caller reads 10 here as the size to allocate.
        if (byteCount)
            *byteCount = nativeCount;
        return status;
    }

    // Open keys are not tracked, so destroying the adapter closes none of them; each opened key
    // needs its own call.
    Long RegCloseKey(Hkey key) override { return ::RegCloseKey(native(key)); }
};

} // namespace

// SqliteRegistry.cpp defines this same function, so a program can link only one of the two.
std::unique_ptr<RegistryApi> openHostRegistry() {
    return std::make_unique<WindowsRegistry>();
}

} // namespace mendrel::registry
