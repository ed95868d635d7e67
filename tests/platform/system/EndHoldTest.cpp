// The time that card writes hold a request to end the program back: counted while a hold is held
// (nested holds once), not while a window that waits for the user lifts them, nor after.
#include "platform/system/EndHold.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::ReadEndHolds;

TEST(EndHoldTest, CountsOnlyTheTimeAHoldIsHeldAndNotLifted) {
    const platform::EndHoldState before = ReadEndHolds();
    EXPECT_FALSE(before.held);
    {
        const platform::EndHold write;
        { const platform::EndHold nested; }
        EXPECT_TRUE(ReadEndHolds().held) << "the outer hold holds on";
        std::this_thread::sleep_for(50ms);
        {
            const platform::EndHoldLift window;
            const platform::EndHoldState lifted = ReadEndHolds();
            EXPECT_FALSE(lifted.held);
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(ReadEndHolds().heldFor, lifted.heldFor) << "nothing counted while lifted";
            const platform::EndHold underTheWindow;
            EXPECT_TRUE(ReadEndHolds().held);
        }
        EXPECT_TRUE(ReadEndHolds().held) << "held again once the window has gone";
    }
    const platform::EndHoldState after = ReadEndHolds();
    EXPECT_FALSE(after.held);
    EXPECT_GE(after.heldFor - before.heldFor, 50ms);
    EXPECT_LE(after.heldFor - before.heldFor, after.at - before.at);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ReadEndHolds().heldFor, after.heldFor) << "nothing counted once released";
}

}  // namespace
