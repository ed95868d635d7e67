// Disc lookups through the SDK manager and the CD-recognition module as shared libraries, answered from a
// disc catalogue the test writes; the spy (SdkSpy.h) watches and fails the editor's calls into them.
#include "app/shell/AppPaths.h"
#include "app/shell/Tunemark.h"
#include "general_tools/Profile.h"
#include "tests/app/card/CardTestSupport.h"
#include "tests/app/shell/SdkSpy.h"
#include "tests/support/BoundedRun.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/StoredFileDamage.h"
#include "tests/support/Xmcd.h"
#include "tests/tunefind_cd/api/Scripted.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using gbxtest::DiscA;
using gbxtest::DiscB;
using gbxtest::DiscC;
using gbxtest::XmcdDisc;
using shelltest::SdkSpy;

// The one message the lookups may show; the tests expect it only when the service cannot be
// reached or a start-up step that needs it fails.
const char kServerUnreachable[] = "Could not connect to the server to obtain CD information.";
// A status handed to the spy as what a call it is told to fail returns.
constexpr tmsdk_status_t kFailure = 0x90010002u;

// Records each ShowLogo call in order, so a test can tell whether the service answered (one true)
// or never did (empty).
class CRecordingDisplay : public ILookUpDisplay {
public:
    void ShowLogo(bool show) override { shown.push_back(show); }
    std::vector<bool> shown;
};

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = gbxtest::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// "tmsdk_user 1 4718263 " and 16 lower-case hexadecimal digits: what the manager writes for a user.
bool IsStoredUser(const std::string& text) {
    const std::string head = "tmsdk_user 1 4718263 ";
    if (text.size() != head.size() + 16 || text.compare(0, head.size(), head) != 0) return false;
    return text.find_first_not_of("0123456789abcdef", head.size()) == std::string::npos;
}

// The serialised list with its revision line set to 0.
std::string WithRevisionZero(const std::string& list) {
    // The search includes the newline, so only a revision line that is not the text's first is
    // found; a text with no such line comes back unchanged.
    const size_t start = list.find("\nrevision=");
    if (start == std::string::npos) return list;
    const size_t end = list.find('\n', start + 1);
    // Everything between "revision=" and the next newline is replaced, so "a\nrevision=7\nb"
    // becomes "a\nrevision=0\nb".
    return list.substr(0, start) + "\nrevision=0" + list.substr(end);
}

// 75 frames to the second: a 180-second disc ends at frame 13500.
uint32_t LeadOut(const XmcdDisc& disc) { return disc.lengthSeconds * 75; }

// The drive's table of contents for these track starts and this lead-out.
GT::CCdToc TocOf(const std::vector<uint32_t>& starts, uint32_t leadOut) {
    GT::CCdToc toc;
    // Only the start is set on each track entry; the other fields are left at 0.
    for (uint32_t start : starts) toc.Add(GT::CCdTocEntry(static_cast<int32_t>(start), 0, 0, 0, 0));
    // The lead-out goes last, after every track start, with its fourth field set to 1.
    toc.Add(GT::CCdTocEntry(static_cast<int32_t>(leadOut), 0, 0, 1, 0));
    return toc;
}
// The record's own offsets and length, so the lookup sees exactly the table of contents the
// catalogue record was written for.
GT::CCdToc TocOf(const XmcdDisc& disc) { return TocOf(disc.offsets, LeadOut(disc)); }

// E has the table of contents of B and C.
XmcdDisc DiscE() { return gbxtest::EvenDisc("e0000005", "Artist E / Album E", 4, 180); }
// The first track names its own artist with " / "; the second has none and so takes the album's.
XmcdDisc Compilation() {
    XmcdDisc disc = gbxtest::EvenDisc("f0000006", "Various / Hits", 2, 150);
    disc.tracks = {"Singer X / Song X", "Song Y"};
    return disc;
}
// Empty id and title: a table of contents that no written record matches.
XmcdDisc Unknown() { return gbxtest::EvenDisc("", "", 6, 123); }

std::vector<std::string> Titles(const std::vector<CAlbumInfo>& albums) {
    std::vector<std::string> titles;
    for (const CAlbumInfo& album : albums) titles.push_back(album.title);
    return titles;
}

std::vector<std::string> TrackTitles(const CAlbumInfo& album) {
    std::vector<std::string> titles;
    for (const CTrackInfo& track : album.tracks) titles.push_back(track.title);
    return titles;
}

std::vector<std::string> TrackArtists(const CAlbumInfo& album) {
    std::vector<std::string> artists;
    for (const CTrackInfo& track : album.tracks) artists.push_back(track.artist);
    return artists;
}

