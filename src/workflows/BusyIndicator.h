#pragma once

#include <functional>

namespace mendrel {

// What the window offers while a run (the backup copy and the patch tool) works on the user's
// file: a wait cursor, and no clicks or keys taken, so that no second run can start and no
// choice can change under the running one. A run is started and ended by the workflow; in
// between the window's events go on as usual.
class BusyIndicator {
public:
    virtual void runStarted() = 0;
    // The run is over: the window takes input again, `report` tells the user how it went, and
    // only then does a close that was asked for during the run happen.
    virtual void runEnded(const std::function<void()>& report) = 0;

protected:
    ~BusyIndicator() = default;
};

} // namespace mendrel
