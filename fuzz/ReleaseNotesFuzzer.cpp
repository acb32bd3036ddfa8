// Reading the checksums out of a release's text, whatever the text holds, must never crash or
// read out of bounds, and must name only values of the length and form of their algorithm.

#include "uips/ReleaseNotes.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace mendrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const uips::NamedChecksum& named : uips::namedChecksums(text)) {
        const std::size_t length = named.algorithm == uips::Algorithm::Crc32 ? 8
                                   : named.algorithm == uips::Algorithm::Md5 ? 32
                                                                             : 40;
        const bool lowerHex = std::all_of(named.value.begin(), named.value.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
        // Every value named stands in the text, in one letter case or another.
        const bool inText = std::search(text.begin(), text.end(), named.value.begin(),
                                        named.value.end(), [](char a, char b) {
                                            return std::tolower(static_cast<unsigned char>(a)) ==
                                                   std::tolower(static_cast<unsigned char>(b));
                                        }) != text.end();
        if (named.value.size() != length || !lowerHex || !inText)
            std::abort();
    }
    return 0;
}
