// The desktop's layout on a real X server without a window manager: a dock mapped, changed and
// unmapped while the program runs changes the work area at once, and a window's resizes cost the server
// no more however many other windows it holds; and under each window manager (and none), each change of
// the work area reaches the program's windows once.
#include "platform/window/Application.h"
#include "platform/window/Window.h"
#include "platform/window/WorkAreas.h"
#include "platform/window/X11.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetDriver.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <signal.h>
#include <sys/types.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Rect;

std::string Text(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + ","
           + std::to_string(r.bottom);
}

// Another client of the server: its windows are none of the program's.
class OtherClient {
public:
    OtherClient() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(m_c); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool IsOpen() const { return xcb_connection_has_error(m_c) == 0; }
    xcb_connection_t* Connection() const { return m_c; }
    Rect Screen() const {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        return Rect{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    }

    xcb_window_t Create(const Rect& r) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_window_t window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(r.left), int16_t(r.top),
                          uint16_t(r.Width()), uint16_t(r.Height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        // Placed where it stands (a manager such as twm would have the user place it).
        uint32_t hints[18] = {1 | 2};  // USPosition, USSize
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        return window;
    }

    // A strut reserving `bottom` pixels at the screen's bottom, along the screen's whole width; in both
    // forms, as docks set it for managers that read only the older one (fluxbox).
    void SetBottomStrut(xcb_window_t window, uint32_t bottom) {
        const uint32_t strut[12] = {0, 0, 0, bottom, 0, 0, 0, 0, 0, 0, 0, uint32_t(Screen().right - 1)};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                            12, strut);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
    }

    // What a desktop's dock says it is: a manager neither frames nor places it.
    void SetDockType(xcb_window_t window) {
        const xcb_atom_t dock = Atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &dock);
    }

    void Map(xcb_window_t window) { xcb_map_window(m_c, window); }
    void Unmap(xcb_window_t window) { xcb_unmap_window(m_c, window); }
    void Resize(xcb_window_t window, int width, int height) {
        const uint32_t size[] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(m_c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    }
    void Move(xcb_window_t window, int left, int top) {
        const uint32_t at[] = {uint32_t(left), uint32_t(top)};
        xcb_configure_window(m_c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    }
    // Whether any client (the program among them) is told of the maps and moves of the root's children:
    // the root's selections of every client together.
    bool SomeoneHearsTheRootsChildren() const {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, root), nullptr);
        const bool heard = reply != nullptr && (reply->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) != 0;
        std::free(reply);
        return heard;
    }
    // Put into a frame by a window manager.
    bool IsFramed(xcb_window_t window) const {
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
        const bool framed = reply != nullptr && reply->parent != reply->root;
        std::free(reply);
        return framed;
    }
    bool IsViewable(xcb_window_t window) const {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }
    // The work area a window manager publishes on the root (_NET_WORKAREA, for the current desktop),
    // empty when none is published.
    Rect PublishedWorkArea() {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const std::vector<uint32_t> current = Values(root, Atom("_NET_CURRENT_DESKTOP"), 1);
        const std::vector<uint32_t> areas = Values(root, Atom("_NET_WORKAREA"), 4 * 64);
        size_t at = current.empty() ? 0 : size_t(current[0]) * 4;
        if (at + 4 > areas.size()) at = 0;
        if (areas.size() < at + 4) return Rect{};
        return Rect{int(areas[at]), int(areas[at + 1]), int(areas[at] + areas[at + 2]),
                    int(areas[at + 1] + areas[at + 3])};
    }
    // The manager has set the frame it gives the window (_NET_FRAME_EXTENTS).
    bool HasFrameExtents(xcb_window_t window) { return Values(window, Atom("_NET_FRAME_EXTENTS"), 4).size() == 4; }
    // Waits until the server has done everything asked so far.
    void Sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    // The 32-bit values of a window's property (at most `count`); empty when it has none.
    std::vector<uint32_t> Values(xcb_window_t window, xcb_atom_t name, uint32_t count) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, name, XCB_ATOM_CARDINAL, 0, count), nullptr);
        std::vector<uint32_t> values;
        if (reply != nullptr && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL) {
            const auto* first = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(first, first + std::min<uint32_t>(reply->value_len, count));
        }
        std::free(reply);
        return values;
    }

    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_connection_t* m_c;
};

