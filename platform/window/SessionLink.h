#pragma once
// The toolkit's connection to the desktop session's manager (set up when the window system starts,
// where SESSION_MANAGER names one). A manager that goes away (killed, or crashed) leaves the program
// running: the session library's own answer to a lost connection, which ends the process, is
// replaced by dropping the connection, and the program goes on as one started without a session.

namespace platform {

// From now on a lost connection to the session manager is dropped. Called once the toolkit has
// connected; later calls do nothing.
void OutliveTheSessionManager();

// Whether the connection to the session manager has been lost (nothing is sent or read on it then).
bool IsSessionManagerLost();

}  // namespace platform
