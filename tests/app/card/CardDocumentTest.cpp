/*
 * Tests of the card document: how a card volume is recognised by its label, which paths and
 * folders the document gives and creates, slot allocation, the song lists and the Best ranking,
 * the album and artist limit, free space, importable extensions, change tracking, the save-memory
 * setting, and deletions and imports over a song folder that cannot be opened. Each test makes a
 * CCardEnvironment and reaches the process-wide document through CCardEnvironment::Document().
 * Connect() must come before the card paths read as anything but empty. A replacement file system
 * installed with SetCardFileSystem is removed again before the checks that follow it.
 */
#include "app/card/CardDocument.h"

#include "app/card/AudioTransfer.h"
#include "app/card/CardFileSystem.h"
#include "app/card/Domain.h"
#include "general_tools/Profile.h"
#include "tests/app/card/CardTestSupport.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/RecordingProgress.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace {

using cardtest::AddSong;
using cardtest::CCardEnvironment;
using cardtest::Slots;

// One label matches only as a whole and with its exact case: a trailing space, an added digit or
// lower case fails. The other word is found anywhere in a label, even inside other letters, but
// only in all-lower, all-upper or capitalised form; mixed case fails, and so does the empty label.
TEST(CardRecognition, LabelsOfTheCard) {
    CCardEnvironment environment;
    const std::pair<const char*, bool> labels[] = {
        {"QM-3", true},   {"QM-3 ", false},      {"qm-3", false},    {"QM-30", false},   {"MY GIGBOX", true},
        {"gigbox", true}, {"Gigbox Card", true}, {"GIGbox", false},  {"gIGBOX", false},  {"The Gigbox", true},
        {"", false},      {"QM-3 GIGBOX", true}, {"Gig box", false}, {"xgigboxx", true},
    };
    for (const auto& l : labels) EXPECT_EQ(IsCardLabel(l.first), l.second) << '"' << l.first << '"';
}

// Only a final " (" + drive + ")" is cut off, and only when the part in parentheses equals the
// given drive. Otherwise the whole display name is the label. "A (b) (/mnt/x)" loses just its last
// group, "(/mnt/x)" has no space before it and stays whole, and " (/mnt/x)" leaves an empty label.
TEST(CardRecognition, LabelIsTheNameBeforeTheDriveInParentheses) {
    const struct {
        const char* display;
        const char* drive;
        const char* label;
    } cases[] = {
        {"QM-3 (/media/u/QM-3)", "/media/u/QM-3", "QM-3"},
        {"QM-3 (/media/other)", "/media/u/QM-3", "QM-3 (/media/other)"},
        {"A (b) (/mnt/x)", "/mnt/x", "A (b)"},
        {"(/mnt/x)", "/mnt/x", "(/mnt/x)"},
        {" (/mnt/x)", "/mnt/x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetVolumeLabel(c.display, c.drive), c.label) << c.display;
}

// Drives are tried in their listed order, skipping those in the second list. "/media/a" has no
// card label, so "/media/b" is taken; once b is excluded, c is next. An empty list, or every card
// excluded, gives "".
TEST(CardRecognition, FirstMatchingDriveInOrderIsTheCard) {
    CCardEnvironment environment;
    const GT::CDriveList drives = {
        {"/media/a", "DATA (/media/a)"},
        {"/media/b", "Gigbox Card (/media/b)"},
        {"/media/c", "QM-3 (/media/c)"},
    };
    EXPECT_EQ(FindCardInDrives(drives, {}), "/media/b");
    EXPECT_EQ(FindCardInDrives(drives, {"/media/b"}), "/media/c");
    EXPECT_EQ(FindCardInDrives({{"/media/q", "QM-3 (/media/q)"}}, {"/media/q"}), "");
    EXPECT_EQ(FindCardInDrives({}, {}), "");
}

TEST(CardRecognition, AVolumesFolderIsFoundAndDrivesWithoutARootAreNot) {
    CCardEnvironment environment;
    EXPECT_EQ(environment.FindCard(), environment.CardDrive());
    // A CD drive's device has no root folder: passed over although its label matches.
    GT::CDriveList drives = environment.OwnVolumes();
    // The device comes first and its label matches, so finding the environment's drive shows that
    // a root folder is required in addition to the label.
    drives.insert(drives.begin(), {"/dev/sr9", "QM-3 (/dev/sr9)"});
    EXPECT_EQ(CCardEnvironment::Document().FindCardDrive(drives), environment.CardDrive());
}

// Before Connect every path answer is empty and nothing counts as on the card. MakeDatabasePath
// still builds from a root it is given, appending the fixed database folder, and stays empty for
// an empty root.
TEST(CardPaths, WithoutACardEverythingIsEmpty) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    EXPECT_FALSE(document.IsConnected());
    EXPECT_EQ(document.GetCardRoot(), "");
    EXPECT_EQ(document.GetCardDrive(), "");
    EXPECT_FALSE(document.IsOnCard("/"));
    EXPECT_FALSE(document.IsOnCard(environment.CardDrive()));
    EXPECT_EQ(document.GetSongFolder(5), "");
    EXPECT_FALSE(document.IsCardMounted());
    EXPECT_EQ(CDocX::MakeDatabasePath(""), "");
    EXPECT_EQ(CDocX::MakeDatabasePath("/m/c/"), "/m/c/CORVANE/QM/DB/");
}

TEST(CardPaths, RootDriveAndDatabaseFolder) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    EXPECT_TRUE(document.IsConnected());
    // The root carries a trailing slash and the drive does not.
    EXPECT_EQ(document.GetCardRoot(), environment.CardDrive() + "/");
    EXPECT_EQ(document.GetCardDrive(), environment.CardDrive());
    EXPECT_EQ(document.GetDatabasePath(), environment.DatabaseFolder());
    EXPECT_TRUE(document.IsCardMounted());
}

