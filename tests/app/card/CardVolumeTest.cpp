// A card met as the editor meets it: found among the volumes, connected, loaded, edited,
// saved and disconnected; from a GBX_VOLUMES folder and from a FAT image on FUSE.
#include "app/card/CardDocument.h"

#include "app/card/CardFileSystem.h"
#include "app/card/CardVolume.h"
#include "app/card/Domain.h"
#include "tests/app/card/CardTestSupport.h"
#include "tests/support/FatImage.h"
#include "tests/support/OwnMounts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

using cardtest::AddSong;
using cardtest::CCardEnvironment;

// What the main view does to connect: find the card, take its root, announce the attempt.
bool ConnectAsTheViewDoes(const CCardEnvironment& environment) {
    CDocX& document = CCardEnvironment::Document();
    const std::string drive = environment.FindCard();
    if (!drive.empty()) document.SetCardRoot(CDocX::MakeCardRoot(drive));
    CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
    return document.IsConnected();
}

// Takes the card at a known volume (other tests may present cards of their own meanwhile).
bool ConnectTo(const std::string& drive) {
    CCardEnvironment::Document().SetCardRoot(CDocX::MakeCardRoot(drive));
    CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
    return CCardEnvironment::Document().IsConnected();
}

// Connect, add songs, save, disconnect, connect again and find them.
void RoundTripOnCard(CCardEnvironment& environment, const std::string& drive, const std::function<bool()>& connect) {
    CDocX& document = CCardEnvironment::Document();
    ASSERT_TRUE(connect());
    EXPECT_EQ(document.GetCardDrive(), drive);
    EXPECT_EQ(document.GetSlotCount(), 0);  // a new card

    CSongX* song = AddSong(document, ".MP3", "On the card", "Artist", "Album", 3);
    document.AddToCategory(song, CDocumentModel::TAB_SONG);
    document.MarkChanged(song);
    fs::create_directories(document.GetSongFolder(0));
    gbxtest::WriteText(song->GetFullPath(), "audio");
    ASSERT_TRUE(document.WriteToUnit());
    EXPECT_TRUE(environment.textDialog.shown.empty());
    EXPECT_TRUE(fs::exists(drive + "/CORVANE/QM/DB/000/0000.Q3I"));
    EXPECT_EQ(fs::file_size(drive + "/CORVANE/QM/DB/SONGNAME.Q3D"), 1024034u);

    CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::CARD_GONE));
    EXPECT_FALSE(document.IsConnected());
    ASSERT_TRUE(connect());
    ASSERT_EQ(document.GetList(CDocX::LIST_SONGS).size(), 1u);
    const CSongX& back = *document.GetList(CDocX::LIST_SONGS)[0].song;
    EXPECT_EQ(back.GetTitle(), "On the card");
    EXPECT_EQ(back.GetArtist(), "Artist");
    EXPECT_EQ(back.GetAlbum(), "Album");
    EXPECT_EQ(back.GetFileType(), kSongFileMp3);
    EXPECT_EQ(back.GetNumber(), 3);
    EXPECT_EQ(back.GetFullPath(), drive + "/CORVANE/QM/DB/000/0000.MP3");
    CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::CARD_GONE, drive));
}

TEST(CardVolume, AFolderNamedInGbxVolumes) {
    CCardEnvironment environment;
    RoundTripOnCard(environment, environment.CardDrive(), [&] { return ConnectAsTheViewDoes(environment); });
}

TEST(CardVolume, NoCardNoConnection) {
    CCardEnvironment environment;
    gbxtest::ScopedEnvironment noVolumes("GBX_VOLUMES", environment.Dir().File("data"));
    EXPECT_FALSE(ConnectAsTheViewDoes(environment));
    EXPECT_EQ(CCardEnvironment::Document().GetSlotCount(), 0);
}

