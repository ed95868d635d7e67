/*
 * Gives the window layer the toolkit's own xcb connection and the few reads it makes on it.
 * Connection finds it through the toolkit's native X11 interface, and every other call takes it as
 * given. Atom interns names once per connection. Property and PropertyValues read 32-bit values of
 * a requested type, and ManagerRunning uses both to see that a window manager's check window names
 * itself.
 */
#include "platform/window/X11.h"

#if QT_CONFIG(xcb)

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace platform::x11 {

xcb_connection_t* Connection() {
    if (qGuiApp == nullptr) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* c) {
    // The toolkit opens the display's default screen, as the program's windows use.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    // One connection per process: the toolkit's.
    static std::map<std::string, xcb_atom_t> known;
    static xcb_connection_t* of = nullptr;
    // Atoms belong to one server, so a different connection empties the cache.
    if (of != c) {
        known.clear();
        of = c;
    }
    const auto found = known.find(name);
    if (found != known.end()) return found->second;
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // A failed reply or XCB_ATOM_NONE is not kept, so a later call asks the server again.
    if (atom != XCB_ATOM_NONE) known[name] = atom;
    return atom;
}

std::vector<uint32_t> PropertyValues(const xcb_get_property_reply_t* reply, xcb_atom_t type) {
    if (reply == nullptr || reply->type != type || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes, four for each value: a 12-byte value gives 3 entries.
    const int length = xcb_get_property_value_length(reply) / 4;
    return std::vector<uint32_t>(values, values + std::max(length, 0));
}

std::vector<uint32_t> Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                               uint32_t count) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, count), nullptr));
    return PropertyValues(reply.get(), type);
}

bool ManagerRunning(xcb_connection_t* c) {
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> manager = Property(c, Root(c), check, XCB_ATOM_WINDOW, 1);
    // The check window must name itself: one that has gone leaves a stale root property that no
    // longer reads back the same.
    return manager.size() == 1 && Property(c, manager[0], check, XCB_ATOM_WINDOW, 1) == manager;
}

const xcb_property_notify_event_t* PropertyChangeOf(const QByteArray& type, const void* message) {
    if (type != "xcb_generic_event_t" || message == nullptr) return nullptr;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks events sent by another client, so it is masked off to let
    // those match too.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return nullptr;
    return static_cast<const xcb_property_notify_event_t*>(message);
}

}  // namespace platform::x11

#endif
