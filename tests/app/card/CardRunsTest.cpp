// The card document's import, export and deletion runs on a card folder: where new songs land and
// what they are called, the limits checked before anything is written (songs, names, free space,
// file types), files of the card chosen for import, exports and their questions, deletions and
// their questions, and a card that goes at any step of a run. Every case is checked on the card's
// files and on the database written to the card, read back.
#include "app/card/AudioTransfer.h"
#include "app/card/CardFiles.h"
#include "app/card/DatabaseStore.h"
#include "app/card/VoxaFiles.h"
#include "general_tools/Files.h"
#include "general_tools/Profile.h"
#include "general_tools/StringFunctions.h"
#include "tests/app/card/CardTestSupport.h"
#include "tests/support/BoundedRun.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/FatImage.h"
#include "tests/support/RecordingProgress.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using cardtest::EntriesBelow;
using cardtest::FilesBelow;
using cardtest::MakeSound;
using gbxtest::Quote;

constexpr int kNo = AModalManager::ANSWER_NO;
constexpr int kYes = AModalManager::ANSWER_YES;
const char kUnitNotFound[] = "The unit not found.";
const char kWriteFailed[] = "Failed to write to the unit.";
constexpr int kFrames = 50000;  // of every sound source: a little over one second
// The temporary database set that a save writes beside the old one.
constexpr int64_t kDatabaseSet = 1024034 + 2048034 + 5 * 25060;
constexpr int64_t kMiB = 1048576;

// Card file operations without syncing (the runs below write the database many times), that can
// fail every write, a write that the card's room cannot take, or the removal of one file, and
// report every removal.
class CQuickCard : public CCardFileSystem {
public:
    bool Write(int file, const std::string& name, const char* data, size_t size) override {
        if (roomFor && !roomFor(file, size)) {
            errno = ENOSPC;
            return false;
        }
        return CCardFileSystem::Write(file, name, data, size);
    }
    bool Sync(int, const std::string&) override { return true; }
    bool SyncFolder(const CCardFolder&) override { return true; }
    bool SyncFileSystem(const CCardFolder&) override { return true; }
    int Create(const CCardFolder& folder, const std::string& name) override {
        return failWriting ? -1 : CCardFileSystem::Create(folder, name);
    }
    bool Remove(const CCardFolder& folder, const std::string& name) override {
        if (!failRemoving.empty() && name == failRemoving) return false;
        const bool removed = CCardFileSystem::Remove(folder, name);
        if (afterRemove) afterRemove(folder.GetPath() + name);
        return removed;
    }
    std::string failRemoving;
    bool failWriting = false;
    std::function<void(const std::string&)> afterRemove;
    // Whether the file can take size more bytes at its position.
    std::function<bool(int file, size_t size)> roomFor;
};

// The card file operations of CQuickCard, each logged by its kind and name, all failing from the
// stopAt-th on (counted from 1): nothing after it reaches the card, as when the program is killed
// or the card pulled out there.
class CStoppingCard : public CQuickCard {
public:
    int Create(const CCardFolder& folder, const std::string& name) override {
        return Stops("open " + name) ? -1 : CQuickCard::Create(folder, name);
    }
    bool Write(int file, const std::string& name, const char* data, size_t size) override {
        return !Stops("write " + name) && CQuickCard::Write(file, name, data, size);
    }
    bool Close(int file, const std::string& name) override {
        const bool stops = Stops("finish " + name);
        return CQuickCard::Close(file, name) && !stops;
    }
    bool Rename(const CCardFolder& folder, const std::string& from, const std::string& to) override {
        return !Stops("rename " + from + " " + to) && CQuickCard::Rename(folder, from, to);
    }
    bool Remove(const CCardFolder& folder, const std::string& name) override {
        return !Stops("remove " + name) && CQuickCard::Remove(folder, name);
    }
    bool MakeLink(const CCardFolder& folder, const std::string& name, const std::string& text) override {
        return !Stops("link " + name) && CQuickCard::MakeLink(folder, name, text);
    }
    bool CopyInto(const std::string& source, const CCardFolder& folder, const std::string& name) override {
        return !Stops("copy " + name) && CQuickCard::CopyInto(source, folder, name);
    }

    int stopAt = 0;
    std::vector<std::string> log;

private:
    bool Stops(const std::string& what) {
        log.push_back(what);
        if (stopAt > 0 && static_cast<int>(log.size()) >= stopAt) {
            errno = EIO;
            return true;
        }
        return false;
    }
};

// The progress dialog lets window messages through at every call; the n-th call (counted from 1)
// runs the hook, as a device notice that arrives then.
class CPumpingProgress : public gbxtest::RecordingProgress {
public:
    void Begin() override { Pump(), RecordingProgress::Begin(); }
    void End() override { Pump(), RecordingProgress::End(); }
    void SetRange(int steps) override { Pump(), RecordingProgress::SetRange(steps); }
    void SetPos(int pos) override { Pump(), RecordingProgress::SetPos(pos); }
    void Step() override { Pump(), RecordingProgress::Step(); }
    void SetTitle(const std::string& title) override { Pump(), RecordingProgress::SetTitle(title); }
    void SetMessage(const std::string& message) override { Pump(), RecordingProgress::SetMessage(message); }
    void SetCancelable(bool cancelable) override { Pump(), RecordingProgress::SetCancelable(cancelable); }
    bool IsCancelled() override { return Pump(), RecordingProgress::IsCancelled(); }

    int pumps = 0;
    int hookAt = 0;
    std::function<void()> hook;

private:
    void Pump() {
        if (++pumps == hookAt && hook) hook();
    }
};

// A used slot as the reloaded database gives it.
std::string Describe(const CSongX& song) {
    return song.GetPath() + " | " + song.GetTitle() + " | " + song.GetArtist() + " | " + song.GetAlbum() + " | "
           + std::to_string(song.GetFileType()) + (song.IsProtected() ? " | protected" : "");
}

// The Voxa value of ceil(CeilDivide(frames, 16) * 16 * 2 * 6 / 8) + 56 for stereo, worked out
// apart from the code under test.
int64_t VoxaEstimate(int64_t frames) {
    const double groups = frames > 0 ? (frames - 1) / 16.0 + 1 : 0;
    return static_cast<int64_t>(std::ceil(groups * 16 * 2 * 6 * 0.125)) + 56;
}

// Copies a folder's tree by its bytes alone: a FAT card through FUSE takes no change of access,
// which a copy of the attributes would make.
void CopyBytesBelow(const std::string& from, const std::string& to) {
    for (fs::recursive_directory_iterator it(from), end; it != end; ++it) {
        const std::string target = to + "/" + fs::relative(it->path(), from).string();
        if (it->is_directory())
            fs::create_directories(target);
        else
            gbxtest::WriteBytes(target, gbxtest::ReadBytes(it->path().string()));
    }
}

class CardRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cardtest::HaveTools()) GTEST_SKIP() << cardtest::kNoTools;
        SetCardFileSystem(&card);
        SetProgressBar(&progress);
        fs::create_directories(Source(""));
        const std::string stereo = "-r 44100 -c 2 -b 16 -e signed-integer",
                          mono = "-r 44100 -c 1 -b 16 -e signed-integer";
        const std::string length = std::to_string(kFrames) + "s";
        ASSERT_TRUE(MakeSound(Source("Song.wav"), stereo, length));
        ASSERT_TRUE(MakeSound(Source("mono.wav"), mono, length));
        ASSERT_TRUE(MakeSound(Source("song.aiff"), stereo, length));
        ASSERT_TRUE(MakeSound(Source("mono.aiff"), mono, length));
        ASSERT_TRUE(MakeSound(Source("rate48.wav"), "-r 48000 -c 2 -b 16 -e signed-integer", length));
        ASSERT_EQ(gbxtest::Run("lame --quiet -b 128 --tt 'Tagged Title' --ta 'Tag Artist' --tl 'Tag Album' --tn 7 "
                               + Quote(Source("Song.wav")) + " " + Quote(Source("tagged.mp3")))
                      .exitCode,
                  0);
        ASSERT_EQ(gbxtest::Run("lame --quiet -b 128 " + Quote(Source("Song.wav")) + " " + Quote(Source("plain.mp3")))
                      .exitCode,
                  0);
        MakeCard();
    }
    void TearDown() override {
        SetProgressBar(nullptr);
        SetCardFileSystem(nullptr);
    }

    std::string Source(const std::string& name) const { return env.Dir().File("in/" + name); }
    std::vector<std::string> Sources(const std::vector<std::string>& names) const {
        std::vector<std::string> sources;
        for (const std::string& name : names) sources.push_back(Source(name));
        return sources;
    }
    std::string OnCard(const std::string& relative) const { return env.DatabaseFolder() + relative; }
    CDocX& Document() { return cardtest::CCardEnvironment::Document(); }
    std::vector<std::string> Messages() const { return env.textDialog.Texts(); }

    // Puts a song into a slot of the document, with a file of these bytes.
    void PutSong(int slot, const std::string& extension, const std::string& title, const std::string& artist,
                 const std::string& album, int list, const std::vector<uint8_t>& bytes) {
        CDocX& document = Document();
        CSlotTable& slots = document.GetSlots();
        while (static_cast<int>(slots.size()) <= slot) slots.push_back(boost::make_shared<CSongX>());
        CSongX* song = slots[size_t(slot)].get();
        const std::string path = document.GetSongFolder(slot) + GT::FormatString("%04d", slot) + extension;
        gbxtest::WriteBytes(path, bytes);
        song->SetPathFromFullPath(path);
        song->SetFileType(GetSongFileType(path));
        song->SetTitle(title);
        if (list == CDocX::LIST_RHYTHM)
            document.MoveToRhythm(song);
        else if (list == CDocX::LIST_USER)
            document.MoveToUser(song);
        else
            document.MoveToSongs(song);
        song->SetArtist(list == CDocX::LIST_SONGS ? artist : song->GetArtist());
        song->SetAlbum(list == CDocX::LIST_SONGS ? album : song->GetAlbum());
        document.MarkChanged(song);
    }

    // The card of every test: songs in slots 0 to 4, 6 and 125 (slot 3 a Voxa song of 160 frames,
    // slot 4 protected, slot 2 in Rhythm, slot 6 in User), slot 5 and slots 7 to 124 free; saved,
    // kept as the pristine card and read back.
    void MakeCard() {
        env.Connect();
        PutSong(0, ".WAV", "Alpha", "Ann", "One", CDocX::LIST_SONGS, {'w', 'a', 'v', '0'});
        PutSong(1, ".MP3", "Beta", "Bob", "Two", CDocX::LIST_SONGS, {'m', 'p', '3', '1'});
        PutSong(2, ".WAV", "Gamma", "", "", CDocX::LIST_RHYTHM, {'w', 'a', 'v', '2'});
        PutSong(3, ".Q3R", "Delta", "Ann", "One", CDocX::LIST_SONGS, {});
        auto voxa = CreateVoxaFile(OnCard("000/0003.Q3R"), 44100.0, 2);
        for (int i = 0; i < 320; ++i) {
            voxa->Set(static_cast<int16_t>(i * 37 % 2000 - 1000));
            voxa->Next();
        }
        ASSERT_TRUE(voxa->Finish());
        PutSong(4, ".WAV", "Epsilon", "Eve", "One", CDocX::LIST_SONGS, {'w', 'a', 'v', '4'});
        Document().GetSong(4)->SetProtected(true);
        PutSong(6, ".MP3", "Zeta", "", "", CDocX::LIST_USER, {'m', 'p', '3', '6'});
        PutSong(125, ".MP3", "Eta", "Bob", "Three", CDocX::LIST_SONGS, {'m', 'p', '3', '1', '2', '5'});
        ASSERT_TRUE(Document().Save());
        fs::copy(env.CardDrive(), pristine, fs::copy_options::recursive);
        Reload();
    }

    // An empty FAT16 card mounted through FUSE at the card's folder, which RestoreCard then fills;
    // null, with the reason, where no such card can be mounted here.
    std::unique_ptr<gbxtest::CFatImage> MountFat16Card(std::string& why) {
        why = gbxtest::CFatImage::WhyUnusable();
        if (!why.empty()) return nullptr;
        Document().Reset();
        fs::remove_all(env.CardDrive());
        fs::create_directories(env.CardDrive());
        auto image = std::make_unique<gbxtest::CFatImage>(env.Dir().File("card.img"), "QM-3", "40M", 16);
        if (!image->IsMade()) {
            ADD_FAILURE() << "the FAT16 image was not made";
            return nullptr;
        }
        if (image->Mount(env.CardDrive()) != 0) {
            why = "fusefat cannot mount here";
            return nullptr;
        }
        cardMounted = true;
        return image;
    }

    // The pristine card in place of whatever the folder holds, connected and read.
    void RestoreCard() {
        if (cardMounted) {
            // A FAT card mounted at the folder: its entries only, by their bytes.
            Document().Reset();
            for (const auto& entry : fs::directory_iterator(env.CardDrive())) fs::remove_all(entry.path());
            CopyBytesBelow(pristine, env.CardDrive());
        } else {
            fs::remove_all(env.CardDrive());
            fs::copy(pristine, env.CardDrive(), fs::copy_options::recursive);
        }
        Reload();
        env.textDialog.shown.clear();
        env.textDialog.answers.clear();
    }

    // Reads the card again, as a new connect does.
    void Reload() {
        Document().Reset();
        env.Connect();
        ASSERT_TRUE(Document().Load());
    }

    // The used slots of the document, described.
    std::map<int, std::string> UsedSlots() {
        std::map<int, std::string> used;
        for (int slot = 0; slot < Document().GetSlotCount(); ++slot)
            if (Document().GetSong(slot)->IsUsed()) used[slot] = Describe(*Document().GetSong(slot));
        return used;
    }
    std::map<int, std::string> PristineSlots() {
        std::map<int, std::string> slots = {
            {0, "/CORVANE/QM/DB/000/0000.WAV | Alpha | Ann | One | 1"},
            {1, "/CORVANE/QM/DB/000/0001.MP3 | Beta | Bob | Two | 3"},
            {2, "/CORVANE/QM/DB/000/0002.WAV | Gamma | ~RHYTHM | ~RHYTHM | 1"},
            {3, "/CORVANE/QM/DB/000/0003.Q3R | Delta | Ann | One | 4"},
            {4, "/CORVANE/QM/DB/000/0004.WAV | Epsilon | Eve | One | 1 | protected"},
            {6, "/CORVANE/QM/DB/000/0006.MP3 | Zeta | ~USER | ~USER | 3"},
            {125, "/CORVANE/QM/DB/001/0125.MP3 | Eta | Bob | Three | 3"},
        };
        return slots;
    }
    // Songs in the free slots from slot 7 on, until so many slots are used (slot 5 stays free).
    void FillSlotsUntil(int used) {
        for (int slot = 7; Document().GetUsedSlotCount() < used; ++slot)
            if (!Document().GetSong(slot) || !Document().GetSong(slot)->IsUsed())
                PutSong(slot, ".MP3", "Filler", "Ann", "One", CDocX::LIST_SONGS, {});
        Document().ClearChanges();  // their icon files are not needed
        Document().SetModified(1);
    }

    // The card's files and database bytes, to tell that a run wrote nothing.
    std::map<std::string, std::vector<uint8_t>> CardImage() const { return FolderImage(env.CardDrive()); }
    static std::map<std::string, std::vector<uint8_t>> FolderImage(const std::string& folder) {
        std::map<std::string, std::vector<uint8_t>> image;
        for (const std::string& file : cardtest::FilesBelowOnceReleased(folder))
            image[file] = cardtest::ReadFile(folder + "/" + file);
        return image;
    }

    cardtest::CCardEnvironment env;
    CQuickCard card;
    CPumpingProgress progress;
    const std::string pristine = env.Dir().File("pristine");
    bool cardMounted = false;  // a FAT card mounted at the card's folder
};

