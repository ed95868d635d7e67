#include "platform/window/SessionLink.h"

#include <X11/ICE/ICElib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace platform {

namespace {

std::atomic<bool> g_lost{false};

// Called by the session library when a read or a write on its connection fails: the manager has gone.
// The library has marked the connection broken by then and reads and writes nothing more on it; the
// toolkit, though, goes on watching its descriptor, which stays readable (at its end) and would wake
// the loop again and again for nothing. The descriptor's number is given to one that never turns
// readable, so that the watch sleeps, and the socket closes. Returning lets the library unwind the call
// it was in (the toolkit's reading of a message, or one it sends), which then fails quietly.
void DropLostConnection(IceConn connection) {
    g_lost.store(true);
    const int fd = IceConnectionNumber(connection);
    const int quiet = eventfd(0, EFD_CLOEXEC);
    if (quiet < 0 || fd < 0 || quiet == fd) return;
    dup3(quiet, fd, O_CLOEXEC);
    close(quiet);
}

// A write to a manager that has gone raises SIGPIPE, which would end the process before the library
// could tell the handler above. Caught (a caught signal, unlike an ignored one, is set back to its
// default in the programs the process starts), the write fails with EPIPE instead.
extern "C" void OnBrokenPipe(int) {}

}  // namespace

void OutliveTheSessionManager() {
    static const bool installed = [] {
        IceSetIOErrorHandler(DropLostConnection);
        const char* manager = std::getenv("SESSION_MANAGER");
        struct sigaction found {};
        if (manager != nullptr && *manager != '\0' && sigaction(SIGPIPE, nullptr, &found) == 0
            && found.sa_handler == SIG_DFL) {
            struct sigaction action {};
            action.sa_handler = OnBrokenPipe;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGPIPE, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
}

bool IsSessionManagerLost() { return g_lost.load(); }

}  // namespace platform
