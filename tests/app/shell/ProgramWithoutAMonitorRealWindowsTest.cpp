// The program itself on an X server whose screen has no RandR monitor: a virtual screen resized with
// `xrandr --fb` before the program starts (as a VNC-style server is) leaves RandR no monitor, and the
// toolkit only a stand-in screen without a size. Under no window manager, openbox, metacity, icewm and
// twm, each window the program opens over its main window (a message box, a dialog, the file chooser)
// and the file chooser's own warning over the chooser show, once (never taken off the screen and asked
// for again, which a manager may then never show), centred on the window they lie over within the
// screen, so that a SIGTERM that comes while one is open ends the program through its close path once
// the user has answered it, and a logout ends it without waiting, as everywhere; the same screen left at
// its first size, with its monitor, does the same. Menus and a table cell's list open where they belong,
// whole, and the main window is fitted to the screen when it shrinks again.
// Screenshots are saved in the suite's build folder.
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/app/shell/VirtualScreen.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WidgetDriver.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cardtest::CCardEnvironment;
using platform::Rect;
using shelltest::CentredIn;
using shelltest::Inside;
using shelltest::Near;
using shelltest::Text;

const std::vector<std::string> kThreeSongs = {"Beta", "Alpha", "Gamma"};

// Where the main window is stored to lie (its frame's top-left, and its client area's size): not the
// screen's middle, so that a window centred on the screen is not taken for one centred on the main
// window.
const Rect kPlacement{40, 30, 680, 520};

// RandR's monitors on the display, as `xrandr --listmonitors` counts them; -1 when it cannot tell.
int Monitors(const std::string& display) {
    const std::string listed = gbxtest::Run("DISPLAY=" + display + " xrandr --listmonitors 2>/dev/null").output;
    const size_t at = listed.find("Monitors: ");
    return at == std::string::npos ? -1 : std::atoi(listed.c_str() + at + 10);
}

// A window of the program's opened from the main window by keys (xdotool's words, a step at a time),
// and where another window is opened over that one, the keys typed into it for that.
struct Opened {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::string> keysOverIt = {};
};

// The first row selected; from the table Tab goes to CD Ripping, Import, Export, then Delete.
const Opened kOpened[] = {
    {"OkToDelete", {"key Down", "key Tab Tab Tab Tab", "key space"}},
    {"About", {"key alt+h", "key a"}},
    {"ImportChooser", {"key Tab Tab", "key space"}},
    // The chooser's own warning box: the name of no file, and Enter.
    {"ImportChoosersWarning", {"key Tab Tab", "key space"}, {"type nosuchfile.wav", "key Return"}},
};
const Opened& kOkToDelete = kOpened[0];
const Opened& kChoosersWarning = kOpened[3];