TEST_F(CardRunsTest, TheCardAsMadeReadsBack) { EXPECT_EQ(UsedSlots(), PristineSlots()); }

TEST_F(CardRunsTest, ImportsLandInTheFirstFreeSlotsAsTheSettingAndTheTypeSay) {
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        bool saveMemory;
        int tab;
        std::map<int, std::string> added;  // slot: its description after reading the card back
        std::vector<std::string> files;    // new files in the database folder
    } cases[] = {
        {"WAV encoded",
         {"Song.wav"},
         true,
         CDocumentModel::TAB_SONG,
         {{5, "/CORVANE/QM/DB/000/0005.Q3R | Song |  |  | 4"}},
         {"000/0005.Q3I", "000/0005.Q3R"}},
        {"WAV copied with its extension as written",
         {"Song.wav"},
         false,
         CDocumentModel::TAB_SONG,
         {{5, "/CORVANE/QM/DB/000/0005.wav | Song |  |  | 1"}},
         {"000/0005.Q3I", "000/0005.wav"}},
        {"AIFF converted lands as a WAV file",
         {"song.aiff"},
         false,
         CDocumentModel::TAB_SONG,
         {{5, "/CORVANE/QM/DB/000/0005.WAV | song |  |  | 1"}},
         {"000/0005.Q3I", "000/0005.WAV"}},
        {"AIFF encoded",
         {"mono.aiff"},
         true,
         CDocumentModel::TAB_SONG,
         {{5, "/CORVANE/QM/DB/000/0005.Q3R | mono |  |  | 4"}},
         {"000/0005.Q3I", "000/0005.Q3R"}},
        {"MP3 titled by its tag, then the next free slot",
         {"tagged.mp3", "mono.wav"},
         true,
         CDocumentModel::TAB_SONG,
         {{5, "/CORVANE/QM/DB/000/0005.mp3 | Tagged Title | Tag Artist | Tag Album | 3"},
          {7, "/CORVANE/QM/DB/000/0007.Q3R | mono |  |  | 4"}},
         {"000/0005.Q3I", "000/0005.mp3", "000/0007.Q3I", "000/0007.Q3R"}},
        {"onto the Rhythm tab",
         {"tagged.mp3"},
         true,
         CDocumentModel::TAB_RHYTHM,
         {{5, "/CORVANE/QM/DB/000/0005.mp3 | Tagged Title | ~RHYTHM | ~RHYTHM | 3"}},
         {"000/0005.Q3I", "000/0005.mp3"}},
        {"onto the User tab",
         {"plain.mp3"},
         false,
         CDocumentModel::TAB_USER,
         {{5, "/CORVANE/QM/DB/000/0005.mp3 | plain | ~USER | ~USER | 3"}},
         {"000/0005.Q3I", "000/0005.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreCard();
        const std::vector<std::string> before = FilesBelow(env.DatabaseFolder());
        Document().SetSaveMemory(c.saveMemory);
        CDocumentModel::GetInstance().SetShownTab(c.tab);
        EXPECT_TRUE(Document().ImportFiles(Sources(c.sources)));
        EXPECT_EQ(Messages(), std::vector<std::string>());
        EXPECT_FALSE(Document().NeedsSaving());
        // The added songs, in order, in the shown list.
        ASSERT_EQ(Document().GetAddedSongs().size(), c.added.size());
        size_t k = 0;
        for (const auto& added : c.added) {
            EXPECT_EQ(Document().GetAddedSongs()[k++], Document().GetSong(added.first).get());
            EXPECT_GE(Document().FindInList(c.tab, Document().GetSong(added.first).get()), 0);
        }

        std::vector<std::string> now = FilesBelow(env.DatabaseFolder()), added;
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
        EXPECT_EQ(added, c.files);
        Reload();
        std::map<int, std::string> expected = PristineSlots();
        expected.insert(c.added.begin(), c.added.end());
        EXPECT_EQ(UsedSlots(), expected);
        for (const auto& slot : c.added)
            EXPECT_GE(Document().FindInList(c.tab, Document().GetSong(slot.first).get()), 0) << slot.first;
    }
    CDocumentModel::GetInstance().SetShownTab(CDocumentModel::TAB_SONG);
}

TEST_F(CardRunsTest, ProgressCountsTheFilesAndEveryEncodingsSteps) {
    Document().SetSaveMemory(true);
    ASSERT_TRUE(Document().ImportFiles({Source("plain.mp3"), Source("Song.wav")}));
    const int steps = (2 * kFrames + 9999) / 10000;
    const std::vector<std::string> expected = {"SetTitle Now importing.", "SetCancelable 1", "Begin", "SetRange 2",
                                               // the MP3 file is copied: one step
                                               "SetMessage File 01/02", "IsCancelled", "Step",
                                               // the WAV file is encoded: a range of its own
                                               "SetMessage File 02/02", "SetPos 0",
                                               "SetRange " + std::to_string(steps)};
    ASSERT_GE(progress.calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(progress.calls.begin(), progress.calls.begin() + expected.size()), expected);
    EXPECT_EQ(progress.Count("Step"), 1 + steps);
    EXPECT_EQ(progress.calls.back(), "End");
}

TEST_F(CardRunsTest, RefusalsBeforeTheRunWriteNothing) {
    // 2000 names on the Songs list: a new album and artist break the limit, but only on the tab
    // whose songs carry them.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> sources;
        std::vector<std::string> messages;
    } cases[] = {
        {"not a song file", [] {}, {"Song.wav", "notes.txt"}, {"Unsupported file format."}},
        {"a Voxa file", [] {}, {"Song.wav", "0001.Q3R"}, {"Unsupported file format."}},
        {"too many songs",
         [this] { FillSlotsUntil(3999); },
         {"plain.mp3", "plain.mp3"},
         {"Exceeded the maximum number of songs storable on the unit."}},
        {"too many names on the Song tab",
         [this] {
             // Six names on the card, two more for each new song.
             for (int i = 0; i < 997; ++i)
                 PutSong(126 + i, ".MP3", "Filler", "Artist " + std::to_string(i), "Album " + std::to_string(i),
                         CDocX::LIST_SONGS, {});
             ASSERT_TRUE(Document().CheckAlbumArtistLimit({}, {}, {}, {}));
             ASSERT_FALSE(Document().CheckAlbumArtistLimit({"new"}, {}, {}, {}));
         },
         {"tagged.mp3"},
         {"Exceeded the maximum number of albums or artists that can be stored on the unit."}},
    };
    gbxtest::WriteText(Source("notes.txt"), "not a song");
    gbxtest::WriteBytes(Source("0001.Q3R"), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreCard();
        c.arrange();
        const auto image = CardImage();
        EXPECT_FALSE(Document().ImportFiles(Sources(c.sources)));
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_TRUE(CardImage() == image) << "the card was written";
    }
    // On the Rhythm and User tabs the same file passes: its song carries the tags.
    for (const int tab : {CDocumentModel::TAB_RHYTHM, CDocumentModel::TAB_USER}) {
        env.textDialog.shown.clear();
        CDocumentModel::GetInstance().SetShownTab(tab);
        EXPECT_TRUE(Document().ImportFiles({Source("tagged.mp3")})) << tab;
        EXPECT_EQ(Messages(), std::vector<std::string>());
    }
    CDocumentModel::GetInstance().SetShownTab(CDocumentModel::TAB_SONG);
}

