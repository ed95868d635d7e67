// The program itself on X servers, its main window looked at from outside as the user sees it: a stored
// placement damaged in any way still gives a window on the screen of a useful size; under a window
// manager the whole frame, title bar and borders, lies in the work area of the window's monitor on
// screens of several sizes and scales, on a first run and with a stored placement larger than the
// screen, also under a manager that sets the frame only once the window is shown (fluxbox, whose
// toolbar takes the bottom of the screen), under one started after the program, once a stored
// maximised window is restored, and on two monitors with a panel on one of them; a placement that fits
// stays where it is over restarts there; and a scaled desktop, or a size the program never asked for,
// never makes the window larger than its monitor, nor keeps the program from ending on a signal; nor
// does a scale make the import chooser larger than the work area. Every size beyond the work area is
// answered, the window drawn whole at each step, and a screen that shrinks brings the window back into
// it each time, the placement stored at the end being the one the window has.
// Screenshots are saved in the suite's build folder.
#include "platform/window/DialogTemplate.h"
#include "platform/window/Window.h"
#include "resources/ResourceIds.h"
#include "resources/Resources.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/app/shell/VirtualScreen.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WidgetDriver.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace {

using cardtest::CCardEnvironment;
using platform::Rect;
using shelltest::Inside;
using shelltest::Text;

// The least useful size of the main window: half the main form each way, in the pixels of the
// toolkit's font, which this test shares with the program on the same display.
platform::Size LeastUsefulSize() {
    resources::RegisterProgramResources();
    const platform::DialogTemplate* form = platform::FindDialogTemplate(IDD_MAIN_FORM);
    if (form == nullptr) return platform::Size{};
    platform::Window probe;
    const Rect half = probe.DialogUnitsToPixels(Rect{0, 0, form->units.width / 2, form->units.height / 2});
    return platform::Size{half.Width(), half.Height()};
}

// The resident memory of a process, in bytes; 0 when it is gone.
long ResidentBytes(pid_t pid) {
    const std::string status = shelltest::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6) * 1024;
}

// A screen of its own, a window manager framing the main window (or none), and the program started on a
// first run or with a stored placement.
struct FrameCase {
    const char* name;
    const char* screen;
    const char* stored;   // null: the first run
    const char* scale;    // QT_SCALE_FACTOR, or null
    const char* manager;  // null: none
    bool grows = false;   // stored smaller than the least useful size: the window inside the frame grows to it
};

class ProgramPlacementRealWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gbxtest::OnRealDisplay()) GTEST_SKIP() << "runs on an X server as app_shell_tests.RealWindows";
    }

    // The settings of a run after the first (a file version is stored), with that placement; none at
    // all for a first run.
    void StorePlacement(const char* position, bool maximised = false) {
        std::filesystem::create_directories(env.Dir().File("config/Corvane"));
        std::filesystem::remove(shelltest::SettingsFile(env));
        if (position == nullptr) return;
        gbxtest::WriteText(shelltest::SettingsFile(env),
                           std::string("[Version]\nFileVersion=1.0.0.0\n[Window]\nPosition=") + position
                               + "\nMaximized=" + (maximised ? "1" : "0") + "\n");
    }

    // The placement stored at the end, empty when none is.
    Rect StoredPlacement() const {
        const std::string settings = shelltest::ReadFile(shelltest::SettingsFile(env));
        const size_t at = settings.find("\nPosition=");
        Rect r;
        if (at == std::string::npos
            || std::sscanf(settings.c_str() + at + 10, "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) != 4)
            return Rect{};
        return r;
    }

    // Starts the program and waits until its start-up has completed; its main window's id, or 0 when
    // it ended before (a sanitizer's report) or took too long.
    uint32_t Start() {
        std::filesystem::remove(lockFile);
        child = shelltest::Spawn({GBX_PROGRAM});
        EXPECT_GT(child, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(45);
        while (child > 0 && std::chrono::steady_clock::now() < until) {
            const std::vector<uint8_t> id = gbxtest::ReadBytes(lockFile);
            uint32_t window = 0;
            if (id.size() == sizeof window) std::memcpy(&window, id.data(), sizeof window);
            if (window != 0) return window;
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                ADD_FAILURE() << "the program ended during start-up: " << status;
                child = -1;
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    // Ends the program as a signal does; whether it ended cleanly within the time.
    bool End(int signal = SIGTERM, int withinMs = 30000) {
        if (child <= 0) return false;
        kill(child, signal);
        const int status = shelltest::WaitForEnd(child, withinMs);
        child = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Waits until the window is on view and, under a window manager, framed (the manager has put it in
    // a frame and told the frame's extents), and the frame as the user sees it meets the expectation;
    // that frame then. Looked at again at each change the server reports (the frame placed, moved,
    // resized, its extents set); a wide margin for a busy machine. The frame at the end all the same
    // when it never meets it.
    static Rect WhenShown(const shelltest::XConnection& x, uint32_t window, bool managed,
                          const std::function<bool(const Rect&)>& expected = nullptr) {
        x.WaitUntil(
            [&] {
                if (!x.IsViewable(window)) return false;
                if (managed && !x.IsFramed(window)) return false;
                return !expected || expected(x.FrameRect(window));
            },
            20000, window);
        return x.IsViewable(window) ? x.FrameRect(window) : Rect{};
    }

    void TearDown() override { End(); }

    // The whole frame, title bar and borders, lies inside the work area; without a window manager the
    // window itself fills the screen. The screenshot is gbx-frame-<name>.png.
    void ShowsTheWholeFrameInTheWorkArea(const FrameCase& c) {
        SCOPED_TRACE(c.name);
        if (c.manager != nullptr && !gbxtest::HaveCommand(c.manager)) {
            ADD_FAILURE() << c.manager << " is installed by scripts/install-deps.sh";
            return;
        }
        // Asked on the suite's own display, which outlives the screens the tests make.
        const platform::Size least = LeastUsefulSize();
        shelltest::XServer server(c.screen);
        ASSERT_FALSE(server.Display().empty()) << "Xvfb starts";
        gbxtest::ScopedEnvironment display("DISPLAY", server.Display());
        gbxtest::ScopedEnvironment scale("QT_SCALE_FACTOR", c.scale);
        std::unique_ptr<shelltest::WindowManager> manager;
        if (c.manager != nullptr) {
            manager = StartManager(c.manager, server.Display());
            ASSERT_TRUE(manager->Running());
        }
        shelltest::XConnection x(server.Display());
        ASSERT_TRUE(x.IsOpen());
        const Rect screen = x.ScreenRect();
        if (std::string(c.manager != nullptr ? c.manager : "") == "fluxbox") {
            // Its toolbar is there once the work area leaves it out.
            EXPECT_TRUE(x.WaitUntil([&] { return x.WorkArea().bottom < screen.bottom; }, 10000))
                << "the toolbar takes its room: " << Text(x.WorkArea());
        }
        const Rect area = x.WorkArea();
        StorePlacement(c.stored);
        const uint32_t window = Start();
        ASSERT_NE(window, 0u);
        const Rect frame =
            WhenShown(x, window, c.manager != nullptr, [&](const Rect& outer) { return Inside(outer, area); });
        const Rect inner = x.InnerRect(window);
        x.WaitUntilDrawn(window, 10000);
        x.SaveScreen(gbxtest::ScreenshotPath(std::string("gbx-frame-") + c.name + ".png"));
        ASSERT_FALSE(frame.IsEmpty()) << "the main window is on view";
        EXPECT_TRUE(Inside(frame, area)) << "frame " << Text(frame) << " in the work area " << Text(area);
        if (c.grows) {
            EXPECT_GE(inner.Width(), least.width) << Text(inner);
            EXPECT_GE(inner.Height(), least.height) << Text(inner);
        }
        if (c.manager != nullptr) {
            EXPECT_GT(frame.Height(), inner.Height()) << "framed: " << Text(frame) << " around " << Text(inner);
        } else {
            EXPECT_TRUE(Inside(frame, screen)) << Text(frame);
            EXPECT_GE(frame.Width(), screen.Width() - 1) << "the window itself fills the screen: " << Text(frame);
            EXPECT_GE(frame.Height(), screen.Height() - 1) << "the window itself fills the screen: " << Text(frame);
        }
        EXPECT_TRUE(End()) << "ends cleanly";
    }

    // A screen of that size on an X server of its own, named by DISPLAY, with the window manager of that
    // name (or none), and a connection to it.
    struct ScreenOfItsOwn {
        ScreenOfItsOwn(const char* size, const char* manager, const std::string& home)
            : server(size), display("DISPLAY", server.Display()), x(server.Display()) {
            if (manager != nullptr && x.IsOpen())
                running = std::make_unique<shelltest::WindowManager>(server.Display(), manager, home);
        }
        shelltest::XServer server;
        gbxtest::ScopedEnvironment display;
        shelltest::XConnection x;
        std::unique_ptr<shelltest::WindowManager> running;
    };
    std::unique_ptr<ScreenOfItsOwn> OpenScreen(const char* size, const char* manager) {
        std::filesystem::create_directories(env.Dir().File("home"));
        return std::make_unique<ScreenOfItsOwn>(size, manager, env.Dir().File("home"));
    }

    // The window manager by its name, on the display; its settings and log stay in the test's folder.
    std::unique_ptr<shelltest::WindowManager> StartManager(const std::string& name, const std::string& display) {
        std::filesystem::create_directories(env.Dir().File("home"));
        return std::make_unique<shelltest::WindowManager>(display, name, env.Dir().File("home"));
    }

    CCardEnvironment env;
    gbxtest::ScopedEnvironment home{"HOME", env.Dir().File("home")};
    gbxtest::ScopedEnvironment noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0"};
    std::string lockFile = env.Dir().File("run") + "/InstanceManagerGigbox Setlister";
    pid_t child = -1;
};

// Without a window manager the window is placed exactly where it asks: what the program made of the
// stored text is what the screen shows.
TEST_F(ProgramPlacementRealWindows, ADamagedStoredPlacementStillShowsTheWindowOnTheScreen) {
    shelltest::XConnection x;
    ASSERT_TRUE(x.IsOpen());
    const Rect screen = x.ScreenRect();
    const platform::Size least = LeastUsefulSize();
    ASSERT_GT(least.width, 200);
    ASSERT_GT(least.height, 120);
    const Rect fallback{0, 0, 600, 400};  // the default placement
    struct Case {
        const char* name;
        const char* stored;
        Rect shown;
    };
    const std::vector<Case> cases = {
        {"Empty", "0,0,0,0", fallback},
        {"Inverted", "0,0,-100,-100", fallback},
        {"SizeWrittenAsTheCorner", "2000,100,746,457", fallback},
        {"ExtremesInverted", "2147483647,2147483647,-2147483648,-2147483648", fallback},
        {"TooSmall", "10,10,20,20", Rect{10, 10, 10 + least.width, 10 + least.height}},
        {"TooSmallAtTheLargestInts", "2147483640,2147483640,2147483647,2147483647",
         Rect{screen.right - least.width, screen.bottom - least.height, screen.right, screen.bottom}},
        {"AtTheSmallestInts", "-2147483648,-2147483648,-2147483000,-2147483000", Rect{0, 0, 648, 648}},
        {"Sound", "30,40,830,640", Rect{30, 40, 830, 640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.stored);
        StorePlacement(c.stored);
        const uint32_t window = Start();
        ASSERT_NE(window, 0u);
        const Rect shown = WhenShown(x, window, false, [&](const Rect& outer) { return outer == c.shown; });
        EXPECT_FALSE(shown.IsEmpty()) << "the main window is on view";
        EXPECT_EQ(Text(shown), Text(c.shown));
        EXPECT_TRUE(Inside(shown, screen)) << Text(shown);
        if (std::string(c.name) == "TooSmall" && x.WaitUntilDrawn(window, 10000))
            x.SaveScreen(gbxtest::ScreenshotPath("gbx-placement-too-small.png"));
        EXPECT_TRUE(End()) << "ends cleanly";
    }
}

// Each screen is an X server of its own, with openbox framing the window: the frame, not only the
// window inside it, lies inside the work area. Without a window manager the window itself fills it.
TEST_F(ProgramPlacementRealWindows, TheWholeFrameFitsTheWorkArea) {
    if (!gbxtest::HaveCommand("Xvfb")) GTEST_SKIP() << "Xvfb is installed by scripts/install-deps.sh";
    const FrameCase cases[] = {
        {"StoredLargerThanTheScreen", "800x600x24", "100,100,1300,900", nullptr, "openbox"},
        {"FirstRunOnASmallScreen", "640x400x24", nullptr, nullptr, "openbox"},
        {"StoredLargerAtDoubleScale", "1600x1000x24", "100,100,1300,900", "2", "openbox"},
        {"StoredLargerWithoutAManager", "800x600x24", "100,100,1300,900", nullptr, nullptr},
        // At 1.5 the toolkit's own screen reaches half a pixel past the display's.
        {"FirstRunAtOneAndAHalfWithoutAManager", "640x400x24", nullptr, "1.5", nullptr},
        {"TooSmallAtTheLargestInts", "800x600x24", "2147483640,2147483640,2147483647,2147483647", nullptr, "openbox",
         true},
    };
    for (const FrameCase& c : cases) ShowsTheWholeFrameInTheWorkArea(c);
}

// fluxbox tells the frame only once the window is shown (it never answers a request before), and its
// toolbar takes the bottom of the screen: the form's horizontal scroll bar, at the bottom of the
// window, would lie under it. The program fits the window once it knows the frame.
TEST_F(ProgramPlacementRealWindows, TheWholeFrameFitsTheWorkAreaUnderAManagerThatFramesOnceShown) {
    if (!gbxtest::HaveCommand("Xvfb")) GTEST_SKIP() << "Xvfb is installed by scripts/install-deps.sh";
    const FrameCase cases[] = {
        {"FirstRunFramedOnceShown", "640x400x24", nullptr, nullptr, "fluxbox"},
        {"StoredLargerFramedOnceShown", "800x600x24", "100,100,1300,900", nullptr, "fluxbox"},
    };
    for (const FrameCase& c : cases) ShowsTheWholeFrameInTheWorkArea(c);
}

// Under a manager that tells the frame only once the window is shown, a stored placement whose frame
// just fits, its far edges on those of the work area, is shown and stored again exactly as it was over
// restarts: fitting once the frame is known never moves a window that fits.
TEST_F(ProgramPlacementRealWindows, AFittingPlacementStaysOverRestartsUnderAManagerThatFramesOnceShown) {
    if (!gbxtest::HaveCommand("Xvfb") || !gbxtest::HaveCommand("fluxbox"))
        GTEST_SKIP() << "Xvfb and fluxbox are installed by scripts/install-deps.sh";
    // Asked on the suite's own display, which outlives the screen below.
    const platform::Size least = LeastUsefulSize();
    const platform::Size client{520, 400};
    ASSERT_LE(least.width, client.width);
    ASSERT_LE(least.height, client.height);
    shelltest::XServer server("800x600x24");
    ASSERT_FALSE(server.Display().empty()) << "Xvfb starts";
    gbxtest::ScopedEnvironment display("DISPLAY", server.Display());
    const std::unique_ptr<shelltest::WindowManager> manager = StartManager("fluxbox", server.Display());
    ASSERT_TRUE(manager->Running());
    shelltest::XConnection x(server.Display());
    ASSERT_TRUE(x.IsOpen());
    ASSERT_TRUE(x.WaitUntil([&] { return x.WorkArea().bottom < x.ScreenRect().bottom; }, 10000))
        << "the toolbar takes its room";
    const Rect area = x.WorkArea();

    // A first run shows what the manager's frame adds.
    StorePlacement(nullptr);
    uint32_t window = Start();
    ASSERT_NE(window, 0u);
    const Rect firstFrame = WhenShown(x, window, true, [&](const Rect& outer) { return Inside(outer, area); });
    const Rect firstInner = x.InnerRect(window);
    ASSERT_FALSE(firstFrame.IsEmpty()) << "the main window is on view";
    ASSERT_TRUE(End()) << "ends cleanly";
    const int frameWidth = firstFrame.Width() - firstInner.Width();
    const int frameHeight = firstFrame.Height() - firstInner.Height();
    ASSERT_GT(frameHeight, 0) << "framed: " << Text(firstFrame) << " around " << Text(firstInner);

    const int left = area.right - frameWidth - client.width;
    const int top = area.bottom - frameHeight - client.height;
    const Rect stored{left, top, left + client.width, top + client.height};
    const Rect expected{left, top, area.right, area.bottom};
    StorePlacement(Text(stored).c_str());
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        window = Start();
        ASSERT_NE(window, 0u);
        const Rect frame = WhenShown(x, window, true, [&](const Rect& outer) { return outer == expected; });
        const Rect inner = x.InnerRect(window);
        if (start == 1 && x.WaitUntilDrawn(window, 10000))
            x.SaveScreen(gbxtest::ScreenshotPath("gbx-frame-FittingFramedOnceShown.png"));
        EXPECT_EQ(Text(frame), Text(expected)) << "the frame where it was stored";
        EXPECT_EQ(inner.Width(), client.width);
        EXPECT_EQ(inner.Height(), client.height);
        ASSERT_TRUE(End()) << "ends cleanly";
        EXPECT_EQ(Text(StoredPlacement()), Text(stored));
    }
}

// At a scale (Xft.dpi in the display's X resources, or QT_SCALE_FACTOR) the toolkit asks for a base
// size of -2 pixels, which fluxbox reads as 65534 once the window has a position of its own: size hints
// that kept it would make the window grow to 65534 pixels each way and the program's memory by the
// second, and keep a signal from ending the program. The window lies in the work area, asks for no
// negative size, and the program ends on SIGTERM or SIGINT within seconds, through its close path
// (which stores the placement).
TEST_F(ProgramPlacementRealWindows, AScaledDesktopKeepsTheWindowInItsMonitorAndASignalStillEndsTheProgram) {
    if (!gbxtest::HaveCommand("Xvfb") || !gbxtest::HaveCommand("fluxbox"))
        GTEST_SKIP() << "Xvfb and fluxbox are installed by scripts/install-deps.sh";
    struct Case {
        const char* name;
        const char* scale;      // QT_SCALE_FACTOR, or null
        const char* resources;  // the display's X resources, or null
        int signal;
    };
    const Case cases[] = {
        {"XftDpi192", nullptr, "Xft.dpi:\t192\n", SIGTERM},
        {"ScaleFactor2", "2", nullptr, SIGINT},
        {"ScaleFactor1.5", "1.5", nullptr, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shelltest::XServer server("1280x800x24");
        ASSERT_FALSE(server.Display().empty()) << "Xvfb starts";
        gbxtest::ScopedEnvironment display("DISPLAY", server.Display());
        gbxtest::ScopedEnvironment scale("QT_SCALE_FACTOR", c.scale);
        shelltest::XConnection x(server.Display());
        ASSERT_TRUE(x.IsOpen());
        if (c.resources != nullptr) x.SetResources(c.resources);
        const std::unique_ptr<shelltest::WindowManager> manager = StartManager("fluxbox", server.Display());
        ASSERT_TRUE(x.WaitUntil([&] { return x.WorkArea().bottom < x.ScreenRect().bottom; }, 10000))
            << "the toolbar takes its room";
        const Rect area = x.WorkArea();
        StorePlacement("100,100,700,500");
        const uint32_t window = Start();
        ASSERT_NE(window, 0u);
        const Rect frame = WhenShown(x, window, true, [&](const Rect& outer) { return Inside(outer, area); });
        x.WaitUntilDrawn(window, 10000);
        x.SaveScreen(gbxtest::ScreenshotPath(std::string("gbx-frame-Scaled-") + c.name + ".png"));
        EXPECT_TRUE(Inside(frame, area)) << "frame " << Text(frame) << " in the work area " << Text(area);
        const platform::Size base = x.BaseSize(window);
        EXPECT_GE(base.width, 0);
        EXPECT_GE(base.height, 0);
        EXPECT_LT(ResidentBytes(child), 512L << 20) << "memory stays bounded";
        EXPECT_TRUE(End(c.signal, 10000)) << "ends within seconds";
        EXPECT_TRUE(Inside(StoredPlacement(), area)) << "stored on the way out: " << Text(StoredPlacement());
    }
}

// At a scale on a small screen the import chooser's own least size is larger than the work area: a
// manager that holds a window to its least size (metacity) would take it beyond the screen's edge,
// whatever smaller size the program asks for. Its least size gives way to the work area, and the
// chooser shows whole in it.
TEST_F(ProgramPlacementRealWindows, AScaledDesktopShowsTheImportChooserWholeInTheWorkArea) {
    if (!gbxtest::HaveCommand("Xvfb") || !gbxtest::HaveCommand("metacity") || !gbxtest::HaveCommand("xdotool"))
        GTEST_SKIP() << "Xvfb, metacity and xdotool are installed by scripts/install-deps.sh";
    std::filesystem::create_directories(env.DatabaseFolder());
    shelltest::XServer server("640x400x24");
    ASSERT_FALSE(server.Display().empty()) << "Xvfb starts";
    gbxtest::ScopedEnvironment display("DISPLAY", server.Display());
    gbxtest::ScopedEnvironment scale("QT_SCALE_FACTOR", "2");
    const std::unique_ptr<shelltest::WindowManager> manager = StartManager("metacity", server.Display());
    shelltest::XConnection x(server.Display());
    ASSERT_TRUE(x.IsOpen());
    const Rect area = x.WorkArea();
    StorePlacement(nullptr);
    const uint32_t window = Start();
    ASSERT_NE(window, 0u);
    WhenShown(x, window, true, [&](const Rect& outer) { return Inside(outer, area); });

    // The keyboard starts in the table; the second button from there is Import.
    ASSERT_EQ(gbxtest::Run("xdotool windowfocus --sync " + std::to_string(window) + " key Tab Tab space").exitCode, 0);
    uint32_t chooser = 0;
    x.WaitUntil(
        [&] {
            const std::string found =
                gbxtest::Run("xdotool search --onlyvisible --name '^Open' 2>/dev/null | head -n 1").output;
            chooser = uint32_t(std::strtoul(found.c_str(), nullptr, 10));
            return chooser != 0;
        },
        20000);
    ASSERT_NE(chooser, 0u) << "the import chooser shows";
    const Rect frame = WhenShown(x, chooser, true, [&](const Rect& outer) { return Inside(outer, area); });
    x.SaveScreen(gbxtest::ScreenshotPath("gbx-frame-Scaled-ImportChooser.png"));
    EXPECT_TRUE(Inside(frame, area)) << "frame " << Text(frame) << " in the work area " << Text(area);
    EXPECT_EQ(x.TransientFor(chooser), window) << "belongs over the main window";

    // Closed as Esc closes it; the program then ends as ever.
    EXPECT_EQ(gbxtest::Run("xdotool windowfocus --sync " + std::to_string(chooser) + " key Escape").exitCode, 0);
    EXPECT_TRUE(End()) << "ends cleanly";
}

// A size the program never asked for, beyond the screen (a window manager's answer; here given to the
// window straight), is answered at once with the size the window had; one that comes again is not
// chased, but never followed either: the program's memory stays bounded and a signal ends it within
// seconds.
TEST_F(ProgramPlacementRealWindows, ASizeBeyondTheScreenIsFittedBackAndNeverFollowed) {
    if (!gbxtest::HaveCommand("Xvfb")) GTEST_SKIP() << "Xvfb is installed by scripts/install-deps.sh";
    shelltest::XServer server("800x600x24");
    ASSERT_FALSE(server.Display().empty()) << "Xvfb starts";
    gbxtest::ScopedEnvironment display("DISPLAY", server.Display());
    shelltest::XConnection x(server.Display());
    ASSERT_TRUE(x.IsOpen());
    const Rect screen = x.ScreenRect();
    StorePlacement("100,100,700,500");
    const uint32_t window = Start();
    ASSERT_NE(window, 0u);
    WhenShown(x, window, false, [](const Rect& outer) { return outer == Rect{100, 100, 700, 500}; });

    x.SetSize(window, 65534, 65534);
    EXPECT_TRUE(x.WaitUntil(
        [&] {
            return x.OuterRect(window) == Rect{100, 100, 700, 500};
        },
        20000, window))
        << "fitted back: " << Text(x.OuterRect(window));
    x.WaitUntilDrawn(window, 10000);
    x.SaveScreen(gbxtest::ScreenshotPath("gbx-frame-FittedBack.png"));
    EXPECT_LT(ResidentBytes(child), 512L << 20) << "memory stays bounded";

    x.SetSize(window, 65534, 65534);
    EXPECT_TRUE(End(SIGINT, 10000)) << "ends within seconds";
    EXPECT_TRUE(Inside(StoredPlacement(), screen)) << "stored on the way out: " << Text(StoredPlacement());
}

// Sizes the program never asked for, one after another (a manager's answers; here given to the window
// straight, which a manager passes on): each that fits is taken up, and each beyond the work area is
// answered with the size the window had, the second as the first. The window is drawn whole at every
// step: nothing of the screen's background shows through it.
TEST_F(ProgramPlacementRealWindows, EverySizeBeyondTheWorkAreaIsAnsweredAndTheWindowDrawnWhole) {
    if (!gbxtest::HaveCommand("Xvfb")) GTEST_SKIP() << "Xvfb is installed by scripts/install-deps.sh";
    constexpr uint32_t kBackground = 0xFF00FF;
    struct Step {
        platform::Size given;
        platform::Size shown;
    };
    const Step steps[] = {
        {{640, 420}, {640, 420}},   {{1400, 900}, {640, 420}}, {{520, 360}, {520, 360}},
        {{2000, 1500}, {520, 360}}, {{580, 380}, {580, 380}},
    };
    for (const char* name : {"none", "openbox", "icewm"}) {
        SCOPED_TRACE(name);
        const bool managed = std::string(name) != "none";
        const std::unique_ptr<ScreenOfItsOwn> own = OpenScreen("800x600x24", managed ? name : nullptr);
        ASSERT_TRUE(own->x.IsOpen()) << "Xvfb starts";
        const shelltest::XConnection& x = own->x;
        x.SetBackground(kBackground);
        StorePlacement("100,100,700,500");
        const uint32_t window = Start();
        ASSERT_NE(window, 0u);
        WhenShown(x, window, managed);
        for (const Step& step : steps) {
            const std::string size = std::to_string(step.given.width) + "x" + std::to_string(step.given.height);
            SCOPED_TRACE(size);
            x.SetSize(window, step.given.width, step.given.height);
            const auto whole = [&] {
                const Rect inner = x.InnerRect(window);
                return inner.Width() == step.shown.width && inner.Height() == step.shown.height
                       && x.PixelsOf(window, kBackground) == 0 && x.Colours(window) >= 3;
            };
            // Looked at again at each change of the window and every 50 ms (the server tells nobody when
            // a window draws), until the program has drawn the window whole.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!x.WaitUntil(whole, 50, window) && std::chrono::steady_clock::now() < until) {
            }
            x.SaveScreen(gbxtest::ScreenshotPath(std::string("gbx-frame-Sizes-") + name + "-" + size + ".png"));
            const Rect inner = x.InnerRect(window);
            EXPECT_EQ(inner.Width(), step.shown.width) << Text(inner);
            EXPECT_EQ(inner.Height(), step.shown.height) << Text(inner);
            EXPECT_EQ(x.PixelsOf(window, kBackground), 0) << "the window is drawn whole";
        }
        EXPECT_TRUE(End()) << "ends cleanly";
    }
}

// A laptop taken from its large monitor: the screen shrinks from 1280x800 to 640x400 with the window at
// 600,300, grows back, the window is moved back there, and the screen shrinks again. Each time it
// shrinks, the window comes back whole into the work area, moved (made smaller only as far as it must
// be), whatever the manager does; and the placement stored at the end is the one the window has.
TEST_F(ProgramPlacementRealWindows, AScreenThatShrinksBringsTheWindowBackInsideEachTime) {
    if (!gbxtest::HaveCommand("Xvfb") || !gbxtest::HaveCommand("xrandr"))
        GTEST_SKIP() << "Xvfb and xrandr are installed by scripts/install-deps.sh";
    for (const char* name : {"none", "openbox", "icewm"}) {
        SCOPED_TRACE(name);
        const bool managed = std::string(name) != "none";
        const std::unique_ptr<ScreenOfItsOwn> own = OpenScreen("1280x800x24", managed ? name : nullptr);
        ASSERT_TRUE(own->x.IsOpen()) << "Xvfb starts";
        const shelltest::XServer& server = own->server;
        const shelltest::XConnection& x = own->x;
        StorePlacement("600,300,1100,640");
        const uint32_t window = Start();
        ASSERT_NE(window, 0u);
        const Rect placed = WhenShown(x, window, managed);
        ASSERT_EQ(placed.left, 600) << Text(placed);
        ASSERT_EQ(placed.top, 300) << Text(placed);
        const auto screenOf = [&](const char* size) {
            // RandR gives up the output's mode on a smaller screen, and says so.
            gbxtest::Run("DISPLAY=" + server.Display() + " xrandr --fb " + size + " 2>/dev/null");
        };
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("shrunk " + std::to_string(round));
            screenOf("640x400");
            // The manager's work area, once it has published the new one.
            const auto area = [&] { return managed ? x.WorkArea() : x.ScreenRect(); };
            const auto inside = [&] {
                const Rect a = area();
                return a.right <= 640 && a.bottom <= 400 && Inside(x.FrameRect(window), a);
            };
            EXPECT_TRUE(x.WaitUntil(inside, 20000, window)) << Text(x.FrameRect(window)) << " in " << Text(area());
            x.WaitUntilDrawn(window, 10000);
            x.SaveScreen(gbxtest::ScreenshotPath(std::string("gbx-frame-Shrunk-") + name + "-" + std::to_string(round)
                                                 + ".png"));
            const Rect frame = x.FrameRect(window);
            EXPECT_TRUE(Inside(frame, area())) << Text(frame) << " in " << Text(area());
            // Made smaller only where the window is larger than the area: its width stays.
            EXPECT_EQ(x.InnerRect(window).Width(), 500) << Text(x.InnerRect(window));

            screenOf("1280x800");
            EXPECT_TRUE(x.WaitUntil([&] { return x.ScreenRect().right == 1280 && area().right == 1280; }, 20000));
            // Moved back where it was, as the user drags it.
            x.MoveFrameTo(window, 600, 300);
            EXPECT_TRUE(x.WaitUntil(
                [&] {
                    const Rect moved = x.FrameRect(window);
                    return moved.left == 600 && moved.top == 300;
                },
                20000, window))
                << Text(x.FrameRect(window));
        }
        // Shrunk and grown once more, left where the manager puts it (icewm moves it to the screen's
        // corner): stored where it is.
        screenOf("640x400");
        EXPECT_TRUE(x.WaitUntil([&] { return Inside(x.FrameRect(window), Rect{0, 0, 640, 400}); }, 20000, window));
        screenOf("1280x800");
        EXPECT_TRUE(x.WaitUntil([&] { return x.ScreenRect().right == 1280; }, 20000));
        // What the manager does once the screen has grown, it does at once.
        x.WaitUntil([] { return false; }, 1000, window);
        const Rect frame = x.FrameRect(window);
        const Rect inner = x.InnerRect(window);
        ASSERT_TRUE(End()) << "ends cleanly";
        const Rect stored = StoredPlacement();
        EXPECT_EQ(Text(stored),
                  Text(Rect{frame.left, frame.top, frame.left + inner.Width(), frame.top + inner.Height()}))
            << "stored as the window is";
    }
}

// Without a window manager nobody publishes a work area: a dock of another program that comes, reserves
// more, and moves to another edge while the program runs has the window fitted out of its way each time.
TEST_F(ProgramPlacementRealWindows, WithoutAManagerADockThatComesGrowsAndMovesIsLeftRoomEachTime) {
    if (!gbxtest::HaveCommand("Xvfb")) GTEST_SKIP() << "Xvfb is installed by scripts/install-deps.sh";
    const std::unique_ptr<ScreenOfItsOwn> own = OpenScreen("640x400x24", nullptr);
    ASSERT_TRUE(own->x.IsOpen()) << "Xvfb starts";
    const shelltest::XConnection& x = own->x;
    StorePlacement("60,40,560,390");
    const uint32_t window = Start();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(Text(WhenShown(x, window, false)), Text(Rect{60, 40, 560, 390}));
    const struct {
        const char* name;
        Rect dock;
        std::array<uint32_t, 4> strut;  // left, right, top, bottom
        Rect area;
    } steps[] = {
        {"comes at the bottom", Rect{0, 352, 640, 400}, {0, 0, 0, 48}, Rect{0, 0, 640, 352}},
        {"reserves more", Rect{0, 304, 640, 400}, {0, 0, 0, 96}, Rect{0, 0, 640, 304}},
        {"moves to the top", Rect{0, 0, 640, 64}, {0, 0, 64, 0}, Rect{0, 64, 640, 400}},
    };
    uint32_t dock = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (dock == 0)
            dock = x.MapDock(step.dock, step.strut);
        else
            x.SetDock(dock, step.dock, step.strut);
        EXPECT_TRUE(x.WaitUntil([&] { return Inside(x.FrameRect(window), step.area); }, 20000, window))
            << Text(x.FrameRect(window)) << " in " << Text(step.area);
    }
    EXPECT_TRUE(End()) << "ends cleanly";
}

// Without a window manager (or under one that cannot maximise, twm) nothing holds a maximised window to
// the screen: the program gives it the whole screen, also each time the screen shrinks and grows.
TEST_F(ProgramPlacementRealWindows, WithoutAManagerAMaximisedWindowFillsTheScreenAsItShrinksAndGrows) {
    if (!gbxtest::HaveCommand("Xvfb") || !gbxtest::HaveCommand("xrandr"))
        GTEST_SKIP() << "Xvfb and xrandr are installed by scripts/install-deps.sh";
    const std::unique_ptr<ScreenOfItsOwn> own = OpenScreen("1280x800x24", nullptr);
    ASSERT_TRUE(own->x.IsOpen()) << "Xvfb starts";
    const shelltest::XConnection& x = own->x;
    StorePlacement("600,300,1100,640", true);
    const uint32_t window = Start();
    ASSERT_NE(window, 0u);
    WhenShown(x, window, false);
    for (const char* size : {"640x400", "1280x800"}) {
        SCOPED_TRACE(size);
        gbxtest::Run("DISPLAY=" + own->server.Display() + " xrandr --fb " + size + " 2>/dev/null");
        EXPECT_TRUE(x.WaitUntil([&] { return x.FrameRect(window) == x.ScreenRect(); }, 20000, window))
            << Text(x.FrameRect(window)) << " fills " << Text(x.ScreenRect());
    }
    ASSERT_TRUE(End()) << "ends cleanly";
    EXPECT_EQ(Text(StoredPlacement()), "600,300,1100,640") << "the placement it is restored to";
    EXPECT_NE(shelltest::ReadFile(shelltest::SettingsFile(env)).find("\nMaximized=1"), std::string::npos);
}

// fluxbox frames a window shown maximised only once it is shown: the placement kept for restoring is
// fitted without the frame then, so that, unless the program fits it again, the window once restored
// lies under the toolbar and is stored so for every later session. It lies in the work area restored,
// stored, and shown again.
TEST_F(ProgramPlacementRealWindows, AStoredMaximisedWindowRestoredLiesInTheWorkAreaUnderAManagerThatFramesOnceShown) {
    if (!gbxtest::HaveCommand("Xvfb") || !gbxtest::HaveCommand("fluxbox"))
        GTEST_SKIP() << "Xvfb and fluxbox are installed by scripts/install-deps.sh";
    shelltest::XServer server("640x400x24");
    ASSERT_FALSE(server.Display().empty()) << "Xvfb starts";
    gbxtest::ScopedEnvironment display("DISPLAY", server.Display());
    const std::unique_ptr<shelltest::WindowManager> manager = StartManager("fluxbox", server.Display());
    shelltest::XConnection x(server.Display());
    ASSERT_TRUE(x.IsOpen());
    ASSERT_TRUE(x.WaitUntil([&] { return x.WorkArea().bottom < x.ScreenRect().bottom; }, 10000))
        << "the toolbar takes its room";
    const Rect area = x.WorkArea();
    // Restored, the window inside the frame reaches below the work area's bottom by the frame's height.
    StorePlacement("20,30,620,380", true);
    uint32_t window = Start();
    ASSERT_NE(window, 0u);
    // Maximised by the manager: its frame takes the whole work area.
    WhenShown(x, window, true, [&](const Rect& frame) { return x.IsMaximised(window) && frame == area; });
    ASSERT_TRUE(x.IsMaximised(window)) << "shown maximised";

    x.RequestMaximised(window, false);
    Rect frame = WhenShown(x, window, true, [&](const Rect& outer) {
        return !x.IsMaximised(window) && outer.Width() < area.Width() && Inside(outer, area);
    });
    x.WaitUntilDrawn(window, 10000);
    x.SaveScreen(gbxtest::ScreenshotPath("gbx-frame-RestoredFromMaximised.png"));
    EXPECT_FALSE(x.IsMaximised(window));
    EXPECT_LT(frame.Width(), area.Width()) << "restored: " << Text(frame);
    EXPECT_TRUE(Inside(frame, area)) << "frame " << Text(frame) << " in the work area " << Text(area);
    const std::vector<uint32_t> extents = x.FrameExtents(window);
    ASSERT_EQ(extents.size(), 4u);
    ASSERT_TRUE(End()) << "ends cleanly";
    const Rect stored = StoredPlacement();
    const Rect storedFrame{stored.left, stored.top, stored.right + int(extents[0] + extents[1]),
                           stored.bottom + int(extents[2] + extents[3])};
    EXPECT_TRUE(Inside(storedFrame, area)) << "stored " << Text(stored) << " in the work area " << Text(area);

    // The next session starts where that one ended.
    window = Start();
    ASSERT_NE(window, 0u);
    frame = WhenShown(x, window, true, [&](const Rect& outer) { return Inside(outer, area); });
    EXPECT_TRUE(Inside(frame, area)) << "frame " << Text(frame) << " in the work area " << Text(area);
    EXPECT_TRUE(End()) << "ends cleanly";
}

// A window manager started after the program frames its window then: the program fits the frame to the
// work area the manager publishes (without its toolbar or taskbar), not to the whole screen.
TEST_F(ProgramPlacementRealWindows, AManagerStartedAfterTheProgramGetsTheFrameFittedToTheWorkArea) {
    if (!gbxtest::HaveCommand("Xvfb")) GTEST_SKIP() << "Xvfb is installed by scripts/install-deps.sh";
    for (const char* name : {"fluxbox", "icewm"}) {
        SCOPED_TRACE(name);
        if (!gbxtest::HaveCommand(name)) {
            ADD_FAILURE() << name << " is installed by scripts/install-deps.sh";
            continue;
        }
        shelltest::XServer server("640x400x24");
        ASSERT_FALSE(server.Display().empty()) << "Xvfb starts";
        gbxtest::ScopedEnvironment display("DISPLAY", server.Display());
        shelltest::XConnection x(server.Display());
        ASSERT_TRUE(x.IsOpen());
        StorePlacement(nullptr);
        const uint32_t window = Start();
        ASSERT_NE(window, 0u);
        WhenShown(x, window, false);

        const std::unique_ptr<shelltest::WindowManager> manager = StartManager(name, server.Display());
        ASSERT_TRUE(x.WaitUntil([&] { return x.WorkArea().bottom < x.ScreenRect().bottom; }, 10000))
            << "the manager's panel takes its room";
        const Rect area = x.WorkArea();
        const Rect frame = WhenShown(x, window, true, [&](const Rect& outer) { return Inside(outer, area); });
        x.WaitUntilDrawn(window, 10000);
        x.SaveScreen(gbxtest::ScreenshotPath(std::string("gbx-frame-ManagerStartedLater-") + name + ".png"));
        EXPECT_TRUE(Inside(frame, area)) << "frame " << Text(frame) << " in the work area " << Text(area);
        EXPECT_TRUE(End()) << "ends cleanly";
    }
}

// Two monitors side by side, the shorter first, with icewm's taskbar along its bottom: the manager's one
// work area for the whole screen cuts both monitors at the taskbar's top. A placement on the shorter
// monitor is fitted above the taskbar; one on the taller keeps its whole height.
TEST_F(ProgramPlacementRealWindows, OnTwoMonitorsTheFrameFitsTheWorkAreaOfItsOwnMonitor) {
    if (!gbxtest::HaveCommand("Xvfb") || !gbxtest::HaveCommand("icewm") || !gbxtest::HaveCommand("xrandr"))
        GTEST_SKIP() << "Xvfb, icewm and xrandr are installed by scripts/install-deps.sh";
    shelltest::XServer server("2080x1024x24");
    ASSERT_FALSE(server.Display().empty()) << "Xvfb starts";
    ASSERT_TRUE(shelltest::SetMonitors(server.Display(), {"800x600+0+0", "1280x1024+800+0"}));
    gbxtest::ScopedEnvironment display("DISPLAY", server.Display());
    const std::unique_ptr<shelltest::WindowManager> manager = StartManager("icewm", server.Display());
    shelltest::XConnection x(server.Display());
    ASSERT_TRUE(x.IsOpen());
    ASSERT_TRUE(x.WaitUntil([&] { return x.WorkArea().bottom < 600; }, 10000))
        << "the taskbar on the shorter monitor: " << Text(x.WorkArea());
    const Rect shorter{0, 0, 800, x.WorkArea().bottom};
    const Rect taller{800, 0, 2080, 1024};
    struct Case {
        const char* name;
        const char* stored;
        Rect area;
    };
    const Case cases[] = {
        {"OnTheShorterMonitor", "50,50,900,700", shorter},
        {"OnTheTallerMonitor", "900,50,1900,1000", taller},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorePlacement(c.stored);
        const uint32_t window = Start();
        ASSERT_NE(window, 0u);
        const Rect frame = WhenShown(x, window, true, [&](const Rect& outer) { return Inside(outer, c.area); });
        x.WaitUntilDrawn(window, 10000);
        x.SaveScreen(gbxtest::ScreenshotPath(std::string("gbx-frame-TwoMonitors-") + c.name + ".png"));
        EXPECT_TRUE(Inside(frame, c.area)) << "frame " << Text(frame) << " in " << Text(c.area);
        if (c.area == taller) {
            EXPECT_GT(frame.bottom, shorter.bottom) << "the taller monitor's height is kept";
        }
        EXPECT_TRUE(End()) << "ends cleanly";
    }
}

}  // namespace
