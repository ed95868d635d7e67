// Menu bars from templates in the program's language, accelerators ahead of the focused control,
// string tables with their English fallback, the idle work of the loops, and the list view that a
// template makes by default.
#include "platform/window/Application.h"
#include "platform/window/Controls.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/Menu.h"
#include "platform/window/ReportList.h"
#include "platform/window/Resources.h"
#include "platform/window/TextControls.h"
#include "platform/window/Window.h"
#include "tests/support/LocaleScope.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WidgetDriver.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <string>
#include <utility>
#include <vector>

namespace {

using platform::ResourceLanguage;

// Id under which the fixture registers the English sample menu and one test registers its
// accelerator table; kMenuId - 1 is never registered, so its lookup yields null, and kMenuId - 2
// gets an English template only.
constexpr int kMenuId = -700;
// Command ids of the sample items; the bar's item lists and the recorded commands are compared
// against these values.
constexpr int kSave = 0x8101, kOpen = 0x8102, kNested = 0x8103, kQuit = 0x8104;

// Two popups: the first, titled by file, holds Open, Save, an empty entry and a More submenu with
// Nested; the second, "&Help", holds one item titled by quit. The bar test shows that the empty
// entry and the submenu's own id-0 entry are not listed among item ids.
platform::MenuTemplate SampleMenu(const std::string& file, const std::string& quit) {
    platform::MenuTemplate menu;
    menu.popups = {
        {0, file, {{kOpen, "&Open", {}}, {kSave, "&Save", {}}, {}, {0, "&More", {{kNested, "&Nested", {}}}}}},
        {0, "&Help", {{kQuit, quit, {}}}},
    };
    return menu;
}

// Main-kind window that records each menu command with whether an accelerator sent it, each
// popup's item ids as it opens, every key pressed down, and its idle calls; with endOnIdle set,
// its first idle ends its modal loop with 5.
class RecordingFrame : public platform::Window {
public:
    RecordingFrame() : platform::Window(platform::WindowKind::Main) {}
    std::vector<std::pair<int, bool>> menuCommands;
    std::vector<std::vector<int>> popups;
    std::vector<int> keys;
    int idles = 0;
    bool endOnIdle = false;

protected:
    void OnMenuCommand(int id, bool fromAccelerator) override { menuCommands.emplace_back(id, fromAccelerator); }
    void OnMenuPopup(const std::vector<int>& ids) override { popups.push_back(ids); }
    bool OnKey(const platform::KeyInput& key) override {
        if (key.action == platform::KeyAction::Down) keys.push_back(key.code);
        return false;
    }
    void OnIdle() override {
        ++idles;
        if (endOnIdle) EndModal(5);
    }
};

// Every test starts the window system, offscreen unless a toolkit is already chosen, and has the
// English sample menu under kMenuId, so a language without its own template falls back to it.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        gbxtest::UseOffscreenToolkitUnlessSet();
        ASSERT_TRUE(platform::StartWindowSystem());
        platform::RegisterMenuTemplate(kMenuId, ResourceLanguage::English, SampleMenu("&File", "E&xit"));
    }
};

TEST_F(MenuTest, TheProgramsLanguageChoosesTheMenuAndEnglishStandsInForAMissingOne) {
    // Registered beside the fixture's English one under the same id; the locale in force decides
    // which FindMenuTemplate returns.
    platform::RegisterMenuTemplate(kMenuId, ResourceLanguage::Japanese, SampleMenu("ファイル(&F)", "終了(&X)"));
    {
        gbxtest::LanguageScope ja("ja_JP.UTF-8");
        EXPECT_EQ(platform::ProgramLanguage(), ResourceLanguage::Japanese);
        ASSERT_NE(platform::FindMenuTemplate(kMenuId), nullptr);
        EXPECT_EQ(platform::FindMenuTemplate(kMenuId)->popups[0].text, "ファイル(&F)");
        EXPECT_EQ(platform::FindMenuTemplate(kMenuId - 1), nullptr);
    }
    {
        gbxtest::LanguageScope en("en_GB.UTF-8");
        EXPECT_EQ(platform::FindMenuTemplate(kMenuId)->popups[0].text, "&File");
    }
    // This id has only an English template, so under "ja" the lookup still finds it instead of
    // returning null.
    platform::RegisterMenuTemplate(kMenuId - 2, ResourceLanguage::English, SampleMenu("&Only", "E&xit"));
    gbxtest::LanguageScope ja("ja");
    ASSERT_NE(platform::FindMenuTemplate(kMenuId - 2), nullptr);
    EXPECT_EQ(platform::FindMenuTemplate(kMenuId - 2)->popups[0].text, "&Only");
}