TEST_F(CardRunsTest, TheLastTwoSlotsOfTheCardAreFilled) {
    FillSlotsUntil(3998);
    ASSERT_TRUE(Document().Save());
    Reload();
    const auto image = CardImage();
    EXPECT_FALSE(Document().ImportFiles({Source("plain.mp3"), Source("plain.mp3"), Source("tagged.mp3")}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Exceeded the maximum number of songs storable on the unit."});
    EXPECT_TRUE(CardImage() == image);
    env.textDialog.shown.clear();
    // Slot 5 is the first free slot, the table's end the second.
    EXPECT_TRUE(Document().ImportFiles({Source("plain.mp3"), Source("tagged.mp3")}));
    EXPECT_EQ(Messages(), std::vector<std::string>());
    EXPECT_TRUE(fs::exists(OnCard("000/0005.mp3")));
    EXPECT_TRUE(fs::exists(OnCard("039/3999.mp3")));
    Reload();
    EXPECT_EQ(Document().GetUsedSlotCount(), 4000);
    EXPECT_EQ(Document().GetSong(3999)->GetTitle(), "Tagged Title");
    EXPECT_FALSE(Document().CanAdd(1));
}

TEST_F(CardRunsTest, FreeSpaceIsCheckedAtItsBoundary) {
    // What the card receives: the Voxa file of a mono source is stereo, like any other; an AIFF
    // file copied without encoding becomes a 16-bit stereo WAV file; an MP3 file is copied. Each
    // needs its icon file and room for the database set beside the old one, and 1 MiB stays free.
    int64_t mp3Size = 0;
    ASSERT_TRUE(GT::GetFileSize(Source("plain.mp3"), mp3Size));
    struct Case {
        const char* name;
        std::string source;
        bool saveMemory;
        int64_t audio;
        std::string cardFile;
    } cases[] = {
        {"mono WAV encoded", "mono.wav", true, VoxaEstimate(kFrames), "000/0005.Q3R"},
        {"mono AIFF converted", "mono.aiff", false, kFrames * 4 + 46, "000/0005.WAV"},
        {"MP3 copied", "plain.mp3", false, mp3Size, "000/0005.mp3"},
    };
    cardtest::CFixedDiskSpace space;
    space.figures.clusterBytes = 1;
    platform::SetDiskSpaceSource(&space);
    for (const Case& c : cases) {
        for (const int64_t shortBy : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (shortBy ? ", one byte short" : ", exactly enough"));
            RestoreCard();
            Document().SetSaveMemory(c.saveMemory);
            space.figures.freeBytes = static_cast<uint64_t>(c.audio + 1044 + kDatabaseSet + kMiB - shortBy);
            const auto image = CardImage();
            EXPECT_EQ(Document().ImportFiles({Source(c.source)}), shortBy == 0);
            if (shortBy) {
                EXPECT_EQ(Messages(), std::vector<std::string>{"Insufficient free space on the unit."});
                EXPECT_TRUE(CardImage() == image);
                continue;
            }
            EXPECT_EQ(Messages(), std::vector<std::string>());
            // The estimate is the file or a little more (a Voxa file's last group).
            const int64_t written = static_cast<int64_t>(fs::file_size(OnCard(c.cardFile)));
            EXPECT_LE(written, c.audio);
            EXPECT_GE(written, c.audio - 23);
            Reload();
            EXPECT_TRUE(Document().GetSong(5)->IsUsed());
        }
    }
    // A volume that cannot tell its space.
    RestoreCard();
    space.available = false;
    EXPECT_FALSE(Document().ImportFiles({Source("plain.mp3")}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to import."});
    platform::SetDiskSpaceSource(nullptr);
}

TEST_F(CardRunsTest, CancellingTheChooserWritesNothing) {
    const auto image = CardImage();
    env.fileDialog.answer = 1;
    EXPECT_TRUE(Document().Import());
    EXPECT_TRUE(CardImage() == image);
    EXPECT_TRUE(progress.calls.empty());
    // Chosen files are imported.
    env.fileDialog.answer = 0;
    env.fileDialog.chosen = {Source("plain.mp3")};
    EXPECT_TRUE(Document().Import());
    EXPECT_TRUE(fs::exists(OnCard("000/0005.mp3")));
}

TEST_F(CardRunsTest, AFailedOrCancelledFileEndsTheRunAndTheSongsBeforeItStay) {
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        int cancelAtCheck;
        bool result;
        std::vector<std::string> messages;
    } cases[] = {
        {"a 48 kHz file", {"plain.mp3", "rate48.wav", "tagged.mp3"}, 0, false, {"Unsupported file format."}},
        // The second file's first cancel question.
        {"cancelled", {"plain.mp3", "Song.wav", "tagged.mp3"}, 2, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreCard();
        // Counted over the progress object's life.
        progress.cancelAtCheck = c.cancelAtCheck == 0 ? 0 : progress.Count("IsCancelled") + c.cancelAtCheck;
        EXPECT_EQ(Document().ImportFiles(Sources(c.sources)), c.result);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(Document().GetAddedSongs().size(), 1u);
        Reload();
        std::map<int, std::string> expected = PristineSlots();
        expected[5] = "/CORVANE/QM/DB/000/0005.mp3 | plain |  |  | 3";
        EXPECT_EQ(UsedSlots(), expected);
        for (const char* leftover : {"000/0007.Q3R", "000/0007.WAV", "000/0007.wav", "000/0007.Q3I"})
            EXPECT_FALSE(fs::exists(OnCard(leftover))) << leftover;
    }
    progress.cancelAtCheck = 0;
}

TEST_F(CardRunsTest, AFileOfTheCardInItsOwnSlotIsKeptWhereItIs) {
    Document().SetSaveMemory(false);
    // An orphaned song file (no database entry) in the first free slot.
    const std::string orphan = OnCard("000/0005.wav");
    fs::copy_file(Source("Song.wav"), orphan);
    const std::vector<uint8_t> bytes = gbxtest::ReadBytes(orphan);
    EXPECT_TRUE(Document().ImportFiles({orphan}));
    EXPECT_EQ(Messages(), std::vector<std::string>());
    EXPECT_EQ(gbxtest::ReadBytes(orphan), bytes) << "never copied onto itself";
    Reload();
    EXPECT_EQ(Describe(*Document().GetSong(5)), "/CORVANE/QM/DB/000/0005.wav | 0005 |  |  | 1");

    // One the import does not take stays too.
    RestoreCard();
    Document().SetSaveMemory(false);
    fs::copy_file(Source("rate48.wav"), orphan);
    const std::vector<uint8_t> refused = gbxtest::ReadBytes(orphan);
    EXPECT_FALSE(Document().ImportFiles({orphan}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unsupported file format."});
    EXPECT_EQ(gbxtest::ReadBytes(orphan), refused) << "never deleted as a failed destination";

    // A file of the card that an earlier file of the run would be written over is refused
    // before anything is written.
    RestoreCard();
    Document().SetSaveMemory(false);
    fs::copy_file(Source("Song.wav"), orphan, fs::copy_options::overwrite_existing);
    const auto image = CardImage();
    EXPECT_FALSE(Document().ImportFiles({Source("mono.wav"), orphan}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to import."});
    EXPECT_TRUE(CardImage() == image);
    // In the other order each file has a slot of its own.
    EXPECT_TRUE(Document().ImportFiles({orphan, Source("mono.wav")}));
    EXPECT_EQ(gbxtest::ReadBytes(orphan), bytes);
    EXPECT_EQ(gbxtest::ReadBytes(OnCard("000/0007.wav")), gbxtest::ReadBytes(Source("mono.wav")));

    // The same where the earlier file's card file, 0005.WAV, is another spelling of it: one file on
    // a FAT card, whatever inode FUSE gives each spelling, so that the inode alone misses it.
    RestoreCard();
    Document().SetSaveMemory(false);
    fs::copy_file(Source("mono.wav"), Source("MONO.WAV"));
    fs::copy_file(Source("Song.wav"), orphan);
    const auto spelt = CardImage();
    EXPECT_FALSE(Document().ImportFiles({Source("MONO.WAV"), orphan}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to import."});
    EXPECT_TRUE(CardImage() == spelt);
}

TEST_F(CardRunsTest, ExportWritesSlotFilesIntoTheChosenFolder) {
    const std::string out = env.Dir().File("out");
    fs::create_directories(out);
    env.directoryDialog.answer = 0;
    env.directoryDialog.chosen = out;
    const auto image = CardImage();
    CSongX* voxa = Document().GetSong(3).get();
    CSongX* mp3 = Document().GetSong(125).get();
    EXPECT_TRUE(Document().ExportSongs({voxa, mp3}));
    EXPECT_EQ(Messages(), std::vector<std::string>());
    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"0003.WAV", "0125.MP3"}));
    EXPECT_EQ(fs::file_size(out + "/0003.WAV"), 2u * 2 * 160 + 46);
    EXPECT_EQ(gbxtest::ReadBytes(out + "/0125.MP3"), gbxtest::ReadBytes(OnCard("001/0125.MP3")));
    EXPECT_EQ(GT::GetProfile().GetString("ExportDialog/InitialDirectory", ""), out);
    EXPECT_TRUE(CardImage() == image) << "an export writes nothing to the card";

    // An existing target answered No is skipped; the others are exported.
    fs::remove_all(out);
    fs::create_directories(out);
    gbxtest::WriteText(out + "/0003.WAV", "keep");
    env.textDialog.answers = {kNo};
    EXPECT_TRUE(Document().ExportSongs({voxa, mp3}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"A file with the same name already exists. Overwrite it?"});
    EXPECT_EQ(gbxtest::ReadBytes(out + "/0003.WAV"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::exists(out + "/0125.MP3"));

    // The chooser cancelled, and a folder on the card.
    env.textDialog.shown.clear();
    env.directoryDialog.answer = 1;
    EXPECT_TRUE(Document().ExportSongs({voxa}));
    env.directoryDialog.answer = 0;
    env.directoryDialog.chosen = env.DatabaseFolder() + "000";
    EXPECT_FALSE(Document().ExportSongs({voxa}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to export."});
    EXPECT_TRUE(CardImage() == image);
}

TEST_F(CardRunsTest, DeletionAsksBeforeEachProtectedSong) {
    for (const int answer : {kNo, kYes}) {
        SCOPED_TRACE(answer == kYes ? "Yes" : "No");
        RestoreCard();
        env.textDialog.answers = {answer};
        EXPECT_TRUE(Document().DeleteSongs(
            {Document().GetSong(0).get(), Document().GetSong(4).get(), Document().GetSong(125).get()}));
        EXPECT_EQ(Messages(), std::vector<std::string>{"The song is protected. Delete it?"});
        EXPECT_FALSE(Document().NeedsSaving());
        std::map<int, std::string> expected = PristineSlots();
        expected.erase(0);
        expected.erase(125);
        if (answer == kYes) expected.erase(4);
        for (const char* file : {"000/0000.WAV", "000/0000.Q3I", "001/0125.MP3", "001/0125.Q3I"})
            EXPECT_FALSE(fs::exists(OnCard(file))) << file;
        EXPECT_EQ(fs::exists(OnCard("000/0004.WAV")), answer == kNo);
        Reload();
        EXPECT_EQ(UsedSlots(), expected);
        // The freed slots are the first free ones again.
        EXPECT_EQ(Document().AllocateSlot(), 0);
    }
}

TEST_F(CardRunsTest, ADeletedSongLeavesTheChangedSongs) {
    CSongX* song = Document().GetSong(1).get();
    song->SetTitle("Renamed");
    Document().MarkChanged(song);
    ASSERT_TRUE(Document().DeleteSong(song));
    EXPECT_EQ(Document().GetChangedSongs().count(song), 0u);
    EXPECT_FALSE(song->IsUsed());
    EXPECT_LT(Document().FindInList(CDocX::LIST_SONGS, song), 0);
    ASSERT_TRUE(Document().Save());
    EXPECT_FALSE(fs::exists(OnCard("000/0001.Q3I")));
    EXPECT_FALSE(Document().DeleteSong(song)) << "nothing left to delete";
}

// The database that no longer names the songs is written before any of their files goes: a file
// that cannot be removed then stays on the card, listed in the record of pending files, "Failed to
// delete." is said once, and the other songs' files go all the same. A connect while the file
// system still refuses says nothing more; the first connect that can remove it does, else the file
// would stay for good, named by no song.
TEST_F(CardRunsTest, AFileADeletionCannotRemoveIsTakenAwayByALaterConnect) {
    card.failRemoving = "0001.MP3";
    EXPECT_FALSE(Document().DeleteSongs(
        {Document().GetSong(0).get(), Document().GetSong(1).get(), Document().GetSong(125).get()}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to delete."});
    EXPECT_FALSE(Document().NeedsSaving());
    std::map<int, std::string> expected = PristineSlots();
    for (int slot : {0, 1, 125}) expected.erase(slot);
    for (const char* file : {"000/0000.WAV", "000/0000.Q3I", "000/0001.Q3I", "001/0125.MP3", "001/0125.Q3I"})
        EXPECT_FALSE(fs::exists(OnCard(file))) << file;
    EXPECT_TRUE(fs::exists(OnCard("000/0001.MP3")));
    env.textDialog.shown.clear();
    Reload();
    EXPECT_EQ(Messages(), std::vector<std::string>());
    EXPECT_TRUE(fs::exists(OnCard("000/0001.MP3")));
    card.failRemoving.clear();
    Reload();
    EXPECT_EQ(UsedSlots(), expected) << "the database names no file that is gone";
    EXPECT_FALSE(fs::exists(OnCard("000/0001.MP3")));
    cardtest::ExpectNoFileNamedByNoSong(Document());
}

// The text of a record of pending files with its seal: the CRC-32 of everything before it.
std::string Sealed(const std::string& text) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "CRC %08lx\n",
                  crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
    return text + crc;
}

// A record whose seal holds but that lists a path no song could name is damaged as a whole: nothing
// it lists is removed, also what it lists before that line.
TEST_F(CardRunsTest, AFileListedOnlyByADamagedRecordIsNeverRemoved) {
    card.failRemoving = "0001.MP3";
    EXPECT_FALSE(Document().DeleteSongs({Document().GetSong(1).get()}));
    card.failRemoving.clear();
    const std::string record = env.DatabaseFolder() + "PENDING.LST";
    const std::vector<uint8_t> bytes = cardtest::ReadFile(record);
    std::string text(bytes.begin(), bytes.end());
    const std::size_t seal = text.rfind("CRC ");
    ASSERT_NE(seal, std::string::npos) << text;
    ASSERT_NE(text.find("0001.MP3\n"), std::string::npos) << text;
    text.erase(seal);
    gbxtest::WriteText(record, Sealed(text + "../outside\n"));
    EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(125).get()}));
    Reload();
    EXPECT_TRUE(fs::exists(OnCard("000/0001.MP3"))) << "removed on the word of a damaged record";
    EXPECT_FALSE(fs::exists(OnCard("001/0125.MP3")));
}

// A record comes with the card (another copy of the program, a damaged card or a crafted one may
// have written it): whatever its seal, it lists only the names that a slot gives a song's files, in
// any letter case. One that lists anything else (the database files, the record, the journal, a
// file of the user's at the card's root or in another folder, a song file's name outside its song
// folder) is damaged: the next connect removes nothing it lists, not even the song file that no
// song names listed beside it, and the record goes. A record of that song file alone has it taken
// away, in each extension that a song's files take. (A record trusted whole for its seal, listing
// the database files, would empty the card at the next connect and take the user's files.)
TEST_F(CardRunsTest, ARecordRemovesOnlySongFiles) {
    const std::string stray = "/CORVANE/QM/DB/001/0199";  // a song file's name that no song names
    const std::map<std::string, std::string> users = {{"/NOTES.TXT", "notes"},
                                                      {"/DCIM/photo.jpg", "a photo"},
                                                      {"/Music/000/0001.MP3", "a song of the user's"},
                                                      {"/CORVANE/QM/DB/001/0199.TXT", "another program's"}};
    const std::string record = env.DatabaseFolder() + "PENDING.LST";
    const struct {
        const char* what;
        std::vector<std::string> lines;
    } damaged[] = {
        {"the seven database files",
         {"/CORVANE/QM/DB/SONGNAME.Q3D", "/CORVANE/QM/DB/PLAYLIST.Q3D", "/CORVANE/QM/DB/SL_ALBUM.Q3D",
          "/CORVANE/QM/DB/SL_ARTST.Q3D", "/CORVANE/QM/DB/SL_BEST.Q3D", "/CORVANE/QM/DB/SL_MYSNG.Q3D",
          "/CORVANE/QM/DB/SL_RHYTM.Q3D"}},
        {"database files in small letters (FAT through FUSE)",
         {"/corvane/qm/db/songname.q3d", "/corvane/qm/db/playlist.q3d"}},
        {"the record itself", {"/CORVANE/QM/DB/PENDING.LST"}},
        {"the journal", {"/CORVANE/QM/DB/NEWSET.JNL"}},
        {"a file at the card's root", {"/NOTES.TXT"}},
        {"a file in another folder", {"/DCIM/photo.jpg"}},
        {"a song file's name in a folder of the user's", {"/Music/000/0001.MP3"}},
        {"a song file's name in another song folder", {"/CORVANE/QM/DB/000/0125.MP3"}},
        {"a slot beyond the last", {"/CORVANE/QM/DB/040/4000.MP3"}},
        {"an extension that no song file takes", {"/CORVANE/QM/DB/001/0199.TXT"}},
        {"a song folder", {"/CORVANE/QM/DB/001"}},
        {"a song file's name with a \".\" in its path", {"/CORVANE/QM/DB/001/./0199.MP3"}},
        {"a song file's name with an empty name in its path", {"/CORVANE/QM/DB//001/0199.MP3"}},
        {"a song file's name without its first \"/\"", {"CORVANE/QM/DB/001/0199.MP3"}},
    };
    const auto settleEachRecord = [&] {
        for (const auto& c : damaged) {
            SCOPED_TRACE(c.what);
            RestoreCard();
            for (const auto& file : users) {
                fs::create_directories(fs::path(env.CardDrive() + file.first).parent_path());
                gbxtest::WriteText(env.CardDrive() + file.first, file.second);
            }
            gbxtest::WriteText(env.CardDrive() + stray + ".MP3", "named by no song");
            const auto image = CardImage();
            std::string text = "GBX PENDING FILES 1\n";
            for (const std::string& line : c.lines) text += line + "\n";
            gbxtest::WriteText(record, Sealed(text + stray + ".MP3\n"));
            Reload();
            EXPECT_EQ(UsedSlots(), PristineSlots());
            EXPECT_TRUE(CardImage() == image) << "a file was removed, or the damaged record stayed";
        }
        for (const char* extension : {".MP3", ".mp3", ".WAV", ".wav", ".Q3R", ".Q3I", ".Q3S"}) {
            SCOPED_TRACE(extension);
            RestoreCard();
            gbxtest::WriteText(env.CardDrive() + stray + extension, "named by no song");
            gbxtest::WriteText(record, Sealed("GBX PENDING FILES 1\n" + stray + extension + "\n"));
            Reload();
            EXPECT_FALSE(fs::exists(env.CardDrive() + stray + extension));
            EXPECT_FALSE(fs::exists(record));
            EXPECT_EQ(UsedSlots(), PristineSlots());
        }
    };
    settleEachRecord();
    // A FAT card takes every spelling of a name for one file: the database files named in small
    // letters (FAT16 through FUSE).
    std::string why;
    const std::unique_ptr<gbxtest::CFatImage> fat = MountFat16Card(why);
    if (!fat) GTEST_SKIP() << why;
    SCOPED_TRACE("FAT16 through FUSE");
    settleEachRecord();
}

// A kill or an error while the record itself is written leaves its new copy ("PENDING.NEW"),
// which no run needs: the run went no further. The next connect, or the next save, takes it away.
// Only the folder's own regular file of one name is one: a folder, a link or a file with another
// name at its place stays as it is.
TEST_F(CardRunsTest, ACutWriteOfTheRecordLeavesNothingAfterTheNextConnectOrSave) {
    const std::string fresh = env.DatabaseFolder() + "PENDING.NEW";
    const std::string elsewhere = env.Dir().File("elsewhere");
    const struct {
        const char* what;
        std::function<void()> make;
        bool goes;
    } cases[] = {
        {"an empty file", [&] { gbxtest::WriteText(fresh, ""); }, true},
        {"a record cut short", [&] { gbxtest::WriteText(fresh, "GBX PENDING FI"); }, true},
        {"a folder", [&] { fs::create_directory(fresh); }, false},
        {"a link", [&] { fs::create_symlink(elsewhere, fresh); }, false},
        {"a file with another name", [&] { fs::create_hard_link(elsewhere, fresh); }, false},
    };
    for (const bool save : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (save ? ", then a save" : ", then a connect"));
            RestoreCard();
            gbxtest::WriteText(elsewhere, "another file");
            c.make();
            if (save) {
                Document().GetSong(0)->SetAlbum("Another");
                Document().SetModified(1);
                EXPECT_TRUE(Document().Save());
            } else {
                Reload();
            }
            EXPECT_EQ(fs::exists(fs::symlink_status(fresh)), !c.goes);
            EXPECT_EQ(gbxtest::ReadBytes(elsewhere), gbxtest::ToBytes("another file"));
        }
    }
}

// An import stopped at each of its card operations in turn, as a kill or a card pulled out stops
// it, then a connect: every song that the database names has its files, and no file in the song
// folders is named by no song, while the files of other programs there, a song file that no song
// names and a file of the card imported in its own slot stay as they were. (Unless listed in the
// record of pending files, a song's files written before a stop and before its database would stay
// on the card for good.) One test for files copied (the card's own WAV file in its slot, an MP3
// file), one for a file encoded.
class CardImportStopTest : public CardRunsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CardImportStopTest, NoStopLeavesAFileNamedByNoSongAfterTheNextConnect) {
    const bool encode = GetParam();
    CStoppingCard stopping;
    SetCardFileSystem(&stopping);
    const std::map<std::string, std::string> others = {{"000/notes.txt", "another program's notes"},
                                                       {"001/.0126.Q3R.partial", "another program's download"},
                                                       {"001/0199.MP3", "a song file that no song names"}};
    std::set<std::string> planted = {"000/0005.WAV"};
    for (const auto& other : others) planted.insert(other.first);
    const auto plant = [&] {
        for (const auto& other : others) gbxtest::WriteText(OnCard(other.first), other.second);
        fs::copy_file(Source("Song.wav"), OnCard("000/0005.WAV"), fs::copy_options::overwrite_existing);
    };
    const std::vector<std::string> sources =
        encode ? std::vector<std::string>{Source("mono.wav")}
               : std::vector<std::string>{OnCard("000/0005.WAV"), Source("tagged.mp3")};
    const auto import = [&] {
        RestoreCard();
        plant();
        stopping.log.clear();
        Document().SetSaveMemory(encode);
        return Document().ImportFiles(sources);
    };
    ASSERT_TRUE(import());
    const std::vector<std::string> operations = stopping.log;
    for (size_t stopAt = 1; stopAt <= operations.size(); ++stopAt) {
        SCOPED_TRACE("stopped at " + operations[stopAt - 1]);
        stopping.stopAt = static_cast<int>(stopAt);
        import();
        stopping.stopAt = 0;
        Reload();
        cardtest::ExpectEverySongWithItsFiles(Document());
        cardtest::ExpectNoFileNamedByNoSong(Document(), planted);
        for (const auto& other : others)
            EXPECT_EQ(gbxtest::ReadBytes(OnCard(other.first)), gbxtest::ToBytes(other.second));
        EXPECT_EQ(gbxtest::ReadBytes(OnCard("000/0005.WAV")), gbxtest::ReadBytes(Source("Song.wav")));
    }
}

INSTANTIATE_TEST_SUITE_P(Import, CardImportStopTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Encoded" : "Copied"; });

// --- the card going during a run ---

class CardRemovalTest : public CardRunsTest {
protected:
    // The card goes (its removal notice routed as the device-change handler does), and another
    // card with the same songs is put where it was mounted and connected, as a user swapping
    // cards would.
    void SwapCards() {
        const std::string drive = env.CardDrive();
        CModalManager::GetInstance().RouteDeviceEvent(CModelEvent(CModelEvent::CARD_GONE, drive));
        fs::rename(drive, gone);
        fs::copy(pristine, drive, fs::copy_options::recursive);
        Document().SetCardRoot(CDocX::MakeCardRoot(drive));
        CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
        swapped = true;
    }

    // The card that went, read back: its database names what it named before the run, or exactly
    // the song files on it.
    void ExpectGoneCardWhole(const std::set<std::string>& before) {
        Document().Reset();
        Document().SetCardRoot(CDocX::MakeCardRoot(gone));
        ASSERT_TRUE(Document().Load());
        std::set<std::string> named, present;
        for (const CSongPointer& song : Document().GetSlots())
            if (song->IsUsed()) named.insert(song->GetPath().substr(1));
        for (const std::string& file : FilesBelow(gone))
            if (IsSupportedSongFile(file)) present.insert(file);
        EXPECT_TRUE(named == before || named == present)
            << named.size() << " named, " << before.size() << " before, " << present.size() << " present";
        Document().Reset();
    }

    // The messages of a run that the card left: "The unit not found." once, last; before it at
    // most the removal's own "Failed to write to the unit." (changes were unsaved).
    void ExpectToldOnce() {
        const std::vector<std::string> texts = Messages();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), kUnitNotFound);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), kUnitNotFound), 1);
        EXPECT_LE(std::count(texts.begin(), texts.end(), kWriteFailed), 1);
    }

    // Runs the run once undisturbed to count its progress calls, then once for the card going at
    // each of them (or at each `parts`th of them from the `part`th, 1 on).
    template <class Run, class Check>
    void AtEveryStep(Run run, Check check, int part = 1, int parts = 1) {
        const auto pristineImage = FolderImage(pristine);
        RestoreCard();
        progress.pumps = 0;
        progress.hookAt = 0;
        run();
        const int steps = progress.pumps;
        ASSERT_GT(steps, 3);
        for (int at = part; at <= steps; at += parts) {
            SCOPED_TRACE("card gone at progress call " + std::to_string(at) + " of " + std::to_string(steps));
            fs::remove_all(gone);
            RestoreCard();
            const std::set<std::string> before = Named();
            swapped = false;
            progress.pumps = 0;
            progress.hookAt = at;
            progress.hook = [this] { SwapCards(); };
            run();
            ASSERT_TRUE(swapped);
            EXPECT_TRUE(CardImage() == pristineImage) << "the new card was written";
            check(before);
            ExpectGoneCardWhole(before);
            env.textDialog.shown.clear();
        }
        progress.hookAt = 0;
    }

    std::set<std::string> Named() {
        std::set<std::string> named;
        for (const CSongPointer& song : Document().GetSlots())
            if (song->IsUsed()) named.insert(song->GetPath().substr(1));
        return named;
    }

    const std::string gone = env.Dir().File("gone");
    bool swapped = false;
};

