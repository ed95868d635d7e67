// The program's own entry run in this process on an X server, worked by the keyboard alone as a user
// does (xdotool types on the display): the keyboard starts in the song table, at start, after a card
// connects and after a dialog, with or without a window manager; Down selects the first row, Right
// picks its name and Enter edits it; Tab goes from the table through the buttons and back, and each
// stop shows that it holds the keyboard.
#include "app/card/AppServices.h"
#include "platform/window/Controls.h"
#include "platform/window/Window.h"
#include "tests/app/shell/RippingWithADisc.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/app/shell/VirtualScreen.h"
#include "tests/support/WidgetDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

using cardtest::CCardEnvironment;
using shelltest::RunWithScript;
using shelltest::TestApp;
using shelltest::WriteThreeSongs;

constexpr int kAnswerNo = 3;

// Counts the presses of one key that reach any widget of the program.
class KeyPresses : public QObject {
public:
    explicit KeyPresses(int key) : m_key(key) { qApp->installEventFilter(this); }
    ~KeyPresses() override { qApp->removeEventFilter(this); }
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == m_key
            && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            ++m_count;
        return false;
    }

private:
    int m_key;
    int m_count = 0;
};

// Keys as the user presses them: through the X server to the window that holds the X input focus. They
// arrive a while later (long on a busy machine): the events are handled until `arrived` holds of what
// they did; without it, until F12, which the program leaves alone, pressed after them, has reached the
// program: every key before it has been handled then. False when they could not be sent, or F12 never
// came (the keyboard went nowhere).
bool Type(const std::string& keys, const std::function<bool()>& arrived = nullptr) {
    if (arrived) {
        const bool sent = gbxtest::Run("xdotool " + keys).exitCode == 0;
        gbxtest::PumpUntil(arrived);
        return sent;
    }
    KeyPresses marker(Qt::Key_F12);
    if (gbxtest::Run("xdotool " + keys + " key F12").exitCode != 0) return false;
    return gbxtest::PumpUntil([&] { return marker.Count() > 0; });
}

QImage Grab(QWidget* widget) { return widget->grab().toImage(); }

class ProgramKeyboardRealWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gbxtest::OnRealDisplay()) GTEST_SKIP() << "runs on an X server as app_shell_tests.RealWindows";
        if (!gbxtest::HaveCommand("xdotool")) GTEST_SKIP() << "xdotool is installed by scripts/install-deps.sh";
    }

    // The main window active and holding the X input focus, so that xdotool's keys reach it. A window
    // manager maps the window a while after the program shows it (long on a busy machine), and the server
    // refuses the focus to a window not yet mapped: it is asked for until the server gives it.
    static bool FocusWindow(QWidget* window) {
        window->activateWindow();
        bool focused = false;
        gbxtest::PumpUntil([&] {
            const std::string id = std::to_string(window->winId());
            focused = gbxtest::Run("xdotool windowfocus --sync " + id + " 2>/dev/null").exitCode == 0;
            if (!focused) gbxtest::PumpFor(100);
            return focused;
        });
        return gbxtest::PumpUntil([&] { return window->isActiveWindow(); }) && focused;
    }

    // Down selects the first row, Right makes its name the current cell and Enter opens its editor; a
    // name typed and Enter go to the song.
    static void EditTheFirstNameByKeys(CViewA& view) {
        CListCtrlA& table = view.GetTable();
        const int first = table.ViewRowToModelRow(0);
        ASSERT_TRUE(Type("key Down", [&] { return table.GetSelection()->GetSelected() == std::vector<int>{first}; }));
        EXPECT_EQ(table.GetSelection()->GetSelected(), std::vector<int>{first}) << "Down selects the first row";
        EXPECT_EQ(table.GetSelection()->GetLead(), first);
        ASSERT_TRUE(Type("key Right", [&] { return table.GetColumnSelection()->GetLead() == CSongTableModel::NAME; }));
        EXPECT_EQ(table.GetColumnSelection()->GetLead(), CSongTableModel::NAME);
        ASSERT_TRUE(
            Type("key Return", [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(edit, nullptr) << "Enter opens the name's editor";
        EXPECT_EQ(edit->text().toStdString(), "Alpha");
        ASSERT_TRUE(Type("key ctrl+a type Qz7", [&] { return edit->text().toStdString() == "Qz7"; }));
        const CSongList& songs = CCardEnvironment::Document().GetList(CDocX::LIST_SONGS);
        ASSERT_TRUE(Type("key Return", [&] {
            return size_t(first) < songs.size() && songs[size_t(first)].song->GetTitle() == "Qz7";
        }));
        ASSERT_LT(size_t(first), songs.size());
        EXPECT_EQ(songs[size_t(first)].song->GetTitle(), "Qz7");
        EXPECT_TRUE(gbxtest::PumpUntil([&] { return table.HasFocus(); })) << "the keyboard is back in the table";
    }

    // Runs the program with the script, once its window holds the keyboard; whether the script ran
    // to its end.
    bool RunByKeys(std::function<void(CViewA& view, QWidget* window)> script) {
        TestApp app;
        bool done = false;
        RunWithScript(app, [&] {
            QWidget* window = app.Frame()->GetWindow()->Widget();
            EXPECT_TRUE(FocusWindow(window));
            script(*app.View(), window);
            done = !::testing::Test::HasFatalFailure();
            app.Frame()->Close();
        });
        return done;
    }

    // Runs the steps under twm, which gives the keyboard to the window under the pointer and tells
    // nothing of itself, with the pointer away from every window.
    static void UnderTwmWithThePointerAway(const std::function<void()>& steps) {
        if (!gbxtest::HaveCommand("twm")) GTEST_FAIL() << "twm is installed by scripts/install-deps.sh";
        shelltest::XConnection x;
        x.MovePointer(x.ScreenRect().right - 1, x.ScreenRect().bottom - 1);
        shelltest::WindowManager manager(std::string(), "twm");
        ASSERT_TRUE(manager.Running());
        steps();
    }

    void TheKeyboardIsBackInTheTableAfterADialog();
    void TheRippingDialogHasTheKeyboardAfterItsFirstMessage();

    CCardEnvironment env;
};

TEST_F(ProgramKeyboardRealWindows, AtStartTheKeyboardIsInTheTableAndTabGoesThroughTheButtonsAndBack) {
    WriteThreeSongs(env.CardDrive());
    ASSERT_TRUE(RunByKeys([&](CViewA& view, QWidget* window) {
        ASSERT_TRUE(view.IsConnectedFlag());
        CListCtrlA& table = view.GetTable();
        QWidget* tableWidget = table.GetList()->Widget();
        EXPECT_TRUE(gbxtest::PumpUntil([&] { return table.HasFocus(); })) << "the keyboard starts in the table";

        // From the table, Tab visits each enabled button in order, then the table again; each stop
        // looks otherwise while it holds the keyboard.
        std::vector<QWidget*> expected;
        for (int i = 0; i < CViewA::BUTTON_COUNT; ++i) {
            if (view.GetButton(i).IsEnabled()) expected.push_back(view.GetButton(i).GetControl()->Widget());
        }
        EXPECT_EQ(expected.size(), size_t(CViewA::BUTTON_COUNT - 1)) << "all but Save, with nothing to save";
        expected.push_back(tableWidget);
        QWidget* stop = tableWidget;
        QImage focused = Grab(stop);
        gbxtest::PumpFor(200);  // painted on the screen too
        gbxtest::ShootAndCheck(window, "gbx-keyboard-start.png");
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(Type("key Tab", [&] { return QApplication::focusWidget() == expected[i]; }));
            EXPECT_EQ(QApplication::focusWidget(), expected[i]) << "stop " << i;
            EXPECT_NE(Grab(stop), focused) << "the stop before " << i << " showed that it held the keyboard";
            stop = QApplication::focusWidget();
            if (stop == nullptr) break;
            focused = Grab(stop);
            if (i == 0) {
                gbxtest::PumpFor(200);
                gbxtest::ShootAndCheck(window, "gbx-keyboard-first-button.png");
            }
        }
        ASSERT_TRUE(
            Type("key shift+Tab", [&] { return QApplication::focusWidget() == expected[expected.size() - 2]; }));
        EXPECT_EQ(QApplication::focusWidget(), expected[expected.size() - 2]) << "Shift+Tab goes back";
        ASSERT_TRUE(Type("key Tab", [&] { return QApplication::focusWidget() == tableWidget; }));
        ASSERT_EQ(QApplication::focusWidget(), tableWidget);

        EditTheFirstNameByKeys(view);
        gbxtest::ShootAndCheck(window, "gbx-keyboard-edited.png");
        EXPECT_TRUE(view.GetButton(CViewA::BUTTON_SAVE).IsEnabled()) << "the edit is unsaved";
        dynamic_cast<platform::PushButton*>(view.GetButton(CViewA::BUTTON_SAVE).GetControl())->Click();
    }));

    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), (std::vector<std::string>{"Beta", "Qz7", "Gamma"}));
}