class ProgramWithoutAMonitorRealWindows : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!gbxtest::OnRealDisplay()) GTEST_SKIP() << "runs on an X server as app_shell_tests.RealWindows";
        for (const char* tool : {"Xvfb", "xrandr", "xdotool"})
            if (!gbxtest::HaveCommand(tool)) GTEST_FAIL() << tool << " is installed by scripts/install-deps.sh";
        if (Managed() && !gbxtest::HaveCommand(GetParam()))
            GTEST_FAIL() << GetParam() << " is installed by scripts/install-deps.sh";
        std::filesystem::create_directories(env.Dir().File("home"));
        std::filesystem::create_directories(env.Dir().File("config/Corvane"));
    }

    void TearDown() override {
        if (child > 0) shelltest::WaitForEnd(child, 1);
    }

    bool Managed() const { return GetParam() != "none"; }

    // Framed by the manager, where one runs (twm tells no frame: its own window holds the window).
    bool Framed(uint32_t window) const {
        if (!Managed()) return true;
        if (GetParam() == "twm") return !(x->OuterRect(window) == x->InnerRect(window));
        return x->IsFramed(window);
    }

    // An X server of its own, started at 1280x800 and, for a screen without a monitor, resized to `size`
    // before anything runs on it; otherwise started at `size`. The window manager on it, and the
    // program's settings with the main window at kPlacement.
    void OpenScreen(const std::string& size, bool withoutAMonitor) {
        server = std::make_unique<shelltest::XServer>(withoutAMonitor ? "1280x800x24" : size + "x24");
        ASSERT_FALSE(server->Display().empty()) << "Xvfb starts";
        if (withoutAMonitor) gbxtest::Run("DISPLAY=" + server->Display() + " xrandr --fb " + size + " 2>/dev/null");
        ASSERT_EQ(Monitors(server->Display()), withoutAMonitor ? 0 : 1);
        display = std::make_unique<gbxtest::ScopedEnvironment>("DISPLAY", server->Display());
        x = std::make_unique<shelltest::XConnection>(server->Display());
        ASSERT_TRUE(x->IsOpen());
        if (Managed()) {
            manager = std::make_unique<shelltest::WindowManager>(server->Display(), GetParam(), env.Dir().File("home"));
            ASSERT_TRUE(manager->Running());
        }
        gbxtest::WriteText(shelltest::SettingsFile(env),
                           "[Version]\nFileVersion=1.0.0.0\n[Window]\nPosition=" + Text(kPlacement) + "\n");
    }

    // The screen's room for windows: the manager's work area, the screen without one.
    Rect Area() const { return Managed() ? x->WorkArea() : x->ScreenRect(); }

    // Starts the program; its main window once on view (framed under a manager) where kPlacement puts
    // its frame, 0 when it is not on view.
    uint32_t Start() {
        // One that a failed step left running ends first: it holds the single-instance guard.
        if (child > 0) shelltest::WaitForEnd(child, 1);
        std::filesystem::remove(lockFile);
        // Another program's windows may take the ids of the last one's.
        x->ForgetWithdrawn();
        child = shelltest::Spawn({GBX_PROGRAM});
        EXPECT_GT(child, 0);
        if (!shelltest::WaitUntilStarted(lockFile)) return 0;
        uint32_t window = 0;
        const std::vector<uint8_t> id = gbxtest::ReadBytes(lockFile);
        std::memcpy(&window, id.data(), sizeof window);
        const auto placed = [&] {
            const Rect frame = x->FrameRect(window);
            return x->IsViewable(window) && Framed(window) && frame.left == kPlacement.left
                   && frame.top == kPlacement.top;
        };
        EXPECT_TRUE(x->WaitUntil(placed, 20000, window)) << "the main window shows at " << Text(x->FrameRect(window));
        return window;
    }

    // The program's windows on view (those that give its process id, as the toolkit's do).
    std::vector<uint32_t> Windows() const {
        std::vector<uint32_t> ids;
        std::istringstream found(
            gbxtest::Run("xdotool search --onlyvisible --pid " + std::to_string(child) + " 2>/dev/null").output);
        for (std::string id; found >> id;) ids.push_back(uint32_t(std::stoul(id)));
        return ids;
    }

    // Types the keys into the window, each step read by the program before the next.
    void Type(uint32_t window, const std::vector<std::string>& keys) {
        ASSERT_TRUE(gbxtest::PumpUntil([&] {
            return gbxtest::Run("xdotool windowfocus --sync " + std::to_string(window) + " 2>/dev/null").exitCode == 0;
        }));
        for (const std::string& step : keys) {
            ASSERT_EQ(gbxtest::Run("xdotool " + step).exitCode, 0) << step;
            ASSERT_TRUE(x->Ping(window, 20000)) << step;
        }
    }

    // The program's window that shows over `over` (on view, framed), besides those given, once it lies
    // inside the screen's room centred on `over`; 0 when none shows.
    uint32_t WaitForWindowOver(uint32_t over, const std::vector<uint32_t>& besides) {
        uint32_t shown = 0;
        const auto placed = [&] {
            for (const uint32_t window : Windows())
                if (std::find(besides.begin(), besides.end(), window) == besides.end()) shown = window;
            if (shown == 0 || !x->IsViewable(shown) || !Framed(shown)) return false;
            const Rect frame = x->FrameRect(shown);
            return Inside(frame, Area()) && Near(frame, CentredIn(frame, x->FrameRect(over), Area()));
        };
        EXPECT_TRUE(x->WaitUntil(placed, 20000))
            << "shown: " << shown << " at " << Text(x->FrameRect(shown)) << " over " << Text(x->FrameRect(over));
        return shown;
    }

    // Opens the window from the main window, and the one over it where there is one: the windows opened,
    // the last on top; empty when one did not show.
    std::vector<uint32_t> Open(uint32_t main, const Opened& opened) {
        std::vector<uint32_t> windows = {main};
        Type(main, opened.keys);
        windows.push_back(WaitForWindowOver(main, windows));
        if (windows.back() != 0 && !opened.keysOverIt.empty()) {
            Type(windows.back(), opened.keysOverIt);
            windows.push_back(WaitForWindowOver(windows.back(), windows));
        }
        if (windows.back() == 0) return {};
        return std::vector<uint32_t>(windows.begin() + 1, windows.end());
    }

    // Ends the program by SIGTERM, the windows given (the innermost first) answered by Esc once the signal
    // has come, as a user answers them: whether the program ended through its close path (status 0, its
    // settings stored) within the time.
    bool EndsBySignal(const std::vector<uint32_t>& answered = {}) {
        kill(child, SIGTERM);
        for (const uint32_t window : answered) {
            const std::string escape =
                "xdotool windowfocus --sync " + std::to_string(window) + " key --clearmodifiers Escape";
            EXPECT_EQ(gbxtest::Run(escape).exitCode, 0) << escape;
        }
        const int status = shelltest::WaitForEnd(child, 30000);
        child = -1;
        const std::string settings = shelltest::ReadFile(shelltest::SettingsFile(env));
        EXPECT_NE(settings.find("SaveMemory=1"), std::string::npos) << "closed as the close box does\n" << settings;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Opens the window (over the main window, or over the window it opens first) and looks at it: on
    // view, put on the screen once, inside the screen's room, centred on the window it lies over; saved as
    // gbx-no-monitor-<manager>-<name>-<screen>.png. Then a SIGTERM comes, the user answers each window
    // by Esc, and the program ends through its close path, nothing deleted.
    void OpensAndEndsBySignal(const Opened& opened, const std::string& screenName) {
        SCOPED_TRACE(std::string(opened.name) + " " + screenName);
        const uint32_t main = Start();
        ASSERT_NE(main, 0u);
        const std::vector<uint32_t> windows = Open(main, opened);
        ASSERT_FALSE(windows.empty()) << "the window shows";
        const uint32_t shown = windows.back();
        const uint32_t overId = windows.size() > 1 ? windows[windows.size() - 2] : main;
        x->WaitUntilDrawn(shown, 10000);
        x->SaveScreen(
            gbxtest::ScreenshotPath("gbx-no-monitor-" + GetParam() + "-" + opened.name + "-" + screenName + ".png"));
        const Rect frame = x->FrameRect(shown);
        const Rect over = x->FrameRect(overId);
        EXPECT_TRUE(x->IsViewable(shown)) << "on view";
        EXPECT_EQ(x->TimesWithdrawn(shown), 0) << "put on the screen once";
        EXPECT_GE(frame.Width(), 100) << Text(frame);
        EXPECT_GE(frame.Height(), 60) << Text(frame);
        EXPECT_TRUE(Inside(frame, Area())) << Text(frame) << " inside " << Text(Area());
        EXPECT_TRUE(Near(frame, CentredIn(frame, over, Area())))
            << Text(frame) << " centred on " << Text(over) << ": " << Text(CentredIn(frame, over, Area()));
        EXPECT_TRUE(EndsBySignal(std::vector<uint32_t>(windows.rbegin(), windows.rend())))
            << "ended through the close path";
        EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kThreeSongs) << "answered as a cancel";
    }

    CCardEnvironment env;
    gbxtest::ScopedEnvironment home{"HOME", env.Dir().File("home")};
    gbxtest::ScopedEnvironment noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0"};
    std::string lockFile = env.Dir().File("run") + "/InstanceManagerGigbox Setlister";
    std::unique_ptr<shelltest::XServer> server;
    std::unique_ptr<gbxtest::ScopedEnvironment> display;
    std::unique_ptr<shelltest::XConnection> x;
    std::unique_ptr<shelltest::WindowManager> manager;
    pid_t child = -1;
};