TEST(CardPaths, SongFoldersPerHundredSlots) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    const std::string db = environment.DatabaseFolder();
    // The folder is the slot divided by 100, in three digits: 99 gives "000/", 100 gives "001/"
    // and 3999 gives "039/". Asking for it also creates it.
    const std::pair<int, const char*> cases[] = {{0, "000/"}, {99, "000/"}, {100, "001/"}, {3999, "039/"}};
    for (const auto& c : cases) {
        EXPECT_EQ(document.GetSongFolder(c.first), db + c.second) << c.first;
        EXPECT_TRUE(fs::is_directory(db + c.second)) << c.first;
    }
    // Slots outside 0..3999 give the database folder itself and create nothing. So the four
    // in-range calls above leave exactly three folders: 000, 001 and 039.
    for (int slot : {-1, 4000}) EXPECT_EQ(document.GetSongFolder(slot), db) << slot;
    EXPECT_EQ(std::distance(fs::directory_iterator(db), fs::directory_iterator()), 3);

    // A card file name: the folder and the slot in four digits.
    CSongX* song = AddSong(document, ".WAV", "x");
    EXPECT_EQ(song->GetPath(), "/CORVANE/QM/DB/000/0000.WAV");
    EXPECT_EQ(document.GetSongFolder(125) + "0125.MP3", db + "001/0125.MP3");
}

// The card's path is kept but its folder is swapped for a fresh one, so the mounted card is told
// by more than its path. GetSongFolder still computes the name but creates nothing, and
// MakeFolderOnCard and Save both fail without writing the database tree.
TEST(CardPaths, NothingIsMadeOnAVolumeThatWentAway) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // The card's folder is replaced: a different folder now stands where the card was.
    fs::rename(environment.CardDrive(), environment.Dir().File("gone"));
    fs::create_directory(environment.CardDrive());
    EXPECT_FALSE(document.IsCardMounted());
    EXPECT_EQ(document.GetSongFolder(7), environment.DatabaseFolder() + "000/");
    EXPECT_FALSE(fs::exists(environment.DatabaseFolder()));
    EXPECT_FALSE(document.MakeFolderOnCard(environment.DatabaseFolder(), false));
    EXPECT_FALSE(document.Save());
    EXPECT_FALSE(fs::exists(environment.CardDrive() + "/CORVANE"));
}