// A FAT image labelled QM-3, mounted with fusefat on a folder named QM-3.
TEST(CardVolume, AFatImageOnFuse) {
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;

    CCardEnvironment environment;
    const std::string mount = environment.Dir().File("mnt/QM-3");
    fs::create_directories(mount);
    gbxtest::CFatImage image(environment.Dir().File("card.img"), "QM-3", "32M");
    ASSERT_TRUE(image.IsMade());
    const int mounted = image.Mount(mount);
    if (mounted != 0) GTEST_SKIP() << "fusefat could not mount here (exit " << mounted << ")";

    // Listed among the volumes with the card's label (the listing sees only this test's mount).
    const gbxtest::COwnMounts own({mount}, environment.Dir().File("mountinfo"));
    const GT::CDriveList drives = GT::ListDrives();
    const auto listed =
        std::find_if(drives.begin(), drives.end(), [&](const GT::CDriveRecord& drive) { return drive.first == mount; });
    ASSERT_NE(listed, drives.end());
    EXPECT_EQ(FindCardInDrives({*listed}, {}), mount);
    RoundTripOnCard(environment, mount, [&] { return ConnectTo(mount); });

    // Unmounted, its mount point is a plain folder: nothing is written there.
    CDocX& document = CCardEnvironment::Document();
    document.SetCardRoot(CDocX::MakeCardRoot(mount));
    ASSERT_TRUE(document.IsCardMounted());
    ASSERT_TRUE(image.Unmount());
    EXPECT_FALSE(document.IsCardMounted());
    document.SetModified(1);
    EXPECT_FALSE(document.Save());
    EXPECT_EQ(document.GetSongFolder(5), mount + "/CORVANE/QM/DB/000/");
    EXPECT_TRUE(fs::is_empty(mount));
}

// Every file below a folder with its bytes.
std::map<std::string, std::vector<uint8_t>> FolderImage(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> image;
    for (const std::string& file : cardtest::FilesBelow(folder)) image[file] = gbxtest::ReadBytes(folder + "/" + file);
    return image;
}

// Card A connected and edited; A unmounted and card B, also labelled QM-3, mounted at the same
// folder before the save (the kernel may give the new mount A's device number, and a FAT root is
// always inode 1). B is never written: the save fails and says so.
TEST(CardVolume, AnotherCardAtTheSameMountPointIsNeverWritten) {
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;

    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    const std::string mount = environment.Dir().File("mnt/QM-3");
    fs::create_directories(mount);
    gbxtest::CFatImage a(environment.Dir().File("a.img"), "QM-3", "16M");
    gbxtest::CFatImage b(environment.Dir().File("b.img"), "QM-3", "16M");
    ASSERT_TRUE(a.IsMade() && b.IsMade());
    const std::string unswappable = gbxtest::CFatImage::WhyCardsCannotBeSwapped(b, mount);
    if (!unswappable.empty()) GTEST_SKIP() << unswappable;
    // A connected card gets a song of its own, saved.
    const auto addSavedSong = [&](const std::string& name) {
        CSongX* song = AddSong(document, ".MP3", name + "'s song", name, name + "'s album", 1);
        document.AddToCategory(song, CDocumentModel::TAB_SONG);
        document.MarkChanged(song);
        fs::create_directories(document.GetSongFolder(0));
        gbxtest::WriteText(song->GetFullPath(), name + "'s audio");
        EXPECT_TRUE(document.WriteToUnit());
        return song;
    };

    // Card B with an album of its own.
    ASSERT_TRUE(ConnectTo(mount));
    addSavedSong("B");
    CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::CARD_GONE, mount));
    const auto bImage = FolderImage(mount);
    ASSERT_TRUE(b.Unmount());

    // Card A connected, a song added and saved, then renamed.
    ASSERT_EQ(a.Mount(mount), 0);
    ASSERT_TRUE(ConnectTo(mount));
    CSongX* aSong = addSavedSong("A");
    aSong->SetTitle("Renamed");
    document.MarkChanged(aSong);
    document.SetModified(1);

    // The cards swapped with nothing noticed in between.
    ASSERT_TRUE(a.Unmount());
    ASSERT_EQ(b.Mount(mount), 0);
    EXPECT_FALSE(document.IsCardMounted());
    EXPECT_FALSE(document.IsCardWritable());
    environment.textDialog.shown.clear();
    EXPECT_FALSE(document.WriteToUnit());
    EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{"Failed to write to the unit."});
    EXPECT_FALSE(document.MakeFolderOnCard(document.GetDatabasePath() + "001/", true));
    EXPECT_TRUE(FolderImage(mount) == bImage);

    // Card A back in its place (mounted anew): it is not the card that was connected either.
    ASSERT_TRUE(b.Unmount());
    ASSERT_EQ(a.Mount(mount), 0);
    EXPECT_FALSE(document.IsCardMounted());
    document.Reset();
}

