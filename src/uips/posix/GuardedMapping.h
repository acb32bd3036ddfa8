#pragma once

#include "ips/PatchFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A mapped input that another program shortens while the tool reads it raises SIGBUS at the first
// page past its new end. That is reported as a failure to read that file, in the tool's usual one
// line, the unfinished new file removed, instead of the tool ending as a crash.
namespace mendrel::uips::posix {

struct Mapping;

// A whole input mapped into memory, unmapped when the object goes. A fault inside it ends the tool
// with `report`.
class GuardedMapping {
public:
    // Null when the file cannot be mapped (some filesystems cannot map their files).
    static std::unique_ptr<GuardedMapping> map(int descriptor, std::size_t size,
                                               std::string report);

    GuardedMapping(const GuardedMapping&) = delete;
    GuardedMapping& operator=(const GuardedMapping&) = delete;
    ~GuardedMapping();

    ips::Bytes bytes() const;

    // Unmaps the pages wholly before `offset` from memory; reading them again reads the file.
    void letGoBefore(std::size_t offset) const;

private:
    GuardedMapping(std::uint8_t* begin, std::size_t size, std::string report);

    std::unique_ptr<Mapping> m_mapping;
};

} // namespace mendrel::uips::posix
