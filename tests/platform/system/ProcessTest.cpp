#include "platform/system/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/BoundedRun.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(ProcessTest, RunProgramGivesTheExitCode) {
    EXPECT_EQ(platform::RunProgram({"true"}), 0);
    EXPECT_EQ(platform::RunProgram({"sh", "-c", "exit 7"}), 7);
    EXPECT_EQ(platform::RunProgram({"sh", "-c", "kill -9 $$"}), -1);
    EXPECT_EQ(platform::RunProgram({"gbx-no-such-program"}), -1);
    EXPECT_EQ(platform::RunProgram({}), -1);
}

TEST(ProcessTest, RunProgramWithALimitEndsAChildThatOutlastsIt) {
    // Exit codes pass through a limit the child keeps; one that hangs is killed rather than waited for.
    EXPECT_EQ(platform::RunProgram({"sh", "-c", "exit 3"}, 60000), 3);
    EXPECT_EQ(platform::RunProgram({"sleep", "600"}, 100), -1);
    EXPECT_EQ(platform::RunProgram({"gbx-no-such-program"}, 100), -1);
}

TEST(ProcessTest, ArgumentsReachTheProgramUnchanged) {
    gbxtest::TempDir dir;
    const std::string target = dir.File("a file; rm -rf x");
    ASSERT_EQ(platform::RunProgram({"touch", target}), 0);
    EXPECT_TRUE(std::filesystem::exists(target));
}

TEST(ProcessTest, StartProgramDoesNotWait) {
    gbxtest::TempDir dir;
    const std::string marker = dir.File("done"), gate = dir.File("gate");
    // The program goes on (and leaves its mark) only once the test writes to the gate, or after half a
    // minute: a StartProgram that waited for it returns only then, with the mark there.
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const int writer = open(gate.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(
        platform::StartProgram({"sh", "-c", "timeout 30 head -c 1 \"$1\" >/dev/null; touch \"$0\"", marker, gate}));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(write(writer, "g", 1), 1);
    close(writer);
    for (int i = 0; i < 3000 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the program ran";
    EXPECT_FALSE(platform::StartProgram({"gbx-no-such-program"}));
}

// A program in the background: the start returns at once, the program's end is told with its exit
// code, one that outlasts its limit is killed, and none is left unreaped.
TEST(ProcessTest, ABackgroundProgramIsWaitedForWithoutHoldingItsStarter) {
    gbxtest::TempDir dir;
    const std::string gate = dir.File("gate");
    // The program ends only once the test writes to the gate: a start that waited would never return.
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const int writer = open(gate.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::atomic<int> gated{-2}, killed{-2}, unlimited{-2};
    ASSERT_TRUE(platform::StartBackgroundProgram({"sh", "-c", "head -c 1 \"$0\" >/dev/null; exit 5", gate}, 60000,
                                                 [&](int code) { gated = code; }));
    ASSERT_TRUE(platform::StartBackgroundProgram({"sleep", "600"}, 100, [&](int code) { killed = code; }));
    ASSERT_TRUE(platform::StartBackgroundProgram({"true"}, -1, [&](int code) { unlimited = code; }));
    EXPECT_FALSE(platform::StartBackgroundProgram({"gbx-no-such-program"}, 100, [](int) { ADD_FAILURE(); }));
    EXPECT_EQ(gated, -2) << "still waiting at its gate";
    EXPECT_EQ(write(writer, "g", 1), 1);
    close(writer);
    ASSERT_TRUE(platform::WaitForBackgroundPrograms(30000));
    EXPECT_EQ(gated, 5);
    EXPECT_EQ(killed, -1) << "killed at its limit";
    EXPECT_EQ(unlimited, 0);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child of this process is left, not even a zombie";
    EXPECT_EQ(errno, ECHILD);
}

// A program started in the background ends with the program that started it, however that one ends
// (here killed, as a crash ends it): none is left blocked for good, on a FIFO say.
TEST(ProcessTest, ABackgroundProgramEndsWithItsStarter) {
    gbxtest::TempDir dir;
    const std::string pidFile = dir.File("pid");
    const gbxtest::BoundedRunResult run = gbxtest::RunKilledWhen(
        [&] {
            if (!platform::StartBackgroundProgram(
                    {"sh", "-c", "echo $$ > \"$0\".new && mv \"$0\".new \"$0\" && exec sleep 600", pidFile}, -1,
                    nullptr))
                return 1;
            for (;;) pause();
        },
        [&] { return std::filesystem::exists(pidFile); });
    ASSERT_TRUE(run.killed) << run.Describe();
    const std::vector<uint8_t> text = gbxtest::ReadBytes(pidFile);
    const int pid = std::atoi(std::string(text.begin(), text.end()).c_str());
    ASSERT_GT(pid, 0);
    // Gone, or a zombie that no one has reaped yet: no longer running.
    const auto running = [pid] {
        const std::vector<uint8_t> stat = gbxtest::ReadBytes("/proc/" + std::to_string(pid) + "/stat");
        const std::string line(stat.begin(), stat.end());
        const std::size_t end = line.rfind(')');
        return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
    };
    for (int i = 0; i < 1000 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(running()) << "the program it started still runs";
    if (running()) kill(pid, SIGKILL);
}

TEST(ProcessTest, HaveProgramSearchesPath) {
    EXPECT_TRUE(platform::HaveProgram("sh"));
    EXPECT_FALSE(platform::HaveProgram("gbx-no-such-program"));
    EXPECT_FALSE(platform::HaveProgram(""));
}

}  // namespace
