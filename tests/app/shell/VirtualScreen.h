// For the tests that start the program itself on an X server and look at its window from outside, as
// the user sees it: a virtual X server of a size of its own (one monitor, or several side by side), a
// window manager (openbox, fluxbox, icewm, metacity, twm) on it, and questions to the server about a window
// (shown or not, where its frame lies, its size hints, the window it belongs over, its picture, a
// screenshot) and about the screen (its work area); waits end on the X events they expect.
#pragma once

#include "platform/window/Geometry.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QImage>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace shelltest {

// "left,top,right,bottom", for messages.
inline std::string Text(const platform::Rect& r) {
    std::ostringstream text;
    text << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    return text.str();
}

inline bool Inside(const platform::Rect& r, const platform::Rect& area) {
    return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

// A frame of that size centred on another, then moved into the area, as the program places dialogs.
inline platform::Rect CentredIn(const platform::Rect& frame, const platform::Rect& over, const platform::Rect& area) {
    platform::Rect r{over.left + (over.Width() - frame.Width()) / 2, over.top + (over.Height() - frame.Height()) / 2, 0,
                     0};
    r.right = r.left + frame.Width();
    r.bottom = r.top + frame.Height();
    const int dx = std::max(area.left - r.left, std::min(0, area.right - r.right));
    const int dy = std::max(area.top - r.top, std::min(0, area.bottom - r.bottom));
    return platform::Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Close enough to be seen as centred: some managers centre a dialog on its owner themselves, by a
// reckoning of their own (icewm a few pixels off, metacity by the dialog's client area, half a title
// bar lower).
inline bool Near(const platform::Rect& a, const platform::Rect& b) {
    return std::abs(a.left - b.left) <= 32 && std::abs(a.top - b.top) <= 32;
}

// A virtual X server with one screen of the given size ("800x600x24"), ended with the scope. Its
// display is one of its own, never :0 and never one another server holds.
class XServer {
public:
    explicit XServer(const std::string& screen) {
        // Display numbers from 100 up, from a point of this process's own: runs side by side seldom try
        // the same one, and a number taken is refused by the server at once.
        const int first = 100 + int(getpid() % 400);
        for (int number = first; number < first + 200 && m_display.empty(); ++number) Try(number, screen);
    }
    ~XServer() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        WaitForEnd(m_pid, 5000);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // ":N", empty when the server did not start.
    const std::string& Display() const { return m_display; }
    // The server's process (to stop it, as a window system that no longer answers), -1 when none.
    pid_t Pid() const { return m_pid; }

private:
    void Try(int number, const std::string& screen) {
        int ready[2];
        if (pipe(ready) != 0) return;
        // No reset when the last client goes: a program connecting at that moment loses its connection.
        const pid_t pid = Spawn({"Xvfb", ":" + std::to_string(number), "-displayfd", std::to_string(ready[1]),
                                 "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
        close(ready[1]);
        // The server writes its display number once it takes connections; one refused ends at once.
        std::string written;
        pollfd wait{ready[0], POLLIN, 0};
        char c = 0;
        while (pid > 0 && poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') written += c;
        close(ready[0]);
        if (written == std::to_string(number)) {
            m_pid = pid;
            m_display = ":" + written;
        } else if (pid > 0) {
            kill(pid, SIGTERM);
            WaitForEnd(pid, 5000);
        }
    }

    pid_t m_pid = -1;
    std::string m_display;
};

// A connection of the test's own to an X server (DISPLAY when the name is empty).
class XConnection {
public:
    explicit XConnection(const std::string& display = std::string())
        : m_connection(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr)) {
        if (!IsOpen()) return;
        // The root's children (managers' frames, panels) and its properties: what the waits below wait for.
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, Root(), XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_connection);
    }
    ~XConnection() { xcb_disconnect(m_connection); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool IsOpen() const { return xcb_connection_has_error(m_connection) == 0; }
    xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }
    // The screen as it is now (RandR may have made it smaller or larger since the connection opened).
    platform::Rect ScreenRect() const {
        Reply<xcb_get_geometry_reply_t> root(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, Root()), nullptr));
        return root ? platform::Rect{0, 0, root->width, root->height} : platform::Rect{};
    }

    // Waits until the condition holds, looking again each time the server reports a change: of a child
    // of the root (a frame moved, mapped), of the root's properties (the work area), and of the window's
    // own geometry, mapping and properties when one is given (0: none). False when the time ran out.
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, uint32_t window = 0) const {
        if (window != 0) {
            const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &events);
            xcb_flush(m_connection);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Drain();
            if (condition()) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !IsOpen()) return false;
            // The condition's questions may have read events the server sent meanwhile: those are looked
            // at again at once (the connection's socket would not tell of them).
            if (xcb_generic_event_t* read = xcb_poll_for_queued_event(m_connection)) {
                NoteWithdrawn(*read);
                std::free(read);
                continue;
            }
            pollfd wait{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&wait, 1, int(left.count()));
        }
    }

    // Mapped and on view.
    bool IsViewable(uint32_t window) const {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The window's children, lowest in the stack first (in the order they were made where none was
    // raised since).
    std::vector<uint32_t> Children(uint32_t window) const {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree) return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return std::vector<uint32_t>(children, children + xcb_query_tree_children_length(tree.get()));
    }

    // The window's rectangle in its parent's pixels; empty when it is gone.
    platform::Rect RectInParent(uint32_t window) const {
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        return g ? platform::Rect{g->x, g->y, g->x + g->width, g->y + g->height} : platform::Rect{};
    }

    // Shown without a window manager's frame, as menus are (override-redirect) and on view.
    bool IsViewableMenu(uint32_t window) const {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        return reply && reply->override_redirect && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The window as the screen shows it, in the root's pixels: the outermost window below the root that
    // holds it (the window manager's frame around it, or the window itself without a manager), borders
    // included. Empty when the window is gone.
    platform::Rect OuterRect(uint32_t window) const {
        const xcb_window_t root = Root();
        xcb_window_t outer = window;
        for (;;) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, outer), nullptr));
            if (!tree) return platform::Rect{};
            if (tree->parent == root || tree->parent == XCB_WINDOW_NONE) break;
            outer = tree->parent;
        }
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, outer), nullptr));
        if (!g) return platform::Rect{};
        return platform::Rect{g->x, g->y, g->x + g->width + 2 * g->border_width,
                              g->y + g->height + 2 * g->border_width};
    }

    // The window's own area, without any frame, in the root's pixels.
    platform::Rect InnerRect(uint32_t window) const {
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        if (!g) return platform::Rect{};
        Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, Root(), 0, 0), nullptr));
        if (!at) return platform::Rect{};
        return platform::Rect{at->dst_x, at->dst_y, at->dst_x + g->width, at->dst_y + g->height};
    }

    // A window manager has taken the screen over (its check window is named on the root).
    bool ManagerRunning() const { return Values(Root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, 1).size() == 1; }

    // A window manager holds the screen's root, whether it says so or not (twm names no check window).
    bool RedirectHeld() const {
        Reply<xcb_get_window_attributes_reply_t> root(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, Root()), nullptr));
        return root && (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
    }

    // Puts the pointer at that point of the screen.
    void MovePointer(int x, int y) const {
        xcb_warp_pointer(m_connection, XCB_WINDOW_NONE, Root(), 0, 0, 0, 0, int16_t(x), int16_t(y));
        xcb_flush(m_connection);
    }

    // The part of the screen that windows may take, as the window manager publishes it (its panels and
    // the docks' struts left out): the screen without one.
    platform::Rect WorkArea() const {
        const std::vector<uint32_t> area = Values(Root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL, 4);
        if (area.size() != 4) return ScreenRect();
        return platform::Rect{int(area[0]), int(area[1]), int(area[0] + area[2]), int(area[1] + area[3])};
    }
    bool HasWorkArea() const { return Values(Root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL, 4).size() == 4; }

    // The frame the manager has set around the window (left, right, top, bottom); empty before.
    std::vector<uint32_t> FrameExtents(uint32_t window) const {
        return Values(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 4);
    }

    // The manager has framed the window: it lies inside a frame of the manager's, which has told its
    // extents.
    bool IsFramed(uint32_t window) const {
        return FrameExtents(window).size() == 4 && !(OuterRect(window) == InnerRect(window));
    }

    // The window's frame as the user sees it: the window with the extents its manager told around it
    // (some managers' frame windows reach further, with borders that are not drawn); the window itself
    // when no manager framed it.
    platform::Rect FrameRect(uint32_t window) const {
        const std::vector<uint32_t> extents = FrameExtents(window);
        const platform::Rect inner = InnerRect(window);
        if (extents.size() != 4 || inner.IsEmpty()) return OuterRect(window);
        return platform::Rect{inner.left - int(extents[0]), inner.top - int(extents[2]), inner.right + int(extents[1]),
                              inner.bottom + int(extents[3])};
    }

    // The base size of the window's size hints (WM_NORMAL_HINTS), as the signed numbers a manager
    // reads; {0, 0} when it gives none.
    platform::Size BaseSize(uint32_t window) const {
        const std::vector<uint32_t> hints = Values(window, "WM_NORMAL_HINTS", Atom("WM_SIZE_HINTS"), 18);
        constexpr uint32_t kBaseSizeGiven = 1U << 8;
        if (hints.size() < 17 || !(hints[0] & kBaseSizeGiven)) return platform::Size{};
        return platform::Size{int32_t(hints[15]), int32_t(hints[16])};
    }

    // The window it belongs over (WM_TRANSIENT_FOR), 0 for none.
    uint32_t TransientFor(uint32_t window) const {
        const std::vector<uint32_t> owner = Values(window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, 1);
        return owner.empty() ? 0 : owner[0];
    }

    // The picture it gives the desktop (_NET_WM_ICON): the first image's width and height, {0, 0} for none.
    platform::Size IconSize(uint32_t window) const {
        const std::vector<uint32_t> icon = Values(window, "_NET_WM_ICON", XCB_ATOM_CARDINAL, 2);
        return icon.size() == 2 ? platform::Size{int(icon[0]), int(icon[1])} : platform::Size{};
    }

    // Maximised both ways, as the manager says (_NET_WM_STATE).
    bool IsMaximised(uint32_t window) const {
        const std::vector<uint32_t> state = Values(window, "_NET_WM_STATE", XCB_ATOM_ATOM, 32);
        const auto has = [&](const char* name) {
            return std::find(state.begin(), state.end(), Atom(name)) != state.end();
        };
        return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    // Asks the manager to maximise the window or to restore it, as its title bar's button does.
    void RequestMaximised(uint32_t window, bool maximised) const {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = Atom("_NET_WM_STATE");
        message.data.data32[0] = maximised ? 1 : 0;  // add, or remove
        message.data.data32[1] = Atom("_NET_WM_STATE_MAXIMIZED_VERT");
        message.data.data32[2] = Atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        message.data.data32[3] = 2;  // from a pager or the user
        xcb_send_event(m_connection, 0, Root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

    // Sets the window's size directly, as a window manager that answers with a size of its own does.
    void SetSize(uint32_t window, int width, int height) const {
        const uint32_t values[] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(m_connection);
    }

    // Moves the window's frame to the point, as the user drags it: a manager moves the frame it gave the
    // window by its top-left (the window's gravity), without one the window itself moves.
    void MoveFrameTo(uint32_t window, int left, int top) const {
        const std::vector<uint32_t> extents = FrameExtents(window);
        const int dx = extents.size() == 4 ? int(extents[0]) : 0, dy = extents.size() == 4 ? int(extents[2]) : 0;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = Atom("_NET_MOVERESIZE_WINDOW");
        // North-west gravity, x and y given, from a pager or the user.
        message.data.data32[0] = 1 | (1 << 8) | (1 << 9) | (2 << 12);
        message.data.data32[1] = uint32_t(left);
        message.data.data32[2] = uint32_t(top);
        if (ManagerRunning()) {
            xcb_send_event(m_connection, 0, Root(),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        } else {
            const uint32_t at[] = {uint32_t(left + dx), uint32_t(top + dy)};
            xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
        }
        xcb_flush(m_connection);
    }

    // A dock of this connection's own (_NET_WM_WINDOW_TYPE_DOCK, as panels and taskbars are) at the
    // rectangle, reserving left, right, top and bottom pixels at the screen's edges along their whole
    // length (_NET_WM_STRUT_PARTIAL); shown.
    uint32_t MapDock(const platform::Rect& r, const std::array<uint32_t, 4>& strut) const {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t dock = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, dock, Root(), int16_t(r.left), int16_t(r.top),
                          uint16_t(r.Width()), uint16_t(r.Height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const xcb_atom_t type = Atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, dock, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                            1, &type);
        SetDock(dock, r, strut);
        xcb_map_window(m_connection, dock);
        xcb_flush(m_connection);
        return dock;
    }
    // The dock moved to the rectangle, reserving that strut.
    void SetDock(uint32_t dock, const platform::Rect& r, const std::array<uint32_t, 4>& strut) const {
        const platform::Rect screen = ScreenRect();
        const uint32_t rows = uint32_t(screen.bottom - 1), columns = uint32_t(screen.right - 1);
        const uint32_t partial[12] = {strut[0], strut[1], strut[2], strut[3], 0, rows, 0, rows, 0, columns, 0, columns};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, dock, Atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                            32, 12, partial);
        const uint32_t at[] = {uint32_t(r.left), uint32_t(r.top), uint32_t(r.Width()), uint32_t(r.Height())};
        xcb_configure_window(
            m_connection, dock,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, at);
        xcb_flush(m_connection);
    }

    // The X resources of the display (RESOURCE_MANAGER on the root), as xrdb sets them: "Xft.dpi:\t192\n".
    void SetResources(const std::string& text) const {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, Root(), Atom("RESOURCE_MANAGER"), XCB_ATOM_STRING, 8,
                            uint32_t(text.size()), text.data());
        xcb_flush(m_connection);
    }

    // Waits until the window shows more than one or two colours: the program has drawn it (the server
    // tells nobody else when a window draws; looked at again every 50 ms). False when the time ran out.
    bool WaitUntilDrawn(uint32_t window, int timeoutMs) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (Colours(window) >= 3) return true;
            if (std::chrono::steady_clock::now() >= until || !IsOpen()) return false;
            pollfd wait{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&wait, 1, 50);
            Drain();
        }
    }

    // Paints the screen's background in that colour (0xRRGGBB): what a window leaves undrawn shows it.
    void SetBackground(uint32_t colour) const {
        xcb_change_window_attributes(m_connection, Root(), XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(m_connection, 0, Root(), 0, 0, 0, 0);
        xcb_flush(m_connection);
    }

    // Pixels of the window's own area, as the screen shows it, in that colour (0xRRGGBB): every fourth
    // pixel of every fourth row looked at.
    int PixelsOf(uint32_t window, uint32_t colour) const {
        int count = 0;
        ForPixels(window, [&](uint32_t pixel) {
            if (pixel == colour) ++count;
            return true;
        });
        return count;
    }

    // The colours of the window as the screen shows it, up to three.
    int Colours(uint32_t window) const {
        std::vector<uint32_t> seen;
        ForPixels(window, [&](uint32_t pixel) {
            if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) seen.push_back(pixel);
            return seen.size() < 3;
        });
        return int(seen.size());
    }

    // The whole screen, as PNG.
    bool SaveScreen(const std::string& path) const {
        const platform::Rect area = ScreenRect();
        Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, Root(), 0, 0,
                                              uint16_t(area.right), uint16_t(area.bottom), ~0U),
                                nullptr));
        if (!image || image->depth != 24) return false;
        const int stride = xcb_get_image_data_length(image.get()) / area.bottom;
        QImage shot(xcb_get_image_data(image.get()), area.right, area.bottom, stride, QImage::Format_RGB32);
        return shot.copy().save(QString::fromStdString(path), "PNG");
    }

    // Asks the program that owns the window for a sign of life (_NET_WM_PING, which a window manager
    // sends) and waits for its answer: by then the program has read every event that the server sent it
    // before, the keys typed into it among them. False when no answer came in time.
    bool Ping(uint32_t window, int timeoutMs) const {
        // The answer goes to the root, to those that hear the root's own changes (as a manager does).
        const uint32_t events =
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, Root(), XCB_CW_EVENT_MASK, &events);
        const xcb_atom_t ping = Atom("_NET_WM_PING");
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = Atom("WM_PROTOCOLS");
        message.data.data32[0] = ping;
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = window;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                NoteWithdrawn(*event);
                const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
                const bool answered = (event->response_type & 0x7F) == XCB_CLIENT_MESSAGE && answer->format == 32
                                      && answer->data.data32[0] == ping && answer->data.data32[2] == window;
                std::free(event);
                if (answered) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !IsOpen()) return false;
            pollfd wait{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&wait, 1, int(left.count()));
        }
    }

    // How often the window has been withdrawn (unmapped by its program) since the connection opened, as
    // far as the waits above have heard.
    int TimesWithdrawn(uint32_t window) const {
        Drain();
        return int(std::count(m_withdrawn.begin(), m_withdrawn.end(), window));
    }
    // Forgets the windows withdrawn so far.
    void ForgetWithdrawn() const {
        Drain();
        m_withdrawn.clear();
    }

