// The card database as a document type of the desktop, judged by the desktop's own tools: xdg-mime
// names the type of a ".Q3D" file and the entry that opens it; unregistering takes away exactly what
// registering wrote and gives another program's type back. All in private data folders.
#include "general_tools/DesktopTypeStore.h"

#include "platform/system/Process.h"

#include "tests/support/BoundedRun.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/PngWriter.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StoredFileDamage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace {

constexpr const char* kId = "GigboxConverter.Document";
constexpr const char* kType = "application/x-gigboxconverter.document";
constexpr const char* kEntry = "GigboxConverter.Document.desktop";

// Files below a folder, relative to it, without the caches the desktop's commands make.
std::set<std::string> WrittenFiles(const std::string& folder) {
    std::set<std::string> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), folder).string();
        const bool cache = (relative.rfind("mime/", 0) == 0 && relative.rfind("mime/packages/", 0) != 0)
                           || relative == "applications/mimeinfo.cache";
        if (!cache) files.insert(relative);
    }
    return files;
}

class DesktopTypeStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"xdg-mime", "mimetype", "update-mime-database", "update-desktop-database"})
            if (!gbxtest::HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
        std::filesystem::create_directories(dir.File("files"));
        gbxtest::WriteText(card, "not a real database");
        gbxtest::WriteText(lowerCard, "");
        SetUpStore(store);
    }
    // A store as the program sets it up at each start.
    void SetUpStore(GT::CDesktopTypeStore& each) const {
        each.SetApplicationName("Gigbox Setlister");
        each.SetStateFolder(state);
        each.SetIconWriter([](const std::string& path) {
            return gbxtest::WriteGreyPng(path, 2, 2, std::vector<uint8_t>{0, 255, 255, 0});
        });
    }
    void TearDown() override {
        store.SetIconWriter(nullptr);
        store.SetApplicationName("");
    }
    // Registers (or takes away) the type, and waits for the desktop's caches that it brings up to date
    // in the background.
    bool Register(bool unregister) {
        const bool done = RegisterWithoutWaiting(unregister);
        EXPECT_TRUE(platform::WaitForBackgroundPrograms(60000)) << "the cache tools end";
        return done;
    }
    bool RegisterWithoutWaiting(bool unregister) {
        return GT::RegisterDocumentType(store, ".Q3D", kId, "Gigbox Converter Document", 1, unregister);
    }
    // What the desktop answers, without the line end.
    static std::string Ask(const std::string& arguments) {
        std::string out = gbxtest::Run("xdg-mime query " + arguments).output;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    std::string TypeOfCard() const { return Ask("filetype " + gbxtest::Quote(card)); }
    // Another program that claims the extension, installed as such programs install themselves.
    void InstallOtherProgram() {
        std::filesystem::create_directories(data + "/mime/packages");
        std::filesystem::create_directories(data + "/applications");
        gbxtest::WriteText(data + "/mime/packages/other-q3d.xml",
                           "<?xml version=\"1.0\"?>\n<mime-info "
                           "xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                           "<mime-type type=\"application/x-other-q3d\"><comment>Other</comment>"
                           "<glob pattern=\"*.q3d\"/></mime-type>\n</mime-info>\n");
        gbxtest::WriteText(data + "/applications/other.desktop",
                           "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\n"
                           "MimeType=application/x-other-q3d;\n");
        ASSERT_EQ(gbxtest::Run("update-mime-database " + gbxtest::Quote(data + "/mime")).exitCode, 0);
        ASSERT_EQ(gbxtest::Run("update-desktop-database " + gbxtest::Quote(data + "/applications")).exitCode, 0);
    }

    gbxtest::TempDir dir;
    std::string data = dir.File("data");
    gbxtest::ScopedEnvironment dataHome{"XDG_DATA_HOME", data};
    gbxtest::ScopedEnvironment dataDirs{"XDG_DATA_DIRS", dir.File("system") + ":/usr/share"};
    gbxtest::ScopedEnvironment configHome{"XDG_CONFIG_HOME", dir.File("config")};
    gbxtest::ScopedEnvironment configDirs{"XDG_CONFIG_DIRS", dir.File("system-config")};
    gbxtest::ScopedEnvironment home{"HOME", dir.File("home")};
    // The generic desktop: xdg-mime asks the MIME database and the desktop entries' cache.
    gbxtest::ScopedEnvironment desktop{"XDG_CURRENT_DESKTOP", nullptr};
    gbxtest::ScopedEnvironment session{"DESKTOP_SESSION", nullptr};
    gbxtest::ScopedEnvironment kde{"KDE_FULL_SESSION", nullptr};
    gbxtest::ScopedEnvironment gnome{"GNOME_DESKTOP_SESSION_ID", nullptr};
    // The program's own folder, where the updates of the caches still to be made are recorded.
    std::string state = dir.File("data/Corvane/Gigbox Setlister");
    std::string card = dir.File("files/CARD.Q3D");
    std::string lowerCard = dir.File("files/songname.q3d");
    GT::CDesktopTypeStore store;
};