// After a dialog the keyboard is back in the table: one opened from the menu by keys (the menu bar held
// the keyboard meanwhile), and the progress dialog, which disables the window while it runs. Under a
// window manager, which activates the main window again when a dialog goes, as on a desktop, and
// without one, where the program itself gives the keyboard back to the window (else it goes to the
// screen's root, and every key is lost until the user clicks the window).
void ProgramKeyboardRealWindows::TheKeyboardIsBackInTheTableAfterADialog() {
    WriteThreeSongs(env.CardDrive());
    ASSERT_TRUE(RunByKeys([&](CViewA& view, QWidget*) {
        CListCtrlA& table = view.GetTable();
        ASSERT_TRUE(gbxtest::PumpUntil([&] { return table.HasFocus(); }));
        ASSERT_TRUE(Type("key Down"));

        // The About box runs its own loop inside the key that opens it: Enter closes it from there. Five
        // times over, as the keyboard may be lost after some closes only.
        for (int close = 1; close <= 5; ++close) {
            SCOPED_TRACE("close " + std::to_string(close));
            bool closed = false;
            QTimer closer;
            closer.setInterval(100);
            QObject::connect(&closer, &QTimer::timeout, [&] {
                QWidget* dialog = QApplication::activeModalWidget();
                if (closed || dialog == nullptr || !dialog->isActiveWindow()) return;
                closed = true;
                gbxtest::Run("xdotool key Return");
            });
            closer.start();
            ASSERT_TRUE(Type("key alt+h", [] { return QApplication::activePopupWidget() != nullptr; }));
            ASSERT_TRUE(Type("key a", [&] { return closed; }));
            EXPECT_TRUE(gbxtest::PumpUntil([&] { return closed && QApplication::activeModalWidget() == nullptr; }));
            closer.stop();
            ASSERT_TRUE(gbxtest::PumpUntil([&] { return table.HasFocus(); })) << "after the About box";
        }

        GT::IProgress& progress = GetProgressBar();
        progress.Begin();
        EXPECT_TRUE(gbxtest::PumpUntil([&] { return !table.HasFocus(); })) << "the progress dialog holds the keyboard";
        progress.End();
        EXPECT_TRUE(gbxtest::PumpUntil([&] { return table.HasFocus(); })) << "after the progress dialog";

        const int second = table.ViewRowToModelRow(1);
        ASSERT_TRUE(Type("key Down", [&] { return table.GetSelection()->GetSelected() == std::vector<int>{second}; }));
        EXPECT_EQ(table.GetSelection()->GetSelected(), std::vector<int>{second}) << "the keys go on in the table";
    }));
}

TEST_F(ProgramKeyboardRealWindows, AfterADialogTheKeyboardIsBackInTheTableUnderAWindowManager) {
    if (!gbxtest::HaveCommand("openbox")) GTEST_SKIP() << "openbox is installed by scripts/install-deps.sh";
    shelltest::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    TheKeyboardIsBackInTheTableAfterADialog();
}

// twm gives the keyboard to the window under the pointer, and tells nothing of itself: with the pointer
// away from every window, the keyboard goes nowhere after the About box closes unless the program gives
// it back, and it goes to the box's frame first and to no window a moment later, so that a keyboard
// given back only at once is lost again now and then.
TEST_F(ProgramKeyboardRealWindows, AfterADialogTheKeyboardIsBackInTheTableUnderAManagerThatFocusesByThePointer) {
    UnderTwmWithThePointerAway([this] { TheKeyboardIsBackInTheTableAfterADialog(); });
}

TEST_F(ProgramKeyboardRealWindows, AfterADialogTheKeyboardIsBackInTheTableWithoutAWindowManager) {
    TheKeyboardIsBackInTheTableAfterADialog();
}

// The window that holds the X input focus, 0 for none (the screen's root included).
uint32_t KeyboardWindow() {
    const std::string focus = gbxtest::Run("xdotool getwindowfocus 2>/dev/null").output;
    return uint32_t(std::strtoul(focus.c_str(), nullptr, 10));
}