TEST_F(MenuTest, TheBarShowsTheTemplateAndTheClientAreaStartsBelowIt) {
    RecordingFrame frame;
    frame.SetClientSize(platform::Size{400, 300});
    frame.SetMenu(platform::FindMenuTemplate(kMenuId));
    platform::MenuBar* menu = frame.Menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->PopupCount(), 2);
    EXPECT_EQ(menu->PopupText(0), "&File");
    EXPECT_EQ(menu->PopupItemIds(0), (std::vector<int>{kOpen, kSave, kNested}));
    EXPECT_EQ(menu->ItemIds(), (std::vector<int>{kOpen, kSave, kNested, kQuit}));
    EXPECT_EQ(menu->ItemText(kQuit), "E&xit");
    EXPECT_FALSE(menu->HasItem(1234));

    const int barHeight = menu->Height();
    ASSERT_GT(barHeight, 0);
    // Adding the bar leaves the client size at 400x300: the widget grows instead, so a 20-pixel
    // bar makes it 320 high.
    EXPECT_EQ(frame.ClientSize(), (platform::Size{400, 300})) << "the bar takes its own room";
    EXPECT_EQ(frame.Widget()->height(), 300 + barHeight);
    // The client area's screen top is the widget's global top moved down by the bar's height.
    EXPECT_EQ(frame.ClientScreenRect().top, frame.Widget()->mapToGlobal(QPoint(0, 0)).y() + barHeight);

    platform::Window view(platform::WindowKind::Child, &frame);
    view.SetGeometry(platform::Rect{0, 0, 400, 300});
    // A child's geometry is in the frame's client pixels: y 0 lands at barHeight inside the
    // frame's widget, yet Geometry() reads back {0, 0, 400, 300}.
    EXPECT_EQ(view.Widget()->geometry().top(), barHeight) << "placed in the frame's client pixels";
    EXPECT_EQ(view.Geometry(), (platform::Rect{0, 0, 400, 300}));

    // Taking the bar away again keeps the client size; only the widget shrinks.
    frame.SetMenu(nullptr);
    EXPECT_EQ(frame.Menu(), nullptr);
    EXPECT_EQ(frame.ClientSize(), (platform::Size{400, 300}));
}

// A frame restores its stored placement before its bar comes: the bar goes inside the placement, so
// the placement read back at exit is the one stored, not one that grows by the bar at every start.
TEST_F(MenuTest, TheBarKeepsAPlacementGivenBeforeIt) {
    // Its 487 pixels of height include the bar, so with a bar of height h the client is 487 - h
    // high; the normal placement is checked for both orders, the current placement and client
    // height only when not maximised.
    const platform::Rect stored{40, 30, 640, 487};
    for (const bool maximisedFirst : {false, true}) {
        RecordingFrame frame;
        if (maximisedFirst) frame.Maximise();
        frame.SetNormalPlacementRect(stored);
        frame.SetMenu(platform::FindMenuTemplate(kMenuId));
        EXPECT_EQ(frame.NormalPlacementRect(), stored) << maximisedFirst;
        if (!maximisedFirst) {
            EXPECT_EQ(frame.PlacementRect(), stored);
            EXPECT_EQ(frame.ClientSize().height, stored.Height() - frame.Menu()->Height());
        }
    }
}

TEST_F(MenuTest, ChoosingReachesTheWindowOnlyWhileItemAndWindowAreEnabled) {
    RecordingFrame frame;
    frame.SetMenu(platform::FindMenuTemplate(kMenuId));
    platform::MenuBar& menu = *frame.Menu();
    // Choose returns whether the command reached the window; an item inside a submenu can be
    // chosen like any other.
    EXPECT_TRUE(menu.Choose(kNested));
    menu.EnableItem(kSave, false);
    EXPECT_FALSE(menu.IsItemEnabled(kSave));
    EXPECT_FALSE(menu.Choose(kSave));
    // A disabled window blocks even an enabled item's command.
    frame.Enable(false);
    EXPECT_FALSE(menu.Choose(kOpen));
    frame.Enable(true);

    // A checked item stays as the window says, whatever the click does to the toolkit's own mark.
    menu.CheckItem(kOpen, true);
    // The item stays checked in the layer and in the toolkit's action after the click, as the
    // window last set it.
    EXPECT_TRUE(menu.Choose(kOpen));
    EXPECT_TRUE(menu.IsItemChecked(kOpen));
    QAction* open = nullptr;
    for (QAction* action : frame.Widget()->findChildren<QAction*>())
        if (action->text() == "&Open") open = action;
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isChecked());
    menu.CheckItem(kOpen, false);
    // Unchecking turns the action non-checkable instead of merely unchecked.
    EXPECT_FALSE(open->isCheckable()) << "an unchecked item shows no empty box";
    // Only the two choices that got through are recorded, both marked as not from an accelerator.
    EXPECT_EQ(frame.menuCommands, (std::vector<std::pair<int, bool>>{{kNested, false}, {kOpen, false}}));
}

