#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace mendrel {

// What the window offers while a run (the backup copy and the patch tool) works on the user's
// file: a wait cursor, and no clicks or keys taken, so that no second run can start and no
// choice can change under the running one. A run is started and ended by the workflow; in
// between the window's events go on as usual.
class BusyIndicator {
public:
    virtual void runStarted() = 0;
    // What the run is doing now, and how much of it is done (from 0 to 1) where that is known;
    // shown once the run has lasted long enough for the user to wonder.
    virtual void runProgress(const QString& what, std::optional<double> done) = 0;
    // The run is over: the window takes input again, `report` tells the user how it went, and
    // only then does a close that was asked for during the run happen.
    virtual void runEnded(const std::function<void()>& report) = 0;

protected:
    ~BusyIndicator() = default;
};

} // namespace mendrel
