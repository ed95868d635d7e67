// Card writes that a request to end the program waits for. A write to the card that runs on the
// user-interface thread without turning the event loop takes a hold for its length; the watch on
// end requests (platform/window/EndRequests.h) counts its grace only while no hold is held, so
// that a slow card is never cut in the middle of a write. Never hold over code that turns the
// event loop: a window system that has stopped answering would then keep the program for ever.
#pragma once

#include <chrono>

namespace platform {

// Held for its life. Holds nest; they are taken and lifted on the user-interface thread.
class EndHold {
public:
    EndHold();
    ~EndHold();
    EndHold(const EndHold&) = delete;
    EndHold& operator=(const EndHold&) = delete;
};

// Lifts the holds taken before it for its life, as a window that waits for the user does: a
// failure's message box shown in the middle of a held write is no card write. Holds taken while
// it lives count as usual.
class EndHoldLift {
public:
    EndHoldLift();
    ~EndHoldLift();
    EndHoldLift(const EndHoldLift&) = delete;
    EndHoldLift& operator=(const EndHoldLift&) = delete;

private:
    int m_lifted;
};

// Read on any thread, at one moment: whether a hold is held, and how long holds have been held
// since the process started (the one held now up to that moment).
struct EndHoldState {
    bool held = false;
    std::chrono::steady_clock::time_point at;
    std::chrono::steady_clock::duration heldFor{};
};
EndHoldState ReadEndHolds();

}  // namespace platform