TEST(CardPaths, NoFolderAboveOrBesideTheCardRoot) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // A folder outside the root is refused, whether named directly or reached through "..", and
    // nothing is made there. Nested folders below the root are made in one call.
    EXPECT_FALSE(document.MakeFolderOnCard(environment.Dir().File("outside/"), false));
    EXPECT_FALSE(document.MakeFolderOnCard(environment.CardDrive() + "/../escape/", false));
    EXPECT_FALSE(fs::exists(environment.Dir().File("outside")));
    EXPECT_FALSE(fs::exists(environment.Dir().File("escape")));
    EXPECT_TRUE(document.MakeFolderOnCard(environment.CardDrive() + "/a/b/", false));
}

// Paths are resolved before being compared. A link into the card counts, a ".." that comes back
// into the card counts, and a path not yet made counts when it lies below the root. A sibling
// whose name only begins with the card's name does not count, so the match ends at a path
// separator. "/" and "" are never on the card.
TEST(CardPaths, OnCardComparesCanonicalFoldersAtABoundary) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    const std::string card = environment.CardDrive();
    fs::create_directories(card + "/Music");
    fs::create_directories(environment.Dir().File("QM-3x"));
    fs::create_symlink(card + "/Music", environment.Dir().File("link"));
    const std::pair<std::string, bool> cases[] = {
        {card, true},
        {card + "/", true},
        {card + "/Music", true},
        {card + "/not/yet/made", true},
        {card + "/../QM-3/Music", true},
        {environment.Dir().File("link"), true},
        {environment.Dir().File("QM-3x"), false},
        {card + "x/Music", false},
        {environment.Dir().Path(), false},
        {"/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(document.IsOnCard(c.first), c.second) << c.first;
}

// AllocateSlot finds the first free slot, or the one just past the end of the table, without
// reserving it. Asking twice therefore gives 10 both times. Clearing slot 3 makes it the first
// free slot and drops the used count to 9.
TEST(SlotAllocation, FirstFreeThenAppendUpTo4000) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    for (int i = 0; i < 10; ++i) AddSong(document, ".WAV", "s");
    EXPECT_EQ(document.AllocateSlot(), 10);
    EXPECT_EQ(document.AllocateSlot(), 10);  // allocated but never filled: found again
    document.GetSong(3)->Clear();
    EXPECT_EQ(document.AllocateSlot(), 3);
    EXPECT_EQ(document.GetUsedSlotCount(), 9);

    // The free slots 3 and 10 are filled first, then the table grows to its end.
    EXPECT_EQ(document.FindSlot(AddSong(document, ".MP3", "m")), 3);
    EXPECT_EQ(document.FindSlot(AddSong(document, ".MP3", "m")), 10);
    // Both counts are checked, so the loop stops only once the table is 4000 long and every slot
    // in it is used. After that AllocateSlot gives -1, the table does not grow, and slots out of
    // range give no song.
    while (document.GetSlotCount() < CDocX::MAX_SONGS || document.GetUsedSlotCount() < CDocX::MAX_SONGS)
        AddSong(document, ".MP3", "m");
    EXPECT_EQ(document.GetUsedSlotCount(), 4000);
    EXPECT_EQ(document.AllocateSlot(), -1);
    EXPECT_EQ(document.GetSlotCount(), 4000);
    EXPECT_FALSE(document.GetSong(4000));
    EXPECT_FALSE(document.GetSong(-1));
}

// CanAdd(n) holds while used slots plus n stay within 4000: 3990 + 10 fits and 3990 + 11 does not.
// Clearing one slot leaves 3989 used, so 11 then fits. GetMaxSongs stays 4000.
TEST(SlotAllocation, CanAddCountsUsedSlots) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    for (int i = 0; i < 3990; ++i) AddSong(document, ".WAV", "s");
    EXPECT_TRUE(document.CanAdd(10));
    EXPECT_FALSE(document.CanAdd(11));
    document.GetSong(0)->Clear();
    EXPECT_TRUE(document.CanAdd(11));
    EXPECT_EQ(document.GetMaxSongs(), 4000);
}

TEST(Lists, GetListByKind) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    // Kinds 0 to 3 each have their own list, and any other number, such as -1 or 4, falls back to
    // the songs list itself.
    EXPECT_EQ(&document.GetList(0), &document.GetList(CDocX::LIST_SONGS));
    EXPECT_EQ(&document.GetList(4), &document.GetList(0));
    EXPECT_EQ(&document.GetList(-1), &document.GetList(0));
    EXPECT_NE(&document.GetList(1), &document.GetList(0));
    EXPECT_NE(&document.GetList(2), &document.GetList(1));
    EXPECT_NE(&document.GetList(3), &document.GetList(2));
}

