#include "platform/system/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
    const std::string marker = dir.File("done");
    const std::string go = dir.File("go");
    // The child cannot finish before the test lets it, however slow the machine.
    ASSERT_TRUE(platform::StartProgram(
        {"sh", "-c", "for i in $(seq 600); do [ -e \"$1\" ] && break; sleep 0.05; done; touch \"$0\"", marker, go}));
    EXPECT_FALSE(std::filesystem::exists(marker));
    std::ofstream{go};
    // It runs on its own and ends before its folder goes.
    for (int i = 0; i < 600 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(platform::StartProgram({"gbx-no-such-program"}));
}

TEST(ProcessTest, HaveProgramSearchesPath) {
    EXPECT_TRUE(platform::HaveProgram("sh"));
    EXPECT_FALSE(platform::HaveProgram("gbx-no-such-program"));
    EXPECT_FALSE(platform::HaveProgram(""));
}

}  // namespace
