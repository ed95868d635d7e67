// The program itself in a desktop session under a window manager (openbox), whose session manager (xsm)
// the test drives as a user does. A logout that lets the programs ask their user asks the close box's
// question where changes are unsaved: Yes writes them and No leaves the card as it was, and either lets
// the logout go on to the program's end; Cancel and a Yes whose write fails (a full card, until room is
// made) cancel it, every edit kept. A window open over the main window (a dialog, the file chooser) is
// answered as its close box answers it first, and a running import stops as its Cancel button stops
// it, where something could be lost; the question then comes as over the plain window. A logout that
// lets the programs tell only of errors writes the edit without a question, and a failed write is told
// and cancels it. With nothing unsaved nothing is asked, nor when another program cancels the logout
// while the program waits for its turn to ask. A No holds at the end of the logout it answered, as long
// as the document stays as it was, and is forgotten once that logout is cancelled: a later logout that
// asks nobody writes the edit. A session manager that goes away (killed) ends nothing, whatever the
// program is doing: the program answers, finishes what it was doing, and ends through its close path
// when asked to, asking about unsaved changes as always and storing its settings; its connection's
// descriptor is then one that never blocks a read. And the next session brings the program back by its
// own path, where PATH does not lead to it.
#include "tests/app/shell/ProgramInSession.h"
#include "tests/support/FatImage.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using shelltest::kEndMs;
using shelltest::kRenamed;
using shelltest::kUntouched;

// The descriptors of a process whose files' names begin so ("socket:", "anon_inode:[eventfd]").
std::set<int> Descriptors(pid_t pid, const std::string& kind) {
    std::set<int> found;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec).string().rfind(kind, 0) == 0)
            found.insert(std::atoi(fd.path().filename().c_str()));
    return found;
}

int Sockets(pid_t pid) { return int(Descriptors(pid, "socket:").size()); }