TEST(Lists, MovesBetweenListsWithTheirTags) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    CSongX* a = AddSong(document, ".WAV", "a", "Artist", "Album");
    CSongX* b = AddSong(document, ".WAV", "b", "Artist", "Album");
    CSongX stray;

    // Each step clears the modified flag and runs its action. It then checks the slots in the
    // three lists, a's artist and album, and whether the step marked the document modified.
    struct Step {
        const char* name;
        std::function<void()> action;
        std::vector<int> songs, rhythm, user;
        const char* artistOfA;
        const char* albumOfA;
        int modified;
    } steps[] = {
        {"a to Songs", [&] { document.MoveToSongs(a); }, {0}, {}, {}, "Artist", "Album", 1},
        {"a to Songs again", [&] { document.MoveToSongs(a); }, {0}, {}, {}, "Artist", "Album", 0},
        {"b by tab 0", [&] { document.AddToCategory(b, 0); }, {0, 1}, {}, {}, "Artist", "Album", 1},
        {"a to Rhythm", [&] { document.MoveToRhythm(a); }, {1}, {0}, {}, "~RHYTHM", "~RHYTHM", 1},
        {"a back to Songs keeps the tag", [&] { document.MoveToSongs(a); }, {1, 0}, {}, {}, "~RHYTHM", "~RHYTHM", 1},
        {"a to User", [&] { document.MoveToUser(a); }, {1}, {}, {0}, "~USER", "~USER", 1},
        {"a by tab 1", [&] { document.AddToCategory(a, 1); }, {1}, {0}, {}, "~RHYTHM", "~RHYTHM", 1},
        {"a by tab 2", [&] { document.AddToCategory(a, 2); }, {1}, {}, {0}, "~USER", "~USER", 1},
        {"a by tab 7 is Songs", [&] { document.AddToCategory(a, 7); }, {1, 0}, {}, {}, "~USER", "~USER", 1},
        {"a record no slot holds", [&] { document.MoveToRhythm(&stray); }, {1, 0}, {}, {}, "~USER", "~USER", 0},
    };
    // Moving to Rhythm or User rewrites artist and album to that list's tag, and moving back to
    // Songs keeps the last tag. A move to the list a song is already in leaves the document
    // unmodified. Tab 0 is Songs, 1 is Rhythm, 2 is User, and any other tab is Songs. A song
    // returning to Songs goes to the end, giving {1, 0}. A record held by no slot changes nothing.
    for (const Step& step : steps) {
        document.SetModified(0);
        step.action();
        EXPECT_EQ(Slots(document.GetList(CDocX::LIST_SONGS)), step.songs) << step.name;
        EXPECT_EQ(Slots(document.GetList(CDocX::LIST_RHYTHM)), step.rhythm) << step.name;
        EXPECT_EQ(Slots(document.GetList(CDocX::LIST_USER)), step.user) << step.name;
        EXPECT_EQ(a->GetArtist(), step.artistOfA) << step.name;
        EXPECT_EQ(a->GetAlbum(), step.albumOfA) << step.name;
        EXPECT_EQ(document.GetModified(), step.modified) << step.name;
    }
    EXPECT_EQ(stray.GetAlbum(), "");
    // Only the AddToCategory calls are recorded, in order and with repeats: tab 0 for b, then tabs
    // 1, 2 and 7 for a. The MoveTo calls add nothing.
    EXPECT_EQ(document.GetAddedSongs(), (std::vector<CSongX*>{b, a, a, a}));
    document.ClearAddedSongs();
    EXPECT_TRUE(document.GetAddedSongs().empty());
}

