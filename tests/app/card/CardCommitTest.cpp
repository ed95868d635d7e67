// A save is decided at one point, its icon files with its database: stopped at any operation (a
// kill), failing at any one, with the card's power then cut (what was not synced lost), the card
// read at the next connect is the old card or the new one, titles and protect flags included, and a
// save answered OK is the new one.
#include "app/card/CardFiles.h"
#include "app/card/CardJournal.h"
#include "app/card/DatabaseStore.h"
#include "app/card/IconFiles.h"
#include "general_tools/Files.h"
#include "tests/app/card/CardTestSupport.h"
#include "tests/app/card/PowerCutCard.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

using cardtest::AddSong;
using cardtest::CCardEnvironment;
using cardtest::CPowerCutCard;

// A folder's files and folders copied below to: their bytes alone, as a FAT card takes them
// (std::filesystem's copy sets modes, which FAT through FUSE refuses).
void CopyTree(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directory(target);
            continue;
        }
        const int in = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ASSERT_TRUE(in >= 0 && out >= 0 && GT::CopyFileBytes(in, out)) << target;
        close(in);
        close(out);
    }
}

// The files below the folder that this process has open, but for those the card keeps open for
// itself: a file left open would keep a card from being taken out.
std::vector<std::string> FilesOpenBelow(const std::string& folder, const CPowerCutCard& card) {
    std::vector<std::string> open;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        const int fd = std::atoi(entry.path().filename().c_str());
        struct stat info {};
        if (!error && target.rfind(folder + "/", 0) == 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
            && !card.Holds(fd))
            open.push_back(target);
    }
    return open;
}

const char* LossName(CPowerCutCard::ELoss loss) {
    switch (loss) {
        case CPowerCutCard::LOSE_NOTHING:
            return "nothing lost";
        case CPowerCutCard::LOSE_NAMES:
            return "unsynced names lost";
        case CPowerCutCard::LOSE_BYTES:
            return "unsynced bytes lost";
        case CPowerCutCard::LOSE_ALL:
            return "unsynced names and bytes lost";
        case CPowerCutCard::LOSE_NAMES_IN_UPPER_FOLDERS:
            return "unsynced names lost in upper folders";
        case CPowerCutCard::LOSE_NAMES_IN_LEAF_FOLDERS:
            return "unsynced names lost in leaf folders";
        default:
            return "unsynced bytes torn";
    }
}

class CardCommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment.Connect();
        CSongX* alpha = AddSong(document, ".WAV", "Alpha", "Zed", "First", 2);
        document.MoveToSongs(alpha);
        document.MoveToRhythm(AddSong(document, ".MP3", "Beat"));
        document.MoveToSongs(AddSong(document, ".MP3", "Gamma", "Yan", "Third"));
        for (int slot = 0; slot < 3; ++slot) document.MarkChanged(document.GetSong(slot).get());
        ASSERT_TRUE(document.Save());
        fs::copy(Database(), old, fs::copy_options::recursive);
        Reconnect();
        oldCard = DescribeCard();
        Edit();
        ASSERT_TRUE(document.Save());
        fs::copy(Database(), fresh, fs::copy_options::recursive);
        Reconnect();
        newCard = DescribeCard();
        ASSERT_NE(oldCard, newCard);
    }
    void TearDown() override {
        SetCardFileSystem(nullptr);
        platform::SetDiskSpaceSource(nullptr);
    }

    std::string Database() const { return environment.DatabaseFolder(); }
    std::string Songs() const { return Database() + "000/"; }

    // A connect as the next run of the program makes it, on a card that is never asked to sync
    // (the loops below connect hundreds of times).
    void Reconnect() { ASSERT_TRUE(Connects()); }
    // Whether that connect reads the card (a card it refuses says "Failed to read from the unit.").
    bool Connects() {
        struct CNoSyncCard : CCardFileSystem {
            bool Sync(int, const std::string&) override { return true; }
            bool SyncFolder(const CCardFolder&) override { return true; }
            bool SyncFileSystem(const CCardFolder&) override { return true; }
        } card;
        const bool read = ConnectThrough(card);
        EXPECT_EQ(environment.textDialog.Texts(),
                  read ? std::vector<std::string>() : std::vector<std::string>{"Failed to read from the unit."});
        return read;
    }
    // A connect through the card's file operations: whether it reads the card.
    bool ConnectThrough(CCardFileSystem& card, bool showMessage = true) {
        SetCardFileSystem(&card);
        document.Reset();
        environment.Connect();
        environment.textDialog.shown.clear();
        const bool read = document.ReadFromUnit(showMessage);
        SetCardFileSystem(nullptr);
        return read;
    }

    // The edits of every save under test: a title, a protect flag, an album, an artist, a Best rank,
    // a move to another list and an added song (whose icon file is new).
    void Edit() {
        CSongX* alpha = document.GetSong(0).get();
        CSongX* beat = document.GetSong(1).get();
        CSongX* gamma = document.GetSong(2).get();
        alpha->SetTitle("Alpha, renamed");
        document.MarkChanged(alpha);
        gamma->SetProtected(true);
        document.MarkChanged(gamma);
        alpha->SetAlbum("Second");
        gamma->SetArtist("Other");
        document.SetBestRank(gamma, 1);
        document.MoveToUser(beat);
        CSongX* added = AddSong(document, ".MP3", "Delta");
        document.MoveToSongs(added);
        document.MarkChanged(added);
        document.SetModified(1);
    }

    // What a connect reads of the card: every song with its title and protect flag, and the lists.
    std::string DescribeCard() const {
        std::istringstream in(cardtest::DescribeDocument(document));
        std::string line, card;
        while (std::getline(in, line))
            if (line.rfind("changed ", 0) != 0 && line.rfind("modified ", 0) != 0) card += line + "\n";
        return card;
    }
    std::string Which() const {
        const std::string card = DescribeCard();
        return card == oldCard ? "old" : card == newCard ? "new" : "a mix:\n" + card;
    }

    // Nothing a save leaves beside the card's files: the seven database files alone in their
    // folder, no staged icon file.
    void ExpectNothingLeft() const {
        const std::vector<std::string> seven = CDatabaseStore::GetFileNames();
        for (const std::string& file : cardtest::FilesBelow(Database())) {
            if (file.find('/') == std::string::npos)
                EXPECT_NE(std::find(seven.begin(), seven.end(), file), seven.end()) << file;
            else
                EXPECT_EQ(file.find(".NEW"), std::string::npos) << file;
        }
    }

    // The card as the next connect reads it after a save that answered saved: old or new (new when
    // it answered OK), with nothing left beside its files.
    std::string ReadAfterTheSave(bool saved) {
        Reconnect();
        const std::string read = Which();
        if (saved) {
            EXPECT_EQ(read, "new");
        } else {
            EXPECT_TRUE(read == "old" || read == "new") << read;
        }
        ExpectNothingLeft();
        return read;
    }

    // Back to the old card, connected, the edits made again.
    void StartFromTheOldCard(bool edit = true) {
        fs::remove_all(Database());
        CopyTree(old, Database());
        Reconnect();
        if (edit) Edit();
    }

    // The save from the old card with the edits (Edit's, or edit's): its operations, undisturbed,
    // or stopped at the one numbered stopAt (from 1), as a kill there leaves the card.
    std::vector<std::string> SaveFromTheOldCard(bool journal, int stopAt = 0,
                                                const std::function<void()>& edit = nullptr) {
        StartFromTheOldCard(!edit);
        if (edit) edit();
        if (journal) UseTheJournal();
        CPowerCutCard card(environment.CardDrive(), power);
        card.failAt = stopAt;
        card.stop = true;
        SetCardFileSystem(&card);
        EXPECT_EQ(document.Save(), stopAt == 0);
        SetCardFileSystem(nullptr);
        platform::SetDiskSpaceSource(nullptr);
        return card.log;
    }

    // A card too full for a whole new set beside the old one (nor for a new name table alone): the
    // journal's way.
    void UseTheJournal() {
        tooFull.figures.freeBytes = 3 * 1048576 / 2;
        platform::SetDiskSpaceSource(&tooFull);
    }

    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    // The database folder's copies: before the edits, and after them.
    const std::string old = environment.Dir().File("old"), fresh = environment.Dir().File("new");
    std::string oldCard, newCard;
    cardtest::CFixedDiskSpace tooFull;
    bool power = true;  // the saves' card can have its power cut (see CPowerCutCard)
};

