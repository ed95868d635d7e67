#include "platform/window/DesktopFrame.h"

#include "platform/window/X11.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

#if QT_CONFIG(xcb)

namespace {

// Some window managers answer only after a moment; none that answers at all takes longer.
constexpr std::chrono::milliseconds kAnswerWait{300};

using x11::Connection;
using x11::Property;
using x11::Reply;

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) { return x11::Atom(c, name); }

// A window manager runs and says it answers frame requests.
bool ManagerAnswersFrameRequests(xcb_connection_t* c, xcb_window_t root, xcb_atom_t request) {
    if (!x11::ManagerRunning(c)) return false;
    const std::vector<uint32_t> supported = Property(c, root, InternAtom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
    return std::find(supported.begin(), supported.end(), request) != supported.end();
}

// Left, right, top, bottom in the display's pixels, rounded up to the toolkit's: what is fitted with
// them then lies inside whatever the scale.
FrameMargins Scaled(const QWidget& window, const std::vector<uint32_t>& values) {
    const double ratio = window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1.0;
    const auto scaled = [ratio](uint32_t value) {
        return int(std::ceil(double(std::min<uint32_t>(value, 1U << 16)) / ratio));
    };
    return FrameMargins{scaled(values[0]), scaled(values[2]), scaled(values[1]), scaled(values[3])};
}

}  // namespace

bool AskFrameMargins(const QWidget* like, FrameMargins& margins) {
    if (like == nullptr || !like->isWindow()) return false;
    xcb_connection_t* c = Connection();
    if (c == nullptr) return false;
    // The manager frames a window by what it says of itself (its type, its decorations): the flags say it.
    QWidget window(nullptr, like->windowFlags());
    window.resize(64, 64);  // never shown: no size a screen cannot hold
    const auto id = xcb_window_t(window.winId());
    const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!geometry) return false;
    const xcb_atom_t request = InternAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = InternAtom(c, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE
        || !ManagerAnswersFrameRequests(c, geometry->root, request))
        return false;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(c, 0, geometry->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);

    // The answer is a property of the window: left, right, top, bottom in the display's pixels.
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    std::vector<uint32_t> values;
    while ((values = Property(c, id, extents, XCB_ATOM_CARDINAL, 4)).size() != 4) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    margins = Scaled(window, values);
    return true;
}

bool ToldFrameMargins(const QWidget* window, FrameMargins& margins) {
    xcb_connection_t* c = Connection();
    if (window == nullptr || !window->isWindow() || c == nullptr || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    const std::vector<uint32_t> values =
        Property(c, xcb_window_t(window->winId()), InternAtom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
    if (values.size() != 4) return false;
    margins = Scaled(*window, values);
    return true;
}

namespace {

// Sees the toolkit's X events before the toolkit does: a frame set on one of the program's windows is
// passed on once the loop has handled what came with it (the move into the frame among it).
class ToldFrameWatch : public QAbstractNativeEventFilter {
public:
    std::function<void(QWidget*)> told;

    static ToldFrameWatch& Instance() {
        // Lives until the process ends, as the toolkit's application object does.
        static ToldFrameWatch* watch = [] {
            auto* created = new ToldFrameWatch;
            qGuiApp->installNativeEventFilter(created);
            return created;
        }();
        return *watch;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const xcb_property_notify_event_t* change = x11::PropertyChangeOf(type, message);
        if (change == nullptr || change->state != XCB_PROPERTY_NEW_VALUE) return false;
        if (change->atom != Atom(m_extents, "_NET_FRAME_EXTENTS")) return false;
        QWidget* window = QWidget::find(WId(change->window));
        if (window == nullptr || !window->isWindow()) return false;
        QTimer::singleShot(0, window, [this, window] {
            if (told) told(window);
        });
        return false;
    }

private:
    static xcb_atom_t Atom(xcb_atom_t& known, const char* name) {
        if (known == XCB_ATOM_NONE) {
            if (xcb_connection_t* c = Connection()) known = InternAtom(c, name);
        }
        return known;
    }
    xcb_atom_t m_extents = XCB_ATOM_NONE;
};

}  // namespace

void WatchToldFrames(std::function<void(QWidget* window)> told) {
    if (Connection() == nullptr) return;
    ToldFrameWatch::Instance().told = std::move(told);
}

bool ServerPosition(const QWidget& window, QPoint& at) {
    xcb_connection_t* c = Connection();
    if (c == nullptr || !window.isWindow() || !window.testAttribute(Qt::WA_WState_Created)) return false;
    if (window.devicePixelRatioF() != 1.0) return false;
    const Reply<xcb_translate_coordinates_reply_t> to(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window.winId()), x11::Root(c), 0, 0), nullptr));
    if (!to) return false;
    at = QPoint(to->dst_x, to->dst_y);
    return true;
}

bool ManagerMaximisesWindows() {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return true;
    return ManagerAnswersFrameRequests(c, x11::Root(c), InternAtom(c, "_NET_WM_STATE_MAXIMIZED_VERT"));
}

#else

bool AskFrameMargins(const QWidget*, FrameMargins&) { return false; }
bool ToldFrameMargins(const QWidget*, FrameMargins&) { return false; }
void WatchToldFrames(std::function<void(QWidget*)>) {}
bool ServerPosition(const QWidget&, QPoint&) { return false; }
bool ManagerMaximisesWindows() { return true; }

#endif

}  // namespace platform
