#pragma once
// Inside the layer: the toolkit's own X connection and the few requests the layer makes on it
// (atoms, 32-bit properties). Every call answers nothing without an X11 display.
#include <QtGui/qtguiglobal.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

namespace platform::x11 {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The toolkit's X connection; null without an X11 display.
xcb_connection_t* Connection();
xcb_window_t Root(xcb_connection_t* c);
// The atom of that name, asked once per connection and kept.
xcb_atom_t Atom(xcb_connection_t* c, const char* name);
// The 32-bit values of a property (at most `count`); empty when it is missing or of another type.
std::vector<uint32_t> Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                               uint32_t count);
// The same from a reply asked for ahead (several asked at once cost one round trip).
std::vector<uint32_t> PropertyValues(const xcb_get_property_reply_t* reply, xcb_atom_t type);
// A window manager runs: its check window still names itself (one that has gone leaves the root's
// properties behind).
bool ManagerRunning(xcb_connection_t* c);
// The event a native event filter is handed, when it is a property's change on the toolkit's
// connection; null otherwise.
const xcb_property_notify_event_t* PropertyChangeOf(const QByteArray& type, const void* message);

}  // namespace platform::x11

#endif