// --- the walk to a folder of the card ---

// Fails the walk's calls where a test says: opening a folder by its name (after skipping that many
// opens of it), making one, looking at one, the status of an open folder ("/" for the root), and
// the root's open. A folder named as bound is told by a mount id of its own, as a bind mount is;
// every other status tells the root's.
class CWalkFaults : public CCardFileSystem {
public:
    int OpenRoot(const std::string& path) override {
        if (rootError != 0) {
            errno = rootError;
            return -1;
        }
        return Note(CCardFileSystem::OpenRoot(path), "/");
    }
    int OpenFolder(const CCardFolder& folder, const std::string& name) override {
        if (name == openFails && opensOfItBefore-- <= 0) {
            errno = openError;
            return -1;
        }
        return Note(CCardFileSystem::OpenFolder(folder, name), name);
    }
    bool MakeFolder(const CCardFolder& folder, const std::string& name) override {
        if (name != makeFails) return CCardFileSystem::MakeFolder(folder, name);
        // Made meanwhile by another program: the make finds it there.
        if (makeError == EEXIST) CCardFileSystem::MakeFolder(folder, name);
        errno = makeError;
        return false;
    }
    bool Status(int fd, struct stat& info, uint64_t* mountId) override {
        const auto found = m_opened.find(fd);
        const std::string name = found != m_opened.end() ? found->second : std::string();
        if (!statusFails.empty() && name == statusFails) {
            errno = EIO;
            return false;
        }
        if (!CCardFileSystem::Status(fd, info, mountId)) return false;
        if (mountId != nullptr) *mountId = name == bound ? 2 : 1;
        return true;
    }
    ELook Look(const CCardFolder& folder, const std::string& name, struct stat& info) override {
        if (name == lookFails) {
            errno = EIO;
            return ENTRY_UNKNOWN;
        }
        return CCardFileSystem::Look(folder, name, info);
    }

    int rootError = 0;
    std::string openFails;
    int openError = EIO;
    int opensOfItBefore = 0;
    std::string makeFails;
    int makeError = EROFS;
    std::string statusFails;
    std::string bound;
    std::string lookFails;

private:
    int Note(int fd, const std::string& name) {
        if (fd >= 0) m_opened[fd] = name;  // a descriptor number taken again names its new folder
        return fd;
    }
    std::map<int, std::string> m_opened;
};

const char* FolderName(CCardVolume::EFolder found) {
    switch (found) {
        case CCardVolume::FOLDER_OPEN:
            return "open";
        case CCardVolume::FOLDER_MISSING:
            return "missing";
        case CCardVolume::FOLDER_FILE:
            return "file";
        case CCardVolume::FOLDER_REFUSED:
            return "refused";
        case CCardVolume::FOLDER_FAILED:
            return "failed";
    }
    return "?";
}

class CardFolderWalk : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(database + "001");
        fs::create_directories(outside);
        gbxtest::WriteText(outside + "kept", "not the card's");
        volume.Connect(root);
        ASSERT_TRUE(volume.IsMounted());
    }
    void TearDown() override { SetCardFileSystem(nullptr); }

    CCardEnvironment environment;
    const std::string root = environment.CardDrive() + "/";
    const std::string database = environment.DatabaseFolder();
    const std::string outside = environment.Dir().File("outside/");
    CCardVolume volume;
};

