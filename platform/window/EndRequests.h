#pragma once
// Requests to end the program from outside. The signals (SIGTERM, SIGINT, SIGHUP) are carried to the
// user-interface thread by a thread of their own: a loop that the window system keeps busy, or a window
// stuck in the toolkit, never holds them back, and a program whose user-interface thread does not answer
// still ends. The desktop session's end (its session manager's word that the session is over, at a
// logout) reaches the program in place of the toolkit's own handling, which would close every window.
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

// The session manager has told the program that the session ends (the last word of a logout, once
// every program has saved: nobody can be asked anything then). The toolkit would close every
// window, the main window's close refused while a box is open; instead `handler` runs on the
// user-interface thread, from the loop that runs then (a box's or dialog's, if one is open), each time
// the word comes. An empty handler leaves the word to the toolkit. From the first call on, the session
// restarts the program (in its next run) as a plain start, without arguments.
void WatchSessionEnd(std::function<void()> handler);

// From now on every window that waits for the user is answered as its close box answers it: a message
// box with Cancel, or No, or OK where it has neither; a chooser or dialog with Cancel; a window running
// a loop of its own (a popup editor) as Esc. Those open now, and each that opens later as soon as it
// shows. For an end that nobody is there to answer; false stops it.
void AnswerWaitingWindowsAsCancel(bool answering = true);

}  // namespace platform