class TunemarkTest : public ::testing::Test {
protected:
    // The live-block count is taken after the folders are set up, so TearDown compares against
    // what existed before the test's own lookups.
    void SetUp() override {
        spy.Reset();
        CAppPaths::GetInstance().SetUpFolders();
        std::filesystem::create_directories(catalogue);
        blocks = tmsdk_sdkmanager_test_live_blocks();
    }
    void TearDown() override {
        // Failure injection is turned off before the checks, so an injection left by one test
        // cannot fail the next one's start-up.
        spy.Reset();
        tmsdk_sdkmanager_test_allocation_fail_at(0);
        tmsdk_sdkmanager_test_fail(nullptr, 0, 0);
        // Both libraries are stopped and gave everything back.
        EXPECT_EQ(tmsdk_sdkmanager_test_initialize_count(), 0u);
        EXPECT_EQ(tmsdk_sdkmanager_test_platform_count(), 0u);
        EXPECT_EQ(tmsdk_sdkmanager_test_interfaces_held(), 0u);
        EXPECT_EQ(tmsdk_sdkmanager_test_handles_registered(), 0u);
        // Each test must give back every block of memory it allocated through the manager.
        EXPECT_EQ(tmsdk_sdkmanager_test_live_blocks(), blocks);
    }

    void Write(const std::string& relative, const XmcdDisc& disc) {
        // The relative path's first folder (rock, jazz, misc) is where the record goes in the
        // catalogue; missing folders are created.
        const std::filesystem::path path = catalogue + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        gbxtest::WriteText(path.string(), gbxtest::XmcdRecord(disc));
    }

    struct Outcome {
        bool started = false;
        bool found = false;
        std::vector<CAlbumInfo> albums;
        std::vector<bool> logo;
        // Read inside the client's scope, before its destructor shuts the libraries down, so the
        // counts show what the lookup itself left unreleased.
        uint32_t objectsLeft = 0;  // result objects and lookups still alive before the shut-down
        uint32_t lookupsLeft = 0;
    };
    // One lookup as the ripping dialog makes it: a client on the stack, started, asked once, destroyed.
    Outcome LookUp(const GT::CCdToc& toc) {
        Outcome outcome;
        CRecordingDisplay display;
        {
            CTunemark tunemark;
            outcome.started = tunemark.Initialize(CSdkParameters());
            // When Initialize fails no lookup is made and found stays false.
            if (outcome.started) outcome.found = tunemark.LookUpToc(toc, outcome.albums, &display);
            outcome.objectsLeft = tmsdk_sdkmanager_test_objects_live();
            outcome.lookupsLeft = tmsdk_sdkmanager_test_lookups_live();
        }
        // Copied after the client is gone, so the logo calls made by the whole lifetime are
        // included.
        outcome.logo = display.shown;
        return outcome;
    }

    // The texts the scripted message box was asked to show, in order.
    std::vector<std::string> Messages() const { return environment.textDialog.Texts(); }
    std::string GenreCache() const { return CAppPaths::GetInstance().GetPath(CAppPaths::USER_DATA) + "genre_list.txt"; }

    // Declared first: catalogue's initialiser uses its folder, and members are built in
    // declaration order, so catalogue and then the variable naming it follow.
    cardtest::CCardEnvironment environment;
    std::string catalogue = environment.Dir().File("catalogue");
    // For the test's life the libraries read their disc catalogue from this folder.
    gbxtest::ScopedEnvironment catalogueVariable{"TMSDK_CATALOGUE", catalogue};
    SdkSpy& spy = SdkSpy::Get();
    uint32_t blocks = 0;
};

TEST_F(TunemarkTest, ASingleMatchFillsTheAlbumWithItsTracksAndGenres) {
    Write("rock/a0000001", DiscA());
    Write("misc/f0000006", Compilation());
    const Outcome a = LookUp(TocOf(DiscA()));
    ASSERT_TRUE(a.started);
    // found only says the lookup succeeded; the album count is checked next.
    ASSERT_TRUE(a.found);
    ASSERT_EQ(a.albums.size(), 1u);
    const CAlbumInfo& album = a.albums[0];
    EXPECT_EQ(album.title, "Album A");
    EXPECT_EQ(album.artist, "Artist A");
    EXPECT_EQ(album.date, "1999");
    EXPECT_EQ(album.label, "");
    // The genre list's display strings of the record's genre, from the top level down.
    EXPECT_EQ(album.genre1, "Rock");
    EXPECT_EQ(album.genre2, "Hard Rock & Metal");
    EXPECT_EQ(album.genre3, "Heavy Metal");
    EXPECT_EQ(TrackTitles(album), (std::vector<std::string>{"Track 1", "Track 2", "Track 3"}));
    // Tracks without an artist of their own take the album's.
    EXPECT_EQ(TrackArtists(album), (std::vector<std::string>{"Artist A", "Artist A", "Artist A"}));
    // The lookup gives no track lengths: each one stays 0.
    for (const CTrackInfo& track : album.tracks) EXPECT_EQ(track.length, 0);
    // A single true: the logo was shown once, when the service answered.
    EXPECT_EQ(a.logo, std::vector<bool>{true});
    EXPECT_EQ(a.objectsLeft, 0u);
    EXPECT_EQ(a.lookupsLeft, 0u);
    EXPECT_TRUE(Messages().empty());

    const Outcome hits = LookUp(TocOf(Compilation()));
    ASSERT_EQ(hits.albums.size(), 1u);
    EXPECT_EQ(TrackTitles(hits.albums[0]), (std::vector<std::string>{"Song X", "Song Y"}));
    // "Singer X / Song X" is split into artist and title; "Song Y", with no artist, takes the
    // album's "Various".
    EXPECT_EQ(TrackArtists(hits.albums[0]), (std::vector<std::string>{"Singer X", "Various"}));
}

