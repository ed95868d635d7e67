// The program itself in a desktop session under a window manager (openbox), whose session manager (xsm)
// the test drives as a user does. A logout that lets the programs ask their user asks the close box's
// question where changes are unsaved: Yes writes them and No leaves the card as it was, and either lets
// the logout go on to the program's end; Cancel and a Yes whose write fails (a full card, until room is
// made) cancel it, every edit kept. With nothing unsaved, or a window open over the main window,
// nothing is asked, nor when another program cancels the logout while the program waits for its turn
// to ask. A No holds at a later end of the session that asks nobody, as long as the document stays as
// it was. A session manager that goes away (killed) ends nothing, whatever the program is
// doing: the program answers, finishes what it was doing, and ends through its close path when asked
// to, asking about unsaved changes as always and storing its settings. And the next session brings the
// program back by its own path, where PATH does not lead to it.
#include "tests/app/shell/ProgramInSession.h"
#include "tests/support/FatImage.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using shelltest::kEndMs;
using shelltest::kRenamed;
using shelltest::kUntouched;

// The sockets a process holds.
int Sockets(pid_t pid) {
    int sockets = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec).string().rfind("socket:", 0) == 0) ++sockets;
    return sockets;
}

// Another program of the session (SessionClient.c), told what its user answers through one pipe and
// telling its steps through another.
class OtherSessionProgram {
public:
    explicit OtherSessionProgram(const std::string& address) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        gbxtest::ScopedEnvironment inTheSession("SESSION_MANAGER", address);
        char program[] = GBX_SESSION_CLIENT;
        char* argv[] = {program, nullptr};
        if (posix_spawn(&m_pid, program, &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_to = in[1];
        m_from = out[0];
    }
    ~OtherSessionProgram() {
        if (m_to >= 0) close(m_to);
        if (m_from >= 0) close(m_from);
        if (m_pid > 0) shelltest::WaitForEnd(m_pid, 1);
    }
    OtherSessionProgram(const OtherSessionProgram&) = delete;
    OtherSessionProgram& operator=(const OtherSessionProgram&) = delete;

    // Waits until it has told that step; false when it did not in time.
    bool WaitFor(const std::string& step, int timeoutMs = 20000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (("\n" + m_told).find("\n" + step + "\n") != std::string::npos) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd wait{m_from, POLLIN, 0};
            if (m_from < 0 || left.count() <= 0 || poll(&wait, 1, int(left.count())) <= 0) return false;
            char bytes[256];
            const ssize_t n = read(m_from, bytes, sizeof bytes);
            if (n <= 0) return false;
            m_told.append(bytes, size_t(n));
        }
    }
    // Its user's answer to its question: "go" or "cancel".
    bool Answer(const std::string& answer) {
        const std::string line = answer + "\n";
        return m_to >= 0 && write(m_to, line.data(), line.size()) == ssize_t(line.size());
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
    std::string m_told;
};

class ProgramSessionRealWindows : public shelltest::ProgramInSession {
protected:
    // A logout that lets the programs ask their user, the turns to ask given in a set order: the session
    // manager gives them in the order they were asked for, and the process `later` is held stopped until
    // the other program of the session has asked. Empty once done, else the step that could not be done.
    std::string LogOutAskingAfter(pid_t later) {
        if (kill(later, SIGSTOP) != 0) return "not stopped";
        struct Resume {
            pid_t pid;
            ~Resume() { kill(pid, SIGCONT); }
        } resume{later};
        const std::string failed = LogOutAsking();
        if (!failed.empty()) return failed;
        if (!session->WaitForLog("received INTERACT REQUEST")) return "no turn asked for first";
        return std::string();
    }
};

// A logout that lets the programs ask their user, in each state the program may be in.
struct AskingCase {
    const char* name;
    bool renamed;                    // a name edited and not saved
    std::vector<std::string> open;   // keys that open a window over the main window first
    const char* answer;              // the key that answers the question; none when none comes
    bool cancelled;                  // the logout cancelled, the program running on
    std::vector<std::string> songs;  // on the card at the logout's end
};

void PrintTo(const AskingCase& c, std::ostream* os) { *os << c.name; }

const AskingCase kAsking[] = {
    {"NothingUnsaved", false, {}, nullptr, false, kUntouched},
    {"Yes", true, {}, "y", false, kRenamed},
    {"No", true, {}, "n", false, kUntouched},
    {"Cancel", true, {}, "Escape", true, kUntouched},
    // The About dialog over the main window holds the document: nothing is asked, and the session's end
    // answers the dialog and writes the edit, as a logout that lets nobody ask does.
    {"ADialogOpen", true, {"key alt+h", "key a"}, nullptr, false, kRenamed},
};

class ProgramAskingLogoutRealWindows : public ProgramSessionRealWindows,
                                       public ::testing::WithParamInterface<AskingCase> {};

TEST_P(ProgramAskingLogoutRealWindows, AsksAboutUnsavedChangesAsItsCloseBoxDoes) {
    const AskingCase& c = GetParam();
    shelltest::WriteThreeSongs(env.CardDrive());
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    if (c.renamed) {
        ASSERT_NO_FATAL_FAILURE(RenameTheFirstSong());
    }
    ASSERT_NO_FATAL_FAILURE(Type(c.open));
    const std::string dialog = c.open.empty() ? std::string() : WaitForAnotherWindow();
    ASSERT_EQ(dialog.empty(), c.open.empty()) << "the dialog opened";

    ASSERT_EQ(LogOutAsking(), "") << session->Log();
    if (c.answer != nullptr) {
        const std::string question = WaitForAnotherWindow();
        ASSERT_FALSE(question.empty()) << "the question\n" << session->Log();
        Answer(question, c.answer);
    }
    if (!c.cancelled) {
        const int status = WaitForTheProgramsEnd();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended through its close path: " << status;
        EXPECT_NE(session->WaitForItsEnd(kEndMs), -1) << "the logout went on to its end";
        ExpectSettingsStored();
        if (c.answer == nullptr) {
            EXPECT_EQ(session->Count("received INTERACT REQUEST"), 0) << "nothing asked";
        }
        EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), c.songs);
        return;
    }
    ASSERT_TRUE(session->WaitForLog("sent SHUTDOWN CANCELLED")) << session->Log();
    EXPECT_TRUE(session->Running());
    // The program runs on as it was, the edit kept.
    EXPECT_TRUE(Answers());
    EXPECT_TRUE(OnlyTheMainWindow());
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), c.songs);
    ASSERT_NO_FATAL_FAILURE(EndTheProgram(c.renamed));
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kRenamed);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProgramAskingLogoutRealWindows, ::testing::ValuesIn(kAsking),
                         [](const ::testing::TestParamInfo<AskingCase>& info) { return info.param.name; });

