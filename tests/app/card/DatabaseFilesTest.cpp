// The card's database and icon files: bytes against an independent script, what loading reads
// back, and what a damaged or hostile card does.
#include "app/card/DatabaseFiles.h"

#include "app/card/CardFileSystem.h"
#include "app/card/DatabaseStore.h"
#include "app/card/IconFiles.h"
#include "general_tools/Paths.h"
#include "general_tools/StringFunctions.h"
#include "tests/app/card/CardTestSupport.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/FatImage.h"
#include "tests/support/HeapPeak.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;

namespace {

using cardtest::AddSong;
using cardtest::CCardEnvironment;
using cardtest::Slots;
using Bytes = std::vector<uint8_t>;

// The seven files in the order ExpectSameFiles compares them; ReadersSurviveRandomDamage indexes
// this array by position, reading entry 0 as a song filename list, entry 1 as a name table and
// entries 2 to 6 as song lists.
const char* const kDatabaseFiles[] = {"SONGNAME.Q3D", "PLAYLIST.Q3D", "SL_ALBUM.Q3D", "SL_ARTST.Q3D",
                                      "SL_BEST.Q3D",  "SL_MYSNG.Q3D", "SL_RHYTM.Q3D"};

// Runs the script that writes the expected files of a case into a folder.
void RunOracle(const std::string& which, const std::string& folder) {
    // The folder is made before the script runs, so the script only has to write its files into
    // it.
    fs::create_directories(folder);
    // The inline program drops its own argv[0] and runs the oracle script as __main__, so that
    // script sees itself as argv[0] and gets the case name and the folder as its two arguments.
    const auto oracle =
        gbxtest::Python("import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')",
                        {std::string(GBX_TEST_DIR) + "/card_files_oracle.py", which, folder});
    // This ASSERT returns only from RunOracle. The calling test still goes on to compare against
    // whatever the folder holds, but the test is already marked failed and the script's output is
    // printed.
    ASSERT_EQ(oracle.exitCode, 0) << oracle.output;
}

// Where two files first differ, for a readable failure.
std::string FirstDifference(const Bytes& actual, const Bytes& expected) {
    // Callers expect the literal "same", so equal files add nothing to the failure message.
    if (actual == expected) return "same";
    // i stops at the first byte that differs or at the end of the shorter buffer. For "abc"
    // against "abd" it is 2. For "ab" against "abc" it is also 2, and the two sizes then show the
    // cut.
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size())
           + ", first difference at byte " + std::to_string(i);
}

// Both folder arguments must end in a slash, because each file name is appended to them directly.
void ExpectSameFiles(const std::string& actualFolder, const std::string& expectedFolder) {
    for (const char* name : kDatabaseFiles) {
        const Bytes actual = cardtest::ReadFile(actualFolder + name);
        const Bytes expected = cardtest::ReadFile(expectedFolder + name);
        // The file's name goes into the message, so a failure tells which of the seven files
        // differs.
        EXPECT_EQ(FirstDifference(actual, expected), "same") << name;
    }
}

// The three-song card of the script: two songs in Songs, one in Rhythm, Best ranking the Rhythm
// song first.
void MakeThreeSongs(CDocX& document) {
    // Songs take slots in the order they are added: Alpha gets 0, beta 1 and Gamma 2. Later tests
    // expect these slot numbers.
    CSongX* a = AddSong(document, ".WAV", "Alpha", "Zed", "First", 2);
    CSongX* b = AddSong(document, ".MP3", "beta", "Band", "First", 1);
    CSongX* c = AddSong(document, ".Q3R", "Gamma");
    document.MoveToSongs(a);
    document.MoveToSongs(b);
    // Gamma's .Q3R file goes to Rhythm. After a load it reads back with the rhythm tag as its
    // album (see DatabaseRoundTrip).
    document.MoveToRhythm(c);
    // Gamma is ranked 1 and Alpha 2, so Best reads back as slots {2, 0}. beta has no rank and
    // stays off Best.
    document.SetBestRank(c, 1);
    document.SetBestRank(a, 2);
}

TEST(DatabaseBytes, EmptyCardMatchesTheScript) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // Even an empty connected card is saved as all seven files at their full capacity.
    ASSERT_TRUE(document.Save());
    const std::string expected = environment.Dir().File("expected/");
    RunOracle("empty", expected);
    ExpectSameFiles(environment.DatabaseFolder(), expected);
    // The value is 34 header bytes plus 4000 path fields of 256 bytes each: 34 + 1,024,000 =
    // 1,024,034.
    EXPECT_EQ(fs::file_size(environment.DatabaseFolder() + "SONGNAME.Q3D"), 1024034u);
    // The value is 34 header bytes plus 2000 name records of 1024 bytes each: 34 + 2,048,000 =
    // 2,048,034.
    EXPECT_EQ(fs::file_size(environment.DatabaseFolder() + "PLAYLIST.Q3D"), 2048034u);
    // Nothing but the seven files stays behind; a save needs room for their exact sizes.
    EXPECT_EQ(std::distance(fs::directory_iterator(environment.DatabaseFolder()), fs::directory_iterator()), 7);
    // The store's sizes and names come in the same order, so sizes[i] belongs to names[i].
    const std::vector<int64_t> sizes = CDatabaseStore::GetDatabaseFileSizes();
    const std::vector<std::string> names = CDatabaseStore::GetFileNames();
    ASSERT_EQ(sizes.size(), 7u);
    int64_t total = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(environment.DatabaseFolder() + names[i])), sizes[i]) << names[i];
        total += sizes[i];
    }
    // 1,024,034 + 2,048,034 + 5 × 25,060 for the five song list files gives 3,197,368 bytes.
    EXPECT_EQ(total, 3197368);
}

TEST(DatabaseBytes, ThreeSongsMatchTheScript) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // The same three songs that the script's "three" case writes, so the bytes must match exactly.
    MakeThreeSongs(document);
    ASSERT_TRUE(document.Save());
    const std::string expected = environment.Dir().File("expected/");
    RunOracle("three", expected);
    ExpectSameFiles(environment.DatabaseFolder(), expected);
}

// Each entry of songs takes the next slot, so an entry's index in the array is also its slot
// number (0 to 14).
TEST(DatabaseBytes, MixedCardMatchesTheScript) {
    // The script's MIXED_SONGS: names that differ only in case, signed numbers and ties, a long
    // name of three-byte characters, empty names, title sorts, an empty slot between used ones
    // and a path longer than its field.
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // The album is 100 three-byte characters and one ASCII byte, 301 bytes in all. That is longer
    // than a name field, so the writer must cut it between whole characters.
    std::string longAlbum;
    for (int i = 0; i < 100; ++i) longAlbum += "\xE3\x81\x82";
    longAlbum += "x";
    const struct {
        std::string file;  // the file name's extension, or the whole long name
        const char* title;
        std::string artist, album;
        int number;
        int list;  // -1 for the slot left empty
    } songs[] = {
        {".WAV", "Zulu", "Band", "abc", 1, CDocX::LIST_SONGS},
        {".MP3", "alpha", "band", "ABC", 1, CDocX::LIST_SONGS},
        {".Q3R", "Mike", "Band", "Same", 3, CDocX::LIST_SONGS},
        {".WAV", "kilo", "Solo", "Same", 1, CDocX::LIST_SONGS},
        {".WAV", "Echo", "Solo", "Same", 2, CDocX::LIST_SONGS},
        {".mp3", "Golf", "Band", "Same", 2, CDocX::LIST_SONGS},
        {".WAV", "Long", std::string(300, 'R'), longAlbum, 0, CDocX::LIST_SONGS},
        {".WAV", "Nameless", "", "", 0, CDocX::LIST_SONGS},
        {".WAV", "b", "", "", 0, CDocX::LIST_USER},
        {".WAV", "B", "", "", 0, CDocX::LIST_USER},
        {".WAV", "a", "", "", 0, CDocX::LIST_USER},
        {".Q3R", "Beat", "", "", 0, CDocX::LIST_RHYTHM},
        {std::string(260, 'L') + ".WAV", "drum", "", "", 0, CDocX::LIST_RHYTHM},
        {".WAV", "gap", "", "", 0, -1},
        {".WAV", "Omega", "Solo", "Same", -1, CDocX::LIST_SONGS},
    };
    for (const auto& s : songs) {
        const int slot = document.AllocateSlot();
        CSongX* song = document.GetSong(slot).get();
        // An entry of eight bytes or fewer is an extension joined to the slot number: slot 5 with
        // ".WAV" gives "0005.WAV". The 264-byte name is used as it stands.
        const std::string name = s.file.size() > 8 ? s.file : GT::FormatString("%04d", slot) + s.file;
        // The folder number is slot / 100 with three digits, so slots 0 to 14 all go to "000". The
        // device path uses the A: drive and backslashes, as the card's tables do.
        song->SetPathFromDevicePath(GT::FormatString("A:\\CORVANE\\QM\\DB\\%03d\\", slot / 100) + name);
        // A slot counts as used only once its path is set; the assertion checks that
        // SetPathFromDevicePath took this path.
        ASSERT_TRUE(song->IsUsed()) << slot;
        song->SetTitle(s.title);
        song->SetArtist(s.artist);
        song->SetAlbum(s.album);
        song->SetNumber(s.number);
        // An entry with list -1 ("gap") is put in no category.
        if (s.list >= 0) document.AddToCategory(song, s.list);
    }
    // Slot 13 ("gap") is cleared only after slot 14 has been taken, which leaves an empty slot
    // between used ones.
    document.GetSong(13)->Clear();
    // Three songs share rank 4, so the Best list has to break a tie.
    for (int slot : {6, 0, 9}) document.SetBestRank(document.GetSong(slot).get(), 4);
    ASSERT_TRUE(document.Save());
    const std::string expected = environment.Dir().File("expected/");
    RunOracle("mixed", expected);
    ExpectSameFiles(environment.DatabaseFolder(), expected);
}