TEST_F(MenuTest, OpeningAPopupAsksForItsItemsFirst) {
    RecordingFrame frame;
    frame.SetMenu(platform::FindMenuTemplate(kMenuId));
    // Opening Help by index reports its ids first, so the recorded order shows each popup asks
    // before it is shown.
    frame.Menu()->OpenPopup(1);
    auto* bar = frame.Widget()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    // value(0) gives null when the bar has no direct child menu, which the assertion catches; the
    // first direct child is taken as File.
    auto* file = bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).value(0);
    ASSERT_NE(file, nullptr);
    emit file->aboutToShow();  // as the toolkit does when the user opens it
    EXPECT_EQ(frame.popups, (std::vector<std::vector<int>>{{kQuit}, {kOpen, kSave, kNested}}));
}

// TranslateAccelerator returns the entry's command or 0. Modifiers must match exactly, so
// Ctrl+Alt+A matches neither A entry and a key let go matches nothing, while a held right button
// does not stop F1 matching 9.
TEST(AcceleratorTableTest, OnlyPressesWithExactlyTheModifiersMatch) {
    const platform::AcceleratorTable table = {
        {'A', platform::kModCtrl, 57642}, {'A', platform::kModCtrl | platform::kModShift, 7}, {platform::kKeyF1, 0, 9}};
    const struct {
        const char* name;
        platform::KeyInput input;
        int command;
    } cases[] = {
        {"Ctrl+A", {platform::KeyAction::Down, 'A', platform::kModCtrl}, 57642},
        {"Ctrl+Shift+A", {platform::KeyAction::Down, 'A', platform::kModCtrl | platform::kModShift}, 7},
        {"A alone", {platform::KeyAction::Down, 'A', 0}, 0},
        {"Ctrl+Alt+A", {platform::KeyAction::Down, 'A', platform::kModCtrl | platform::kModAlt}, 0},
        {"Ctrl+A let go", {platform::KeyAction::Up, 'A', platform::kModCtrl}, 0},
        {"F1 with the right button held", {platform::KeyAction::Down, platform::kKeyF1, platform::kModRightButton}, 9},
        {"Ctrl+B", {platform::KeyAction::Down, 'B', platform::kModCtrl}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::TranslateAccelerator(table, c.input), c.command) << c.name;
}

TEST_F(MenuTest, AcceleratorsComeBeforeTheFocusedControlUnlessItClaimsTheKey) {
    platform::RegisterAcceleratorTable(kMenuId, {{'A', platform::kModCtrl, 57642}, {'Q', platform::kModCtrl, kQuit}});
    RecordingFrame frame;
    frame.SetAccelerators(platform::FindAcceleratorTable(kMenuId));
    platform::Window view(platform::WindowKind::Child, &frame);
    auto& button = view.AddControl<platform::PushButton>(10, "Go");
    auto& edit = view.AddControl<platform::Edit>(11, "some text", 0u);
    frame.Show();
    view.Show();
    frame.Activate();

    button.SetFocus();
    // With the button focused, Ctrl+A is taken by the frame's table as 57642 with fromAccelerator
    // true; Ctrl+B is in no table and records nothing.
    gbxtest::PressKey(frame.Widget(), Qt::Key_A, Qt::ControlModifier);
    gbxtest::PressKey(frame.Widget(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(frame.menuCommands, (std::vector<std::pair<int, bool>>{{57642, true}}));

    // A text edit keeps Ctrl+A (select its text) but not a key it has no use for.
    edit.SetFocus();
    // Focus may move only once the loop runs, so the presses wait until the edit really has it.
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return edit.HasFocus(); }));
    gbxtest::PressKey(frame.Widget(), Qt::Key_A, Qt::ControlModifier);
    gbxtest::PressKey(frame.Widget(), Qt::Key_Q, Qt::ControlModifier);
    // The edit claims Ctrl+A, so only Ctrl+Q adds a command, as kQuit from the accelerator.
    EXPECT_EQ(frame.menuCommands, (std::vector<std::pair<int, bool>>{{57642, true}, {kQuit, true}}));

    frame.Enable(false);
    // Sent straight to the edit's widget while the frame is disabled, so the frame's enabled state
    // alone decides that no command comes.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    QApplication::sendEvent(edit.Widget(), &press);
    EXPECT_EQ(frame.menuCommands.size(), 2u) << "a disabled window takes no accelerators";
    frame.Enable(true);

    // With the table removed, the same Ctrl+A on the button yields nothing.
    frame.SetAccelerators(nullptr);
    button.SetFocus();
    gbxtest::PressKey(frame.Widget(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(frame.menuCommands.size(), 2u);
}

TEST(StringTableTest, TheProgramsLanguageFirstThenEnglish) {
    // The same id in both languages, and a second id in English only, show the lookup order.
    platform::RegisterString(ResourceLanguage::English, -3073, "English");
    platform::RegisterString(ResourceLanguage::Japanese, -3073, "Japanese");
    platform::RegisterString(ResourceLanguage::English, -3074, "only English");
    std::string text;
    {
        gbxtest::LanguageScope ja("ja_JP.UTF-8");
        ASSERT_TRUE(platform::LoadResourceString(-3073, text));
        EXPECT_EQ(text, "Japanese");
        ASSERT_TRUE(platform::LoadResourceString(-3074, text));
        EXPECT_EQ(text, "only English");
        // Naming the language explicitly gives no English fallback, so the English-only id fails
        // here.
        EXPECT_FALSE(platform::LoadResourceString(ResourceLanguage::Japanese, -3074, text));
    }
    gbxtest::LanguageScope c("C");
    ASSERT_TRUE(platform::LoadResourceString(-3073, text));
    EXPECT_EQ(text, "English");
    // An id never registered fails in every language.
    EXPECT_FALSE(platform::LoadResourceString(-3075, text));
}

TEST_F(MenuTest, TheMainLoopRunsTheIdleWorkOnceItHasHandledWhatWaited) {
    int idles = 0;
    bool posted = false;
    // The idle handler quits with 3 only after the zero-delay timer has set posted, so a return of
    // 3 shows idle work ran after the waiting timer was handled.
    platform::SetIdleHandler([&] {
        ++idles;
        if (posted) platform::QuitMainLoop(3);
    });
    QTimer::singleShot(0, [&] { posted = true; });  // something to handle before the loop waits
    EXPECT_EQ(platform::RunMainLoop(), 3);
    EXPECT_GE(idles, 1);
    platform::SetIdleHandler(nullptr);
}

TEST_F(MenuTest, AWindowsOwnLoopHearsTheIdleWorkInsteadOfTheProgram) {
    int programIdles = 0;
    platform::SetIdleHandler([&] { ++programIdles; });
    RecordingFrame dialog;
    // The first idle of the dialog's own loop ends it with 5, which is why idles is exactly 1.
    dialog.endOnIdle = true;  // a dialog that starts its work once its loop is idle
    EXPECT_EQ(dialog.RunModal(), 5);
    EXPECT_EQ(dialog.idles, 1);
    // The program's handler heard nothing while the dialog's loop ran; RunIdleWork then calls it
    // once directly.
    EXPECT_EQ(programIdles, 0);
    platform::RunIdleWork();
    EXPECT_EQ(programIdles, 1);
    platform::SetIdleHandler(nullptr);
}

TEST_F(MenuTest, ATemplatesListViewIsAReportListUnlessAMakerClaimsTheClass) {
    platform::DialogTemplate form;
    form.units = platform::Size{100, 60};
    // One list-view item, id 7, sized in the template's units against a form of 100 by 60.
    form.items = {{7, platform::kClassListView, "", platform::Rect{5, 5, 95, 55}}};
    platform::Window window(platform::WindowKind::Dialog);
    window.BuildFromTemplate(form);
    // No maker claims the list-view class here, so the built control is a ReportList, and it is
    // the only control made.
    EXPECT_NE(dynamic_cast<platform::ReportList*>(window.FindControl(7)), nullptr);
    EXPECT_EQ(window.Controls().size(), 1u);
}

}  // namespace
