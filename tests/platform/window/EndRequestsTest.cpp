// Requests to end the program reach the user-interface thread through a thread of their own, ahead of
// the events that wait; one that thread never takes up ends the process (here, a stand-in says so). The
// session's end reaches its handler in place of the toolkit's closing of every window, and windows
// that wait for the user can be answered as their close box answers them.
#include "platform/system/EndHold.h"
#include "platform/window/Application.h"
#include "platform/window/Choosers.h"
#include "platform/window/EndRequests.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetDriver.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class EndRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gbxtest::UseOffscreenToolkitUnlessSet();
        ASSERT_TRUE(platform::StartWindowSystem());
        ASSERT_EQ(pipe2(request, O_NONBLOCK | O_CLOEXEC), 0);
    }
    void TearDown() override {
        platform::WatchEndRequests(-1, nullptr);
        close(request[0]);
        close(request[1]);
    }
    void Ask(int signal) {
        const char byte = char(signal);
        ASSERT_EQ(write(request[1], &byte, 1), 1);
    }
    // Waits (at most 30 s) with the thread busy, no events handled, until the watch gives up.
    void WaitUntilStuck() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (stuckWith == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    int request[2] = {-1, -1};
    std::atomic<int> stuckWith{0};
    std::function<void(int)> stuck = [this](int signal) { stuckWith = signal; };
};

TEST_F(EndRequestsTest, ARequestRunsTheHandlerOnTheUserInterfaceThread) {
    const std::thread::id ui = std::this_thread::get_id();
    int handled = 0;
    bool onUi = false;
    platform::WatchEndRequests(
        request[0],
        [&] {
            ++handled;
            onUi = std::this_thread::get_id() == ui;
        },
        5000, stuck);
    Ask(SIGTERM);
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return handled == 1; }));
    EXPECT_TRUE(onUi);
    Ask(SIGINT);
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return handled == 2; })) << "every request";
    EXPECT_EQ(stuckWith, 0) << "taken in time";
}

// A user-interface thread that never comes back to its events (the window system keeps it in one
// event): the request does not wait for it for ever.
TEST_F(EndRequestsTest, ARequestTheUserInterfaceThreadNeverTakesUpEndsTheProcess) {
    int handled = 0;
    platform::WatchEndRequests(
        request[0], [&] { ++handled; }, 200, stuck);
    Ask(SIGINT);
    WaitUntilStuck();
    EXPECT_EQ(stuckWith, SIGINT) << "the signal that asked";
    EXPECT_EQ(handled, 0);
    // Taken up late all the same once the thread comes back.
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return handled == 1; }));
}

TEST_F(EndRequestsTest, AByteThatNamesNoSignalEndsAsTerminationDoes) {
    platform::WatchEndRequests(
        request[0], [] {}, 100, stuck);
    Ask(0);
    WaitUntilStuck();
    EXPECT_EQ(stuckWith, SIGTERM);
    gbxtest::PumpFor(50);
}

// A card write that the thread is busy with holds the grace back however long it takes; once it has
// ended, the grace runs on.
TEST_F(EndRequestsTest, ACardWriteHoldsTheGraceBackUntilItEnds) {
    int handled = 0;
    platform::WatchEndRequests(
        request[0], [&] { ++handled; }, 200, stuck);
    {
        const platform::EndHold write;
        Ask(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the write: no events handled
        EXPECT_EQ(stuckWith, 0) << "in the middle of the write";
    }
    WaitUntilStuck();
    EXPECT_EQ(stuckWith, SIGTERM) << "the thread took nothing after the write either";
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return handled == 1; }));
}