TEST(DatabaseBytes, IconFileOfAProtectedSongMatchesTheScript) {
    CCardEnvironment environment;
    CSongX song;
    song.SetTitle("Protected Song");
    song.SetProtected(true);
    // The number is 300, which is more than 255. It reads back at the end of this test as 44,
    // which is 300 − 256, so only the low eight bits of the number survive.
    song.SetNumber(300);
    // A binary stream that is both read and written, which is what WriteIconFile is handed in
    // place of a file.
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(CIconFileStore::GetInstance().WriteIconFile(song, out));
    const std::string expected = environment.Dir().File("expected/");
    RunOracle("icon", expected);
    EXPECT_EQ(FirstDifference(gbxtest::StreamBytes(out), cardtest::ReadFile(expected + "0300.Q3I")), "same");
    // The icon file has one fixed size, whatever the title is.
    EXPECT_EQ(out.str().size(), 1052u);

    CSongX back;
    // The script's own file is read back, not the one written here, so the reader is checked
    // against independent bytes.
    ASSERT_TRUE(CIconFileStore::GetInstance().ReadIconFile(expected + "0300.Q3I", back));
    EXPECT_EQ(back.GetTitle(), "Protected Song");
    EXPECT_TRUE(back.IsProtected());
    EXPECT_EQ(back.GetNumber(), 44);
}

TEST(NameBlock, TextPictureFlagsAndWidth) {
    CCardEnvironment environment;
    CIconFileStore& icons = CIconFileStore::GetInstance();
    // 100 three-byte characters, 300 bytes, which is more than the 255 bytes the field keeps.
    std::string threeByte;
    for (int i = 0; i < 100; ++i) threeByte += "\xE3\x81\x82";
    const struct {
        const char* name;
        std::string text;
        bool isProtected;
        int number;
        std::string field;
        int width;
        // flags is 0x2000 plus the number: 7 gives 0x2007. The protected case adds 0x8000 to
        // 0x2000 + 44, which gives 0xA02C.
        uint16_t flags;
    } cases[] = {
        {"empty title: one space drawn, nothing written", "", false, 0, "", 8, 0x2000},
        {"ten bytes", "0123456789", false, 0, "0123456789", 80, 0x2000},
        {"protected, number 300", "Song", true, 300, "Song", 32, 0xA02C},
        {"eighty bytes: 504 pixels kept", std::string(80, 'w'), false, 7, std::string(80, 'w'), 504, 0x2007},
        {"300 bytes of three-byte characters", threeByte, false, 0, threeByte.substr(0, 255), 504, 0x2000},
    };
    // Per the table, the width is 8 pixels for each byte of text, capped at 504. Ten bytes give
    // 80, and eighty bytes would give 640 but keep 504, which is 63 × 8.
    for (const auto& c : cases) {
        const CNameBlock block = icons.BuildIconEntry(c.text, c.isProtected, c.number);
        EXPECT_EQ(block.GetText(), c.field) << c.name;
        EXPECT_EQ(block.width, c.width) << c.name;
        // Every picture has 12 rows, whatever the text is.
        EXPECT_EQ(block.height, 12) << c.name;
        EXPECT_EQ(block.flags, c.flags) << c.name;
        // The picture: the renderer's rows, each cut to 63 bytes when wider.
        const std::vector<uint8_t> drawn = environment.renderer.MakeTextBitmap(c.text.empty() ? " " : c.text);
        // row is the renderer's bytes per row. kept is at most 63, the width of each row in the
        // block.
        const size_t row = drawn.size() / 12, kept = std::min<size_t>(row, 63);
        // The block packs its rows at kept bytes each while the drawing uses row bytes each, so
        // byte i of row r sits at r × kept + i in the block and at r × row + i in the drawing.
        for (size_t r = 0; r < 12; ++r)
            for (size_t i = 0; i < kept; ++i)
                ASSERT_EQ(block.picture[r * kept + i], drawn[r * row + i]) << c.name << " row " << r << " byte " << i;
        // Everything after the twelve kept rows must be zero padding.
        EXPECT_TRUE(std::all_of(block.picture.begin() + static_cast<long>(12 * kept), block.picture.end(),
                                [](uint8_t b) { return b == 0; }))
            << c.name;
    }
    EXPECT_EQ(CIconFileStore::GetIconPath("/c/CORVANE/QM/DB/001/0105.MP3"), "/c/CORVANE/QM/DB/001/0105.Q3I");
    // The icon beside any path is the path's folder and title with the icon's extension.
    for (const std::string path : {"/c/CORVANE/QM/DB/001/0105.MP3", "/media/me/NO NAME/CORVANE/QM/DB/000/0000.Q3R",
                                   "/m.d/x/0001.WAV", "0002.wav", "/a//b/0003.MP3", "/a/b/x.y.MP3", "/a/b/.MP3",
                                   "/a/b/0004.", "/a/b/0005", "/a/\"q\"/0006.MP3", "/a/b\\c/0007.MP3", "/a/b/"}) {
        // The expected path is built from the same split at '/', so cases with no extension, dots
        // in the folder, a doubled slash or a trailing slash only need the directory and title to
        // be joined with ".Q3I".
        const GT::CPathParts parts(path, '/');
        EXPECT_EQ(CIconFileStore::GetIconPath(path), parts.directory + parts.title + ".Q3I") << path;
    }
}

TEST(DatabaseRoundTrip, LoadSaveLoadGivesTheSameBytes) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    MakeThreeSongs(document);
    // Marking the songs as changed makes the save write their icon files too, so titles and
    // protect flags can come back on load.
    for (CSongX* song : {document.GetSong(0).get(), document.GetSong(1).get(), document.GetSong(2).get()})
        document.MarkChanged(song);
    // The protect flag is set after marking, which means it still goes into the icon file written
    // by the save.
    document.GetSong(1)->SetProtected(true);
    ASSERT_TRUE(document.Save());
    // A successful save leaves nothing to save.
    EXPECT_FALSE(document.NeedsSaving());
    const std::string first = environment.Dir().File("first/");
    // The first save's files are kept as they are, for the byte comparison after the reload.
    fs::copy(environment.DatabaseFolder(), first, fs::copy_options::recursive);

    document.Reset();
    environment.Connect();
    // Reset empties the document, so everything that follows comes only from the card's files.
    ASSERT_TRUE(document.ReadFromUnit(true));
    // The song table always holds 4000 entries, so 4000 slots come back although only three are
    // used.
    EXPECT_EQ(document.GetSlotCount(), 4000);
    // Songs is in album order: beta (album "First", number 1) comes before Alpha (album "First",
    // number 2).
    EXPECT_EQ(Slots(document.GetList(CDocX::LIST_SONGS)), (std::vector<int>{1, 0}));
    EXPECT_EQ(Slots(document.GetList(CDocX::LIST_RHYTHM)), (std::vector<int>{2}));
    EXPECT_EQ(Slots(document.GetList(CDocX::LIST_BEST)), (std::vector<int>{2, 0}));
    EXPECT_TRUE(document.GetList(CDocX::LIST_USER).empty());
    const CSongX& a = *document.GetSong(0);
    EXPECT_EQ(a.GetTitle(), "Alpha");
    EXPECT_EQ(a.GetArtist(), "Zed");
    EXPECT_EQ(a.GetAlbum(), "First");
    EXPECT_EQ(a.GetNumber(), 2);
    EXPECT_EQ(a.GetFileType(), kSongFileWav);
    EXPECT_TRUE(document.GetSong(1)->IsProtected());
    // The rhythm song's album reads back as the rhythm tag rather than empty.
    EXPECT_EQ(document.GetSong(2)->GetAlbum(), "~RHYTHM");
    // The .Q3R extension is read back as the Voxa file type.
    EXPECT_EQ(document.GetSong(2)->GetFileType(), kSongFileVoxa);
    EXPECT_FALSE(document.NeedsSaving());

    // Nothing has changed since the load, so SetModified forces the second save. Its files must
    // equal the first save's byte for byte.
    document.SetModified(1);
    ASSERT_TRUE(document.Save());
    ExpectSameFiles(environment.DatabaseFolder(), first);
}

TEST(DatabaseRoundTrip, EmptyCardGivesFourThousandEmptySlots) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    ASSERT_TRUE(document.Save());
    document.Reset();
    environment.Connect();
    // A saved empty card loads as 4000 free slots, not as no slots at all.
    ASSERT_TRUE(document.Load());
    EXPECT_EQ(document.GetSlotCount(), 4000);
    EXPECT_EQ(document.GetUsedSlotCount(), 0);
    // Every list kind from 0 to 3 is checked to be empty.
    for (int kind = 0; kind < 4; ++kind) EXPECT_TRUE(document.GetList(kind).empty()) << kind;
}

TEST(DatabaseRoundTrip, ACardWithoutADatabaseIsEmpty) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // Load succeeds on a card with no database folder and leaves no slots.
    EXPECT_TRUE(document.Load());
    EXPECT_EQ(document.GetSlotCount(), 0);
    // An empty database folder also loads, and slot allocation then starts from 0.
    fs::create_directories(environment.DatabaseFolder());
    EXPECT_TRUE(document.Load());
    EXPECT_EQ(document.AllocateSlot(), 0);
}

