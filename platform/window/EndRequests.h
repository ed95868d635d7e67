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

// The session manager's request that the program save its work before the session ends (at a
// logout; also at a checkpoint of the session, after which nothing ends). `mayAsk` tells whether the
// user may be asked now: its first call asks the session manager, which lets programs ask one at a
// time, and waits for this program's turn (events are handled meanwhile, as in a modal window's loop).
// It answers false where the session manager lets nobody ask (a fast logout, one at the system's
// shutdown), takes the logout back or has been lost, and when the program has been told to end while
// it waited: the handler then touches nothing of the program, which may be gone. A manager lost while
// the program waits leaves the wait to end with the program (the toolkit has no other way out of it):
// the program runs on inside it, which is harmless only where no window that waits for the user lies
// under it. The handler answers true to let the logout go on, false to cancel it; a cancel counts only
// once `mayAsk` has answered true (a session manager takes it only from the program whose turn it is).
using SessionSaveHandler = std::function<bool(const std::function<bool()>& mayAsk)>;

// The session manager has told the program that the session ends (the last word of a logout, once
// every program has saved: nobody can be asked anything then). The toolkit would close every
// window, the main window's close refused while a box is open; instead `handler` runs on the
// user-interface thread, from the loop that runs then (a box's or dialog's, if one is open), each time
// the word comes. An empty handler leaves the word to the toolkit. `save` answers each request to
// save (none: the logout goes on, nobody asked). From the first call on, the session restarts the
// program (in its next run) by its own path, wherever it was started from, as a plain start without
// arguments.
void WatchSessionEnd(std::function<void()> handler, SessionSaveHandler save = nullptr);

// From now on every window that waits for the user is answered as its close box answers it: a message
// box with Cancel, or No, or OK where it has neither; a chooser or dialog with Cancel; a window running
// a loop of its own (a popup editor) as Esc. Those open now, and each that opens later as soon as it
// shows, the innermost first (also a modal window over the others that the toolkit keeps off the screen,
// one without a size, whose loop runs inside theirs). For an end that nobody is there to answer; false
// stops it.
void AnswerWaitingWindowsAsCancel(bool answering = true);

}  // namespace platform
