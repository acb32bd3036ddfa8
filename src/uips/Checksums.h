#pragma once

#include "ips/PatchFormat.h"

#include <string>

// The checksums that ROM databases and release notes name a file by.
namespace mendrel::uips {

struct Checksums {
    std::string crc32; // 8 lower-case hex digits: the CRC of zip, gzip and PNG
    std::string md5;   // 32; empty where it was not asked for
    std::string sha1;  // 40
};

// All three (MD5 only `withMd5`) in one pass over `bytes`.
Checksums checksumsOf(ips::Bytes bytes, bool withMd5 = true);

} // namespace mendrel::uips
