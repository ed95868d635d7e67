#pragma once
// Inside the layer: the desktop's layout (WorkAreas.h) kept between its changes, and the one watch that
// tells the program's windows of each change of the work area.
#include "platform/window/Geometry.h"
#include "platform/window/WorkAreas.h"

#include <functional>
#include <vector>

class QScreen;

namespace platform {

// The layout as last read, read again only once it may have changed: a property of the desktop's on the
// root window (the work area, the current desktop, the manager's check window, the manager's list of its
// clients where panels are looked for), a strut set, a panel moved, unmapped or gone, a window with a
// strut mapped, the manager gone, the server's screen resized, or other monitors than `monitors` (in the
// display's pixels) it was read with. Watched on a connection of the layer's own, so that a window's
// moves and resizes cost no request, and heard on a thread of its own, so that the program's loop wakes
// only for a change that may move the work area; read each time without one. Other programs' windows
// that move, map and unmap cost nothing under a manager; without one their events are taken in batches,
// and not heard at all for a while from the first move of a window known to hold no strut (one found so
// when it maps or when the desktop is looked at), or when they flood (a drag), the root's children being
// looked at once the while is over.
const DesktopLayout& KeptDesktopLayout(const std::vector<Rect>& monitors);

// The toolkit's screen, in its own pixels. Where the X screen has no RandR monitor (none lit, or the
// screen resized past its outputs before the program started) the toolkit has only a stand-in without a
// size: the X screen, as the kept layout has it, is that screen then.
Rect ScreenRectOf(const QScreen& screen);

// Calls `changed` once for each change of the toolkit's screens or of the layout (a dock that comes,
// goes or moves, also without a manager; another work area of the manager's; the server's screen
// resized, which the toolkit may not take for a change of its screens when RandR leaves no monitor lit),
// whichever of them is heard first (the manager's property, the toolkit's screens, the desktop's
// windows): on the program's loop, once the changes that come with it are in (under a manager that
// publishes a work area, other screens once it has published its area for them, or after a second),
// and only when the server's screen was resized or the screens or the layout read again are other than
// when it last called. A later call replaces the receiver.
void WatchDesktopLayout(std::function<void()> changed);

}  // namespace platform
