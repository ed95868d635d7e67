/*
 * Tests GT::CMmf's single-instance lock and its shared blocks, with XDG_RUNTIME_DIR pointed at the
 * test's folder so the lock and block files appear there. The fixture installs FakeWindows and a
 * ManualEventLoop as the platform's instance windows and event loop, and removes them again when
 * the test ends. A later instance runs in a forked child through InChild and reports what it saw;
 * the first instance's watch on the loop is then polled to see its raise request arrive, and
 * StoredWindow reads back the four-byte window id the first instance wrote.
 */
#include "general_tools/Mmf.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/system/SystemFolders.h"
#include "tests/support/ManualEventLoop.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Answers a fixed main window id and records every raise request in order.
class FakeWindows : public platform::IInstanceWindows {
public:
    uint32_t MainWindowId() override { return mainWindow; }
    void RestoreAndRaise(uint32_t windowId) override { raised.push_back(windowId); }
    uint32_t mainWindow = 0x00C0FFEE;
    std::vector<uint32_t> raised;
};

// Runs body in a child process and returns the bytes it wrote to the pipe.
template <class Body>
std::string InChild(Body body) {
    // The child closes the read end and the parent the write end, so the parent's read loop ends
    // once the child exits.
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string answer = body();
        (void)!write(fds[1], answer.data(), answer.size());
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char chunk[64];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) answer.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // The status is only collected to reap the child.
    waitpid(pid, &status, 0);
    return answer;
}

std::string SecondInstance() {
    return InChild([] {
        GT::CMmf guard;
        const bool made = guard.CreateInstanceLock("GbxTest");
        // The answer joins both results, e.g. "made later" when the lock call succeeded but
        // another process already holds it.
        return std::string(made ? "made" : "failed") + (guard.IsFirstInstance() ? " first" : " later");
    });
}

class MmfTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir exists before runtime reads its path.
    MmfTest() : runtime("XDG_RUNTIME_DIR", dir.Path()) {
        platform::SetInstanceWindows(&windows);
        platform::SetEventLoop(&loop);
    }
    // The fixture's windows and loop are uninstalled before they are destroyed, so the platform
    // keeps no pointer to them.
    ~MmfTest() override {
        platform::SetEventLoop(nullptr);
        platform::SetInstanceWindows(nullptr);
    }
    uint32_t StoredWindow() {
        const auto bytes = gbxtest::ReadBytes(dir.File("InstanceManagerGbxTest"));
        if (bytes.size() != 4) return 0xFFFFFFFF;
        // The bytes are read little-endian; any size other than four gives 0xFFFFFFFF, which can
        // never be mistaken for a stored 0.
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }

    gbxtest::TempDir dir;
    gbxtest::ScopedEnvironment runtime;
    FakeWindows windows;
    gbxtest::ManualEventLoop loop;
};

TEST_F(MmfTest, FirstInstanceTakesTheGuardAndStoresItsWindow) {
    GT::CMmf guard;
    // Before CreateInstanceLock a guard is never first.
    EXPECT_FALSE(guard.IsFirstInstance());
    ASSERT_TRUE(guard.CreateInstanceLock("GbxTest"));
    EXPECT_TRUE(guard.IsFirstInstance());
    // The id stays 0 until StoreInstanceWindow writes it.
    EXPECT_EQ(StoredWindow(), 0u);
    ASSERT_TRUE(guard.StoreInstanceWindow());
    EXPECT_EQ(StoredWindow(), 0x00C0FFEEu);
}

TEST_F(MmfTest, SecondProcessIsRefusedAndAsksTheFirstToRaiseItsWindow) {
    GT::CMmf guard;
    ASSERT_TRUE(guard.CreateInstanceLock("GbxTest"));
    ASSERT_TRUE(guard.StoreInstanceWindow());
    // Storing the window adds exactly one watch to the loop, through which later instances'
    // requests arrive.
    ASSERT_EQ(loop.WatchCount(), 1u);

    EXPECT_EQ(SecondInstance(), "made later");
    // One watch fires, and its handler raises the window the first instance stored.
    EXPECT_EQ(loop.PollWatches(30000), 1);
    EXPECT_EQ(windows.raised, std::vector<uint32_t>{0x00C0FFEEu});
    EXPECT_TRUE(guard.IsFirstInstance());
}