// Yes on a card without room: the write fails and says so, the logout is cancelled and the edit kept.
// Once room is made, the next logout that asks writes it.
TEST_F(ProgramSessionRealWindows, YesOnAFullCardCancelsTheLogoutUntilThereIsRoom) {
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    gbxtest::CFatImage image(env.Dir().File("card.img"), "QM-3", "16M");
    ASSERT_TRUE(image.IsMade());
    ASSERT_EQ(image.Mount(env.CardDrive()), 0);
    // The program ends before the card goes, should the test stop early.
    struct EndFirst {
        pid_t& pid;
        ~EndFirst() {
            if (pid > 0) shelltest::WaitForEnd(pid, 1);
            pid = -1;
        }
    } endFirst{program.pid};
    shelltest::WriteThreeSongs(env.CardDrive());
    // Every cluster taken.
    const std::string filler = env.CardDrive() + "/filler";
    for (const char* block : {"65536", "512"})
        gbxtest::Run("dd if=/dev/zero of=" + gbxtest::Quote(filler) + " bs=" + block
                     + " oflag=append conv=notrunc 2>/dev/null");
    ASSERT_GT(std::filesystem::file_size(filler), 0u);
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(RenameTheFirstSong());

    ASSERT_EQ(LogOutAsking(), "") << session->Log();
    const std::string question = WaitForAnotherWindow();
    ASSERT_FALSE(question.empty()) << "the question\n" << session->Log();
    Answer(question, "y");
    // The failure's messages, each answered as it comes, until the logout is cancelled.
    int messages = 0;
    for (std::string message = question; messages < 4; ++messages) {
        std::string next;
        gbxtest::PumpUntil([&] {
            for (const std::string& id : shelltest::ProgramWindows(program.pid))
                if (id != main && id != message) next = id;
            return !next.empty() || session->Count("sent SHUTDOWN CANCELLED") > 0;
        });
        if (next.empty()) break;
        Answer(next, "Return");
        message = next;
    }
    EXPECT_GE(messages, 1) << "the write's failure told";
    ASSERT_TRUE(session->WaitForLog("sent SHUTDOWN CANCELLED")) << session->Log();
    // The session manager tells its user that the program did not save.
    ASSERT_EQ(session->AcknowledgeSaveFailure(x), "");
    EXPECT_TRUE(OnlyTheMainWindow());
    EXPECT_TRUE(Answers());
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kUntouched);

    std::filesystem::remove(filler);
    ASSERT_EQ(LogOutAsking(), "") << session->Log();
    const std::string again = WaitForAnotherWindow();
    ASSERT_FALSE(again.empty()) << "asked again\n" << session->Log();
    Answer(again, "y");
    const int status = WaitForTheProgramsEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(session->WaitForItsEnd(kEndMs), -1) << "the logout went on to its end";
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kRenamed);
}