private:
    struct FreeReply {
        void operator()(void* reply) const { std::free(reply); }
    };
    template <class T>
    using Reply = std::unique_ptr<T, FreeReply>;

    // Calls `pixel` with every fourth pixel (0xRRGGBB) of every fourth row of the window as the screen
    // shows it, until it answers false.
    void ForPixels(uint32_t window, const std::function<bool(uint32_t)>& pixel) const {
        const platform::Rect r = InnerRect(window);
        const platform::Rect screen = ScreenRect();
        const int left = std::max(r.left, 0), top = std::max(r.top, 0);
        const int width = std::min(r.right, screen.right) - left, height = std::min(r.bottom, screen.bottom) - top;
        if (width <= 0 || height <= 0) return;
        Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, Root(), int16_t(left),
                                              int16_t(top), uint16_t(width), uint16_t(height), ~0U),
                                nullptr));
        if (!image || image->depth != 24) return;
        const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
        const int stride = xcb_get_image_data_length(image.get()) / height / 4;
        for (int y = 0; y < height; y += 4)
            for (int x = 0; x < width; x += 4)
                if (!pixel(pixels[y * stride + x] & 0xFFFFFF)) return;
    }

    // Takes every event that waits: the waits look at the server's state, not at the events (but for
    // the windows withdrawn).
    void Drain() const {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            NoteWithdrawn(*event);
            std::free(event);
        }
    }

    // A program withdraws a window by unmapping it and telling the root so (a synthetic UnmapNotify,
    // which reaches whoever hears the root's children, also under a manager that has framed it).
    void NoteWithdrawn(const xcb_generic_event_t& event) const {
        if (event.response_type != (XCB_UNMAP_NOTIFY | 0x80)) return;
        m_withdrawn.push_back(reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window);
    }

    xcb_atom_t Atom(const char* name) const {
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
        return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The first 32-bit values of a property of a window; empty when it is missing or of another type.
    std::vector<uint32_t> Values(xcb_window_t window, const char* name, xcb_atom_t type, uint32_t count) const {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, Atom(name), type, 0, count), nullptr));
        if (!reply || reply->type != type || reply->format != 32) return {};
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        return std::vector<uint32_t>(values, values + std::min<uint32_t>(reply->value_len, count));
    }

    xcb_connection_t* m_connection;
    mutable std::vector<uint32_t> m_withdrawn;
};

