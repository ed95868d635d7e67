// A request to end the program that comes while the card is being written, on a card that takes longer
// over every sync than a signal's grace: each signal that ends it (SIGTERM, SIGINT, a hang-up) and the
// session's end (its manager's last word at a logout, which the toolkit takes as a request to quit). The
// write runs to its end, the window then closes through its close path with nothing left to write or to
// ask, and a signal's grace never runs out (which would end the program in the middle of the write).
#include "app/card/CardFiles.h"
#include "app/shell/Program.h"
#include "tests/app/shell/ShellTestSupport.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace {

using cardtest::CCardEnvironment;
using shelltest::TestApp;

constexpr int kGraceMs = 1000;

// A slow card: every sync takes half as long again as the grace (unless told otherwise). One file
// name may refuse to go.
class CSlowCard : public CCardFileSystem {
public:
    bool Sync(int file, const std::string& name) override { return Wait() && CCardFileSystem::Sync(file, name); }
    bool SyncFolder(const CCardFolder& folder) override { return Wait() && CCardFileSystem::SyncFolder(folder); }
    bool SyncFileSystem(const CCardFolder& folder) override {
        return Wait() && CCardFileSystem::SyncFileSystem(folder);
    }
    bool Remove(const CCardFolder& folder, const std::string& name) override {
        return name != failRemoving && CCardFileSystem::Remove(folder, name);
    }

    std::function<void()> atFirstSync;
    int syncs = 0;
    int syncMs = kGraceMs * 3 / 2;
    std::string failRemoving;

private:
    bool Wait() {
        if (syncs++ == 0 && atFirstSync) atFirstSync();
        std::this_thread::sleep_for(std::chrono::milliseconds(syncMs));
        return true;
    }
};

// How the program is asked to end.
struct EndRequest {
    const char* name;
    int signal;  // 0: the session's end
};

void PrintTo(const EndRequest& request, std::ostream* os) { *os << request.name; }

