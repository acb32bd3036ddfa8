#pragma once

namespace mendrel {

// Makes the window's Tahoma available: where the system has none, the metric-compatible
// Tahoma that Wine ships is registered with the application, so that texts fit the
// labels they were sized for.
void ensureTahoma();

} // namespace mendrel