// A window that waits for the user in the middle of a write (the message of its failure) writes
// nothing: the grace runs while it is open, unless a write under that window holds it again.
TEST_F(EndRequestsTest, AWindowThatWaitsForTheUserLiftsTheHoldOfTheWriteUnderIt) {
    platform::WatchEndRequests(
        request[0], [] {}, 200, stuck);
    const platform::EndHold write;
    const platform::EndHoldLift window;
    {
        const platform::EndHold underTheWindow;
        Ask(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(stuckWith, 0) << "in the middle of the write under the window";
    }
    WaitUntilStuck();
    EXPECT_EQ(stuckWith, SIGINT);
    gbxtest::PumpFor(50);
}

TEST_F(EndRequestsTest, AnEndedWatchHearsNothing) {
    int handled = 0;
    platform::WatchEndRequests(
        request[0], [&] { ++handled; }, 100, stuck);
    platform::WatchEndRequests(-1, nullptr);
    Ask(SIGTERM);  // nobody reads it: the watching thread has ended
    gbxtest::PumpFor(100);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(stuckWith, 0);
}

// The session manager's word that the session ends comes to the toolkit as a request to quit, which
// would close every window (the main window refusing while a box is open). Watched, it runs the
// handler once the loop runs again, and the toolkit closes nothing.
TEST(SessionEnd, TheSessionsEndRunsTheHandlerAndTheToolkitClosesNothing) {
    gbxtest::UseOffscreenToolkitUnlessSet();
    ASSERT_TRUE(platform::StartWindowSystem());
    QWidget window;
    window.show();
    int handled = 0;
    platform::WatchSessionEnd([&] { ++handled; });
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_EQ(handled, 0) << "not from inside the toolkit's handling";
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return handled == 1; }));
    EXPECT_TRUE(window.isVisible()) << "nothing closed";
    platform::WatchSessionEnd(nullptr);
}

// A dialog of the layer that records its commands and keys; Cancel and Esc end its loop.
class WaitingWindow : public platform::Window {
public:
    using platform::Window::Window;
    std::vector<int> commands;
    std::vector<int> keys;

protected:
    void OnCommand(int id) override {
        commands.push_back(id);
        if (id == platform::kCommandCancel) EndModal(id);
    }
    bool OnKey(const platform::KeyInput& key) override {
        if (key.action != platform::KeyAction::Down) return false;
        keys.push_back(key.code);
        if (Kind() != platform::WindowKind::Dialog && key.code == platform::kKeyEscape) EndModal(key.code);
        return Kind() != platform::WindowKind::Dialog;
    }
};

class AnswerWaitingWindows : public ::testing::Test {
protected:
    void SetUp() override {
        gbxtest::UseOffscreenToolkitUnlessSet();
        ASSERT_TRUE(platform::StartWindowSystem());
    }
    void TearDown() override { platform::AnswerWaitingWindowsAsCancel(false); }
};

// Each message box is answered as its close box answers it, whether it opened before the answering
// began or after.
TEST_F(AnswerWaitingWindows, EveryMessageBoxIsAnsweredAsItsCloseBoxAnswersIt) {
    using platform::MessageAnswer;
    using platform::MessageButtons;
    QTimer::singleShot(0, [] { platform::AnswerWaitingWindowsAsCancel(); });
    EXPECT_EQ(
        platform::AskUser(nullptr, "GBX", "open before", MessageButtons::YesNoCancel, platform::MessageIcon::Question),
        MessageAnswer::Cancel);
    const struct {
        MessageButtons buttons;
        MessageAnswer answer;
    } cases[] = {
        {MessageButtons::Ok, MessageAnswer::Ok},
        {MessageButtons::OkCancel, MessageAnswer::Cancel},
        {MessageButtons::YesNo, MessageAnswer::No},
        {MessageButtons::YesNoCancel, MessageAnswer::Cancel},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::AskUser(nullptr, "GBX", "opened later", c.buttons, platform::MessageIcon::Warning),
                  c.answer)
            << int(c.buttons);
}

TEST_F(AnswerWaitingWindows, TheChoosersAreCancelled) {
    platform::AnswerWaitingWindowsAsCancel();
    platform::FileChooserOptions options;
    options.folder = "/";
    EXPECT_FALSE(platform::ChooseFiles(nullptr, options).accepted);
    std::string folder;
    EXPECT_FALSE(platform::ChooseFolder(nullptr, "Folder", "/", folder));
}

// The chooser's own warning box (a name of no file, and Enter) runs its loop inside the chooser's: it is
// answered, then the chooser.
TEST_F(AnswerWaitingWindows, TheChoosersOwnWarningIsAnsweredThenTheChooser) {
    gbxtest::TempDir dir;
    platform::FileChooserOptions options;
    options.folder = dir.Path();
    options.mustExist = true;
    bool warned = false;
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr) << "the chooser is open";
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("nosuchfile.wav"));
        QTimer::singleShot(0, [&] {
            warned = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
            platform::AnswerWaitingWindowsAsCancel();
        });
        static_cast<QDialog*>(chooser)->accept();  // the warning's loop runs in here
    });
    EXPECT_FALSE(platform::ChooseFiles(nullptr, options).accepted);
    EXPECT_TRUE(warned) << "the warning was open";
}