TEST(DatabaseOrder, AlbumsArtistsNumbersAndCase) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // abc and ABC sort together, ABC first; equal albums by number, equal numbers by slot.
    const struct {
        const char* album;
        int number;
    } songs[] = {{"abc", 1}, {"ABC", 1}, {"Same", 3}, {"Same", 1}, {"Same", 2}, {"Same", 2}};
    // The six songs take slots 0 to 5 in the order of the table.
    for (const auto& s : songs) document.MoveToSongs(AddSong(document, ".WAV", "t", "artist", s.album, s.number));
    const CSongList byAlbum = CDatabaseStore::SortByAlbum(document.GetList(CDocX::LIST_SONGS));
    // Albums that match when upper-cased tie, and the exact bytes put "ABC" (slot 1) before "abc"
    // (slot 0). "Same" then sorts by number: 1 (slot 3), then 2 (slots 4 and 5, by slot), then 3
    // (slot 2).
    EXPECT_EQ(Slots(byAlbum), (std::vector<int>{1, 0, 3, 4, 5, 2}));
    // Each distinct album appears once, sorted by its exact bytes, so "Same" comes between "ABC"
    // and "abc". The one artist's record follows the albums.
    const CNameTable names = CDatabaseStore::GetInstance().BuildNameTable(document.GetList(CDocX::LIST_SONGS));
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].block.GetText(), "ABC");
    EXPECT_EQ(names[1].block.GetText(), "Same");
    EXPECT_EQ(names[2].block.GetText(), "abc");
    EXPECT_EQ(names[3].block.GetText(), "artist");
    EXPECT_EQ(names[3].kind, CNameRecord::KIND_ARTIST);
    // first and count are positions in byAlbum. For example, "Same" starts at position 2, covers
    // four songs and names record 1.
    const std::vector<CSongGroup> groups = CDatabaseStore::BuildGroups(byAlbum, names, CDatabaseStore::KEY_ALBUM);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ((std::vector<int>{groups[0].first, groups[0].count, groups[0].nameIndex}), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ((std::vector<int>{groups[1].first, groups[1].count, groups[1].nameIndex}), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ((std::vector<int>{groups[2].first, groups[2].count, groups[2].nameIndex}), (std::vector<int>{2, 4, 1}));
    // All six songs share one artist, so grouping by artist gives one group.
    EXPECT_TRUE(CDatabaseStore::BuildGroups(byAlbum, names, CDatabaseStore::KEY_ARTIST).size() == 1);

    // Titles of the User and Rhythm lists: upper-cased, then exact, then slot.
    CSongList titled;
    // These four songs take slots 6 to 9: "b", "B", "a", "b".
    for (const char* title : {"b", "B", "a", "b"}) {
        CSongX* song = AddSong(document, ".WAV", title);
        titled.push_back(CSongRef{song, document.FindSlot(song)});
    }
    // "a" (slot 8) comes first. "B" and "b" tie when upper-cased, and the exact bytes put "B"
    // (slot 7) first. The two "b" songs are ordered by slot, 6 then 9.
    EXPECT_EQ(Slots(CDatabaseStore::SortUserByTitle(titled)), (std::vector<int>{8, 7, 6, 9}));
    EXPECT_EQ(Slots(CDatabaseStore::SortRhythmByTitle(titled)), (std::vector<int>{8, 7, 6, 9}));
}

// The orders of the list files, as the plain comparison of whole keys gives them, on a list
// where texts repeat in every case and with bytes above 0x7F.
TEST(DatabaseOrder, SortsAndTheNameTableMatchTheirKeysOnAMixedList) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // Texts that differ only in case, an empty text, two-byte UTF-8 characters and single bytes at
    // 0x7F and 0xFF.
    const std::vector<std::string> texts = {
        "abc", "ABC", "Abc", "abd",  "",    "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "zz",
        "Z",   "a b", "A B", "\x7F", "\xFF"};
    // A fixed seed gives the same 600 songs on every run.
    std::mt19937 random(7);
    const auto pick = [&]() { return texts[random() % texts.size()]; };
    for (int i = 0; i < 600; ++i)
        document.MoveToSongs(AddSong(document, ".WAV", pick(), pick(), pick(), static_cast<int>(random() % 4)));
    const CSongList& songs = document.GetList(CDocX::LIST_SONGS);

    // A tuple compares field by field, so each key below is the sort's whole order. Unused fields
    // stay empty or zero.
    typedef std::tuple<std::string, std::string, std::string, std::string, int, int> CKey;
    const auto sortedBy = [&songs](CKey (*key)(const CSongRef&)) {
        std::vector<std::pair<CKey, CSongRef>> keyed;
        for (const CSongRef& entry : songs) keyed.emplace_back(key(entry), entry);
        // The slot is the last field of every key, so no two keys tie and the order does not
        // depend on the sort being stable.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<int> slots;
        for (const auto& k : keyed) slots.push_back(k.second.slot);
        return slots;
    };
    // The album order: the upper-cased album, then the exact album, then the number, then the
    // slot.
    EXPECT_EQ(Slots(CDatabaseStore::SortByAlbum(songs)), sortedBy([](const CSongRef& e) {
                  const CSongX& s = *e.song;
                  return CKey(GT::ToUpper(s.GetAlbum()), s.GetAlbum(), "", "", s.GetNumber(), e.slot);
              }));
    // The artist order: the artist upper-cased and exact, then the album upper-cased and exact,
    // then the number and the slot.
    EXPECT_EQ(Slots(CDatabaseStore::SortByArtist(songs)), sortedBy([](const CSongRef& e) {
                  const CSongX& s = *e.song;
                  return CKey(GT::ToUpper(s.GetArtist()), s.GetArtist(), GT::ToUpper(s.GetAlbum()), s.GetAlbum(),
                              s.GetNumber(), e.slot);
              }));
    // The User title order: the title upper-cased, then exact, then the slot. The number plays no
    // part.
    EXPECT_EQ(Slots(CDatabaseStore::SortUserByTitle(songs)), sortedBy([](const CSongRef& e) {
                  const CSongX& s = *e.song;
                  return CKey(GT::ToUpper(s.GetTitle()), s.GetTitle(), "", "", 0, e.slot);
              }));

    // std::set keeps each text once, in plain byte order, which is the order expected of the name
    // table.
    std::set<std::string> albums, artists;
    for (const CSongRef& entry : songs) {
        albums.insert(entry.song->GetAlbum());
        artists.insert(entry.song->GetArtist());
    }
    // The expected table has all album records first, then all artist records. At most 13 texts of
    // each kind are used, so the 2000-record capacity is never reached.
    std::vector<std::pair<int, std::string>> expected, built;
    for (const std::string& album : albums) expected.emplace_back(CNameRecord::KIND_ALBUM, album);
    for (const std::string& artist : artists) expected.emplace_back(CNameRecord::KIND_ARTIST, artist);
    for (const CNameRecord& record : CDatabaseStore::GetInstance().BuildNameTable(songs))
        built.emplace_back(record.kind, record.block.GetText());
    EXPECT_EQ(built, expected);
}

// Enough songs for the icon files to be read on several threads: each song gets its own
// file's title, protect flag and number, or its file title when its icon file is missing or
// damaged; a reading ended without Finish leaves the songs alone.
TEST(DatabaseRoundTrip, ThousandsOfIconFilesComeBackEachToItsSong) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // There are enough songs for the icon files to be read on several threads.
    constexpr int kSongs = 2300;
    for (int i = 0; i < kSongs; ++i) {
        CSongX* song = AddSong(document, ".WAV", "title " + std::to_string(i), "a", "b", i % 12 + 1);
        // Every third song is protected, and numbers run from 1 to 12, so each song's icon file
        // can be told apart from its neighbours'.
        song->SetProtected(i % 3 == 0);
        document.MoveToSongs(song);
        document.MarkChanged(song);
    }
    ASSERT_TRUE(document.Save());
    // Every seventh icon file is damaged: even multiples of 7 (0, 14, …) lose the file, and odd
    // ones (7, 21, …) are cut to 10 bytes.
    for (int i = 0; i < kSongs; i += 7) {
        // The song path starts with a slash, so it is appended directly to the card's folder.
        const std::string icon = CIconFileStore::GetIconPath(environment.CardDrive() + document.GetSong(i)->GetPath());
        if (i % 2 == 0)
            fs::remove(icon);
        else
            fs::resize_file(icon, 10);
    }
    document.Reset();
    environment.Connect();
    ASSERT_TRUE(document.Load());
    for (int i = 0; i < kSongs; ++i) {
        const CSongX& song = *document.GetSong(i);
        // This is the title a song falls back to, its slot number in four digits: slot 14 gives
        // "0014".
        char fileTitle[8];
        std::snprintf(fileTitle, sizeof fileTitle, "%04d", i);
        SCOPED_TRACE(i);
        // A missing file and a damaged one fall back the same way, so only the title is checked
        // for those songs.
        if (i % 7 == 0) {
            EXPECT_EQ(song.GetTitle(), fileTitle);
        } else {
            EXPECT_EQ(song.GetTitle(), "title " + std::to_string(i));
            EXPECT_EQ(song.IsProtected(), i % 3 == 0);
            EXPECT_EQ(song.GetNumber(), i % 12 + 1);
        }
    }
    // A reading that is made and dropped without Finish must not overwrite this title.
    document.GetSong(1)->SetTitle("kept");
    { CIconFileStore::CReading dropped(document.GetVolume(), document); }
    EXPECT_EQ(document.GetSong(1)->GetTitle(), "kept");
}

TEST(DatabaseLimits, The2001stAlbumLosesItsNameButNotItsSongs) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    char album[32];
    // Each song gets a different album, 2001 in all, which is one more than the name table holds.
    for (int i = 0; i < 2001; ++i) {
        std::snprintf(album, sizeof album, "album %04d", i);
        document.MoveToSongs(AddSong(document, ".WAV", "t", "artist", album));
    }
    const CNameTable names = CDatabaseStore::GetInstance().BuildNameTable(document.GetList(CDocX::LIST_SONGS));
    // Albums come first in the table and fill all 2000 records, so both album 2000 and the one
    // artist are left out.
    ASSERT_EQ(names.size(), 2000u);
    EXPECT_EQ(names.back().block.GetText(), "album 1999");
    EXPECT_EQ(names.back().kind, CNameRecord::KIND_ALBUM);
    ASSERT_TRUE(document.Save());
    document.Reset();
    environment.Connect();
    ASSERT_TRUE(document.Load());
    // The song of album 2000 had no group; it still comes back, in Songs.
    EXPECT_EQ(document.GetList(CDocX::LIST_SONGS).size(), 2001u);
    // The song without an album group still comes back, placed last in Songs.
    EXPECT_EQ(document.GetList(CDocX::LIST_SONGS).back().slot, 2000);
    EXPECT_EQ(document.GetSong(2000)->GetAlbum(), "");
    EXPECT_EQ(document.GetSong(1999)->GetAlbum(), "album 1999");
    // All songs share the one artist whose record was dropped, so slot 5 stands for any of them.
    EXPECT_EQ(document.GetSong(5)->GetArtist(), "");  // no artist record was left
}