// Splits the display's screen into monitors side by side ("800x600+0+0"), as RandR shows them to the
// program and to the window managers; the first is the primary. False when xrandr refuses.
inline bool SetMonitors(const std::string& display, const std::vector<std::string>& monitors) {
    for (size_t i = 0; i < monitors.size(); ++i) {
        // RandR wants a size in millimetres too: about 96 dots to the inch.
        const std::string& m = monitors[i];
        const size_t x = m.find('x');
        const size_t plus = m.find('+');
        const int width = std::atoi(m.substr(0, x).c_str());
        const int height = std::atoi(m.substr(x + 1, plus - x - 1).c_str());
        const std::string geometry = std::to_string(width) + "/" + std::to_string(width * 254 / 960) + "x"
                                     + std::to_string(height) + "/" + std::to_string(height * 254 / 960)
                                     + m.substr(plus);
        const std::string command = "DISPLAY=" + display + " xrandr --setmonitor GBX" + std::to_string(i) + " "
                                    + geometry + (i == 0 ? " screen" : " none") + " >/dev/null";
        if (gbxtest::Run(command).exitCode != 0) return false;
    }
    return true;
}

// A window manager on the display (DISPLAY when empty) for the scope, by its name: openbox, fluxbox,
// icewm, metacity or twm; its settings and log in `home` (HOME must name it). Ready once it has taken the
// screen and published its work area (twm: once it holds the screen).
class WindowManager {
public:
    explicit WindowManager(const std::string& display = std::string(), const std::string& name = "openbox",
                           const std::string& home = std::string()) {
        std::unique_ptr<gbxtest::ScopedEnvironment> onDisplay;
        if (!display.empty()) onDisplay = std::make_unique<gbxtest::ScopedEnvironment>("DISPLAY", display);
        std::vector<std::string> command = {name};
        if (name == "openbox") command.push_back("--sm-disable");
        if (name == "fluxbox" && !home.empty()) {
            // Its style's wallpaper would call for a wallpaper setter, and without one a message window
            // would open over the screen.
            std::filesystem::create_directories(home + "/.fluxbox");
            gbxtest::WriteText(home + "/.fluxbox/overlay", "background: unset\n");
            command = {"fluxbox", "-log", home + "/fluxbox.log"};
        }
        if (name == "twm" && !home.empty()) {
            // twm has the user place by hand each window that names no place of its own (xsm's), holding
            // the whole server meanwhile: such windows are placed for them. Its settings as they come
            // otherwise.
            gbxtest::WriteText(home + "/.twmrc", ReadFile("/etc/X11/twm/system.twmrc") + "\nRandomPlacement\n");
        }
        if (name == "metacity") command.push_back("--replace");
        XConnection x(display);
        m_pid = Spawn(command);
        // twm says nothing of itself: it is ready once it holds the screen.
        const bool tells = name != "twm";
        x.WaitUntil([&] { return !x.IsOpen() || (tells ? x.ManagerRunning() && x.HasWorkArea() : x.RedirectHeld()); },
                    20000);
    }
    ~WindowManager() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        WaitForEnd(m_pid, 5000);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool Running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

// The windows on view of a program of the toolkit's (those that give its process id, as the toolkit's
// do), by xdotool's search.
inline std::vector<std::string> ProgramWindows(pid_t program) {
    std::vector<std::string> ids;
    std::istringstream found(
        gbxtest::Run("xdotool search --onlyvisible --pid " + std::to_string(program) + " 2>/dev/null").output);
    for (std::string id; found >> id;) ids.push_back(id);
    return ids;
}

// A session manager (xsm) on the display for the scope, in a home of the test's own (HOME must name
// it, and XDG_RUNTIME_DIR the folder where its clients look for its key): it keeps its sessions there
// (xsm's "Default") and writes its log, telling each message it sends or gets, to `home`/xsm.log as it
// goes (a line at a time, for a new session).
// A new session is ready once it has started and published its address, which the programs of the
// session connect to (SESSION_MANAGER); a session saved before starts its programs again instead.
class SessionManager {
public:
    explicit SessionManager(const std::string& home, bool restore = false) : m_home(home) {
        // The new session's only program tells the address it was started with.
        const std::string told = home + "/session-manager";
        gbxtest::WriteText(home + "/tell-address.sh",
                           "printf %s \"$SESSION_MANAGER\" > " + gbxtest::Quote(told) + "\n");
        gbxtest::WriteText(home + "/.xsmstartup", "sh " + home + "/tell-address.sh\n");
        // A line at a time, but where it starts the saved session's programs: stdbuf's library, which
        // they would get preloaded too, is refused by the sanitizers.
        const std::string xsm = restore ? "xsm" : "stdbuf -oL xsm";
        m_pid = Spawn({"sh", "-c", "exec " + xsm + " -session Default -verbose >\"$0\" 2>&1", home + "/xsm.log"});
        if (restore) return;
        gbxtest::PumpUntil(
            [&] {
                m_address = ReadFile(told);
                return !m_address.empty() || !Running();
            },
            20000);
    }
    ~SessionManager() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            WaitForEnd(m_pid, 5000);
        }
        // xsm leaves its socket in the shared folder of such sockets ("unix/host:/tmp/.ICE-unix/N").
        std::istringstream addresses(m_address);
        std::error_code ec;
        for (std::string address; std::getline(addresses, address, ',');)
            if (address.rfind("unix/", 0) == 0 && address.find(':') != std::string::npos)
                std::filesystem::remove(address.substr(address.find(':') + 1), ec);
    }
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // SESSION_MANAGER for the programs of the session; empty when xsm did not start.
    const std::string& Address() const { return m_address; }
    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }
    // Logs the session out as at the system's shutdown (SIGTERM: fast, no interaction, each program
    // saving its state, then told to end); xsm ends once every program of the session has ended.
    bool LogOut() const { return m_pid > 0 && kill(m_pid, SIGTERM) == 0; }
    // Logs the session out as a user does from xsm's window: Shutdown, "With Checkpoint", the session's
    // name typed in the box that asks how, then its Shutdown button, with the box's own choices (both
    // kinds of saving; every program may ask its user, one at a time). Empty once done, else the step
    // that could not be done.
    std::string LogOutAsking(const XConnection& x) const { return Shutdown(x, true); }
    // The same with the box's interaction "Errors": every program may tell its user of an error only.
    std::string LogOutTellingErrorsOnly(const XConnection& x) const { return Shutdown(x, true, true); }
    // Ends the session from xsm's window without saving anything: Shutdown, "Immediately" (every
    // program told at once that the session ends, nobody asked to save).
    std::string LogOutImmediately(const XConnection& x) const { return Shutdown(x, false); }
    // Waits for xsm's box that tells which programs did not save (a program that cancelled the logout, or
    // whose save failed), then answers its OK as a user does. Empty once done, else the step that could
    // not be done.
    std::string AcknowledgeSaveFailure(const XConnection& x) const {
        std::string box;
        gbxtest::PumpUntil([&] { return !(box = FirstWindow("--name '^Save Failure$'")).empty(); }, 20000);
        if (box.empty() || !Run("windowactivate --sync " + box)) return "no box telling of a failed save";
        const std::vector<uint32_t> inBox = x.Children(uint32_t(std::stoul(box)));
        if (inBox.size() != 1) return "the box holds no form";
        // OK is at the lower left.
        const uint32_t ok = Corner(x, x.Children(inBox[0]), true, false);
        if (ok == 0 || !Run("mousemove --sync --window " + std::to_string(ok) + " 5 5 click 1"))
            return "OK not clicked";
        if (!gbxtest::PumpUntil([&] { return FirstWindow("--name '^Save Failure$'").empty(); }, 20000))
            return "the box stayed";
        return std::string();
    }
    // Waits for xsm's end: its wait status, or -1 when it had to be killed.
    int WaitForItsEnd(int timeoutMs) {
        const int status = WaitForEnd(m_pid, timeoutMs);
        m_pid = -1;
        return status;
    }
    // What xsm has logged so far.
    std::string Log() const { return ReadFile(m_home + "/xsm.log"); }
    // Waits until xsm's log tells that many messages of that text (at least); false when they did not come.
    bool WaitForLog(const std::string& text, int count = 1, int timeoutMs = 20000) const {
        return gbxtest::PumpUntil([&] { return Count(text) >= count; }, timeoutMs);
    }
    // How often xsm's log tells the text.
    int Count(const std::string& text) const {
        const std::string log = Log();
        int found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        return found;
    }
    // A property that the saved session keeps of its program (the session's only one), value by value,
    // as xsm keeps it in the session's file (.XSM-<name>): RestartCommand, Program. Empty when none was
    // saved.
    std::vector<std::string> SavedProperty(const std::string& name) const {
        std::vector<std::string> values;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_home, ec)) {
            if (entry.path().filename().string().rfind(".XSM-", 0) != 0) continue;
            std::istringstream lines(ReadFile(entry.path().string()));
            bool inProperty = false;
            for (std::string line; std::getline(lines, line);) {
                if (line == name) {
                    inProperty = true;
                } else if (inProperty && !line.empty() && line[0] == '\t') {
                    values.push_back(line.substr(1));
                } else if (inProperty && line != "LISTofARRAY8" && line != "ARRAY8") {
                    break;
                }
            }
        }
        return values;
    }
    std::vector<std::string> RestartCommand() const { return SavedProperty("RestartCommand"); }

