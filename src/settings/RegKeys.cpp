#include "settings/RegKeys.h"

#include <algorithm>
#include <array>
#include <limits>

namespace mendrel {

namespace {

using namespace registry;

// Read, write and create-link rights together: reading asks for the same rights as
// writing, so a key that may be read but not written reads as empty.
constexpr AccessMask kSettingsAccess = kKeyRead | kKeyWrite | kKeyCreateLink;
static_assert(kSettingsAccess == 0x2003F);

// Given to every key that a write creates.
constexpr const char* kKeyClass = "1";

} // namespace

void RegKeys::writeRegString(Hkey hive, const std::string& keyPath, const std::string& valueName,
                             const std::string& text) {
    SecurityAttributes attributes;
    attributes.nLength = sizeof(SecurityAttributes);
    attributes.lpSecurityDescriptor = nullptr; // the default security, from the parent key
    attributes.bInheritHandle = 1;
    Hkey key{};
    Dword disposition = 0;
    if (m_registry.RegCreateKeyExA(hive, keyPath.c_str(), 0, kKeyClass, kRegOptionNonVolatile,
                                   kSettingsAccess, &attributes, &key,
                                   &disposition) != kErrorSuccess)
        return;

    const std::string stored = text.empty() ? std::string(" ") : text;
    // The byte count includes the terminating NUL; a text too long to count is not stored.
    if (stored.size() < std::numeric_limits<Dword>::max())
        m_registry.RegSetValueExA(key, valueName.c_str(), 0, kRegSz,
                                  reinterpret_cast<const Byte*>(stored.c_str()),
                                  static_cast<Dword>(stored.size() + 1));
    m_registry.RegCloseKey(key);
}

void RegKeys::writeRegNumber(Hkey hive, const std::string& keyPath, const std::string& valueName,
                             std::int32_t number) {
    writeRegString(hive, keyPath, valueName, std::to_string(number));
}

std::string RegKeys::readRegString(Hkey hive, const std::string& keyPath,
                                   const std::string& valueName) const {
    Hkey key{};
    if (m_registry.RegOpenKeyExA(hive, keyPath.c_str(), 0, kSettingsAccess, &key) != kErrorSuccess)
        return {};

    std::array<Byte, kReadBufferSize> buffer{};
    Dword type = kRegNone;
    Dword size = kReadBufferSize;
    const Long status =
        m_registry.RegQueryValueExA(key, valueName.c_str(), nullptr, &type, buffer.data(), &size);
    m_registry.RegCloseKey(key);
    if (status != kErrorSuccess)
        return {};

    switch (type) {
    case kRegSz:
    case kRegExpandSz: {
        const auto end = std::find(buffer.begin(), buffer.end(), Byte{0});
        return std::string(buffer.begin(), end);
    }
    case kRegDword: {
        // Little-endian; data shorter than four bytes is padded by the zeroed buffer.
        const std::uint32_t number = std::uint32_t(buffer[0]) | std::uint32_t(buffer[1]) << 8 |
                                     std::uint32_t(buffer[2]) << 16 |
                                     std::uint32_t(buffer[3]) << 24;
        return std::to_string(number);
    }
    default:
        return {};
    }
}

} // namespace mendrel