TEST(DatabaseLimits, LongNamesKeepTheirGroups) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    std::string threeByte;
    // Both names are 300 bytes long.
    for (int i = 0; i < 100; ++i) threeByte += "\xE3\x81\x82";  // 300 bytes
    const std::string ascii(300, 'L');                          // 300 bytes
    CSongX* a = AddSong(document, ".WAV", "a", ascii, threeByte);
    // b's names only add a byte after the 300th, so both songs carry the same text once their
    // names are cut to the field.
    CSongX* b = AddSong(document, ".WAV", "b", ascii + "x", threeByte + "x");  // same first 256 bytes
    document.MoveToSongs(a);
    document.MoveToSongs(b);
    ASSERT_TRUE(document.Save());
    document.Reset();
    environment.Connect();
    ASSERT_TRUE(document.Load());
    // Both songs come back in Songs, in slot order.
    EXPECT_EQ(Slots(document.GetList(CDocX::LIST_SONGS)), (std::vector<int>{0, 1}));
    // 255 bytes make exactly 85 three-byte characters, so the cut falls between characters.
    EXPECT_EQ(document.GetSong(0)->GetAlbum(), threeByte.substr(0, 255));  // cut at a whole character
    EXPECT_EQ(document.GetSong(0)->GetArtist(), ascii.substr(0, 255));
}

TEST(DatabaseLimits, ABestListOf40GivesItsFirst30) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    environment.Connect();
    // The songs take slots 0 to 39 in order.
    for (int i = 0; i < 40; ++i) document.MoveToSongs(AddSong(document, ".WAV", "s"));
    ASSERT_TRUE(document.Save());
    // A best list written elsewhere with 40 songs in one group.
    auto chunk = boost::make_shared<CDatabaseFileChunks::CSongListChunk>();
    // The list runs backwards, from 39 down to 0, so the test can see which end of it is kept.
    for (int i = 0; i < 40; ++i) chunk->songNumbers.push_back(static_cast<uint16_t>(39 - i));
    // A single group covers all 40 songs and has no name.
    chunk->groups.push_back(CSongGroup{0, 40, CSongGroup::NO_NAME, 0});
    // The container is built the same way WriteToBytes builds one, but written straight to the
    // card's SL_BEST.Q3D.
    CQm3FileDto dto(boost::make_shared<CDatabaseFileChunks::CChunkFactory<CDatabaseFileChunks::CSongListChunk>>());
    dto.AppendChild(boost::make_shared<CDatabaseFileChunks::CFormatChunk>());
    dto.AppendChild(chunk);
    // trunc replaces the saved best list completely.
    std::ofstream out(environment.DatabaseFolder() + "SL_BEST.Q3D", std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(dto.Write(out));
    out.close();
    document.Reset();
    environment.Connect();
    ASSERT_TRUE(document.Load());
    const CSongList& best = document.GetList(CDocX::LIST_BEST);
    // Only the first 30 of the 40 numbers are kept, which are slots 39 down to 10.
    ASSERT_EQ(best.size(), 30u);
    EXPECT_EQ(best.front().slot, 39);
    EXPECT_EQ(best.back().slot, 10);
}

// --- chunks ---

template <class TData>
TData* ReadFromBytes(const Bytes& bytes, std::unique_ptr<CQm3FileDto>& dto) {
    // The bytes are read from memory, so no card or file is involved.
    std::stringstream in = gbxtest::MemoryStream(bytes);
    // The caller owns the container, and the returned pointer points into it. Resetting a
    // container that an earlier read used discards that read's data.
    dto.reset(new CQm3FileDto(boost::make_shared<CDatabaseFileChunks::CChunkFactory<TData>>()));
    // The result is null when the container id or the format chunk is wrong (see
    // ChunksInAnyOrderAndUnknownOnesSkipped).
    return ReadQm3File<TData>(in, *dto, TData::Id());
}

// WriteToBytes builds a container with a format chunk followed by the data chunk, then writes it
// to memory.
template <class TData>
Bytes WriteToBytes(const boost::shared_ptr<TData>& data) {
    CQm3FileDto dto(boost::make_shared<CDatabaseFileChunks::CChunkFactory<TData>>());
    dto.AppendChild(boost::make_shared<CDatabaseFileChunks::CFormatChunk>());
    dto.AppendChild(data);
    std::stringstream out = gbxtest::MemoryStream();
    // A function that returns a value cannot use ASSERT, so a failed write is only recorded.
    EXPECT_TRUE(dto.Write(out));
    return gbxtest::StreamBytes(out);
}

TEST(DatabaseChunks, SongListsHoldTheirCapacityWhateverTheirSizes) {
    auto full = boost::make_shared<CDatabaseFileChunks::CSongListChunk>();
    // The lists are filled exactly to their capacity of 4000 song numbers and 2000 groups.
    full->songNumbers.assign(4000, 7);
    full->groups.assign(2000, CSongGroup{1, 2, 3, 0});
    const Bytes fullBytes = WriteToBytes(full);
    ASSERT_EQ(fullBytes.size(), 25060u);
    // The container's size field is 25,060 minus the eight bytes of its id and the size field
    // itself.
    EXPECT_EQ(Bytes(fullBytes.begin() + 4, fullBytes.begin() + 8), (Bytes{0, 0, 0x61, 0xDC}));  // 25052

    auto some = boost::make_shared<CDatabaseFileChunks::CSongListChunk>();
    some->songNumbers = {5, 6};
    // A group with no name, which must come back as name index 0xFFFF.
    some->groups = {CSongGroup{0, 2, CSongGroup::NO_NAME, 0}};
    Bytes bytes = WriteToBytes(some);
    // With two numbers and one group the file is still 25,060 bytes: the capacity is written out
    // in full, while the size fields count only what is used.
    ASSERT_EQ(bytes.size(), 25060u);
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{0, 0, 0x04, 0x28}));    // 1052 + 4 + 8
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 28), (Bytes{0, 0, 0x04, 0x14}));  // 1032 + 4 + 8

    // Sizes that cover the whole capacity (another writer) read the same.
    Bytes covering = bytes;
    // The container and data-chunk size fields are rewritten to cover the full capacity, as a file
    // from another writer might.
    covering[4] = 0, covering[5] = 0, covering[6] = 0x61, covering[7] = 0xDC;
    covering[24] = 0, covering[25] = 0, covering[26] = 0x61, covering[27] = 0xC8;
    // Both variants must read back the same two numbers and one group.
    for (const Bytes* variant : {&bytes, &covering}) {
        std::unique_ptr<CQm3FileDto> dto;
        const auto* read = ReadFromBytes<CDatabaseFileChunks::CSongListChunk>(*variant, dto);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->songNumbers, (std::vector<uint16_t>{5, 6}));
        ASSERT_EQ(read->groups.size(), 1u);
        EXPECT_EQ(read->groups[0].nameIndex, 0xFFFF);
    }
}

TEST(DatabaseChunks, PathsFillTheirFieldAndAreCut) {
    auto chunk = boost::make_shared<CDatabaseFileChunks::CSongFilenameListChunk>();
    // 3 + 253 bytes make exactly 256, which fills the whole field.
    const std::string exact = "A:\\" + std::string(253, 'p');
    // At 303 bytes, this path is longer than its field.
    const std::string longer = "A:\\" + std::string(300, 'q');
    chunk->entries = {exact, longer, ""};
    const Bytes bytes = WriteToBytes(chunk);
    // Only three entries are given, yet the file is written at full size.
    ASSERT_EQ(bytes.size(), 1024034u);
    EXPECT_EQ(bytes[34 + 255], 'p');  // no terminating zero
    std::unique_ptr<CQm3FileDto> dto;
    const auto* read = ReadFromBytes<CDatabaseFileChunks::CSongFilenameListChunk>(bytes, dto);
    ASSERT_NE(read, nullptr);
    // The reader returns all 4000 fields, with the unused ones empty.
    ASSERT_EQ(read->entries.size(), 4000u);
    EXPECT_EQ(read->entries[0], exact);
    // The too-long path comes back cut to the field's 256 bytes.
    EXPECT_EQ(read->entries[1], longer.substr(0, 256));
    EXPECT_EQ(read->entries[2], "");
}

TEST(DatabaseChunks, CountsNeverReachPastTheChunk) {
    auto list = boost::make_shared<CDatabaseFileChunks::CSongListChunk>();
    list->songNumbers = {1, 2, 3};
    list->groups = {CSongGroup{0, 3, 0, 0}};
    Bytes bytes = WriteToBytes(list);
    // n = 0x8000 and g = 0xFFFF: only the numbers the chunk holds are read.
    bytes[28 + 1028] = 0x80, bytes[28 + 1029] = 0x00;
    bytes[28 + 1030] = 0xFF, bytes[28 + 1031] = 0xFF;
    std::unique_ptr<CQm3FileDto> dto;
    const auto* read = ReadFromBytes<CDatabaseFileChunks::CSongListChunk>(bytes, dto);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->songNumbers.size(), 7u);  // 14 live bytes after the counts
    // The song numbers take up every live byte, so no bytes are left for a group.
    EXPECT_TRUE(read->groups.empty());

    auto names = boost::make_shared<CDatabaseFileChunks::CPlayListChunk>();
    // The count and the records held agree before the count is patched.
    names->recordCount = 2;
    names->records.resize(2);
    Bytes table = WriteToBytes(names);
    table[32] = 0xFF, table[33] = 0xFF;  // 65535 records announced, 2 held
    const auto* readNames = ReadFromBytes<CDatabaseFileChunks::CPlayListChunk>(table, dto);
    ASSERT_NE(readNames, nullptr);
    EXPECT_EQ(readNames->records.size(), 2u);
}