// The CD Ripping dialog's first message (the disc's lookup failed) answered with Return: the keyboard
// is back in the dialog, and Escape closes it. The program gives the keyboard back to the dialog the
// box closed over, modal as it is; left alone, the keyboard stays on the screen's root or on no window
// (every key lost until the user clicks the dialog).
void ProgramKeyboardRealWindows::TheRippingDialogHasTheKeyboardAfterItsFirstMessage() {
    std::filesystem::create_directories(env.DatabaseFolder());
    const shelltest::DiscWithoutCatalogue disc(env.Dir().File("no-catalogue"));
    std::string message;
    bool keyboardBack = false;
    bool escaped = false;
    ASSERT_TRUE(RunByKeys([&](CViewA&, QWidget*) {
        SetTextDialog(nullptr);  // the program's own message boxes
        shelltest::DiscWithoutCatalogue::UseIt();
        // Steps taken while the dialog runs its loop: Return once the message holds the keyboard; Escape
        // once the dialog holds it again (or a while after the message went); the dialog cancelled should
        // it still be there a while later.
        enum { kMessage, kBack, kEscaped } step = kMessage;
        QElapsedTimer since;
        since.start();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* shown = QApplication::activeModalWidget();
            platform::Window* ripping = platform::Window::InnermostLoop();
            if (ripping == nullptr) return;
            const auto dialog = uint32_t(ripping->Widget()->winId());
            if (step == kMessage) {
                auto* box = qobject_cast<QMessageBox*>(shown);
                if (box != nullptr && box->isActiveWindow()) {
                    message = box->text().toStdString();
                    gbxtest::Run("xdotool key Return");
                    step = kBack;
                    since.restart();
                } else if (since.elapsed() > 20000) {
                    ADD_FAILURE() << "no message holding the keyboard";
                    watch.stop();
                    ripping->DispatchCommand(platform::kCommandCancel);
                }
            } else if (step == kBack) {
                if (shown != ripping->Widget()) return;  // the message still going
                keyboardBack = KeyboardWindow() == dialog;
                if (!keyboardBack && since.elapsed() < 5000) return;
                gbxtest::Run("xdotool key Escape");
                step = kEscaped;
                since.restart();
            } else if (since.elapsed() > 10000) {
                watch.stop();
                ripping->DispatchCommand(platform::kCommandCancel);
            }
        });
        watch.start(50);
        CModalManager::GetInstance().ShowRippingDialog();
        escaped = step == kEscaped && watch.isActive();
        watch.stop();
    }));
    EXPECT_EQ(message.rfind("Could not connect to the server", 0), 0u) << message;
    EXPECT_TRUE(keyboardBack) << "the keyboard is back in the dialog";
    EXPECT_TRUE(escaped) << "Escape closed the dialog";
}

// twm gives the keyboard to the window under the pointer: with the pointer away from every window it
// gives it to none once the message goes.
TEST_F(ProgramKeyboardRealWindows,
       AfterItsFirstMessageTheRippingDialogHasTheKeyboardUnderAManagerThatFocusesByThePointer) {
    UnderTwmWithThePointerAway([this] { TheRippingDialogHasTheKeyboardAfterItsFirstMessage(); });
}

TEST_F(ProgramKeyboardRealWindows, AfterItsFirstMessageTheRippingDialogHasTheKeyboardWithoutAWindowManager) {
    TheRippingDialogHasTheKeyboardAfterItsFirstMessage();
}

TEST_F(ProgramKeyboardRealWindows, AfterACardConnectsTheKeyboardIsInTheTable) {
    // The card arrives after start-up, with its songs.
    const std::string card = env.Dir().File("later/QM-3");
    WriteThreeSongs(card);
    const std::string away = env.Dir().File("away");
    std::filesystem::rename(env.Dir().File("later"), away);
    gbxtest::ScopedEnvironment volumes("GBX_VOLUMES", card);
    ASSERT_TRUE(RunByKeys([&](CViewA& view, QWidget*) {
        CListCtrlA& table = view.GetTable();
        EXPECT_FALSE(view.IsConnectedFlag());
        EXPECT_TRUE(gbxtest::PumpUntil([&] { return table.HasFocus(); })) << "the only control that takes the keyboard";
        ASSERT_TRUE(Type("key Tab")) << "the key reached the program";
        EXPECT_TRUE(table.HasFocus()) << "no other stop while every button is disabled";

        std::filesystem::rename(away, env.Dir().File("later"));
        ASSERT_TRUE(gbxtest::PumpUntil([&] { return view.IsConnectedFlag(); })) << "the card arrives";
        EXPECT_TRUE(gbxtest::PumpUntil([&] { return table.HasFocus(); })) << "the keyboard is in the table";
        EditTheFirstNameByKeys(view);
        env.textDialog.answers.push_back(kAnswerNo);  // to the question on closing
    }));
    EXPECT_EQ(env.textDialog.Texts(),
              (std::vector<std::string>{"The unit not found.", "Save changes to the database file?"}));
}

}  // namespace