// Whether a read of the process's descriptor would never wait (O_NONBLOCK among the flags it shows).
bool ReadsWithoutWaiting(pid_t pid, int fd) {
    const std::string info = shelltest::ReadFile("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    const size_t at = info.find("flags:");
    return at != std::string::npos && (std::strtoul(info.c_str() + at + 6, nullptr, 8) & O_NONBLOCK) != 0;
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
    // Three songs on the card, the session and the program started with another program of the
    // session, the first song renamed, then a logout that lets them ask: the program's turn first,
    // where the user answers No, then the other's, which it now has.
    void AnswerNoBeforeTheOthersTurn(std::unique_ptr<OtherSessionProgram>& other) {
        shelltest::WriteThreeSongs(env.CardDrive());
        ASSERT_NO_FATAL_FAILURE(StartSession());
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        other.reset(new OtherSessionProgram(session->Address()));
        ASSERT_TRUE(other->WaitFor("ready"));
        ASSERT_NO_FATAL_FAILURE(RenameTheFirstSong());
        ASSERT_EQ(LogOutAskingAfter(other->Pid()), "") << session->Log();
        const std::string question = WaitForAnotherWindow();
        ASSERT_FALSE(question.empty()) << "the question\n" << session->Log();
        Answer(question, "n");
        ASSERT_TRUE(other->WaitFor("turn")) << session->Log();
    }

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
    // The About dialog over the main window is answered as its close box answers it, and the question
    // comes as over the plain window.
    {"ADialogOpen", true, {"key alt+h", "key a"}, "n", false, kUntouched},
    // With nothing unsaved the dialog is left open, and the session's end answers it.
    {"ADialogOpenNothingUnsaved", false, {"key alt+h", "key a"}, nullptr, false, kUntouched},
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
        const std::string question = WaitForAnotherWindow(dialog);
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

// The program on a card of three songs in a FAT image mounted through FUSE, which the test fills (every
// cluster taken) and empties again.
class ProgramOnAFullCardRealWindows : public ProgramSessionRealWindows {
protected:
    void SetUp() override {
        ProgramSessionRealWindows::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string unusable = gbxtest::CFatImage::WhyUnusable();
        if (!unusable.empty()) GTEST_SKIP() << unusable;
        image = std::make_unique<gbxtest::CFatImage>(env.Dir().File("card.img"), "QM-3", ImageSize());
        ASSERT_TRUE(image->IsMade());
        ASSERT_EQ(image->Mount(env.CardDrive()), 0);
        ASSERT_NO_FATAL_FAILURE(shelltest::WriteThreeSongs(env.CardDrive()));
    }
    // The program ends before the card goes, should the test stop early.
    void TearDown() override {
        if (program.pid > 0) shelltest::WaitForEnd(program.pid, 1);
        program.pid = -1;
    }

    virtual std::string ImageSize() const { return "16M"; }

    // Every cluster left taken.
    void Fill() {
        for (const char* block : {"65536", "512"})
            gbxtest::Run("dd if=/dev/zero of=" + gbxtest::Quote(Filler()) + " bs=" + block
                         + " oflag=append conv=notrunc 2>/dev/null");
        ASSERT_GT(std::filesystem::file_size(Filler()), 0u);
    }
    void MakeRoom() { std::filesystem::remove(Filler()); }

    // What came while the logout waited for the program: messages before the question about unsaved
    // changes, whether it came, and messages after it.
    struct Told {
        int before = 0;
        bool asked = false;
        int after = 0;
    };
    // Answers each window the program opens over its main window, other than those named, as a user
    // does, until the session manager tells that the logout is cancelled: the question about unsaved
    // changes (once the program has had its turn to ask) with `answer`, every message with Return.
    Told AnswerUntilTheLogoutIsCancelled(const std::string& answer, std::set<std::string> seen = {}) {
        Told told;
        for (int windows = 0; windows < 8; ++windows) {
            std::string next;
            gbxtest::PumpUntil([&] {
                for (const std::string& id : shelltest::ProgramWindows(program.pid))
                    if (id != main && seen.count(id) == 0) next = id;
                return !next.empty() || session->Count("sent SHUTDOWN CANCELLED") > 0;
            });
            if (next.empty()) break;
            seen.insert(next);
            if (!told.asked && session->Count("sent INTERACT") > 0) {
                Answer(next, answer);
                told.asked = true;
            } else {
                Answer(next, "Return");
                ++(told.asked ? told.after : told.before);
            }
        }
        return told;
    }

    // Once room is made, the next logout that lets the programs ask writes the edits: Yes, and the
    // program ends.
    void LogOutWritingOnceThereIsRoom() {
        MakeRoom();
        ASSERT_EQ(LogOutAsking(), "") << session->Log();
        const std::string question = WaitForAnotherWindow();
        ASSERT_FALSE(question.empty()) << "asked again\n" << session->Log();
        Answer(question, "y");
        const int status = WaitForTheProgramsEnd();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(session->WaitForItsEnd(kEndMs), -1) << "the logout went on to its end";
    }

    std::string Filler() const { return env.CardDrive() + "/filler"; }

    std::unique_ptr<gbxtest::CFatImage> image;
};

// Yes on a card without room: the write fails and says so, the logout is cancelled and the edit kept.
// Once room is made, the next logout that asks writes it.
TEST_F(ProgramOnAFullCardRealWindows, YesOnAFullCardCancelsTheLogoutUntilThereIsRoom) {
    ASSERT_NO_FATAL_FAILURE(Fill());
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(RenameTheFirstSong());

    ASSERT_EQ(LogOutAsking(), "") << session->Log();
    const Told told = AnswerUntilTheLogoutIsCancelled("y");
    EXPECT_TRUE(told.asked);
    EXPECT_GE(told.after, 1) << "the write's failure told";
    ASSERT_TRUE(session->WaitForLog("sent SHUTDOWN CANCELLED")) << session->Log();
    // The session manager tells its user that the program did not save.
    ASSERT_EQ(session->AcknowledgeSaveFailure(x), "");
    EXPECT_TRUE(OnlyTheMainWindow());
    EXPECT_TRUE(Answers());
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kUntouched);

    ASSERT_NO_FATAL_FAILURE(LogOutWritingOnceThereIsRoom());
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kRenamed);
}