// Tables are as long as what the chunk holds, and never longer than the player's capacities,
// whatever the counts say.
TEST(DatabaseChunks, TablesAreSizedFromWhatTheChunkHoldsWithinTheCapacities) {
    // Each case sets what the header claims against what the chunk actually holds. The result is
    // the smaller of the two, but never more than 2000 records.
    const struct {
        const char* name;
        uint16_t claimed;
        size_t held, expected;
    } names[] = {
        {"as claimed", 4, 4, 4},
        {"65535 claimed, 4 held", 65535, 4, 4},
        {"2001 claimed and held", 2001, 2001, 2000},
        {"none claimed", 0, 3, 0},
    };
    for (const auto& c : names) {
        auto chunk = boost::make_shared<CDatabaseFileChunks::CPlayListChunk>();
        // The count is first written as the number held, and is patched to the claimed number at
        // 32–33 after writing.
        chunk->recordCount = static_cast<uint16_t>(c.held);
        chunk->records.resize(c.held);
        // The last record is marked as an artist and the first gets a text, so the reader's first
        // record can be checked.
        chunk->records.back().kind = CNameRecord::KIND_ARTIST;
        chunk->records.front().block.SetText("First");
        Bytes bytes = WriteToBytes(chunk);
        // The claimed count is stored big-endian in bytes 32 and 33.
        bytes[32] = static_cast<uint8_t>(c.claimed >> 8), bytes[33] = static_cast<uint8_t>(c.claimed);
        std::unique_ptr<CQm3FileDto> dto;
        const auto* read = ReadFromBytes<CDatabaseFileChunks::CPlayListChunk>(bytes, dto);
        ASSERT_NE(read, nullptr) << c.name;
        ASSERT_EQ(read->records.size(), c.expected) << c.name;
        // When nothing is expected, the table is empty, and front() must not be called on it.
        if (c.expected > 0) {
            EXPECT_EQ(read->records.front().block.GetText(), "First") << c.name;
        }
    }

    // A list of 4001 song numbers and 2001 groups (another writer): the groups after the extra
    // number are still found, and both are cut to the capacities.
    auto list = boost::make_shared<CDatabaseFileChunks::CSongListChunk>();
    // There are 4001 numbers, one more than the capacity, so the groups that follow begin two
    // bytes later than usual.
    for (int i = 0; i < 4001; ++i) list->songNumbers.push_back(static_cast<uint16_t>(i));
    // Group i starts at i and names record 7, so the first and last groups kept can be recognised.
    for (int i = 0; i < 2001; ++i) list->groups.push_back(CSongGroup{static_cast<uint16_t>(i), 1, 7, 0});
    std::unique_ptr<CQm3FileDto> dto;
    const auto* read = ReadFromBytes<CDatabaseFileChunks::CSongListChunk>(WriteToBytes(list), dto);
    ASSERT_NE(read, nullptr);
    // The 4001st number is dropped and the list ends with 3999.
    ASSERT_EQ(read->songNumbers.size(), 4000u);
    EXPECT_EQ(read->songNumbers.back(), 3999);
    // The 2001st group is dropped, and group 1999 is the last one kept.
    ASSERT_EQ(read->groups.size(), 2000u);
    EXPECT_EQ(read->groups.front().first, 0);
    EXPECT_EQ(read->groups.front().nameIndex, 7);
    EXPECT_EQ(read->groups.back().first, 1999);
}

TEST(DatabaseChunks, ChunksInAnyOrderAndUnknownOnesSkipped) {
    // A container of an unknown chunk, the data chunk, then the format chunk.
    Bytes body = gbxtest::ByteBuilder()
                     .Text("JUNK")
                     .Be32(2)
                     .Bytes({9, 9})
                     .Text("Q3D0")
                     .Be32(6 + 256)
                     .Be32(1)
                     .Be16(1)
                     .Text("A:\\X.WAV")
                     .Fill(256 - 8, 0)
                     .Text("fmt ")
                     .Be32(4)
                     .Be32(7)
                     .Get();
    // The container is "QM-3", then the body's size, then the body itself.
    Bytes file = gbxtest::ByteBuilder().Text("QM-3").Be32(static_cast<uint32_t>(body.size())).Bytes(body).Get();
    std::unique_ptr<CQm3FileDto> dto;
    const auto* read = ReadFromBytes<CDatabaseFileChunks::CSongFilenameListChunk>(file, dto);
    ASSERT_NE(read, nullptr);
    // The unknown JUNK chunk is skipped, and the format chunk coming last is still found.
    EXPECT_EQ(read->entries, (std::vector<std::string>{"A:\\X.WAV"}));

    Bytes wrongId = file;
    // Changing byte 3 turns the container id into "QM-4", and the read then returns null.
    wrongId[3] = '4';
    EXPECT_EQ(ReadFromBytes<CDatabaseFileChunks::CSongFilenameListChunk>(wrongId, dto), nullptr);
    // The JUNK chunk takes the body's first 10 bytes (4 + 4 + 2), and the Q3D0 chunk takes the
    // next 270 (8 + 262). So this container holds only the data chunk, with no format chunk.
    Bytes noFormat =
        gbxtest::ByteBuilder().Text("QM-3").Be32(8 + 262).Bytes(Bytes(body.begin() + 10, body.begin() + 280)).Get();
    EXPECT_EQ(ReadFromBytes<CDatabaseFileChunks::CSongFilenameListChunk>(noFormat, dto), nullptr);
}

// --- hostile cards ---

struct CPatch {
    // A file name inside the database folder.
    const char* file;
    // The byte offset at which the patch starts.
    size_t offset;
    Bytes bytes;
};

// HostileCardTest saves the three-song card, then resets and reconnects, so each case loads from
// files alone. Cases that loop call SetUp again to start each one from a fresh save.
class HostileCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment.Connect();
        MakeThreeSongs(document);
        ASSERT_TRUE(document.Save());
        // The save has written the card, and the document is emptied so that nothing the test
        // loads comes from memory.
        document.Reset();
        environment.Connect();
    }
    void Patch(const CPatch& patch) {
        const std::string path = environment.DatabaseFolder() + patch.file;
        Bytes bytes = cardtest::ReadFile(path);
        // A patch may only overwrite bytes; it never makes the file longer.
        ASSERT_LE(patch.offset + patch.bytes.size(), bytes.size());
        std::copy(patch.bytes.begin(), patch.bytes.end(), bytes.begin() + static_cast<long>(patch.offset));
        gbxtest::WriteBytes(path, bytes);
    }
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
};

// Offsets in a song list file: n at 1056, g at 1058, numbers from 1060.
constexpr size_t kN = 1056, kG = 1058, kNumbers = 1060;

TEST_F(HostileCardTest, LoadsAsFarAsItCanWithoutLosingSongs) {
    // A song path that climbs out of the card through "..".
    const std::string entry = "A:\\..\\..\\outside.WAV";
    struct Case {
        const char* name;
        std::function<void()> damage;
        // The slot count expected after the load; every case here expects 4000.
        int slots;
        std::vector<int> songs, rhythm, best;
    } cases[] = {
        {"album list counts 0x8000 / 0xFFFF",
         [&] {
             // With the album list unusable, Songs comes back in slot order {0, 1} instead of the
             // saved {1, 0}, and no song is lost.
             Patch({"SL_ALBUM.Q3D", kN, {0x80, 0x00, 0xFF, 0xFF}});
         },
         4000,
         {0, 1},
         {2},
         {2, 0}},
        {"song number 0xFFFF",
         [&] {
             Patch({"SL_ALBUM.Q3D", kNumbers, {0xFF, 0xFF}});
         },
         4000,
         {0, 1},
         {2},
         {2, 0}},
        {"song number of a free slot",
         [&] {
             // The first Best number now points at slot 9, a free slot. That entry is dropped and
             // Best keeps only slot 0.
             Patch({"SL_BEST.Q3D", kNumbers, {0x00, 0x09}});
         },
         4000,
         {1, 0},
         {2},
         {0}},
        {"group past the list",
         [&] {
             // These four bytes follow the two song numbers.
             Patch({"SL_ALBUM.Q3D", kNumbers + 4, {0x00, 0x01, 0x00, 0x05}});
         },
         4000,
         {0, 1},
         {2},
         {2, 0}},
        {"group name index 0xFFFF",
         [&] {
             // The name index of the album list's group.
             Patch({"SL_ALBUM.Q3D", kNumbers + 4 + 4, {0xFF, 0xFF}});
         },
         4000,
         {0, 1},
         {2},
         {2, 0}},
        {"rhythm group count 0",
         [&] {
             // The rhythm list holds one number, so its group follows two bytes later. With a
             // count of 0, Gamma falls back to Songs.
             Patch({"SL_RHYTM.Q3D", kNumbers + 2 + 2, {0x00, 0x00}});
         },
         4000,
         {1, 0, 2},
         {},
         {2, 0}},
        {"missing PLAYLIST.Q3D",
         [&] { fs::remove(environment.DatabaseFolder() + "PLAYLIST.Q3D"); },
         4000,
         {0, 1},
         {2},
         {2, 0}},
        {"missing list files",
         [&] {
             // Without any list file, every used song goes to Songs in slot order, and Rhythm and
             // Best are empty.
             for (const char* f : {"SL_ALBUM.Q3D", "SL_ARTST.Q3D", "SL_BEST.Q3D", "SL_MYSNG.Q3D", "SL_RHYTM.Q3D"})
                 fs::remove(environment.DatabaseFolder() + f);
         },
         4000,
         {0, 1, 2},
         {},
         {}},
        {"a '..' path",
         [&] {
             // The '..' path overwrites the start of slot 0's field. Alpha is then left out
             // everywhere, and only the lists without it remain.
             Patch({"SONGNAME.Q3D", 34, Bytes(entry.begin(), entry.end())});
         },
         4000,
         {1},
         {2},
         {2}},
        {"list file with a wrong container id",
         [&] {
             // A list file that cannot be read empties only its own list. Gamma moves to Songs.
             Patch({"SL_RHYTM.Q3D", 0, {'Q', 'M', '-', '4'}});
         },
         4000,
         {1, 0, 2},
         {},
         {2, 0}},
        {"list file cut short",
         [&] { fs::resize_file(environment.DatabaseFolder() + "SL_ALBUM.Q3D", kNumbers + 2); },
         4000,
         {0, 1},
         {2},
         {2, 0}},
    };
    for (const Case& c : cases) {
        // Each case starts from a freshly saved card. The fixture has already run SetUp once
        // before the first case, and calling it again rewrites the same card.
        SetUp();
        c.damage();
        ASSERT_TRUE(document.Load()) << c.name;
        EXPECT_EQ(document.GetSlotCount(), c.slots) << c.name;
        EXPECT_EQ(Slots(document.GetList(CDocX::LIST_SONGS)), c.songs) << c.name;
        EXPECT_EQ(Slots(document.GetList(CDocX::LIST_RHYTHM)), c.rhythm) << c.name;
        EXPECT_EQ(Slots(document.GetList(CDocX::LIST_BEST)), c.best) << c.name;
        // The database is removed and the document reset, so the next SetUp writes on an empty
        // card.
        fs::remove_all(environment.CardDrive() + "/CORVANE");
        document.Reset();
    }
}