std::vector<CPowerCutCard::ELoss> AllLosses() {
    return {CPowerCutCard::LOSE_NOTHING,
            CPowerCutCard::LOSE_NAMES,
            CPowerCutCard::LOSE_BYTES,
            CPowerCutCard::LOSE_ALL,
            CPowerCutCard::LOSE_NAMES_IN_UPPER_FOLDERS,
            CPowerCutCard::LOSE_NAMES_IN_LEAF_FOLDERS,
            CPowerCutCard::TEAR_BYTES};
}

struct CutCase {
    bool journal;  // a card too full for a whole new set
    // Every operation from one on fails (a kill), or one alone fails: one that changes the card,
    // or one that only looks at it (opens a folder, looks at or reads an entry, lists a folder).
    enum EKind { STOP, FAIL_A_CHANGE, FAIL_A_LOOK } kind;
    CPowerCutCard::ELoss loss;  // of a kill's row; a failure's rows cut nothing, then everything
    bool someNames;             // a kill's row that keeps subsets of the unsynced name operations
    bool recovered;             // a kill's row that cuts the power once the next connect has recovered
                                // what the kill left, on the same card
};

// "unsynced names lost" as "UnsyncedNamesLost", for a test's name.
std::string CamelLossName(CPowerCutCard::ELoss loss) {
    std::string camel;
    bool up = true;
    for (const char* at = LossName(loss); *at != '\0'; ++at) {
        if (*at != ' ') camel += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(*at))) : *at;
        up = *at == ' ';
    }
    return camel;
}

std::string NameOf(const CutCase& c) {
    const std::string way = c.journal ? "Journal" : "WholeSet";
    switch (c.kind) {
        case CutCase::FAIL_A_CHANGE:
            return way + "FailAChange";
        case CutCase::FAIL_A_LOOK:
            return way + "FailALook";
        default:
            return way + (c.recovered ? "StopRecovered" : "Stop")
                   + (c.someNames ? std::string("SomeUnsyncedNamesKept") : CamelLossName(c.loss));
    }
}
std::string CaseName(const ::testing::TestParamInfo<CutCase>& info) { return NameOf(info.param); }
// Printed by name rather than as bytes, whose padding holds nothing.
void PrintTo(const CutCase& c, std::ostream* out) { *out << NameOf(c); }

class CardCommitCutTest : public CardCommitTest, public ::testing::WithParamInterface<CutCase> {
protected:
    // The cuts a kill's row makes of the card as it stands: its loss, or subsets of the unsynced name
    // operations: each where they are few, else a sample (the same every run).
    std::vector<CPowerCutCard::CCut> PlanCuts(const CPowerCutCard& card, const CutCase& c, unsigned seed) const {
        std::vector<CPowerCutCard::CCut> cuts;
        if (!c.someNames) {
            if (c.loss != CPowerCutCard::LOSE_NOTHING) cuts.push_back(card.PlanCut(c.loss));
            return cuts;
        }
        const size_t pending = card.PendingNameOperations();
        if (pending < 2) return cuts;  // none or all: the rows of whole losses
        constexpr size_t kEvery = 2, kSampled = 3;
        std::vector<std::vector<bool>> subsets;
        if (pending <= kEvery) {
            for (uint32_t bits = 1; bits + 1 < (1u << pending); ++bits) {
                std::vector<bool> keep(pending);
                for (size_t i = 0; i < pending; ++i) keep[i] = (bits >> i & 1) != 0;
                subsets.push_back(keep);
            }
        } else {
            std::mt19937 random(seed);
            for (size_t n = 0; n < kSampled; ++n) {
                std::vector<bool> keep(pending);
                for (size_t i = 0; i < pending; ++i) keep[i] = (random() & 1) != 0;
                subsets.push_back(keep);
            }
        }
        for (const std::vector<bool>& keep : subsets) cuts.push_back(card.PlanCut(CPowerCutCard::LOSE_NAMES, &keep));
        return cuts;
    }
};

