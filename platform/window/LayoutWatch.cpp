#include "platform/window/LayoutWatch.h"

#include "platform/window/Application.h"
#include "platform/window/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>

#if QT_CONFIG(xcb)
#include <xcb/xcbext.h>  // xcb_poll_for_reply
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

// Calls `changed` once the loop runs again each time a screen comes, goes, or changes its size, place
// or available area.
void WatchScreens(QObject* context, const std::function<void()>& changed) {
    const auto watch = [context, changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, context, changed, Qt::QueuedConnection);
        QObject::connect(screen, &QScreen::availableGeometryChanged, context, changed, Qt::QueuedConnection);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, context, [watch, changed](QScreen* screen) {
        watch(screen);
        changed();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, context, changed, Qt::QueuedConnection);
}

}  // namespace

Rect ScreenRectOf(const QScreen& screen) {
    const QRect r = screen.geometry();
    if (!r.isEmpty()) return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
    const Rect server = KeptDesktopLayout(ToolkitMonitors()).screen;
    const double ratio = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
    return Rect{0, 0, int(server.Width() / ratio), int(server.Height() / ratio)};
}

#if QT_CONFIG(xcb)

namespace {

using x11::Reply;

// The toolkit's screens as it has them, in its own pixels: what the program's windows are placed by.
std::vector<QRect> ScreenGeometries() {
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->geometry());
    return screens;
}