// An import goes through many progress calls (each file encoded): the card going at every third of
// them from the first, the second and the third are tests of their own, each well under a minute on a
// busy machine.
class CardRemovalImportTest : public CardRemovalTest, public ::testing::WithParamInterface<int> {};

TEST_P(CardRemovalImportTest, AnImportStopsAtTheNextFile) {
    AtEveryStep(
        [this] {
            Document().SetSaveMemory(true);
            Document().ImportFiles({Source("Song.wav"), Source("plain.mp3"), Source("mono.aiff")});
        },
        [this](const std::set<std::string>&) {
            if (!swapped) return;
            ExpectToldOnce();
        },
        GetParam(), 3);
}

INSTANTIATE_TEST_SUITE_P(Steps, CardRemovalImportTest, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "EveryThirdFrom" + std::to_string(info.param);
                         });

TEST_F(CardRemovalTest, AnExportStopsAtTheNextFile) {
    const std::string out = env.Dir().File("out");
    std::vector<uint8_t> voxaExport;
    AtEveryStep(
        [&] {
            fs::remove_all(out);
            fs::create_directories(out);
            env.directoryDialog.answer = 0;
            env.directoryDialog.chosen = out;
            const bool exported = Document().ExportSongs(
                {Document().GetSong(3).get(), Document().GetSong(1).get(), Document().GetSong(125).get()});
            if (progress.hookAt == 0) {
                EXPECT_TRUE(exported);
                voxaExport = gbxtest::ReadBytes(out + "/0003.WAV");
            }
        },
        [&](const std::set<std::string>&) {
            // Whatever was exported is whole; a run cut short says so.
            const std::vector<std::string> files = FilesBelow(out);
            for (const std::string& file : files) {
                const std::vector<uint8_t> bytes = gbxtest::ReadBytes(out + "/" + file);
                const std::map<std::string, std::vector<uint8_t>> expected = {
                    {"0003.WAV", voxaExport},
                    {"0001.MP3", {'m', 'p', '3', '1'}},
                    {"0125.MP3", {'m', 'p', '3', '1', '2', '5'}}};
                ASSERT_EQ(expected.count(file), 1u) << file;
                EXPECT_EQ(bytes, expected.at(file)) << file;
            }
            if (files.size() < 3) ExpectToldOnce();
            EXPECT_TRUE(fs::exists(gone + "/CORVANE/QM/DB/000/0003.Q3R"));
        });
}

TEST_F(CardRemovalTest, ACardRemovedWhileTheFirstWriteFailsIsToldOf) {
    // The database cannot be written; the card goes while "Failed to write to the unit." is open.
    const std::vector<std::function<bool()>> runs = {
        [this] { return Document().ImportFiles({Source("plain.mp3")}); },
        [this] { return Document().DeleteSongs({Document().GetSong(0).get()}); },
    };
    for (const auto& run : runs) {
        RestoreCard();
        const auto image = CardImage();
        // An edit waits, so that the run's first write has something to write (a save that
        // changes nothing writes nothing).
        CSongX* edited = Document().GetSong(0).get();
        edited->SetAlbum(edited->GetAlbum() + " (edited)");
        Document().MarkChanged(edited);
        Document().SetModified(1);
        card.failWriting = true;
        env.textDialog.whileOpen = [this] {
            CModalManager::GetInstance().RouteDeviceEvent(CModelEvent(CModelEvent::CARD_GONE, env.CardDrive()));
        };
        EXPECT_FALSE(run());
        card.failWriting = false;
        EXPECT_EQ(Messages(), (std::vector<std::string>{kWriteFailed, kUnitNotFound}));
        EXPECT_FALSE(Document().IsConnected());
        EXPECT_TRUE(CardImage() == image);
    }
}

TEST_F(CardRemovalTest, ADeletionStopsAtTheNextSong) {
    // No progress dialog: the card goes while a song's files are deleted (its notice handled
    // then), or while the protect question is open (held back until it closes).
    const auto IsSongFile = [](const std::string& path) {
        const std::string extension = GT::ToUpper(fs::path(path).extension().string());
        return extension == ".WAV" || extension == ".MP3" || extension == ".Q3R" || extension == ".Q3I"
               || extension == ".Q3S";
    };
    const auto songs = [this] {
        return std::vector<CSongX*>{Document().GetSong(0).get(), Document().GetSong(4).get(),
                                    Document().GetSong(1).get(), Document().GetSong(125).get()};
    };
    RestoreCard();
    std::set<std::string> deleted;
    for (const CSongX* song : songs()) deleted.insert(song->GetPath().substr(1));
    int removals = 0;
    card.afterRemove = [&](const std::string& path) { removals += IsSongFile(path) ? 1 : 0; };
    env.textDialog.answers = {kYes};
    ASSERT_TRUE(Document().DeleteSongs(songs()));
    card.afterRemove = nullptr;
    ASSERT_GT(removals, 4);
    for (int at = 1; at <= removals + 1; ++at) {
        const bool atQuestion = at == removals + 1;
        SCOPED_TRACE(atQuestion ? "card gone while the protect question is open"
                                : "card gone at removal " + std::to_string(at));
        RestoreCard();
        const std::set<std::string> before = Named();
        std::vector<std::string> left;
        int count = 0;
        const auto removeCard = [&] {
            CModalManager::GetInstance().RouteDeviceEvent(CModelEvent(CModelEvent::CARD_GONE, env.CardDrive()));
        };
        card.afterRemove = [&](const std::string& path) {
            if (!IsSongFile(path) || ++count != at) return;
            removeCard();
            left = FilesBelow(env.CardDrive());
        };
        env.textDialog.answers = {kYes};
        if (atQuestion)
            env.textDialog.whileOpen = [&] {
                removeCard();
                left = FilesBelow(env.CardDrive());
            };
        EXPECT_FALSE(Document().DeleteSongs(songs()));
        card.afterRemove = nullptr;
        env.textDialog.whileOpen = nullptr;
        EXPECT_FALSE(Document().IsConnected());
        EXPECT_EQ(FilesBelow(env.CardDrive()), left) << "the card was touched after it went";
        ExpectToldOnce();
        Document().Reset();
        env.Connect();
        ASSERT_TRUE(Document().Load());
        // The database names every song, or none of those deleted (it is written before their
        // files go), and each song that it names has its file.
        const std::set<std::string> named = Named();
        std::set<std::string> present, after;
        for (const std::string& file : FilesBelow(env.CardDrive()))
            if (IsSupportedSongFile(file)) present.insert(file);
        std::set_difference(before.begin(), before.end(), deleted.begin(), deleted.end(),
                            std::inserter(after, after.end()));
        EXPECT_TRUE(named == before || named == after);
        EXPECT_TRUE(std::includes(present.begin(), present.end(), named.begin(), named.end()));
    }
}

// The card's removal noticed while a modal window is open (event 8: the card stays connected
// until the window closes), its folder still looking like the same card, as a card put back may
// get its old mount id: from that moment the run writes nothing more to it, stops at its next
// file or song and says "The unit not found.". At every progress call of an import (encoding
// included) and an export, and while a deletion's protect question is open.
// Each run is a test of its own, as every progress call of a run in turn takes long on a busy machine.
class CardRemovalInModalTest : public CardRemovalTest, public ::testing::WithParamInterface<std::string> {
protected:
    // The run: an import (encoding included), an export or a deletion.
    bool Run() {
        if (GetParam() == "Import") {
            Document().SetSaveMemory(true);
            return Document().ImportFiles(Sources({"Song.wav", "plain.mp3"}));
        }
        if (GetParam() == "Export") {
            fs::remove_all(out);
            fs::create_directories(out);
            env.directoryDialog.answer = 0;
            env.directoryDialog.chosen = out;
            return Document().ExportSongs({Document().GetSong(3).get(), Document().GetSong(1).get()});
        }
        env.textDialog.answers = {kYes};
        return Document().DeleteSongs(
            {Document().GetSong(0).get(), Document().GetSong(4).get(), Document().GetSong(1).get()});
    }

    const std::string out = env.Dir().File("out");
};

TEST_P(CardRemovalInModalTest, ARemovalNoticedUnderAModalWindowEndsTheRunsWritesAtOnce) {
    const bool deletion = GetParam() == "Deletion";
    RestoreCard();
    progress.pumps = 0;
    progress.hookAt = 0;
    ASSERT_TRUE(Run());
    const int calls = deletion ? 1 : progress.pumps;
    for (int at = 1; at <= calls; ++at) {
        SCOPED_TRACE("removal noticed at call " + std::to_string(at));
        RestoreCard();
        std::map<std::string, std::vector<uint8_t>> atNotice;
        bool noticed = false;
        const auto notice = [&] {
            CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::CARD_REMOVED_IN_MODAL, env.CardDrive()));
            atNotice = CardImage();
            noticed = true;
        };
        progress.pumps = 0;
        progress.hookAt = deletion ? 0 : at;
        progress.hook = notice;
        env.textDialog.whileOpen = deletion ? std::function<void()>(notice) : nullptr;
        const bool finished = Run();
        env.textDialog.whileOpen = nullptr;
        ASSERT_TRUE(noticed);
        EXPECT_TRUE(CardImage() == atNotice) << "the card was written after the notice";
        // An export whose last file was done before the notice has nothing left to stop.
        if (finished) {
            EXPECT_TRUE(Messages().empty());
        } else {
            ExpectToldOnce();
        }
        EXPECT_TRUE(Document().IsConnected());
        // The window closes.
        CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::CARD_GONE));
    }
    progress.hookAt = 0;
}

INSTANTIATE_TEST_SUITE_P(Runs, CardRemovalInModalTest, ::testing::Values("Import", "Export", "Deletion"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The card seen under a second path (a bind mount of its folder): an export there with
// "Overwrite? Yes" would copy each file onto itself. It is refused as an export onto the card, and
// the transfer itself never takes the card's file away.
TEST_F(CardRunsTest, AnExportOntoTheCardThroughABindMountKeepsTheCardsFiles) {
    const std::string bound = env.Dir().File("bound");
    fs::create_directories(bound);
    if (gbxtest::Run("mount --bind " + Quote(env.CardDrive()) + " " + Quote(bound) + " 2>/dev/null").exitCode != 0)
        GTEST_SKIP() << "bind mounts are refused here";
    struct CUnmount {
        std::string folder;
        ~CUnmount() { gbxtest::Run("umount " + Quote(folder)); }
    } unmount{bound};
    const std::string folder = bound + "/CORVANE/QM/DB/001";
    const auto image = CardImage();

    env.directoryDialog.answer = 0;
    env.directoryDialog.chosen = folder;
    env.textDialog.answers = {kYes};
    EXPECT_FALSE(Document().ExportSongs({Document().GetSong(125).get()}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to export."});
    EXPECT_TRUE(CardImage() == image);

    env.textDialog.shown.clear();
    CAudioTransfer transfer(Document().GetVolume());
    EXPECT_EQ(transfer.ExportFile(OnCard("001/0125.MP3"), folder + "/0125.MP3", false), CAudioTransfer::FAILED);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to export."});
    EXPECT_TRUE(CardImage() == image);
}

// An export onto an existing file that is cancelled, or that fails, leaves that file as it was
// and nothing of its own beside it.
TEST_F(CardRunsTest, ACancelledOrFailedExportKeepsTheFileItWouldReplace) {
    const std::string out = env.Dir().File("out");
    fs::create_directories(out);
    gbxtest::WriteText(out + "/0003.WAV", "keep");
    env.directoryDialog.answer = 0;
    env.directoryDialog.chosen = out;

    // Cancelled at the decoding's first question.
    env.textDialog.answers = {kYes};
    progress.cancelAtCheck = progress.Count("IsCancelled") + 1;
    EXPECT_TRUE(Document().ExportSongs({Document().GetSong(3).get()}));
    EXPECT_EQ(cardtest::ReadFile(out + "/0003.WAV"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(FilesBelow(out), std::vector<std::string>{"0003.WAV"});

    // A copy that fails: the card's file is a folder (which reads as an opened file).
    progress.cancelAtCheck = 0;
    progress.Begin();
    gbxtest::WriteText(out + "/0125.MP3", "keep");
    fs::remove(OnCard("001/0125.MP3"));
    fs::create_directory(OnCard("001/0125.MP3"));
    env.textDialog.shown.clear();
    env.textDialog.answers = {kYes};
    CAudioTransfer transfer(Document().GetVolume());
    EXPECT_EQ(transfer.ExportFile(OnCard("001/0125.MP3"), out + "/0125.MP3", false), CAudioTransfer::FAILED);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to export."});
    EXPECT_EQ(cardtest::ReadFile(out + "/0125.MP3"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"0003.WAV", "0125.MP3"}));

    // Finished, it replaces the file.
    EXPECT_EQ(transfer.ExportFile(OnCard("000/0001.MP3"), out + "/0125.MP3", false), CAudioTransfer::DONE);
    EXPECT_EQ(cardtest::ReadFile(out + "/0125.MP3"), (std::vector<uint8_t>{'m', 'p', '3', '1'}));
    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"0003.WAV", "0125.MP3"}));
}

// An export killed while it writes leaves its file under the program's own temporary name, hidden
// beside the destination (".0003.WAV.___GBX_TEMPORARY_FILE___<id>___XXXXXX"); the next export into
// that folder takes it away, and leaves a file of another program there. (A file under a name that
// no sweep knows would stay for good.)
TEST_F(CardRunsTest, WhatAKilledExportLeftGoesAtTheNextExportIntoItsFolder) {
    class CKillingProgress : public gbxtest::RecordingProgress {
    public:
        bool IsCancelled() override {
            raise(SIGKILL);
            return false;
        }
    };
    const std::string out = env.Dir().File("out");
    fs::create_directories(out);
    gbxtest::WriteText(out + "/.0003.WAV.swp", "another program's");
    env.directoryDialog.answer = 0;
    env.directoryDialog.chosen = out;
    const gbxtest::BoundedRunResult run = gbxtest::RunBounded([this] {
        CKillingProgress killing;
        SetProgressBar(&killing);
        return Document().ExportSongs({Document().GetSong(3).get()}) ? 0 : 1;
    });
    ASSERT_EQ(run.signal, SIGKILL) << run.Describe();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 2u);
    ASSERT_EQ(left[1], ".0003.WAV.swp");
    pid_t writer = 0;
    std::string rest;
    EXPECT_TRUE(GT::ParseOwnTemporaryName(left[0], ".0003.WAV.___GBX_TEMPORARY_FILE___", writer, rest)) << left[0];
    EXPECT_NE(writer, getpid());
    EXPECT_EQ(rest.size(), 6u) << left[0];

    EXPECT_TRUE(Document().ExportSongs({Document().GetSong(1).get()}));
    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{".0003.WAV.swp", "0001.MP3"}));
}