TEST(Lists, BestRanking) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    CSongX* s[5];
    for (int i = 0; i < 5; ++i) s[i] = AddSong(document, ".WAV", std::string(1, char('A' + i)));
    CSongX *A = s[0], *B = s[1], *C = s[2], *D = s[3];
    // Every case starts from Best holding A, B, C. Rank 99 lies past the end and so appends each
    // song in turn.
    auto fillABC = [&] {
        document.GetList(CDocX::LIST_BEST).clear();
        for (CSongX* x : {A, B, C}) document.SetBestRank(x, 99);
    };
    struct Case {
        const char* name;
        CSongX* song;
        int n;
        int result;
        std::vector<int> best;
        int modified;
    } cases[] = {
        {"A at 3", A, 3, 3, {1, 2, 0}, 1},
        {"A at 2", A, 2, 2, {1, 0, 2}, 1},
        {"A at 1 (where it is)", A, 1, 1, {0, 1, 2}, 0},
        {"new D at 10", D, 10, 4, {0, 1, 2, 3}, 1},
        {"new D at 1", D, 1, 1, {3, 0, 1, 2}, 1},
        {"B at 0 leaves", B, 0, 2, {0, 2}, 1},
        {"B at -3 leaves", B, -3, 2, {0, 2}, 1},
        {"D not in Best at 0", D, 0, 0, {0, 1, 2}, 0},
        {"D not in Best at -1", D, -1, -1, {0, 1, 2}, 0},
    };
    for (const Case& c : cases) {
        fillABC();
        document.SetModified(0);
        EXPECT_EQ(document.SetBestRank(c.song, c.n), c.result) << c.name;
        EXPECT_EQ(Slots(document.GetList(CDocX::LIST_BEST)), c.best) << c.name;
        EXPECT_EQ(document.GetModified(), c.modified) << c.name;
    }
    CSongX stray;
    fillABC();
    // A record held by no slot gets -1 and Best is left as it was.
    EXPECT_EQ(document.SetBestRank(&stray, 1), -1);
    // Through the record, on the process-wide document.
    s[4]->SetBestRank(2);
    EXPECT_EQ(Slots(document.GetList(CDocX::LIST_BEST)), (std::vector<int>{0, 4, 1, 2}));
}

// Best keeps at most 30 songs. Rank 31 is still returned although the song is cut off again, and a
// new first song pushes the 30th, songs[29], out of the list.
TEST(Lists, BestKeepsAtMost30) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    std::vector<CSongX*> songs;
    for (int i = 0; i < 32; ++i) songs.push_back(AddSong(document, ".WAV", "s"));
    for (int i = 0; i < 30; ++i) EXPECT_EQ(document.SetBestRank(songs[i], i + 1), i + 1);
    EXPECT_EQ(document.SetBestRank(songs[30], 31), 31);  // appended, then cut off again
    EXPECT_EQ(document.GetList(CDocX::LIST_BEST).size(), 30u);
    EXPECT_EQ(document.FindInList(CDocX::LIST_BEST, songs[30]), -1);
    EXPECT_EQ(document.SetBestRank(songs[31], 1), 1);  // pushes the 30th out
    EXPECT_EQ(document.GetList(CDocX::LIST_BEST).size(), 30u);
    EXPECT_EQ(document.FindInList(CDocX::LIST_BEST, songs[29]), -1);
    EXPECT_EQ(document.GetList(CDocX::LIST_BEST).front().song, songs[31]);
}