// Another program of the session has its turn to ask first, and cancels the logout while the program
// waits for its own turn: the program asks nothing and runs on, the edit kept.
TEST_F(ProgramSessionRealWindows, ALogoutAnotherProgramCancelsWhileTheProgramWaitsForItsTurnAsksNothing) {
    shelltest::WriteThreeSongs(env.CardDrive());
    ASSERT_NO_FATAL_FAILURE(StartSession());
    OtherSessionProgram other(session->Address());
    ASSERT_TRUE(other.WaitFor("ready"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(RenameTheFirstSong());

    ASSERT_EQ(LogOutAskingAfter(program.pid), "") << session->Log();
    ASSERT_TRUE(other.WaitFor("turn")) << session->Log();
    ASSERT_TRUE(session->WaitForLog("received INTERACT REQUEST", 2)) << "the program waits for its turn\n"
                                                                     << session->Log();
    ASSERT_TRUE(other.Answer("cancel"));
    ASSERT_TRUE(session->WaitForLog("sent SHUTDOWN CANCELLED")) << session->Log();
    EXPECT_TRUE(Answers());
    EXPECT_EQ(shelltest::ProgramWindows(program.pid).size(), 1u) << "nothing asked";
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kUntouched);
    ASSERT_NO_FATAL_FAILURE(EndTheProgram(true));
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kRenamed);
}

// The user answers No at a logout that another program of the session then cancels. The session ends
// later without asking anybody to save (xsm's Shutdown "Immediately"): the answer holds and nothing is
// written, unless the document has changed since, when its changes are written as at any such end.
class ProgramNoAtACancelledLogoutRealWindows : public ProgramSessionRealWindows,
                                               public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramNoAtACancelledLogoutRealWindows, HoldsAtTheSessionsEndWhileTheDocumentStaysAsItWas) {
    const bool changedSince = GetParam();
    shelltest::WriteThreeSongs(env.CardDrive());
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    OtherSessionProgram other(session->Address());
    ASSERT_TRUE(other.WaitFor("ready"));
    ASSERT_NO_FATAL_FAILURE(RenameTheFirstSong());

    // The program's turn first, then the other's.
    ASSERT_EQ(LogOutAskingAfter(other.Pid()), "") << session->Log();
    const std::string question = WaitForAnotherWindow();
    ASSERT_FALSE(question.empty()) << "the question\n" << session->Log();
    Answer(question, "n");
    ASSERT_TRUE(other.WaitFor("turn")) << session->Log();
    ASSERT_TRUE(other.Answer("cancel"));
    ASSERT_TRUE(session->WaitForLog("sent SHUTDOWN CANCELLED")) << session->Log();
    ASSERT_EQ(session->AcknowledgeSaveFailure(x), "");
    EXPECT_TRUE(OnlyTheMainWindow());
    if (changedSince) {
        // The same name again: its cell is the table's current one.
        ASSERT_EQ(gbxtest::Run("xdotool windowactivate --sync " + main).exitCode, 0);
        ASSERT_NO_FATAL_FAILURE(Type({"key Return", "key ctrl+a", "type Wx8", "key Return"}));
    }

    ASSERT_EQ(LogOutAsking(false), "") << session->Log();
    const int status = WaitForTheProgramsEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended through its close path: " << status;
    ExpectSettingsStored();
    const std::vector<std::string> changed = {"Beta", "Wx8", "Gamma"};
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), changedSince ? changed : kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Edits, ProgramNoAtACancelledLogoutRealWindows, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ChangedSince" : "AsItWas");
                         });