// B and C share one table of contents, so asking for B matches both, and A is not among them.
TEST_F(TunemarkTest, SeveralExactMatchesGiveEveryAlbumInFullInTheServicesOrder) {
    Write("rock/a0000001", DiscA());
    Write("jazz/b0000002", DiscB());
    Write("misc/c0000003", DiscC());
    const Outcome o = LookUp(TocOf(DiscB()));
    ASSERT_TRUE(o.found);
    ASSERT_EQ(Titles(o.albums), (std::vector<std::string>{"Album B", "Album C"}));
    EXPECT_EQ(TrackTitles(o.albums[1]), (std::vector<std::string>{"C1", "C2", "C3", "C4"}));
    EXPECT_EQ(TrackArtists(o.albums[0]), std::vector<std::string>(4, "Artist B"));
    // One resolve for each matched album.
    EXPECT_EQ(spy.Count("query_resolve"), 2);
    EXPECT_EQ(o.logo, std::vector<bool>{true});
    EXPECT_EQ(o.objectsLeft, 0u);

    // What the chooser lists.
    FillAlbumTitleList(o.albums);
    EXPECT_EQ(GetAlbumTitleList(), (std::vector<std::string>{"Album B", "Album C"}));
}

TEST_F(TunemarkTest, AFuzzyMatchGivesTheNearestAlbumFirst) {
    // Both records have the same track count and length; only their offsets differ from the asked
    // disc.
    XmcdDisc near = gbxtest::EvenDisc("d0000004", "Artist D / Near", 5, 240);
    XmcdDisc far = near;
    far.discId = "d0000014";
    far.dtitle = "Artist D / Far";
    // Near starts every track 10 frames later than the asked disc and Far 40, so Near is the
    // closer match.
    for (uint32_t& offset : near.offsets) offset += 10;
    for (uint32_t& offset : far.offsets) offset += 40;
    // Far is written first, so the order checked below does not come from the order of the files.
    Write("blues/d0000014", far);
    Write("blues/d0000004", near);
    const XmcdDisc asked = gbxtest::EvenDisc("", "", 5, 240);  // no record starts exactly here
    const Outcome o = LookUp(TocOf(asked));
    ASSERT_TRUE(o.found);
    ASSERT_EQ(Titles(o.albums), (std::vector<std::string>{"Near", "Far"}));
    EXPECT_EQ(o.albums[0].tracks.size(), 5u);
    EXPECT_EQ(o.objectsLeft, 0u);
}

TEST_F(TunemarkTest, ARecordWithoutTrackTitlesLeavesTheMadeUpNames) {
    XmcdDisc untitled = gbxtest::EvenDisc("a000000b", "Artist U / Untitled", 3, 200);
    untitled.tracks.clear();  // no TTITLE lines: the tracks come without titles, not with empty ones
    Write("rock/a000000b", untitled);
    const Outcome o = LookUp(TocOf(untitled));
    // The lookup still succeeds; it is the album that is missing.
    EXPECT_TRUE(o.found);
    EXPECT_TRUE(o.albums.empty());  // no album to take: the ripping dialog keeps "Track01" and on
    EXPECT_EQ(o.objectsLeft, 0u);
}

TEST_F(TunemarkTest, ARecordWithoutAnAlbumTitleKeepsTheMadeUpOne) {
    XmcdDisc untitled = gbxtest::EvenDisc("a000000c", "", 3, 200);  // an empty DTITLE: no title
    Write("rock/a000000c", untitled);
    // The title the ripping dialog made up, set before the lookup so the album can keep it.
    GetCurrentAlbum().title = "20261211 050000";
    const Outcome o = LookUp(TocOf(untitled));
    // Cleared before the assertions, so a failing ASSERT cannot leave this title to later tests.
    GetCurrentAlbum().Clear();
    ASSERT_EQ(o.albums.size(), 1u);
    EXPECT_EQ(o.albums[0].title, "20261211 050000");
    ASSERT_EQ(o.albums[0].tracks.size(), 3u);
}