TEST(Limits, AlbumsAndArtistsAtMost2000) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // 1000 distinct albums and 1000 distinct artists in Songs already stand at the limit, so one
    // new name of either kind fails.
    for (int i = 0; i < 1000; ++i) {
        CSongX* song = AddSong(document, ".WAV", "s", "artist " + std::to_string(i), "album " + std::to_string(i));
        document.MoveToSongs(song);
    }
    // Rhythm and User songs do not count.
    document.MoveToRhythm(AddSong(document, ".WAV", "r", "x", "y"));
    const std::vector<std::string> none;
    struct Case {
        const char* name;
        std::vector<std::string> albumsAdd, artistsAdd, albumsRemove, artistsRemove;
        bool fits;
    } cases[] = {
        {"as it is", {}, {}, {}, {}, true},
        {"one more album", {"new"}, {}, {}, {}, false},
        {"one more artist", {}, {"new"}, {}, {}, false},
        {"an existing album again", {"album 5"}, {}, {}, {}, true},
        {"rename the only song of an album", {"new"}, {}, {"album 5"}, {}, true},
        {"take away a name no song carries", {"new"}, {}, {"nothing"}, {}, false},
        {"empty name counts", {""}, {}, {}, {}, false},
        {"exact bytes: case differs", {"Album 5"}, {}, {"album 6"}, {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(document.CheckAlbumArtistLimit(c.albumsAdd, c.artistsAdd, c.albumsRemove, c.artistsRemove), c.fits)
            << c.name;
}

TEST(FreeSpace, OneMebibyteStaysFree) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    cardtest::CFixedDiskSpace space;
    platform::SetDiskSpaceSource(&space);
    // Each size is rounded up to whole 4096-byte clusters, and the total plus 1 MiB must fit in
    // the free bytes. 4097 bytes takes two clusters, so 8192 + MiB fits and one byte less is
    // short.
    const int64_t MiB = 1048576;
    space.figures.clusterBytes = 4096;
    struct Case {
        const char* name;
        uint64_t free;
        std::vector<int64_t> sizes;
        int answer;
    } cases[] = {
        {"exactly fits", 8192 + MiB, {4096, 4096}, CDocX::SPACE_FITS},
        {"one byte short", 8192 + MiB - 1, {4096, 4096}, CDocX::SPACE_SHORT},
        {"clusters round up", 8192 + MiB, {4097}, CDocX::SPACE_FITS},
        {"clusters round up past", 8192 + MiB - 1, {4097}, CDocX::SPACE_SHORT},
        {"less than 1 MiB free", MiB - 1, {}, CDocX::SPACE_SHORT},
        {"exactly 1 MiB free, nothing to add", MiB, {}, CDocX::SPACE_FITS},
        {"icon room", 1044 * 3 + MiB, {1044, 1044, 1044}, CDocX::SPACE_SHORT},
        {"negative size", uint64_t(1) << 40, {-1}, CDocX::SPACE_UNKNOWN},
        {"overflowing sum", uint64_t(1) << 40, {INT64_MAX - 4096, INT64_MAX - 4096}, CDocX::SPACE_SHORT},
    };
    for (const Case& c : cases) {
        space.figures.freeBytes = c.free;
        EXPECT_EQ(document.CheckFreeSpace("/any/target.WAV", c.sizes), c.answer) << c.name;
    }
    // With no disk figures available, even one byte gives an unknown answer.
    space.available = false;
    EXPECT_EQ(document.CheckFreeSpace("/any/target.WAV", {1}), CDocX::SPACE_UNKNOWN);
}

TEST(Importable, ExtensionsTheCardTakes) {
    CCardEnvironment environment;
    // An empty list counts as all importable. Extensions match in any letter case, and one file of
    // another extension fails the whole list.
    EXPECT_TRUE(CDocX::AreAllImportable({}));
    EXPECT_TRUE(CDocX::AreAllImportable({"a.wav", "b.AIFF", "c.aif", "d.mp3", "e.Q3R"}));
    EXPECT_FALSE(CDocX::AreAllImportable({"a.wav", "b.flac"}));
    EXPECT_TRUE(CDocX::IsWaveOrAiff("x.Aif"));
    EXPECT_FALSE(CDocX::IsWaveOrAiff("x.mp3"));
    EXPECT_TRUE(CDocX::IsVoxaFile("x.q3r"));
}

TEST(Changes, MarkClearAndNeedsSaving) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    EXPECT_FALSE(document.NeedsSaving());
    CSongX* song = AddSong(document, ".WAV", "x");
    // A song marked twice is listed once. Either a changed song or the modified flag is enough for
    // NeedsSaving.
    document.MarkChanged(song);
    document.MarkChanged(song);
    EXPECT_EQ(document.GetChangedSongs().size(), 1u);
    EXPECT_TRUE(document.NeedsSaving());
    document.ClearChanges();
    EXPECT_FALSE(document.NeedsSaving());
    document.SetModified(1);
    EXPECT_TRUE(document.NeedsSaving());
    document.AddToCategory(song, 0);
    // Reset disconnects the document, empties the slot table and clears both the changed songs and
    // the modified flag.
    document.Reset();
    EXPECT_FALSE(document.IsConnected());
    EXPECT_FALSE(document.NeedsSaving());
    EXPECT_EQ(document.GetSlotCount(), 0);
    EXPECT_EQ(document.GetAddedSongs().size(), 1u);  // emptied only when an import or rip starts
}