// A logout that lets the programs tell their user only of errors (xsm's interaction "Errors"): the edit
// is written without a question. On a card without room the write's failure is told once the program
// has its turn, and cancels the logout, the edit kept; once room is made, the next such logout writes it
// and the program ends.
TEST_F(ProgramOnAFullCardRealWindows, OnlyErrorsToldAFailedWriteIsToldAndCancelsTheLogout) {
    ASSERT_NO_FATAL_FAILURE(Fill());
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(RenameTheFirstSong());

    ASSERT_EQ(session->LogOutTellingErrorsOnly(x), "") << session->Log();
    // Every window a message: the first that comes in the program's turn is answered as the others.
    const Told told = AnswerUntilTheLogoutIsCancelled("Return");
    EXPECT_EQ(told.before, 0) << "nothing told before the program's turn";
    EXPECT_TRUE(told.asked) << "the write's failure told\n" << session->Log();
    ASSERT_TRUE(session->WaitForLog("sent SHUTDOWN CANCELLED")) << session->Log();
    EXPECT_EQ(session->Count("[Dialog Type = Error]"), 1) << session->Log();
    ASSERT_EQ(session->AcknowledgeSaveFailure(x), "");
    EXPECT_TRUE(OnlyTheMainWindow());
    EXPECT_TRUE(Answers());
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kUntouched);

    MakeRoom();
    ASSERT_EQ(session->LogOutTellingErrorsOnly(x), "") << session->Log();
    const int status = WaitForTheProgramsEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(session->WaitForItsEnd(kEndMs), -1) << "the logout went on to its end";
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kRenamed);
}

// A window over the main window at a logout that lets the programs ask, on a card without room for
// what is unsaved: the window is answered as its close box answers it, or the running import stops as
// its Cancel button stops it (and tells that its songs could not be written), and the question comes
// as over the plain window: Yes tells of the failed write and cancels the logout, every edit kept. Once
// room is made, the next logout writes them.
struct OverAWindowCase {
    const char* name;
    std::vector<std::string> open;  // keys that open the window over the main window, after a rename
    bool importing;                 // instead: an import of two songs, the second running at the logout
};

void PrintTo(const OverAWindowCase& c, std::ostream* os) { *os << c.name; }

const OverAWindowCase kOverAWindow[] = {
    {"AModalDialog", {"key alt+h", "key a"}, false},
    {"TheFileChooser", {"key Tab Tab", "key space"}, false},
    {"ARunningImport", {}, true},
};

class ProgramAskingOverAWindowRealWindows : public ProgramOnAFullCardRealWindows,
                                            public ::testing::WithParamInterface<OverAWindowCase> {
protected:
    // Room for the import's check of its songs' room, before the card is filled.
    std::string ImageSize() const override { return GetParam().importing ? "48M" : "16M"; }

    // The .Q3R files on the card (the three songs are .WAV files): the imported songs'.
    std::vector<std::string> VoxaFilesOnTheCard() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(env.CardDrive(), ec))
            if (entry.path().extension() == ".Q3R") names.push_back(entry.path().filename().string());
        return names;
    }
    // The songs the program encodes in its work folder now, by the card file each is for.
    std::vector<std::string> SongsBeingEncoded() const {
        std::vector<std::string> names;
        const std::string prefix = "___TEMPORARY_VOXA_FILE___" + std::to_string(program.pid) + "___";
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(env.Dir().File("tmp"), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) names.push_back(name.substr(prefix.size()));
        }
        return names;
    }
};

