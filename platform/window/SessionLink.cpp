#include "platform/window/SessionLink.h"

// The toolkit's headers before the session library's, whose Bool and Status they refuse.
#include <QCoreApplication>
#include <QTimer>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

std::atomic<bool> g_lost{false};

// The toolkit's connection, its own handlers of the manager's words, and the request to save kept
// from it. Read and written on the user-interface thread only, where the toolkit reads the messages.
struct Link {
    SmcConn connection = nullptr;
    SmcCallbacks toolkit{};
    std::function<bool()> hold;
    std::function<void()> over;
    bool kept = false;
    bool logout = false;  // the request the toolkit heard last ends the session
    int saveType = SmSaveBoth;
    Bool shutdown = False;
    int interactStyle = SmInteractStyleNone;
    Bool fast = False;
};

Link& TheLink() {
    static Link link;
    return link;
}

void TellOver() {
    const std::function<void()> over = TheLink().over;  // it may replace itself
    if (over) over();
}

// The toolkit hears of the manager having gone as of a logout taken back: a wait for the turn to ask
// the user, which nothing else ends, ends then. Called from the loop, never from inside the toolkit's
// own sending or reading (it would wait again right after).
void TellTheToolkitTheLogoutIsOff() {
    const Link& link = TheLink();
    if (link.connection != nullptr && link.toolkit.shutdown_cancelled.callback != nullptr)
        link.toolkit.shutdown_cancelled.callback(link.connection, link.toolkit.shutdown_cancelled.client_data);
}

// Called by the session library when a read or a write on its connection fails: the manager has gone.
// The library has marked the connection broken by then and reads and writes nothing more on it; the
// toolkit, though, goes on watching its descriptor, which stays readable (at its end) and would wake
// the loop again and again for nothing. The descriptor's number is given to one that never turns
// readable, so that the watch sleeps, and the socket closes. Returning lets the library unwind the call
// it was in (the toolkit's reading of a message, or one it sends), which then fails quietly.
void DropLostConnection(IceConn connection) {
    const bool first = !g_lost.exchange(true);
    TheLink().kept = false;
    if (first && QCoreApplication::instance() != nullptr)
        QTimer::singleShot(0, QCoreApplication::instance(), TellTheToolkitTheLogoutIsOff);
    const int fd = IceConnectionNumber(connection);
    // Never readable, and never blocking a read that should ever come.
    const int quiet = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (quiet < 0 || fd < 0 || quiet == fd) return;
    dup3(quiet, fd, O_CLOEXEC);
    close(quiet);
}

// A write to a manager that has gone raises SIGPIPE, which would end the process before the library
// could tell the handler above. Caught (a caught signal, unlike an ignored one, is set back to its
// default in the programs the process starts), the write fails with EPIPE instead.
extern "C" void OnBrokenPipe(int) {}

// The manager's words on the toolkit's connection, heard before the toolkit hears them.

// Hands a request to save to the toolkit.
void TellTheToolkit(SmcConn connection, int saveType, Bool shutdown, int interactStyle, Bool fast) {
    Link& link = TheLink();
    link.logout = shutdown;
    if (link.toolkit.save_yourself.callback != nullptr)
        link.toolkit.save_yourself.callback(connection, link.toolkit.save_yourself.client_data, saveType, shutdown,
                                            interactStyle, fast);
}

// A new request to save: the one before is over. At a logout that lets the user be asked (or told of
// errors), the program may keep it from the toolkit until it is ready to answer.
extern "C" void OnSaveYourself(SmcConn connection, SmPointer, int saveType, Bool shutdown, int interactStyle,
                               Bool fast) {
    Link& link = TheLink();
    link.kept = false;
    TellOver();
    const std::function<bool()> hold = link.hold;
    const bool userThere = interactStyle == SmInteractStyleAny || interactStyle == SmInteractStyleErrors;
    if (shutdown && userThere && hold && hold()) {
        link.kept = true;
        link.saveType = saveType;
        link.shutdown = shutdown;
        link.interactStyle = interactStyle;
        link.fast = fast;
        return;
    }
    TellTheToolkit(connection, saveType, shutdown, interactStyle, fast);
}

