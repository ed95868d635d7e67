#pragma once
// Inside the layer: the desktop's layout (WorkAreas.h) kept between its changes, and the watch that
// tells of its changes.
#include "platform/window/Geometry.h"
#include "platform/window/WorkAreas.h"

#include <functional>
#include <vector>

namespace platform {

// The layout as last read, read again only once it may have changed: a property of the desktop's on the
// root window (the work area, the current desktop, the manager's check window, the manager's list of its
// clients where panels are looked for), a strut set, a panel moved, unmapped or gone, a window with a
// strut mapped, the manager gone, or other monitors than `monitors` (in the display's pixels) it was read
// with. Watched on a connection of the layer's own, so that a window's moves and resizes cost no
// request, and heard on a thread of its own, so that the program's loop wakes only for a change that may
// move the work area; read each time without one. Other programs' windows that move, map and unmap cost
// nothing under a manager; without one their events are taken in batches, and not heard at all for a
// while from the first move of a window known to hold no strut (one found so when it maps or when the
// desktop is looked at), or when they flood (a drag), the root's children being looked at once the
// while is over.
const DesktopLayout& KeptDesktopLayout(const std::vector<Rect>& monitors);

// Calls `changed` each time the server's screen changes its size (which the toolkit may not take for a
// change of its screens when RandR leaves no monitor lit), and each time the layout, read again after a
// change heard, is another than when it was last called (a dock that comes, goes or moves, also without
// a manager), once the loop runs again. A later call replaces the receiver.
void WatchDesktopLayout(std::function<void()> changed);

}  // namespace platform
