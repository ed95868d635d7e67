// The single-instance lock lives in a folder of the user's own (the runtime folder, else a private
// folder in the user's cache folder), never among the files of a shared folder, where nothing another
// user makes stops a start or a raise; what stands in its place is refused with a reason; a raise
// reaches the first instance however deep its folder; and a raise request that the first instance
// never takes is given up instead of waited on.
#include "platform/system/InstanceLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "InstanceManagerGbxTest";
// Another user, whose files the suite (run as root) makes in the shared folder.
constexpr uid_t kOtherUser = 4242;

bool MakeFolder(const std::string& path, mode_t mode) {
    return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The test's own temporary folder stands for a shared one, and a folder in it for the user's cache
// folder; no runtime folder unless a case makes one.
class InstanceLockTest : public ::testing::Test {
protected:
    // The folder of its own, in the cache folder.
    std::string Own() const { return cache + "/GBX-" + HostName(); }
    // The name that a lock in the shared folder had.
    std::string Shared() const { return dir.File("GBX-" + std::to_string(getuid())); }

    gbxtest::TempDir dir;
    std::string cache = dir.File("home/.cache");
    gbxtest::ScopedEnvironment temp{"TMPDIR", dir.Path()};
    gbxtest::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", nullptr};
    gbxtest::ScopedEnvironment cacheHome{"XDG_CACHE_HOME", cache};
};

TEST_F(InstanceLockTest, TheRuntimeFolderIsUsedOnlyWhenItIsTheUsersAlone) {
    const bool root = getuid() == 0;  // root may write anywhere
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;  // the runtime folder's path; nothing: unset
        bool used;
    } cases[] = {
        {"unset", nullptr, false},
        {"private", [](const std::string& run) { return MakeFolder(run, 0700); }, true},
        {"closed to others' writes", [](const std::string& run) { return MakeFolder(run, 0755); }, true},
        {"writable by others", [](const std::string& run) { return MakeFolder(run, 0777); }, false},
        {"writable by the group", [](const std::string& run) { return MakeFolder(run, 0770); }, false},
        {"not writable by the user", [](const std::string& run) { return MakeFolder(run, 0500); }, root},
        {"a file",
         [](const std::string& run) {
             gbxtest::WriteText(run, "x");
             return true;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gbxtest::TempDir base;
        const std::string run = base.File("run");
        std::optional<gbxtest::ScopedEnvironment> set;
        if (c.make) {
            ASSERT_TRUE(c.make(run));
            set.emplace("XDG_RUNTIME_DIR", run);
        }
        fs::remove_all(cache);
        {
            platform::InstanceLock lock;
            ASSERT_EQ(lock.Create(kName, 4), platform::InstanceLock::Result::First) << lock.Failure();
            EXPECT_EQ(lock.Path(), (c.used ? run : Own()) + "/" + kName);
            EXPECT_FALSE(fs::exists(dir.File(kName))) << "never in the shared folder itself";
            EXPECT_FALSE(fs::exists(Shared())) << "nor in a folder of it";
            if (!c.used) {
                EXPECT_EQ(ModeOf(Own()), S_IFDIR | 0700);
                EXPECT_EQ(ModeOf(cache), S_IFDIR | 0700) << "the cache folder made as the user's alone";
            }
        }
        chmod(run.c_str(), 0700);
    }
}

TEST_F(InstanceLockTest, TheFolderOfItsOwnIsCheckedBeforeUse) {
    const std::string elsewhere = dir.File("elsewhere");
    fs::create_directory(elsewhere);
    struct Case {
        const char* name;
        std::function<bool()> make;  // what stands at the folder's name before the start
        const char* refusal;         // empty: the folder is used, mode 0700
    } cases[] = {
        {"nothing", [] { return true; }, ""},
        {"a folder open to all", [&] { return MakeFolder(Own(), 0777); }, ""},
        {"a folder the group may enter", [&] { return MakeFolder(Own(), 0750); }, ""},
        {"a link to a private folder", [&] { return symlink(elsewhere.c_str(), Own().c_str()) == 0; }, "is a link"},
        {"a dangling link", [&] { return symlink(dir.File("missing").c_str(), Own().c_str()) == 0; }, "is a link"},
        {"a file",
         [&] {
             gbxtest::WriteText(Own(), "x");
             return true;
         },
         "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Own());
        fs::create_directories(cache);
        ASSERT_TRUE(c.make());
        platform::InstanceLock lock;
        const platform::InstanceLock::Result result = lock.Create(kName, 4);
        if (*c.refusal == '\0') {
            ASSERT_EQ(result, platform::InstanceLock::Result::First) << lock.Failure();
            EXPECT_EQ(lock.Path(), Own() + "/" + kName);
            EXPECT_EQ(ModeOf(Own()), S_IFDIR | 0700);
        } else {
            EXPECT_EQ(result, platform::InstanceLock::Result::Failed);
            EXPECT_FALSE(lock.IsOpen());
            EXPECT_NE(lock.Failure().find(Own()), std::string::npos) << lock.Failure();
            EXPECT_NE(lock.Failure().find(c.refusal), std::string::npos) << lock.Failure();
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is made through a link";
        }
        EXPECT_FALSE(fs::exists(dir.File(kName))) << "never in the shared folder itself";
    }
}

// The cache folder holds the folder of its own only where no one else can make or replace a name:
// the user's own folder, closed to others' writes (to its group's only where the group is the user's
// own, as private user groups have it). $XDG_CACHE_HOME when it is absolute, else ~/.cache.
TEST_F(InstanceLockTest, TheCacheFolderIsUsedOnlyWhenItIsTheUsersOwn) {
    const std::string home = dir.File("home");
    const gbxtest::ScopedEnvironment homeFolder("HOME", home);
    const auto folder = [](const std::string& path, mode_t mode, uid_t user, gid_t group) {
        return [=] {
            fs::create_directories(path);
            return chmod(path.c_str(), mode) == 0 && chown(path.c_str(), user, group) == 0;
        };
    };
    struct Case {
        const char* name;
        const char* cacheHome;  // XDG_CACHE_HOME; null: unset
        std::function<bool()> make;
        const char* refusal;  // empty: the cache folder is used
    } cases[] = {
        {"missing, with the folders above it", "", [] { return true; }, ""},
        {"the user's own", "", folder(cache, 0755, getuid(), getgid()), ""},
        {"writable by the user's own group", "", folder(cache, 0770, getuid(), getgid()), ""},
        {"unset: ~/.cache", nullptr, [] { return true; }, ""},
        {"relative: ~/.cache", "relative/cache", [] { return true; }, ""},
        {"another user's", "", folder(cache, 0700, kOtherUser, kOtherUser), "belongs to another user"},
        {"writable by others", "", folder(cache, 0777, getuid(), getgid()), "may be written by other users"},
        {"writable by another group", "", folder(cache, 0770, getuid(), kOtherUser), "may be written by other users"},
        {"a file", "",
         [&] {
             fs::create_directories(home);
             gbxtest::WriteText(cache, "x");
             return true;
         },
         "is not a folder"},
        {"below a file", "",
         [&] {
             gbxtest::WriteText(home, "x");
             return true;
         },
         "cannot be made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        ASSERT_TRUE(c.make());
        const std::string used = c.cacheHome && *c.cacheHome == '\0' ? cache : home + "/.cache";
        const gbxtest::ScopedEnvironment cacheHome("XDG_CACHE_HOME", c.cacheHome && *c.cacheHome ? c.cacheHome
                                                                     : c.cacheHome               ? cache.c_str()
                                                                                                 : nullptr);
        platform::InstanceLock lock;
        const platform::InstanceLock::Result result = lock.Create(kName, 4);
        if (*c.refusal == '\0') {
            ASSERT_EQ(result, platform::InstanceLock::Result::First) << lock.Failure();
            EXPECT_EQ(lock.Path(), used + "/GBX-" + HostName() + "/" + kName);
        } else {
            EXPECT_EQ(result, platform::InstanceLock::Result::Failed);
            EXPECT_NE(lock.Failure().find(cache), std::string::npos) << lock.Failure();
            EXPECT_NE(lock.Failure().find(c.refusal), std::string::npos) << lock.Failure();
        }
        EXPECT_FALSE(fs::exists(Shared())) << "never in the shared folder";
    }
}

// Whatever another user made in the shared folder where the lock once lived (its folder of any mode,
// a file, a link, a lock file of its own), the lock is taken in the user's own folder and a later
// instance's raise reaches the first.
TEST_F(InstanceLockTest, NothingAnotherUserMakesInTheSharedFolderStopsALockOrARaise) {
    const std::string theirs = dir.File("theirs");
    const auto others = [](const std::string& path) { return lchown(path.c_str(), kOtherUser, kOtherUser) == 0; };
    struct Case {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"a private folder", [&] { return MakeFolder(Shared(), 0700) && others(Shared()); }},
        {"a folder open to all", [&] { return MakeFolder(Shared(), 0777) && others(Shared()); }},
        {"a file",
         [&] {
             gbxtest::WriteText(Shared(), "x");
             return others(Shared());
         }},
        {"a link to a folder of theirs",
         [&] {
             return MakeFolder(theirs, 0777) && others(theirs) && symlink(theirs.c_str(), Shared().c_str()) == 0
                    && others(Shared());
         }},
        {"a lock file of theirs",
         [&] {
             gbxtest::WriteText(dir.File(kName), "");
             return others(dir.File(kName));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Shared());
        fs::remove_all(theirs);
        fs::remove_all(dir.File(kName));
        ASSERT_TRUE(c.make());
        platform::InstanceLock first;
        ASSERT_EQ(first.Create(kName, 4), platform::InstanceLock::Result::First) << first.Failure();
        EXPECT_EQ(first.Path(), Own() + "/" + kName);
        uint32_t raised = 0;
        ASSERT_TRUE(first.Listen([&](uint32_t window) { raised = window; }));
        platform::InstanceLock later;
        ASSERT_EQ(later.Create(kName, 4), platform::InstanceLock::Result::Existing) << later.Failure();
        EXPECT_TRUE(later.RequestRaise(0x1234));
        first.Dispatch();
        EXPECT_EQ(raised, 0x1234u);
    }
}

// A runtime folder so deep that its path leaves no room in a socket's address still carries a
// later instance's raise to the first.
TEST_F(InstanceLockTest, ARaiseReachesTheFirstWhoseFolderIsTooDeepForASocketAddress) {
    std::string deep = dir.File("run");
    while (deep.size() < 160) deep += "/a-folder-name-of-some-length";
    fs::create_directories(deep);
    ASSERT_EQ(chmod(deep.c_str(), 0700), 0);
    gbxtest::ScopedEnvironment run("XDG_RUNTIME_DIR", deep);
    platform::InstanceLock first;
    ASSERT_EQ(first.Create(kName, 4), platform::InstanceLock::Result::First) << first.Failure();
    ASSERT_EQ(first.Path(), deep + "/" + kName);
    uint32_t raised = 0;
    ASSERT_TRUE(first.Listen([&](uint32_t window) { raised = window; }));
    EXPECT_TRUE(fs::is_socket(first.SocketPath())) << "beside the lock";
    platform::InstanceLock later;
    ASSERT_EQ(later.Create(kName, 4), platform::InstanceLock::Result::Existing);
    EXPECT_TRUE(later.RequestRaise(0x4321));
    first.Dispatch();
    EXPECT_EQ(raised, 0x4321u);
}

TEST_F(InstanceLockTest, WhatStandsInTheLocksPlaceIsRefusedWithItsReason) {
    gbxtest::ScopedEnvironment run("XDG_RUNTIME_DIR", dir.Path());
    const std::string path = dir.File(kName);
    gbxtest::WriteText(dir.File("target"), "");
    struct Case {
        const char* name;
        std::function<bool()> make;
        const char* reason;
    } cases[] = {
        {"a FIFO", [&] { return mkfifo(path.c_str(), 0600) == 0; }, "is not a regular file"},
        {"a folder", [&] { return mkdir(path.c_str(), 0700) == 0; }, "is a folder"},
        {"a link to a file", [&] { return symlink(dir.File("target").c_str(), path.c_str()) == 0; }, "is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        ASSERT_TRUE(c.make());
        platform::InstanceLock lock;
        EXPECT_EQ(lock.Create(kName, 4), platform::InstanceLock::Result::Failed);
        EXPECT_FALSE(lock.IsOpen());
        EXPECT_NE(lock.Failure().find(path), std::string::npos) << lock.Failure();
        EXPECT_NE(lock.Failure().find(c.reason), std::string::npos) << lock.Failure();
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "left as it was";
    }
    EXPECT_EQ(gbxtest::ReadBytes(dir.File("target")).size(), 0u);
}

// A first instance that takes no requests (stopped, as Ctrl-Z stops it): its socket's queue fills,
// and every later start still ends, its request given up.
TEST_F(InstanceLockTest, ARaiseRequestThatIsNeverTakenIsGivenUp) {
    gbxtest::ScopedEnvironment run("XDG_RUNTIME_DIR", dir.Path());
    platform::InstanceLock holder;
    ASSERT_EQ(holder.Create(kName, 4), platform::InstanceLock::Result::First);
    ASSERT_TRUE(holder.Listen([](uint32_t) {}));  // never dispatched

    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(answers[0]);
        alarm(30);  // a start that waits without end fails the test here
        for (int start = 0; start < 16; ++start) {
            platform::InstanceLock later;
            const bool existing = later.Create(kName, 4) == platform::InstanceLock::Result::Existing;
            const bool taken = existing && later.RequestRaise(0x1234);
            (void)!write(answers[1], !existing ? "?" : taken ? "y" : "n", 1);
            if (!taken) break;
        }
        _exit(0);
    }
    close(answers[1]);
    std::string answer;
    char chunk[32];
    ssize_t n;
    while ((n = read(answers[0], chunk, sizeof chunk)) > 0) answer.append(chunk, static_cast<std::size_t>(n));
    close(answers[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a later start hung: " << answer;
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.front(), 'y') << "a request fits the queue while there is room: " << answer;
    EXPECT_EQ(answer.back(), 'n') << "then it is given up: " << answer;
    EXPECT_EQ(answer.find('?'), std::string::npos) << "each later start finds the lock held: " << answer;
}

}  // namespace
