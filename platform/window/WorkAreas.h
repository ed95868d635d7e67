#pragma once
// Inside the layer: the part of each monitor that windows may take. The window manager publishes one
// rectangle for the whole screen (_NET_WORKAREA), which on several monitors of different sizes cuts
// every monitor by a panel that lies on one of them; each monitor's own area comes from the panels
// (the windows that reserve a screen edge, _NET_WM_STRUT_PARTIAL or _NET_WM_STRUT) that lie on it.
#include "platform/window/Geometry.h"
#include "platform/window/X11.h"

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
// keep nothing keeps itself. A single monitor without a size (the toolkit's stand-in for a screen that has
// no RandR monitor) is the layout's screen, where that is known.
std::vector<Rect> MonitorWorkAreas(const std::vector<Rect>& monitors, const DesktopLayout& layout);

// The toolkit's screens in the display's pixels, in the toolkit's order.
std::vector<Rect> ToolkitMonitors();

// The layout as the running X server and window manager show it now, for that many monitors; empty
// without X11. On a single monitor whose manager publishes a work area the panels are not looked for
// (the manager's area stands): a desktop of a thousand windows holds several thousand to look at.
// `found`, when given, hears of the windows that may hold a strut before their struts are read; `plain`,
// when given, gets those of them found to hold none, shown or not.
DesktopLayout ReadDesktopLayout(size_t monitors,
                                const std::function<void(const std::vector<uint32_t>& windows)>& found = nullptr,
                                std::vector<uint32_t>* plain = nullptr);

#if QT_CONFIG(xcb)
// A window's strut from the answers to its _NET_WM_STRUT_PARTIAL and _NET_WM_STRUT: left, right, top,
// bottom, then (from the partial form) the first and last pixel of each edge's stretch; empty when it has
// none.
std::vector<uint32_t> StrutOf(const xcb_get_property_reply_t* partial, const xcb_get_property_reply_t* plain);
#endif

}  // namespace platform