// The number of requests the program has sent the server so far: the sequence number of one more.
unsigned RequestsSent() {
    xcb_connection_t* c = platform::x11::Connection();
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(c);
    xcb_discard_reply(c, cookie.sequence);
    return cookie.sequence;
}

class DesktopLayoutRealWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gbxtest::OnRealDisplay()) GTEST_SKIP() << "runs on an X server as platform_window_tests.RealWindows";
        ASSERT_TRUE(platform::StartWindowSystem());
        ASSERT_TRUE(other.IsOpen());
        screen = other.Screen();
    }

    OtherClient other;
    Rect screen;
};

TEST_F(DesktopLayoutRealWindows, ADockMappedChangedAndUnmappedChangesTheWorkAreaAtOnce) {
    EXPECT_EQ(Text(platform::WorkAreaFor(screen)), Text(screen));
    // Taller than the band it reserves, as docks that zoom their icons are.
    const xcb_window_t dock = other.Create(Rect{0, screen.bottom - 200, screen.right, screen.bottom});
    other.SetBottomStrut(dock, 48);
    other.Map(dock);
    other.Sync();
    const Rect less48{0, 0, screen.right, screen.bottom - 48};
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return platform::WorkAreaFor(screen) == less48; }))
        << Text(platform::WorkAreaFor(screen));

    other.SetBottomStrut(dock, 64);
    other.Sync();
    const Rect less64{0, 0, screen.right, screen.bottom - 64};
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return platform::WorkAreaFor(screen) == less64; }))
        << Text(platform::WorkAreaFor(screen));

    other.Unmap(dock);
    other.Sync();
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return platform::WorkAreaFor(screen) == screen; }))
        << Text(platform::WorkAreaFor(screen));
}

// Another program that drags its window around floods whoever hears the root's children with its moves:
// without a manager (which would list its clients on the root) the program hears them to find docks that
// come, but stops hearing them while the flood lasts; a dock that comes meanwhile is still followed.
TEST_F(DesktopLayoutRealWindows, AFloodOfAnotherProgramsMovesIsNotHeardAndADockThatComesIsStillFollowed) {
    EXPECT_EQ(Text(platform::WorkAreaFor(screen)), Text(screen));
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return other.SomeoneHearsTheRootsChildren(); }))
        << "docks that come are heard of";
    const xcb_window_t moving = other.Create(Rect{0, 0, 100, 80});
    other.Map(moving);
    int moves = 0;
    const auto drag = [&] {
        for (int i = 0; i < 10 && moves < 200000; ++i, ++moves) other.Move(moving, moves % 400, 100 + moves % 50);
        other.Sync();
    };
    EXPECT_TRUE(gbxtest::PumpUntil([&] {
        drag();
        return !other.SomeoneHearsTheRootsChildren();
    })) << "still told of every move after "
        << moves;

    const xcb_window_t dock = other.Create(Rect{0, screen.bottom - 48, screen.right, screen.bottom});
    other.SetBottomStrut(dock, 48);
    other.Map(dock);
    const Rect less48{0, 0, screen.right, screen.bottom - 48};
    EXPECT_TRUE(gbxtest::PumpUntil([&] {
        drag();
        return platform::WorkAreaFor(screen) == less48;
    })) << Text(platform::WorkAreaFor(screen));
    other.Unmap(dock);
    other.Sync();
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return platform::WorkAreaFor(screen) == screen; }))
        << Text(platform::WorkAreaFor(screen));
}