TEST_F(HostileCardTest, AnUnreadableDatabaseIsNotLoaded) {
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"wrong container id",
         [&] {
             // A damaged song table makes Load fail and leaves no slots, unlike damage to the list
             // files.
             Patch({"SONGNAME.Q3D", 0, {'Q', 'M', '-', '4'}});
         }},
        {"missing SONGNAME.Q3D", [&] { fs::remove(environment.DatabaseFolder() + "SONGNAME.Q3D"); }},
        {"no format chunk",
         [&] {
             // Offset 8 holds the format chunk's id, so "fmtx" hides it.
             Patch({"SONGNAME.Q3D", 8, {'f', 'm', 't', 'x'}});
         }},
        {"SONGNAME.Q3D cut inside its header",
         [&] { fs::resize_file(environment.DatabaseFolder() + "SONGNAME.Q3D", 30); }},
    };
    for (const auto& c : cases) {
        SetUp();
        c.damage();
        // A failed load leaves the document with no slots at all.
        EXPECT_FALSE(document.Load()) << c.name;
        EXPECT_EQ(document.GetSlotCount(), 0) << c.name;
        fs::remove_all(environment.CardDrive() + "/CORVANE");
        document.Reset();
    }
}

TEST_F(HostileCardTest, MoreThan4000SlotsLoadTheFirst4000WhenTheRestAreEmpty) {
    auto chunk = boost::make_shared<CDatabaseFileChunks::CSongFilenameListChunk>();
    // The table claims 4100 entries but holds only 4000; the rest are empty.
    chunk->entryCount = 4100;
    for (int i = 0; i < 4000; ++i) chunk->entries.push_back(GT::FormatString("A:\\S\\%04d.WAV", i));
    const Bytes bytes = WriteToBytes(chunk);
    gbxtest::WriteBytes(environment.DatabaseFolder() + "SONGNAME.Q3D", bytes);
    ASSERT_TRUE(document.Load());
    EXPECT_EQ(document.GetSlotCount(), 4000);
    // The stored path drops the "A:" drive and turns backslashes into slashes.
    EXPECT_EQ(document.GetSong(3999)->GetPath(), "/S/3999.WAV");
    EXPECT_EQ(document.GetUsedSlotCount(), 4000);
    EXPECT_EQ(document.GetList(CDocX::LIST_SONGS).size() + document.GetList(CDocX::LIST_RHYTHM).size(), 4000u);
    // All 4000 slots are used, so no slot is left to allocate.
    EXPECT_EQ(document.AllocateSlot(), -1);
    document.SetModified(1);
    ASSERT_TRUE(document.Save());
    // The save writes the table back at its usual 4000 entries.
    EXPECT_EQ(fs::file_size(environment.DatabaseFolder() + "SONGNAME.Q3D"), 1024034u);
}

TEST_F(HostileCardTest, EntriesWithoutTheDriveAreTheSameSongs) {
    // As another program may write them: slot 0 without "A:", slot 1 with it.
    const std::string entry = "\\CORVANE\\QM\\DB\\000\\0000.WAV";
    // The field is padded with zeros to its full 256 bytes, so nothing of the old entry is left
    // behind it.
    Bytes field(entry.begin(), entry.end());
    field.resize(256, 0);
    Patch({"SONGNAME.Q3D", 34, field});
    ASSERT_TRUE(document.Load());
    // Without its drive, slot 0 is still the same song with the same file type.
    EXPECT_EQ(document.GetSong(0)->GetPath(), "/CORVANE/QM/DB/000/0000.WAV");
    EXPECT_EQ(document.GetSong(0)->GetFileType(), kSongFileWav);
    // The lists come back as they would from an unpatched card.
    EXPECT_EQ(Slots(document.GetList(CDocX::LIST_SONGS)), (std::vector<int>{1, 0}));
    EXPECT_EQ(Slots(document.GetList(CDocX::LIST_BEST)), (std::vector<int>{2, 0}));
    // Its slot is taken: an import goes elsewhere and leaves its audio file alone.
    EXPECT_EQ(document.AllocateSlot(), 3);
    document.SetModified(1);
    ASSERT_TRUE(document.Save());
    std::unique_ptr<CQm3FileDto> dto;
    const auto* table = ReadFromBytes<CDatabaseFileChunks::CSongFilenameListChunk>(
        cardtest::ReadFile(environment.DatabaseFolder() + "SONGNAME.Q3D"), dto);
    ASSERT_NE(table, nullptr);
    // The save writes slot 0 back with the "A:" drive, the same form as slot 1.
    EXPECT_EQ(table->entries[0], "A:" + entry);
    EXPECT_EQ(table->entries[1], "A:\\CORVANE\\QM\\DB\\000\\0001.MP3");
}

TEST_F(HostileCardTest, ASongTableThatCannotBeReadWholeRefusesTheCard) {
    // Offsets in SONGNAME.Q3D: the data chunk's size at 24, the count at 32, entries from 34.
    const std::string songname = environment.DatabaseFolder() + "SONGNAME.Q3D";
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"cut to half", [&] { fs::resize_file(songname, 1024034 / 2); }},
        {"cut inside its last entry", [&] { fs::resize_file(songname, 1024034 - 1); }},
        {"count 0xFFFF",
         [&] {
             // The counts 0xFFFF, 0x8000 and 3 each make the song table unreadable as a whole.
             Patch({"SONGNAME.Q3D", 32, {0xFF, 0xFF}});
         }},
        {"count 0x8000",
         [&] {
             Patch({"SONGNAME.Q3D", 32, {0x80, 0x00}});
         }},
        {"count 3",
         [&] {
             Patch({"SONGNAME.Q3D", 32, {0x00, 0x03}});
         }},
        {"data size one short",
         [&] {
             // The full data size is 6 + 4000 × 256 = 1,024,006, which is 0x000FA006, so this
             // value is one byte less.
             Patch({"SONGNAME.Q3D", 24, {0x00, 0x0F, 0xA0, 0x05}});
         }},
        {"data size one over",
         [&] {
             Patch({"SONGNAME.Q3D", 24, {0x00, 0x0F, 0xA0, 0x07}});
         }},
        {"data size an entry short",
         [&] {
             // 1,024,006 − 256 = 1,023,750, which is 0x000F9F06, one whole entry less.
             Patch({"SONGNAME.Q3D", 24, {0x00, 0x0F, 0x9F, 0x06}});
         }},
        {"a song beyond the 4000 slots",
         [&] {
             auto chunk = boost::make_shared<CDatabaseFileChunks::CSongFilenameListChunk>();
             // A table of 4001 entries with a song in the last one, slot 4000, which lies past the
             // 4000 slots.
             chunk->entryCount = 4001;
             chunk->entries.resize(4001);
             chunk->entries[0] = "A:\\CORVANE\\QM\\DB\\000\\0000.WAV";
             chunk->entries[4000] = "A:\\CORVANE\\QM\\DB\\040\\4000.WAV";
             gbxtest::WriteBytes(songname, WriteToBytes(chunk));
         }},
    };
    CDocumentModel& model = CDocumentModel::GetInstance();
    for (const auto& c : cases) {
        SetUp();
        c.damage();
        // Every file on the card and its bytes are recorded, to prove afterwards that the refused
        // card was left as it was.
        const std::vector<std::string> files = cardtest::FilesBelow(environment.CardDrive());
        std::vector<Bytes> before;
        for (const std::string& file : files)
            before.push_back(cardtest::ReadFile(environment.CardDrive() + "/" + file));
        // The dialog is cleared so that only this case's message is counted.
        environment.textDialog.shown.clear();
        // CONNECT_FINISHED makes the document load the card, which shows the dialog text on
        // failure.
        model.Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
        EXPECT_EQ(environment.textDialog.Texts(), (std::vector<std::string>{"Failed to read from the unit."}))
            << c.name;
        EXPECT_FALSE(document.IsConnected()) << c.name;
        EXPECT_EQ(document.GetSlotCount(), 0) << c.name;
        // Nothing written: no save can reach a card that is not connected.
        EXPECT_FALSE(document.Save()) << c.name;
        EXPECT_EQ(cardtest::FilesBelow(environment.CardDrive()), files) << c.name;
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(cardtest::ReadFile(environment.CardDrive() + "/" + files[i]), before[i]) << c.name << files[i];
        // DRIVE_REMOVED ends this case's connection attempt before the cleanup.
        model.Notify(CModelEvent(CModelEvent::DRIVE_REMOVED, environment.CardDrive()));
        fs::remove_all(environment.CardDrive() + "/CORVANE");
        document.Reset();
    }
}