TEST(Changes, AskSaveChanges) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // With nothing to save, no dialog is shown and the answer is true.
    EXPECT_TRUE(document.AskSaveChanges());
    EXPECT_TRUE(environment.textDialog.shown.empty());

    struct Case {
        int answer;
        bool result;
        bool written;
    } cases[] = {{CModalManager::ANSWER_CANCEL, false, false},
                 {CModalManager::ANSWER_NO, true, false},
                 {CModalManager::ANSWER_YES, true, true}};
    // The database tree is removed before each case, so a database file can only come from that
    // case's answer. Cancel returns false and writes nothing. No returns true, writes nothing and
    // still needs saving. Yes writes the file and clears the need.
    for (const Case& c : cases) {
        fs::remove_all(environment.CardDrive() + "/CORVANE");
        document.SetModified(1);
        environment.textDialog.shown.clear();
        environment.textDialog.answers = {c.answer};
        EXPECT_EQ(document.AskSaveChanges(), c.result) << c.answer;
        ASSERT_EQ(environment.textDialog.shown.size(), 1u);
        EXPECT_EQ(environment.textDialog.shown[0].kind, CModalManager::BOX_YES_NO_CANCEL);
        EXPECT_EQ(environment.textDialog.shown[0].text, "Save changes to the database file?");
        EXPECT_EQ(fs::exists(environment.DatabaseFolder() + "SONGNAME.Q3D"), c.written) << c.answer;
        EXPECT_EQ(document.NeedsSaving(), !c.written) << c.answer;
    }
}

TEST(SaveMemory, SettingReadAndStored) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    GT::IProfile& profile = GT::GetProfile();
    const std::pair<const char*, bool> stored[] = {{nullptr, true}, {"0", false}, {"1", true},
                                                   {"7", true},     {"-1", true}, {"text", false}};
    // The document is first set to the opposite of the expected value, so each load has to set it.
    // With the key missing the setting is true. "0" and the non-number "text" give false, and any
    // other number, such as 7 or -1, gives true.
    for (const auto& s : stored) {
        if (s.first) profile.WriteString("Option/SaveMemory", s.first);
        document.SetSaveMemory(!s.second);
        CDomain::GetInstance().LoadSaveMemory();
        EXPECT_EQ(document.GetSaveMemory(), s.second) << (s.first ? s.first : "missing");
    }
    document.SetSaveMemory(false);
    // StoreSaveMemory writes the setting as "0" or "1".
    CDomain::GetInstance().StoreSaveMemory();
    EXPECT_EQ(profile.GetString("Option/SaveMemory", ""), "0");
    document.SetSaveMemory(true);
    CDomain::GetInstance().StoreSaveMemory();
    EXPECT_EQ(profile.GetString("Option/SaveMemory", ""), "1");
}

// --- runs over a song folder that cannot be opened ---

// Fails every open of a folder by its name with an error.
class CUnopenableFolder : public CCardFileSystem {
public:
    CUnopenableFolder(std::string name, int error) : m_name(std::move(name)), m_error(error) {}
    // Only the folder of the given name fails, with errno set to the stored error; every other
    // folder opens through the base file system.
    int OpenFolder(const CCardFolder& folder, const std::string& name) override {
        if (name == m_name) {
            errno = m_error;
            return -1;
        }
        return CCardFileSystem::OpenFolder(folder, name);
    }

private:
    std::string m_name;
    int m_error;
};

// A saved card of two songs whose files stand in the song folder.
class CardRunOverAnUnopenableFolder : public ::testing::Test {
protected:
    // Both songs land in slots 0 and 1 and so share folder 000. Each is put in Songs and marked
    // changed, and its file is written so the saved card holds them. The dialog record is cleared
    // so that each test sees only its own texts.
    void SetUp() override {
        environment.Connect();
        for (const char* title : {"Kept", "Doomed"}) {
            CSongX* song = AddSong(document, ".MP3", title, "Artist", "Album");
            document.MoveToSongs(song);
            document.MarkChanged(song);
            fs::create_directories(document.GetSongFolder(0));
            gbxtest::WriteText(song->GetFullPath(), title);
        }
        ASSERT_TRUE(document.Save());
        environment.textDialog.shown.clear();
    }
    // The tests install objects that live only inside them. Clearing both hooks here covers an
    // assertion that ends a test before its own reset.
    void TearDown() override {
        SetCardFileSystem(nullptr);
        SetProgressBar(nullptr);
    }

    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    gbxtest::RecordingProgress progress;
};