const EndRequest kSignals[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
const EndRequest kRequests[] = {kSignals[0], kSignals[1], kSignals[2], {"SessionEnd", 0}};

class CloseDuringCardWrite : public ::testing::TestWithParam<EndRequest> {
protected:
    void SetUp() override {
        gbxtest::UseOffscreenToolkitUnlessSet();
        // Caught as the program catches them, whatever this process was started with.
        for (const int signal : kEndSignals) std::signal(signal, SIG_DFL);
        request = CatchEndSignals();
        ASSERT_GE(request, 0);
        char old[64];
        while (read(request, old, sizeof old) > 0) {
        }
        CMainFrame::SetCloseRequestDescriptor(request, kGraceMs, [this](int signal) { stuckWith = signal; });
        // Two songs with their files, saved.
        env.Connect();
        for (const char* title : {"Alpha", "Beta"}) {
            CSongX* song = cardtest::AddSong(Document(), ".WAV", title, "Ann", "One");
            std::filesystem::create_directories(std::filesystem::path(song->GetFullPath()).parent_path());
            gbxtest::WriteBytes(song->GetFullPath(), {'w', 'a', 'v'});
            Document().MarkChanged(song);
        }
        ASSERT_TRUE(Document().Save());
        CCardEnvironment::ResetModel();
    }
    void TearDown() override {
        SetCardFileSystem(nullptr);
        CMainFrame::SetCloseRequestDescriptor(-1);
        for (const int signal : kEndSignals) std::signal(signal, SIG_DFL);
    }
    static CDocX& Document() { return CCardEnvironment::Document(); }

    void Ask() {
        if (GetParam().signal == 0) {
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
            return;
        }
        ASSERT_EQ(raise(GetParam().signal), 0);
    }
    // A signal's grace never ran out (the session's end has none).
    void ExpectNoGraceRanOut() {
        if (GetParam().signal == 0) return;
        EXPECT_EQ(stuckWith, 0) << "the grace ran out in the middle of the write";
    }

    // Starts the program on the card and runs the write once its main loop runs, on the slow card.
    void RunWithWrite(const std::function<void()>& write) {
        TestApp app;
        app.skipInstanceGuard = GetInstanceGuard().Lock().IsOpen();
        bool written = false;
        app.afterStep = [&](int step) {
            if (step != CApp::STEP_INITIALISED) return;
            QTimer::singleShot(0, [&] {
                // A request never carried out would leave the loop running.
                QTimer::singleShot(45000, [&] {
                    if (app.Frame() == nullptr) return;
                    ADD_FAILURE() << "the window did not close";
                    app.Frame()->DestroyWindow();
                });
                ASSERT_EQ(Document().GetUsedSlotCount(), 2) << "connected";
                SetCardFileSystem(&card);
                write();
                written = true;
                EXPECT_NE(app.Frame(), nullptr) << "the window stays open while the card is written";
            });
        };
        app.WinMain();
        SetCardFileSystem(nullptr);
        EXPECT_TRUE(written);
        EXPECT_EQ(app.Frame(), nullptr) << "closed once the write had ended";
        // The close path stores the settings, as at any end.
        EXPECT_NE(shelltest::ReadFile(shelltest::SettingsFile(env)).find("SaveMemory="), std::string::npos);
        // What the card holds, read again.
        CCardEnvironment::ResetModel();
        env.Connect();
        ASSERT_TRUE(Document().Load());
    }

    CCardEnvironment env;
    CSlowCard card;
    int request = -1;
    std::atomic<int> stuckWith{0};
};

TEST_P(CloseDuringCardWrite, ASaveRunsToItsEndAndTheWindowClosesAfter) {
    card.atFirstSync = [this] { Ask(); };
    RunWithWrite([] {
        CSongX* song = Document().GetSong(1).get();
        song->SetTitle("Renamed");
        song->SetArtist("Bob");
        Document().MarkChanged(song);
        Document().SetModified(1);
        EXPECT_TRUE(Document().WriteToUnit());
        EXPECT_FALSE(Document().NeedsSaving());
    });
    ExpectNoGraceRanOut();
    EXPECT_GT(card.syncs, 1);
    EXPECT_TRUE(env.textDialog.Texts().empty()) << "nothing asked";
    ASSERT_EQ(Document().GetUsedSlotCount(), 2);
    EXPECT_EQ(Document().GetSong(1)->GetTitle(), "Renamed");
    EXPECT_EQ(Document().GetSong(1)->GetArtist(), "Bob");
}

TEST_P(CloseDuringCardWrite, ADeletionRunsToItsEndAndTheWindowClosesAfter) {
    card.atFirstSync = [this] { Ask(); };
    std::string removed;
    RunWithWrite([&removed] {
        removed = Document().GetSong(0)->GetFullPath();
        EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(0).get()}));
    });
    ExpectNoGraceRanOut();
    EXPECT_GT(card.syncs, 1);
    ASSERT_EQ(Document().GetUsedSlotCount(), 1);
    EXPECT_EQ(Document().GetSong(1)->GetTitle(), "Beta");
    EXPECT_FALSE(std::filesystem::exists(removed)) << "the song's file went with it";
    cardtest::ExpectEverySongWithItsFiles(Document());
}

// The message of a write's failure waits for the user: while it is open the write does not hold a
// signal back, so that a window system that has stopped answering (here, a box that takes no events)
// cannot keep the program from ending. The window closes once the box is answered.
class SignalDuringCardWrite : public CloseDuringCardWrite {};

TEST_P(SignalDuringCardWrite, TheMessageOfAFailedDeletionLetsTheGraceRunWhileItIsOpen) {
    card.syncMs = 0;
    card.failRemoving = "0000.WAV";
    env.textDialog.whileOpen = [this] {
        Ask();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (stuckWith == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    RunWithWrite([] { EXPECT_FALSE(Document().DeleteSongs({Document().GetSong(0).get()})); });
    EXPECT_EQ(stuckWith, GetParam().signal) << "the program would have ended while the box was open";
    EXPECT_EQ(env.textDialog.Texts(), std::vector<std::string>{"Failed to delete."});
    EXPECT_EQ(Document().GetUsedSlotCount(), 1);
}

const auto kName = [](const ::testing::TestParamInfo<EndRequest>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Requests, CloseDuringCardWrite, ::testing::ValuesIn(kRequests), kName);
INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringCardWrite, ::testing::ValuesIn(kSignals), kName);

}  // namespace
