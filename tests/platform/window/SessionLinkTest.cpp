// Where a session manager is named, a write to one that has gone fails with EPIPE instead of ending the
// process with SIGPIPE, and the programs the process starts still get SIGPIPE's default (the signal is
// caught, not ignored). Run in a process of its own, whose signals it changes.
#include "platform/window/SessionLink.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace {

[[noreturn]] void WriteToAClosedPeerAndStartAProgramThatRaisesSigpipe() {
    setenv("SESSION_MANAGER", "local/gbx-test:@/nowhere", 1);
    signal(SIGPIPE, SIG_DFL);
    platform::OutliveTheSessionManager();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::_Exit(2);
    close(pair[1]);
    if (!(write(pair[0], "x", 1) < 0 && errno == EPIPE)) std::_Exit(3);
    const int started = std::system("kill -PIPE $$");
    if (!(WIFSIGNALED(started) && WTERMSIG(started) == SIGPIPE)) std::_Exit(4);
    std::_Exit(0);
}

TEST(SessionLink, AWriteToAManagerThatHasGoneFailsAndTheProgramsStartedStillGetTheSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WriteToAClosedPeerAndStartAProgramThatRaisesSigpipe(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