// A modal window that the toolkit keeps off the screen (one without a size) over another still runs its
// loop inside the other's, though the toolkit takes the other for the innermost: it is answered first,
// then the one below it.
TEST_F(AnswerWaitingWindows, AModalWindowKeptOffTheScreenIsAnsweredFirst) {
    QDialog below;
    QDialog over(&below);
    over.setFixedSize(0, 0);
    int overAnswer = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [] { platform::AnswerWaitingWindowsAsCancel(); });
        // Ends the test where nobody answers the window.
        QTimer::singleShot(10000, &over, [&] { over.done(5); });
        overAnswer = over.exec();
    });
    EXPECT_EQ(below.exec(), QDialog::Rejected);
    EXPECT_EQ(overAnswer, QDialog::Rejected) << "answered as its close box answers it";
}

// A dialog hears its close box (Cancel), a popup running a loop of its own Esc; a box opened over a
// dialog is answered first, then the dialog.
TEST_F(AnswerWaitingWindows, DialogsHearCancelAndPopupsEscInnermostFirst) {
    WaitingWindow dialog(platform::WindowKind::Dialog);
    platform::MessageAnswer overIt = platform::MessageAnswer::Yes;
    QTimer::singleShot(0, [&] {
        platform::AnswerWaitingWindowsAsCancel();
        overIt = platform::AskUser(&dialog, "GBX", "over the dialog", platform::MessageButtons::YesNoCancel,
                                   platform::MessageIcon::Question);
        EXPECT_TRUE(dialog.commands.empty()) << "the dialog waits until the box over it has gone";
    });
    EXPECT_EQ(dialog.RunModal(), platform::kCommandCancel);
    EXPECT_EQ(overIt, platform::MessageAnswer::Cancel);
    EXPECT_EQ(dialog.commands, std::vector<int>{platform::kCommandCancel}) << "answered once";

    WaitingWindow popup(platform::WindowKind::Popup, &dialog);
    EXPECT_EQ(popup.RunLoop(), platform::kKeyEscape);
    EXPECT_EQ(popup.keys, std::vector<int>{platform::kKeyEscape});
}

// Begun over the windows open then, it answers only those: a box that opens later over them is the
// user's (who answers No, where the answer would be Cancel), and the dialog under it is answered once it
// is the innermost again.
TEST_F(AnswerWaitingWindows, BegunOverTheWindowsOpenItLeavesThoseThatOpenLaterToTheUser) {
    WaitingWindow dialog(platform::WindowKind::Dialog);
    platform::MessageAnswer later = platform::MessageAnswer::Cancel;
    QTimer::singleShot(0, [&] {
        platform::AnswerOpenWaitingWindowsAsCancel();
        gbxtest::WhenModalAppears([](QWidget* box) { gbxtest::PressKey(box, Qt::Key_N); });
        later = platform::AskUser(&dialog, "GBX", "opened later", platform::MessageButtons::YesNoCancel,
                                  platform::MessageIcon::Question);
        EXPECT_TRUE(dialog.commands.empty()) << "the dialog waits until the box over it has gone";
    });
    EXPECT_EQ(dialog.RunModal(), platform::kCommandCancel);
    EXPECT_EQ(later, platform::MessageAnswer::No) << "answered by the user";
    EXPECT_EQ(dialog.commands, std::vector<int>{platform::kCommandCancel});

    // Done with those, it answers nothing more.
    WaitingWindow next(platform::WindowKind::Dialog);
    QTimer::singleShot(500, [&] { next.EndModal(5); });
    EXPECT_EQ(next.RunModal(), 5);
    EXPECT_TRUE(next.commands.empty());
}

// Stopped, it leaves the next window to the user.
TEST_F(AnswerWaitingWindows, StoppedItLeavesWindowsToTheUser) {
    platform::AnswerWaitingWindowsAsCancel();
    platform::AnswerWaitingWindowsAsCancel(false);
    WaitingWindow dialog(platform::WindowKind::Dialog);
    QTimer::singleShot(500, [&] { dialog.EndModal(5); });
    EXPECT_EQ(dialog.RunModal(), 5);
    EXPECT_TRUE(dialog.commands.empty());
}

}  // namespace
