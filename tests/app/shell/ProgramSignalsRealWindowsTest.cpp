// The program itself on an X server, without a window manager and under one (openbox): the stored
// placement survives starts that a signal ends (each that ends the program through its close path), a signal that comes
// while the start-up message box is open ends the program once the box is answered (xdotool answers it as a user does),
// a signal that the program was started with ignored stays ignored, and one that comes when the X server has stopped
// answering ends it as the signal ends a program.
#include "app/shell/Program.h"
#include "general_tools/Drives.h"
#include "platform/window/EndRequests.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/app/shell/VirtualScreen.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WidgetDriver.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using cardtest::CCardEnvironment;
using shelltest::Spawn;
using shelltest::WaitForEnd;

bool StillRunning(pid_t child) { return waitpid(child, nullptr, WNOHANG) == 0; }

class ProgramSignalsRealWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gbxtest::OnRealDisplay()) GTEST_SKIP() << "runs on an X server as app_shell_tests.RealWindows";
    }
    // Starts the program and waits until its start-up has completed (its window's id in the guard).
    pid_t StartProgram(const std::vector<std::string>& command = {GBX_PROGRAM}) {
        std::filesystem::remove(lockFile);
        const pid_t child = Spawn(command);
        EXPECT_GT(child, 0);
        EXPECT_TRUE(shelltest::WaitUntilStarted(lockFile));
        gbxtest::PumpFor(500);
        return child;
    }
    std::string StoredPosition() const {
        const std::string settings = shelltest::ReadFile(shelltest::SettingsFile(env));
        const size_t at = settings.find("\nPosition=");
        if (at == std::string::npos) return {};
        return settings.substr(at + 10, settings.find('\n', at + 1) - at - 10);
    }
    void StartAndEndBySignal(const std::string& what, int signal = SIGTERM) {
        const pid_t child = StartProgram();
        ASSERT_EQ(kill(child, signal), 0);
        const int status = WaitForEnd(child, 30000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << what << ", " << sigabbrev_np(signal) << ": " << status;
    }
    // Five starts in a row, each ended by a signal (SIGTERM, SIGINT, a hang-up in turn), give back the
    // stored placement unchanged: each ended through the close path, which stores it. The first run of
    // all fits the window to its form; the placement is stored over what that run stored.
    void KeepsThePlacementOverFiveStarts() {
        StartAndEndBySignal("the first run");
        const std::string stored = "150,100,830,620";
        std::string settings = shelltest::ReadFile(shelltest::SettingsFile(env));
        const size_t at = settings.find("\nPosition=");
        ASSERT_NE(at, std::string::npos) << settings;
        settings.replace(at + 10, settings.find('\n', at + 1) - at - 10, stored);
        gbxtest::WriteText(shelltest::SettingsFile(env), settings);
        for (int start = 1; start <= 5; ++start) {
            StartAndEndBySignal("start " + std::to_string(start), kEndSignals[size_t(start) % std::size(kEndSignals)]);
            EXPECT_EQ(StoredPosition(), stored) << "start " << start;
        }
    }

    CCardEnvironment env;
    gbxtest::ScopedEnvironment noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0"};
    std::string lockFile = env.Dir().File("run") + "/InstanceManagerGigbox Setlister";
};

TEST_F(ProgramSignalsRealWindows, ThePlacementStaysOverFiveStartsWithoutAWindowManager) {
    KeepsThePlacementOverFiveStarts();
}

TEST_F(ProgramSignalsRealWindows, ThePlacementStaysOverFiveStartsUnderAWindowManager) {
    if (!gbxtest::HaveCommand("openbox")) GTEST_SKIP() << "openbox is installed by scripts/install-deps.sh";
    shelltest::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    KeepsThePlacementOverFiveStarts();
}