extern "C" void OnDie(SmcConn connection, SmPointer) {
    Link& link = TheLink();
    link.kept = false;
    if (link.toolkit.die.callback != nullptr) link.toolkit.die.callback(connection, link.toolkit.die.client_data);
}

extern "C" void OnSaveComplete(SmcConn connection, SmPointer) {
    Link& link = TheLink();
    TellOver();
    if (link.toolkit.save_complete.callback != nullptr)
        link.toolkit.save_complete.callback(connection, link.toolkit.save_complete.client_data);
}

// The logout was taken back. A request still kept is answered as a save given up (the manager waits
// for every program's answer before it goes on), which the toolkit never heard of.
extern "C" void OnShutdownCancelled(SmcConn connection, SmPointer) {
    Link& link = TheLink();
    if (link.kept) {
        link.kept = false;
        SmcSaveYourselfDone(connection, False);
    }
    TellOver();
    if (link.toolkit.shutdown_cancelled.callback != nullptr)
        link.toolkit.shutdown_cancelled.callback(connection, link.toolkit.shutdown_cancelled.client_data);
}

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

void HearSessionWords(std::function<bool()> hold, std::function<void()> over) {
    Link& link = TheLink();
    link.hold = std::move(hold);
    link.over = std::move(over);
}

void PassKeptSaveRequest() {
    Link& link = TheLink();
    if (!link.kept || IsSessionManagerLost()) return;
    link.kept = false;
    TellTheToolkit(link.connection, link.saveType, link.shutdown, link.interactStyle, link.fast);
}

bool IsSaveRequestALogout() { return TheLink().logout; }

}  // namespace platform

// The session library's opening of a connection, which the toolkit calls: the executable's own
// (exported to the toolkit's libraries, see CMakeLists.txt), handing the call on to the library. The
// first connection opened is the toolkit's; the manager's words on it reach the handlers above first.
extern "C" SmcConn SmcOpenConnection(char* networkIdsList, SmPointer context, int xsmpMajorRev, int xsmpMinorRev,
                                     unsigned long mask, SmcCallbacks* callbacks, const char* previousId,
                                     char** clientIdRet, int errorLength, char* errorStringRet) {
    using Open = SmcConn (*)(char*, SmPointer, int, int, unsigned long, SmcCallbacks*, const char*, char**, int, char*);
    static const Open open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SmcOpenConnection"));
    if (open == nullptr) {
        if (errorStringRet != nullptr && errorLength > 0)
            std::snprintf(errorStringRet, size_t(errorLength), "%s", "the session library is not loaded");
        return nullptr;
    }
    platform::Link& link = platform::TheLink();
    if (callbacks == nullptr || link.connection != nullptr)
        return open(networkIdsList, context, xsmpMajorRev, xsmpMinorRev, mask, callbacks, previousId, clientIdRet,
                    errorLength, errorStringRet);
    SmcCallbacks ours = *callbacks;
    if (mask & SmcSaveYourselfProcMask) ours.save_yourself = {platform::OnSaveYourself, nullptr};
    if (mask & SmcDieProcMask) ours.die = {platform::OnDie, nullptr};
    if (mask & SmcSaveCompleteProcMask) ours.save_complete = {platform::OnSaveComplete, nullptr};
    if (mask & SmcShutdownCancelledProcMask) ours.shutdown_cancelled = {platform::OnShutdownCancelled, nullptr};
    // Known before a word can come (the toolkit passes over those that come before its call returns).
    link.toolkit = *callbacks;
    link.connection = open(networkIdsList, context, xsmpMajorRev, xsmpMinorRev, mask, &ours, previousId, clientIdRet,
                           errorLength, errorStringRet);
    return link.connection;
}