// A name table of four records whose header claims 65,535: the load holds no more memory than
// for the same four records claimed as four, and reads the same names.
TEST_F(HostileCardTest, ANameTableClaimingMoreRecordsThanItHoldsCostsNothingMore) {
    // Skipped when HeapPeakAvailable reports no sanitizer allocation hooks.
    if (!gbxtest::HeapPeakAvailable()) GTEST_SKIP() << "needs the sanitizer's allocation hooks";
    const std::string path = environment.DatabaseFolder() + "PLAYLIST.Q3D";
    Bytes four = cardtest::ReadFile(path);
    // 34 header bytes plus four records of 1024 bytes each make 4130 bytes.
    four.resize(34 + 4 * 1024);  // 4,130 bytes: the headers and four records, sizes to match
    const auto putBe32 = [&four](size_t at, uint32_t value) {
        const Bytes field = gbxtest::ByteBuilder().Be32(value).Get();
        std::copy(field.begin(), field.end(), four.begin() + static_cast<long>(at));
    };
    // The container size is 4130 − 8 = 4122, not counting its id and size field.
    putBe32(4, static_cast<uint32_t>(four.size() - 8));
    // The data chunk holds 6 header bytes plus the four records: 4102 bytes.
    putBe32(24, 6 + 4 * 1024);
    struct Load {
        size_t peak;
        std::vector<int> songs;
        std::string album, artist;
    };
    auto load = [&](uint16_t claimed) {
        Bytes bytes = four;
        // Only the claimed count at 32–33 differs between the two loads.
        bytes[32] = static_cast<uint8_t>(claimed >> 8), bytes[33] = static_cast<uint8_t>(claimed);
        gbxtest::WriteBytes(path, bytes);
        document.Reset();
        environment.Connect();
        Load result;
        // Only the peak heap use during Load itself is measured.
        result.peak = gbxtest::HeapPeakOf([&] { EXPECT_TRUE(document.Load()); });
        result.songs = Slots(document.GetList(CDocX::LIST_SONGS));
        result.album = document.GetSong(0)->GetAlbum();
        result.artist = document.GetSong(0)->GetArtist();
        return result;
    };
    const Load claimedFour = load(4);
    const Load claimedAll = load(65535);
    EXPECT_EQ(claimedFour.songs, (std::vector<int>{1, 0}));
    EXPECT_EQ(claimedFour.album, "First");
    EXPECT_EQ(claimedFour.artist, "Zed");
    EXPECT_EQ(claimedAll.songs, claimedFour.songs);
    EXPECT_EQ(claimedAll.album, claimedFour.album);
    EXPECT_EQ(claimedAll.artist, claimedFour.artist);
    // The 65,535 claim may cost less than one mebibyte more than the claim of four.
    EXPECT_LT(claimedAll.peak, claimedFour.peak + (size_t(1) << 20))
        << claimedAll.peak << " bytes against " << claimedFour.peak;
}

TEST_F(HostileCardTest, ReadersSurviveRandomDamage) {
    // Every file of a saved card, damaged at random in memory and read by its chunk reader; the
    // small list files also on the card and loaded whole.
    std::mt19937 random(20);
    // The test stops after 3000 rounds or 20 seconds, whichever comes first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The two large files stand in small: the same chunks with fewer entries.
    std::vector<Bytes> images;
    // The images are kept in the order of kDatabaseFiles, so position i is the file named there.
    for (const char* name : kDatabaseFiles) images.push_back(cardtest::ReadFile(environment.DatabaseFolder() + name));
    auto names = boost::make_shared<CDatabaseFileChunks::CSongFilenameListChunk>();
    // The small table claims 8 entries but holds only 2.
    names->entryCount = 8;
    names->entries = {"A:\\CORVANE\\QM\\DB\\000\\0000.WAV", "A:\\X.MP3"};
    images[0] = WriteToBytes(names);
    auto records = boost::make_shared<CDatabaseFileChunks::CPlayListChunk>();
    // The small name table claims 4 records but holds 3.
    records->recordCount = 4;
    records->records.resize(3);
    records->records[0].kind = CNameRecord::KIND_ALBUM;
    records->records[0].block.SetText("First");
    images[1] = WriteToBytes(records);
    auto damage = [&](Bytes bytes) {
        // Each round makes from 1 to 8 edits.
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // Mostly the headers and counts, where damage matters.
            const size_t limit = random() % 2 ? std::min<size_t>(bytes.size(), 1200) : bytes.size();
            // Each edit replaces one byte with a random value.
            bytes[random() % limit] = static_cast<uint8_t>(random());
        }
        // One round in five cuts the file to a random shorter length, from 0 to size − 1 bytes.
        if (random() % 5 == 0) bytes.resize(random() % bytes.size());
        return bytes;
    };
    int rounds = 0;
    for (; rounds < 3000 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        // which picks one of the seven files, and so one of the three chunk readers below.
        const size_t which = random() % 7;
        const Bytes damaged = damage(images[which]);
        std::unique_ptr<CQm3FileDto> dto;
        // The result is ignored: the reader only has to return without a crash, with or without
        // data.
        if (which == 0)
            ReadFromBytes<CDatabaseFileChunks::CSongFilenameListChunk>(damaged, dto);
        else if (which == 1)
            ReadFromBytes<CDatabaseFileChunks::CPlayListChunk>(damaged, dto);
        else
            ReadFromBytes<CDatabaseFileChunks::CSongListChunk>(damaged, dto);
        // Every 50th round, a damaged list file is also loaded from the card, and the good bytes
        // are put back afterwards.
        if (which >= 2 && rounds % 50 == 0) {
            const std::string path = environment.DatabaseFolder() + kDatabaseFiles[which];
            const Bytes good = cardtest::ReadFile(path);
            gbxtest::WriteBytes(path, damaged);
            document.Load();
            gbxtest::WriteBytes(path, good);
        }
    }
    // At least one round must have run before the deadline.
    EXPECT_GT(rounds, 0);
}

// --- cards whose files cannot be read ---

// Fails the reads of a card's file by its name (its open with an errno, or a read of it), and the
// open of a folder by its name.
class CUnreadableFiles : public CCardFileSystem {
public:
    // Only the open of the named file fails, with errno set to error; the open of any other name
    // goes through unchanged.
    int OpenToRead(const CCardFolder& folder, const std::string& name, bool followLink) override {
        if (name == openFails) {
            errno = error;
            return -1;
        }
        return CCardFileSystem::OpenToRead(folder, name, followLink);
    }
    // The open succeeds and the read of the named file fails with error, as an I/O error would in
    // the middle of a file.
    ssize_t Read(int file, const std::string& name, char* data, size_t size) override {
        if (name == readFails) {
            errno = error;
            return -1;
        }
        return CCardFileSystem::Read(file, name, data, size);
    }
    // The open of the named folder fails, which blocks the icon files inside it.
    int OpenFolder(const CCardFolder& folder, const std::string& name) override {
        if (name == folderFails) {
            errno = error;
            return -1;
        }
        return CCardFileSystem::OpenFolder(folder, name);
    }

    // An empty name matches no file, so any fault left unset never fires.
    std::string openFails, readFails, folderFails;
    // The same errno is used by all three faults. ENOENT makes a failed open look like a missing
    // file.
    int error = EIO;
};