// A database written elsewhere may name one file from two slots: deleting one of the songs keeps
// the file and its icon file, which the other still names; deleting the last one takes them.
TEST_F(CardRunsTest, DeletingOneOfTwoSlotsNamingOneFileKeepsTheFile) {
    CSlotTable& slots = Document().GetSlots();
    while (slots.size() <= 7) slots.push_back(boost::make_shared<CSongX>());
    CSongX* twin = slots[7].get();
    twin->SetPathFromFullPath(OnCard("000/0001.MP3"));
    twin->SetFileType(GetSongFileType(twin->GetPath()));
    Document().MoveToSongs(twin);
    ASSERT_TRUE(Document().WriteToUnit());
    Reload();
    ASSERT_TRUE(Document().GetSong(7)->IsUsed());

    EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(7).get()}));
    EXPECT_EQ(Messages(), std::vector<std::string>());
    EXPECT_EQ(cardtest::ReadFile(OnCard("000/0001.MP3")), (std::vector<uint8_t>{'m', 'p', '3', '1'}));
    EXPECT_TRUE(fs::exists(OnCard("000/0001.Q3I")));
    Reload();
    EXPECT_EQ(UsedSlots(), PristineSlots());

    EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(1).get()}));
    EXPECT_FALSE(fs::exists(OnCard("000/0001.MP3")));
    EXPECT_FALSE(fs::exists(OnCard("000/0001.Q3I")));
}

// A card of a fixed size whose free room is what its files leave, each file in whole clusters
// (4 KiB unless set): the files that a deletion takes away give their room back. What it tells may
// not be its room, as some file systems tell it: no blocks at all (FAT32 through FUSE), clusters
// finer than its own (FAT16 through FUSE tells 1 KiB fragments), or room only beyond blocks kept
// for the system, which the room a removal frees fills first (ext4). Fits tells whether a write
// finds room in truth.
class CCardSizedSpace : public platform::IDiskSpaceSource {
public:
    explicit CCardSizedSpace(std::string card) : m_card(std::move(card)) {}
    bool Query(const std::string&, platform::DiskSpace& space) override {
        space =
            platform::DiskSpace{tellsNoBlocks ? 0 : m_capacity, Available(), toldCluster > 0 ? toldCluster : cluster};
        return true;
    }
    // Exactly this much room free now beyond the kept blocks (less: fewer free blocks than kept).
    void Leave(int64_t room) { m_capacity = static_cast<uint64_t>(static_cast<int64_t>(Used() + kept) + room); }
    // Whether the open file can take size more bytes at its position.
    bool Fits(int file, size_t size) const {
        struct stat info {};
        const off_t at = lseek(file, 0, SEEK_CUR);
        if (fstat(file, &info) != 0 || at < 0) return false;
        const uint64_t now = InClusters(static_cast<uint64_t>(info.st_size));
        return InClusters(std::max<uint64_t>(static_cast<uint64_t>(info.st_size), uint64_t(at) + size)) - now
               <= Available();
    }

    uint64_t cluster = 4096;
    uint64_t toldCluster = 0;  // 0: the card's own
    uint64_t kept = 0;         // blocks kept for the system
    bool tellsNoBlocks = false;

private:
    uint64_t InClusters(uint64_t bytes) const { return (bytes + cluster - 1) / cluster * cluster; }
    uint64_t Used() const {
        uint64_t used = 0;
        for (const std::string& file : FilesBelow(m_card)) used += InClusters(fs::file_size(m_card + "/" + file));
        return used;
    }
    uint64_t Available() const {
        const uint64_t taken = Used() + kept;
        return m_capacity > taken ? m_capacity - taken : 0;
    }
    std::string m_card;
    uint64_t m_capacity = 0;
};

// A deletion writes the database that no longer names its songs before it removes their files, so
// that database must fit on the card as it is: the room the files would give back does not count.
// Without it, it says "Insufficient free space on the unit." and removes nothing (deleting the
// files first, it would then fail to write the database, which would go on naming the songs).
// Where the card has room for the journal of the files that change, it deletes: they are written
// over in place.
TEST_F(CardRunsTest, ADeletionWithoutRoomForTheDatabaseAfterItRemovesNothing) {
    CCardSizedSpace space(env.CardDrive());
    platform::SetDiskSpaceSource(&space);
    const struct {
        const char* what;
        int slot;
        size_t fileBytes;  // the song's file made this big; 0: as it is
        uint64_t room;
        bool deleted;
    } cases[] = {
        // Slot 1's album leaves the card: the name table (2 MB) changes, its journal takes a few
        // kilobytes.
        {"a song whose album leaves the card, room for the journal", 1, 0, 1536 * 1024, true},
        {"a full card", 1, 0, 0, false},
        {"a full card, whatever the song's file would give back", 1, 3 * kMiB, 0, false},
        // Only the song file name table (1 MB) and the Rhythm list change.
        {"a Rhythm song, room for what changes", 2, 0, 1536 * 1024, true},
        {"a Rhythm song, room for one cluster", 2, 0, 4096, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreCard();
        const std::string file = Document().GetSong(c.slot)->GetFullPath();
        if (c.fileBytes > 0) gbxtest::WriteBytes(file, std::vector<uint8_t>(c.fileBytes, 7));
        space.Leave(c.room);
        const auto image = CardImage();
        EXPECT_EQ(Document().DeleteSongs({Document().GetSong(c.slot).get()}), c.deleted);
        std::map<int, std::string> expected = PristineSlots();
        if (c.deleted) {
            EXPECT_EQ(Messages(), std::vector<std::string>());
            EXPECT_FALSE(fs::exists(file));
            expected.erase(c.slot);
        } else {
            EXPECT_EQ(Messages(), std::vector<std::string>{"Insufficient free space on the unit."});
            EXPECT_TRUE(CardImage() == image) << "the card was changed";
            EXPECT_EQ(UsedSlots(), expected) << "the document was changed";
            EXPECT_FALSE(Document().NeedsSaving());
        }
        Reload();
        EXPECT_EQ(UsedSlots(), expected);
    }
    platform::SetDiskSpaceSource(nullptr);
}

// A deletion lists the files it removes on the card before it writes the database: the record's
// cluster is room taken. Room by room, one cluster at a time across the least that the deletion
// takes, it either ends without a word or is refused with "Insufficient free space on the unit."
// with the card and the document as they were; never "Failed to write to the unit." (A room test
// that left the record out would pass one cluster short, and the write would then fail.)
TEST_F(CardRunsTest, ADeletionOneClusterShortSaysTheCardIsFull) {
    CCardSizedSpace space(env.CardDrive());
    platform::SetDiskSpaceSource(&space);
    bool refused = false, deleted = false;
    // Slot 1's album leaves the card: the name table (2 MB) changes, written over in place after
    // its journal, which takes a few clusters.
    for (int64_t room = 0; room <= 64 * 1024; room += 4096) {
        SCOPED_TRACE("room " + std::to_string(room / 1024) + " KiB");
        space = CCardSizedSpace(env.CardDrive());
        card.roomFor = nullptr;
        RestoreCard();
        space.Leave(room);
        card.roomFor = [&space](int fd, size_t size) { return space.Fits(fd, size); };
        const auto image = CardImage();
        const std::string state = cardtest::DescribeDocument(Document());
        if (Document().DeleteSongs({Document().GetSong(1).get()})) {
            deleted = true;
            EXPECT_EQ(Messages(), std::vector<std::string>());
            EXPECT_FALSE(Document().GetSong(1)->IsUsed());
        } else {
            refused = true;
            EXPECT_EQ(Messages(), std::vector<std::string>{"Insufficient free space on the unit."});
            EXPECT_TRUE(CardImage() == image) << "the card was changed";
            EXPECT_EQ(cardtest::DescribeDocument(Document()), state);
        }
        card.roomFor = nullptr;
    }
    EXPECT_TRUE(refused && deleted) << "the least room the deletion takes lies within the rooms tried";
    platform::SetDiskSpaceSource(nullptr);
}

// Room that a file system tells and does not have: a deletion writes the database that no longer
// names its songs before it removes a file, so wherever that write fails nothing is removed and
// the document is as it was, and after every deletion each song that the card's database names
// has its files. (Were the files to go first, a write failing with "Failed to write to the unit."
// would leave the card naming a song without its file.) Slot 1 goes, ranked best, its album with it.
TEST_F(CardRunsTest, ADeletionOnACardThatTellsRoomItDoesNotHaveLeavesNoSongWithoutItsFile) {
    Document().SetBestRank(Document().GetSong(125).get(), 1);
    Document().SetBestRank(Document().GetSong(1).get(), 1);
    ASSERT_TRUE(Document().WriteToUnit());
    fs::remove_all(pristine);
    fs::copy(env.CardDrive(), pristine, fs::copy_options::recursive);
    CCardSizedSpace space(env.CardDrive());
    platform::SetDiskSpaceSource(&space);
    const struct {
        const char* what;
        std::function<void()> tell;
        size_t fileBytes;  // slot 1's file made this big; 0: as it is
        std::vector<int64_t> rooms;
    } cases[] = {
        {"no blocks told (FAT32 through FUSE)",
         [&space] { space.tellsNoBlocks = true; },
         0,
         {0, 512 * 1024, 2 * kMiB, 8 * kMiB}},
        // Room for the largest file's new copy only, then around what the new set takes in 32 KiB
        // steps.
        {"1 KiB fragments told on 32 KiB clusters (FAT16 through FUSE)",
         [&space] {
             space.cluster = 32768;
             space.toldCluster = 1024;
         },
         0,
         {1984 * 1024, 2880 * 1024, 2912 * 1024, 2944 * 1024, 2976 * 1024, 3008 * 1024, 3040 * 1024, 3072 * 1024,
          3104 * 1024, 3136 * 1024, 3168 * 1024, 3200 * 1024, 3232 * 1024, 3264 * 1024}},
        // Fewer blocks free than kept: the 3 MiB that the song's file frees fill the kept blocks.
        {"16 MiB kept for the system (ext4)",
         [&space] { space.kept = 16 * kMiB; },
         3 * kMiB,
         {-4 * kMiB, -kMiB, 4 * kMiB}},
    };
    for (const auto& c : cases) {
        for (const int64_t room : c.rooms) {
            SCOPED_TRACE(std::string(c.what) + ", room " + std::to_string(room));
            space = CCardSizedSpace(env.CardDrive());
            card.roomFor = nullptr;
            RestoreCard();
            const std::string file = Document().GetSong(1)->GetFullPath();
            if (c.fileBytes > 0) gbxtest::WriteBytes(file, std::vector<uint8_t>(c.fileBytes, 7));
            c.tell();
            space.Leave(room);
            card.roomFor = [&space](int fd, size_t size) { return space.Fits(fd, size); };
            const std::string state = cardtest::DescribeDocument(Document());
            const auto songFiles = EntriesBelow(OnCard("000"));
            const bool deleted = Document().DeleteSongs({Document().GetSong(1).get()});
            if (Document().GetSong(1)->IsUsed()) {
                EXPECT_FALSE(deleted);
                ASSERT_EQ(Messages().size(), 1u);
                EXPECT_TRUE(Messages()[0] == "Insufficient free space on the unit." || Messages()[0] == kWriteFailed)
                    << Messages()[0];
                EXPECT_EQ(cardtest::DescribeDocument(Document()), state);
                EXPECT_EQ(EntriesBelow(OnCard("000")), songFiles) << "a file was removed";
            } else {
                EXPECT_TRUE(deleted);
                EXPECT_EQ(Messages(), std::vector<std::string>());
                EXPECT_FALSE(fs::exists(file));
            }
            card.roomFor = nullptr;
            Reload();
            cardtest::ExpectEverySongWithItsFiles(Document());
        }
    }
    platform::SetDiskSpaceSource(nullptr);
}

// A card of 32 KiB clusters that tells its room in 1 KiB pieces (FAT16 through FUSE): a new set
// that the room told seems to take runs out of room as it is written, and the save then replaces
// the files one at a time. Every room from the largest file's place and the journal's to well
// beyond the whole set's saves: no band of room just below the whole set's fails with "Failed to
// write to the unit." where less room lets the save through.
TEST_F(CardRunsTest, ACardOfCoarseClustersIsSavedWhateverRoomItTells) {
    CCardSizedSpace space(env.CardDrive());
    platform::SetDiskSpaceSource(&space);
    // The album changes the name table (2 MB) and the album and artist lists.
    // In 8 KiB steps where the room told and the room there is part, then in larger ones.
    std::vector<int64_t> rooms;
    for (int64_t room = 2048 * 1024; room < 2176 * 1024; room += 8 * 1024) rooms.push_back(room);
    for (int64_t room = 2176 * 1024; room <= 2560 * 1024; room += 64 * 1024) rooms.push_back(room);
    for (const int64_t room : rooms) {
        SCOPED_TRACE("room " + std::to_string(room / 1024) + " KiB");
        space = CCardSizedSpace(env.CardDrive());
        card.roomFor = nullptr;
        RestoreCard();
        space.cluster = 32768;
        space.toldCluster = 1024;
        space.Leave(room);
        card.roomFor = [&space](int fd, size_t size) { return space.Fits(fd, size); };
        Document().GetSong(0)->SetAlbum("Another");
        Document().SetModified(1);
        EXPECT_TRUE(Document().WriteToUnit());
        EXPECT_EQ(Messages(), std::vector<std::string>());
        card.roomFor = nullptr;
        std::map<int, std::string> expected = PristineSlots();
        expected[0] = "/CORVANE/QM/DB/000/0000.WAV | Alpha | Ann | Another | 1";
        Reload();
        EXPECT_EQ(UsedSlots(), expected);
        EXPECT_EQ(FilesBelow(env.DatabaseFolder()).size(), FilesBelow(pristine + "/CORVANE/QM/DB").size());
    }
    platform::SetDiskSpaceSource(nullptr);
}

// A database written elsewhere may give slot 1's file the name that slot 5, the first free one,
// gives its new song, or the name of that song's icon file. An import never writes over that
// file, nor deletes it when it fails: it says "Failed to import." and changes nothing. A deletion
// keeps every file that another song still names (a companion shared by name too), until the
// last song that names it goes.
TEST_F(CardRunsTest, NoRunTouchesAFileThatTheDatabaseNamesForAnotherSong) {
    ASSERT_TRUE(MakeSound(Source("short.wav"), "-r 44100 -c 2 -b 16 -e signed-integer", "1000s"));
    // Slot 1's file and icon file under another name of folder 000, the database written so.
    const auto renameSlot1 = [this](const std::string& name) {
        CSongX* beta = Document().GetSong(1).get();
        const std::string title = fs::path(name).stem().string();
        fs::rename(OnCard("000/0001.MP3"), OnCard("000/" + name));
        fs::rename(OnCard("000/0001.Q3I"), OnCard("000/" + title + ".Q3I"));
        beta->SetPathFromFullPath(OnCard("000/" + name));
        beta->SetFileType(GetSongFileType(name));
        Document().SetModified(1);
        ASSERT_TRUE(Document().WriteToUnit());
        Reload();
    };
    const struct {
        const char* what;
        std::string slot1;  // slot 1's file name
        std::string source;
    } imports[] = {
        {"an import that would write over it", "0005.Q3R", "Song.wav"},
        {"an import that fails (a WAV file too short)", "0005.Q3R", "short.wav"},
        {"an import whose icon file would be its icon file", "0005.MP3", "Song.wav"},
    };
    for (const auto& c : imports) {
        SCOPED_TRACE(c.what);
        RestoreCard();
        renameSlot1(c.slot1);
        env.textDialog.shown.clear();
        const auto image = CardImage();
        Document().SetSaveMemory(true);
        EXPECT_FALSE(Document().ImportFiles({Source(c.source)}));
        EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to import."});
        EXPECT_TRUE(CardImage() == image) << "the card was changed";
        Reload();
        std::map<int, std::string> expected = PristineSlots();
        expected[1] = "/CORVANE/QM/DB/000/" + c.slot1 + " | Beta | Bob | Two | " + (c.slot1 == "0005.Q3R" ? "4" : "3");
        EXPECT_EQ(UsedSlots(), expected);
    }

    // Slot 7's own file 0005.WAV shares its icon file's name with slot 1's 0005.MP3.
    RestoreCard();
    renameSlot1("0005.MP3");
    CSlotTable& slots = Document().GetSlots();
    while (slots.size() <= 7) slots.push_back(boost::make_shared<CSongX>());
    CSongX* theta = slots[7].get();
    gbxtest::WriteBytes(OnCard("000/0005.WAV"), {'w', 'a', 'v', '7'});
    theta->SetPathFromFullPath(OnCard("000/0005.WAV"));
    theta->SetFileType(GetSongFileType(theta->GetPath()));
    Document().MoveToSongs(theta);
    ASSERT_TRUE(Document().WriteToUnit());
    Reload();
    const auto icon = cardtest::ReadFile(OnCard("000/0005.Q3I"));
    ASSERT_FALSE(icon.empty());
    env.textDialog.shown.clear();
    EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(7).get()}));
    EXPECT_EQ(Messages(), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(OnCard("000/0005.WAV")));
    EXPECT_EQ(cardtest::ReadFile(OnCard("000/0005.MP3")), (std::vector<uint8_t>{'m', 'p', '3', '1'}));
    EXPECT_EQ(cardtest::ReadFile(OnCard("000/0005.Q3I")), icon);
    Reload();
    std::map<int, std::string> expected = PristineSlots();
    expected[1] = "/CORVANE/QM/DB/000/0005.MP3 | Beta | Bob | Two | 3";
    EXPECT_EQ(UsedSlots(), expected);
    // The last song that names it takes it.
    EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(1).get()}));
    EXPECT_FALSE(fs::exists(OnCard("000/0005.MP3")));
    EXPECT_FALSE(fs::exists(OnCard("000/0005.Q3I")));
}