TEST_P(ProgramWithoutAMonitorRealWindows, EachWindowShowsCentredOnTheMainWindowAndASignalEndsTheProgram) {
    shelltest::WriteThreeSongs(env.CardDrive());
    OpenScreen("800x600", true);
    for (const Opened& opened : kOpened) OpensAndEndsBySignal(opened, "NoMonitor");
}

// A logout (xsm, told to shut the session down by SIGTERM: fast, no interaction) while "OK to delete?", or
// the chooser's own warning over the chooser, is open answers each window as a cancel and ends the
// program through its close path, without waiting for the user.
TEST_P(ProgramWithoutAMonitorRealWindows, ALogoutWithABoxOpenEndsTheProgram) {
    if (!gbxtest::HaveCommand("xsm")) GTEST_FAIL() << "xsm is installed by scripts/install-deps.sh";
    shelltest::WriteThreeSongs(env.CardDrive());
    OpenScreen("800x600", true);
    for (const Opened* opened : {&kOkToDelete, &kChoosersWarning}) {
        SCOPED_TRACE(opened->name);
        // A session of its own: xsm keeps the session it saved at the last logout in its home.
        const std::string sessionHome = env.Dir().File(std::string("home-") + opened->name);
        std::filesystem::create_directories(sessionHome);
        gbxtest::ScopedEnvironment inItsHome("HOME", sessionHome);
        shelltest::SessionManager session(sessionHome);
        ASSERT_FALSE(session.Address().empty()) << "xsm started the session";
        uint32_t main = 0;
        {
            gbxtest::ScopedEnvironment inTheSession("SESSION_MANAGER", session.Address());
            main = Start();
        }
        ASSERT_NE(main, 0u);
        EXPECT_FALSE(Open(main, *opened).empty()) << "the box shows";
        ASSERT_TRUE(session.LogOut());
        const int status = shelltest::WaitForEnd(child, 20000);
        child = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended through the close path: " << status;
        EXPECT_NE(session.WaitForItsEnd(20000), -1) << "the logout went on to its end";
        EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kThreeSongs) << "answered as a cancel";
    }
}

