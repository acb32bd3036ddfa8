// Hosts without POSIX signals (Windows): the session's end reaches the window as a close
// through Qt itself, so nothing more is asked for.
#include "platform/StopRequests.h"

namespace mendrel {

StopRequests::StopRequests(QObject* parent)
    : QObject(parent) {}

StopRequests::~StopRequests() = default;

} // namespace mendrel
