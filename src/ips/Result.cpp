#include "ips/Result.h"

namespace mendrel::ips {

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
        return "the target is too large for an IPS patch";
    }
    return "unknown error";
}

} // namespace mendrel::ips