TEST_F(ProgramSignalsRealWindows, ASignalWhileTheStartUpMessageBoxIsOpenEndsTheProgramOnceItIsAnswered) {
    if (!gbxtest::HaveCommand("xdotool")) GTEST_SKIP() << "xdotool is installed by scripts/install-deps.sh";
    gbxtest::ScopedEnvironment noCard("GBX_VOLUMES", env.Dir().File("absent/QM-3"));
    // The program looks at every mounted volume: a card that another program (or test) has mounted
    // would spare it the message box.
    const std::string mounted = CCardEnvironment::Document().FindCardDrive(GT::ListDrives());
    if (!mounted.empty()) GTEST_SKIP() << "a card is mounted on this machine: " << mounted;
    std::filesystem::remove(lockFile);
    const pid_t child = Spawn({GBX_PROGRAM});
    ASSERT_GT(child, 0);
    // "The unit not found." comes before the main window shows: the only window of that name on view.
    std::string box;
    gbxtest::PumpUntil(
        [&] {
            box =
                gbxtest::Run("xdotool search --onlyvisible --name '^Gigbox Setlister$' 2>/dev/null | head -n 1").output;
            return !box.empty();
        },
        45000);
    ASSERT_FALSE(box.empty()) << "the start-up message box";
    box.erase(box.find_last_not_of("\n") + 1);
    gbxtest::PumpFor(500);

    ASSERT_EQ(kill(child, SIGTERM), 0);
    gbxtest::PumpFor(1500);
    EXPECT_TRUE(StillRunning(child)) << "the box waits for its answer";

    // Enter answers OK, as a user presses it.
    EXPECT_EQ(gbxtest::Run("xdotool windowfocus --sync " + box + " key --clearmodifiers Return").exitCode, 0);
    const int status = WaitForEnd(child, 30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended once answered: " << status;
    const std::string settings = shelltest::ReadFile(shelltest::SettingsFile(env));
    EXPECT_NE(settings.find("SaveMemory=1"), std::string::npos) << "closed as the close box does\n" << settings;
}

// How the program was started as to one end signal: with it ignored, as nohup leaves a hang-up and a
// non-interactive shell Ctrl+C for a job it starts in the background (here, a shell's trap ''), or not.
struct StartCase {
    const char* name;
    int signal;
    std::vector<std::string> command;
    bool ignored;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> IgnoringIt(const char* signal) {
    return {"sh", "-c", std::string("trap '' ") + signal + "; exec \"$0\"", GBX_PROGRAM};
}

const StartCase kStarts[] = {
    {"AHangUpUnderNohup", SIGHUP, {"nohup", GBX_PROGRAM}, true},
    {"AHangUpIgnored", SIGHUP, IgnoringIt("HUP"), true},
    {"CtrlCIgnored", SIGINT, IgnoringIt("INT"), true},
    {"TerminationIgnored", SIGTERM, IgnoringIt("TERM"), true},
    {"AHangUp", SIGHUP, {GBX_PROGRAM}, false},
    {"CtrlC", SIGINT, {GBX_PROGRAM}, false},
    {"Termination", SIGTERM, {GBX_PROGRAM}, false},
};

class ProgramSignalsAtStartRealWindows : public ProgramSignalsRealWindows,
                                         public ::testing::WithParamInterface<StartCase> {};

// A signal that the program was started with ignored stays ignored: it runs on, and another end signal
// still ends it through its close path. Not ignored, the signal ends it through its close path.
TEST_P(ProgramSignalsAtStartRealWindows, ASignalIgnoredAtStartStaysIgnored) {
    const StartCase& c = GetParam();
    if (!gbxtest::HaveCommand(c.command[0])) GTEST_SKIP() << c.command[0] << " is not installed";
    const pid_t child = StartProgram(c.command);
    ASSERT_GT(child, 0);
    ASSERT_EQ(kill(child, c.signal), 0);
    if (c.ignored) {
        gbxtest::PumpFor(1500);
        EXPECT_TRUE(StillRunning(child)) << "the signal ignored";
        ASSERT_EQ(kill(child, c.signal == SIGTERM ? SIGINT : SIGTERM), 0);
    }
    const int status = WaitForEnd(child, 30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(StoredPosition(), "") << "closed as the close box does";
}

INSTANTIATE_TEST_SUITE_P(Starts, ProgramSignalsAtStartRealWindows, ::testing::ValuesIn(kStarts),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// The window system stops answering (its server stopped) while the program waits for events: the
// round trip that the request makes to it never comes back, and once the grace has run out the
// program ends as the signal ends a program, storing nothing.
TEST_F(ProgramSignalsRealWindows, ASignalEndsTheProgramWhoseWindowSystemNoLongerAnswers) {
    shelltest::XServer server("800x600x24");
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    gbxtest::ScopedEnvironment display("DISPLAY", server.Display());
    const pid_t child = StartProgram();
    ASSERT_GT(child, 0);
    ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
    // Answering again before the server is ended.
    struct Resume {
        pid_t server;
        ~Resume() { kill(server, SIGCONT); }
    } resume{server.Pid()};

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(child, SIGTERM), 0);
    const int status = WaitForEnd(child, platform::kEndRequestGraceMs + 20000);
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_GE(took, std::chrono::milliseconds(platform::kEndRequestGraceMs)) << "the grace first";
    EXPECT_EQ(StoredPosition(), "") << "nothing stored";
}

}  // namespace
