#pragma once
// Requests to end the program (SIGTERM, SIGINT, SIGHUP) carried to the user-interface thread by a thread of
// their own: a loop that the window system keeps busy, or a window stuck in the toolkit, never holds
// them back, and a program whose user-interface thread no longer answers still ends.
#include <functional>

namespace platform {

// How long the user-interface thread may leave a request untaken before the process ends anyway (time
// spent writing to the card does not count).
constexpr int kEndRequestGraceMs = 10000;

// Watches a descriptor that turns readable when the program is asked to end (a signal handler writes
// the signal's number to it, one byte). Each request reaches `handler` on the user-interface thread
// ahead of the events that wait there; it counts as taken once the handler runs, after a round trip to
// the window system. When that thread has not taken a request up within `graceMs`, counted only while
// no card write holds it back (platform/system/EndHold.h), `stuck` is called with the signal's number
// on the watching thread; by default the process then ends as that signal ends a program (SIGTERM for
// a byte that names no signal). A later call replaces the watch; -1 or an empty handler ends it.
void WatchEndRequests(int fd, std::function<void()> handler, int graceMs = kEndRequestGraceMs,
                      std::function<void(int signal)> stuck = nullptr);

}  // namespace platform