// What the walk answers for each thing that can stand in a folder's place, or each call of it that
// fails: only what says that nothing is there reads as missing; a call that failed is a failure,
// never taken for absence nor for another place; a link, another mount or a path out of the card is
// refused. With make, nothing is made where the walk does not open.
TEST_F(CardFolderWalk, EachPlaceAndEachFailureHasItsAnswer) {
    const std::string longName(300, 'L');
    const std::string db = "CORVANE/QM/DB/";
    struct Case {
        const char* what;
        std::function<void()> put;  // what stands on the card
        std::function<void(CWalkFaults&)> fail;
        std::string folder;  // below the card's root
        bool make;
        CCardVolume::EFolder expected;
        bool thereAfter;  // an entry stands at the path after the call
    } const cases[] = {
        {"the folder", [&] { fs::create_directory(database + "000"); }, nullptr, db + "000/", false,
         CCardVolume::FOLDER_OPEN, true},
        {"the database folder", nullptr, nullptr, db, false, CCardVolume::FOLDER_OPEN, true},
        {"missing", nullptr, nullptr, db + "000/", false, CCardVolume::FOLDER_MISSING, false},
        {"missing, below a missing one", nullptr, nullptr, db + "000/sub/", false, CCardVolume::FOLDER_MISSING, false},
        {"missing, made", nullptr, nullptr, db + "000/sub/", true, CCardVolume::FOLDER_OPEN, true},
        {"a name of 300 bytes", nullptr, nullptr, db + longName + "/", false, CCardVolume::FOLDER_MISSING, false},
        {"a name of 300 bytes, to be made", nullptr, nullptr, db + longName + "/", true, CCardVolume::FOLDER_FAILED,
         false},
        {"a link to a folder off the card", [&] { fs::create_directory_symlink(outside, database + "000"); }, nullptr,
         db + "000/", false, CCardVolume::FOLDER_REFUSED, true},
        {"a link to a folder off the card, to be made",
         [&] { fs::create_directory_symlink(outside, database + "000"); }, nullptr, db + "000/sub/", true,
         CCardVolume::FOLDER_REFUSED, false},
        {"a link to another folder of the card",
         [&] { fs::create_directory_symlink(database + "001", database + "000"); }, nullptr, db + "000/", false,
         CCardVolume::FOLDER_REFUSED, true},
        {"a link above", [&] { fs::create_directory_symlink(outside, environment.CardDrive() + "/CORVANE/QX"); },
         nullptr, "CORVANE/QX/", false, CCardVolume::FOLDER_REFUSED, true},
        {"a link leading nowhere", [&] { fs::create_symlink(outside + "none", database + "000"); }, nullptr,
         db + "000/", true, CCardVolume::FOLDER_REFUSED, true},
        {"a regular file", [&] { gbxtest::WriteText(database + "000", "x"); }, nullptr, db + "000/", false,
         CCardVolume::FOLDER_FILE, true},
        {"a regular file, to be made", [&] { gbxtest::WriteText(database + "000", "x"); }, nullptr, db + "000/sub/",
         true, CCardVolume::FOLDER_FILE, false},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo((database + "000").c_str(), 0600), 0); }, nullptr, db + "000/", false,
         CCardVolume::FOLDER_FILE, true},
        {"a path through \"..\"", nullptr, nullptr, db + "000/../001/", false, CCardVolume::FOLDER_REFUSED, false},
        {"its open fails with EIO", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.openFails = "000", f.openError = EIO; }, db + "000/", false, CCardVolume::FOLDER_FAILED,
         true},
        {"its open fails with EMFILE", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.openFails = "000", f.openError = EMFILE; }, db + "000/", false,
         CCardVolume::FOLDER_FAILED, true},
        {"its open fails with ENFILE", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.openFails = "000", f.openError = ENFILE; }, db + "000/", false,
         CCardVolume::FOLDER_FAILED, true},
        {"its open fails with ENOMEM", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.openFails = "000", f.openError = ENOMEM; }, db + "000/", false,
         CCardVolume::FOLDER_FAILED, true},
        {"its open fails with EACCES", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.openFails = "000", f.openError = EACCES; }, db + "000/", false,
         CCardVolume::FOLDER_FAILED, true},
        {"its open fails with EIO, below it to be made", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.openFails = "000", f.openError = EIO; }, db + "000/sub/", true,
         CCardVolume::FOLDER_FAILED, false},
        {"a folder above fails to open", nullptr, [](CWalkFaults& f) { f.openFails = "QM", f.openError = EIO; },
         db + "000/", true, CCardVolume::FOLDER_FAILED, false},
        {"its open and the look at it fail", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.openFails = "000", f.lookFails = "000"; }, db + "000/", false,
         CCardVolume::FOLDER_FAILED, true},
        {"a link whose look fails", [&] { fs::create_directory_symlink(outside, database + "000"); },
         [](CWalkFaults& f) { f.lookFails = "000"; }, db + "000/", false, CCardVolume::FOLDER_FAILED, true},
        {"its status fails", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.statusFails = "000"; }, db + "000/", false, CCardVolume::FOLDER_FAILED, true},
        {"the root's status fails", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.statusFails = "/"; }, db + "000/", false, CCardVolume::FOLDER_FAILED, true},
        {"the root fails to open", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.rootError = EIO; }, db + "000/", false, CCardVolume::FOLDER_FAILED, true},
        {"nothing at the root", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.rootError = ENOENT; }, db + "000/", false, CCardVolume::FOLDER_REFUSED, true},
        {"a bind mount, told by its mount", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.bound = "000"; }, db + "000/", false, CCardVolume::FOLDER_REFUSED, true},
        {"below a bind mount, to be made", [&] { fs::create_directory(database + "000"); },
         [](CWalkFaults& f) { f.bound = "000"; }, db + "000/sub/", true, CCardVolume::FOLDER_REFUSED, false},
        {"its making fails with EROFS", nullptr, [](CWalkFaults& f) { f.makeFails = "000", f.makeError = EROFS; },
         db + "000/", true, CCardVolume::FOLDER_FAILED, false},
        {"its making fails with ENOSPC", nullptr, [](CWalkFaults& f) { f.makeFails = "000", f.makeError = ENOSPC; },
         db + "000/", true, CCardVolume::FOLDER_FAILED, false},
        {"made meanwhile by another", nullptr, [](CWalkFaults& f) { f.makeFails = "000", f.makeError = EEXIST; },
         db + "000/", true, CCardVolume::FOLDER_OPEN, true},
        {"its open once made fails", nullptr,
         [](CWalkFaults& f) { f.openFails = "000", f.opensOfItBefore = 1, f.openError = EIO; }, db + "000/", true,
         CCardVolume::FOLDER_FAILED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(database + "000");
        fs::remove_all(environment.CardDrive() + "/CORVANE/QX");
        if (c.put) c.put();
        const auto outsideBefore = cardtest::EntriesBelow(outside);
        CWalkFaults faults;
        if (c.fail) c.fail(faults);
        SetCardFileSystem(&faults);
        CCardFolder handle;
        const CCardVolume::EFolder found = volume.OpenFolder(root + c.folder, handle, c.make);
        SetCardFileSystem(nullptr);
        EXPECT_STREQ(FolderName(found), FolderName(c.expected));
        EXPECT_EQ(handle.IsOpen(), found == CCardVolume::FOLDER_OPEN);
        // The entry itself: a link there is not followed.
        const std::string path = (root + c.folder).substr(0, root.size() + c.folder.size() - 1);
        struct stat info {};
        const bool there = lstat(path.c_str(), &info) == 0;
        EXPECT_EQ(there, c.thereAfter);
        if (found == CCardVolume::FOLDER_OPEN) {
            // The handle is the folder at the path itself.
            struct stat opened {};
            ASSERT_EQ(fstat(handle.Fd(), &opened), 0);
            EXPECT_TRUE(S_ISDIR(opened.st_mode));
            EXPECT_EQ(opened.st_ino, info.st_ino);
        }
        // Nothing is made or changed off the card.
        EXPECT_EQ(cardtest::EntriesBelow(outside), outsideBefore);
    }
}

