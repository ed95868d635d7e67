#include "platform/system/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

TEST(ProcessTest, HaveProgramSearchesPath) {
    EXPECT_TRUE(platform::HaveProgram("sh"));
    EXPECT_FALSE(platform::HaveProgram("gbx-no-such-program"));
    EXPECT_FALSE(platform::HaveProgram(""));
}

}  // namespace
