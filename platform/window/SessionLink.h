#pragma once
// The toolkit's connection to the desktop session's manager (set up when the window system starts,
// where SESSION_MANAGER names one). A manager that goes away (killed, or crashed) leaves the program
// running: the session library's own answer to a lost connection, which ends the process, is
// replaced by dropping the connection, and the program goes on as one started without a session.
//
// The toolkit opens its connection through the layer (the session library's opening call is the
// layer's own, which hands it on), so that the manager's words reach the layer before the toolkit:
// the toolkit tells the program neither that a logout was taken back nor that a checkpoint is
// complete, and it answers a request to save at once, from inside whatever loop runs then.
#include <functional>

namespace platform {

// From now on a lost connection to the session manager is dropped. Called once the toolkit has
// connected; later calls do nothing.
void OutliveTheSessionManager();

// Whether the connection to the session manager has been lost (nothing is sent or read on it then).
bool IsSessionManagerLost();

// What the layer does with the manager's words ahead of the toolkit. `hold` is asked at each request
// to save at a logout (one that ends the session) that lets the user be asked, or told of errors: true
// keeps the request
// from the toolkit until PassKeptSaveRequest; a request kept is dropped when the manager takes the
// logout back (the program then answers that it did not save), ends the session or is lost. `over`
// runs when the request last made is over without the session ending: the logout was taken back, or
// the checkpoint is complete, or another request comes. Both run from inside the toolkit's reading of
// the manager's message: they change only the program's own state. Empty ones leave the words to the
// toolkit.
void HearSessionWords(std::function<bool()> hold, std::function<void()> over);

// Whether the request to save the toolkit heard last ends the session (a logout, not a checkpoint).
bool IsSaveRequestALogout();

// Hands the request kept on to the toolkit now (which asks the program to save, from inside this call);
// nothing when none is kept.
void PassKeptSaveRequest();

}  // namespace platform
