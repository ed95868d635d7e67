// Each monitor's work area from the manager's one rectangle for the whole screen and the panels that
// reserve an edge: a panel takes the room its strut reserves, from the edge of the monitor its window
// lies on, along the stretch it names.
#include "platform/window/WorkAreas.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::DesktopLayout;
using platform::DesktopPanel;
using platform::Rect;

std::string Text(const std::vector<Rect>& areas) {
    std::ostringstream text;
    for (const Rect& r : areas) text << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
    return text.str();
}

DesktopPanel Bottom(const Rect& rect, int reserved) {
    DesktopPanel panel;
    panel.rect = rect;
    panel.bottom = reserved;
    return panel;
}

DesktopPanel Top(const Rect& rect, int reserved) {
    DesktopPanel panel;
    panel.rect = rect;
    panel.top = reserved;
    return panel;
}

DesktopPanel Left(const Rect& rect, int reserved) {
    DesktopPanel panel;
    panel.rect = rect;
    panel.left = reserved;
    return panel;
}

// A panel that names the stretch of the top edge it reserves.
DesktopPanel TopAlong(const Rect& rect, int reserved, int first, int last) {
    DesktopPanel panel = Top(rect, reserved);
    panel.topSpan = DesktopPanel::Span{first, last};
    return panel;
}

DesktopLayout Layout(bool hasWorkArea, const Rect& workArea, std::vector<DesktopPanel> panels) {
    DesktopLayout layout;
    layout.hasWorkArea = hasWorkArea;
    layout.workArea = workArea;
    layout.panels = std::move(panels);
    return layout;
}

TEST(MonitorWorkAreas, EachMonitorLosesOnlyTheRoomOfThePanelsOnIt) {
    const Rect shorter{0, 0, 800, 600};
    const Rect taller{800, 0, 2080, 1024};
    const Rect single{0, 0, 640, 400};
    struct Case {
        const char* name;
        std::vector<Rect> monitors;
        DesktopLayout layout;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {"NoManager", {single}, Layout(false, Rect{}, {}), {single}},
        {"OneMonitorAndAToolbarWithoutAStrut",
         {single},
         Layout(true, Rect{0, 0, 640, 380}, {}),
         {Rect{0, 0, 640, 380}}},
        {"OneMonitorAndATaskbar",
         {single},
         Layout(true, Rect{0, 0, 640, 374}, {Bottom(Rect{0, 374, 640, 400}, 26)}),
         {Rect{0, 0, 640, 374}}},
        // icewm's taskbar along the bottom of the shorter monitor: its one rectangle cuts both at 574.
        {"ATaskbarOnTheShorterMonitor",
         {shorter, taller},
         Layout(true, Rect{0, 0, 2080, 574}, {Bottom(Rect{0, 574, 800, 600}, 26)}),
         {Rect{0, 0, 800, 574}, taller}},
        // fluxbox's toolbar says nothing of where it lies: its rectangle is all there is to go by.
        {"AToolbarWithoutAStrutOnTwoMonitors",
         {Rect{0, 0, 1280, 1024}, Rect{1280, 0, 2080, 600}},
         Layout(true, Rect{0, 0, 2080, 1004}, {}),
         {Rect{0, 0, 1280, 1004}, Rect{1280, 0, 2080, 600}}},
        {"APanelAcrossTheTopOfBoth",
         {shorter, taller},
         Layout(true, Rect{0, 30, 2080, 1024}, {Top(Rect{0, 0, 2080, 30}, 30)}),
         {Rect{0, 30, 800, 600}, Rect{800, 30, 2080, 1024}}},
        {"ADockAtTheLeftOfTheTallerOne",
         {shorter, taller},
         Layout(true, Rect{0, 0, 2080, 1024}, {Left(Rect{800, 0, 848, 1024}, 848)}),
         {shorter, Rect{848, 0, 2080, 1024}}},
        // A dock keeps room for its zoomed icons above the band it reserves: only the band is taken.
        {"ADockTallerThanItsStrut",
         {Rect{0, 0, 800, 600}},
         Layout(false, Rect{}, {Bottom(Rect{0, 350, 800, 600}, 48)}),
         {Rect{0, 0, 800, 552}}},
        {"ADockAwayFromTheEdge",
         {Rect{0, 0, 800, 600}},
         Layout(false, Rect{}, {Bottom(Rect{100, 260, 700, 310}, 48)}),
         {Rect{0, 0, 800, 552}}},
        // On one monitor the manager has reckoned the dock already.
        {"ADockTallerThanItsStrutUnderAManager",
         {Rect{0, 0, 800, 600}},
         Layout(true, Rect{0, 0, 800, 552}, {Bottom(Rect{0, 350, 800, 600}, 48)}),
         {Rect{0, 0, 800, 552}}},
        {"ADockAwayFromTheEdgeOnTheTallerOne",
         {shorter, taller},
         Layout(true, Rect{0, 0, 2080, 1024}, {Bottom(Rect{1000, 500, 1600, 760}, 64)}),
         {shorter, Rect{800, 0, 2080, 960}}},
        // A strut counted from the screen's bottom, as desktops define it, on the shorter monitor.
        {"AStrutFromTheScreensEdgeOnTheShorterMonitor",
         {shorter, taller},
         Layout(true, Rect{0, 0, 2080, 1024}, {Bottom(Rect{0, 574, 800, 600}, 450)}),
         {Rect{0, 0, 800, 574}, taller}},
        {"APanelAcrossBothThatReservesTheTallerOnesTop",
         {shorter, taller},
         Layout(true, Rect{0, 0, 2080, 1024}, {TopAlong(Rect{0, 0, 2080, 30}, 30, 800, 2079)}),
         {shorter, Rect{800, 30, 2080, 1024}}},
        // The toolkit may still show a monitor that RandR turned off to make the screen smaller.
        {"AMonitorBeyondAScreenMadeSmaller",
         {Rect{0, 0, 1280, 800}},
         [] {
             DesktopLayout layout;
             layout.screen = Rect{0, 0, 640, 400};
             return layout;
         }(),
         {Rect{0, 0, 640, 400}}},
        // The toolkit's stand-in for a screen without a RandR monitor has no size: the server's screen is
        // the monitor, less what the manager keeps; with no screen known there is nothing to go by.
        {"AMonitorWithoutASize",
         {Rect{}},
         [] {
             DesktopLayout layout = Layout(true, Rect{0, 0, 640, 380}, {});
             layout.screen = Rect{0, 0, 640, 400};
             return layout;
         }(),
         {Rect{0, 0, 640, 380}}},
        {"AMonitorWithoutASizeAndNoScreen", {Rect{}}, Layout(false, Rect{}, {}), {Rect{}}},
        // A panel that would leave a monitor nothing is no panel of that monitor.
        {"APanelCoveringTheMonitor", {single}, Layout(false, Rect{}, {Bottom(Rect{0, 0, 640, 400}, 400)}), {single}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(platform::MonitorWorkAreas(c.monitors, c.layout)), Text(c.expected));
    }
}

}  // namespace