// A FAT card holds every spelling of a name as one file, and through FUSE gives each spelling an
// inode of its own; a card folder elsewhere holds each spelling as a file of its own. Either way a
// file that the database names for another song in another letter case is that song's file: an
// import into slot 4 (000/0004.Q3R there) while slot 1 names 0004.q3r says "Failed to import." and
// changes nothing, and a deletion keeps the file of the other song whichever of the two names it
// goes. (Were only the inode compared where the path exists, the import would go ahead, and each
// deletion would remove the other song's file.)
class CardSpellingTest : public CardRunsTest {
protected:
    // The slot's record names the path, the database written so.
    void Name(int slot, const std::string& path) {
        CSongX* song = Document().GetSong(slot).get();
        song->SetPathFromFullPath(env.CardDrive() + path);
        song->SetFileType(GetSongFileType(path));
        Document().SetModified(1);
        ASSERT_TRUE(Document().WriteToUnit());
        Reload();
        ASSERT_EQ(Document().GetSong(slot)->GetPath(), path);
    }

    void ExpectAnotherSongsFileInAnySpelling() {
        for (const char* spelling :
             {"/corvane/qm/db/000/0004.q3r", "/CORVANE/QM/DB/000/0004.q3r", "/CORVANE/QM//DB/000/./0004.q3r"}) {
            SCOPED_TRACE(spelling);
            RestoreCard();
            CSongX* epsilon = Document().GetSong(4).get();
            for (int kind : {CDocX::LIST_SONGS, CDocX::LIST_RHYTHM, CDocX::LIST_USER, CDocX::LIST_BEST})
                Document().EraseFromList(kind, epsilon);
            epsilon->Clear();
            gbxtest::WriteText(OnCard("000/0004.Q3R"), "another file");
            Name(1, spelling);
            env.textDialog.shown.clear();
            const auto image = CardImage();
            const std::map<int, std::string> slots = UsedSlots();
            ASSERT_EQ(slots.count(4), 0u);
            Document().SetSaveMemory(true);
            EXPECT_FALSE(Document().ImportFiles({Source("Song.wav")}));
            EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to import."});
            EXPECT_TRUE(CardImage() == image) << "the card was changed";
            Reload();
            EXPECT_EQ(UsedSlots(), slots);
        }

        // Slot 3 names slot 1's 0001.MP3 as 0001.mp3 (and its companions as slot 1's own); where
        // the spellings are two files, 0001.mp3 is one of its own.
        const std::vector<uint8_t> upper = {'m', 'p', '3', '1'};
        const std::vector<uint8_t> lower = cardMounted ? upper : std::vector<uint8_t>{'l', 'o', 'w', 'e', 'r'};
        for (const int deleted : {1, 3}) {
            SCOPED_TRACE("delete " + std::to_string(deleted));
            RestoreCard();
            if (!cardMounted) gbxtest::WriteBytes(OnCard("000/0001.mp3"), lower);
            Name(3, "/CORVANE/QM/DB/000/0001.mp3");
            std::map<int, std::string> expected = UsedSlots();
            expected.erase(deleted);
            env.textDialog.shown.clear();
            EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(deleted).get()}));
            EXPECT_EQ(Messages(), std::vector<std::string>());
            EXPECT_EQ(cardtest::ReadFile(OnCard("000/0001.MP3")), upper);
            EXPECT_EQ(cardtest::ReadFile(OnCard("000/0001.mp3")), lower);
            EXPECT_TRUE(fs::exists(OnCard("000/0001.Q3I")));
            Reload();
            EXPECT_EQ(UsedSlots(), expected);
        }
        // Both in one call: each name's file goes (one file where the spellings are one), and the
        // deletion answers OK: on FAT through FUSE the second spelling finds the file already gone,
        // which is no cause for "Failed to delete."
        RestoreCard();
        if (!cardMounted) gbxtest::WriteBytes(OnCard("000/0001.mp3"), lower);
        Name(3, "/CORVANE/QM/DB/000/0001.mp3");
        std::map<int, std::string> expected = UsedSlots();
        expected.erase(1);
        expected.erase(3);
        env.textDialog.shown.clear();
        EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(1).get(), Document().GetSong(3).get()}));
        EXPECT_EQ(Messages(), std::vector<std::string>());
        EXPECT_FALSE(fs::exists(OnCard("000/0001.MP3")));
        EXPECT_FALSE(fs::exists(OnCard("000/0001.mp3")));
        EXPECT_FALSE(fs::exists(OnCard("000/0001.Q3I")));
        Reload();
        EXPECT_EQ(UsedSlots(), expected);
    }
};

TEST_F(CardSpellingTest, AFileThatTheDatabaseNamesInAnotherLetterCaseIsAnotherSongsFile) {
    ExpectAnotherSongsFileInAnySpelling();
}

// A file that is another song's file under another name (a second link here, as a short name is
// on FAT through the kernel's driver) is that song's file too: deleting the song whose record
// names it keeps it.
TEST_F(CardSpellingTest, AFileThatIsAnotherSongsFileUnderAnotherNameIsKept) {
    fs::create_hard_link(OnCard("000/0001.MP3"), OnCard("000/0009.MP3"));
    Name(3, "/CORVANE/QM/DB/000/0009.MP3");
    env.textDialog.shown.clear();
    EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(3).get()}));
    EXPECT_EQ(Messages(), std::vector<std::string>());
    EXPECT_TRUE(fs::exists(OnCard("000/0009.MP3")));
    EXPECT_EQ(cardtest::ReadFile(OnCard("000/0001.MP3")), (std::vector<uint8_t>{'m', 'p', '3', '1'}));
    Reload();
    EXPECT_FALSE(Document().GetSong(3)->IsUsed());
    EXPECT_TRUE(Document().GetSong(1)->IsUsed());
}

TEST_F(CardSpellingTest, AFileThatTheDatabaseNamesInAnotherLetterCaseIsAnotherSongsFileOnAFat16Card) {
    std::string why;
    const std::unique_ptr<gbxtest::CFatImage> image = MountFat16Card(why);
    if (!image) GTEST_SKIP() << why;
    ExpectAnotherSongsFileInAnySpelling();
    Document().Reset();
    EXPECT_TRUE(image->Unmount());
}

// A FIFO (without a writer) or a folder chosen or dropped for import is refused with "Unsupported
// file format." before any file is opened: the import never waits for a writer that does not
// come, and the card is as it was. (An open of the FIFO would hold the user-interface thread for
// ever, with no window and no Cancel.)
TEST_F(CardRunsTest, AFifoOrAFolderChosenForImportIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(Source("pipe.wav").c_str(), 0600), 0);
    fs::create_directory(Source("folder.wav"));
    fs::create_symlink(Source("pipe.wav"), Source("link to pipe.mp3"));
    for (const char* name : {"pipe.wav", "folder.wav", "link to pipe.mp3"}) {
        SCOPED_TRACE(name);
        RestoreCard();
        const auto image = CardImage();
        gbxtest::FifoReleaser releaser(Source("pipe.wav"), 10000);
        EXPECT_FALSE(Document().ImportFiles(Sources({"Song.wav", name})));
        EXPECT_FALSE(releaser.Stop()) << "the import waited for a writer";
        EXPECT_EQ(Messages(), std::vector<std::string>{"Unsupported file format."});
        EXPECT_TRUE(CardImage() == image) << "the card was changed";
    }
}

