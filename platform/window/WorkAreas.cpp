#include "platform/window/WorkAreas.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

Rect Intersection(const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Where a strut of `reserved` pixels from an edge of the screen ends, counted from the screen's edge
// where that falls inside the monitor, else from the monitor's own edge. `sign` is 1 for the left and top
// edges, -1 for the right and bottom ones.
int StrutLine(int screenEdge, int monitorEdge, int reserved, int sign, int monitorFar) {
    const int64_t fromScreen = int64_t(screenEdge) + int64_t(sign) * reserved;
    const int64_t low = std::min(monitorEdge, monitorFar), high = std::max(monitorEdge, monitorFar);
    if (fromScreen > low && fromScreen < high) return int(fromScreen);
    return int(std::clamp<int64_t>(int64_t(monitorEdge) + int64_t(sign) * reserved, INT32_MIN, INT32_MAX));
}

bool SpanMeets(const DesktopPanel::Span& span, int from, int to) { return span.first < to && span.last >= from; }

// The monitor's area less the edges the panel reserves, where the panel lies on the monitor.
Rect WithoutPanel(Rect area, const Rect& monitor, const Rect& screen, const DesktopPanel& panel) {
    if (!panel.rect.Intersects(monitor)) return area;
    if (panel.top > 0 && SpanMeets(panel.topSpan, monitor.left, monitor.right))
        area.top = std::max(area.top, StrutLine(screen.top, monitor.top, panel.top, 1, monitor.bottom));
    if (panel.bottom > 0 && SpanMeets(panel.bottomSpan, monitor.left, monitor.right))
        area.bottom = std::min(area.bottom, StrutLine(screen.bottom, monitor.bottom, panel.bottom, -1, monitor.top));
    if (panel.left > 0 && SpanMeets(panel.leftSpan, monitor.top, monitor.bottom))
        area.left = std::max(area.left, StrutLine(screen.left, monitor.left, panel.left, 1, monitor.right));
    if (panel.right > 0 && SpanMeets(panel.rightSpan, monitor.top, monitor.bottom))
        area.right = std::min(area.right, StrutLine(screen.right, monitor.right, panel.right, -1, monitor.left));
    return area;
}

}  // namespace

std::vector<Rect> MonitorWorkAreas(const std::vector<Rect>& monitors, const DesktopLayout& layout) {
    std::vector<Rect> areas;
    if (monitors.empty()) return areas;
    // The toolkit's stand-in for a screen without a RandR monitor has no size: the screen is the one
    // monitor.
    if (monitors.size() == 1 && monitors.front().IsEmpty() && !layout.screen.IsEmpty())
        return MonitorWorkAreas({layout.screen}, layout);
    // The screen's edges, from which struts count: the server's, else around the monitors.
    Rect screen = monitors.front();
    for (const Rect& monitor : monitors) {
        screen = Rect{std::min(screen.left, monitor.left), std::min(screen.top, monitor.top),
                      std::max(screen.right, monitor.right), std::max(screen.bottom, monitor.bottom)};
    }
    if (!layout.screen.IsEmpty()) screen = layout.screen;
    // The manager's one rectangle is the monitor's own only where nothing else can be told: on a single
    // monitor, where it has reckoned every panel itself, or when no panel says where it lies.
    const bool useWorkArea = layout.hasWorkArea && (monitors.size() == 1 || layout.panels.empty());
    for (Rect monitor : monitors) {
        // A monitor the toolkit still shows beyond a screen made smaller ends at its edges.
        const Rect onScreen = Intersection(monitor, screen);
        if (!onScreen.IsEmpty()) monitor = onScreen;
        Rect area = monitor;
        if (useWorkArea) {
            const Rect inside = Intersection(area, layout.workArea);
            if (!inside.IsEmpty()) area = inside;
        } else {
            for (const DesktopPanel& panel : layout.panels) {
                const Rect less = WithoutPanel(area, monitor, screen, panel);
                if (!less.IsEmpty()) area = less;
            }
        }
        areas.push_back(area);
    }
    return areas;
}

std::vector<Rect> ToolkitMonitors() {
    std::vector<Rect> monitors;
    if (qGuiApp == nullptr) return monitors;
    // The toolkit keeps each screen's top-left and divides its size by the screen's scale.
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->geometry();
        const double ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
        monitors.push_back(Rect{r.x(), r.y(), r.x() + int(std::lround(r.width() * ratio)),
                                r.y() + int(std::lround(r.height() * ratio))});
    }
    return monitors;
}

#if QT_CONFIG(xcb)

using x11::Reply;

std::vector<uint32_t> StrutOf(const xcb_get_property_reply_t* partial, const xcb_get_property_reply_t* plain) {
    std::vector<uint32_t> values = x11::PropertyValues(partial, XCB_ATOM_CARDINAL);
    if (values.size() < 12) values = x11::PropertyValues(plain, XCB_ATOM_CARDINAL);
    if (values.size() < 4) return {};
    values.resize(values.size() >= 12 ? 12 : 4);
    if (std::all_of(values.begin(), values.begin() + 4, [](uint32_t v) { return v == 0; })) return {};
    return values;
}

