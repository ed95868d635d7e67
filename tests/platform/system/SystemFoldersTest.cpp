/*
 * Checks how the platform layer finds the running executable, the temporary folder and special
 * folders. Each test sets environment variables through ScopedEnvironment, which restores them
 * when its scope ends.
 */
#include "platform/system/SystemFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

namespace {

using gbxtest::ScopedEnvironment;

TEST(SystemFoldersTest, ExecutableIsThisTestProgram) {
    const std::string exe = platform::ExecutablePath();
    // Compared against the canonical target of /proc/self/exe, so symbolic links in the path
    // cannot cause a mismatch.
    EXPECT_EQ(exe, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(platform::ApplicationName(), std::filesystem::path(exe).filename().string());
}

TEST(SystemFoldersTest, TempFolderFallsBack) {
    gbxtest::TempDir dir;
    {
        // The trailing slash on an existing TMPDIR is expected to be dropped from the result.
        ScopedEnvironment tmp("TMPDIR", dir.Path() + "/");
        EXPECT_EQ(platform::TempDirectory(), dir.Path());
    }
    {
        // A TMPDIR naming a folder that does not exist falls back to /tmp, just like an unset one.
        ScopedEnvironment tmp("TMPDIR", dir.File("missing"));
        EXPECT_EQ(platform::TempDirectory(), "/tmp");
    }
    ScopedEnvironment tmp("TMPDIR", nullptr);
    EXPECT_EQ(platform::TempDirectory(), "/tmp");
}

TEST(SystemFoldersTest, SpecialFoldersFollowXdg) {
    ScopedEnvironment home("HOME", "/home/card");
    {
        ScopedEnvironment data("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(platform::SpecialFolderPath(26), "/home/card/.local/share");
        // Setting the 0x8000 bit leaves the result for 26 unchanged.
        EXPECT_EQ(platform::SpecialFolderPath(26 | 0x8000), "/home/card/.local/share");
        EXPECT_EQ(platform::SpecialFolderPath(5), "/home/card");
    }
    {
        ScopedEnvironment data("XDG_DATA_HOME", "/data/me/");
        EXPECT_EQ(platform::SpecialFolderPath(26), "/data/me");
        EXPECT_EQ(platform::SpecialFolderPath(28), "/data/me");
    }
    {
        ScopedEnvironment data("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
        EXPECT_EQ(platform::SpecialFolderPath(26), "/home/card/.local/share");
    }
    // A number with no folder behind it yields an empty path.
    EXPECT_EQ(platform::SpecialFolderPath(0x2b), "");
}

}  // namespace
