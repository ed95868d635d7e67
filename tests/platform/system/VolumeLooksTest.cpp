// Mounts that do not answer (a FAT image through fusefat whose daemon is stopped, in the test's own
// mount table): the listing and the watcher never look at them; a look at one is passed over after
// its bound, is the only one at that mount while it waits, and is made again once it has ended.
#include "platform/system/VolumeLooks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system/VolumeWatcher.h"
#include "platform/system/Volumes.h"
#include "tests/support/FatImage.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StalledMount.h"
#include "tests/support/TestSupport.h"

namespace {

using gbxtest::CFatImage;
using gbxtest::CStalledMount;

constexpr std::size_t kNone = std::string::npos;

class VolumeLooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = CFatImage::WhyUnusable();
        if (!why.empty()) GTEST_SKIP() << why;
    }

    // A FAT image mounted at a new folder of that name.
    std::unique_ptr<CFatImage> MountImage(const std::string& folder, const std::string& label) {
        std::filesystem::create_directories(folder);
        auto image = std::make_unique<CFatImage>(folder + ".img", label, "8M");
        if (!image->IsMade() || image->Mount(folder) != 0) return nullptr;
        return image;
    }

    gbxtest::TempDir dir;
    gbxtest::ScopedEnvironment noFolders{"GBX_VOLUMES", nullptr};
};

TEST_F(VolumeLooksTest, AMountThatDoesNotAnswerIsPassedOverAndLookedAtAgainOnceItHasAnswered) {
    const std::string mount = dir.File("QM-3");
    const std::string plain = dir.File("plain");
    std::filesystem::create_directories(plain);
    const auto image = MountImage(mount, "QM-3");
    ASSERT_NE(image, nullptr);
    const gbxtest::COwnMounts own({dir.Path()}, dir.File("mountinfo"));
    CStalledMount stalled(mount);
    ASSERT_TRUE(stalled.IsStopped());

    EXPECT_EQ(platform::FindFirstFolder({mount + "/", dir.File("absent"), plain}), 2u);
    EXPECT_EQ(platform::FindFirstFolder({mount}), kNone) << "the look still waits: passed over again";
    EXPECT_EQ(platform::UnansweredFolderLooks(), std::vector<std::string>{mount});
    EXPECT_EQ(gbxtest::CountLookProcesses(), 1) << "one look at a time at a mount";
    EXPECT_FALSE(stalled.WasResumedByWatchdog()) << "the looks answered while the mount did not";

    stalled.Resume();
    EXPECT_TRUE(gbxtest::WaitUntil([] { return platform::UnansweredFolderLooks().empty(); }));
    EXPECT_EQ(platform::FindFirstFolder({mount, plain}), 0u) << "looked at again, and it answers";
    EXPECT_EQ(platform::FindFirstFolder({dir.File("absent"), mount + "/"}), 1u);
}

// Another card mounted at the folder (the stalled one unmounted lazily, as a user does) is looked at
// though the look at the mount before it still waits.
TEST_F(VolumeLooksTest, AnotherMountAtTheFolderIsLookedAtThoughTheLookAtTheOneBeforeWaits) {
    const std::string mount = dir.File("QM-3");
    const auto first = MountImage(mount, "QM-3");
    ASSERT_NE(first, nullptr);
    const gbxtest::COwnMounts own({dir.Path()}, dir.File("mountinfo"));
    CStalledMount stalled(mount);
    ASSERT_TRUE(stalled.IsStopped());
    EXPECT_EQ(platform::FindFirstFolder({mount}), kNone);

    ASSERT_EQ(gbxtest::Run("fusermount -u -z " + gbxtest::Quote(mount)).exitCode, 0);
    CFatImage second(dir.File("second.img"), "QM-3", "8M");
    ASSERT_TRUE(second.IsMade());
    ASSERT_EQ(second.Mount(mount), 0);
    own.Refresh();
    EXPECT_EQ(platform::FindFirstFolder({mount}), 0u);
    EXPECT_EQ(platform::UnansweredFolderLooks(), std::vector<std::string>{mount}) << "the first look still waits";
    EXPECT_FALSE(stalled.WasResumedByWatchdog());

    stalled.Resume();
    EXPECT_TRUE(gbxtest::WaitUntil([] { return platform::UnansweredFolderLooks().empty(); }));
}

// Listing the volumes (labels and all) and watching them never look at a mount: a mount of no device
// is labelled with its folder's name, and a card's label says nothing of whether it answers.
TEST_F(VolumeLooksTest, TheListingAndTheWatcherNeverLookAtAMount) {
    const std::string other = dir.File("sdcard");
    const std::string card = dir.File("QM-3");
    const auto otherImage = MountImage(other, "SDCARD");
    const auto cardImage = MountImage(card, "QM-3");
    ASSERT_NE(otherImage, nullptr);
    ASSERT_NE(cardImage, nullptr);
    gbxtest::COwnMounts own({dir.Path()}, dir.File("mountinfo"));
    CStalledMount stalledOther(other);
    CStalledMount stalledCard(card);
    ASSERT_TRUE(stalledOther.IsStopped());
    ASSERT_TRUE(stalledCard.IsStopped());

    std::vector<std::string> names;
    for (const platform::Volume& volume : platform::ListVolumes())
        if (volume.id.compare(0, dir.Path().size() + 1, dir.Path() + "/") == 0) names.push_back(volume.DisplayName());
    const std::vector<std::string> expected = {"QM-3 (" + card + ")", "sdcard (" + other + ")"};
    EXPECT_EQ(names, expected);
    std::vector<std::pair<bool, std::string>> notices;
    platform::VolumeWatcher watcher([&](bool arrived, const std::string& id) { notices.emplace_back(arrived, id); });
    const std::string table = platform::ReadTextFile(dir.File("mountinfo"));
    gbxtest::WriteText(dir.File("mountinfo"), "");
    watcher.Dispatch();
    gbxtest::WriteText(dir.File("mountinfo"), table);
    watcher.Dispatch();
    const std::vector<std::pair<bool, std::string>> expectedNotices = {
        {false, card}, {false, other}, {true, card}, {true, other}};
    EXPECT_EQ(notices, expectedNotices);
    EXPECT_TRUE(platform::UnansweredFolderLooks().empty());
    EXPECT_FALSE(stalledOther.WasResumedByWatchdog());
    EXPECT_FALSE(stalledCard.WasResumedByWatchdog());
}

}  // namespace