TEST_F(TunemarkTest, NoMatchFindsNothingAndSucceeds) {
    Write("rock/a0000001", DiscA());
    const Outcome o = LookUp(TocOf(Unknown()));
    // Finding nothing is a success: found is true while albums is empty.
    EXPECT_TRUE(o.found);
    EXPECT_TRUE(o.albums.empty());
    EXPECT_EQ(o.logo, std::vector<bool>{true});  // the service did answer
    // Nothing matched, so nothing was resolved.
    EXPECT_EQ(spy.Count("query_resolve"), 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(o.objectsLeft, 0u);
}

TEST_F(TunemarkTest, AnUnreachableServiceSaysSoOnceAndFindsNothing) {
    // Without the catalogue folder the lookup cannot be answered, which stands for an unreachable
    // server.
    std::filesystem::remove_all(catalogue);
    const Outcome o = LookUp(TocOf(DiscA()));
    EXPECT_TRUE(o.started);  // users and lists need no catalogue
    EXPECT_FALSE(o.found);
    EXPECT_TRUE(o.albums.empty());
    // The service never answered, so the logo was never shown.
    EXPECT_TRUE(o.logo.empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{kServerUnreachable});
    EXPECT_EQ(o.objectsLeft, 0u);
    EXPECT_EQ(o.lookupsLeft, 0u);
}

TEST_F(TunemarkTest, AFailedResolveDropsTheAlbumsAndReleasesEveryResponse) {
    // B, C and E share one table of contents, so three albums match and three resolves are made.
    Write("jazz/b0000002", DiscB());
    Write("misc/c0000003", DiscC());
    Write("misc/e0000005", DiscE());
    // Only the second of the three resolves fails.
    spy.Fail("query_resolve", 2, 0x90810002u);
    const Outcome o = LookUp(TocOf(DiscB()));
    // One failed resolve fails the whole lookup: none of the albums are kept, not just the failing
    // one.
    EXPECT_FALSE(o.found);
    EXPECT_TRUE(o.albums.empty());
    EXPECT_EQ(spy.Count("query_resolve"), 3);  // the others were still asked and released
    EXPECT_EQ(o.objectsLeft, 0u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TunemarkTest, StartUpFailuresStopOnlyWhatStartedModuleBeforeManager) {
    // Each row names the call made to fail and what must have been started, and so shut down,
    // after it.
    struct Case {
        const char* name;
        const char* failing;  // null: nothing fails
        bool managerStarted;
        bool moduleStarted;
        bool message;
    } cases[] = {
        {"manager", "sdkmanager_initialize", false, false, true},
        {"module", "tunefindcd_initialize", true, false, false},
        {"client", "client_create", true, true, false},
        {"registration", "user_register_new", true, true, true},
        {"genre list", "list_retrieve", true, true, false},
        {"nothing", nullptr, true, true, false},
    };
    // Each pass starts with no stored user and no genre cache, so registration and the list fetch
    // both run, and a failure at either can be hit.
    for (const Case& c : cases) {
        GT::GetProfile().WriteString("Tmnet/User", "");
        std::filesystem::remove(GenreCache());
        environment.textDialog.shown.clear();
        spy.Reset();
        // Fail only the first such call; the "nothing" row injects no failure at all.
        if (c.failing) spy.Fail(c.failing, 1, kFailure);
        {
            CTunemark tunemark;
            EXPECT_EQ(tunemark.Initialize(CSdkParameters()), c.failing == nullptr) << c.name;
            // A client whose start-up failed must not report itself ready.
            EXPECT_EQ(tunemark.IsReady(), c.failing == nullptr) << c.name;
        }
        EXPECT_EQ(spy.Count("sdkmanager_shutdown"), c.managerStarted ? 1 : 0) << c.name;
        EXPECT_EQ(spy.Count("tunefindcd_shutdown"), c.moduleStarted ? 1 : 0) << c.name;
        // When both were started, the module must be shut down before the manager: those are the
        // last two calls seen.
        if (c.moduleStarted) {
            const std::vector<std::string> last(spy.calls.end() - 2, spy.calls.end());
            EXPECT_EQ(last, (std::vector<std::string>{"tunefindcd_shutdown", "sdkmanager_shutdown"})) << c.name;
        }
        // Whatever failed, the manager's start and platform counts are back to 0 once the client
        // is destroyed.
        EXPECT_EQ(tmsdk_sdkmanager_test_initialize_count(), 0u) << c.name;
        EXPECT_EQ(tmsdk_sdkmanager_test_platform_count(), 0u) << c.name;
        // Only a failing manager start or a failing user registration shows the unreachable-server
        // message.
        EXPECT_EQ(Messages(), c.message ? std::vector<std::string>{kServerUnreachable} : std::vector<std::string>{})
            << c.name;
    }
}

TEST_F(TunemarkTest, TheProxyIsSetOnlyWhenItsUseIsOn) {
    struct Case {
        int use;
        const char* server;
        const char* port;
        // The proxies the spy saw set, each as "server:port"; empty when none was set.
        std::vector<std::string> set;
    } cases[] = {
        {0, "proxy.example", "8080", {}},
        {1, "proxy.example", "8080", {"proxy.example:8080"}},
        {1, "", "", {":"}},
        {1, "10.0.0.1", "80a", {"10.0.0.1:80a"}},
    };
    Write("rock/a0000001", DiscA());
    for (const Case& c : cases) {
        // The settings are rewritten on every pass, so each case sees only its own proxy settings.
        GT::GetProfile().WriteInt("Tmnet/ProxyUse", c.use);
        GT::GetProfile().WriteString("Tmnet/ProxyServer", c.server);
        GT::GetProfile().WriteString("Tmnet/ProxyPort", c.port);
        spy.Reset();
        const Outcome o = LookUp(TocOf(DiscA()));
        EXPECT_TRUE(o.found) << c.server;
        EXPECT_EQ(spy.proxies, c.set) << c.server;
    }
    // A proxy that cannot be set fails the start-up even though a new user is registered after it.
    GT::GetProfile().WriteString("Tmnet/User", "");
    spy.Reset();
    spy.Fail("client_option_set", 1, kFailure);
    EXPECT_FALSE(LookUp(TocOf(DiscA())).started);
    EXPECT_EQ(spy.Count("user_register_new"), 1);
}

TEST_F(TunemarkTest, TheUserIsRegisteredOnceAndRebuiltFromItsStoredText) {
    const GT::CCdToc toc = TocOf(Unknown());
    // The first lookup has no stored user, so a new one is registered and its text is written to
    // the settings.
    EXPECT_TRUE(LookUp(toc).found);
    EXPECT_EQ(spy.Count("user_register_new"), 1);
    EXPECT_TRUE(spy.deserialized.empty());
    const std::string stored = GT::GetProfile().GetString("Tmnet/User", "");
    EXPECT_TRUE(IsStoredUser(stored)) << stored;

    spy.Reset();
    // The second start rebuilds the user from exactly the stored text and registers none.
    EXPECT_TRUE(LookUp(toc).found);
    EXPECT_EQ(spy.Count("user_register_new"), 0);
    EXPECT_EQ(spy.deserialized, std::vector<std::string>{stored});
    EXPECT_EQ(GT::GetProfile().GetString("Tmnet/User", ""), stored);

    // A stored text the manager does not understand is replaced by a new registration.
    GT::GetProfile().WriteString("Tmnet/User", "not a user");
    spy.Reset();
    EXPECT_TRUE(LookUp(toc).found);
    EXPECT_EQ(spy.Count("user_register_new"), 1);
    const std::string replaced = GT::GetProfile().GetString("Tmnet/User", "");
    EXPECT_TRUE(IsStoredUser(replaced)) << replaced;
    EXPECT_NE(replaced, stored);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TunemarkTest, TheGenreListIsCachedAndRewrittenOnlyWhenTheServiceHasANewerOne) {
    const GT::CCdToc toc = TocOf(Unknown());
    EXPECT_TRUE(LookUp(toc).found);
    EXPECT_EQ(spy.Count("list_retrieve"), 1);
    const std::string cached = ReadText(GenreCache());
    // The cache must begin with the list's header line, and the message shows its first 40
    // characters.
    EXPECT_EQ(cached.rfind("tmsdk_list 1\n", 0), 0u) << cached.substr(0, 40);
    EXPECT_NE(cached.find("type=list_type_genres\n"), std::string::npos);
    EXPECT_EQ(cached.find('\0'), std::string::npos);  // the text's bytes, no terminator
    struct stat before {};
    // The file's inode is kept so a later pass can tell whether the cache file was replaced.
    ASSERT_EQ(stat(GenreCache().c_str(), &before), 0);

    // Current: brought up to date from the cache and not written again.
    spy.Reset();
    EXPECT_TRUE(LookUp(toc).found);
    EXPECT_EQ(spy.Count("list_retrieve"), 0);
    EXPECT_EQ(spy.Count("list_update"), 1);
    EXPECT_EQ(spy.Count("list_serialize"), 0);
    struct stat after {};
    ASSERT_EQ(stat(GenreCache().c_str(), &after), 0);
    // Same inode: the current cache was neither rewritten in place by replacement nor serialised
    // again.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Older than the service's: replaced and written.
    const std::string older = WithRevisionZero(cached);
    ASSERT_NE(older, cached);
    gbxtest::WriteText(GenreCache(), older);
    spy.Reset();
    EXPECT_TRUE(LookUp(toc).found);
    EXPECT_EQ(spy.Count("list_update"), 1);
    // The older cache was brought up to date and written back as the service's text.
    EXPECT_EQ(ReadText(GenreCache()), cached);

    // Not a list (or not wholly text): fetched anew.
    for (const std::string& damaged : {std::string("garbage"), cached.substr(0, 20) + '\0' + cached.substr(20)}) {
        gbxtest::WriteText(GenreCache(), damaged);
        spy.Reset();
        EXPECT_TRUE(LookUp(toc).found);
        EXPECT_EQ(spy.Count("list_retrieve"), 1);
        EXPECT_EQ(ReadText(GenreCache()), cached);
    }
}

// A folder, a FIFO or a link to a device in place of the cache: the lookup fetches the list anew
// without waiting; the cache is written anew where it can be and a folder is left alone.
TEST_F(TunemarkTest, AGenreCacheThatIsNotARegularFileIsFetchedAnewWithoutWaiting) {
    // An unknown disc: the lookup still starts the client, so the genre cache is read and written.
    const GT::CCdToc toc = TocOf(Unknown());
    // What a run killed while it wrote the cache left beside it goes with the next write; what other
    // programs keep there stays.
    const gbxtest::FilesBeside beside =
        gbxtest::MakeFilesBeside(std::filesystem::path(GenreCache()).parent_path(), ".genre_list.txt.",
                                 gbxtest::StoredTemporaryName("genre_list.txt", gbxtest::EndedProcessId()));
    {
        // The held file is kept by another process during the lookup, so that file must survive.
        const gbxtest::HeldByAnotherProcess other(beside.held);
        ASSERT_TRUE(other.IsHolding());
        ASSERT_TRUE(LookUp(toc).found);
    }
    // The ended process's leftover is removed by the write; the held file and the others are still
    // there.
    EXPECT_FALSE(std::filesystem::exists(beside.leftover));
    for (const std::string& file : beside.others) EXPECT_TRUE(std::filesystem::exists(file)) << file;
    const std::string cached = ReadText(GenreCache());
    // Each kind of damage is put in the cache's place in turn.
    for (const gbxtest::StoredFileDamage damage : gbxtest::kStoredFileDamages) {
        const char* const name = gbxtest::DescriptionOf(damage);
        ASSERT_TRUE(gbxtest::MakeStoredFileDamage(damage, GenreCache()));
        spy.Reset();
        // A reader that waits in open() for a writer is let go after a while, so the test ends.
        gbxtest::FifoReleaser releaser(GenreCache(), 10000);
        EXPECT_TRUE(LookUp(toc).found) << name;
        // Stop reports whether it had to release a waiting reader, which would mean the lookup
        // waited.
        EXPECT_FALSE(releaser.Stop()) << name << ": the lookup waited for a writer";
        EXPECT_EQ(spy.Count("list_retrieve"), 1) << name;
        const std::filesystem::file_type type = std::filesystem::symlink_status(GenreCache()).type();
        if (damage == gbxtest::StoredFileDamage::Folder) {
            EXPECT_EQ(type, std::filesystem::file_type::directory);
            // A folder is left as it is by the lookup, so the test removes it itself so the next
            // damage starts from no cache.
            std::filesystem::remove(GenreCache());
        } else {
            ASSERT_EQ(type, std::filesystem::file_type::regular) << name;
            EXPECT_EQ(ReadText(GenreCache()), cached) << name;
        }
    }
}

TEST_F(TunemarkTest, AllocationFailuresDuringALookupLeakNothing) {
    Write("jazz/b0000002", DiscB());
    Write("misc/c0000003", DiscC());
    const GT::CCdToc toc = TocOf(DiscB());
    int failedLookups = 0;
    bool completed = false;
    // Fails the nth allocation of each lookup in turn, from the first, until a lookup makes fewer
    // than n allocations.
    for (uint32_t n = 1; n <= 2000 && !completed; ++n) {
        tmsdk_sdkmanager_test_allocation_fail_at(n);
        const Outcome o = LookUp(toc);
        // Fewer than n allocations during the lookup means the injected failure was never reached
        // and the lookup ran to its end.
        const bool injected = tmsdk_sdkmanager_test_allocation_calls() >= n;
        tmsdk_sdkmanager_test_allocation_fail_at(0);
        EXPECT_EQ(o.objectsLeft, 0u) << n;
        EXPECT_EQ(o.lookupsLeft, 0u) << n;
        // Every pass, failed or not, must leave nothing alive and the libraries stopped.
        EXPECT_EQ(tmsdk_sdkmanager_test_live_blocks(), blocks) << n;
        EXPECT_EQ(tmsdk_sdkmanager_test_initialize_count(), 0u) << n;
        EXPECT_EQ(tmsdk_sdkmanager_test_interfaces_held(), 0u) << n;
        EXPECT_EQ(tmsdk_sdkmanager_test_handles_registered(), 0u) << n;
        if (!o.found) {
            ++failedLookups;
            EXPECT_TRUE(o.albums.empty()) << n;
        }
        if (!injected) {
            // The first pass past the last allocation must give the full answer, B then C.
            completed = true;
            EXPECT_TRUE(o.found);
            EXPECT_EQ(Titles(o.albums), (std::vector<std::string>{"Album B", "Album C"}));
        }
    }
    EXPECT_TRUE(completed);
    // At least one injected failure must have shown as a failed lookup.
    EXPECT_GT(failedLookups, 0);
}

TEST_F(TunemarkTest, TheTableOfContentsTextHasEveryTrackThenTheLeadOut) {
    std::vector<uint32_t> starts;
    // Ten tracks 15000 frames apart starting at 150, with the lead-out at 150150.
    for (uint32_t i = 0; i < 10; ++i) starts.push_back(150 + i * 15000);
    GT::CCdToc toc = TocOf(starts, 150 + 10 * 15000);
    // Each start, the lead-out included, is followed by one space: 11 numbers here.
    EXPECT_EQ(CTunemark::MakeTocString(toc), "150 15150 30150 45150 60150 75150 90150 105150 120150 135150 150150 ");
    // A data track counts like any other.
    toc = GT::CCdToc();
    toc.Add(GT::CCdTocEntry(150, 0, 0, 0, 0));
    toc.Add(GT::CCdTocEntry(20000, 0, 0, 1, 0));
    toc.Add(GT::CCdTocEntry(30000, 0, 0, 1, 0));
    // Every entry is written, whatever its fourth field.
    EXPECT_EQ(CTunemark::MakeTocString(toc), "150 20000 30000 ");
    // No entries, no text.
    EXPECT_EQ(CTunemark::MakeTocString(GT::CCdToc()), "");
}

TEST_F(TunemarkTest, NothingIsAskedBeforeTheClientIsReady) {
    CTunemark tunemark;
    std::vector<CAlbumInfo> albums;
    EXPECT_FALSE(tunemark.IsReady());
    // No Initialize has run, so the lookup fails without making any call the spy would see.
    EXPECT_FALSE(tunemark.LookUpTocString("150 3000 ", albums, nullptr));
    EXPECT_TRUE(spy.calls.empty());
}

// Album extraction over result objects made by hand (the manager's own objects).
class ExtractAlbumTest : public TunemarkTest {
protected:
    void SetUp() override {
        TunemarkTest::SetUp();
        // Each test here needs a started client; its start-up calls are done before the test body.
        ASSERT_TRUE(client->Initialize(CSdkParameters()));
    }
    void TearDown() override {
        // Every hand-made object must have been released by the test before the client is
        // destroyed.
        EXPECT_EQ(tmsdk_sdkmanager_test_objects_live(), 0u);
        // The client is destroyed here, shutting the libraries down before the base checks that
        // they are stopped.
        client.reset();
        TunemarkTest::TearDown();
    }

    // A response whose one album has these tracks (null: a track without a number).
    static tmsdk_gdo_t ResponseWithTracks(const std::vector<const char*>& titles) {
        tmsdk_gdo_t response = gbxtest::Response(TMSDK_RESULT_SINGLE_MATCH);
        tmsdk_gdo_t album = gbxtest::Album("x0000001", "The Album");
        gbxtest::Value(album, TMSDK_VAL_ARTIST, "The Band");
        for (size_t i = 0; i < titles.size(); ++i) {
            tmsdk_gdo_t track = gbxtest::Object(TMSDK_CTX_TRACK);
            // Tracks are numbered from 1 by position; a null title gives a track with no number,
            // titled "unnumbered".
            if (titles[i]) gbxtest::Value(track, TMSDK_VAL_TRACKNUMBER, std::to_string(i + 1));
            gbxtest::Value(track, TMSDK_VAL_TITLE, titles[i] ? titles[i] : "unnumbered");
            gbxtest::Adopt(album, TMSDK_KEY_TRACKS, track);
        }
        gbxtest::Adopt(response, TMSDK_KEY_ALBUMS, album);
        return response;
    }

    std::unique_ptr<CTunemark> client = std::make_unique<CTunemark>();
    // Built after client, which it refers to, since it is declared later.
    CTunemark& tunemark = *client;
};

TEST_F(ExtractAlbumTest, ATrackWithoutItsNumberEndsTheExtractionAsAFailure) {
    // Twelve tracks, and only the fifth has no number.
    std::vector<const char*> titles = {"T1", "T2", "T3", "T4", nullptr, "T6", "T7", "T8", "T9", "T10", "T11", "T12"};
    tmsdk_gdo_t response = ResponseWithTracks(titles);
    CAlbumInfo album;
    EXPECT_FALSE(tunemark.ExtractAlbum(response, album));
    // The track list is sized to all twelve before any track is read.
    ASSERT_EQ(album.tracks.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        // The four tracks before the unnumbered one are filled; the unnumbered one and all after
        // it stay empty.
        EXPECT_EQ(album.tracks[i].title, i < 4 ? titles[i] : "") << i;
        EXPECT_EQ(album.tracks[i].artist, i < 4 ? "The Band" : "") << i;
    }
    gbxtest::ReleaseAll({response});
}

TEST_F(ExtractAlbumTest, MoreTracksThanADiscHoldsAreRefusedBeforeSizing) {
    // 99 is the most accepted; 100 and 5000 are refused.
    for (size_t count : {size_t(99), size_t(100), size_t(5000)}) {
        tmsdk_gdo_t response = ResponseWithTracks(std::vector<const char*>(count, "T"));
        CAlbumInfo album;
        EXPECT_EQ(tunemark.ExtractAlbum(response, album), count <= 99) << count;
        // A refused album gets no tracks at all, because the count is checked before the list is
        // sized.
        EXPECT_EQ(album.tracks.size(), count <= 99 ? count : 0u) << count;
        // The album's title is read whether or not its tracks are accepted.
        EXPECT_EQ(album.title, "The Album") << count;
        gbxtest::ReleaseAll({response});
    }
}

TEST_F(ExtractAlbumTest, AnAlbumThatCannotBeHadEmptiesTheTracks) {
    tmsdk_gdo_t empty = gbxtest::Response(TMSDK_RESULT_NO_MATCHES);
    CAlbumInfo album;
    // Tracks already in the album are removed when it cannot be had.
    album.tracks.resize(3);
    EXPECT_FALSE(tunemark.ExtractAlbum(empty, album));
    EXPECT_TRUE(album.tracks.empty());
    EXPECT_EQ(tunemark.GetAlbumCount(empty), 0);

    // Not a response at all.
    tmsdk_gdo_t notResponse = gbxtest::Album("x0000002", "Lone");
    EXPECT_FALSE(tunemark.ExtractAlbum(notResponse, album));
    // -1 when the object is not a response or is null, against 0 for a response without matches.
    EXPECT_EQ(tunemark.GetAlbumCount(notResponse), -1);
    EXPECT_EQ(tunemark.GetAlbumCount(nullptr), -1);
    gbxtest::ReleaseAll({empty, notResponse});
}

TEST_F(ExtractAlbumTest, GenresArePerLevelAndTracksKeepTheirOwnArtist) {
    tmsdk_gdo_t response = gbxtest::Response(TMSDK_RESULT_SINGLE_MATCH);
    tmsdk_gdo_t album = gbxtest::Album("x0000003", "Mixed");
    gbxtest::Value(album, TMSDK_VAL_ARTIST, "Band");
    // Given as the second level, it still fills the first level with its parent in the genre list.
    gbxtest::Value(album, TMSDK_VAL_GENRE, "Hard Rock & Metal");  // a second-level entry
    gbxtest::Value(album, TMSDK_VAL_DATE, "2009");
    gbxtest::Value(album, TMSDK_VAL_ALBUMLABEL, "Label");
    tmsdk_gdo_t guest = gbxtest::Track(1, "Duet");
    gbxtest::Value(guest, TMSDK_VAL_ARTIST, "Guest");
    // A genre not in the list goes in the first level as it is, with the lower levels left empty.
    gbxtest::Value(guest, TMSDK_VAL_GENRE, "Polka Fusion");  // not in the list: answers itself at level 1
    gbxtest::Adopt(album, TMSDK_KEY_TRACKS, guest);
    // This track names no artist, so it takes the album's.
    gbxtest::Adopt(album, TMSDK_KEY_TRACKS, gbxtest::Track(2, "Solo"));
    gbxtest::Adopt(response, TMSDK_KEY_ALBUMS, album);

    CAlbumInfo info;
    ASSERT_TRUE(tunemark.ExtractAlbum(response, info));
    EXPECT_EQ(info.genre1, "Rock");
    EXPECT_EQ(info.genre2, "Hard Rock & Metal");
    EXPECT_EQ(info.genre3, "");
    EXPECT_EQ(info.date, "2009");
    EXPECT_EQ(info.label, "Label");
    ASSERT_EQ(info.tracks.size(), 2u);
    EXPECT_EQ(info.tracks[0].artist, "Guest");
    EXPECT_EQ(info.tracks[0].genre1, "Polka Fusion");
    EXPECT_EQ(info.tracks[0].genre2, "");
    EXPECT_EQ(info.tracks[1].artist, "Band");
    // A track with no genre of its own is given none; it does not take the album's.
    EXPECT_EQ(info.tracks[1].genre1, "");
    EXPECT_EQ(tunemark.GetAlbumCount(response), 1);
    gbxtest::ReleaseAll({response});
}

}  // namespace
