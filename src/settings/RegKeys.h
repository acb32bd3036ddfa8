#pragma once

#include "platform/registry/RegistryApi.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mendrel {

// Every registry access of the program goes through these three operations. They never
// report a failure: a value that cannot be read is empty text, and one that cannot be
// written is lost. Each opens and closes its key within the call. Key paths use
// backslashes on every host; texts are the 8-bit (here UTF-8) bytes the registry stores.
class RegKeys {
public:
    explicit RegKeys(registry::RegistryApi& registry)
        : m_registry(registry) {}

    // Creates the key if needed and stores the text as REG_SZ with its terminating NUL.
    // Empty text is stored as one space, so a stored value is never empty.
    void writeRegString(registry::Hkey hive, const std::string& keyPath,
                        const std::string& valueName, const std::string& text);

    // Stores the number as decimal text ("-5", "258") with writeRegString.
    void writeRegNumber(registry::Hkey hive, const std::string& keyPath,
                        const std::string& valueName, std::int32_t number);

    // The text of a REG_SZ or REG_EXPAND_SZ value (references left unexpanded), the decimal
    // text of a REG_DWORD read as unsigned, as the registry defines it ("4294967295", never
    // "-1"), and empty text for every other type and every failure, data longer than
    // kReadBufferSize bytes included. Text ends at the first NUL; data that fills the
    // whole buffer without one is taken whole.
    std::string readRegString(registry::Hkey hive, const std::string& keyPath,
                              const std::string& valueName) const;

    static constexpr registry::Dword kReadBufferSize = 1024;

    // What the store has to tell the user, if anything (a damaged store set aside, a locked one).
    std::optional<registry::StoreNotice> storeNotice() const { return m_registry.notice(); }

private:
    registry::RegistryApi& m_registry;
};

} // namespace mendrel
