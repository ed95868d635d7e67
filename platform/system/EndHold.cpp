/*
 * Keeps one process-wide count of end holds under a mutex, along with the total time the count has
 * stood above zero. EndHold adds one for its life. EndHoldLift sets the count to zero and later
 * puts back what it took. ReadEndHolds reports both at one moment from any thread.
 */
#include "platform/system/EndHold.h"

#include <mutex>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// heldBefore sums every closed stretch; since has meaning only while count is above zero.
struct Holds {
    std::mutex mutex;
    int count = 0;
    Clock::time_point since;  // of the current held stretch
    Clock::duration heldBefore{};
};

Holds& State() {
    static Holds holds;
    return holds;
}

// Sets the count, closing or opening a held stretch where it goes to or from none; answers the
// count it replaces.
int SetCount(Holds& holds, int count) {
    const Clock::time_point now = Clock::now();
    if (holds.count > 0 && count == 0) holds.heldBefore += now - holds.since;
    if (holds.count == 0 && count > 0) holds.since = now;
    const int before = holds.count;
    holds.count = count;
    return before;
}

}  // namespace

EndHold::EndHold() {
    Holds& holds = State();
    const std::lock_guard<std::mutex> lock(holds.mutex);
    SetCount(holds, holds.count + 1);
}

EndHold::~EndHold() {
    Holds& holds = State();
    const std::lock_guard<std::mutex> lock(holds.mutex);
    SetCount(holds, holds.count - 1);
}

EndHoldLift::EndHoldLift() {
    Holds& holds = State();
    const std::lock_guard<std::mutex> lock(holds.mutex);
    // Remembers the count it cleared, e.g. 2. The destructor then adds 2 back to whatever the
    // holds taken and lifted during its life left, normally 0.
    m_lifted = SetCount(holds, 0);
}

EndHoldLift::~EndHoldLift() {
    Holds& holds = State();
    const std::lock_guard<std::mutex> lock(holds.mutex);
    SetCount(holds, holds.count + m_lifted);
}

EndHoldState ReadEndHolds() {
    Holds& holds = State();
    const std::lock_guard<std::mutex> lock(holds.mutex);
    EndHoldState state;
    state.at = Clock::now();
    state.held = holds.count > 0;
    state.heldFor = holds.heldBefore + (state.held ? state.at - holds.since : Clock::duration{});
    return state;
}

}  // namespace platform