// A WAV file longer than one Voxa file holds (10 hours of 8-bit mono, which encoding makes 16-bit
// stereo) is refused with "Unsupported file format." before anything is written, instead of
// failing after a long encoding.
TEST_F(CardRunsTest, AWavFileTooLongForOneVoxaFileIsRefusedUpFront) {
    const uint32_t frames = 44100u * 36000u;
    const uint32_t dataBytes = frames;
    std::vector<uint8_t> header;
    const auto text = [&header](const char* four) { header.insert(header.end(), four, four + 4); };
    const auto word = [&header](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    text("RIFF");
    word(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    word(16, 4);
    word(1, 2);  // PCM
    word(1, 2);  // mono
    word(44100, 4);
    word(44100, 4);
    word(1, 2);
    word(8, 2);
    text("data");
    word(dataBytes, 4);
    const std::string longWav = Source("ten hours.wav");
    gbxtest::WriteBytes(longWav, header);
    fs::resize_file(longWav, header.size() + dataBytes);  // silence, sparse

    const auto image = CardImage();
    EXPECT_FALSE(Document().ImportFiles({Source("mono.wav"), longWav}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unsupported file format."});
    EXPECT_TRUE(CardImage() == image);
    EXPECT_EQ(progress.Count("Begin"), 0);

    CAudioTransfer transfer(Document().GetVolume());
    EXPECT_TRUE(transfer.IsTooLongToEncode(longWav));
    EXPECT_FALSE(transfer.IsTooLongToEncode(Source("mono.wav")));
    env.textDialog.shown.clear();
    EXPECT_EQ(transfer.ImportFile(longWav, OnCard("000/0005.Q3R"), true), CAudioTransfer::FAILED);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unsupported file format."});
    EXPECT_FALSE(fs::exists(OnCard("000/0005.Q3R")));
}

// The modes now of the entries named, by their paths below the card root (0 for one that is gone).
std::map<std::string, mode_t> ModesNow(const std::string& root, const std::vector<std::string>& entries) {
    std::map<std::string, mode_t> modes;
    for (const std::string& entry : entries) {
        struct stat info {};
        modes[entry] = lstat((root + "/" + entry).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    return modes;
}

// Every folder below the card root (itself included) at folderMode and every file at fileMode, as
// another tool leaves them; answers each entry's mode by its path.
std::map<std::string, mode_t> SetModesBelow(const std::string& root, mode_t folderMode, mode_t fileMode) {
    std::vector<std::string> entries = {"."};
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        fs::permissions(it->path(), fs::perms(it->is_directory() ? folderMode : fileMode));
        entries.push_back(fs::relative(it->path(), root).string());
    }
    fs::permissions(root, fs::perms(folderMode));
    return ModesNow(root, entries);
}

// The entries of a map of modes.
std::vector<std::string> Entries(const std::map<std::string, mode_t>& modes) {
    std::vector<std::string> entries;
    for (const auto& entry : modes) entries.push_back(entry.first);
    return entries;
}

// An operation that fails or is refused changes the mode of no folder and no file: the card's
// folders stay at 0755 and its files at 0644, whether the import is refused before it starts,
// its copy fails or the save at its end is refused for room, and when a save is refused for room
// while a new song's icon file waits. An import that goes ahead leaves the song folder that was
// there as it was too; only a folder that it makes itself gets the open mode. (An import that made
// its song folder writable for all before its copy would leave it so whatever became of the copy.)
TEST_F(CardRunsTest, AnOperationThatFailsOrIsRefusedChangesNoFoldersMode) {
    cardtest::CFixedDiskSpace space;
    platform::SetDiskSpaceSource(&space);
    // No room at all: a save one file at a time needs room for its journal alone.
    const auto roomGoes = [&space] { space.figures.freeBytes = 0; };
    const struct {
        const char* what;
        std::function<bool()> run;
        std::vector<std::string> messages;
    } cases[] = {
        {"an import refused for room",
         [&] {
             roomGoes();
             return Document().ImportFiles({Source("plain.mp3")});
         },
         {"Insufficient free space on the unit."}},
        {"an import whose copy fails",
         [&] {
             progress.hookAt = 1;
             progress.hook = [this] { fs::create_directories(OnCard("000/0005.mp3/in-the-way")); };
             return Document().ImportFiles({Source("plain.mp3")});
         },
         {"Failed to import."}},
        {"an import whose save at the end is refused for room",
         [&] {
             progress.hookAt = 1;
             progress.hook = roomGoes;
             return Document().ImportFiles({Source("plain.mp3")});
         },
         {"Insufficient free space on the unit.", "Failed to write to the unit."}},
        {"a save refused for room while a new song's icon file waits",
         [&] {
             gbxtest::WriteBytes(OnCard("000/0005.mp3"), gbxtest::ReadBytes(Source("plain.mp3")));
             Document().AllocateSlot();
             Document().AddNewSong(Document().FillNewSong(5, OnCard("000/0005.mp3")), CDocX::LIST_SONGS);
             roomGoes();
             return Document().WriteToUnit();
         },
         {"Insufficient free space on the unit.", "Failed to write to the unit."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreCard();
        Document().SetSaveMemory(false);
        space.figures = cardtest::CFixedDiskSpace().figures;
        progress.hookAt = 0;
        progress.pumps = 0;
        const auto modes = SetModesBelow(env.CardDrive(), 0755, 0644);
        EXPECT_FALSE(c.run());
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(ModesNow(env.CardDrive(), Entries(modes)), modes);
    }
    progress.hookAt = 0;

    // Imports that go ahead: into folder 000, which is there, and into folder 001, which it makes.
    RestoreCard();
    space.figures = cardtest::CFixedDiskSpace().figures;
    SetModesBelow(env.CardDrive(), 0755, 0644);
    fs::remove_all(OnCard("001"));
    FillSlotsUntil(100);
    ASSERT_TRUE(Document().WriteToUnit());
    EXPECT_TRUE(Document().ImportFiles(Sources({"plain.mp3", "tagged.mp3"})));
    EXPECT_EQ(Messages(), std::vector<std::string>());
    ASSERT_TRUE(fs::exists(OnCard("001/0100.mp3")));
    const std::map<std::string, mode_t> folders = {{"CORVANE/QM/DB/000", 0755}, {"CORVANE/QM/DB/001", 0777}};
    EXPECT_EQ(ModesNow(env.CardDrive(), Entries(folders)), folders);
    platform::SetDiskSpaceSource(nullptr);
}

// The card folders that a link may take the place of, from the card root; 000 holds songs of the
// database, 002 none.
const char* const kLinkedFolders[] = {"CORVANE", "CORVANE/QM", "CORVANE/QM/DB", "CORVANE/QM/DB/000"};

class CardLinksTest : public CardRunsTest {
protected:
    // The card folder moved off the card, a symbolic link to it in its place; files there read-only
    // to others, as a user's own are.
    void LinkOffTheCard(const std::string& folder) {
        const std::string onCard = env.CardDrive() + "/" + folder;
        fs::remove_all(elsewhere);
        fs::create_directories(fs::path(elsewhere).parent_path());
        fs::rename(onCard, elsewhere);
        for (const std::string& file : FilesBelow(elsewhere)) fs::permissions(elsewhere + "/" + file, fs::perms(0640));
        fs::permissions(elsewhere, fs::perms(0750));
        fs::create_directory_symlink(elsewhere, onCard);
    }
    // Connects as the view does and answers whether the card stayed connected.
    bool ConnectAsTheViewDoes() {
        Document().Reset();
        env.Connect();
        CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
        return Document().IsConnected();
    }

    const std::string elsewhere = env.Dir().File("elsewhere/folder");
};

// A card whose CORVANE, QM or DB folder, or a song folder its database uses, is a link or another
// file system is refused at connect as a damaged card: nothing is read through it, nothing on the
// card is removed or emptied because of it, and what it leads to stays as it is.
TEST_F(CardLinksTest, ALinkOrAnotherFileSystemInACardFoldersPlaceRefusesTheCard) {
    for (const char* folder : kLinkedFolders) {
        SCOPED_TRACE(folder);
        RestoreCard();
        LinkOffTheCard(folder);
        const auto card = CardImage();
        const auto outside = EntriesBelow(elsewhere);
        EXPECT_FALSE(ConnectAsTheViewDoes());
        EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to read from the unit."});
        EXPECT_TRUE(Document().IsRefusedVolume(env.CardDrive()));
        EXPECT_EQ(Document().GetSlotCount(), 0);
        EXPECT_TRUE(CardImage() == card);
        EXPECT_EQ(EntriesBelow(elsewhere), outside);
        CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::DRIVE_REMOVED, env.CardDrive()));
    }

    // A song folder that no song of the database uses is no matter of the database.
    RestoreCard();
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, OnCard("002"));
    EXPECT_TRUE(ConnectAsTheViewDoes());
    EXPECT_EQ(UsedSlots(), PristineSlots());

    // Another file system mounted on a song folder (its song's files gone from below it).
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    RestoreCard();
    for (const std::string& file : FilesBelow(OnCard("001"))) fs::remove(OnCard("001/" + file));
    gbxtest::CFatImage image(env.Dir().File("other.img"), "OTHER", "16M");
    ASSERT_TRUE(image.IsMade());
    struct stat card {
    }, mounted{};
    if (image.Mount(OnCard("001")) != 0 || stat(env.CardDrive().c_str(), &card) != 0
        || stat(OnCard("001").c_str(), &mounted) != 0 || card.st_dev == mounted.st_dev)
        GTEST_SKIP() << "fusefat cannot mount here";
    gbxtest::WriteText(OnCard("001/NOTES.TXT"), "another file system's");
    const auto before = EntriesBelow(OnCard("001"));
    EXPECT_FALSE(ConnectAsTheViewDoes());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to read from the unit."});
    EXPECT_EQ(EntriesBelow(OnCard("001")), before);
    EXPECT_TRUE(image.Unmount());
    CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::DRIVE_REMOVED, env.CardDrive()));

    // Another file system mounted on the database folder, holding the database (the card's own
    // folder below it empty, as a mount needs).
    RestoreCard();
    for (const auto& entry : fs::directory_iterator(env.DatabaseFolder())) fs::remove_all(entry.path());
    gbxtest::CFatImage database(env.Dir().File("database.img"), "OTHER", "16M");
    ASSERT_TRUE(database.IsMade());
    if (database.Mount(env.DatabaseFolder()) != 0 || stat(env.DatabaseFolder().c_str(), &mounted) != 0
        || card.st_dev == mounted.st_dev)
        GTEST_SKIP() << "fusefat cannot mount here";
    CopyBytesBelow(pristine + "/CORVANE/QM/DB", env.DatabaseFolder());
    const auto itsDatabase = EntriesBelow(env.DatabaseFolder());
    EXPECT_FALSE(ConnectAsTheViewDoes());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to read from the unit."});
    EXPECT_EQ(EntriesBelow(env.DatabaseFolder()), itsDatabase);
    EXPECT_TRUE(database.Unmount());
    CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::DRIVE_REMOVED, env.CardDrive()));
}

// A link that takes a folder's place after the connect: a save, an import and a deletion each
// fail with their own message and change nothing, on the card or where the link leads: no file's
// bytes and no file's mode (the card's files are 0644, as another tool leaves them, so that a
// database file made writable for all by a deletion or an import on its way to failing shows).
TEST_F(CardLinksTest, ALinkThatAppearsAfterTheConnectFailsTheOperationAndChangesNothing) {
    const char kSaveFailed[] = "Failed to write to the unit.";
    const struct {
        const char* what;
        std::function<bool()> run;
        const char* songFolderMessage;  // with 000 linked; the others fail the first save
    } operations[] = {
        {"a save of every song",
         [this] {
             for (int slot : {0, 1, 2, 3, 4, 6, 125}) Document().MarkChanged(Document().GetSong(slot).get());
             return Document().WriteToUnit();
         },
         kSaveFailed},
        {"a save of one title",
         [this] {
             Document().GetSong(1)->SetTitle("Renamed");
             Document().MarkChanged(Document().GetSong(1).get());
             return Document().WriteToUnit();
         },
         kSaveFailed},
        {"an import",
         [this] {
             Document().SetSaveMemory(false);
             return Document().ImportFiles({Source("Song.wav")});
         },
         "Failed to import."},
        {"a deletion", [this] { return Document().DeleteSongs({Document().GetSong(0).get()}); }, "Failed to delete."},
    };
    for (const char* folder : kLinkedFolders) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(folder) + ", " + operation.what);
            RestoreCard();
            LinkOffTheCard(folder);
            for (const std::string& file : FilesBelow(env.CardDrive()))
                fs::permissions(env.CardDrive() + "/" + file, fs::perms(0644));
            const auto card = EntriesBelow(env.CardDrive());
            const auto outside = EntriesBelow(elsewhere);
            const bool songFolder = std::string(folder) == "CORVANE/QM/DB/000";
            EXPECT_FALSE(operation.run());
            EXPECT_EQ(Messages(), std::vector<std::string>{songFolder ? operation.songFolderMessage : kSaveFailed});
            EXPECT_EQ(EntriesBelow(env.CardDrive()), card);
            EXPECT_EQ(EntriesBelow(elsewhere), outside);
            EXPECT_TRUE(fs::is_symlink(env.CardDrive() + "/" + folder));
            // With the folder back, the card is as it was.
            fs::remove(env.CardDrive() + "/" + folder);
            fs::rename(elsewhere, env.CardDrive() + "/" + folder);
            Reload();
            EXPECT_EQ(UsedSlots(), PristineSlots());
        }
    }
}

// The two kinds of damage in a folder's place that are not links.
const struct {
    const char* what;
    std::function<void(const std::string&)> make;
} kFilesInAFoldersPlace[] = {
    {"a regular file", [](const std::string& path) { gbxtest::WriteText(path, "damage"); }},
    {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
};

// A regular file or a FIFO in the place of song folder 000 (damage, not a link) does not refuse
// the card: the songs of that folder are listed without their files (titled by their names),
// every other song can be edited and deleted, and an import into that folder fails with its own
// message and changes nothing. A title saved there cannot be kept (no icon file can be written
// into a file), and the save goes on with the rest. The FIFO is never opened.
TEST_F(CardLinksTest, AFileOrAFifoInASongFoldersPlaceReadsAsAMissingFolder) {
    std::map<int, std::string> listed = {
        {0, "/CORVANE/QM/DB/000/0000.WAV | 0000 | Ann | One | 1"},
        {1, "/CORVANE/QM/DB/000/0001.MP3 | 0001 | Bob | Two | 3"},
        {2, "/CORVANE/QM/DB/000/0002.WAV | 0002 | ~RHYTHM | ~RHYTHM | 1"},
        {3, "/CORVANE/QM/DB/000/0003.Q3R | 0003 | Ann | One | 4"},
        {4, "/CORVANE/QM/DB/000/0004.WAV | 0004 | Eve | One | 1"},
        {6, "/CORVANE/QM/DB/000/0006.MP3 | 0006 | ~USER | ~USER | 3"},
        {125, PristineSlots().at(125)},
    };
    const auto retitle = [this](int slot) {
        Document().GetSong(slot)->SetTitle("Renamed");
        Document().MarkChanged(Document().GetSong(slot).get());
        return Document().WriteToUnit();
    };
    const struct {
        const char* what;
        std::function<bool()> run;
        std::vector<std::string> messages;  // none: it succeeds
        std::function<void(std::map<int, std::string>&)> change;
    } operations[] = {
        {"an import into slot 5, in that folder",
         [this] { return Document().ImportFiles({Source("plain.mp3")}); },
         {"Failed to import."},
         nullptr},
        {"a save of a title in that folder", [retitle] { return retitle(0); }, {}, nullptr},
        {"a deletion of a song in that folder",
         [this] { return Document().DeleteSongs({Document().GetSong(0).get()}); },
         {},
         [](std::map<int, std::string>& slots) { slots.erase(0); }},
        {"a save of a title in another folder",
         [retitle] { return retitle(125); },
         {},
         [](std::map<int, std::string>& slots) {
             slots[125] = "/CORVANE/QM/DB/001/0125.MP3 | Renamed | Bob | Three | 3";
         }},
        {"a deletion in another folder",
         [this] { return Document().DeleteSongs({Document().GetSong(125).get()}); },
         {},
         [](std::map<int, std::string>& slots) { slots.erase(125); }},
    };
    const std::string damaged = "CORVANE/QM/DB/000";
    for (const auto& kind : kFilesInAFoldersPlace) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(kind.what) + ", " + operation.what);
            RestoreCard();
            fs::remove_all(OnCard("000"));
            kind.make(OnCard("000"));
            const auto before = EntriesBelow(env.CardDrive());
            EXPECT_TRUE(ConnectAsTheViewDoes());
            EXPECT_EQ(Messages(), std::vector<std::string>());
            EXPECT_EQ(UsedSlots(), listed);
            const bool succeeds = operation.messages.empty();
            EXPECT_EQ(operation.run(), succeeds);
            EXPECT_EQ(Messages(), operation.messages);
            if (!succeeds) {
                EXPECT_EQ(EntriesBelow(env.CardDrive()), before);
            }
            EXPECT_EQ(EntriesBelow(env.CardDrive()).at(damaged), before.at(damaged));
            std::map<int, std::string> expected = listed;
            if (operation.change) operation.change(expected);
            EXPECT_TRUE(ConnectAsTheViewDoes());
            EXPECT_EQ(UsedSlots(), expected);
        }
    }
}

// One song's folder a file (song 125's, 001): after an edit of that song, every later operation
// of the session still works, on one card that nothing restores between them: the save of that
// edit, a title saved in another folder, a deletion, an import, and Yes to the question at close,
// then a deletion of that song itself. The edits of the song there cannot be kept (no icon file
// can be written into a file): the saves pass it over and do not fail for it, else its first edit
// would make every later save fail with "Failed to write to the unit.", and so the deletion, the
// import and the Yes at close.
TEST_F(CardLinksTest, ASongFolderThatIsAFileCostsNoOtherEdit) {
    for (const auto& kind : kFilesInAFoldersPlace) {
        SCOPED_TRACE(kind.what);
        RestoreCard();
        fs::remove_all(OnCard("001"));
        kind.make(OnCard("001"));
        const auto damage = EntriesBelow(env.DatabaseFolder()).at("001");
        ASSERT_TRUE(ConnectAsTheViewDoes());
        std::map<int, std::string> expected = PristineSlots();
        expected[125] = "/CORVANE/QM/DB/001/0125.MP3 | 0125 | Bob | Three | 3";
        EXPECT_EQ(UsedSlots(), expected);
        CSongX* there = Document().GetSong(125).get();

        there->SetTitle("Renamed there");
        there->SetProtected(true);
        Document().MarkChanged(there);
        EXPECT_TRUE(Document().WriteToUnit());
        EXPECT_FALSE(Document().NeedsSaving());
        Document().GetSong(1)->SetTitle("Beta renamed");
        Document().MarkChanged(Document().GetSong(1).get());
        EXPECT_TRUE(Document().WriteToUnit());
        EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(0).get()}));
        Document().SetSaveMemory(false);
        EXPECT_TRUE(Document().ImportFiles({Source("plain.mp3")}));  // into slot 0, folder 000
        there->SetTitle("Renamed again");
        Document().MarkChanged(there);
        Document().GetSong(2)->SetTitle("Gamma renamed");
        Document().MarkChanged(Document().GetSong(2).get());
        env.textDialog.answers = {kYes};
        EXPECT_TRUE(Document().AskSaveChanges());
        EXPECT_EQ(Messages(), std::vector<std::string>{"Save changes to the database file?"});
        EXPECT_FALSE(Document().NeedsSaving());

        expected[0] = "/CORVANE/QM/DB/000/0000.mp3 | plain |  |  | 3";
        expected[1] = "/CORVANE/QM/DB/000/0001.MP3 | Beta renamed | Bob | Two | 3";
        expected[2] = "/CORVANE/QM/DB/000/0002.WAV | Gamma renamed | ~RHYTHM | ~RHYTHM | 1";
        ASSERT_TRUE(ConnectAsTheViewDoes());
        EXPECT_EQ(UsedSlots(), expected);
        env.textDialog.shown.clear();
        EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(125).get()}));
        EXPECT_EQ(Messages(), std::vector<std::string>());
        expected.erase(125);
        ASSERT_TRUE(ConnectAsTheViewDoes());
        EXPECT_EQ(UsedSlots(), expected);
        EXPECT_EQ(EntriesBelow(env.DatabaseFolder()).at("001"), damage);
    }
}