// Another file system mounted on a song folder (a FAT image through FUSE) is not the card: the
// walk refuses it and below it, and makes nothing there.
TEST_F(CardFolderWalk, AnotherFileSystemInAFoldersPlaceIsRefused) {
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    fs::create_directory(database + "000");
    gbxtest::CFatImage image(environment.Dir().File("other.img"), "OTHER", "8M");
    ASSERT_TRUE(image.IsMade());
    const int mounted = image.Mount(database + "000");
    if (mounted != 0) GTEST_SKIP() << "fusefat could not mount here (exit " << mounted << ")";
    const auto before = cardtest::EntriesBelow(database + "000");
    for (const bool make : {false, true}) {
        for (const std::string folder : {"000/", "000/sub/"}) {
            SCOPED_TRACE(folder + (make ? " to be made" : ""));
            CCardFolder handle;
            EXPECT_STREQ(FolderName(volume.OpenFolder(database + folder, handle, make)), "refused");
            EXPECT_FALSE(handle.IsOpen());
        }
    }
    EXPECT_EQ(cardtest::EntriesBelow(database + "000"), before);
}

TEST(WorkFolder, PrivateToTheUser) {
    CCardEnvironment environment;
    const std::string work = CDomain::GetInstance().GetWorkFolder();
    EXPECT_EQ(fs::path(work).parent_path().string(), environment.Dir().File("tmp"));
    EXPECT_EQ(fs::path(work).filename().string().rfind("V2PN-" + std::to_string(getuid()), 0), 0u);
    struct stat info {};
    ASSERT_EQ(lstat(work.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Taken away, it is made again on the next call.
    fs::remove_all(work);
    EXPECT_EQ(CDomain::GetInstance().GetWorkFolder(), work);
    EXPECT_TRUE(fs::is_directory(work));
}

TEST(WorkFolder, ALinkInItsPlaceIsNotUsed) {
    CCardEnvironment environment;
    const std::string usual = environment.Dir().File("tmp/V2PN-" + std::to_string(getuid()));
    fs::create_directories(environment.Dir().File("elsewhere"));
    fs::remove_all(usual);
    fs::create_directory_symlink(environment.Dir().File("elsewhere"), usual);
    const std::string work = CDomain::GetInstance().GetWorkFolder();
    EXPECT_NE(work, usual);
    struct stat info {};
    ASSERT_EQ(lstat(work.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Domain, ProductConstants) {
    CDomain& d = CDomain::GetInstance();
    const std::vector<std::string> texts = {
        d.GetMakerName(),        d.GetFamilyName(),         d.GetApplicationName(),
        d.GetWaveExtension(),    d.GetDatabaseExtension(),  d.GetVoxaExtension(),
        d.GetIconExtension(),    d.GetQ3sExtension(),       d.GetSongFilenameListFileName(),
        d.GetPlayListFileName(), d.GetAlbumListFileName(),  d.GetArtistListFileName(),
        d.GetBestListFileName(), d.GetMySongListFileName(), d.GetRhythmListFileName(),
        d.GetModelName(),        d.GetVolumeLabelWord(),    d.GetRhythmTag(),
        d.GetUserTag()};
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Corvane", "Gigbox", "Gigbox Setlister", ".WAV", ".Q3D", ".Q3R", ".Q3I", ".Q3S",
                                        "SONGNAME.Q3D", "PLAYLIST.Q3D", "SL_ALBUM.Q3D", "SL_ARTST.Q3D", "SL_BEST.Q3D",
                                        "SL_MYSNG.Q3D", "SL_RHYTM.Q3D", "QM-3", "Gigbox", "~RHYTHM", "~USER"}));
    EXPECT_EQ(&d.GetMakerName(), &d.GetMakerName());  // built once
    EXPECT_EQ(CDocX::GetDatabaseFolderName(), "CORVANE/QM/DB/");
}

}  // namespace
