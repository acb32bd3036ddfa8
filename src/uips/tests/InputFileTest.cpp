// Inputs the tool reads once, then gives back.
#include "ToolTesting.h"
#include "UipsProcess.h"
#include "uips/FileAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace mendrel::uips {
namespace {

using testing::ByteVector;

// How much of the mapping that holds `address` is in this process's memory, from the kernel's
// own account of it.
std::size_t residentKilobytes(const void* address) {
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = wanted >= begin && wanted < end;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            return std::stoul(line.substr(4));
        }
    }
    return 0;
}

// What the tool compares once is given back as it goes; a byte read after that must still be the
// file's, so that a later reader (or a mistake) gets the right data, never zeros.
TEST(InputFile, bytesLetGoOfLeaveMemoryAndStayReadable) {
    const std::filesystem::path folder = testing::makeTemporaryFolder();
    const ByteVector contents = testing::sample(std::size_t{2} << 20, 3);
    testing::writeBytes(folder / "rom.smc", contents);

    const auto input = openInputFile(folder / "rom.smc");
    ASSERT_TRUE(input.ok());
    const ips::Bytes bytes = input.value().bytes;
    ASSERT_TRUE(input.value().letGoBefore) << "a regular file is mapped, so it can be let go of";
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin(), contents.end()));
    EXPECT_GE(residentKilobytes(bytes.data()), 2000u);

    input.value().letGoBefore(bytes.size() - 4096 - 100);
    EXPECT_LE(residentKilobytes(bytes.data()), 8u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin(), contents.end()));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace mendrel::uips