// A regular file or a FIFO in the place of CORVANE, QM or DB itself leaves no place for the
// database: the card is refused at connect as a damaged one ("Failed to read from the unit."), as
// a link there is, and nothing on it changes. Connected, it would be an empty card whose saves and
// imports fail.
TEST_F(CardLinksTest, AFileOrAFifoInPlaceOfTheDatabaseFolderRefusesTheCard) {
    for (const char* folder : {"CORVANE", "CORVANE/QM", "CORVANE/QM/DB"}) {
        for (const auto& kind : kFilesInAFoldersPlace) {
            SCOPED_TRACE(std::string(folder) + ", " + kind.what);
            RestoreCard();
            fs::remove_all(env.CardDrive() + "/" + folder);
            kind.make(env.CardDrive() + "/" + folder);
            const auto card = EntriesBelow(env.CardDrive());
            EXPECT_FALSE(ConnectAsTheViewDoes());
            EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to read from the unit."});
            EXPECT_TRUE(Document().IsRefusedVolume(env.CardDrive()));
            EXPECT_EQ(EntriesBelow(env.CardDrive()), card);
            CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::DRIVE_REMOVED, env.CardDrive()));
        }
    }
}

}  // namespace

namespace {

// A FAT32 card through FUSE answers statfs with 0 blocks. That tells nothing of its room: a save
// of a changed title writes its icon file, an import and an export onto such a volume go ahead:
// none is refused as if the card could not be asked.
TEST_F(CardRunsTest, AFat32CardThatTellsNoSpaceTakesEditsImportsAndExports) {
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    for (const int fatBits : {32, 16}) {
        SCOPED_TRACE("FAT" + std::to_string(fatBits));
        Document().Reset();
        fs::remove_all(env.CardDrive());
        fs::create_directories(env.CardDrive());
        gbxtest::CFatImage image(env.Dir().File("card.img"), "QM-3", "40M", fatBits);
        ASSERT_TRUE(image.IsMade());
        if (image.Mount(env.CardDrive()) != 0) GTEST_SKIP() << "fusefat cannot mount here";
        const std::string out = env.Dir().File("out");
        fs::create_directories(out);
        gbxtest::CFatImage outImage(env.Dir().File("out.img"), "OUT", "40M", fatBits);
        ASSERT_TRUE(outImage.IsMade());
        if (outImage.Mount(out) != 0) GTEST_SKIP() << "fusefat cannot mount here";
        CopyBytesBelow(pristine, env.CardDrive());
        Reload();
        ASSERT_EQ(UsedSlots(), PristineSlots());
        env.textDialog.shown.clear();

        Document().GetSong(1)->SetTitle("Renamed");
        Document().MarkChanged(Document().GetSong(1).get());
        EXPECT_TRUE(Document().WriteToUnit());
        Document().SetSaveMemory(true);
        EXPECT_TRUE(Document().ImportFiles({Source("Song.wav")}));
        EXPECT_TRUE(Document().ImportFiles({Source("tagged.mp3")}));
        env.directoryDialog.answer = 0;
        env.directoryDialog.chosen = out;
        EXPECT_TRUE(Document().ExportSongs({Document().GetSong(3).get(), Document().GetSong(1).get()}));
        EXPECT_TRUE(Document().DeleteSongs({Document().GetSong(0).get()}));
        EXPECT_EQ(Messages(), std::vector<std::string>());
        EXPECT_EQ(fs::file_size(out + "/0003.WAV"), 2u * 2 * 160 + 46);
        EXPECT_EQ(gbxtest::ReadBytes(out + "/0001.MP3"), (std::vector<uint8_t>{'m', 'p', '3', '1'}));
        EXPECT_EQ(gbxtest::ReadBytes(OnCard("000/0007.mp3")), gbxtest::ReadBytes(Source("tagged.mp3")));
        EXPECT_FALSE(fs::exists(OnCard("000/0000.WAV")));
        EXPECT_FALSE(fs::exists(OnCard("000/0000.Q3I")));

        Reload();
        std::map<int, std::string> expected = PristineSlots();
        expected.erase(0);
        expected[1] = "/CORVANE/QM/DB/000/0001.MP3 | Renamed | Bob | Two | 3";
        expected[5] = "/CORVANE/QM/DB/000/0005.Q3R | Song |  |  | 4";
        expected[7] = "/CORVANE/QM/DB/000/0007.mp3 | Tagged Title | Tag Artist | Tag Album | 3";
        EXPECT_EQ(UsedSlots(), expected);
        Document().Reset();
        EXPECT_TRUE(outImage.Unmount());
        EXPECT_TRUE(image.Unmount());
        fs::remove_all(out);
    }
}

}  // namespace

namespace {

// Fills a FAT card through FUSE, whose driver cuts no file short but empties one: files of
// 1 MiB while they fit, then the rest in files of 4 KiB, which give room back one by one.
constexpr int64_t kTopUpBytes = 4096;

bool WriteZeros(const std::string& path, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::vector<char> zeros(size, 0);
    const ssize_t put = write(fd, zeros.data(), size);
    return close(fd) == 0 && put == static_cast<ssize_t>(size);
}

std::string TopUpFile(const std::string& folder, int i) { return folder + GT::FormatString("/TOP%04d.BIN", i); }

void TopUp(const std::string& folder) {
    for (int i = 0;; ++i)
        if (!fs::exists(TopUpFile(folder, i)) && !WriteZeros(TopUpFile(folder, i), kTopUpBytes)) return;
}

void FillVolume(const std::string& folder) {
    for (int i = 0;; ++i) {
        const std::string file = folder + GT::FormatString("/FILL%04d.BIN", i);
        if (!WriteZeros(file, size_t(1) << 20)) {
            fs::resize_file(file, 0);
            fs::remove(file);
            break;
        }
    }
    TopUp(folder);
}

void GiveRoom(const std::string& folder, int64_t room) {
    for (int i = 0; room > 0; ++i)
        if (fs::exists(TopUpFile(folder, i)) && fs::file_size(TopUpFile(folder, i)) == uint64_t(kTopUpBytes)) {
            fs::remove(TopUpFile(folder, i));
            room -= kTopUpBytes;
        }
}

// A nearly full FAT card through FUSE: an import or a save that runs out of room fails with its
// own message and leaves nothing cut or half-written on the card, and the card still reads.
// FAT32 there answers statfs with 0 blocks, so only the writes meet the shortage (with EPERM);
// FAT16 tells its room, which the checks ask first. A save with room for the journal of its
// files goes through on both: the database files are written over in place, which takes no room.
// (It would fail were the way one file at a time to need a copy of the largest file, or FAT32's
// EPERM not taken for a lack of room.)
class NearlyFullFatCardTest : public CardRunsTest, public ::testing::WithParamInterface<int> {};

TEST_P(NearlyFullFatCardTest, RefusesWhatDoesNotFitAndStaysWhole) {
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    const bool roomKnown = GetParam() == 16;
    const std::string full = "Insufficient free space on the unit.", importFailed = "Failed to import.",
                      writeFailed = "Failed to write to the unit.";
    const struct {
        const char* what;
        int64_t room;
        std::function<bool()> run;
        std::vector<std::string> messages;  // where the room cannot be told
        std::vector<std::string> known;     // where it can
        bool done = false;
    } cases[] = {
        {"a WAV file encoded",
         32 * 1024,
         [this] {
             Document().SetSaveMemory(true);
             return Document().ImportFiles({Source("Song.wav")});
         },
         {importFailed},
         {full}},
        {"a WAV file copied",
         32 * 1024,
         [this] {
             Document().SetSaveMemory(false);
             return Document().ImportFiles({Source("Song.wav")});
         },
         {importFailed},
         {full}},
        {"an MP3 file",
         8 * 1024,
         [this] { return Document().ImportFiles({Source("plain.mp3")}); },
         {importFailed},
         {full}},
        // The database that no longer names the song is written first: its file stays.
        {"a deletion on a full card",
         0,
         [this] { return Document().DeleteSongs({Document().GetSong(1).get()}); },
         {writeFailed},
         {full}},
        {"a save of a title on a full card",
         0,
         [this] {
             Document().GetSong(1)->SetTitle("Renamed");
             Document().MarkChanged(Document().GetSong(1).get());
             return Document().WriteToUnit();
         },
         {writeFailed},
         {full, writeFailed}},
        // Room for the journal, not for an icon file beside the card's spare mebibyte: where the
        // room can be told the save is refused whole, the database unwritten too; where it cannot,
        // the save writes all of itself.
        {"a save of a title and an artist with room for the journal only",
         64 * 1024,
         [this] {
             Document().GetSong(1)->SetTitle("Renamed");
             Document().GetSong(1)->SetArtist("Another");
             Document().MarkChanged(Document().GetSong(1).get());
             Document().SetModified(1);
             return Document().WriteToUnit();
         },
         {},
         {full, writeFailed},
         !roomKnown},
        // Last: it changes the card.
        {"a save of a new album",
         64 * 1024,
         [this] {
             Document().GetSong(0)->SetAlbum("Another");
             Document().SetModified(1);
             return Document().WriteToUnit();
         },
         {},
         {},
         true},
    };
    Document().Reset();
    fs::remove_all(env.CardDrive());
    fs::create_directories(env.CardDrive());
    gbxtest::CFatImage image(env.Dir().File("card.img"), "QM-3", roomKnown ? "12M" : "34M", GetParam());
    ASSERT_TRUE(image.IsMade());
    if (image.Mount(env.CardDrive()) != 0) GTEST_SKIP() << "fusefat cannot mount here";
    CopyBytesBelow(pristine, env.CardDrive());
    FillVolume(env.CardDrive());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& file : FilesBelow(env.DatabaseFolder()))
            if (!fs::exists(pristine + "/CORVANE/QM/DB/" + file)) fs::remove(OnCard(file));
        TopUp(env.CardDrive());
        GiveRoom(env.CardDrive(), c.room);
        Reload();
        env.textDialog.shown.clear();
        const auto before = FolderImage(env.DatabaseFolder());
        const auto pristineSlots = PristineSlots();
        EXPECT_EQ(c.run(), c.done);
        EXPECT_EQ(Messages(), roomKnown ? c.known : c.messages);
        if (c.done) {
            const auto changed = UsedSlots();
            Reload();
            EXPECT_EQ(UsedSlots(), changed);
            EXPECT_NE(UsedSlots(), pristineSlots);
            EXPECT_EQ(FilesBelow(env.DatabaseFolder()).size(), before.size());
            continue;
        }
        EXPECT_TRUE(FolderImage(env.DatabaseFolder()) == before) << "the card was changed";
        Reload();
        EXPECT_EQ(UsedSlots(), pristineSlots);
    }
    Document().Reset();
    EXPECT_TRUE(image.Unmount());
}

INSTANTIATE_TEST_SUITE_P(Fat, NearlyFullFatCardTest, ::testing::Values(32, 16),
                         [](const ::testing::TestParamInfo<int>& info) { return "Fat" + std::to_string(info.param); });

// An export onto a nearly full FAT32 volume through FUSE (0 blocks in statfs, so only the write
// meets the shortage) fails with its own message and leaves no part of the file there.
TEST_F(CardRunsTest, AnExportOntoANearlyFullFat32VolumeLeavesNoPartOfTheFile) {
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    Document().SetSaveMemory(true);
    ASSERT_TRUE(Document().ImportFiles({Source("Song.wav"), Source("tagged.mp3")}));
    const std::string out = env.Dir().File("out");
    fs::create_directories(out);
    gbxtest::CFatImage outImage(env.Dir().File("out.img"), "OUT", "34M", 32);
    ASSERT_TRUE(outImage.IsMade());
    if (outImage.Mount(out) != 0) GTEST_SKIP() << "fusefat cannot mount here";
    FillVolume(out);
    env.directoryDialog.answer = 0;
    env.directoryDialog.chosen = out;
    for (const int slot : {5, 7}) {
        SCOPED_TRACE(slot);
        env.textDialog.shown.clear();
        TopUp(out);
        GiveRoom(out, 8 * 1024);
        const std::vector<std::string> before = FilesBelow(out);
        EXPECT_FALSE(Document().ExportSongs({Document().GetSong(slot).get()}));
        EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to export."});
        EXPECT_EQ(cardtest::FilesBelowOnceReleased(out), before);
    }
    EXPECT_TRUE(outImage.Unmount());
}

}  // namespace

namespace {

// A FAT16 card through FUSE tells its room: with room for the name table's new copy but not for
// a whole new set, or for less than that copy (the journal holds the new copies packed), a save
// replaces the changed files one at a time on the card itself, written over in place after their
// journal, and answers OK; with room for no journal at all it is refused before anything, the icon
// file too, is written.
TEST_F(CardRunsTest, AFat16CardTooFullForANewSetIsSavedOneFileAtATime) {
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    const struct {
        int64_t room;
        bool saved;
    } cases[] = {{2072576, true}, {2000896, true}, {1048576 + 65536, true}, {2048, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("room " + std::to_string(c.room));
        Document().Reset();
        fs::remove_all(env.CardDrive());
        fs::create_directories(env.CardDrive());
        gbxtest::CFatImage image(env.Dir().File("card.img"), "QM-3", "12M", 16);
        ASSERT_TRUE(image.IsMade());
        if (image.Mount(env.CardDrive()) != 0) GTEST_SKIP() << "fusefat cannot mount here";
        CopyBytesBelow(pristine, env.CardDrive());
        uint64_t total = 0, available = 0;
        ASSERT_TRUE(GT::GetDiskSpace(env.CardDrive(), total, available));
        ASSERT_GT(total, 0u);
        ASSERT_TRUE(WriteZeros(env.CardDrive() + "/FILLER.BIN", static_cast<size_t>(int64_t(available) - c.room)));
        Reload();
        env.textDialog.shown.clear();
        const auto before = FolderImage(env.CardDrive());
        Document().GetSong(0)->SetAlbum("Another");
        Document().GetSong(1)->SetTitle("Renamed");
        Document().MarkChanged(Document().GetSong(1).get());
        Document().SetModified(1);
        EXPECT_EQ(Document().WriteToUnit(), c.saved);
        std::map<int, std::string> expected = PristineSlots();
        if (c.saved) {
            EXPECT_EQ(Messages(), std::vector<std::string>());
            expected[0] = "/CORVANE/QM/DB/000/0000.WAV | Alpha | Ann | Another | 1";
            expected[1] = "/CORVANE/QM/DB/000/0001.MP3 | Renamed | Bob | Two | 3";
        } else {
            EXPECT_EQ(Messages(), (std::vector<std::string>{"Insufficient free space on the unit.",
                                                            "Failed to write to the unit."}));
            EXPECT_TRUE(FolderImage(env.CardDrive()) == before) << "the card was changed";
        }
        std::vector<std::string> database;
        for (const std::string& file : FilesBelow(env.DatabaseFolder()))
            if (file.find('/') == std::string::npos) database.push_back(file);
        EXPECT_EQ(database, (std::vector<std::string>{"PLAYLIST.Q3D", "SL_ALBUM.Q3D", "SL_ARTST.Q3D", "SL_BEST.Q3D",
                                                      "SL_MYSNG.Q3D", "SL_RHYTM.Q3D", "SONGNAME.Q3D"}));
        Reload();
        EXPECT_EQ(UsedSlots(), expected);
        Document().Reset();
        EXPECT_TRUE(image.Unmount());
    }
}

}  // namespace