bool SameMonitors(const std::vector<Rect>& a, const std::vector<Rect>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool SamePanel(const DesktopPanel& a, const DesktopPanel& b) {
    const auto same = [](const DesktopPanel::Span& x, const DesktopPanel::Span& y) {
        return x.first == y.first && x.last == y.last;
    };
    return a.window == b.window && a.rect == b.rect && a.left == b.left && a.right == b.right && a.top == b.top
           && a.bottom == b.bottom && same(a.leftSpan, b.leftSpan) && same(a.rightSpan, b.rightSpan)
           && same(a.topSpan, b.topSpan) && same(a.bottomSpan, b.bottomSpan);
}

bool SameLayout(const DesktopLayout& a, const DesktopLayout& b) {
    return a.screen == b.screen && a.hasWorkArea == b.hasWorkArea && (!a.hasWorkArea || a.workArea == b.workArea)
           && std::equal(a.panels.begin(), a.panels.end(), b.panels.begin(), b.panels.end(), SamePanel);
}

bool Has(const std::vector<xcb_window_t>& windows, xcb_window_t window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// Hears, on an X connection of its own, of the changes that may change the layout, and keeps the layout
// until one comes. Its own connection: selecting the root's children's changes on the toolkit's would
// make the toolkit look at its monitors again at every move of any window.
// What it hears is kept small, as other programs' windows may move, map and unmap all the time: under a
// manager (which publishes the work area and lists its clients on the root) only the root's properties
// (as the toolkit hears them), the panels and the manager's check window; without one, also the root's
// children, whose moves are passed over without a request and taken in batches; a window known to hold
// no strut that moves is most likely dragged, and the root's children are not heard for a while from
// its first move. Heard on a thread of its own: the program's loop wakes only for a change that may
// move the work area. The one receiver of the changes of the work area hears of each once, from here,
// whatever hears of it first: the manager's property, the toolkit's screens, the desktop's windows.
class LayoutWatch : public QObject, public QAbstractNativeEventFilter {
public:
    static LayoutWatch& Instance() {
        // Lives until the process ends, as the toolkit's application object does.
        static LayoutWatch* watch = new LayoutWatch;
        return *watch;
    }

    const DesktopLayout& Layout(const std::vector<Rect>& monitors) {
        std::unique_lock<std::mutex> lock(m_lock);
        // The listener hears of what was taken here, and of the events the connection holds now.
        bool tellListener = TakeEvents();
        if (m_own == nullptr || m_stale || !SameMonitors(monitors, m_monitors)) {
            tellListener = true;
            // Marked first: a change heard while reading is read again next time.
            m_stale = false;
            m_monitors = monitors;
            WatchRoot();
            std::vector<uint32_t> plain;
            m_layout = ReadDesktopLayout(
                monitors.size(), [this](const std::vector<uint32_t>& windows) { WatchStruts(windows); }, &plain);
            // Their moves are a drag's from the first, as those of a window found plain when it maps.
            m_plain.insert(m_plain.end(), plain.begin(), plain.end());
            std::sort(m_plain.begin(), m_plain.end());
            m_plain.erase(std::unique(m_plain.begin(), m_plain.end()), m_plain.end());
            m_walked = !(monitors.size() == 1 && m_layout.hasWorkArea);
            WatchPanels();
            if (!m_toldSet) {
                m_toldSet = true;
                m_told = m_layout;
                m_toldScreens = ScreenGeometries();
            }
        }
        lock.unlock();
        if (tellListener) WakeListener();
        return m_layout;
    }

    std::function<void()> changed;

private:
    // Events of the root's children come in floods (a window dragged): taken this long after the first.
    static constexpr int kBatchMs = 100;
    // A batch with this many moves of other windows is a flood: the root's children are not heard for a
    // while (twice as long each time the flood goes on, up to the last), and the root's children are
    // looked at after it (a dock that came meanwhile is followed then).
    static constexpr int kFlood = 20;
    static constexpr int kFirstQuietMs = 2000;
    static constexpr int kLastQuietMs = 16000;
    // A change that may move the work area is read again once the changes that come with it are in.
    static constexpr int kSettleMs = 50;
    // A manager publishes its work area for the screen's new size a moment after the server has it: a
    // change of the screens has settled once it has, or once it has had this long.
    static constexpr int kManagerAreaMs = 1000;

    LayoutWatch() {
        // What it posts changes nothing on view until the layout does, which moves the program's windows.
        HideFromIdleWork(this);
        m_settle = new QTimer(this);
        m_settle->setSingleShot(true);
        HideFromIdleWork(m_settle);
        connect(m_settle, &QTimer::timeout, this, [this] { Settled(); });
        WatchScreens(this, [this] { Settle(); });
        xcb_connection_t* toolkit = x11::Connection();
        if (toolkit == nullptr) return;
        // The toolkit's display: DISPLAY, as it opened it.
        xcb_connection_t* own = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(own) != 0) {
            xcb_disconnect(own);
            return;
        }
        m_own = own;
        for (const char* name : {"_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_NET_SUPPORTING_WM_CHECK",
                                 "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT", "_NET_CLIENT_LIST"})
            m_atoms.push_back(x11::Atom(toolkit, name));
        m_root = x11::Root(toolkit);
        if (const Reply<xcb_get_geometry_reply_t> root{
                xcb_get_geometry_reply(own, xcb_get_geometry(own, m_root), nullptr)})
            m_rootSize = Size{root->width, root->height};
        m_oursBase = xcb_get_setup(toolkit)->resource_id_base;
        m_oursMask = xcb_get_setup(toolkit)->resource_id_mask;
        WatchRoot();
        // The root's properties are heard on the toolkit's connection, which hears them anyway: a manager
        // changes several at each map of any window.
        qGuiApp->installNativeEventFilter(this);
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wake < 0) return;  // heard of only when the layout is asked for
        // Neither joined nor stopped: it lives as long as the process, as the watch does; it posts
        // nothing once the process ends.
        std::thread([this] { Listen(); }).detach();
        static LayoutWatch* self = this;
        std::atexit([] {
            const std::lock_guard<std::mutex> lock(self->m_lock);
            self->m_ending = true;
        });
    }

    // Takes the events as they come; the batches and the whiles of quiet run out here.
    void Listen() {
        using Clock = std::chrono::steady_clock;
        const int fd = xcb_get_file_descriptor(m_own);
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_ending) {
            // A server that has gone leaves the layout as it was last read.
            if (xcb_connection_has_error(m_own) != 0) {
                m_stale = true;
                return;
            }
            Clock::time_point now = Clock::now();
            if (m_batching && now >= m_batchEnd) {
                m_batching = false;
                m_moves = 0;
                TakeEvents();
                if (!m_quiet) {
                    // A flood is heard no more for a while; a trickle starts the whiles afresh.
                    if (m_moves >= kFlood)
                        BeQuiet();
                    else
                        m_quietMs = kFirstQuietMs;
                }
            }
            if (m_quiet && now >= m_quietEnd) {
                // Heard again from now on; what came meanwhile is among the root's children now.
                m_quiet = false;
                SelectRoot();
                m_tree = xcb_query_tree(m_own, m_root);
                m_treeAsked = true;
                xcb_flush(m_own);
                m_heard.start();
            }
            if (!m_batching) {
                // Until nothing is left, what an answer read brought along included; a strut asked for is
                // answered within the batch, and taken before the events read with it.
                bool came = false;
                while (TakeEvents()) came = true;
                if (came && m_children && !m_quiet) {
                    m_batching = true;
                    m_batchEnd = Clock::now() + std::chrono::milliseconds(kBatchMs);
                }
            }
            now = Clock::now();
            int timeoutMs = -1;
            const auto until = [&](Clock::time_point end) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
                const int ms = int(std::clamp<int64_t>(left, 0, kLastQuietMs));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            };
            if (m_batching) until(m_batchEnd);
            if (m_quiet) until(m_quietEnd);
            // The connection's events wait while a batch gathers.
            pollfd waits[2] = {{m_batching ? -1 : fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            lock.unlock();
            while (poll(waits, 2, timeoutMs) < 0 && errno == EINTR) {
            }
            uint64_t told = 0;
            if ((waits[1].revents & POLLIN) != 0) (void)!read(m_wake, &told, sizeof told);
            lock.lock();
        }
    }

    // The layout may have changed: read again once the changes that come with it are in.
    void Settle() {
        if (!m_settle->isActive()) m_settle->start(kSettleMs);
    }

    // The receiver hears of the screens and the layout once they are other than when it last heard, or
    // than when the layout was first asked for (nothing was fitted to them before), and once the server's
    // screen was resized (a screen that grows and shrinks again within the while may leave a window moved
    // meanwhile outside it).
    void Settled() {
        if (!m_toldSet) return;
        const std::vector<QRect> screens = ScreenGeometries();
        Layout(ToolkitMonitors());
        // Other screens: the manager's area for them is awaited, unless it came with them.
        const bool rescreened = m_rescreened || screens != m_toldScreens || !(m_layout.screen == m_told.screen);
        if (rescreened && m_layout.hasWorkArea && !m_managerArea && !m_awaitingManagerArea) {
            m_awaitingManagerArea = true;
            m_settle->start(kManagerAreaMs);
            return;
        }
        m_awaitingManagerArea = false;
        m_managerArea = false;
        m_rescreened = false;
        if (!rescreened && SameLayout(m_layout, m_told)) return;
        m_toldScreens = screens;
        m_told = m_layout;
        if (changed) changed();
    }

    // The listener looks again at once: the program took events, or asked on the connection.
    void WakeListener() const {
        if (m_wake < 0) return;
        const uint64_t one = 1;
        (void)!write(m_wake, &one, sizeof one);
    }

    // On the program's loop, unless the process ends.
    template <typename Call>
    void Post(Call&& call) {
        if (!m_ending) QMetaObject::invokeMethod(this, std::forward<Call>(call), Qt::QueuedConnection);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const xcb_property_notify_event_t* change = x11::PropertyChangeOf(type, message);
        if (change == nullptr || change->window != m_root) return false;
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!RootChanges(change->atom)) return false;
        m_stale = true;
        if (change->atom == AtomOf(0)) {
            m_managerArea = true;
            if (m_awaitingManagerArea) m_settle->start(kSettleMs);
        }
        Settle();
        return false;
    }

    // A property of the root's that the layout is read from. The manager's list of its clients tells of
    // new panels where panels are looked for.
    bool RootChanges(xcb_atom_t atom) const {
        if (atom == AtomOf(5)) return m_walked;
        return atom == AtomOf(0) || atom == AtomOf(1) || atom == AtomOf(2);
    }

    xcb_atom_t AtomOf(size_t i) const { return m_atoms[i]; }
    // A window of the toolkit's connection: the program's own, whose moves it knows.
    bool IsOurs(xcb_window_t window) const { return (window & ~m_oursMask) == m_oursBase; }
    bool IsStrutAtom(xcb_atom_t atom) const { return atom == AtomOf(3) || atom == AtomOf(4); }

    // The root's size; its children only while no manager lists them, and the manager's check window,
    // whose going ends the manager's work area.
    void WatchRoot() {
        xcb_connection_t* c = x11::Connection();
        if (m_own == nullptr || c == nullptr) return;
        const bool managed = x11::ManagerRunning(c);
        m_children = !managed;
        SelectRoot();
        const std::vector<uint32_t> check = x11::Property(c, m_root, AtomOf(2), XCB_ATOM_WINDOW, 1);
        const xcb_window_t manager = managed && !check.empty() ? check[0] : xcb_window_t(XCB_WINDOW_NONE);
        if (manager != m_manager && manager != XCB_WINDOW_NONE) {
            const uint32_t its = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(m_own, manager, XCB_CW_EVENT_MASK, &its);
        }
        m_manager = manager;
        // In effect before the layout is read on the toolkit's connection: a change after it is heard.
        std::free(xcb_get_input_focus_reply(m_own, xcb_get_input_focus(m_own), nullptr));
    }

    void SelectRoot() {
        uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (m_children && !m_quiet) events |= XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        if (events == m_rootEvents) return;
        m_rootEvents = events;
        xcb_change_window_attributes(m_own, m_root, XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_own);
    }

    // The root's children are not heard for a while (twice as long when they flood again soon after
    // they are heard again); then they are looked at once.
    void BeQuiet() {
        if (m_heard.isValid() && m_heard.elapsed() >= kFirstQuietMs) m_quietMs = kFirstQuietMs;
        m_quiet = true;
        SelectRoot();
        m_quietEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_quietMs);
        m_quietMs = std::min(m_quietMs * 2, kLastQuietMs);
    }

    // The root's children after a while they were not heard: those not known to hold no strut are asked
    // for theirs (a dock mapped meanwhile is followed then).
    void TakeTree() {
        void* reply = nullptr;
        if (xcb_poll_for_reply(m_own, m_tree.sequence, &reply, nullptr) == 0) return;
        m_treeAsked = false;
        const Reply<xcb_query_tree_reply_t> tree(static_cast<xcb_query_tree_reply_t*>(reply));
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) AskStrut(children[i]);
    }

    // A strut set on any of the windows from now on, before their struts are read: a change after
    // the read is heard, one before it is read. Asked once for each window.
    void WatchStruts(const std::vector<uint32_t>& windows) {
        if (m_own == nullptr) return;
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        bool asked = false;
        // A window gone meanwhile answers with an error, taken with the events.
        for (xcb_window_t window : windows) {
            if (std::binary_search(m_watched.begin(), m_watched.end(), window)) continue;
            xcb_change_window_attributes(m_own, window, XCB_CW_EVENT_MASK, &events);
            asked = true;
        }
        m_watched.assign(windows.begin(), windows.end());
        std::sort(m_watched.begin(), m_watched.end());
        // Those known to hold no strut, among the windows there are now.
        std::vector<xcb_window_t> plain;
        for (xcb_window_t window : m_plain)
            if (std::binary_search(m_watched.begin(), m_watched.end(), window)) plain.push_back(window);
        m_plain = std::move(plain);
        if (asked) std::free(xcb_get_input_focus_reply(m_own, xcb_get_input_focus(m_own), nullptr));
    }

    // Each panel's place and its going as well, and the frame it lies in.
    void WatchPanels() {
        if (m_own == nullptr) return;
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        m_panels.clear();
        for (const DesktopPanel& panel : m_layout.panels) {
            xcb_change_window_attributes(m_own, panel.window, XCB_CW_EVENT_MASK, &events);
            m_panels.push_back(panel.window);
        }
        xcb_flush(m_own);
    }

    // A window of the root's that was not known (or put into `frame`): its strut is asked without
    // waiting for the answer.
    void AskStrut(xcb_window_t window, xcb_window_t frame = XCB_WINDOW_NONE) {
        if (Has(m_plain, window) || Has(m_panels, window)) return;
        for (const Asked& a : m_asked)
            if (a.window == window) return;
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_own, window, XCB_CW_EVENT_MASK, &events);
        m_asked.push_back(Asked{window, frame, xcb_get_property(m_own, 0, window, AtomOf(3), XCB_ATOM_CARDINAL, 0, 12),
                                xcb_get_property(m_own, 0, window, AtomOf(4), XCB_ATOM_CARDINAL, 0, 4)});
        xcb_flush(m_own);
    }

    // The answers to AskStrut that are in: a window with a strut changes the layout.
    bool TakeAnswers() {
        bool strut = false;
        size_t done = 0;
        for (; done < m_asked.size(); ++done) {
            const Asked& a = m_asked[done];
            // The second asked is answered after the first: with it in, both are.
            void* plain = nullptr;
            if (xcb_poll_for_reply(m_own, a.plain.sequence, &plain, nullptr) == 0) break;
            const Reply<xcb_get_property_reply_t> plainReply(static_cast<xcb_get_property_reply_t*>(plain));
            void* partial = nullptr;
            xcb_poll_for_reply(m_own, a.partial.sequence, &partial, nullptr);
            const Reply<xcb_get_property_reply_t> partialReply(static_cast<xcb_get_property_reply_t*>(partial));
            if (!StrutOf(partialReply.get(), plainReply.get()).empty()) {
                strut = true;
                continue;
            }
            m_plain.push_back(a.window);
            if (a.frame != XCB_WINDOW_NONE)
                m_holderFrames.erase(std::remove(m_holderFrames.begin(), m_holderFrames.end(), a.frame),
                                     m_holderFrames.end());
        }
        m_asked.erase(m_asked.begin(), m_asked.begin() + ptrdiff_t(done));
        return strut;
    }

    // Takes what the server has sent, without asking it anything; whether anything came.
    bool TakeEvents() {
        if (m_own == nullptr) return false;
        bool resized = false, stale = false;
        std::vector<xcb_generic_event_t*> events;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_own)) events.push_back(event);
        // The answers read with the events first: the moves of a window just found to hold no strut
        // are a drag's.
        if (m_treeAsked) TakeTree();
        if (!m_asked.empty() && TakeAnswers()) stale = true;
        m_plainMoved = false;
        for (xcb_generic_event_t* event : events) {
            if (Changes(*event)) stale = true;
            // The screen's size, which the toolkit may not take for a change of its screens (RandR
            // leaves no monitor lit); RandR tells of the root at other changes too.
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                if (configure->window == m_root && configure->window == configure->event
                    && (configure->width != m_rootSize.width || configure->height != m_rootSize.height)) {
                    m_rootSize = Size{configure->width, configure->height};
                    resized = true;
                }
            }
            std::free(event);
        }
        // A window that holds no strut moves: most likely dragged. A dock that comes meanwhile is found
        // once the root's children are heard again (not where a manager frames windows unannounced: a
        // new frame holds no strut itself).
        if (m_plainMoved && m_children && !m_quiet && !m_framed) BeQuiet();
        if (resized) {
            m_stale = true;
            Post([this] {
                m_rescreened = true;
                Settle();
            });
        } else if (stale) {
            m_stale = true;
            Post([this] { Settle(); });
        }
        // A server that has gone leaves the layout as it was last read.
        if (xcb_connection_has_error(m_own) != 0) m_stale = true;
        return !events.empty();
    }

    bool Changes(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                if (change.window == m_root) return false;
                if (!IsStrutAtom(change.atom)) return false;
                m_plain.erase(std::remove(m_plain.begin(), m_plain.end(), change.window), m_plain.end());
                return true;
            }
            case XCB_CONFIGURE_NOTIFY: {
                // A window's move or resize matters only when it is a panel (or the frame holding one,
                // which a manager moves with it: the panel hears that as well).
                const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
                if (Has(m_panels, configure.window)) return true;
                if (configure.event != m_root || configure.window == m_root || IsOurs(configure.window)) return false;
                ++m_moves;
                if (Has(m_plain, configure.window)) m_plainMoved = true;
                return false;
            }
            case XCB_MAP_NOTIFY: {
                const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
                if (map.event == m_root && !Has(m_panels, map.window)) {
                    // A window of the root's that may hold a strut, or lie around one that does.
                    AskStrut(map.window);
                    return m_walked && Has(m_holderFrames, map.window);
                }
                return true;
            }
            case XCB_UNMAP_NOTIFY: {
                const auto& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
                return Has(m_panels, unmap.window) || Has(m_holderFrames, unmap.window);
            }
            case XCB_DESTROY_NOTIFY: {
                const auto& destroy = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
                m_plain.erase(std::remove(m_plain.begin(), m_plain.end(), destroy.window), m_plain.end());
                m_holderFrames.erase(std::remove(m_holderFrames.begin(), m_holderFrames.end(), destroy.window),
                                     m_holderFrames.end());
                return destroy.window == m_manager || Has(m_panels, destroy.window);
            }
            case XCB_REPARENT_NOTIFY: {
                // A window put into a frame by a manager that does not say it runs (twm): its frame is
                // mapped and unmapped in its place.
                const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
                if (reparent.parent != m_root) m_framed = true;
                if (reparent.parent != m_root && !Has(m_plain, reparent.window)) {
                    m_holderFrames.push_back(reparent.parent);
                    AskStrut(reparent.window, reparent.parent);
                }
                return Has(m_panels, reparent.window);
            }
            default:
                return false;
        }
    }

    struct Asked {
        xcb_window_t window;
        xcb_window_t frame;
        xcb_get_property_cookie_t partial;
        xcb_get_property_cookie_t plain;
    };

    xcb_connection_t* m_own = nullptr;
    // Guards what follows but the layout as read and told, which only the program's loop uses.
    std::mutex m_lock;
    int m_wake = -1;  // an event counter that wakes the listener
    bool m_ending = false;
    QTimer* m_settle = nullptr;
    bool m_batching = false;  // the root's children's events gather until the batch ends
    std::chrono::steady_clock::time_point m_batchEnd;
    std::chrono::steady_clock::time_point m_quietEnd;  // the root's children heard again
    xcb_window_t m_root = XCB_WINDOW_NONE;
    Size m_rootSize;  // as last heard
    xcb_window_t m_manager = XCB_WINDOW_NONE;
    uint32_t m_rootEvents = 0;
    bool m_children = false;  // the root's children are heard (no manager lists them)
    bool m_quiet = false;     // but not for now: they flood
    int m_moves = 0;          // moves of other windows heard
    int m_quietMs = kFirstQuietMs;
    QElapsedTimer m_heard;      // since the root's children are heard again
    bool m_plainMoved = false;  // among the events taken, a window known to hold no strut moved
    bool m_framed = false;      // a window was put into a frame of the root's
    uint32_t m_oursBase = 0;    // the ids of the program's own windows
    uint32_t m_oursMask = 0;
    bool m_treeAsked = false;
    xcb_query_tree_cookie_t m_tree{};
    bool m_walked = true;  // the layout was read from the desktop's windows, not the manager's area
    std::vector<xcb_atom_t> m_atoms;
    std::vector<xcb_window_t> m_panels;
    std::vector<xcb_window_t> m_watched;       // sorted: their property changes are heard
    std::vector<xcb_window_t> m_plain;         // known to hold no strut
    std::vector<xcb_window_t> m_holderFrames;  // frames around a window that may hold a strut
    std::vector<Asked> m_asked;
    bool m_stale = true;
    std::vector<Rect> m_monitors;
    DesktopLayout m_layout;
    bool m_toldSet = false;
    DesktopLayout m_told;                // as last told to the receiver
    std::vector<QRect> m_toldScreens;    // the toolkit's screens as last told
    bool m_managerArea = false;          // the manager published its work area while the change settles
    bool m_awaitingManagerArea = false;  // the screens changed: the manager's work area for them is awaited
    bool m_rescreened = false;           // the server's screen was resized while it settles
};

}  // namespace

const DesktopLayout& KeptDesktopLayout(const std::vector<Rect>& monitors) {
    return LayoutWatch::Instance().Layout(monitors);
}

void WatchDesktopLayout(std::function<void()> changed) {
    if (qGuiApp != nullptr) LayoutWatch::Instance().changed = std::move(changed);
}

#else

const DesktopLayout& KeptDesktopLayout(const std::vector<Rect>&) {
    static const DesktopLayout none;
    return none;
}

void WatchDesktopLayout(std::function<void()> changed) {
    if (qGuiApp != nullptr) WatchScreens(qGuiApp, std::move(changed));
}

#endif

}  // namespace platform