TEST_F(DesktopTypeStoreTest, RegisteredTheDesktopKnowsTheTypeItsEntryAndItsIcon) {
    const std::string before = TypeOfCard();
    EXPECT_NE(before, kType);
    ASSERT_TRUE(Register(false));
    EXPECT_EQ(TypeOfCard(), kType);
    EXPECT_EQ(Ask("filetype " + gbxtest::Quote(lowerCard)), kType) << "any case of the extension";
    EXPECT_EQ(Ask(std::string("default ") + kType), kEntry);

    const std::vector<uint8_t> entryBytes = gbxtest::ReadBytes(data + "/applications/" + kEntry);
    const std::string entry(entryBytes.begin(), entryBytes.end());
    EXPECT_NE(entry.find("\nExec=" + GT::QuoteDesktopExecArgument(store.ProgramPath()) + " %f\n"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find(std::string("\nMimeType=") + kType + ";\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nName=Gigbox Setlister\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("\nIcon=") + kId + "\n"), std::string::npos) << entry;
    EXPECT_EQ(gbxtest::ReadBytes(data + "/icons/hicolor/32x32/apps/" + kId + ".png").size() > 8, true);
    if (gbxtest::HaveCommand("desktop-file-validate")) {
        const auto check = gbxtest::Run("desktop-file-validate " + gbxtest::Quote(data + "/applications/" + kEntry));
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }

    // Registering again writes nothing new.
    const std::set<std::string> written = WrittenFiles(data);
    const auto stamp = std::filesystem::last_write_time(data + "/applications/" + kEntry);
    ASSERT_TRUE(Register(false));
    EXPECT_EQ(WrittenFiles(data), written);
    EXPECT_EQ(std::filesystem::last_write_time(data + "/applications/" + kEntry), stamp);

    // Unregistering takes away exactly what was written.
    gbxtest::WriteText(data + "/applications/unrelated.desktop", "[Desktop Entry]\nType=Application\nName=U\n");
    ASSERT_TRUE(Register(true));
    EXPECT_EQ(WrittenFiles(data), std::set<std::string>{"applications/unrelated.desktop"});
    EXPECT_EQ(TypeOfCard(), before);
    EXPECT_EQ(Ask(std::string("default ") + kType), "");
}

TEST_F(DesktopTypeStoreTest, AnotherProgramsTypeGoesBackToItAndIsLeftAloneWhenNeverTaken) {
    InstallOtherProgram();
    ASSERT_EQ(TypeOfCard(), "application/x-other-q3d");
    const std::set<std::string> others = WrittenFiles(data);

    // Never registered: unregistering touches nothing of the other program.
    ASSERT_TRUE(Register(true));
    EXPECT_EQ(WrittenFiles(data), others);
    EXPECT_EQ(TypeOfCard(), "application/x-other-q3d");

    // Registered, the extension is ours; unregistered, it is the other program's again.
    ASSERT_TRUE(Register(false));
    EXPECT_EQ(TypeOfCard(), kType);
    ASSERT_TRUE(Register(true));
    EXPECT_EQ(WrittenFiles(data), others);
    EXPECT_EQ(TypeOfCard(), "application/x-other-q3d");
    EXPECT_EQ(Ask("default application/x-other-q3d"), "other.desktop");
}

TEST_F(DesktopTypeStoreTest, WithoutAnIconNothingIsWritten) {
    store.SetIconWriter(nullptr);
    EXPECT_FALSE(Register(false));
    EXPECT_TRUE(WrittenFiles(data).empty());
}

// The files a registration writes, below the data folder.
const char* const kWrittenFiles[] = {
    "applications/GigboxConverter.Document.desktop",
    "mime/packages/GigboxConverter.Document.xml",
    "mime/packages/q3d-document-extension.xml",
    "icons/hicolor/32x32/apps/GigboxConverter.Document.png",
};
// The desktop's list of globs, which the registration reads to learn another program's type.
constexpr const char* kGlobs = "mime/globs2";

using gbxtest::StoredFileDamage;

class DamagedDesktopFileTest : public DesktopTypeStoreTest,
                               public ::testing::WithParamInterface<std::tuple<const char*, StoredFileDamage>> {};

// A start registers the type again over what an earlier one left; whatever stands in place of one of
// those files, the registration ends at once in bounded memory. A file of ours is written anew where
// it can be (a FIFO or a link is replaced) and a folder is left alone.
TEST_P(DamagedDesktopFileTest, RegistrationEndsAtOnceAndWritesTheFileAnewWhereItCan) {
    const auto [file, damage] = GetParam();
    const bool ours = std::string(file) != kGlobs;
    std::map<std::string, std::vector<uint8_t>> clean;
    if (ours) {
        ASSERT_TRUE(Register(false));
        for (const char* written : kWrittenFiles) clean[written] = gbxtest::ReadBytes(data + "/" + written);
    }
    const std::string path = data + "/" + file;
    ASSERT_TRUE(gbxtest::MakeStoredFileDamage(damage, path));

    const gbxtest::BoundedRunResult run = gbxtest::RunBounded([&] { return Register(false) ? 0 : 1; });
    ASSERT_TRUE(platform::WaitForBackgroundPrograms(60000));
    ASSERT_TRUE(run.exited) << run.Describe();
    const std::filesystem::file_type type = std::filesystem::symlink_status(path).type();
    if (!ours) {
        EXPECT_EQ(run.exitCode, 0) << "registered";
        EXPECT_EQ(TypeOfCard(), kType);
    } else if (damage == StoredFileDamage::Folder) {
        EXPECT_EQ(type, std::filesystem::file_type::directory) << "left alone";
    } else {
        EXPECT_EQ(run.exitCode, 0) << "registered";
        ASSERT_EQ(type, std::filesystem::file_type::regular) << "written anew";
        for (const char* written : kWrittenFiles)
            EXPECT_EQ(gbxtest::ReadBytes(data + "/" + written), clean[written]) << written;
        EXPECT_EQ(TypeOfCard(), kType);
    }
}

std::string NameOf(const ::testing::TestParamInfo<std::tuple<const char*, StoredFileDamage>>& info) {
    std::string name;
    for (const char* c = std::get<0>(info.param); *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name + "_" + gbxtest::NameOf(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryFileEveryKind, DamagedDesktopFileTest,
                         ::testing::Combine(::testing::Values(kWrittenFiles[0], kWrittenFiles[1], kWrittenFiles[2],
                                                              kWrittenFiles[3], kGlobs),
                                            ::testing::ValuesIn(gbxtest::kStoredFileDamages)),
                         NameOf);

// The desktop's cache tools read every package in the folder and wait on another program's FIFO
// until they are killed: the registration does not wait for them. A tool that was killed, or could
// not start, is run again at a later start, until the cache is made.
TEST_F(DesktopTypeStoreTest, AFifoOfAnotherProgramAmongThePackagesDoesNotHoldUpTheRegistration) {
    const std::string fifo = data + "/mime/packages/other.xml";
    ASSERT_TRUE(gbxtest::MakeStoredFileDamage(StoredFileDamage::Fifo, fifo));
    const int limitMs = 5000;
    store.SetCacheUpdateLimit(limitMs);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RegisterWithoutWaiting(false));
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The tool holds on to the FIFO until its limit: a registration that waited took that long.
    EXPECT_LT(tookMs, limitMs) << "the registration waited for the tool";
    EXPECT_TRUE(store.IsCacheUpdatePending("update-mime-database"));
    // The tool ends at its limit, killed: its update stays to be made.
    ASSERT_TRUE(platform::WaitForBackgroundPrograms(60000));
    EXPECT_TRUE(store.IsCacheUpdatePending("update-mime-database"));
    EXPECT_FALSE(store.IsCacheUpdatePending("update-desktop-database"));
    EXPECT_NE(TypeOfCard(), kType) << "no cache names the type yet";

    // A later start, the FIFO gone: nothing of the registration changes, and the cache is made.
    std::filesystem::remove(fifo);
    GT::CDesktopTypeStore later;
    SetUpStore(later);
    ASSERT_TRUE(GT::RegisterDocumentType(later, ".Q3D", kId, "Gigbox Converter Document", 1, false));
    ASSERT_TRUE(platform::WaitForBackgroundPrograms(60000));
    EXPECT_FALSE(later.IsCacheUpdatePending("update-mime-database"));
    EXPECT_EQ(TypeOfCard(), kType) << "the MIME cache names *.q3d";
}

// A cache tool that cannot start (not installed yet) leaves its update to a later start.
TEST_F(DesktopTypeStoreTest, ACacheToolThatCannotStartRunsAtALaterStart) {
    {
        gbxtest::ScopedEnvironment noTools("PATH", dir.File("empty"));
        ASSERT_TRUE(Register(false));
    }
    EXPECT_TRUE(store.IsCacheUpdatePending("update-mime-database"));
    EXPECT_TRUE(store.IsCacheUpdatePending("update-desktop-database"));
    EXPECT_NE(TypeOfCard(), kType);

    ASSERT_TRUE(Register(false));
    EXPECT_FALSE(store.IsCacheUpdatePending("update-mime-database"));
    EXPECT_FALSE(store.IsCacheUpdatePending("update-desktop-database"));
    EXPECT_EQ(TypeOfCard(), kType);
    EXPECT_EQ(Ask(std::string("default ") + kType), kEntry);
}

// What a run killed while it wrote the desktop's records left beside them (the temporary files of a
// record or of the icon it drew) goes at the next registration: only the user's own files of the
// program's form, never another program's file there, whoever holds it.
TEST_F(DesktopTypeStoreTest, TheTemporaryFilesOfAKilledRunGoAtTheNextRegistration) {
    ASSERT_TRUE(Register(false));
    const std::string icons = data + "/icons/hicolor/32x32/apps";
    const pid_t killed = gbxtest::EndedProcessId();
    std::vector<gbxtest::FilesBeside> beside;
    std::vector<std::pair<std::string, gbxtest::Hold>> held;
    for (const auto& [folder, file] : std::vector<std::pair<std::string, std::string>>{
             {data + "/applications", kEntry},
             {data + "/mime/packages", "q3d-document-extension.xml"},
             {data + "/mime/packages", std::string(kId) + ".xml"},
             {icons, std::string(kId) + ".png"},
         }) {
        beside.push_back(
            gbxtest::MakeFilesBeside(folder, "." + file + ".", gbxtest::StoredTemporaryName(file, killed)));
        held.insert(held.end(), beside.back().held.begin(), beside.back().held.end());
    }
    const std::string others = icons + "/" + gbxtest::StoredTemporaryName(std::string(kId) + ".png", killed, "Other0");
    gbxtest::WriteText(others, "another user's");
    ASSERT_EQ(::chown(others.c_str(), 4242, 4242), 0) << "the suite runs as root";
    const gbxtest::HeldByAnotherProcess other(held);
    ASSERT_TRUE(other.IsHolding());

    GT::CDesktopTypeStore later;
    SetUpStore(later);
    ASSERT_TRUE(GT::RegisterDocumentType(later, ".Q3D", kId, "Gigbox Converter Document", 1, false));
    ASSERT_TRUE(platform::WaitForBackgroundPrograms(60000));
    for (const gbxtest::FilesBeside& each : beside) {
        EXPECT_FALSE(std::filesystem::exists(each.leftover)) << each.leftover;
        for (const std::string& file : each.others) EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
    EXPECT_TRUE(std::filesystem::exists(others));
}

// A registration killed once its records changed, before the cache tools started (a kill, a crash,
// a power cut): its updates are still to be made, and a later start, finding the records as they
// should be, makes them.
TEST_F(DesktopTypeStoreTest, ARunKilledBeforeTheCacheToolsLeavesTheirUpdatesToALaterStart) {
    // The store of a run that ends as soon as the registration would start the tools.
    class KilledBeforeTheTools : public GT::CDesktopTypeStore {
    public:
        void Flush() override { ::raise(SIGKILL); }
    };
    const gbxtest::BoundedRunResult run = gbxtest::RunBounded([&] {
        KilledBeforeTheTools killed;
        SetUpStore(killed);
        GT::RegisterDocumentType(killed, ".Q3D", kId, "Gigbox Converter Document", 1, false);
        return 0;
    });
    EXPECT_EQ(run.signal, SIGKILL) << run.Describe();
    for (const char* written :
         {"applications/GigboxConverter.Document.desktop", "mime/packages/q3d-document-extension.xml"})
        ASSERT_TRUE(std::filesystem::exists(data + "/" + written)) << written;
    EXPECT_NE(TypeOfCard(), kType) << "no cache names the type yet";
    EXPECT_TRUE(store.IsCacheUpdatePending("update-mime-database"));
    EXPECT_TRUE(store.IsCacheUpdatePending("update-desktop-database"));

    const auto stamp = std::filesystem::last_write_time(data + "/mime/packages/q3d-document-extension.xml");
    ASSERT_TRUE(Register(false));
    EXPECT_EQ(std::filesystem::last_write_time(data + "/mime/packages/q3d-document-extension.xml"), stamp)
        << "the records were in place";
    EXPECT_FALSE(store.IsCacheUpdatePending("update-mime-database"));
    EXPECT_FALSE(store.IsCacheUpdatePending("update-desktop-database"));
    EXPECT_EQ(TypeOfCard(), kType);
    EXPECT_EQ(Ask(std::string("default ") + kType), kEntry);
}

TEST(DesktopExecArgumentTest, ProgramPathsAreQuotedAsDesktopEntriesNeed) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/gbx/GBX", "/opt/gbx/GBX"},
        {"/home/a b/GBX", "\"/home/a b/GBX\""},
        {"/x/$HOME`q\"/GBX", "\"/x/\\\\$HOME\\\\`q\\\\\"/GBX\""},
        {"/x/100%/GBX", "/x/100%%/GBX"},
        {"/x\\y/GBX", "\"/x\\\\\\\\y/GBX\""},
    };
    for (const auto& [path, quoted] : cases) EXPECT_EQ(GT::QuoteDesktopExecArgument(path), quoted) << path;
}

}  // namespace