// The session manager killed in each state the program may be in.
enum class Doing { Resting, Importing, Asking, WaitingForItsTurn };

struct LossCase {
    const char* name;
    Doing doing;
    bool renamed;  // a name edited and not saved
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

const LossCase kLosses[] = {
    {"AtRest", Doing::Resting, false},
    {"WithAnUnsavedEdit", Doing::Resting, true},
    {"DuringAnImport", Doing::Importing, false},
    {"WhileItAsksAtALogout", Doing::Asking, true},
    {"WhileItWaitsForItsTurnToAsk", Doing::WaitingForItsTurn, true},
};

class ProgramSessionManagerLostRealWindows : public ProgramSessionRealWindows,
                                             public ::testing::WithParamInterface<LossCase> {
protected:
    // The session manager killed while the program runs: the program drops its connection (its socket
    // closed) and answers.
    void KillTheSessionManager() {
        const int sockets = Sockets(program.pid);
        ASSERT_EQ(kill(session->Pid(), SIGKILL), 0);
        EXPECT_NE(session->WaitForItsEnd(5000), -1);
        EXPECT_TRUE(gbxtest::PumpUntil([&] { return Sockets(program.pid) == sockets - 1; }))
            << "the session manager's connection dropped";
        EXPECT_EQ(waitpid(program.pid, nullptr, WNOHANG), 0) << "the program runs on";
        EXPECT_TRUE(Answers());
    }
};

TEST_P(ProgramSessionManagerLostRealWindows, EndsNothing) {
    const LossCase& c = GetParam();
    if (c.doing == Doing::Importing && !cardtest::HaveTools()) GTEST_SKIP() << cardtest::kNoTools;
    shelltest::WriteThreeSongs(env.CardDrive());
    // A sound long enough that its import runs on after the session manager has gone.
    const std::string sound = env.Dir().File("tmp/Long Tone.wav");
    if (c.doing == Doing::Importing) {
        ASSERT_TRUE(cardtest::MakeSound(sound, "-r 44100 -c 2 -b 16 -e signed-integer", "240"));
    }
    ASSERT_NO_FATAL_FAILURE(StartSession());
    std::unique_ptr<OtherSessionProgram> other;
    if (c.doing == Doing::WaitingForItsTurn) {
        other = std::make_unique<OtherSessionProgram>(session->Address());
        ASSERT_TRUE(other->WaitFor("ready"));
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    if (c.renamed) {
        ASSERT_NO_FATAL_FAILURE(RenameTheFirstSong());
    }

    std::string question;
    switch (c.doing) {
        case Doing::Resting:
            break;
        case Doing::Importing: {
            // From the table Tab goes to CD Ripping, then Import, whose chooser takes the file's path.
            ASSERT_NO_FATAL_FAILURE(Type({"key Tab Tab", "key space"}));
            const std::string chooser = WaitForAnotherWindow();
            ASSERT_FALSE(chooser.empty()) << "the chooser";
            ASSERT_EQ(gbxtest::Run("xdotool windowfocus --sync " + chooser + " type " + gbxtest::Quote(sound)).exitCode,
                      0);
            Answer(chooser, "Return");
            ASSERT_FALSE(WaitForAnotherWindow(chooser).empty()) << "the progress window";
            break;
        }
        case Doing::Asking:
            ASSERT_EQ(LogOutAsking(), "") << session->Log();
            question = WaitForAnotherWindow();
            ASSERT_FALSE(question.empty()) << "the question\n" << session->Log();
            break;
        case Doing::WaitingForItsTurn:
            ASSERT_EQ(LogOutAskingAfter(program.pid), "") << session->Log();
            ASSERT_TRUE(other->WaitFor("turn")) << session->Log();
            ASSERT_TRUE(session->WaitForLog("received INTERACT REQUEST", 2)) << "the program waits for its turn\n"
                                                                             << session->Log();
            break;
    }
    ASSERT_NO_FATAL_FAILURE(KillTheSessionManager());

    bool unsaved = c.renamed;
    // The import runs on: its window closes once the song is in (the card is read once the program
    // has ended, as reading it meanwhile would be another program's connect).
    if (c.doing == Doing::Importing) {
        EXPECT_TRUE(OnlyTheMainWindow(45000));
    }
    // Yes writes the edit: nothing is left to ask about at the end.
    if (c.doing == Doing::Asking) {
        Answer(question, "y");
        EXPECT_TRUE(OnlyTheMainWindow());
        EXPECT_TRUE(Answers());
        unsaved = false;
    }
    ASSERT_NO_FATAL_FAILURE(EndTheProgram(unsaved));
    if (c.renamed) {
        EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kRenamed);
    }
    if (c.doing == Doing::Importing) {
        EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()).size(), 4u) << "the song imported";
    }
}