// Another program's window known to hold no strut that moves is being dragged: its moves are not heard
// from the first few on, while the program's own window moving (which it knows of) stops nothing.
TEST_F(DesktopLayoutRealWindows, AnotherWindowsDragIsNotHeardFromItsFirstMovesButTheProgramsOwnMovesAre) {
    platform::Window window(platform::WindowKind::Main);
    window.SetClientSize(platform::Size{200, 150});
    window.Show();
    const auto id = xcb_window_t(window.Widget()->winId());
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return other.IsViewable(id); }));
    EXPECT_EQ(Text(platform::WorkAreaFor(screen)), Text(screen));
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return other.SomeoneHearsTheRootsChildren(); }));
    // The program's own window, moved as often as a drag moves a window, for a while.
    for (int i = 1; i <= 60; ++i) {
        for (int step = 0; step < 4; ++step) other.Move(id, 10 + i * 5 + step, 10 + i * 3);
        other.Sync();
        gbxtest::PumpFor(5);
    }
    gbxtest::PumpFor(300);
    EXPECT_TRUE(other.SomeoneHearsTheRootsChildren()) << "still hears once the program's own window has moved";

    const xcb_window_t moving = other.Create(Rect{300, 300, 400, 380});
    other.Map(moving);
    other.Sync();
    // Its map heard, and the answer that it holds no strut in.
    gbxtest::PumpFor(300);
    ASSERT_TRUE(other.SomeoneHearsTheRootsChildren());
    constexpr int kFewMoves = 5;
    for (int i = 1; i <= kFewMoves; ++i) other.Move(moving, 300 + i, 300);
    other.Sync();
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return !other.SomeoneHearsTheRootsChildren(); }, 1000))
        << "still told of every move after " << kFewMoves;
}

// The windows looked at that hold no strut, shown or hidden, are told apart from those that hold one
// (a hidden dock may show later): the moves of the first are a drag's.
TEST_F(DesktopLayoutRealWindows, TheWindowsLookedAtThatHoldNoStrutAreTold) {
    const xcb_window_t shown = other.Create(Rect{0, 0, 50, 50});
    const xcb_window_t hidden = other.Create(Rect{60, 0, 110, 50});
    const xcb_window_t dock = other.Create(Rect{0, screen.bottom - 30, screen.right, screen.bottom});
    const xcb_window_t hiddenDock = other.Create(Rect{0, 0, screen.right, 30});
    other.SetBottomStrut(dock, 30);
    other.SetBottomStrut(hiddenDock, 30);
    other.Map(shown);
    other.Map(dock);
    other.Sync();
    std::vector<uint32_t> plain;
    // Two monitors: the panels are looked for whatever the manager publishes.
    const platform::DesktopLayout layout = platform::ReadDesktopLayout(2, nullptr, &plain);
    const auto has = [&](xcb_window_t window) { return std::find(plain.begin(), plain.end(), window) != plain.end(); };
    EXPECT_TRUE(has(shown));
    EXPECT_TRUE(has(hidden));
    EXPECT_FALSE(has(dock));
    EXPECT_FALSE(has(hiddenDock));
    ASSERT_EQ(layout.panels.size(), 1U);
    EXPECT_EQ(layout.panels[0].window, dock);
    for (xcb_window_t window : {shown, hidden, dock, hiddenDock}) xcb_destroy_window(other.Connection(), window);
    other.Sync();
}

// Another program that moves its window all the time, and unmaps and maps it again, is no concern of the
// program's loop: it neither wakes it nor runs the idle work (updating menus and buttons, which costs
// more than hearing of the moves).
TEST_F(DesktopLayoutRealWindows, AnotherProgramsMovesAndMapsNeitherWakeTheLoopNorRunIdleWork) {
    EXPECT_EQ(Text(platform::WorkAreaFor(screen)), Text(screen));
    // Heard of again after any flood an earlier test made.
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return other.SomeoneHearsTheRootsChildren(); }, 40000));
    int passes = 0;
    platform::SetIdleHandler([&] { ++passes; });
    std::atomic<bool> stop{false};
    std::thread mover([&] {
        OtherClient client;
        // Far from the pointer (the screen's middle), which would hear it come and go.
        const xcb_window_t moving = client.Create(Rect{0, 0, 100, 80});
        client.Map(moving);
        client.Sync();
        for (int i = 1; !stop; ++i) {
            client.Move(moving, i % 200, i % 70);
            if (i % 100 == 0) {
                client.Unmap(moving);
                client.Map(moving);
            }
            client.Sync();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    // The program's own loop, as it waits at rest.
    int wakes = 0;
    QEventLoop loop;
    const QMetaObject::Connection counting =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++wakes; });
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    stop = true;
    mover.join();
    platform::SetIdleHandler(nullptr);
    EXPECT_LE(passes, 1);
    // Nor does it wake the loop: the end of the wait does.
    EXPECT_LE(wakes, 2);
}

