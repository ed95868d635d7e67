// The program itself in a desktop session under a window manager (openbox), logged out by a real
// session manager (xsm, told to shut the session down by SIGTERM as at the system's shutdown: fast, no
// interaction) in each state it may be in: at rest, a message box over the main window ("OK to
// delete?"), a modal dialog (About), the file chooser (Import), an editor open in the table. Each time
// the program ends through its close path with status 0 and its settings stored, whatever was open
// answered as a cancel (nothing deleted, nothing imported) and the editor's text kept on the card,
// and the logout does not wait for it: the session manager ends too, having saved a session that
// starts the program again as a plain start, by its own path.
#include "tests/app/shell/ProgramInSession.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using shelltest::kEndMs;
using shelltest::kUntouched;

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

class ProgramLogoutRealWindows : public shelltest::ProgramInSession,
                                 public ::testing::WithParamInterface<LogoutCase> {};

TEST_P(ProgramLogoutRealWindows, TheProgramEndsThroughItsClosePath) {
    const LogoutCase& c = GetParam();
    shelltest::WriteThreeSongs(env.CardDrive());
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // Each step read by the program before the next, and before the logout.
    ASSERT_NO_FATAL_FAILURE(Type(c.keys));
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return shelltest::ProgramWindows(program.pid).size() == c.windows; }))
        << c.windows << " windows on view, not " << shelltest::ProgramWindows(program.pid).size();
    ASSERT_TRUE(session->Running());

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(session->LogOut());
    const int status = WaitForTheProgramsEnd();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended through the close path: " << status;
    EXPECT_LT(took, std::chrono::milliseconds(kEndMs));
    EXPECT_NE(session->WaitForItsEnd(kEndMs), -1) << "the logout went on to its end";
    // The next session starts the program as a plain start (the toolkit's own -session argument would
    // be taken for a document to open), by its own path.
    const std::vector<std::string> path = {std::filesystem::canonical(GBX_PROGRAM).string()};
    EXPECT_EQ(session->RestartCommand(), path);
    EXPECT_EQ(session->SavedProperty("Program"), path);
    ExpectSettingsStored();
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), c.songsAfter);
}

INSTANTIATE_TEST_SUITE_P(States, ProgramLogoutRealWindows, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LogoutCase>& info) { return info.param.name; });

}  // namespace