TEST_P(ProgramAskingOverAWindowRealWindows, AnswersItAndAsksAsOverThePlainWindow) {
    const OverAWindowCase& c = GetParam();
    if (c.importing && !cardtest::HaveTools()) GTEST_SKIP() << cardtest::kNoTools;
    const std::string shortSound = env.Dir().File("tmp/Short Tone.wav");
    const std::string longSound = env.Dir().File("tmp/Long Tone.wav");
    if (c.importing) {
        ASSERT_TRUE(cardtest::MakeSound(shortSound, "-r 44100 -c 2 -b 16 -e signed-integer", "2"));
        // Long enough that its encoding still runs at the logout.
        ASSERT_TRUE(cardtest::MakeSound(longSound, "-r 44100 -c 2 -b 16 -e signed-integer", "240"));
    } else {
        ASSERT_NO_FATAL_FAILURE(Fill());
    }
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    std::set<std::string> seen;
    if (c.importing) {
        // From the table Tab goes to CD Ripping, then Import, whose chooser takes the files' names.
        ASSERT_NO_FATAL_FAILURE(Type({"key Tab Tab", "key space"}));
        const std::string chooser = WaitForAnotherWindow();
        ASSERT_FALSE(chooser.empty()) << "the chooser";
        const std::string names = "\"" + shortSound + "\" \"" + longSound + "\"";
        ASSERT_EQ(gbxtest::Run("xdotool windowfocus --sync " + chooser + " type " + gbxtest::Quote(names)).exitCode, 0);
        Answer(chooser, "Return");
        const std::string progress = WaitForAnotherWindow(chooser);
        ASSERT_FALSE(progress.empty()) << "the progress window";
        seen.insert(progress);
        // The first song is on the card, and the second is being encoded: the card is filled then.
        std::vector<std::string> onTheCard;
        ASSERT_TRUE(gbxtest::PumpUntil(
            [&] {
                onTheCard = VoxaFilesOnTheCard();
                const std::vector<std::string> encoded = SongsBeingEncoded();
                return onTheCard.size() == 1 && !encoded.empty()
                       && std::find(encoded.begin(), encoded.end(), onTheCard[0]) == encoded.end();
            },
            30000))
            << "the second song's encoding: " << onTheCard.size() << " on the card, " << SongsBeingEncoded().size()
            << " encoded";
        ASSERT_NO_FATAL_FAILURE(Fill());
    } else {
        ASSERT_NO_FATAL_FAILURE(RenameTheFirstSong());
        ASSERT_NO_FATAL_FAILURE(Type(c.open));
        const std::string window = WaitForAnotherWindow();
        ASSERT_FALSE(window.empty()) << "the window opened";
        seen.insert(window);
    }

    ASSERT_EQ(LogOutAsking(), "") << session->Log();
    const Told told = AnswerUntilTheLogoutIsCancelled("y", seen);
    // The stopped run tells that it could not write its songs; a window answered tells nothing.
    if (c.importing)
        EXPECT_GE(told.before, 1) << "the run's failure told";
    else
        EXPECT_EQ(told.before, 0);
    EXPECT_TRUE(told.asked) << session->Log();
    EXPECT_GE(told.after, 1) << "the write's failure told";
    ASSERT_TRUE(session->WaitForLog("sent SHUTDOWN CANCELLED")) << session->Log();
    ASSERT_EQ(session->AcknowledgeSaveFailure(x), "");
    EXPECT_TRUE(OnlyTheMainWindow()) << "the window answered, the run stopped";
    EXPECT_TRUE(Answers());
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kUntouched);

    ASSERT_NO_FATAL_FAILURE(LogOutWritingOnceThereIsRoom());
    if (c.importing) {
        const std::vector<std::string> songs = shelltest::SongNamesOnTheCard(env.CardDrive());
        EXPECT_EQ(songs.size(), 4u) << "the first song imported";
        EXPECT_NE(std::find(songs.begin(), songs.end(), "Short Tone"), songs.end());
    } else {
        EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kRenamed);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, ProgramAskingOverAWindowRealWindows, ::testing::ValuesIn(kOverAWindow),
                         [](const ::testing::TestParamInfo<OverAWindowCase>& info) { return info.param.name; });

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

