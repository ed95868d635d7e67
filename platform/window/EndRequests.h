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
// shutdown), takes the logout back or has been lost (the wait then ends too), and when the program has
// been told to end while it waited: the handler then touches nothing of the program, which may be
// gone. `mayTellError` does the same for a logout that lets programs tell their user only of an error
// (xsm's interaction "Errors"), and answers false at a checkpoint. The handler answers true to let the
// logout go on, false to cancel it; a cancel counts only once `mayAsk` or `mayTellError` has answered
// true (a session manager takes it only from the program whose turn it is).
struct SessionTurn {
    std::function<bool()> mayAsk;
    std::function<bool()> mayTellError;
};
using SessionSaveHandler = std::function<bool(const SessionTurn& turn)>;

// The session manager has told the program that the session ends (the last word of a logout, once
// every program has saved: nobody can be asked anything then). The toolkit would close every
// window, the main window's close refused while a box is open; instead `handler` runs on the
// user-interface thread, from the loop that runs then (a box's or dialog's, if one is open), each time
// the word comes. An empty handler leaves the word to the toolkit. `save` answers each request to
// save (none: the logout goes on, nobody asked). From the first call on, the session restarts the
// program (in its next run) by its own path, wherever it was started from, as a plain start without
// arguments.
//
// `hold`, where given, is asked first at each request to save at a logout that lets the user be asked
// (or told of errors), before `save` hears of it (from inside the toolkit's reading of the manager's
// message: it only decides, and starts what it needs): true keeps the request until ResumeSessionSave,
// so that the program can first end what would hold its question back (its windows that wait for the
// user, a run) and ask from its main loop. A request kept is dropped, and never reaches `save`, when the manager
// takes the logout back (the program is then counted as not having saved), ends the session or is
// lost. `over` runs (also from inside that reading) when the request to save last made is over
// without the session ending: the logout was taken back (by another program or the manager's user),
// the checkpoint is complete, or another request comes.
void WatchSessionEnd(std::function<void()> handler, SessionSaveHandler save = nullptr,
                     std::function<bool()> hold = nullptr, std::function<void()> over = nullptr);

// Hands the request to save that `hold` kept on to `save`, from inside this call; nothing when none is
// kept (the logout was taken back meanwhile, the session ended or its manager was lost).
void ResumeSessionSave();

// From now on every window that waits for the user is answered as its close box answers it: a message
// box with Cancel, or No, or OK where it has neither; a chooser or dialog with Cancel; a window running
// a loop of its own (a popup editor) as Esc. Those open now, and each that opens later as soon as it
// shows, the innermost first (also a modal window over the others that the toolkit keeps off the screen,
// one without a size, whose loop runs inside theirs). For an end that nobody is there to answer; false
// stops it.
void AnswerWaitingWindowsAsCancel(bool answering = true);

// The same for the windows that wait for the user now, the innermost first, each as soon as it is the
// innermost again; those that open later are the user's. AnswerWaitingWindowsAsCancel stops it, or
// widens it to every window.
void AnswerOpenWaitingWindowsAsCancel();

}  // namespace platform