const int kFolderErrors[] = {EIO, EMFILE, ENFILE, ENOMEM, EACCES};

// A song folder that cannot be opened tells nothing of what it holds: the deletion is refused with
// "Failed to delete." before anything changes, on the card or in the document. Once the folder
// opens again, the deletion goes through.
TEST_F(CardRunOverAnUnopenableFolder, ADeletionIsRefusedWholeAndChangesNothing) {
    // The document and the files under the card are captured once and compared after every refused
    // attempt. Each error must give exactly one "Failed to delete." text.
    CSongX* doomed = document.GetSong(1).get();
    const std::string audio = doomed->GetFullPath();
    const std::string before = cardtest::DescribeDocument(document);
    const auto card = cardtest::EntriesBelow(environment.CardDrive());
    for (const int error : kFolderErrors) {
        SCOPED_TRACE(std::strerror(error));
        environment.textDialog.shown.clear();
        CUnopenableFolder files("000", error);
        SetCardFileSystem(&files);
        EXPECT_FALSE(document.DeleteSong(doomed));
        SetCardFileSystem(nullptr);
        EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{"Failed to delete."});
        EXPECT_EQ(cardtest::DescribeDocument(document), before);
        EXPECT_EQ(cardtest::EntriesBelow(environment.CardDrive()), card);
    }
    // Without the fault the same deletion succeeds with no text, removes slot 1's file and leaves
    // slot 0's file.
    environment.textDialog.shown.clear();
    EXPECT_TRUE(document.DeleteSong(doomed));
    EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(audio));
    EXPECT_TRUE(fs::exists(document.GetSong(0)->GetFullPath()));
}

// An import whose new songs' folder cannot be opened while the run lists the files it is about to
// write there cannot tell which are the run's: it writes nothing (no record of pending files, no
// song file) and says "Failed to import.". Once the folder opens again, the import goes through.
TEST_F(CardRunOverAnUnopenableFolder, AnImportWritesNothing) {
    document.SetSaveMemory(false);  // the WAV file is copied as it is
    SetProgressBar(&progress);
    // The shortest song the card takes, of 16-bit stereo silence at 44.1 kHz.
    const uint32_t dataBytes = CAudioTransfer::kMinImportFrames * 4;
    const std::string source = environment.Dir().File("Song.wav");
    // A minimal PCM header: the RIFF size is the 36 header bytes after it plus the data, then a
    // 16-byte format chunk with format 1, two channels, 44100 Hz, 44100 × 4 bytes per second,
    // 4-byte frames and 16 bits per sample.
    gbxtest::WriteBytes(source, gbxtest::ByteBuilder()
                                    .Text("RIFF")
                                    .Le32(36 + dataBytes)
                                    .Text("WAVEfmt ")
                                    .Le32(16)
                                    .Le16(1)
                                    .Le16(2)
                                    .Le32(44100)
                                    .Le32(44100 * 4)
                                    .Le16(4)
                                    .Le16(16)
                                    .Text("data")
                                    .Le32(dataBytes)
                                    .Fill(dataBytes, 0)
                                    .Get());
    const std::string before = cardtest::DescribeDocument(document);
    const auto card = cardtest::EntriesBelow(environment.CardDrive());
    for (const int error : kFolderErrors) {
        SCOPED_TRACE(std::strerror(error));
        environment.textDialog.shown.clear();
        CUnopenableFolder files("000", error);
        SetCardFileSystem(&files);
        EXPECT_FALSE(document.ImportFiles({source}));
        SetCardFileSystem(nullptr);
        EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{"Failed to import."});
        EXPECT_EQ(cardtest::DescribeDocument(document), before);
        EXPECT_EQ(cardtest::EntriesBelow(environment.CardDrive()), card);
    }
    environment.textDialog.shown.clear();
    EXPECT_TRUE(document.ImportFiles({source}));
    EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>());
    // The imported song takes slot 2, the first free slot after the two set up. Since save memory
    // is off, its file must match the source byte for byte.
    ASSERT_TRUE(document.GetSong(2) && document.GetSong(2)->IsUsed());
    EXPECT_EQ(gbxtest::ReadBytes(document.GetSong(2)->GetFullPath()), gbxtest::ReadBytes(source));
}

}  // namespace