// The user answers No at a logout, and another program of the session has its turn after the
// program's. Where it lets the logout go on, the No holds at the session's end and nothing is written,
// unless the document has changed since (while the other program asked its user), when its changes
// are written as at any end of the session that asks nobody.
class ProgramNoAtItsOwnLogoutRealWindows : public ProgramSessionRealWindows,
                                           public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramNoAtItsOwnLogoutRealWindows, HoldsAtTheSessionsEndWhileTheDocumentStaysAsItWas) {
    const bool changedSince = GetParam();
    std::unique_ptr<OtherSessionProgram> started;
    ASSERT_NO_FATAL_FAILURE(AnswerNoBeforeTheOthersTurn(started));
    OtherSessionProgram& other = *started;
    EXPECT_TRUE(OnlyTheMainWindow());
    if (changedSince) {
        // The same name again: its cell is the table's current one.
        ASSERT_EQ(gbxtest::Run("xdotool windowactivate --sync " + main).exitCode, 0);
        ASSERT_NO_FATAL_FAILURE(Type({"key Return", "key ctrl+a", "type Wx8", "key Return"}));
    }
    ASSERT_TRUE(other.Answer("go"));

    const int status = WaitForTheProgramsEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended through its close path: " << status;
    EXPECT_NE(session->WaitForItsEnd(kEndMs), -1) << "the logout went on to its end";
    ExpectSettingsStored();
    const std::vector<std::string> changed = {"Beta", "Wx8", "Gamma"};
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), changedSince ? changed : kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Edits, ProgramNoAtItsOwnLogoutRealWindows, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ChangedSince" : "AsItWas");
                         });

// The user answers No at a logout that another program of the session then cancels: the No is for that
// logout only. A later one that asks nobody writes the edit: xsm's Shutdown "Immediately" (the session
// ends, nobody asked to save) and xsm's own end at SIGTERM (as at the system's shutdown: each program
// saves its state, fast, then the session ends).
enum class LaterLogout { Immediately, AtTheSystemsShutdown };

class ProgramNoAtACancelledLogoutRealWindows : public ProgramSessionRealWindows,
                                               public ::testing::WithParamInterface<LaterLogout> {};

TEST_P(ProgramNoAtACancelledLogoutRealWindows, IsForgottenAndALaterLogoutWritesTheEdit) {
    std::unique_ptr<OtherSessionProgram> started;
    ASSERT_NO_FATAL_FAILURE(AnswerNoBeforeTheOthersTurn(started));
    OtherSessionProgram& other = *started;
    ASSERT_TRUE(other.Answer("cancel"));
    ASSERT_TRUE(session->WaitForLog("sent SHUTDOWN CANCELLED")) << session->Log();
    ASSERT_EQ(session->AcknowledgeSaveFailure(x), "");
    EXPECT_TRUE(OnlyTheMainWindow());
    EXPECT_TRUE(Answers());

    if (GetParam() == LaterLogout::Immediately) {
        ASSERT_EQ(LogOutAsking(false), "") << session->Log();
    } else {
        ASSERT_TRUE(session->LogOut());
    }
    const int status = WaitForTheProgramsEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended through its close path: " << status;
    ExpectSettingsStored();
    EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()), kRenamed);
}

INSTANTIATE_TEST_SUITE_P(LaterLogouts, ProgramNoAtACancelledLogoutRealWindows,
                         ::testing::Values(LaterLogout::Immediately, LaterLogout::AtTheSystemsShutdown),
                         [](const ::testing::TestParamInfo<LaterLogout>& info) {
                             return std::string(info.param == LaterLogout::Immediately ? "Immediately"
                                                                                       : "AtTheSystemsShutdown");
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
        const std::set<int> sockets = Descriptors(program.pid, "socket:");
        ASSERT_EQ(kill(session->Pid(), SIGKILL), 0);
        EXPECT_NE(session->WaitForItsEnd(5000), -1);
        EXPECT_TRUE(gbxtest::PumpUntil([&] { return Sockets(program.pid) == int(sockets.size()) - 1; }))
            << "the session manager's connection dropped";
        // Its descriptor's number now names one that is never readable, and a read of it would not wait.
        std::vector<int> quiet;
        for (const int fd : Descriptors(program.pid, "anon_inode:[eventfd]"))
            if (sockets.count(fd) != 0) quiet.push_back(fd);
        ASSERT_EQ(quiet.size(), 1u);
        EXPECT_TRUE(ReadsWithoutWaiting(program.pid, quiet[0]));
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
