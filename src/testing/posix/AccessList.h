#pragma once

#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace mendrel::testing {

// An access control list as the kernel stores it in system.posix_acl_access: the owner rw, `user`
// rw, the group r, a mask of rw and others nothing. `setfacl -m u:USER:rw` on a file of mode 640
// gives the same.
inline std::vector<std::uint8_t> accessListFor(uid_t user) {
    const auto entry = [](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        return std::vector<std::uint8_t>{
            static_cast<std::uint8_t>(tag),         static_cast<std::uint8_t>(tag >> 8),
            static_cast<std::uint8_t>(permissions), 0,
            static_cast<std::uint8_t>(id),          static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id >> 16),    static_cast<std::uint8_t>(id >> 24)};
    };
    constexpr std::uint32_t kUndefined = 0xFFFFFFFF;
    std::vector<std::uint8_t> list{2, 0, 0, 0}; // version 2
    for (const std::vector<std::uint8_t>& part :
         {entry(0x01, 6, kUndefined), entry(0x02, 6, user), entry(0x04, 4, kUndefined),
          entry(0x10, 6, kUndefined), entry(0x20, 0, kUndefined)})
        list.insert(list.end(), part.begin(), part.end());
    return list;
}

} // namespace mendrel::testing
