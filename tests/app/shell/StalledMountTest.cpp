// The program among mounts that do not answer (FAT images through fusefat whose daemons are stopped,
// in the test's own mount table): one at a folder named `sdcard`, which cannot be the card, and one at
// a folder named `QM-3`, which could. The window comes, device notices are handled and `--has-card`
// answers while they stall: the first is never looked at, the card is passed over, and it is
// connected at the next device notice once it answers.
#include "app/card/CdAudioReader.h"
#include "general_tools/DeviceChange.h"
#include "platform/system/VolumeLooks.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/FatImage.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/StalledMount.h"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

namespace {

using cardtest::CCardEnvironment;
using gbxtest::CFatImage;
using gbxtest::CStalledMount;

class StalledMountTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = CFatImage::WhyUnusable();
        if (!why.empty()) GTEST_SKIP() << why;
        gbxtest::UseOffscreenToolkitUnlessSet();
    }

    std::string Media() const { return env.Dir().File("media"); }
    std::string Other() const { return Media() + "/sdcard"; }
    std::string Card() const { return Media() + "/QM-3"; }

    // The two images, mounted; the test's mount table shows them once Refresh is called.
    bool MountBoth() {
        for (const auto& [folder, label] : {std::pair{Other(), "SDCARD"}, std::pair{Card(), "QM-3"}}) {
            std::filesystem::create_directories(folder);
            images.push_back(std::make_unique<CFatImage>(folder + ".img", label, "8M"));
            if (!images.back()->IsMade() || images.back()->Mount(folder) != 0) return false;
        }
        return true;
    }

    CCardEnvironment env;
    // No folder stands for a card: only the mounts are there.
    gbxtest::ScopedEnvironment noFolder{"GBX_VOLUMES", env.Dir().File("absent/QM-3")};
    gbxtest::COwnMounts own{{env.Dir().File("media")}, env.Dir().File("mountinfo")};
    std::vector<std::unique_ptr<CFatImage>> images;
    std::unique_ptr<CStalledMount> stalledOther;
    std::unique_ptr<CStalledMount> stalledCard;
};

class StalledMountAtTest : public StalledMountTest, public ::testing::WithParamInterface<bool> {};

// At start (true), or arriving while the window is up (false).
TEST_P(StalledMountAtTest, TheProgramGoesOnAndConnectsTheCardAtTheNoticeAfterItAnswers) {
    const bool atStart = GetParam();
    const auto stall = [&] {
        if (!MountBoth()) return false;
        stalledOther = std::make_unique<CStalledMount>(Other());
        stalledCard = std::make_unique<CStalledMount>(Card());
        own.Refresh();
        return stalledOther->IsStopped() && stalledCard->IsStopped();
    };
    if (atStart) {
        ASSERT_TRUE(stall());
    }
    shelltest::TestApp app;
    bool started = false;
    bool connectedAtNotice = false;
    std::vector<std::string> unanswered;
    CDeviceChangeHandler& handler = CDeviceChangeHandler::GetInstance();
    shelltest::RunWithScript(app, [&] {
        started = true;
        if (!atStart) {
            if (!stall()) {
                app.Frame()->Close();
                return;
            }
            handler.OnDeviceChange(GT::DEVICE_ARRIVAL, Other());
            handler.OnDeviceChange(GT::DEVICE_ARRIVAL, Card());
        }
        // The ripping dialog's drives: a folder is never taken for a CD drive to be asked.
        EXPECT_FALSE(IsAudioCdInDrive(Other()));
        unanswered = platform::UnansweredFolderLooks();
        EXPECT_FALSE(CCardEnvironment::Document().IsConnected()) << "the card does not answer: passed over";
        // The card answers again; the next notice (the other mount, which still does not) connects it.
        stalledCard->Resume();
        EXPECT_TRUE(gbxtest::WaitUntil([] { return platform::UnansweredFolderLooks().empty(); }));
        handler.OnDeviceChange(GT::DEVICE_ARRIVAL, Other());
        connectedAtNotice = CCardEnvironment::Document().GetCardDrive() == Card();
        app.Frame()->Close();
    });

    ASSERT_TRUE(started);
    ASSERT_NE(stalledOther, nullptr);
    EXPECT_FALSE(stalledOther->WasResumedByWatchdog()) << "the program waited on the mount that cannot be the card";
    EXPECT_FALSE(stalledCard->WasResumedByWatchdog()) << "the program waited on the card that did not answer";
    EXPECT_EQ(unanswered, std::vector<std::string>{Card()}) << "only the card was looked at";
    EXPECT_EQ(env.textDialog.Texts(), std::vector<std::string>{"The unit not found."});
    EXPECT_TRUE(connectedAtNotice);
    CCardEnvironment::ResetModel();
}

INSTANTIATE_TEST_SUITE_P(When, StalledMountAtTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "AtStart" : "AtADeviceNotice";
});

class HasCardAmongStalledMountsTest : public StalledMountTest, public ::testing::WithParamInterface<bool> {};

// `--has-card` answers while the other mount stalls; the card, when it stalls too (true), is none.
TEST_P(HasCardAmongStalledMountsTest, AnswersWithoutWaitingOnThem) {
    const bool cardStalls = GetParam();
    ASSERT_TRUE(MountBoth());
    stalledOther = std::make_unique<CStalledMount>(Other());
    if (cardStalls) stalledCard = std::make_unique<CStalledMount>(Card());
    own.Refresh();
    ASSERT_TRUE(stalledOther->IsStopped());
    ASSERT_TRUE(!cardStalls || stalledCard->IsStopped());

    const gbxtest::CommandResult result = gbxtest::Run(GBX_PROGRAM " --has-card");

    EXPECT_FALSE(stalledOther->WasResumedByWatchdog()) << "it waited on the mount that cannot be the card";
    EXPECT_FALSE(cardStalls && stalledCard->WasResumedByWatchdog()) << "it waited on the card";
    EXPECT_EQ(result.exitCode, cardStalls ? 1 : 0);
    EXPECT_EQ(result.output, cardStalls ? std::string() : Card() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Card, HasCardAmongStalledMountsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Stalled" : "Answering";
                         });

}  // namespace
