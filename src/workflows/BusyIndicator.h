#pragma once

namespace mendrel {

// What the window offers while the patch tool works on the user's file: a wait cursor,
// and no clicks or keys taken, so that no second run can start and no choice can change
// under the running one.
class BusyIndicator {
public:
    virtual void setBusy(bool busy) = 0;

protected:
    ~BusyIndicator() = default;
};

// Holds the window busy for as long as it lives.
class BusyScope {
public:
    explicit BusyScope(BusyIndicator& indicator)
        : m_indicator(indicator) {
        m_indicator.setBusy(true);
    }
    ~BusyScope() { m_indicator.setBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    BusyIndicator& m_indicator;
};

} // namespace mendrel