namespace {

// A panel from its window's place and its strut.
DesktopPanel PanelOf(const Rect& rect, const std::vector<uint32_t>& strut) {
    const auto pixels = [](uint32_t v) { return int(std::min<uint32_t>(v, 1U << 16)); };
    DesktopPanel panel;
    panel.rect = rect;
    panel.left = pixels(strut[0]);
    panel.right = pixels(strut[1]);
    panel.top = pixels(strut[2]);
    panel.bottom = pixels(strut[3]);
    if (strut.size() >= 12) {
        DesktopPanel::Span* spans[] = {&panel.leftSpan, &panel.rightSpan, &panel.topSpan, &panel.bottomSpan};
        for (size_t i = 0; i < 4; ++i) {
            const int first = pixels(strut[4 + 2 * i]), last = pixels(strut[5 + 2 * i]);
            // A stretch that ends before it starts names none.
            if (last >= first) *spans[i] = DesktopPanel::Span{first, last};
        }
    }
    return panel;
}

// The children of each window, asked for at once.
std::vector<xcb_window_t> ChildrenOf(xcb_connection_t* c, const std::vector<xcb_window_t>& parents) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    for (xcb_window_t parent : parents) cookies.push_back(xcb_query_tree(c, parent));
    std::vector<xcb_window_t> children;
    for (const xcb_query_tree_cookie_t& cookie : cookies) {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookie, nullptr));
        if (!tree) continue;
        const xcb_window_t* first = xcb_query_tree_children(tree.get());
        children.insert(children.end(), first, first + xcb_query_tree_children_length(tree.get()));
    }
    return children;
}

}  // namespace

DesktopLayout ReadDesktopLayout(size_t monitors, const std::function<void(const std::vector<uint32_t>&)>& found,
                                std::vector<uint32_t>* plain) {
    DesktopLayout layout;
    xcb_connection_t* c = x11::Connection();
    if (c == nullptr) return layout;
    const xcb_window_t root = x11::Root(c);
    if (const Reply<xcb_get_geometry_reply_t> size{xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr)})
        layout.screen = Rect{0, 0, size->width, size->height};
    // A manager that has gone leaves its rectangle behind.
    if (x11::ManagerRunning(c)) {
        const std::vector<uint32_t> areas =
            x11::Property(c, root, x11::Atom(c, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, 4 * 64);
        const std::vector<uint32_t> current =
            x11::Property(c, root, x11::Atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 1);
        size_t at = current.empty() ? 0 : size_t(current[0]) * 4;
        if (at + 4 > areas.size()) at = 0;
        if (areas.size() >= 4) {
            const auto coordinate = [](uint32_t v) { return int(std::min<uint32_t>(v, 1U << 16)); };
            const int left = coordinate(areas[at]), top = coordinate(areas[at + 1]);
            layout.workArea = Rect{left, top, left + coordinate(areas[at + 2]), top + coordinate(areas[at + 3])};
            layout.hasWorkArea = !layout.workArea.IsEmpty();
        }
    }

    if (monitors == 1 && layout.hasWorkArea) return layout;

    // Panels are top-level windows, or inside the frames a manager gave them (icewm's taskbar lies two
    // frames down).
    std::vector<xcb_window_t> windows;
    std::vector<xcb_window_t> level = {root};
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        level = ChildrenOf(c, level);
        windows.insert(windows.end(), level.begin(), level.end());
    }
    if (found) found(windows);
    const xcb_atom_t partialAtom = x11::Atom(c, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t plainAtom = x11::Atom(c, "_NET_WM_STRUT");
    struct Asked {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t partial;
        xcb_get_property_cookie_t plain;
    };
    std::vector<Asked> asked;
    for (xcb_window_t window : windows) {
        asked.push_back(Asked{window, xcb_get_window_attributes(c, window),
                              xcb_get_property(c, 0, window, partialAtom, XCB_ATOM_CARDINAL, 0, 12),
                              xcb_get_property(c, 0, window, plainAtom, XCB_ATOM_CARDINAL, 0, 4)});
    }
    for (const Asked& a : asked) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, a.attributes, nullptr));
        const Reply<xcb_get_property_reply_t> partial(xcb_get_property_reply(c, a.partial, nullptr));
        const Reply<xcb_get_property_reply_t> plainStrut(xcb_get_property_reply(c, a.plain, nullptr));
        if (!attributes) continue;  // gone meanwhile
        const std::vector<uint32_t> strut = StrutOf(partial.get(), plainStrut.get());
        if (strut.empty()) {
            if (plain != nullptr) plain->push_back(a.window);
            continue;
        }
        // A hidden panel keeps no room.
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        const Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, a.window), nullptr));
        const Reply<xcb_translate_coordinates_reply_t> at(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, a.window, root, 0, 0), nullptr));
        if (!geometry || !at) continue;
        DesktopPanel panel =
            PanelOf(Rect{at->dst_x, at->dst_y, at->dst_x + geometry->width, at->dst_y + geometry->height}, strut);
        panel.window = a.window;
        layout.panels.push_back(panel);
    }
    return layout;
}

#else

DesktopLayout ReadDesktopLayout(size_t, const std::function<void(const std::vector<uint32_t>&)>&,
                                std::vector<uint32_t>*) {
    return DesktopLayout{};
}

#endif

}  // namespace platform