// The save stopped at each of its operations in turn (or failing there alone, as a full card or EIO
// answers), then the card's power cut: the next connect reads the old card or the new one, never
// the new database beside old titles nor a title beside the old database, and leaves nothing beside
// the card's files. A kill is also followed by the connect that recovers what it left, on the same
// card, and then the power cut: what that connect ends it has made durable first. A save answered
// OK reads new, the one left undisturbed too (the power cut the moment after it answers). Both ends
// are met. A kill just before an operation that changes nothing leaves what a kill before the next
// that does leaves: only the first of each such run is made.
TEST_P(CardCommitCutTest, TheNextConnectReadsTheOldCardOrTheNewOne) {
    const CutCase c = GetParam();
    const bool stop = c.kind == CutCase::STOP;
    std::vector<std::string> operations = SaveFromTheOldCard(c.journal);
    operations.push_back("nothing: the save's answer");
    std::set<std::string> outcomes;
    size_t made = 0;
    for (int error : stop ? std::vector<int>{EIO} : std::vector<int>{EIO, ENOSPC}) {
        for (int at = 1; at <= static_cast<int>(operations.size()); ++at) {
            const std::string& operation = operations[static_cast<size_t>(at) - 1];
            const bool undisturbed = at == static_cast<int>(operations.size());
            if (stop && at > 1 && !undisturbed && !CPowerCutCard::Changes(operations[static_cast<size_t>(at) - 2]))
                continue;
            if (!stop && (undisturbed || CPowerCutCard::Changes(operation) != (c.kind == CutCase::FAIL_A_CHANGE)))
                continue;
            // A full card answers only where bytes or names are added.
            if (error == ENOSPC && operation.rfind("open ", 0) != 0 && operation.rfind("write ", 0) != 0
                && operation.rfind("mkdir ", 0) != 0)
                continue;
            SCOPED_TRACE(std::string(stop ? "stopped at " : "failing at ") + operation + " (operation "
                         + std::to_string(at) + (error == ENOSPC ? ", the card full" : "") + ")");
            StartFromTheOldCard();
            if (c.journal) UseTheJournal();
            CPowerCutCard card(environment.CardDrive());
            card.failAt = at;
            card.stop = stop;
            card.error = error;
            SetCardFileSystem(&card);
            const bool saved = document.Save();
            SetCardFileSystem(nullptr);
            platform::SetDiskSpaceSource(nullptr);
            ++made;
            EXPECT_EQ(FilesOpenBelow(environment.CardDrive(), card), std::vector<std::string>());
            EXPECT_EQ(card.triggered, !undisturbed);
            EXPECT_TRUE(saved || !undisturbed);
            if (!saved) {
                EXPECT_TRUE(document.NeedsSaving());
            }
            std::vector<CPowerCutCard::CCut> cuts;
            if (stop && !c.recovered) {
                cuts = PlanCuts(card, c, static_cast<unsigned>(at));
                if (cuts.empty()) outcomes.insert(ReadAfterTheSave(saved));
            } else if (stop) {
                // The next connect on the same card recovers what the kill left; then the power goes.
                // A recovery that changed nothing leaves what the rows cutting at the kill cut.
                const size_t before = card.log.size();
                card.failAt = 0;
                EXPECT_TRUE(ConnectThrough(card));
                outcomes.insert(Which());
                if (saved) {
                    EXPECT_EQ(Which(), "new");
                }
                if (std::any_of(card.log.begin() + static_cast<std::ptrdiff_t>(before), card.log.end(),
                                CPowerCutCard::Changes))
                    cuts = PlanCuts(card, c, static_cast<unsigned>(at));
            } else {
                // Nothing lost, then everything that was not synced.
                cuts.push_back(card.PlanCut(CPowerCutCard::LOSE_ALL));
                outcomes.insert(ReadAfterTheSave(saved));
            }
            for (const CPowerCutCard::CCut& cut : cuts) {
                card.Make(cut);
                outcomes.insert(ReadAfterTheSave(saved));
            }
        }
    }
    EXPECT_GT(made, 10u);
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

std::vector<CutCase> CutCases() {
    std::vector<CutCase> cases;
    for (bool journal : {false, true}) {
        for (bool recovered : {false, true}) {
            for (CPowerCutCard::ELoss loss : AllLosses())
                if (!recovered || loss != CPowerCutCard::LOSE_NOTHING)
                    cases.push_back(CutCase{journal, CutCase::STOP, loss, false, recovered});
            cases.push_back(CutCase{journal, CutCase::STOP, CPowerCutCard::LOSE_NAMES, true, recovered});
        }
        for (CutCase::EKind kind : {CutCase::FAIL_A_CHANGE, CutCase::FAIL_A_LOOK})
            cases.push_back(CutCase{journal, kind, CPowerCutCard::LOSE_ALL, false, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, CardCommitCutTest, ::testing::ValuesIn(CutCases()), CaseName);

// The index (from 1) of the first operation that is the step, after the one at from.
int IndexOf(const std::vector<std::string>& operations, const std::string& step, int from = 0) {
    const auto found = std::find(operations.begin() + from, operations.end(), step);
    EXPECT_NE(found, operations.end()) << step;
    return static_cast<int>(found - operations.begin()) + 1;
}

// The first database file written over in place by the journal's way, as its operation names it.
std::string FirstRewrite(const std::vector<std::string>& operations) {
    for (const std::string& step : operations)
        if (step.rfind("rewrite ", 0) == 0 && step != "rewrite NEWSET.JNL") return step;
    ADD_FAILURE() << "no file written over in place";
    return std::string();
}

// A kill's rows (each loss), and a failure's (of an operation that changes the card, or of one that
// only looks at it), with nothing, then everything unsynced, lost.
enum EReplayKind { REPLAY_STOP, REPLAY_FAIL_A_CHANGE, REPLAY_FAIL_A_LOOK };
class CardReplayCutTest : public CardCommitTest,
                          public ::testing::WithParamInterface<std::tuple<EReplayKind, CPowerCutCard::ELoss>> {};

// A connect that plays a journal left by a stopped save, itself stopped at each of its operations
// (or failing at one alone) with the card's power then cut: the connect after it reads the new
// card, titles included, and leaves nothing beside its files. A kill just before an operation that
// changes nothing leaves what a kill before the next that does leaves: only the first is made.
TEST_P(CardReplayCutTest, AConnectsReplayStoppedAnywhereIsFinishedByTheNextConnect) {
    const EReplayKind kind = std::get<0>(GetParam());
    const bool stop = kind == REPLAY_STOP;
    const CPowerCutCard::ELoss loss = std::get<1>(GetParam());
    const std::vector<std::string> save = SaveFromTheOldCard(true);
    // The save stopped once its journal says playing, before the first file changes.
    SaveFromTheOldCard(true, IndexOf(save, FirstRewrite(save), IndexOf(save, "finish NEWSET.JNL")));
    const std::string left = environment.Dir().File("left");
    CopyTree(Database(), left);
    const auto leaveTheJournal = [&] {
        fs::remove_all(Database());
        CopyTree(left, Database());
    };
    std::vector<std::string> replay;
    {
        leaveTheJournal();
        CPowerCutCard card(environment.CardDrive());
        EXPECT_TRUE(ConnectThrough(card));
        replay = card.log;
        EXPECT_EQ(Which(), "new");
    }
    ASSERT_GT(replay.size(), 10u);
    // Once the journal has ended, the connect only reads the card: of the looks there a sample
    // fails (the same every run), of those before each.
    const int ended = IndexOf(replay, "remove NEWSET.JNL");
    std::set<int> sampled;
    std::mt19937 random(1);
    for (int i = 0; i < 12; ++i)
        sampled.insert(ended + 1 + static_cast<int>(random() % (replay.size() - static_cast<size_t>(ended))));
    {
        for (int at = 1; at <= static_cast<int>(replay.size()); ++at) {
            if (kind == REPLAY_FAIL_A_LOOK && at > ended && sampled.count(at) == 0) continue;
            if (stop && at > 1 && !CPowerCutCard::Changes(replay[static_cast<size_t>(at) - 2])) continue;
            if (!stop && CPowerCutCard::Changes(replay[static_cast<size_t>(at) - 1]) != (kind == REPLAY_FAIL_A_CHANGE))
                continue;
            SCOPED_TRACE(std::string(stop ? "the replay stopped at " : "the replay failing at ")
                         + replay[static_cast<size_t>(at) - 1] + ", " + LossName(loss));
            leaveTheJournal();
            CPowerCutCard card(environment.CardDrive());
            card.failAt = at;
            card.stop = stop;
            const bool read = ConnectThrough(card, false);
            // A connect that reads the card reads it whole: the new card, or where the replay failed
            // before it touched a file, the old one (as a card that cannot be written reads).
            if (read) {
                const std::string card = Which();
                EXPECT_TRUE(card == "old" || card == "new") << card;
            }
            card.CutPower(loss);
            Reconnect();
            EXPECT_EQ(Which(), "new");
            ExpectNothingLeft();
        }
    }
}

std::vector<std::tuple<EReplayKind, CPowerCutCard::ELoss>> ReplayCases() {
    std::vector<std::tuple<EReplayKind, CPowerCutCard::ELoss>> cases;
    for (CPowerCutCard::ELoss loss : AllLosses()) cases.emplace_back(REPLAY_STOP, loss);
    for (EReplayKind kind : {REPLAY_FAIL_A_CHANGE, REPLAY_FAIL_A_LOOK})
        for (CPowerCutCard::ELoss loss : {CPowerCutCard::LOSE_NOTHING, CPowerCutCard::LOSE_ALL})
            cases.emplace_back(kind, loss);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, CardReplayCutTest, ::testing::ValuesIn(ReplayCases()),
                         [](const ::testing::TestParamInfo<std::tuple<EReplayKind, CPowerCutCard::ELoss>>& info) {
                             const EReplayKind kind = std::get<0>(info.param);
                             return std::string(kind == REPLAY_STOP            ? "Stop"
                                                : kind == REPLAY_FAIL_A_CHANGE ? "FailAChange"
                                                                               : "FailALook")
                                    + CamelLossName(std::get<1>(info.param));
                         });

// The commit record as an independent reader takes it, at the moment of the commit: a whole new
// set's mark naming its new copies, or the journal with the list of staged files tied to it, naming
// each changed song's icon file, staged beside its target with exactly the bytes the save then puts
// there. The journal is laid out as earlier releases lay one out (version 2), which they play too;
// without icon files to name there is no list.
TEST_F(CardCommitTest, TheCommitRecordNamesTheStagedIconFiles) {
    // The record's lines, those of the staged files in the order of their paths (a record names them
    // in the order of the changed songs).
    const auto oracle = [&](const std::string& record) {
        const gbxtest::CommandResult read =
            gbxtest::Run("python3 " + gbxtest::Quote(std::string(GBX_TEST_DIR) + "/commit_record_oracle.py") + " "
                         + gbxtest::Quote(Database() + record) + " " + gbxtest::Quote(environment.CardDrive()));
        EXPECT_EQ(read.exitCode, 0);
        std::istringstream in(read.output);
        std::vector<std::string> lines, staged;
        for (std::string line; std::getline(in, line);)
            (line.rfind("staged ", 0) == 0 ? staged : lines).push_back(line);
        std::sort(staged.begin(), staged.end());
        std::string text;
        for (const std::vector<std::string>* part : {&lines, &staged})
            for (const std::string& line : *part) text += line + "\n";
        return text;
    };
    const auto described = [&](const std::string& path) {
        const std::vector<uint8_t> bytes = cardtest::ReadFile(fresh + "/" + path);
        char line[64];
        std::snprintf(line, sizeof line, " %zu %08x", bytes.size(),
                      static_cast<unsigned>(cardjournal::Crc32(bytes.data(), bytes.size())));
        return std::string(line);
    };
    std::string stagedFiles;
    for (const char* icon : {"0000.Q3I", "0002.Q3I", "0003.Q3I"})
        stagedFiles +=
            "staged /CORVANE/QM/DB/000/" + std::string(icon) + described(std::string("000/") + icon) + " yes\n";
    std::string files;
    for (const std::string& name : CDatabaseStore::GetFileNames())
        if (cardtest::ReadFile(old + "/" + name) != cardtest::ReadFile(fresh + "/" + name))
            files += "file " + name + described(name) + "\n";

    // The whole new set's mark, once it has its name, before the first file is renamed.
    std::vector<std::string> save = SaveFromTheOldCard(false);
    SaveFromTheOldCard(false, IndexOf(save, "rename NEWSET.NEW NEWSET.OK") + 1);
    EXPECT_EQ(oracle(CCardFileSet::CompleteMarkName()), "mark 2\n" + files + stagedFiles);
    // The journal, once it says playing.
    save = SaveFromTheOldCard(true);
    SaveFromTheOldCard(true, IndexOf(save, FirstRewrite(save)));
    EXPECT_EQ(oracle(CCardFileSet::JournalName()), "journal 2 PLAY\n" + files + "list\n" + stagedFiles);
    // No title nor protect flag changed: no icon file, and no list.
    const auto album = [this] {
        document.GetSong(0)->SetAlbum("Second");
        document.SetModified(1);
    };
    save = SaveFromTheOldCard(true, 0, album);
    SaveFromTheOldCard(true, IndexOf(save, FirstRewrite(save)), album);
    const std::string read = oracle(CCardFileSet::JournalName());
    EXPECT_EQ(read.substr(0, 15), "journal 2 PLAY\n");
    EXPECT_EQ(read.find("list"), std::string::npos) << read;
}

// Two songs whose records name one audio file (a card another program wrote) share its icon file:
// a save that changes both titles writes that file once, with the title changed last, and saves
// after it succeed.
TEST_F(CardCommitTest, SongsThatShareAnAudioFileShareTheirIconFile) {
    StartFromTheOldCard(false);
    CSongX* alpha = document.GetSong(0).get();
    CSongX* beat = document.GetSong(1).get();
    beat->SetPathFromDevicePath("A:\\CORVANE\\QM\\DB\\000\\0000.WAV");
    document.SetModified(1);
    const std::string icon = CIconFileStore::GetIconPath(alpha->GetFullPath());
    for (CSongX* last : {beat, alpha, beat}) {
        CSongX* first = last == alpha ? beat : alpha;
        first->SetTitle("changed first");
        document.MarkChanged(first);
        last->SetTitle("changed last");
        last->SetProtected(!last->IsProtected());
        document.MarkChanged(last);
        ASSERT_TRUE(document.Save());
        EXPECT_FALSE(document.NeedsSaving());
        CSongX read;
        ASSERT_TRUE(CIconFileStore::GetInstance().ReadIconFile(icon, read));
        EXPECT_EQ(read.GetTitle(), "changed last");
        EXPECT_EQ(read.IsProtected(), last->IsProtected());
        ExpectNothingLeft();
    }
}

// A commit record that another program wrote, or that was damaged, names nothing that is not a
// staged file of its own: a staged file holding other bytes than it names, a path out of the card,
// a folder that is a link to somewhere else, a mark whose bytes changed beside the new copies it
// would finish. The next connect reads the old card (the database's set as it stands, the icon
// files untouched), leaves nothing beside it, and never writes outside the card.
TEST_F(CardCommitTest, ARecordOfAnotherProgramNamesNothingButItsOwnStagedFiles) {
    const std::string outside = environment.Dir().File("outside/");
    const std::string iconBytes = [&] {
        const std::vector<uint8_t> bytes = cardtest::ReadFile(fresh + "/000/0000.Q3I");
        return std::string(bytes.begin(), bytes.end());
    }();
    const auto print = [](const std::string& bytes) {
        return cardjournal::FingerprintOf(cardjournal::KIND_REGULAR, bytes.data(), bytes.size());
    };
    const auto mark = [](const std::vector<cardjournal::CStagedFile>& staged) {
        return cardjournal::MakeMark({}, staged);
    };
    // The new database's files that differ from the old, beside their names, and a mark naming them.
    const auto newCopies = [&](const std::vector<cardjournal::CStagedFile>& staged) {
        std::vector<cardjournal::CMarkedFile> marked;
        for (const std::string& name : CDatabaseStore::GetFileNames()) {
            const std::vector<uint8_t> bytes = cardtest::ReadFile(fresh + "/" + name);
            if (bytes == cardtest::ReadFile(old + "/" + name)) continue;
            const std::string text(bytes.begin(), bytes.end());
            gbxtest::WriteText(Database() + CCardFileSet::NewName(name), text);
            marked.push_back({name, print(text)});
        }
        return cardjournal::MakeMark(marked, staged);
    };
    struct Case {
        const char* what;
        std::function<std::string()> leave;  // the mark's bytes, the card's files put beside it
    } cases[] = {
        {"a staged file holding other bytes than the mark names",
         [&] {
             gbxtest::WriteText(Songs() + "0000.NEW", iconBytes);
             return mark({{"/CORVANE/QM/DB/000/0000.Q3I", print(iconBytes + "x")}});
         }},
        {"a path out of the card",
         [&] {
             // From the card's root, four folders up is the folder that holds the card.
             gbxtest::WriteText(outside + "0000.NEW", iconBytes);
             return mark({{"/CORVANE/QM/DB/../../../../outside/0000.Q3I", print(iconBytes)}});
         }},
        {"a song folder that is a link out of the card",
         [&] {
             gbxtest::WriteText(outside + "0100.NEW", iconBytes);
             fs::create_directory_symlink(outside, Database() + "001");
             return mark({{"/CORVANE/QM/DB/001/0100.Q3I", print(iconBytes)}});
         }},
        {"a mark whose bytes changed beside the new copies it names",
         [&] {
             gbxtest::WriteText(Songs() + "0000.NEW", iconBytes);
             std::string bytes = newCopies({{"/CORVANE/QM/DB/000/0000.Q3I", print(iconBytes)}});
             // A byte of the staged file's CRC, before the mark's own: the layout holds, the mark's
             // CRC does not. Taken whole, it would finish the new database without its title.
             bytes[bytes.size() - 8] ^= 1;
             return bytes;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartFromTheOldCard(false);
        fs::remove_all(outside);
        fs::create_directories(outside);
        gbxtest::WriteText(Database() + CCardFileSet::CompleteMarkName(), c.leave());
        const auto outsideBefore = cardtest::EntriesBelow(outside);
        Reconnect();
        EXPECT_EQ(Which(), "old");
        EXPECT_EQ(cardtest::EntriesBelow(outside), outsideBefore);
        fs::remove(Database() + "001");
        ExpectNothingLeft();
    }
}

// The journal's way or a whole new set, and which of every other operation (so that each test
// stays short on a slow FUSE card).
class CardCommitFatTest : public CardCommitTest, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

// The save on a FAT16 card through FUSE, killed at each of its operations from the writing of its
// commit record on (every one after it failing), and the card then taken out and put back: the
// card reads as the old one or the new one, titles included, and holds nothing beside its files; a
// save answered OK reads new. Both ends are met. No file of the card stays open, which would keep
// the card from being taken out.
TEST_P(CardCommitFatTest, ASaveKilledAnywhereReadsTheOldCardOrTheNewOne) {
    const bool journal = std::get<0>(GetParam());
    const int half = std::get<1>(GetParam());
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    const std::string card = environment.CardDrive(), aside = environment.Dir().File("aside");
    fs::rename(card, aside);
    fs::create_directory(card);
    gbxtest::CFatImage image(environment.Dir().File("card.img"), "QM-3", "16M", 16);
    ASSERT_TRUE(image.IsMade());
    if (image.Mount(card) != 0) GTEST_SKIP() << "fusefat cannot mount here";
    CopyTree(aside, card);
    // Files held open on FUSE would stay under hidden names once removed.
    power = false;
    std::vector<std::string> operations = SaveFromTheOldCard(journal);
    operations.push_back("nothing: the save's answer");
    const auto record = std::find_if(operations.begin(), operations.end(),
                                     [](const std::string& step) { return step.find("NEWSET") != std::string::npos; });
    ASSERT_NE(record, operations.end());
    std::set<std::string> outcomes;
    for (int at = static_cast<int>(record - operations.begin()) + 1; at <= static_cast<int>(operations.size()); ++at) {
        const bool undisturbed = at == static_cast<int>(operations.size());
        if (at % 2 != half && !undisturbed) continue;
        SCOPED_TRACE("killed at " + operations[static_cast<size_t>(at) - 1]);
        StartFromTheOldCard();
        if (journal) UseTheJournal();
        bool saved = false;
        {
            CPowerCutCard stopping(card, false);
            stopping.failAt = undisturbed ? 0 : at;
            stopping.stop = true;
            SetCardFileSystem(&stopping);
            saved = document.Save();
            SetCardFileSystem(nullptr);
            platform::SetDiskSpaceSource(nullptr);
        }
        EXPECT_TRUE(saved || !undisturbed);
        ASSERT_TRUE(image.Unmount()) << "a file of the card is still open";
        ASSERT_EQ(image.Mount(card), 0);
        outcomes.insert(ReadAfterTheSave(saved));
    }
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
    document.Reset();
}

INSTANTIATE_TEST_SUITE_P(BothWays, CardCommitFatTest, ::testing::Combine(::testing::Bool(), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, int>>& info) {
                             return std::string(std::get<0>(info.param) ? "Journal" : "WholeSet")
                                    + (std::get<1>(info.param) == 0 ? "EvenOperations" : "OddOperations");
                         });

// A card that cannot be written (mounted read-only) holding the journal of a save stopped after its
// last database file was written: while an icon file it names is still staged, the card is not read
// (it would read the new database beside old titles); once they are all in place it is read, new.
// Connected writable, the journal is finished: the new card.
TEST_F(CardCommitTest, ACardThatCannotBeWrittenIsNotReadWhileItsIconFilesWait) {
    const std::vector<std::string> save = SaveFromTheOldCard(true);
    const int published = IndexOf(save, "rename 0000.NEW 0000.Q3I");
    const int ended = IndexOf(save, "rewrite NEWSET.JNL", published);
    for (int at : {published, ended}) {
        SCOPED_TRACE("stopped at " + save[static_cast<size_t>(at) - 1]);
        SaveFromTheOldCard(true, at);
        CPowerCutCard card(environment.CardDrive());
        card.readOnly = true;
        const bool read = ConnectThrough(card);
        if (at == published) {
            EXPECT_FALSE(read);
            EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{"Failed to read from the unit."});
        } else {
            EXPECT_TRUE(read);
            EXPECT_EQ(Which(), "new");
        }
        Reconnect();
        EXPECT_EQ(Which(), "new");
        ExpectNothingLeft();
    }
}

// The bytes of every file below the database folder, by its path there.
std::map<std::string, std::string> DatabaseFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& file : cardtest::FilesBelow(folder)) {
        const std::vector<uint8_t> bytes = cardtest::ReadFile(folder + "/" + file);
        files[file] = std::string(bytes.begin(), bytes.end());
    }
    return files;
}

// A record whose magic is ours but whose version this build does not know (a later release's) is
// neither played nor removed, and the card stays unread ("Failed to read from the unit.") with
// every file as it was; once the record is gone, the card reads.
TEST_F(CardCommitTest, ARecordOfALaterReleaseIsNeitherPlayedNorRemoved) {
    const struct {
        const char* what;
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a journal", "NEWSET.JNL", std::string("GBXJRNL4") + std::string(64, 'x')},
        {"a mark", "NEWSET.OK", std::string("GBXMARK3") + std::string(16, '\1')},
        {"a list of staged files", "NEWSET.STG", std::string("GBXSTGD2") + std::string(16, '\2')},
        {"a mark whose version is no digit", "NEWSET.OK", std::string("GBXMARK!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartFromTheOldCard(false);
        // Beside the new copies of a set, which a mark of ours would finish.
        if (std::string(c.name) == "NEWSET.OK")
            for (const std::string& name : CDatabaseStore::GetFileNames())
                fs::copy_file(fresh + "/" + name, Database() + CCardFileSet::NewName(name));
        gbxtest::WriteText(Database() + c.name, c.bytes);
        const auto before = DatabaseFiles(Database());
        EXPECT_FALSE(Connects());
        EXPECT_EQ(DatabaseFiles(Database()), before);
        EXPECT_FALSE(document.IsConnected() && document.NeedsSaving());
        fs::remove(Database() + c.name);
        for (const std::string& name : CDatabaseStore::GetFileNames())
            fs::remove(Database() + CCardFileSet::NewName(name));
        Reconnect();
        EXPECT_EQ(Which(), "old");
        ExpectNothingLeft();
    }
}

// A record of ours that was damaged (its CRC fails) reads as the old card or the new one, never a
// mix: a mark beside the new copies it would finish leaves the old card; once no copy is left (the
// set swapped in, its icon files perhaps not), a journal marked playing (its files perhaps half
// rewritten), or a list of staged files damaged beside such a journal, keeps the card unread with
// everything as it was, where earlier builds finished the new database without its titles. A
// journal still marked written, or its damaged list, was never begun: it goes, and the old card
// reads.
TEST_F(CardCommitTest, ADamagedRecordReadsTheOldCardOrTheNewOneNeverAMix) {
    const std::vector<std::string> wholeSet = SaveFromTheOldCard(false);
    const std::vector<std::string> journal = SaveFromTheOldCard(true);
    const auto damage = [&](const std::string& name, size_t fromEnd) {
        std::vector<uint8_t> bytes = cardtest::ReadFile(Database() + name);
        ASSERT_GT(bytes.size(), fromEnd);
        bytes[bytes.size() - fromEnd] ^= 0x10;
        gbxtest::WriteBytes(Database() + name, bytes);
    };
    const struct {
        const char* what;
        bool journalWay;
        int stopAt;
        const char* damaged;
        const char* reads;  // "old", or "" for a card left unread
    } cases[] = {
        {"a mark beside its new copies", false, IndexOf(wholeSet, "rename NEWSET.NEW NEWSET.OK") + 2, "NEWSET.OK",
         "old"},
        {"a mark once its copies are swapped in", false, IndexOf(wholeSet, "rename 0000.NEW 0000.Q3I"), "NEWSET.OK",
         ""},
        {"a journal marked playing", true, IndexOf(journal, FirstRewrite(journal)) + 2, "NEWSET.JNL", ""},
        {"a journal marked written", true, IndexOf(journal, "rewrite NEWSET.JNL"), "NEWSET.JNL", "old"},
        {"the list beside a journal marked playing", true, IndexOf(journal, FirstRewrite(journal)) + 2, "NEWSET.STG",
         ""},
        {"the list beside a journal marked written", true, IndexOf(journal, "rewrite NEWSET.JNL"), "NEWSET.STG", "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SaveFromTheOldCard(c.journalWay, c.stopAt);
        ASSERT_TRUE(fs::exists(Database() + c.damaged));
        damage(c.damaged, 5);
        const auto before = DatabaseFiles(Database());
        const auto songs = cardtest::EntriesBelow(Songs());
        if (std::string(c.reads).empty()) {
            EXPECT_FALSE(Connects());
            EXPECT_EQ(DatabaseFiles(Database()), before);
            EXPECT_EQ(cardtest::EntriesBelow(Songs()), songs);
        } else {
            Reconnect();
            EXPECT_EQ(Which(), c.reads);
            ExpectNothingLeft();
        }
    }
}

// A save cut while its files were rewritten in place, then met by an earlier release that knows the
// journal but not the list of staged files beside it: that release plays the journal (here: writes
// each file's new bytes and takes the journal away, as it does) and leaves the list and the staged
// icon files. The database is then the new one, whole, and only its new titles are lost: this build
// then takes the list and the staged files away, and reads the new database with the old titles.
TEST_F(CardCommitTest, AnEarlierReleasesReplayLeavesTheNewDatabaseWholeAndOnlyItsTitlesBehind) {
    const std::vector<std::string> journal = SaveFromTheOldCard(true);
    SaveFromTheOldCard(true, IndexOf(journal, FirstRewrite(journal)) + 2);
    ASSERT_TRUE(fs::exists(Database() + cardjournal::StagedListName()));
    ASSERT_TRUE(fs::exists(Songs() + "0000.NEW"));
    // The journal is laid out as the earlier release reads one.
    EXPECT_EQ(cardtest::ReadFile(Database() + CCardFileSet::JournalName()).size() > 8, true);
    const std::vector<uint8_t> magic = cardtest::ReadFile(Database() + CCardFileSet::JournalName());
    EXPECT_EQ(std::string(magic.begin(), magic.begin() + 8), "GBXJRNL2");
    for (const std::string& name : CDatabaseStore::GetFileNames())
        fs::copy_file(fresh + "/" + name, Database() + name, fs::copy_options::overwrite_existing);
    fs::remove(Database() + CCardFileSet::JournalName());
    Reconnect();
    ExpectNothingLeft();
    EXPECT_FALSE(fs::exists(Database() + cardjournal::StagedListName()));
    for (const std::string& name : CDatabaseStore::GetFileNames())
        EXPECT_EQ(cardtest::ReadFile(Database() + name), cardtest::ReadFile(fresh + "/" + name)) << name;
    // The new database's songs, with the titles and protect flags of the old one.
    EXPECT_EQ(document.GetSong(0)->GetTitle(), "Alpha");
    EXPECT_FALSE(document.GetSong(2)->IsProtected());
    ASSERT_TRUE(document.GetSong(3) && document.GetSong(3)->IsUsed());
    EXPECT_EQ(document.GetSong(3)->GetTitle(), "0003");
}

// Songs of a card another program wrote whose audio files lie in the database folder itself, named
// as the database's own files and records are (SONGNAME.WAV, NEWSET.WAV, ...): their icon files would
// be staged under the names of the database's new copies or the mark's. Their titles are passed over
// as titles that cannot be kept, and everything else is saved, OK; wherever the save stops, the card
// reads old or new with its database whole; and an earlier build's record naming such a staged file
// (SONGNAME.NEW holding an icon file) never has it taken for the database's new copy.
TEST_F(CardCommitTest, AnIconFileNamedAsADatabaseFileIsNeverStagedNorTakenForOne) {
    const std::vector<std::string> titles = {"SONGNAME", "PLAYLIST", "SL_ALBUM", "NEWSET", "PENDING", "sl_best"};
    const auto addSongs = [&] {
        for (const std::string& title : titles) {
            CSongX* song = AddSong(document, ".MP3", "Before " + title);
            gbxtest::WriteText(Database() + title + ".MP3", std::string(100, 'm'));
            song->SetPathFromDevicePath("A:\\CORVANE\\QM\\DB\\" + title + ".MP3");
            document.MoveToSongs(song);
        }
        document.SetModified(1);
    };
    StartFromTheOldCard(false);
    addSongs();
    ASSERT_TRUE(document.Save());
    fs::remove_all(old);
    fs::copy(Database(), old, fs::copy_options::recursive);
    Reconnect();
    oldCard = DescribeCard();
    const auto edit = [&] {
        for (int slot = 0; slot < document.GetSlotCount(); ++slot) {
            CSongX* song = document.GetSong(slot).get();
            if (!song || !song->IsUsed()) continue;
            song->SetTitle(song->GetTitle() + ", renamed");
            document.MarkChanged(song);
        }
        document.GetSong(0)->SetAlbum("Second");
        document.SetModified(1);
    };
    edit();
    ASSERT_TRUE(document.Save());
    for (const std::string& title : titles) EXPECT_FALSE(fs::exists(Database() + title + ".Q3I")) << title;
    Reconnect();
    newCard = DescribeCard();
    EXPECT_EQ(document.GetSong(0)->GetAlbum(), "Second");
    EXPECT_EQ(document.GetSong(0)->GetTitle(), "Alpha, renamed");
    const std::vector<std::string> operations = SaveFromTheOldCard(false, 0, edit);
    for (int at = 1; at < static_cast<int>(operations.size()); ++at) {
        if (at > 1 && !CPowerCutCard::Changes(operations[static_cast<size_t>(at) - 2])) continue;
        SCOPED_TRACE("stopped at " + operations[static_cast<size_t>(at) - 1]);
        StartFromTheOldCard(false);
        edit();
        CPowerCutCard card(environment.CardDrive());
        card.failAt = at;
        card.stop = true;
        SetCardFileSystem(&card);
        const bool saved = document.Save();
        SetCardFileSystem(nullptr);
        Reconnect();
        const std::string read = Which();
        EXPECT_TRUE(read == "old" || read == "new") << read;
        if (saved) {
            EXPECT_EQ(read, "new");
        }
        for (const std::string& title : titles) EXPECT_TRUE(fs::exists(Database() + title + ".MP3")) << title;
    }

    // An earlier build's record: a mark naming the icon file of SONGNAME.MP3, staged at SONGNAME.NEW,
    // beside a database none of whose files changed.
    StartFromTheOldCard(false);
    CSongX named;
    named.SetTitle("From the record");
    std::ostringstream icon;
    ASSERT_TRUE(CIconFileStore::GetInstance().WriteIconFile(named, icon));
    gbxtest::WriteText(Database() + "SONGNAME.NEW", icon.str());
    std::string mark("GBXMARK1");
    const auto put = [&mark](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) mark.push_back(static_cast<char>(value >> (8 * i)));
    };
    const std::string path = "/CORVANE/QM/DB/SONGNAME.Q3I";
    put(1, 4);
    put(path.size(), 2);
    mark += path;
    put(cardjournal::KIND_REGULAR, 1);
    put(icon.str().size(), 8);
    put(cardjournal::Crc32(icon.str().data(), icon.str().size()), 4);
    put(cardjournal::Crc32(mark.data(), mark.size()), 4);
    gbxtest::WriteText(Database() + CCardFileSet::CompleteMarkName(), mark);
    const auto database = cardtest::ReadFile(Database() + "SONGNAME.Q3D");
    Reconnect();
    EXPECT_EQ(cardtest::ReadFile(Database() + "SONGNAME.Q3D"), database);
    EXPECT_EQ(Which(), "old");
    for (const std::string& file : cardtest::FilesBelow(Database()))
        EXPECT_EQ(file.find(".NEW"), std::string::npos) << file;
    for (const char* record : {"NEWSET.OK", "NEWSET.JNL", "NEWSET.STG"}) EXPECT_FALSE(fs::exists(Database() + record));
}

// A record whose staged files can never be put in place on this card (a name longer than any the
// card takes, a path of 1,024 bytes, a folder at the target) leaves the card readable: they are
// passed over, and the record goes.
TEST_F(CardCommitTest, StagedFilesThatCanNeverBePutInPlaceArePassedOver) {
    const std::string iconBytes = [&] {
        const std::vector<uint8_t> bytes = cardtest::ReadFile(fresh + "/000/0000.Q3I");
        return std::string(bytes.begin(), bytes.end());
    }();
    const auto print = cardjournal::FingerprintOf(cardjournal::KIND_REGULAR, iconBytes.data(), iconBytes.size());
    std::string deep = "/CORVANE/QM/DB";
    while (deep.size() < 1024 - 10) deep += "/" + std::string(std::min<size_t>(200, 1024 - 11 - deep.size()), 'd');
    const std::string longPath = deep + "/0000.Q3I";
    ASSERT_LE(longPath.size(), 1024u);
    const struct {
        const char* what;
        std::string path;
        std::function<void()> leave;
    } cases[] = {
        {"a name of 300 bytes", "/CORVANE/QM/DB/000/" + std::string(296, 'n') + ".Q3I", [] {}},
        {"a path of 1,024 bytes", longPath, [] {}},
        {"a folder at the target", "/CORVANE/QM/DB/000/0009.Q3I",
         [&] {
             fs::create_directories(Songs() + "0009.Q3I/inside");
             gbxtest::WriteText(Songs() + "0009.NEW", iconBytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartFromTheOldCard(false);
        c.leave();
        gbxtest::WriteText(Database() + CCardFileSet::CompleteMarkName(), cardjournal::MakeMark({}, {{c.path, print}}));
        Reconnect();
        EXPECT_EQ(Which(), "old");
        EXPECT_FALSE(fs::exists(Database() + CCardFileSet::CompleteMarkName()));
        fs::remove_all(Songs() + "0009.Q3I");
        fs::remove(Songs() + "0009.NEW");
    }
}

}  // namespace