INSTANTIATE_TEST_SUITE_P(States, ProgramSessionManagerLostRealWindows, ::testing::ValuesIn(kLosses),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return info.param.name; });

// A logout, then the next login: xsm started again with the session it saved, where PATH does not lead to
// the program's folder, starts the program again, connected to its card; the next logout ends it.
TEST_F(ProgramSessionRealWindows, TheNextSessionStartsTheProgramAgainByItsOwnPath) {
    shelltest::WriteThreeSongs(env.CardDrive());
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(session->LogOut());
    const int status = WaitForTheProgramsEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_NE(session->WaitForItsEnd(kEndMs), -1);
    const std::string path = std::filesystem::canonical(GBX_PROGRAM).string();
    EXPECT_EQ(session->SavedProperty("Program"), std::vector<std::string>{path});

    std::filesystem::remove(lockFile);
    {
        gbxtest::ScopedEnvironment noProgramFolder("PATH", "/usr/local/bin:/usr/bin:/bin");
        ASSERT_NE(gbxtest::Run("command -v GBX").exitCode, 0) << "PATH does not lead to the program";
        session = std::make_unique<shelltest::SessionManager>(env.Dir().File("home"), true);
    }
    ASSERT_TRUE(shelltest::WaitUntilStarted(lockFile)) << "started again\n" << session->Log();
    // Its main window, which the guard's file names, tells its process.
    const std::vector<uint8_t> id = gbxtest::ReadBytes(lockFile);
    ASSERT_EQ(id.size(), 4u);
    uint32_t window = 0;
    std::memcpy(&window, id.data(), sizeof window);
    std::string pid = gbxtest::Run("xdotool getwindowpid " + std::to_string(window)).output;
    pid.erase(pid.find_last_not_of("\n") + 1);
    ASSERT_FALSE(pid.empty());
    // Not this process's child: ended here should the test stop early.
    struct Stray {
        pid_t pid;
        ~Stray() { kill(pid, SIGKILL); }
    } stray{pid_t(std::stoi(pid))};
    EXPECT_EQ(std::filesystem::canonical("/proc/" + pid + "/exe").string(), path);

    ASSERT_TRUE(session->LogOut());
    EXPECT_NE(session->WaitForItsEnd(kEndMs), -1) << "the program ended with the session\n" << session->Log();
    EXPECT_TRUE(gbxtest::PumpUntil([&] {
        const std::string stat = shelltest::ReadFile("/proc/" + pid + "/stat");
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    })) << "the program ended";
}

}  // namespace