// A file of the card that cannot be read is not a missing file: a list, the name table or an icon
// file whose read fails (an I/O error, no descriptor left) refuses the card with "Failed to read
// from the unit.", so that no save can write that list, those names or that title as empty; once
// the failure ends, the card reads whole. A file that is missing reads as before: an empty list,
// no names, a song titled by its file title.
TEST(UnreadableCard, AFileThatCannotBeReadRefusesTheCardAndAMissingOneDoesNot) {
    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    CDocumentModel& model = CDocumentModel::GetInstance();
    environment.Connect();
    MakeThreeSongs(document);
    // A fourth song, placed in User at slot 3, so the User list is not empty.
    CSongX* mine = AddSong(document, ".Q3R", "Mine");
    document.MoveToUser(mine);
    // Each song's icon file is written too.
    for (int slot = 0; slot < 4; ++slot) document.MarkChanged(document.GetSong(slot).get());
    ASSERT_TRUE(document.Save());
    document.Reset();
    environment.Connect();
    ASSERT_TRUE(document.Load());
    // The whole document described after a clean load. Each refused card must read back to this
    // once the failure is over.
    const std::string whole = cardtest::DescribeDocument(document);
    ASSERT_NE(Slots(document.GetList(CDocX::LIST_RHYTHM)), std::vector<int>());
    ASSERT_NE(Slots(document.GetList(CDocX::LIST_USER)), std::vector<int>());
    ASSERT_EQ(document.GetSong(0)->GetAlbum(), "First");
    ASSERT_EQ(document.GetSong(3)->GetTitle(), "Mine");
    // Each case starts from this card.
    const std::string kept = environment.Dir().File("kept");
    // The database as saved, put back before each case.
    fs::copy(environment.CardDrive() + "/CORVANE", kept, fs::copy_options::recursive);

    const struct {
        const char* what;
        std::function<void(CUnreadableFiles&)> fail;
        std::function<void()> readAsMissing;  // null: the card is refused
    } cases[] = {
        {"SL_RHYTM.Q3D cannot be opened", [](CUnreadableFiles& f) { f.openFails = "SL_RHYTM.Q3D"; }, nullptr},
        {"SL_RHYTM.Q3D cannot be read", [](CUnreadableFiles& f) { f.readFails = "SL_RHYTM.Q3D"; }, nullptr},
        {"SL_MYSNG.Q3D cannot be opened (EMFILE)",
         [](CUnreadableFiles& f) { f.openFails = "SL_MYSNG.Q3D", f.error = EMFILE; }, nullptr},
        {"SL_ALBUM.Q3D cannot be read", [](CUnreadableFiles& f) { f.readFails = "SL_ALBUM.Q3D"; }, nullptr},
        {"SL_ARTST.Q3D cannot be opened (EACCES)",
         [](CUnreadableFiles& f) { f.openFails = "SL_ARTST.Q3D", f.error = EACCES; }, nullptr},
        {"SL_BEST.Q3D cannot be read", [](CUnreadableFiles& f) { f.readFails = "SL_BEST.Q3D"; }, nullptr},
        {"PLAYLIST.Q3D cannot be opened", [](CUnreadableFiles& f) { f.openFails = "PLAYLIST.Q3D"; }, nullptr},
        {"PLAYLIST.Q3D cannot be read", [](CUnreadableFiles& f) { f.readFails = "PLAYLIST.Q3D"; }, nullptr},
        {"SONGNAME.Q3D cannot be read", [](CUnreadableFiles& f) { f.readFails = "SONGNAME.Q3D"; }, nullptr},
        {"an icon file cannot be opened", [](CUnreadableFiles& f) { f.openFails = "0001.Q3I"; }, nullptr},
        {"an icon file cannot be read", [](CUnreadableFiles& f) { f.readFails = "0003.Q3I"; }, nullptr},
        {"the song folder cannot be opened", [](CUnreadableFiles& f) { f.folderFails = "000"; }, nullptr},
        {"SL_RHYTM.Q3D is missing", [](CUnreadableFiles& f) { f.openFails = "SL_RHYTM.Q3D", f.error = ENOENT; },
         [&] {
             EXPECT_EQ(Slots(document.GetList(CDocX::LIST_RHYTHM)), std::vector<int>());
             EXPECT_EQ(document.GetUsedSlotCount(), 4);
         }},
        {"PLAYLIST.Q3D is missing", [](CUnreadableFiles& f) { f.openFails = "PLAYLIST.Q3D", f.error = ENOENT; },
         [&] {
             EXPECT_EQ(document.GetSong(0)->GetAlbum(), "");
             EXPECT_EQ(document.GetSong(0)->GetTitle(), "Alpha");
             EXPECT_EQ(document.GetUsedSlotCount(), 4);
         }},
        {"an icon file is missing", [](CUnreadableFiles& f) { f.openFails = "0001.Q3I", f.error = ENOENT; },
         [&] {
             EXPECT_EQ(document.GetSong(1)->GetTitle(), "0001");
             EXPECT_EQ(document.GetSong(0)->GetTitle(), "Alpha");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        document.Reset();
        fs::remove_all(environment.CardDrive() + "/CORVANE");
        // Each case starts from the saved card and not from whatever the last case left.
        fs::copy(kept, environment.CardDrive() + "/CORVANE", fs::copy_options::recursive);
        // The card's entries are recorded before the connect, to show that a refused card gets no
        // writes.
        const auto card = cardtest::EntriesBelow(environment.CardDrive());
        environment.Connect();
        environment.textDialog.shown.clear();
        CUnreadableFiles files;
        c.fail(files);
        // The faults apply only to the load started by the connect, and are removed straight after
        // it.
        SetCardFileSystem(&files);
        model.Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
        SetCardFileSystem(nullptr);
        // A missing file is read as missing: there is no dialog, the card stays connected, and the
        // case checks what was read.
        if (c.readAsMissing) {
            EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>());
            ASSERT_TRUE(document.IsConnected());
            c.readAsMissing();
            document.Reset();
            continue;
        }
        // A file that cannot be read refuses the whole card.
        EXPECT_EQ(environment.textDialog.Texts(), (std::vector<std::string>{"Failed to read from the unit."}));
        EXPECT_FALSE(document.IsConnected());
        EXPECT_EQ(document.GetSlotCount(), 0);
        // The failure over, a save in between writes nothing, and the card put in again reads whole.
        document.SetModified(1);
        // SetModified makes the save try to write. It must still fail, since the card is not
        // connected.
        EXPECT_FALSE(document.Save());
        EXPECT_EQ(cardtest::EntriesBelow(environment.CardDrive()), card);
        model.Notify(CModelEvent(CModelEvent::DRIVE_REMOVED, environment.CardDrive()));
        document.Reset();
        environment.Connect();
        environment.textDialog.shown.clear();
        // With the faults removed, the card connects again with no dialog.
        model.Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
        EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>());
        // The card reads back exactly as it did before the failure.
        EXPECT_EQ(cardtest::DescribeDocument(document), whole);
        document.Reset();
    }
}

// --- icon files told apart as the card's file system tells their names ---

// Two songs whose audio files differ only in the letter case of their names, both titles changed and
// saved, then read after a reconnect, with what the card's folder answers to two spellings.
class IconFileSpelling : public ::testing::Test {
protected:
    // The titles the two songs read with after a reconnect.
    std::pair<std::string, std::string> SaveAndReadBack(const std::function<bool()>& connect) {
        // The same document is used for both saves and for the read after the reconnect.
        CDocX& document = CCardEnvironment::Document();
        EXPECT_TRUE(connect());
        CSongX* lower = AddSong(document, ".WAV", "lower");
        CSongX* upper = AddSong(document, ".WAV", "upper");
        // The two paths differ only in the case of the file name, so their icon paths differ in
        // the same way.
        lower->SetPathFromDevicePath("A:\\CORVANE\\QM\\DB\\000\\Song.WAV");
        upper->SetPathFromDevicePath("A:\\CORVANE\\QM\\DB\\000\\SONG.WAV");
        document.MoveToSongs(lower);
        document.MoveToSongs(upper);
        fs::create_directories(document.GetSongFolder(0));
        gbxtest::WriteText(lower->GetFullPath(), "lower audio");
        gbxtest::WriteText(upper->GetFullPath(), "upper audio");
        // The first save writes the table, with both songs in Songs.
        document.SetModified(1);
        EXPECT_TRUE(document.Save());
        // Each title change is marked, so the second save writes both icon files. The upper song
        // is written last.
        lower->SetTitle("lower changed");
        document.MarkChanged(lower);
        upper->SetTitle("upper changed last");
        document.MarkChanged(upper);
        EXPECT_TRUE(document.Save());
        EXPECT_TRUE(environment.textDialog.shown.empty());
        // CARD_GONE disconnects the card, and the reconnect then reads only what is on the card.
        CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::CARD_GONE));
        EXPECT_TRUE(connect());
        // Both paths keep their own spelling, whatever the icon files turn out to share.
        EXPECT_EQ(document.GetSong(0)->GetPath(), "/CORVANE/QM/DB/000/Song.WAV");
        EXPECT_EQ(document.GetSong(1)->GetPath(), "/CORVANE/QM/DB/000/SONG.WAV");
        return {document.GetSong(0)->GetTitle(), document.GetSong(1)->GetTitle()};
    }

    CCardEnvironment environment;
};

// The card folder on this machine's own disk tells the spellings apart: each song keeps its title in
// an icon file of its own.
TEST_F(IconFileSpelling, ACaseSensitiveFolderKeepsEachSongsTitle) {
    // The folder is made first so it can be opened for the case check.
    fs::create_directories(environment.CardDrive());
    const CCardFolder folder = CCardFolder::OpenPath(environment.CardDrive());
    // The test is skipped when this folder is not known to tell two spellings apart.
    if (!cardsteps::TellsCaseApart(folder)) GTEST_SKIP() << "this machine's folder is not known to tell case apart";
    CDocX& document = CCardEnvironment::Document();
    const auto titles = SaveAndReadBack([&] {
        environment.Connect();
        return document.Load();
    });
    EXPECT_EQ(titles.first, "lower changed");
    EXPECT_EQ(titles.second, "upper changed last");
    // Each song has an icon file of its own under its own spelling.
    EXPECT_TRUE(fs::exists(environment.DatabaseFolder() + "000/Song.Q3I"));
    EXPECT_TRUE(fs::exists(environment.DatabaseFolder() + "000/SONG.Q3I"));
}

// A FAT card holds both spellings as one file: the two songs share one icon file, which holds the
// title changed last.
TEST_F(IconFileSpelling, AFatCardSharesOneIconFileWithTheTitleChangedLast) {
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    const std::string mount = environment.Dir().File("mnt/QM-3");
    fs::create_directories(mount);
    gbxtest::CFatImage image(environment.Dir().File("card.img"), "QM-3", "16M");
    ASSERT_TRUE(image.IsMade());
    const int mounted = image.Mount(mount);
    if (mounted != 0) GTEST_SKIP() << "fusefat could not mount here (exit " << mounted << ")";
    CDocX& document = CCardEnvironment::Document();
    const auto titles = SaveAndReadBack([&] {
        // The card root is set on the mount directly, without a volume search.
        document.SetCardRoot(CDocX::MakeCardRoot(mount));
        return document.Load();
    });
    // On FAT the two spellings name one file, and the last write there came from the upper song.
    EXPECT_EQ(titles.first, "upper changed last");
    EXPECT_EQ(titles.second, "upper changed last");
    // The card is let go before the image and its mount are removed.
    CDocumentModel::GetInstance().Notify(CModelEvent(CModelEvent::CARD_GONE, mount));
}

}  // namespace