// A window resized again and again, as a drag resizes it, costs the server the same few requests (the
// program redraws it) beside a thousand windows of another program (a desktop's worth of them) as on an
// empty screen: none of them is a look at those windows.
TEST_F(DesktopLayoutRealWindows, AResizeCostsNoMoreBesideAThousandOtherWindows) {
    platform::Window window(platform::WindowKind::Main);
    window.SetClientSize(platform::Size{300, 200});
    window.Show();
    QWidget* widget = window.Widget();
    const auto id = xcb_window_t(widget->winId());
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return other.IsViewable(id) && widget->size() == QSize(300, 200); }));
    // The requests of a series of resizes, the desktop as it is read first (its window's own mapping
    // heard: the server has sent that by the time another client sees it mapped).
    const auto resize = [&](const QSize& size) {
        other.Resize(id, size.width(), size.height());
        other.Sync();
        EXPECT_TRUE(gbxtest::PumpUntil([&] { return widget->size() == size; }));
    };
    const auto requestsOfResizes = [&](int count) {
        resize(QSize(300, 200));
        platform::WorkAreaFor(screen);
        const unsigned before = RequestsSent();
        for (int i = 1; i <= count; ++i) resize(QSize(300 + i * 3, 200 + i * 2));
        return RequestsSent() - before - 1;
    };
    constexpr int kResizes = 30;
    const unsigned alone = requestsOfResizes(kResizes);
    // In the screen's far corner, which the window never reaches: nothing of it is covered.
    for (int i = 0; i < 1000; ++i)
        other.Map(other.Create(Rect{screen.right - 20, screen.bottom - 20, screen.right, screen.bottom}));
    other.Sync();
    const unsigned beside = requestsOfResizes(kResizes);
    RecordProperty("alone", int(alone));
    RecordProperty("beside", int(beside));
    EXPECT_LE(beside, alone + kResizes) << "on an empty screen " << alone << " requests";
}

// A top-level window that counts the times it is told to fit itself again, and keeps the work area it
// would fit itself to at the last.
class CountingWindow : public platform::Window {
public:
    explicit CountingWindow(const Rect& screen) : platform::Window(platform::WindowKind::Main), m_screen(screen) {}
    int told = 0;
    Rect toldArea;

protected:
    void OnFrameTold() override {
        ++told;
        toldArea = platform::WorkAreaFor(m_screen);
    }

private:
    Rect m_screen;
};

// A window manager by its name on the display, for the scope ("none": none); its settings and log in a
// home folder of its own.
class ManagerOnDisplay {
public:
    explicit ManagerOnDisplay(const std::string& name) {
        if (name == "none") return;
        const std::string command = name == "openbox" ? "openbox --sm-disable" : name;
        const gbxtest::CommandResult started = gbxtest::Run("HOME=" + gbxtest::Quote(m_home.Path()) + " " + command
                                                            + " >/dev/null 2>&1 </dev/null & echo $!");
        m_pid = pid_t(std::atoi(started.output.c_str()));
    }
    ~ManagerOnDisplay() {
        if (m_pid > 0) kill(m_pid, SIGTERM);
    }
    ManagerOnDisplay(const ManagerOnDisplay&) = delete;
    ManagerOnDisplay& operator=(const ManagerOnDisplay&) = delete;
    bool Started() const { return m_pid > 0; }

private:
    gbxtest::TempDir m_home;
    pid_t m_pid = -1;
};

class WorkAreaChangeRealWindows : public DesktopLayoutRealWindows, public ::testing::WithParamInterface<const char*> {};