private:
    // xsm's Shutdown menu, its entry "With Checkpoint" (saving) or "Immediately", as LogOutAsking and
    // LogOutImmediately tell; with `errorsOnly`, the interaction "Errors" chosen in the box.
    std::string Shutdown(const XConnection& x, bool saving, bool errorsOnly = false) const {
        const std::string main = FirstWindow("--classname '^xsm$'");
        // On top, where other windows may have covered it.
        if (main.empty() || !Run("windowactivate --sync " + main)) return "xsm's window not found";
        // Its four buttons, two by two: Shutdown is the lower right one.
        const std::vector<uint32_t> form = x.Children(uint32_t(std::stoul(main)));
        if (form.size() != 1) return "xsm's window holds no form";
        const uint32_t shutdown = Corner(x, x.Children(form[0]), true, true);
        if (shutdown == 0) return "no Shutdown button";
        const auto menus = [&x] {
            std::vector<uint32_t> shown;
            for (const uint32_t window : x.Children(x.Root()))
                if (x.IsViewableMenu(window)) shown.push_back(window);
            return shown;
        };
        const std::vector<uint32_t> before = menus();
        if (!Run("mousemove --sync --window " + std::to_string(shutdown) + " 10 10 mousedown 1"))
            return "Shutdown not pressed";
        // Its menu, whose entries are "With Checkpoint" and "Immediately": released on one.
        uint32_t menu = 0;
        x.WaitUntil(
            [&] {
                for (const uint32_t window : menus())
                    if (std::find(before.begin(), before.end(), window) == before.end()) menu = window;
                return menu != 0;
            },
            10000);
        if (menu == 0) return "no menu";
        const int entry = x.RectInParent(menu).Height() * (saving ? 1 : 3) / 4;
        if (!Run("mousemove --sync --window " + std::to_string(menu) + " 20 " + std::to_string(entry) + " mouseup 1"))
            return "no entry chosen";
        if (!saving) return std::string();
        std::string box;
        gbxtest::PumpUntil([&] { return !(box = FirstWindow("--name '^Shutdown$'")).empty(); }, 10000);
        if (box.empty() || !Run("windowactivate --sync " + box)) return "no box asking how";
        const std::vector<uint32_t> inBox = x.Children(uint32_t(std::stoul(box)));
        if (inBox.size() != 1) return "the box holds no form";
        const std::vector<uint32_t> parts = x.Children(inBox[0]);
        // The name's field is at the upper right, the Shutdown button at the lower left.
        const uint32_t name = Corner(x, parts, false, true), go = Corner(x, parts, true, false);
        if (name == 0 || go == 0) return "the box's parts not found";
        if (!Run("mousemove --sync --window " + std::to_string(name) + " 5 5 click 1 key ctrl+a ctrl+k type Default"))
            return "the name not typed";
        if (errorsOnly) {
            // The rows of the box: the name, the save types, the interaction styles (a label, then None,
            // Errors and Any), the buttons.
            std::vector<int> rows;
            for (const uint32_t part : parts) rows.push_back(x.RectInParent(part).top);
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            if (rows.size() != 4) return "the box's rows not found";
            std::vector<std::pair<int, uint32_t>> styles;
            for (const uint32_t part : parts)
                if (x.RectInParent(part).top == rows[2]) styles.emplace_back(x.RectInParent(part).left, part);
            std::sort(styles.begin(), styles.end());
            if (styles.size() != 4
                || !Run("mousemove --sync --window " + std::to_string(styles[2].second) + " 5 5 click 1"))
                return "\"Errors\" not chosen";
        }
        if (!Run("mousemove --sync --window " + std::to_string(go) + " 10 10 click 1")) return "Shutdown not clicked";
        return std::string();
    }

    static bool Run(const std::string& xdotool) { return gbxtest::Run("xdotool " + xdotool).exitCode == 0; }
    // The id of the first window on view that xdotool finds so; empty when none.
    static std::string FirstWindow(const std::string& search) {
        std::string id = gbxtest::Run("xdotool search --onlyvisible " + search + " 2>/dev/null | head -n 1").output;
        id.erase(id.find_last_not_of("\n") + 1);
        return id;
    }
    // The window in the lowest (else the highest) row among them, and in that row the one furthest
    // right (else left); 0 for none.
    static uint32_t Corner(const XConnection& x, const std::vector<uint32_t>& windows, bool lowest, bool rightmost) {
        uint32_t found = 0;
        platform::Rect best;
        for (const uint32_t window : windows) {
            const platform::Rect r = x.RectInParent(window);
            const bool row = lowest ? r.top > best.top : r.top < best.top;
            const bool column = rightmost ? r.left > best.left : r.left < best.left;
            if (found == 0 || row || (r.top == best.top && column)) {
                found = window;
                best = r;
            }
        }
        return found;
    }

    std::string m_home;
    pid_t m_pid = -1;
    std::string m_address;
};

}  // namespace shelltest
