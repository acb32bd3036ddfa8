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

// Readies libgcrypt; false when the library found at run time is older than the one the tool was
// built with. Only the first call does any work.
bool startChecksums();

// All three (MD5, the slowest, only `withMd5`) in one pass over `bytes`. startChecksums() must
// have succeeded.
Checksums checksumsOf(ips::Bytes bytes, bool withMd5 = true);

} // namespace mendrel::uips
