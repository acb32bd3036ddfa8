/*
 * Turns arbitrary bytes into displayable UTF-8 in one walk from front to back: each well-formed
 * character is copied whole, and each ASCII control character or byte that fits no character is
 * spelled out as an escape. File names take the same walk once converted to UTF-8.
 */
#include "uips/ShownName.h"

#include <cstdint>
#include <cstdio>
#include <exception>

namespace mendrel::uips {

namespace {

// The length of the well-formed UTF-8 sequence that starts `bytes` at `at`, or 0: no overlong
// forms, no surrogates, nothing past U+10FFFF.
std::size_t sequenceLength(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    std::size_t length = 0;
    // These bounds apply to the second byte alone; later ones may be anything from 0x80 to 0xBF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte leads start at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // make a surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a sequence cut short.
    if (at + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[at + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

void appendEscaped(std::string& shown, std::uint8_t byte) {
    switch (byte) {
    case '\n':
        shown += "\\n";
        return;
    case '\t':
        shown += "\\t";
        return;
    case '\r':
        shown += "\\r";
        return;
    default:
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        shown += escape;
    }
}

} // namespace

std::string shownText(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, at);
        const auto byte = static_cast<std::uint8_t>(bytes[at]);
        // A bad sequence gives up one byte at a time: E2 82 41 becomes \xE2, then \x82, since 82
        // cannot lead, then a plain A.
        if (length == 0 || (length == 1 && (byte < 0x20 || byte == 0x7F))) {
            appendEscaped(shown, byte);
            ++at;
            continue;
        }
        shown.append(bytes.substr(at, length));
        at += length;
    }
    return shown;
}

std::string shownName(const std::filesystem::path& path) {
    try {
        const std::u8string name = path.u8string();
        return shownText(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    } catch (const std::exception&) {
        // Only a Windows name with a broken UTF-16 sequence has no UTF-8 spelling.
        return "(a name that cannot be shown)";
    }
}

} // namespace mendrel::uips