// The toolkit sizes a menu and a combo box's list by their screen as well: the Options menu opens below
// its item in the menu bar, and the Protect column's list of the first song below its cell, each whole on
// the screen.
TEST_P(ProgramWithoutAMonitorRealWindows, MenusAndListsOpenWhereTheyBelong) {
    shelltest::WriteThreeSongs(env.CardDrive());
    OpenScreen("800x600", true);
    const Opened cases[] = {
        {"OptionsMenu", {"key alt+o"}},
        // The first row, its Protect cell (Right goes to the name first), its editor (inside the table),
        // then its list.
        {"ProtectList", {"key Down", "key Right Right Right Right Right", "key Return", "key alt+Down"}},
    };
    for (const Opened& opened : cases) {
        SCOPED_TRACE(opened.name);
        const uint32_t main = Start();
        ASSERT_NE(main, 0u);
        Type(main, opened.keys);
        const Rect inner = x->InnerRect(main);
        // The menu, or the list: the program's one window on view beside the main window.
        std::vector<Rect> shown;
        const auto open = [&] {
            shown.clear();
            for (const uint32_t window : Windows())
                if (window != main && x->IsViewable(window)) shown.push_back(x->FrameRect(window));
            return !shown.empty();
        };
        EXPECT_TRUE(x->WaitUntil(open, 20000)) << "it shows";
        EXPECT_EQ(shown.size(), 1u);
        x->SaveScreen(gbxtest::ScreenshotPath("gbx-no-monitor-" + GetParam() + "-" + opened.name + ".png"));
        for (const Rect& popup : shown) {
            EXPECT_GE(popup.Width(), 40) << Text(popup);
            EXPECT_GE(popup.Height(), 30) << Text(popup);
            EXPECT_TRUE(Inside(popup, x->ScreenRect())) << Text(popup);
            // Below the menu bar, or below the first row of the table.
            EXPECT_GT(popup.top, inner.top) << Text(popup) << " below " << Text(inner);
            EXPECT_LT(popup.top, inner.top + 200) << Text(popup) << " below " << Text(inner);
        }
        EXPECT_TRUE(EndsBySignal()) << "ended through the close path";
    }
}

// The same server left at its first size keeps its monitor: the box shows and the signal ends the
// program there as well.
TEST_P(ProgramWithoutAMonitorRealWindows, OnAScreenWithItsMonitorTheBoxShowsAsWell) {
    shelltest::WriteThreeSongs(env.CardDrive());
    OpenScreen("800x600", false);
    OpensAndEndsBySignal(kOkToDelete, "OneMonitor");
}

// Started on the screen without a monitor, the main window is brought inside the screen when it shrinks
// further.
TEST_P(ProgramWithoutAMonitorRealWindows, TheMainWindowIsFittedWhenTheScreenShrinks) {
    OpenScreen("800x600", true);
    const uint32_t main = Start();
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(Inside(x->FrameRect(main), Area())) << Text(x->FrameRect(main));
    // What the window leaves undrawn shows the screen's background.
    constexpr uint32_t kBackground = 0xFF00FF;
    x->SetBackground(kBackground);
    gbxtest::Run("DISPLAY=" + server->Display() + " xrandr --fb 640x400 2>/dev/null");
    const auto inside = [&] {
        const Rect area = Area();
        return area.right <= 640 && area.bottom <= 400 && Inside(x->FrameRect(main), area);
    };
    EXPECT_TRUE(x->WaitUntil(inside, 20000, main)) << Text(x->FrameRect(main)) << " in " << Text(Area());
    // Looked at again every 50 ms (the server tells nobody when a window draws) until it is drawn whole.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!x->WaitUntil([&] { return x->PixelsOf(main, kBackground) == 0; }, 50, main)
           && std::chrono::steady_clock::now() < until) {
    }
    EXPECT_EQ(x->PixelsOf(main, kBackground), 0) << "the window is drawn whole";
    x->SaveScreen(gbxtest::ScreenshotPath("gbx-no-monitor-" + GetParam() + "-Shrunk.png"));
    EXPECT_EQ(Monitors(server->Display()), 0);
    EXPECT_TRUE(EndsBySignal()) << "ended through the close path";
}

INSTANTIATE_TEST_SUITE_P(Managers, ProgramWithoutAMonitorRealWindows,
                         ::testing::Values("none", "openbox", "metacity", "icewm", "twm"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
