// For the tests that start the program itself in a desktop session on an X server, under a window
// manager (openbox), whose session manager (xsm) they drive as a user does: a card of three songs, the
// session, the program in it, keys typed into it, its boxes answered, its end.
#pragma once

#include "tests/app/shell/ShellTestSupport.h"
#include "tests/app/shell/VirtualScreen.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WidgetDriver.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace shelltest {

// How long the program and the session manager may take to end once asked: the program's close path
// under the sanitizers, on a busy machine.
constexpr int kEndMs = 20000;

// The songs on the card, in its Song list's order (WriteThreeSongs), as written and once the first in
// the table has been renamed.
constexpr const char* kNewName = "Qz7";
inline const std::vector<std::string> kUntouched = {"Beta", "Alpha", "Gamma"};
inline const std::vector<std::string> kRenamed = {"Beta", kNewName, "Gamma"};

class ProgramInSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gbxtest::OnRealDisplay()) GTEST_SKIP() << "runs on an X server as app_shell_tests.RealWindows";
        for (const char* tool : {"xsm", "openbox", "xdotool"})
            if (!gbxtest::HaveCommand(tool)) GTEST_FAIL() << tool << " is installed by scripts/install-deps.sh";
        std::filesystem::create_directories(env.Dir().File("home"));
        ASSERT_TRUE(x.IsOpen());
        manager = std::make_unique<WindowManager>();
        ASSERT_TRUE(manager->Running());
    }

    // A new session of xsm's; its first program tells its address.
    void StartSession() {
        session = std::make_unique<SessionManager>(env.Dir().File("home"));
        ASSERT_FALSE(session->Address().empty()) << "xsm started the session";
    }

    // The program started in the session, once its main window has the keyboard.
    void StartProgram() {
        {
            gbxtest::ScopedEnvironment inTheSession("SESSION_MANAGER", session->Address());
            program.pid = Spawn({GBX_PROGRAM});
        }
        ASSERT_GT(program.pid, 0);
        ASSERT_TRUE(WaitUntilStarted(lockFile));
        std::vector<std::string> windows;
        ASSERT_TRUE(gbxtest::PumpUntil([&] { return (windows = ProgramWindows(program.pid)).size() == 1; }))
            << "the main window";
        main = windows[0];
        ASSERT_TRUE(gbxtest::PumpUntil(
            [&] { return gbxtest::Run("xdotool windowfocus --sync " + main + " 2>/dev/null").exitCode == 0; }));
    }

    // Keys typed into the window that has the keyboard (xdotool's words), a step at a time; each step's
    // keys have been read by the program before the next.
    void Type(const std::vector<std::string>& keys) {
        for (const std::string& step : keys) {
            ASSERT_EQ(gbxtest::Run("xdotool " + step).exitCode, 0) << step;
            ASSERT_TRUE(Answers()) << step;
        }
    }

    // The first name in the table (Alpha's: the songs are sorted by artist) edited as a user edits it,
    // and kept there, unsaved.
    void RenameTheFirstSong() {
        Type({"key Down", "key Right", "key Return", "key ctrl+a", std::string("type ") + kNewName, "key Return"});
    }

    // xsm's logout that lets programs ask (else the one that ends the session at once, nobody asked to
    // save), as a user asks for it; the screen saved where it could not.
    std::string LogOutAsking(bool asking = true) const {
        const std::string failed = asking ? session->LogOutAsking(x) : session->LogOutImmediately(x);
        if (!failed.empty()) x.SaveScreen(gbxtest::ScreenshotPath("xsm-logout-failed.png"));
        return failed;
    }

    // The program has read every event the server sent it before (a window manager's ping answered).
    bool Answers() const { return x.Ping(uint32_t(std::stoul(main)), 20000); }

    // Waits for a window of the program's over its main window (a box, a dialog, the progress window)
    // other than `old`; its id, empty when none came in time.
    std::string WaitForAnotherWindow(const std::string& old = std::string(), int timeoutMs = 30000) const {
        std::string window;
        gbxtest::PumpUntil(
            [&] {
                for (const std::string& id : ProgramWindows(program.pid))
                    if (id != main && id != old) window = id;
                return !window.empty();
            },
            timeoutMs);
        return window;
    }

    // Waits until the program shows nothing but its main window.
    bool OnlyTheMainWindow(int timeoutMs = 30000) const {
        return gbxtest::PumpUntil([&] { return ProgramWindows(program.pid).size() == 1; }, timeoutMs);
    }

    // Answers the window with a key, as a user does.
    static void Answer(const std::string& window, const std::string& key) {
        ASSERT_EQ(gbxtest::Run("xdotool windowfocus --sync " + window + " key --clearmodifiers " + key).exitCode, 0)
            << key;
    }

    // The program's end: its wait status, -1 when it did not end in time.
    int WaitForTheProgramsEnd() {
        const int status = WaitForEnd(program.pid, kEndMs);
        program.pid = -1;
        return status;
    }

    // The program asked to end (SIGTERM), as at any end of it: with unsaved changes it asks about them,
    // and Yes is answered. It ends through its close path, storing its settings.
    void EndTheProgram(bool unsaved) {
        ASSERT_EQ(kill(program.pid, SIGTERM), 0);
        if (unsaved) {
            const std::string question = WaitForAnotherWindow();
            ASSERT_FALSE(question.empty()) << "the question about unsaved changes";
            Answer(question, "y");
        }
        const pid_t pid = program.pid;
        if (!gbxtest::PumpUntil([&] { return ProgramWindows(pid).empty(); }, kEndMs))
            x.SaveScreen(gbxtest::ScreenshotPath("gbx-not-ended.png"));
        const int status = WaitForTheProgramsEnd();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended through its close path: " << status;
        ExpectSettingsStored();
    }

    void ExpectSettingsStored() const {
        const std::string settings = ReadFile(SettingsFile(env));
        EXPECT_NE(settings.find("SaveMemory=1"), std::string::npos) << "the settings stored\n" << settings;
    }

    cardtest::CCardEnvironment env;
    gbxtest::ScopedEnvironment home{"HOME", env.Dir().File("home")};
    gbxtest::ScopedEnvironment noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0"};
    std::string lockFile = env.Dir().File("run") + "/InstanceManagerGigbox Setlister";
    XConnection x;
    std::unique_ptr<WindowManager> manager;
    std::unique_ptr<SessionManager> session;
    // Ended before the session manager, should the test stop early.
    struct Program {
        pid_t pid = -1;
        ~Program() {
            if (pid > 0) WaitForEnd(pid, 1);
        }
    } program;
    std::string main;
};

}  // namespace shelltest
