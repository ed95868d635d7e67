#pragma once
// Inside the layer: the part of each monitor that windows may take. The window manager publishes one
// rectangle for the whole screen (_NET_WORKAREA), which on several monitors of different sizes cuts
// every monitor by a panel that lies on one of them; each monitor's own area comes from the panels
// (the windows that reserve a screen edge, _NET_WM_STRUT_PARTIAL or _NET_WM_STRUT) that lie on it.
#include "platform/window/Geometry.h"

#include <vector>

namespace platform {

// A window that reserves room at the screen's edges: where it lies, and how much it reserves at each
// edge (non-zero: it keeps windows off that side of the monitors it lies on).
struct DesktopPanel {
    Rect rect;
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// What the desktop says of its monitors' room, in the display's pixels.
struct DesktopLayout {
    bool hasWorkArea = false;
    Rect workArea;  // the window manager's one rectangle, when it publishes one
    std::vector<DesktopPanel> panels;
};

// Each monitor's work area, in the order of the monitors: the monitor less the side of every panel
// that lies on it; with a single monitor, or when no panel says where it lies (a manager's own
// toolbar), the monitor within the manager's rectangle. A monitor that would keep nothing keeps itself.
std::vector<Rect> MonitorWorkAreas(const std::vector<Rect>& monitors, const DesktopLayout& layout);

// The layout as the running X server and window manager show it now; empty without X11.
DesktopLayout ReadDesktopLayout();

}  // namespace platform