// Each change of the work area (a dock that comes, grows and goes, a screen that shrinks and grows)
// reaches the program's windows once, whoever hears of it: the manager's work area, the toolkit's
// screens, the desktop's windows.
TEST_P(WorkAreaChangeRealWindows, EachChangeReachesTheWindowsOnce) {
    const std::string name = GetParam();
    if (name != "none" && !gbxtest::HaveCommand(name))
        GTEST_SKIP() << name << " is installed by scripts/install-deps.sh";
    if (!gbxtest::HaveCommand("xrandr")) GTEST_SKIP() << "xrandr is installed by scripts/install-deps.sh";
    // A window already on view when the manager starts: it is framed once the manager has started.
    const xcb_window_t before = other.Create(Rect{0, 0, 40, 40});
    other.Map(before);
    other.Sync();
    const ManagerOnDisplay manager(name);
    if (name != "none") {
        ASSERT_TRUE(manager.Started());
        ASSERT_TRUE(gbxtest::PumpUntil([&] { return other.IsFramed(before); })) << name << " starts";
    }
    xcb_destroy_window(other.Connection(), before);
    other.Sync();
    CountingWindow window(screen);
    window.SetPlacementRect(Rect{200, 150, 500, 350});
    window.Show();
    const auto id = xcb_window_t(window.Widget()->winId());
    // On view, under a manager framed, and told of the frame where the manager sets one: placed without
    // asking the manager's frame, the window hears of it once, as the manager sets it.
    ASSERT_TRUE(gbxtest::PumpUntil([&] {
        return other.IsViewable(id) && (name == "none" || other.IsFramed(id))
               && (!other.HasFrameExtents(id) || window.told > 0);
    }));
    // The manager's own panels.
    const Rect base = platform::WorkAreaFor(screen);
    const auto withDock = [&](int height) {
        return Rect{base.left, base.top, base.right, std::min(base.bottom, screen.bottom - height)};
    };

    const xcb_window_t dock = other.Create(Rect{0, screen.bottom - 48, screen.right, screen.bottom});
    other.SetDockType(dock);
    other.SetBottomStrut(dock, 48);
    const auto resize = [&](const char* size) { gbxtest::Run(std::string("xrandr --fb ") + size + " 2>/dev/null"); };
    struct Step {
        const char* name;
        std::function<void()> change;
        std::function<bool(const Rect&)> changed;  // the work area it leaves
    };
    const std::vector<Step> steps = {
        {"a dock comes", [&] { other.Map(dock); }, [&](const Rect& area) { return area == withDock(48); }},
        {"the dock grows", [&] { other.SetBottomStrut(dock, 64); },
         [&](const Rect& area) { return area == withDock(64); }},
        {"the dock goes", [&] { other.Unmap(dock); }, [&](const Rect& area) { return area == base; }},
        {"the screen shrinks", [&] { resize("640x480"); },
         [&](const Rect& area) { return area.right == 640 && area.bottom <= 480; }},
        {"the screen grows", [&] { resize("800x600"); }, [&](const Rect& area) { return area == base; }},
    };
    // A manager that publishes a work area publishes one for each change: the program tells its windows
    // once it has taken that one in (for other screens it waits for it).
    const bool publishes = !other.PublishedWorkArea().IsEmpty();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        window.told = 0;
        step.change();
        other.Sync();
        // The change as the manager publishes it, where it publishes one, and the window told of it.
        Rect published;
        const auto reached = [&] {
            if (publishes) {
                published = other.PublishedWorkArea();
                if (!step.changed(published)) return false;
            }
            return window.told > 0 && step.changed(window.toldArea) && (!publishes || window.toldArea == published);
        };
        EXPECT_TRUE(gbxtest::PumpUntil(reached))
            << "told " << window.told << " of " << Text(window.toldArea) << ", published " << Text(published);
        EXPECT_EQ(window.told, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, WorkAreaChangeRealWindows,
                         ::testing::Values("none", "openbox", "icewm", "metacity", "fluxbox", "twm"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
