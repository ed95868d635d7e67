// The program itself in a desktop session under a window manager (openbox), logged out by a real
// session manager (xsm, told to shut the session down by SIGTERM as at the system's shutdown: fast, no
// interaction) in each state it may be in: at rest, a message box over the main window ("OK to
// delete?"), a modal dialog (About), the file chooser (Import), an editor open in the table. Each time
// the program ends through its close path with status 0 and its settings stored, whatever was open
// answered as a cancel (nothing deleted, nothing imported) and the editor's text kept on the card,
// and the logout does not wait for it: the session manager ends too, having saved a session that
// starts the program again as a plain start.
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/app/shell/VirtualScreen.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WidgetDriver.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cardtest::CCardEnvironment;

// How long the program and the session manager may take to end once the logout has begun: the
// program's close path under the sanitizers, on a busy machine.
constexpr int kEndMs = 20000;

struct LogoutCase {
    const char* name;
    // Keys typed into the main window (xdotool's words), a step at a time; each step's keys have been
    // read by the program before the next.
    std::vector<std::string> keys;
    // The program's windows on view once they have been typed: the main window, and the one opened.
    size_t windows;
    std::vector<std::string> songsAfter;
};

void PrintTo(const LogoutCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kUntouched = {"Beta", "Alpha", "Gamma"};

const LogoutCase kCases[] = {
    {"AtRest", {}, 1, kUntouched},
    // The first row selected; from the table Tab goes to CD Ripping, Import, Export, then Delete.
    {"AMessageBoxOverTheMainWindow", {"key Down", "key Tab Tab Tab Tab", "key space"}, 2, kUntouched},
    {"AModalDialog", {"key alt+h", "key a"}, 2, kUntouched},
    {"TheFileChooser", {"key Tab Tab", "key space"}, 2, kUntouched},
    // The first name's editor open with a name typed in it and not yet committed.
    {"AnEditorOpenInTheTable",
     {"key Down", "key Right", "key Return", "key ctrl+a", "type Qz7"},
     1,
     {"Beta", "Qz7", "Gamma"}},
};

std::string Word(pid_t child) {
    std::ostringstream word;
    word << child;
    return word.str();
}

class ProgramLogoutRealWindows : public ::testing::TestWithParam<LogoutCase> {
protected:
    void SetUp() override {
        if (!gbxtest::OnRealDisplay()) GTEST_SKIP() << "runs on an X server as app_shell_tests.RealWindows";
        for (const char* tool : {"xsm", "openbox", "xdotool"})
            if (!gbxtest::HaveCommand(tool)) GTEST_FAIL() << tool << " is installed by scripts/install-deps.sh";
        std::filesystem::create_directories(env.Dir().File("home"));
        ASSERT_TRUE(x.IsOpen());
    }

    // The program's windows on view (those that give its process id, as the toolkit's do).
    std::vector<std::string> Windows(pid_t child) const {
        std::vector<std::string> ids;
        std::istringstream found(
            gbxtest::Run("xdotool search --onlyvisible --pid " + Word(child) + " 2>/dev/null").output);
        for (std::string id; found >> id;) ids.push_back(id);
        return ids;
    }

    CCardEnvironment env;
    gbxtest::ScopedEnvironment home{"HOME", env.Dir().File("home")};
    gbxtest::ScopedEnvironment noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0"};
    std::string lockFile = env.Dir().File("run") + "/InstanceManagerGigbox Setlister";
    shelltest::XConnection x;
};

TEST_P(ProgramLogoutRealWindows, TheProgramEndsThroughItsClosePath) {
    const LogoutCase& c = GetParam();
    shelltest::WriteThreeSongs(env.CardDrive());
    shelltest::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    shelltest::SessionManager session(env.Dir().File("home"));
    ASSERT_FALSE(session.Address().empty()) << "xsm started the session";

    // Ended with the test when it stops early.
    struct Program {
        pid_t pid = -1;
        ~Program() {
            if (pid > 0) shelltest::WaitForEnd(pid, 1);
        }
    } program;
    {
        gbxtest::ScopedEnvironment inTheSession("SESSION_MANAGER", session.Address());
        program.pid = shelltest::Spawn({GBX_PROGRAM});
    }
    const pid_t child = program.pid;
    ASSERT_GT(child, 0);
    ASSERT_TRUE(shelltest::WaitUntilStarted(lockFile));

    std::vector<std::string> windows;
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return (windows = Windows(child)).size() == 1; })) << "the main window";
    const std::string main = windows[0];
    ASSERT_TRUE(gbxtest::PumpUntil(
        [&] { return gbxtest::Run("xdotool windowfocus --sync " + main + " 2>/dev/null").exitCode == 0; }));
    for (const std::string& keys : c.keys) {
        ASSERT_EQ(gbxtest::Run("xdotool " + keys).exitCode, 0) << keys;
        // Read by the program before the next keys, and before the logout.
        ASSERT_TRUE(x.Ping(uint32_t(std::stoul(main)), 20000)) << keys;
    }
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return Windows(child).size() == c.windows; }))
        << c.windows << " windows on view, not " << Windows(child).size();
    ASSERT_TRUE(session.Running());

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.LogOut());
    const int status = shelltest::WaitForEnd(child, kEndMs);
    program.pid = -1;
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended through the close path: " << status;
    EXPECT_LT(took, std::chrono::milliseconds(kEndMs));
    const int sessionStatus = session.WaitForItsEnd(kEndMs);
    EXPECT_NE(sessionStatus, -1) << "the logout went on to its end";
    // The next session starts the program as a plain start (the toolkit's own -session argument would
    // be taken for a document to open).
    EXPECT_EQ(session.RestartCommand(), std::vector<std::string>{std::filesystem::canonical(GBX_PROGRAM).string()});
    const std::string settings = shelltest::ReadFile(shelltest::SettingsFile(env));
    EXPECT_NE(settings.find("SaveMemory=1"), std::string::npos) << "the settings stored\n" << settings;
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), c.songsAfter);
}

INSTANTIATE_TEST_SUITE_P(States, ProgramLogoutRealWindows, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LogoutCase>& info) { return info.param.name; });

}  // namespace
