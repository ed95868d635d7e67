#pragma once
// Inside the layer: the part of each monitor that windows may take. The window manager publishes one
// rectangle for the whole screen (_NET_WORKAREA), which on several monitors of different sizes cuts
// every monitor by a panel that lies on one of them; each monitor's own area comes from the panels
// (the windows that reserve a screen edge, _NET_WM_STRUT_PARTIAL or _NET_WM_STRUT) that lie on it.
#include "platform/window/Geometry.h"

#include <functional>
#include <vector>

namespace platform {

// A window that reserves room at the screen's edges (its strut): where its window lies, which tells the
// monitor it belongs to, and how much it reserves at each edge (non-zero: it keeps windows that far off
// that edge of its monitor) along which stretch of that edge (first and last pixel; every monitor along
// the edge when it names none).
struct DesktopPanel {
    struct Span {
        int first = INT32_MIN;
        int last = INT32_MAX;
    };
    uint32_t window = 0;  // the X window that holds the strut
    Rect rect;
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    Span leftSpan;  // rows
    Span rightSpan;
    Span topSpan;  // columns
    Span bottomSpan;
};

// What the desktop says of its monitors' room, in the display's pixels.
struct DesktopLayout {
    Rect screen;  // the screen as the server has it now, empty when unknown: monitors end at its edges
    bool hasWorkArea = false;
    Rect workArea;  // the window manager's one rectangle, when it publishes one
    std::vector<DesktopPanel> panels;
};

// Each monitor's work area, in the order of the monitors. On a single monitor the manager's rectangle,
// where it publishes one, is the area; on several, each monitor less what the panels on it reserve, or
// within the manager's rectangle when no panel says where it lies (a manager's own toolbar). A panel's
// strut counts from the screen's edge, as desktops define it, where that falls on its monitor, else from
// the monitor's own edge (as some taskbars on a monitor inside the screen count it). A monitor that would
// keep nothing keeps itself.
std::vector<Rect> MonitorWorkAreas(const std::vector<Rect>& monitors, const DesktopLayout& layout);

// The layout as the running X server and window manager show it now, for that many monitors; empty
// without X11. On a single monitor whose manager publishes a work area the panels are not looked for
// (the manager's area stands): a desktop of a thousand windows holds several thousand to look at.
// `found`, when given, hears of the windows that may hold a strut before their struts are read; `plain`,
// when given, gets those of them found to hold none, shown or not.
DesktopLayout ReadDesktopLayout(size_t monitors,
                                const std::function<void(const std::vector<uint32_t>& windows)>& found = nullptr,
                                std::vector<uint32_t>* plain = nullptr);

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