TEST_F(MmfTest, SecondInstanceBeforeTheWindowIsStoredRaisesNothing) {
    GT::CMmf guard;
    ASSERT_TRUE(guard.CreateInstanceLock("GbxTest"));
    EXPECT_EQ(SecondInstance(), "made later");
    // Without a stored window no watch exists, so polling finds nothing to do.
    EXPECT_EQ(loop.PollWatches(100), 0);
    EXPECT_TRUE(windows.raised.empty());
}

TEST_F(MmfTest, CrashedFirstInstanceNeverBlocksALaterStart) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t first = fork();
    if (first == 0) {
        // The child drops the event loop it inherited from the fixture and holds the lock until
        // SIGKILL ends it without any cleanup.
        platform::SetEventLoop(nullptr);
        static GT::CMmf guard;
        const bool ok = guard.CreateInstanceLock("GbxTest") && guard.IsFirstInstance() && guard.StoreInstanceWindow();
        (void)!write(ready[1], ok ? "y" : "n", 1);
        for (;;) pause();
    }
    close(ready[1]);
    char answer = 0;
    // The parent waits until the child holds the lock and has stored its window.
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');

    {
        GT::CMmf later;
        ASSERT_TRUE(later.CreateInstanceLock("GbxTest"));
        EXPECT_FALSE(later.IsFirstInstance());
    }
    // Killing the holder is how this test makes it crash.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);

    GT::CMmf next;
    ASSERT_TRUE(next.CreateInstanceLock("GbxTest"));
    EXPECT_TRUE(next.IsFirstInstance());
    EXPECT_EQ(StoredWindow(), 0u);                   // the crashed holder's window is forgotten
    // A fresh listening socket now belongs to the new holder.
    EXPECT_GE(next.Lock().ListenerDescriptor(), 0);  // its socket was replaced
    ASSERT_TRUE(next.StoreInstanceWindow());
    EXPECT_EQ(SecondInstance(), "made later");
    EXPECT_EQ(loop.PollWatches(30000), 1);
    EXPECT_EQ(windows.raised, std::vector<uint32_t>{0x00C0FFEEu});
}

TEST_F(MmfTest, GuardWithoutABlock) {
    GT::CMmf guard;
    EXPECT_TRUE(guard.StoreInstanceWindow());  // not the first instance: nothing to write
    // A guard that never created a block maps nothing and writes no file.
    EXPECT_EQ(guard.MapView(4, 0), nullptr);
    EXPECT_FALSE(fs::exists(dir.File("InstanceManagerGbxTest")));
    // A name with a slash is refused.
    EXPECT_FALSE(guard.CreateInstanceLock("bad/name"));
    EXPECT_FALSE(guard.IsFirstInstance());
}

TEST_F(MmfTest, EmptyNameUsesTheProgramName) {
    GT::CMmf guard;
    ASSERT_TRUE(guard.CreateInstanceLock(""));
    EXPECT_TRUE(fs::exists(dir.File("InstanceManager" + platform::ApplicationName())));
}

TEST_F(MmfTest, ViewsStayInsideTheBlock) {
    GT::CMmf block;
    ASSERT_GE(block.Create("GbxBlock", 16), 0);
    // Arguments are size then offset: 8 bytes at 12 would end at 20, past the 16-byte block, and a
    // size of 0 is refused too, while 4 at 12 ends exactly at 16.
    EXPECT_EQ(block.MapView(8, 12), nullptr);
    EXPECT_EQ(block.MapView(0, 0), nullptr);
    void* view = block.MapView(4, 12);
    ASSERT_NE(view, nullptr);
    static_cast<unsigned char*>(view)[0] = 0xAB;
    block.UnmapView(view);
    const auto bytes = gbxtest::ReadBytes(dir.File("GbxBlock"));
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes[12], 0xAB);
}

}  // namespace
