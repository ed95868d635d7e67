// Requests to end the program reach the user-interface thread through a thread of their own, ahead of
// the events that wait; one that thread never takes up ends the process (here, a stand-in says so).
#include "platform/system/EndHold.h"
#include "platform/window/Application.h"
#include "platform/window/EndRequests.h"
#include "tests/support/WidgetDriver.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class EndRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gbxtest::UseOffscreenToolkitUnlessSet();
        ASSERT_TRUE(platform::StartWindowSystem());
        ASSERT_EQ(pipe2(request, O_NONBLOCK | O_CLOEXEC), 0);
    }
    void TearDown() override {
        platform::WatchEndRequests(-1, nullptr);
        close(request[0]);
        close(request[1]);
    }
    void Ask(int signal) {
        const char byte = char(signal);
        ASSERT_EQ(write(request[1], &byte, 1), 1);
    }
    // Waits (at most 30 s) with the thread busy, no events handled, until the watch gives up.
    void WaitUntilStuck() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (stuckWith == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    int request[2] = {-1, -1};
    std::atomic<int> stuckWith{0};
    std::function<void(int)> stuck = [this](int signal) { stuckWith = signal; };
};

TEST_F(EndRequestsTest, ARequestRunsTheHandlerOnTheUserInterfaceThread) {
    const std::thread::id ui = std::this_thread::get_id();
    int handled = 0;
    bool onUi = false;
    platform::WatchEndRequests(
        request[0],
        [&] {
            ++handled;
            onUi = std::this_thread::get_id() == ui;
        },
        5000, stuck);
    Ask(SIGTERM);
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return handled == 1; }));
    EXPECT_TRUE(onUi);
    Ask(SIGINT);
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return handled == 2; })) << "every request";
    EXPECT_EQ(stuckWith, 0) << "taken in time";
}

// A user-interface thread that never comes back to its events (the window system keeps it in one
// event): the request does not wait for it for ever.
TEST_F(EndRequestsTest, ARequestTheUserInterfaceThreadNeverTakesUpEndsTheProcess) {
    int handled = 0;
    platform::WatchEndRequests(
        request[0], [&] { ++handled; }, 200, stuck);
    Ask(SIGINT);
    WaitUntilStuck();
    EXPECT_EQ(stuckWith, SIGINT) << "the signal that asked";
    EXPECT_EQ(handled, 0);
    // Taken up late all the same once the thread comes back.
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return handled == 1; }));
}

TEST_F(EndRequestsTest, AByteThatNamesNoSignalEndsAsTerminationDoes) {
    platform::WatchEndRequests(
        request[0], [] {}, 100, stuck);
    Ask(0);
    WaitUntilStuck();
    EXPECT_EQ(stuckWith, SIGTERM);
    gbxtest::PumpFor(50);
}

// A card write that the thread is busy with holds the grace back however long it takes; once it has
// ended, the grace runs on.
TEST_F(EndRequestsTest, ACardWriteHoldsTheGraceBackUntilItEnds) {
    int handled = 0;
    platform::WatchEndRequests(
        request[0], [&] { ++handled; }, 200, stuck);
    {
        const platform::EndHold write;
        Ask(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the write: no events handled
        EXPECT_EQ(stuckWith, 0) << "in the middle of the write";
    }
    WaitUntilStuck();
    EXPECT_EQ(stuckWith, SIGTERM) << "the thread took nothing after the write either";
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return handled == 1; }));
}

// A window that waits for the user in the middle of a write (the message of its failure) writes
// nothing: the grace runs while it is open, unless a write under that window holds it again.
TEST_F(EndRequestsTest, AWindowThatWaitsForTheUserLiftsTheHoldOfTheWriteUnderIt) {
    platform::WatchEndRequests(
        request[0], [] {}, 200, stuck);
    const platform::EndHold write;
    const platform::EndHoldLift window;
    {
        const platform::EndHold underTheWindow;
        Ask(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(stuckWith, 0) << "in the middle of the write under the window";
    }
    WaitUntilStuck();
    EXPECT_EQ(stuckWith, SIGINT);
    gbxtest::PumpFor(50);
}

TEST_F(EndRequestsTest, AnEndedWatchHearsNothing) {
    int handled = 0;
    platform::WatchEndRequests(
        request[0], [&] { ++handled; }, 100, stuck);
    platform::WatchEndRequests(-1, nullptr);
    Ask(SIGTERM);  // nobody reads it: the watching thread has ended
    gbxtest::PumpFor(100);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(stuckWith, 0);
}

}  // namespace
