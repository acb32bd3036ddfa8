/*
 * Turns an Error into a sentence for the user, choosing the wording by kind and filling in the
 * numbers the error carries. Position and limit mean different things for different kinds, so each
 * case must agree with the Error factory that stored them.
 */
#include "ips/Result.h"

#include <cstdio>

namespace mendrel::ips {

namespace {

// A file position as people count bytes and as hex editors show them.
std::string described(std::uint64_t value) {
    // The longest text, "0x" with 16 digits and the terminating null, takes 19 bytes. For 16777216
    // the result is "16777216 (0x1000000)".
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(value));
    return std::to_string(value) + " (" + hex + ")";
}

} // namespace

std::string Error::message() const {
    switch (m_kind) {
    case ErrorKind::NotAPatch:
        return "not an IPS patch";
    case ErrorKind::CutShort:
        return "the patch is cut short inside record " + std::to_string(m_record);
    case ErrorKind::MissingEnd:
        return "the patch is cut short: its \"EOF\" end marker is missing";
    case ErrorKind::EmptyRun:
        return "record " + std::to_string(m_record) + " of the patch repeats a byte zero times";
    case ErrorKind::DataAfterEnd:
        return "the patch has unexpected data after its \"EOF\" end marker";
    case ErrorKind::TargetTooLarge:
        return "the target is too large for an IPS patch: byte " + described(m_position) +
               " must be written, and no IPS record reaches byte " + described(m_limit) +
               " or beyond";
    case ErrorKind::TargetTooLongToCut:
        return "the target is too large for an IPS patch: it is " + std::to_string(m_position) +
               " bytes long, shorter than a source, and an IPS patch can cut a file to at most " +
               std::to_string(m_limit) + " bytes";
    case ErrorKind::CutInsideLeftOut:
        return "the patch cuts the file to " + std::to_string(m_position) +
               " bytes, inside the first " + std::to_string(m_limit) +
               ", which are left out to fit the file, so nothing of it would be left";
    }
    // Reached only if m_kind holds none of the values above, as every case returns; running off
    // the end here would be undefined behaviour.
    return "unknown error";
}

} // namespace mendrel::ips
