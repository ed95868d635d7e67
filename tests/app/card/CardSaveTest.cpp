// Writing the card: a failure anywhere leaves the database whole (old or new), icon edits are
// never lost behind a successful save, and what an interrupted write left is put right on the
// next connect.
#include "app/card/CardFiles.h"

#include "app/card/CardJournal.h"

#include "app/card/DatabaseStore.h"
#include "app/card/Domain.h"
#include "app/card/IconFiles.h"
#include "tests/app/card/CardTestSupport.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/FatImage.h"
#include "tests/support/LongNames.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;

namespace {

using cardtest::AddSong;
using cardtest::CCardEnvironment;
using cardtest::EntriesBelow;
using cardtest::Fingerprint;
using Bytes = std::vector<uint8_t>;
// A database folder's files by name, each as a fingerprint of its bytes (the files are
// megabytes and the loops below compare them many times).
typedef std::map<std::string, uint64_t> CFolderImage;

const char* const kDatabaseFiles[] = {"SONGNAME.Q3D", "PLAYLIST.Q3D", "SL_ALBUM.Q3D", "SL_ARTST.Q3D",
                                      "SL_BEST.Q3D",  "SL_MYSNG.Q3D", "SL_RHYTM.Q3D"};

// Fails the n-th operation that can fail (making, writing, syncing, closing, renaming,
// removing, opening to read, making a link), with an error as a card gives it (ENOSPC, EIO), and
// with sticky every one after it, as a card that is pulled out does (or a program killed before
// that operation: nothing after it reaches the card); pulledAt pulls the card out at a later
// operation than a single failure. A write that fails writes half its bytes first, as a card that
// fills up does. Looking at an entry fails apart (lookFailsAt, with EIO), as a card whose reads
// fail. againAt fails one more operation, later than the first.
//
// roomLeft (when not negative) is the room the card has for new files: a file made by Create
// takes it as it is written, and a write past it fails with roomError and takes none (as a full
// card answers ENOSPC, and a full FAT through FUSE EPERM). A file written over in place
// (OpenToWrite) takes none, and a removal gives none back. readOnly fails every operation that
// changes the card with EROFS, as a card mounted read-only does.
class CFailingFileSystem : public CCardFileSystem {
public:
    int Create(const CCardFolder& folder, const std::string& name) override {
        if (Fails("open " + name) || Refused()) return -1;
        const int fd = CCardFileSystem::Create(folder, name);
        if (fd >= 0) made.insert(fd);
        return fd;
    }
    int OpenToWrite(const CCardFolder& folder, const std::string& name) override {
        if (Fails("rewrite " + name) || Refused()) return -1;
        return CCardFileSystem::OpenToWrite(folder, name);
    }
    bool Write(int file, const std::string& name, const char* data, size_t size) override {
        if (Fails("write " + name)) {
            CCardFileSystem::Write(file, name, data, size / 2);
            return false;
        }
        if (roomLeft >= 0 && made.count(file) != 0) {
            if (static_cast<int64_t>(size) > roomLeft) {
                errno = roomError;
                return false;
            }
            roomLeft -= static_cast<int64_t>(size);
        }
        return CCardFileSystem::Write(file, name, data, size);
    }
    // Syncing reaches no device here: the loops run many saves.
    bool Sync(int, const std::string& name) override {
        ++syncs;
        return !Fails("sync " + name);
    }
    bool Close(int file, const std::string& name) override {
        made.erase(file);
        const bool fails = Fails("finish " + name);
        return CCardFileSystem::Close(file, name) && !fails;
    }
    bool SyncFolder(const CCardFolder& folder) override {
        ++syncs;
        const bool synced = !Fails("sync " + folder.GetName(), folderSyncsFailFrom);
        if (synced) journalRemovalUnsynced = false;
        return synced;
    }
    // The power cut that a pulled card is: a journal's removal that no folder sync carried to the
    // card is lost, and the journal stands again as it was when removed.
    void CutPower(const std::string& folder) {
        if (journalRemovalUnsynced) gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), unsyncedJournal);
        journalRemovalUnsynced = false;
    }
    bool SyncFileSystem(const CCardFolder&) override {
        ++syncs;
        return !Fails("syncfs");
    }
    bool Rename(const CCardFolder& folder, const std::string& from, const std::string& to) override {
        return !Fails("rename " + from + " " + to) && !Refused() && CCardFileSystem::Rename(folder, from, to);
    }
    bool Remove(const CCardFolder& folder, const std::string& name) override {
        if (Fails("remove " + name) || Refused()) return false;
        CFileBytes bytes;
        const bool kept = keepUnsyncedJournal && name == CCardFileSet::JournalName()
                          && ReadCardFile(folder.GetPath() + name, bytes, size_t(64) << 20);
        if (!CCardFileSystem::Remove(folder, name)) return false;
        if (kept) {
            unsyncedJournal.assign(bytes.begin(), bytes.end());
            journalRemovalUnsynced = true;
        }
        return true;
    }
    int OpenToRead(const CCardFolder& folder, const std::string& name, bool followLink) override {
        if (Fails("read " + name)) return -1;
        return CCardFileSystem::OpenToRead(folder, name, followLink);
    }
    bool MakeLink(const CCardFolder& folder, const std::string& name, const std::string& text) override {
        return !Fails("link " + name) && !Refused() && CCardFileSystem::MakeLink(folder, name, text);
    }
    ELook Look(const CCardFolder& folder, const std::string& name, struct stat& info) override {
        ++looks;
        if (lookFailsAt > 0 && (looks == lookFailsAt || (sticky && looks > lookFailsAt))) {
            errno = EIO;
            return ENTRY_UNKNOWN;
        }
        return CCardFileSystem::Look(folder, name, info);
    }

    int failAt = 0;
    int error = EIO;
    bool sticky = false;
    int pulledAt = 0;
    int againAt = 0;
    int lookFailsAt = 0;
    int folderSyncsFailFrom = 0;  // every folder sync from this operation on fails, nothing else
    int64_t roomLeft = -1;
    int roomError = ENOSPC;
    bool readOnly = false;
    bool keepUnsyncedJournal = false;  // keeps what CutPower puts back
    std::vector<uint8_t> unsyncedJournal;
    bool journalRemovalUnsynced = false;
    int count = 0;
    int looks = 0;
    int syncs = 0;
    std::vector<std::string> log;  // every operation that can fail, syncs among them
    bool triggered = false;

private:
    bool Refused() {
        if (readOnly) errno = EROFS;
        return readOnly;
    }
    std::set<int> made;  // descriptors of files that Create made, still open

    bool Fails(const std::string& what, int alsoFrom = 0) {
        ++count;
        const bool fails = (failAt > 0 && (count == failAt || (sticky && count > failAt)))
                           || (pulledAt > 0 && count >= pulledAt) || (againAt > 0 && count == againAt)
                           || (alsoFrom > 0 && count >= alsoFrom);
        log.push_back(what + (fails ? " FAILS" : ""));
        triggered = triggered || fails;
        if (fails) errno = error;
        return fails;
    }
};

CFolderImage ReadDatabase(const std::string& folder) {
    CFolderImage image;
    for (const char* name : kDatabaseFiles)
        if (fs::exists(folder + name)) image[name] = Fingerprint(folder + name);
    return image;
}

// The database files of a kept copy in place of whatever the folder holds.
void WriteDatabase(const std::string& folder, const std::string& copy) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) fs::remove(entry.path());
    for (const char* name : kDatabaseFiles) fs::copy_file(copy + name, folder + name);
}

std::set<std::string> FileNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    return names;
}

const std::set<std::string> kSevenFiles(std::begin(kDatabaseFiles), std::end(kDatabaseFiles));

class CardSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment.Connect();
        CSongX* a = AddSong(document, ".WAV", "Alpha", "Zed", "First", 2);
        document.MoveToSongs(a);
        document.MoveToRhythm(AddSong(document, ".MP3", "Beat"));
        ASSERT_TRUE(document.Save());
        oldImage = ReadDatabase(environment.DatabaseFolder());
        fs::create_directories(oldCopy);
        for (const char* name : kDatabaseFiles) fs::copy_file(environment.DatabaseFolder() + name, oldCopy + name);
        // The edit that the saves under test write.
        a->SetAlbum("Second");
        document.MoveToUser(AddSong(document, ".Q3R", "Mine"));
        document.SetBestRank(a, 1);
        ASSERT_TRUE(document.Save());
        newImage = ReadDatabase(environment.DatabaseFolder());
        fs::create_directories(newCopy);
        for (const char* name : kDatabaseFiles) fs::copy_file(environment.DatabaseFolder() + name, newCopy + name);
        ASSERT_NE(oldImage, newImage);
    }
    void TearDown() override {
        SetCardFileSystem(nullptr);
        platform::SetDiskSpaceSource(nullptr);
    }

    // Room for the icon files and one database file's new copy, not for a new set: a save takes
    // the one-file-at-a-time way.
    void UseACardTooFullForANewSet() {
        tooFull.figures.freeBytes = 2 * 1048576;
        platform::SetDiskSpaceSource(&tooFull);
    }

    // Installs the failing file system and answers the operations of a save over the old
    // database that nothing disturbs.
    std::vector<std::string> UndisturbedSave() {
        WriteDatabase(environment.DatabaseFolder(), oldCopy);
        SetCardFileSystem(&files);
        document.SetModified(1);
        EXPECT_TRUE(document.Save());
        return files.log;
    }

    // What a save stopped half-way through its renames leaves: a complete new set, marked, the
    // first three files swapped. The new copy of linkedCopy (when named) is a link to a copy off the
    // card.
    void LeaveHalfSwappedSet(const std::string& linkedCopy = std::string()) {
        const std::string folder = environment.DatabaseFolder(), outside = environment.Dir().File("outside/");
        WriteDatabase(folder, oldCopy);
        int i = 0;
        for (const char* name : kDatabaseFiles) {
            const std::string fresh = folder + CCardFileSet::NewName(name);
            if (i++ < 3) {
                fs::rename(folder + name, folder + CCardFileSet::OldName(name));
                fs::copy_file(newCopy + name, folder + name);
            } else if (name == linkedCopy) {
                fs::create_directories(outside);
                fs::copy_file(newCopy + name, outside + name, fs::copy_options::overwrite_existing);
                fs::create_symlink(outside + name, fresh);
            } else {
                fs::copy_file(newCopy + name, fresh);
            }
        }
        gbxtest::WriteText(folder + CCardFileSet::CompleteMarkName(), "");
    }

    // Whole old, whole new, or a failure named.
    std::string Whole(const CFolderImage& image) const {
        if (image == oldImage) return "old";
        if (image == newImage) return "new";
        return "mixed";
    }

    CCardEnvironment environment;
    CDocX& document = CCardEnvironment::Document();
    CFolderImage oldImage, newImage;
    const std::string oldCopy = environment.Dir().File("old/"), newCopy = environment.Dir().File("new/");
    CFailingFileSystem files;
    cardtest::CFixedDiskSpace tooFull;
};

// The steps of the one-file-at-a-time way that replace a database file (every one has the size
// of its new bytes): written over in place from its start, synced.
std::vector<std::string> StepsOfReplacing(const std::string& name) {
    return {"rewrite " + name, "write " + name, "sync " + name, "finish " + name};
}

// The steps that mark the journal playing, or done.
const std::vector<std::string> kMarkingTheJournal = StepsOfReplacing("NEWSET.JNL");

// A save's first steps: each database file read to be compared with its new bytes (one that holds
// them is left as it is).
std::vector<std::string> ComparisonReads() {
    std::vector<std::string> reads;
    for (const char* name : kDatabaseFiles) reads.push_back(std::string("read ") + name);
    return reads;
}
const size_t kComparisons = std::size(kDatabaseFiles);

// The index of the last database file written over in place (their count when there is none).
size_t LastChange(const std::vector<std::string>& operations) {
    size_t last = operations.size();
    for (size_t i = 0; i < operations.size(); ++i)
        if (operations[i].rfind("rewrite ", 0) == 0 && operations[i] != "rewrite NEWSET.JNL") last = i;
    return last;
}

// The database files written over in place among the operations, in their order.
std::vector<std::string> ChangedFiles(const std::vector<std::string>& operations, size_t end) {
    std::vector<std::string> names;
    for (size_t i = 0; i < end && i < operations.size(); ++i)
        if (operations[i].rfind("rewrite ", 0) == 0 && operations[i] != "rewrite NEWSET.JNL")
            names.push_back(operations[i].substr(8));
    return names;
}

TEST_F(CardSaveTest, TheChangedFilesAreWrittenAndReplacedInTheirOrder) {
    // The edit changes some of the files and leaves the others (the Rhythm list among them).
    std::vector<std::string> changed, expectedOpened;
    for (const char* name : kDatabaseFiles)
        if (oldImage.at(name) != newImage.at(name)) {
            changed.push_back(name);
            expectedOpened.push_back(CCardFileSet::NewName(name));
        }
    ASSERT_GT(changed.size(), 1u);
    ASSERT_LT(changed.size(), 7u);
    // The mark, written beside its name and renamed to it once whole.
    expectedOpened.push_back("NEWSET.NEW");
    std::vector<std::string> opened, replaced;
    for (const std::string& step : UndisturbedSave()) {
        if (step.rfind("open ", 0) == 0) opened.push_back(step.substr(5));
        if (step.rfind("rename ", 0) == 0 && step.find(".NEW ") != std::string::npos)
            replaced.push_back(step.substr(step.rfind(' ') + 1));
    }
    EXPECT_EQ(opened, expectedOpened);
    changed.insert(changed.begin(), "NEWSET.OK");
    EXPECT_EQ(replaced, changed);
    EXPECT_EQ(ReadDatabase(environment.DatabaseFolder()), newImage);
}

TEST_F(CardSaveTest, FilesThatHoldTheirNewBytesAreLeftAsTheyAre) {
    const std::string folder = environment.DatabaseFolder();
    WriteDatabase(folder, oldCopy);
    std::map<std::string, fs::file_time_type> before;
    for (const char* name : kDatabaseFiles) before[name] = fs::last_write_time(folder + name);
    // A time the save cannot give a file it writes.
    const fs::file_time_type past = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const char* name : kDatabaseFiles) fs::last_write_time(folder + name, past);
    SetCardFileSystem(&files);
    document.SetModified(1);
    ASSERT_TRUE(document.Save());
    EXPECT_EQ(ReadDatabase(folder), newImage);
    for (const char* name : kDatabaseFiles)
        EXPECT_EQ(fs::last_write_time(folder + name) == past, oldImage.at(name) == newImage.at(name)) << name;

    // Nothing changed since: each file is read to be compared, nothing is opened to be written,
    // renamed or synced, and the set stands.
    files = CFailingFileSystem();
    document.SetModified(1);
    ASSERT_TRUE(document.Save());
    EXPECT_EQ(files.log, ComparisonReads());
    EXPECT_EQ(files.syncs, 0);
    EXPECT_EQ(FileNames(folder), kSevenFiles);
    EXPECT_EQ(ReadDatabase(folder), newImage);
}

// A file is left only when it holds every byte of its new contents and no more.
TEST_F(CardSaveTest, AFileIsLeftOnlyWhenItHoldsExactlyItsNewBytes) {
    const std::string folder = environment.Dir().File("set/");
    fs::create_directories(folder);
    // Larger than one piece of the comparison, so that a late difference is seen.
    std::string contents(200000, 'x');
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>('a' + i % 23);
    const auto writer = [&contents](std::ostream& out) { return bool(out.write(contents.data(), contents.size())); };
    const std::string lastByteDiffers = contents.substr(0, contents.size() - 1) + "#";
    const struct {
        const char* what;
        std::string onCard;
        bool present;
        bool left;
    } cases[] = {
        {"the same bytes", contents, true, true},
        {"the last byte differs", lastByteDiffers, true, false},
        {"a byte past the first piece differs", contents.substr(0, 70000) + "#" + contents.substr(70001), true, false},
        {"one byte more", contents + "x", true, false},
        {"one byte fewer", contents.substr(0, contents.size() - 1), true, false},
        {"empty", std::string(), true, false},
        {"no file", std::string(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(folder + "DATA.BIN");
        if (c.present) std::ofstream(folder + "DATA.BIN", std::ios::binary) << c.onCard;
        files = CFailingFileSystem();
        SetCardFileSystem(&files);
        ASSERT_TRUE(CCardFileSet::Replace(CCardFolder::OpenPath(folder), {{"DATA.BIN", writer}}));
        SetCardFileSystem(nullptr);
        EXPECT_EQ(std::find(files.log.begin(), files.log.end(), "open DATA.NEW") == files.log.end(), c.left);
        std::ifstream in(folder + "DATA.BIN", std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(now == contents);
        EXPECT_EQ(FileNames(folder), std::set<std::string>{"DATA.BIN"});
    }
}

TEST_F(CardSaveTest, AFailureAnywhereLeavesTheOldOrTheNewDatabase) {
    const std::string folder = environment.DatabaseFolder();
    const std::vector<std::string> operations = UndisturbedSave();
    for (int error : {ENOSPC, EIO}) {
        for (int failAt = 1;; ++failAt) {
            // A card that is full answers only where bytes or names are added.
            if (error == ENOSPC && failAt <= static_cast<int>(operations.size())
                && operations[static_cast<size_t>(failAt - 1)].rfind("open", 0) != 0
                && operations[static_cast<size_t>(failAt - 1)].rfind("write", 0) != 0)
                continue;
            SCOPED_TRACE("failure at operation " + std::to_string(failAt) + (error == ENOSPC ? ", card full" : ""));
            WriteDatabase(folder, oldCopy);
            files = CFailingFileSystem();
            files.failAt = failAt;
            files.error = error;
            document.SetModified(1);
            const bool saved = document.Save();
            const std::string live = Whole(ReadDatabase(folder));
            EXPECT_NE(live, "mixed");
            if (saved) {
                EXPECT_EQ(live, "new");
            } else {
                EXPECT_TRUE(document.NeedsSaving());
            }
            // The next connect leaves exactly the seven files, whole.
            files.failAt = 0;
            CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
            EXPECT_EQ(FileNames(folder), kSevenFiles);
            EXPECT_EQ(Whole(ReadDatabase(folder)), live);
            if (!files.triggered) break;  // every operation has failed once
            ASSERT_LT(failAt, 200);
        }
    }
}

TEST_F(CardSaveTest, ACardPulledOutMidWayIsWholeAtTheNextConnect) {
    const std::string folder = environment.DatabaseFolder();
    SetCardFileSystem(&files);
    std::set<std::string> outcomes;
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE("everything fails from operation " + std::to_string(failAt));
        WriteDatabase(folder, oldCopy);
        files = CFailingFileSystem();
        files.failAt = failAt;
        files.sticky = true;
        document.SetModified(1);
        document.Save();
        files.failAt = 0;  // the card is back
        CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
        EXPECT_EQ(FileNames(folder), kSevenFiles);
        const std::string recovered = Whole(ReadDatabase(folder));
        EXPECT_NE(recovered, "mixed");
        outcomes.insert(recovered);
        if (!files.triggered) break;
        ASSERT_LT(failAt, 200);
    }
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

TEST_F(CardSaveTest, ACardPulledOutWhileAFailedSaveIsUndoneIsWholeAtTheNextConnect) {
    const std::string folder = environment.DatabaseFolder();
    const std::vector<std::string> operations = UndisturbedSave();
    // The mark of a complete new set that cannot be finished, and a replacement that fails
    // half-way through the set: the new copies are taken away again.
    for (const char* failure : {"finish NEWSET.NEW", "rename SL_BEST.NEW SL_BEST.Q3D"}) {
        const auto failing = std::find(operations.begin(), operations.end(), failure);
        ASSERT_NE(failing, operations.end()) << failure;
        const int failAt = static_cast<int>(failing - operations.begin()) + 1;
        for (int pulledAt = failAt + 1;; ++pulledAt) {
            SCOPED_TRACE(std::string(failure) + " fails, the card pulled out at operation " + std::to_string(pulledAt));
            WriteDatabase(folder, oldCopy);
            files = CFailingFileSystem();
            files.failAt = failAt;
            files.pulledAt = pulledAt;
            document.SetModified(1);
            EXPECT_FALSE(document.Save());
            const bool pulled = files.count >= pulledAt;
            files.failAt = files.pulledAt = 0;  // the card is back
            CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
            EXPECT_EQ(FileNames(folder), kSevenFiles);
            EXPECT_NE(Whole(ReadDatabase(folder)), "mixed");
            if (!pulled) break;
            ASSERT_LT(pulledAt, 200);
        }
    }
}

// An icon file whose writing fails beside its target refuses the whole save: no icon file nor
// database file changes, both songs stay changed, and no new copy is left. One whose rename over
// its target fails comes after the database's commit: the save answers that its write did not end,
// and the icon file waits beside its target, named by the commit's mark, for the next save (or
// connect) to put in place; the songs stay changed meanwhile. Either way no icon file is
// half-written.
TEST_F(CardSaveTest, AnIconFileThatFailsStaysChanged) {
    const std::string folder = environment.DatabaseFolder();
    CSongX* alpha = document.GetSong(0).get();
    CSongX* beat = document.GetSong(1).get();
    document.MarkChanged(alpha);
    document.MarkChanged(beat);
    ASSERT_TRUE(document.Save());
    SetCardFileSystem(&files);
    // The icon files' operations of an undisturbed save (they name the files by slot: 0000 and
    // 0001); a failure of the database's own operations is another test's matter.
    document.MarkChanged(alpha);
    document.MarkChanged(beat);
    ASSERT_TRUE(document.Save());
    std::vector<int> iconOperations;
    for (size_t i = 0; i < files.log.size(); ++i)
        if (files.log[i].find(" 000") != std::string::npos && files.log[i] != "sync 000")
            iconOperations.push_back(static_cast<int>(i) + 1);
    ASSERT_EQ(iconOperations.size(), 10u);  // open, write, sync, finish and rename of each
    const std::vector<std::string> undisturbed = files.log;
    for (int failAt : iconOperations) {
        const std::string operation = undisturbed[static_cast<size_t>(failAt) - 1];
        SCOPED_TRACE("failure at " + operation);
        const bool renaming = operation.rfind("rename ", 0) == 0;
        std::map<CSongX*, Bytes> before;
        for (CSongX* song : {alpha, beat})
            before[song] = cardtest::ReadFile(CIconFileStore::GetIconPath(environment.CardDrive() + song->GetPath()));
        const CFolderImage database = ReadDatabase(folder);
        files = CFailingFileSystem();
        files.failAt = failAt;
        alpha->SetTitle("Alpha " + std::to_string(failAt));
        beat->SetProtected(failAt % 2 == 1);
        document.MarkChanged(alpha);
        document.MarkChanged(beat);
        document.SetModified(1);
        environment.textDialog.shown.clear();
        const bool saved = document.WriteToUnit();
        ASSERT_TRUE(files.triggered);
        EXPECT_FALSE(saved);
        EXPECT_EQ(environment.textDialog.Texts(), (std::vector<std::string>{"Failed to write to the unit."}));
        // Each icon file is either the new one or untouched, never half-written.
        for (CSongX* song : {alpha, beat}) {
            CSongX read;
            const std::string icon = CIconFileStore::GetIconPath(environment.CardDrive() + song->GetPath());
            ASSERT_TRUE(CIconFileStore::GetInstance().ReadIconFile(icon, read));
            if (cardtest::ReadFile(icon) != before[song]) {
                EXPECT_EQ(read.GetTitle(), song->GetTitle());
                EXPECT_EQ(read.IsProtected(), song->IsProtected());
            }
        }
        const size_t staged = FileNames(folder + "000").count("0000.NEW") + FileNames(folder + "000").count("0001.NEW");
        EXPECT_EQ(document.GetChangedSongs().size(), 2u);
        if (renaming) {
            EXPECT_EQ(staged, 1u);
            EXPECT_TRUE(fs::exists(folder + CCardFileSet::CompleteMarkName()));
        } else {
            EXPECT_EQ(document.GetModified(), 1);
            EXPECT_EQ(ReadDatabase(folder), database);
            EXPECT_EQ(staged, 0u);
        }
        files.failAt = 0;
        ASSERT_TRUE(document.Save());  // the next save writes what is left
        EXPECT_FALSE(document.NeedsSaving());
        for (CSongX* song : {alpha, beat}) {
            CSongX read;
            ASSERT_TRUE(CIconFileStore::GetInstance().ReadIconFile(
                CIconFileStore::GetIconPath(environment.CardDrive() + song->GetPath()), read));
            EXPECT_EQ(read.GetTitle(), song->GetTitle());
            EXPECT_EQ(read.IsProtected(), song->IsProtected());
        }
        EXPECT_EQ(FileNames(folder + "000").count("0000.NEW") + FileNames(folder + "000").count("0001.NEW"), 0u);
        EXPECT_EQ(FileNames(folder), kSevenFiles);
    }
}

TEST_F(CardSaveTest, ManyIconFilesAreMadeDurableInOnePass) {
    // 250 songs over three song folders, every one renamed.
    while (document.GetSlotCount() < 250) document.MoveToSongs(AddSong(document, ".MP3", "Song"));
    auto renameAll = [&](const std::string& prefix) {
        for (int slot = 0; slot < 250; ++slot) {
            document.GetSong(slot)->SetTitle(prefix + std::to_string(slot));
            document.MarkChanged(document.GetSong(slot).get());
        }
    };
    auto titlesOnCard = [&] {
        std::set<std::string> titles;
        for (int slot = 0; slot < 250; ++slot) {
            CSongX read;
            const std::string icon =
                CIconFileStore::GetIconPath(environment.CardDrive() + document.GetSong(slot)->GetPath());
            titles.insert(CIconFileStore::GetInstance().ReadIconFile(icon, read) ? read.GetTitle() : "none");
        }
        return titles;
    };
    auto noneLeft = [&] {
        for (const std::string& file : cardtest::FilesBelow(environment.DatabaseFolder()))
            if (file.find(".NEW") != std::string::npos || file.find(".OLD") != std::string::npos) return false;
        return true;
    };
    SetCardFileSystem(&files);
    renameAll("First ");
    ASSERT_TRUE(document.Save());
    EXPECT_LE(files.syncs, 50);
    EXPECT_EQ(titlesOnCard().count("none"), 0u);
    const std::set<std::string> first = titlesOnCard();

    // The file system's sync fails before the commit (the staged files not durable): nothing is
    // written, nothing is left behind, and the next save writes them all. A song folder's sync fails
    // after the renames: the commit's mark stays, and the next save (or connect) finishes it.
    class CFailingSync : public CFailingFileSystem {
    public:
        bool SyncFileSystem(const CCardFolder& folder) override {
            return !failWholeSync && CFailingFileSystem::SyncFileSystem(folder);
        }
        bool SyncFolder(const CCardFolder& folder) override {
            return !(failFolderSync && folder.GetName() == "001") && CFailingFileSystem::SyncFolder(folder);
        }
        bool failWholeSync = false;
        bool failFolderSync = false;
    };
    for (bool beforeCommit : {true, false}) {
        SCOPED_TRACE(beforeCommit ? "the whole sync fails" : "a song folder's sync fails");
        CFailingSync failing;
        failing.failWholeSync = beforeCommit;
        failing.failFolderSync = !beforeCommit;
        SetCardFileSystem(&failing);
        renameAll("Second ");
        EXPECT_FALSE(document.Save());
        EXPECT_EQ(document.GetChangedSongs().size(), 250u);
        if (beforeCommit) {
            EXPECT_TRUE(noneLeft());
            EXPECT_EQ(titlesOnCard(), first);
        }
        SetCardFileSystem(&files);
        ASSERT_TRUE(document.Save());
        EXPECT_FALSE(document.NeedsSaving());
        EXPECT_TRUE(noneLeft());
        EXPECT_EQ(titlesOnCard().count("Second 249"), 1u);
        EXPECT_EQ(titlesOnCard().count("First 249"), 0u);
        renameAll("First ");
        ASSERT_TRUE(document.Save());
    }
}

TEST_F(CardSaveTest, NoRoomForIconFilesWritesNothingAndSaysSo) {
    cardtest::CFixedDiskSpace space;
    space.figures.freeBytes = 1048576 + 4096;  // one icon's cluster beyond the spare mebibyte
    platform::SetDiskSpaceSource(&space);
    CSongX* alpha = document.GetSong(0).get();
    const std::string icon = CIconFileStore::GetIconPath(environment.CardDrive() + alpha->GetPath());
    const Bytes before = cardtest::ReadFile(icon);
    alpha->SetTitle("Renamed");
    alpha->SetArtist("Another");  // the database changes too
    document.SetModified(1);
    document.MarkChanged(alpha);
    document.MarkChanged(document.GetSong(1).get());
    EXPECT_FALSE(document.WriteToUnit());
    EXPECT_EQ(environment.textDialog.Texts(),
              (std::vector<std::string>{"Insufficient free space on the unit.", "Failed to write to the unit."}));
    EXPECT_EQ(cardtest::ReadFile(icon), before);
    EXPECT_EQ(ReadDatabase(environment.DatabaseFolder()), newImage);
    EXPECT_EQ(document.GetChangedSongs().size(), 2u);
    EXPECT_EQ(document.GetModified(), 1);

    space.available = false;
    environment.textDialog.shown.clear();
    EXPECT_FALSE(document.WriteToUnit());
    EXPECT_EQ(environment.textDialog.Texts(),
              (std::vector<std::string>{"Failed to write to the unit.", "Failed to write to the unit."}));
    EXPECT_EQ(ReadDatabase(environment.DatabaseFolder()), newImage);

    // Room made: the next save writes every edit.
    platform::SetDiskSpaceSource(nullptr);
    EXPECT_TRUE(document.WriteToUnit());
    EXPECT_FALSE(document.NeedsSaving());
    CSongX read;
    ASSERT_TRUE(CIconFileStore::GetInstance().ReadIconFile(icon, read));
    EXPECT_EQ(read.GetTitle(), "Renamed");
    EXPECT_NE(ReadDatabase(environment.DatabaseFolder()), newImage);
}

// One save that changes the database and an icon file, on cards whose room (as told, and as the
// writes then find it) is swept across what the journal, the icon files with the card's spare
// mebibyte and a whole new set each take: every save writes all of itself or nothing. Saved, the
// card holds the new database and the new icon file; refused, it holds both old ones, nothing lies
// beside them, the document still needs saving and says why.
TEST_F(CardSaveTest, ASaveOnACardOfAnyRoomWritesAllOfItselfOrNothing) {
    const std::string folder = environment.DatabaseFolder();
    CSongX* alpha = document.GetSong(0).get();
    const std::string icon = CIconFileStore::GetIconPath(environment.CardDrive() + alpha->GetPath());
    const std::string songFolder = icon.substr(0, icon.rfind('/') + 1);
    const Bytes iconBefore = cardtest::ReadFile(icon);
    const CFolderImage before = ReadDatabase(folder);
    alpha->SetTitle("Renamed");
    alpha->SetArtist("Another");
    document.MarkChanged(alpha);
    ASSERT_TRUE(document.Save());
    const Bytes iconAfter = cardtest::ReadFile(icon);
    const CFolderImage after = ReadDatabase(folder);
    ASSERT_NE(after, before);
    ASSERT_NE(iconAfter, iconBefore);

    cardtest::CFixedDiskSpace space;
    platform::SetDiskSpaceSource(&space);
    SetCardFileSystem(&files);
    std::set<std::string> ways;
    for (int64_t room = 0; room <= int64_t(4) << 20; room += 48 << 10) {
        SCOPED_TRACE("room " + std::to_string(room));
        WriteDatabase(folder, newCopy);
        ASSERT_EQ(ReadDatabase(folder), before);
        gbxtest::WriteBytes(icon, iconBefore);
        files = CFailingFileSystem();
        files.roomLeft = room;
        space.figures.freeBytes = static_cast<uint64_t>(room);
        document.SetModified(1);
        document.MarkChanged(alpha);
        environment.textDialog.shown.clear();
        const bool saved = document.WriteToUnit();
        const CFolderImage database = ReadDatabase(folder);
        const Bytes iconNow = cardtest::ReadFile(icon);
        EXPECT_EQ(FileNames(folder), kSevenFiles);
        EXPECT_EQ(FileNames(songFolder).count("0000.NEW"), 0u);
        if (saved) {
            EXPECT_EQ(database, after);
            EXPECT_EQ(iconNow, iconAfter);
            EXPECT_FALSE(document.NeedsSaving());
            const bool journal = std::find(files.log.begin(), files.log.end(), "open NEWSET.JNL") != files.log.end();
            ways.insert(journal ? "one file at a time" : "whole set");
        } else {
            EXPECT_EQ(database, before);
            EXPECT_EQ(iconNow, iconBefore);
            EXPECT_TRUE(document.NeedsSaving());
            EXPECT_EQ(document.GetChangedSongs().count(alpha), 1u);
            EXPECT_FALSE(environment.textDialog.Texts().empty());
            ways.insert("refused");
        }
    }
    // The sweep crossed every threshold.
    EXPECT_EQ(ways, (std::set<std::string>{"refused", "one file at a time", "whole set"}));
    SetCardFileSystem(nullptr);
    platform::SetDiskSpaceSource(nullptr);
}

// Each file as its old or its new bytes, by name; "cut" for anything else.
std::map<std::string, std::string> OldOrNewEach(const CFolderImage& image, const CFolderImage& oldImage,
                                                const CFolderImage& newImage) {
    std::map<std::string, std::string> each;
    for (const char* name : kDatabaseFiles) {
        const auto found = image.find(name);
        each[name] = found == image.end()                 ? "missing"
                     : found->second == oldImage.at(name) ? "old"
                     : found->second == newImage.at(name) ? "new"
                                                          : "cut";
    }
    return each;
}

// A card with room for the icon files, a journal and one database file's new copy, not for a new
// set: the journal of the files that change is written and synced, then they are replaced one at a
// time, each written over in place, and the journal ends: marked done, removed, the removal synced.
TEST_F(CardSaveTest, ACardTooFullForANewSetHasItsFilesReplacedOneAtATime) {
    UseACardTooFullForANewSet();
    const std::string folder = environment.DatabaseFolder();
    const std::vector<std::string> operations = UndisturbedSave();
    EXPECT_EQ(Whole(ReadDatabase(folder)), "new");
    EXPECT_EQ(FileNames(folder), kSevenFiles);
    // Every old file read first, then the journal, marked playing once whole, then each file
    // written over in place (they keep their sizes: no room is taken), then the journal goes.
    std::vector<std::string> expected = ComparisonReads();
    for (const char* name : kDatabaseFiles)
        if (oldImage.at(name) != newImage.at(name)) expected.push_back(std::string("read ") + name);
    for (const char* step : {"open NEWSET.JNL", "write NEWSET.JNL", "sync NEWSET.JNL", "finish NEWSET.JNL", "sync DB"})
        expected.push_back(step);
    expected.insert(expected.end(), kMarkingTheJournal.begin(), kMarkingTheJournal.end());
    for (const char* name : kDatabaseFiles) {
        if (oldImage.at(name) == newImage.at(name)) continue;
        for (const std::string& step : StepsOfReplacing(name)) expected.push_back(step);
    }
    // The journal marked done, then removed, the removal synced.
    expected.insert(expected.end(), kMarkingTheJournal.begin(), kMarkingTheJournal.end());
    expected.push_back("remove NEWSET.JNL");
    expected.push_back("sync DB");
    EXPECT_EQ(operations, expected);
    EXPECT_TRUE(fs::is_empty(CDomain::GetInstance().GetWorkFolder()));
    platform::SetDiskSpaceSource(nullptr);
}

// A database file of another size than the program writes (a set that another program wrote) is
// not written over in place: its new bytes are written beside it and renamed over it, after the
// journal, while the others are written in place. The set ends new, whole.
TEST_F(CardSaveTest, AFileOfAnotherSizeIsReplacedBesideItsNameOneFileAtATime) {
    UseACardTooFullForANewSet();
    const std::string folder = environment.DatabaseFolder();
    const std::vector<std::string> changed = ChangedFiles(UndisturbedSave(), std::numeric_limits<size_t>::max());
    ASSERT_GE(changed.size(), 2u);
    const std::string other = changed[1];
    WriteDatabase(folder, oldCopy);
    Bytes longer = gbxtest::ReadBytes(folder + other);
    longer.push_back(0);
    gbxtest::WriteBytes(folder + other, longer);
    files = CFailingFileSystem();
    document.SetModified(1);
    ASSERT_TRUE(document.Save());
    const std::vector<std::string>& log = files.log;
    const auto at = [&log](const std::string& step) { return std::find(log.begin(), log.end(), step) - log.begin(); };
    EXPECT_LT(at("rewrite NEWSET.JNL"), at("open " + CCardFileSet::NewName(other)));
    EXPECT_LT(at("open " + CCardFileSet::NewName(other)), at("rename " + CCardFileSet::NewName(other) + " " + other));
    EXPECT_EQ(at("rewrite " + other), static_cast<std::ptrdiff_t>(log.size()));
    EXPECT_LT(at("rewrite " + changed[0]), static_cast<std::ptrdiff_t>(log.size()));
    EXPECT_EQ(ReadDatabase(folder), newImage);
    EXPECT_EQ(FileNames(folder), kSevenFiles);
    platform::SetDiskSpaceSource(nullptr);
}

// What stops a save part-way: an operation that fails with this error, or (stopped) every operation
// from there on failing, as a machine that stops there leaves the card.
struct SaveStop {
    int error;
    bool stopped;
    const char* name;
};

void PrintTo(const SaveStop& stop, std::ostream* out) { *out << stop.name; }

// Each way a save stops, a test of its own: every operation of the save is stopped in turn, which
// takes long on a busy machine.
class CardTooFullStopTest : public CardSaveTest, public ::testing::WithParamInterface<SaveStop> {};

// The one-file-at-a-time way stopped at each of its operations in turn: where no journal is left,
// every file is its old bytes or its new bytes; OK means all are new; and the next connect, on a
// card that has no room left at all (a card pulled out loses clusters, and the user may fill it),
// reads a whole set, old or new, with nothing beside it: a stop after the journal is whole has it
// played through, a file cut in the middle of its write in place included. (A connect that read
// the mix left by a stop between the first change and the last, or refused a card without room for
// a copy of the largest file, fails it.)
TEST_P(CardTooFullStopTest, TheNextConnectReadsAWholeSetWhereverTheOneAtATimeWayStops) {
    const int error = GetParam().error;
    const bool killed = GetParam().stopped;
    UseACardTooFullForANewSet();
    const std::string folder = environment.DatabaseFolder();
    const std::vector<std::string> operations = UndisturbedSave();
    ASSERT_EQ(Whole(ReadDatabase(folder)), "new");
    std::set<std::string> outcomes;
    for (int failAt = 1; failAt <= static_cast<int>(operations.size()); ++failAt) {
        SCOPED_TRACE(std::string(killed ? "stopped before " : "failed with " + std::to_string(error) + " at ")
                     + operations[static_cast<size_t>(failAt - 1)]);
        WriteDatabase(folder, oldCopy);
        files = CFailingFileSystem();
        files.failAt = failAt;
        files.error = error;
        files.sticky = killed;
        document.SetModified(1);
        const bool saved = document.Save();
        if (!fs::exists(folder + CCardFileSet::JournalName())) {
            const auto each = OldOrNewEach(ReadDatabase(folder), oldImage, newImage);
            for (const auto& file : each) EXPECT_TRUE(file.second == "old" || file.second == "new") << file.first;
        }
        // Once the last file is new, only the journal's end may fail: either half of it (marked
        // done, or its removal synced) ends it for good, and the save answers OK; a stop ends it
        // only once it is marked done.
        // A file that could not be compared with its new bytes is written as one that changed.
        const size_t ending = kMarkingTheJournal.size() + 2;
        const int firstSaved = static_cast<int>(operations.size() - (killed ? 2 : ending)) + 1;
        EXPECT_EQ(saved, failAt >= firstSaved || (!killed && failAt <= static_cast<int>(kComparisons)));
        files = CFailingFileSystem();
        files.roomLeft = 0;
        CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
        EXPECT_FALSE(CCardFileSet::HasLeftovers(CCardFolder::OpenPath(folder), CDatabaseStore::GetFileNames()));
        EXPECT_EQ(FileNames(folder), kSevenFiles);
        const std::string whole = Whole(ReadDatabase(folder));
        EXPECT_TRUE(whole == "old" || whole == "new") << whole;
        if (saved) {
            EXPECT_EQ(whole, "new");
        }
        outcomes.insert(whole);
    }
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
    platform::SetDiskSpaceSource(nullptr);
}

// The same way with an icon file to write too: wherever a failure (a full card, EIO) or a stop
// meets the save, every database file and the icon file is its old bytes or its new bytes, OK
// means all are new, and the next connect reads a whole database, old or new, with the icon file's
// title of the same save, and nothing left beside its files.
TEST_P(CardTooFullStopTest, ACardTooFullForANewSetLeavesEveryFileOldOrNewWhateverStopsIt) {
    const int error = GetParam().error;
    const bool killed = GetParam().stopped;
    UseACardTooFullForANewSet();
    const std::string folder = environment.DatabaseFolder();
    const std::string icon = CIconFileStore::GetIconPath(environment.CardDrive() + document.GetSong(0)->GetPath());
    const std::string songFolder = fs::path(icon).parent_path().string();
    // The edit under test: the database's and a new title.
    const auto edit = [this] {
        CSongX* alpha = document.GetSong(0).get();
        alpha->SetTitle("Renamed");
        document.MarkChanged(alpha);
        document.SetModified(1);
    };
    // The card of the old edit, and the document of the new one read from it, as a connect does.
    const auto reconnectTo = [&](const std::string& copy) {
        SetCardFileSystem(nullptr);
        WriteDatabase(folder, copy);
        document.Reset();
        environment.Connect();
        ASSERT_TRUE(document.ReadFromUnit(true));
    };
    document.GetSong(0)->SetTitle("Alpha");
    document.MarkChanged(document.GetSong(0).get());
    ASSERT_TRUE(document.Save());
    const Bytes oldIcon = cardtest::ReadFile(icon);
    reconnectTo(newCopy);
    edit();
    WriteDatabase(folder, oldCopy);
    SetCardFileSystem(&files);
    ASSERT_TRUE(document.Save());
    const std::vector<std::string> operations = files.log;
    const Bytes newIcon = cardtest::ReadFile(icon);
    ASSERT_NE(oldIcon, newIcon);
    EXPECT_EQ(ReadDatabase(folder), newImage);
    EXPECT_EQ(std::find(operations.begin(), operations.end(), "open NEWSET.OK"), operations.end());
    EXPECT_NE(std::find(operations.begin(), operations.end(), "rename 0000.NEW 0000.Q3I"), operations.end());
    EXPECT_NE(std::find(operations.begin(), operations.end(), "rewrite PLAYLIST.Q3D"), operations.end());

    std::set<std::string> outcomes;
    for (size_t failAt = 1; failAt <= operations.size(); ++failAt) {
        SCOPED_TRACE(std::string(killed ? "stopped before " : "failed with " + std::to_string(error) + " at ")
                     + operations[failAt - 1]);
        reconnectTo(newCopy);
        WriteDatabase(folder, oldCopy);
        gbxtest::WriteBytes(icon, oldIcon);
        edit();
        files = CFailingFileSystem();
        files.failAt = static_cast<int>(failAt);
        files.error = error;
        files.sticky = killed;
        SetCardFileSystem(&files);
        const bool saved = document.Save();
        // A journal left may have a file cut in its write in place: the next connect plays it.
        const bool journalLeft = fs::exists(folder + CCardFileSet::JournalName());
        auto each = OldOrNewEach(ReadDatabase(folder), oldImage, newImage);
        const Bytes iconNow = cardtest::ReadFile(icon);
        each["icon"] = iconNow == oldIcon ? "old" : iconNow == newIcon ? "new" : "cut";
        for (const auto& file : each) {
            if (journalLeft && file.first != "icon") continue;
            EXPECT_TRUE(file.second == "old" || file.second == "new") << file.first;
            outcomes.insert(file.second);
        }
        if (saved) {
            EXPECT_EQ(Whole(ReadDatabase(folder)), "new");
            EXPECT_EQ(each["icon"], "new");
        }
        // The next connect, on a card with no room left, reads the card as it is, and leaves
        // nothing beside its files.
        files = CFailingFileSystem();
        files.roomLeft = 0;
        document.Reset();
        environment.Connect();
        ASSERT_TRUE(document.ReadFromUnit(true));
        SetCardFileSystem(nullptr);
        EXPECT_EQ(FileNames(folder), kSevenFiles);
        EXPECT_EQ(FileNames(songFolder), std::set<std::string>{"0000.Q3I"});
        // The title goes with the database: the old card or the new one.
        const std::string whole = Whole(ReadDatabase(folder));
        EXPECT_TRUE(whole == "old" || whole == "new") << whole;
        EXPECT_EQ(document.GetSong(0)->GetTitle(), whole == "new" ? "Renamed" : "Alpha");
        if (saved) {
            EXPECT_EQ(whole, "new");
        }
    }
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
    platform::SetDiskSpaceSource(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Save, CardTooFullStopTest,
                         ::testing::Values(SaveStop{ENOSPC, false, "NoSpace"}, SaveStop{EIO, false, "IoError"},
                                           SaveStop{ENOSPC, true, "StoppedAfterNoSpace"},
                                           SaveStop{EIO, true, "StoppedAfterIoError"}),
                         [](const ::testing::TestParamInfo<SaveStop>& info) { return info.param.name; });

// A deletion stopped at each of its operations in turn, by a failure (a full card, EIO) or by
// every operation from there on failing (a kill, a card pulled out): the database that no longer
// names the songs is written before any of their files goes, so the card never names a song
// without its files, and a deletion whose database is not written removes nothing and leaves the
// document as it was. Slot 0 (in Songs, ranked best) and slot 2 (in User) go; the database is
// replaced as a set where the card has room, one file at a time where it has 2 MiB (a test each,
// as every operation in turn takes long on a busy machine). A deletion that says nothing has ended;
// one whose write the stop cut after its journal says "Failed to write to the unit." (Were the
// files to go first, a failed write would leave the card naming songs without their files; a
// deletion cut after its journal that answered without a word would empty the window as if it had
// ended.)
class CardDeletionStopTest : public CardSaveTest, public ::testing::WithParamInterface<std::tuple<SaveStop, bool>> {};

TEST_P(CardDeletionStopTest, NoStopLeavesASongWithoutItsFiles) {
    const int error = std::get<0>(GetParam()).error;
    const bool killed = std::get<0>(GetParam()).stopped;
    const bool roomForASet = std::get<1>(GetParam());
    const std::string card = environment.CardDrive(), songFolder = environment.DatabaseFolder() + "000";
    const std::string kept = environment.Dir().File("kept");
    // Every song with its audio and icon files: the card each deletion starts from.
    fs::create_directories(songFolder);
    for (int slot = 0; slot < document.GetSlotCount(); ++slot) {
        CSongX* song = document.GetSong(slot).get();
        gbxtest::WriteText(song->GetFullPath(), "audio " + std::to_string(slot));
        document.MarkChanged(song);
    }
    ASSERT_TRUE(document.Save());
    fs::copy(card, kept, fs::copy_options::recursive);
    // full: on a card that has no room left (the next connect after a stop, which may have lost
    // clusters): a connect needs none.
    const auto connect = [&](bool restore, bool full) {
        SetCardFileSystem(nullptr);
        if (restore) {
            fs::remove_all(card);
            fs::copy(kept, card, fs::copy_options::recursive);
        }
        files = CFailingFileSystem();
        files.roomLeft = 0;
        if (full) SetCardFileSystem(&files);
        document.Reset();
        environment.Connect();
        ASSERT_TRUE(document.ReadFromUnit(true));
        SetCardFileSystem(nullptr);
    };
    const auto deleteTwo = [this] {
        return document.DeleteSongs({document.GetSong(0).get(), document.GetSong(2).get()});
    };
    cardtest::CFixedDiskSpace cramped;
    cramped.figures.freeBytes = 2 * 1048576;
    platform::SetDiskSpaceSource(roomForASet ? nullptr : &cramped);
    connect(true, false);
    ASSERT_EQ(cardtest::Slots(document.GetList(CDocX::LIST_BEST)), std::vector<int>{0});
    files = CFailingFileSystem();
    SetCardFileSystem(&files);
    ASSERT_TRUE(deleteTwo());
    const std::vector<std::string> operations = files.log;
    ASSERT_NE(std::find(operations.begin(), operations.end(), "remove 0002.Q3R"), operations.end());
    for (size_t failAt = 1; failAt <= operations.size(); ++failAt) {
        const std::string& operation = operations[failAt - 1];
        // A full card answers only where bytes or names are added.
        if (error == ENOSPC && operation.rfind("open", 0) != 0 && operation.rfind("write", 0) != 0) continue;
        SCOPED_TRACE(std::string(killed ? "stopped before " : "failed with " + std::to_string(error) + " at ")
                     + operation);
        connect(true, false);
        const std::string before = cardtest::DescribeDocument(document);
        const auto songFiles = cardtest::EntriesBelow(songFolder);
        const std::vector<std::string> doomed = {document.GetSong(0)->GetFullPath(),
                                                 document.GetSong(2)->GetFullPath()};
        environment.textDialog.shown.clear();
        files = CFailingFileSystem();
        files.failAt = static_cast<int>(failAt);
        files.error = error;
        files.sticky = killed;
        SetCardFileSystem(&files);
        const bool deleted = deleteTwo();
        SetCardFileSystem(nullptr);
        const std::vector<std::string> messages = environment.textDialog.Texts();
        if (document.GetSong(0)->IsUsed()) {
            EXPECT_FALSE(deleted);
            EXPECT_EQ(messages, std::vector<std::string>{"Failed to write to the unit."});
            EXPECT_EQ(cardtest::DescribeDocument(document), before);
            EXPECT_EQ(cardtest::EntriesBelow(songFolder), songFiles) << "a file was removed";
        } else {
            EXPECT_FALSE(document.GetSong(2)->IsUsed());
            EXPECT_FALSE(document.NeedsSaving());
            // A deletion that says nothing has ended: its files are gone. One whose write did not
            // end (the card went after its journal: the next connect finishes it) says so.
            if (deleted) {
                EXPECT_EQ(messages, std::vector<std::string>());
                for (const std::string& file : doomed) EXPECT_FALSE(fs::exists(file)) << file << " stayed, untold";
            } else {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_TRUE(messages[0] == "Failed to delete." || messages[0] == "Failed to write to the unit.")
                    << messages[0];
            }
        }
        // The next connect: both songs named, with every file, or neither, as the document showed
        // them, and no file that no song names.
        const bool shownThere = document.GetSong(0)->IsUsed();
        connect(false, true);
        EXPECT_EQ(document.GetSong(0)->IsUsed(), shownThere) << "the document showed what the card holds";
        EXPECT_EQ(document.GetSong(0)->IsUsed(), document.GetSong(2)->IsUsed());
        cardtest::ExpectEverySongWithItsFiles(document);
        cardtest::ExpectNoFileNamedByNoSong(document);
    }
    platform::SetDiskSpaceSource(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Deletion, CardDeletionStopTest,
                         ::testing::Combine(::testing::Values(SaveStop{ENOSPC, false, "NoSpace"},
                                                              SaveStop{EIO, false, "IoError"},
                                                              SaveStop{EIO, true, "StoppedAfterIoError"}),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<SaveStop, bool>>& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) ? "WithRoomForASet" : "WithRoomForOneFile");
                         });

// On a card too full for a new set, a step of the one-file-at-a-time way that fails (a full card
// or EIO, at each of its operations) has every file already replaced put back the same way, the
// last first, and then the journal taken away, before the save answers false: the seven files hold
// their old bytes and modes, and nothing lies beside them. Only the journal's own removal at the
// end may fail with the new set in place (the next connect takes the journal away). Else the files
// already replaced would stay new beside old ones, and the lists of the mixed set would give songs
// other songs' texts.
TEST_F(CardSaveTest, AFailedStepOfTheOneAtATimeWayPutsTheReplacedFilesBack) {
    UseACardTooFullForANewSet();
    const std::string folder = environment.DatabaseFolder();
    const std::vector<std::string> operations = UndisturbedSave();
    ASSERT_EQ(std::find(operations.begin(), operations.end(), "open NEWSET.OK"), operations.end());
    // The journal is whole once the folder sync after it is done.
    const size_t journalWhole =
        static_cast<size_t>(std::find(operations.begin(), operations.end(), "sync DB") - operations.begin() + 1);
    ASSERT_LT(journalWhole, operations.size());
    ASSERT_EQ(operations[journalWhole - 2], "finish NEWSET.JNL");
    // The journal's end: marked done, removed, the removal synced. Either of its two halves ends it
    // for good, so that a failure of the other still answers OK.
    const std::vector<std::string> ending = [] {
        std::vector<std::string> steps = kMarkingTheJournal;
        steps.push_back("remove NEWSET.JNL");
        steps.push_back("sync DB");
        return steps;
    }();
    ASSERT_EQ(std::vector<std::string>(operations.end() - static_cast<std::ptrdiff_t>(ending.size()), operations.end()),
              ending);
    int putBack = 0;
    for (int error : {ENOSPC, EIO}) {
        for (size_t failAt = 1; failAt <= operations.size(); ++failAt) {
            SCOPED_TRACE("failed with " + std::to_string(error) + " at " + operations[failAt - 1]);
            WriteDatabase(folder, oldCopy);
            for (const char* name : kDatabaseFiles) fs::permissions(folder + name, fs::perms(0644));
            files = CFailingFileSystem();
            files.failAt = static_cast<int>(failAt);
            files.error = error;
            document.SetModified(1);
            // A file that could not be compared is written as one that changed.
            if (failAt > operations.size() - ending.size() || failAt <= kComparisons) {
                EXPECT_TRUE(document.Save());
                EXPECT_EQ(ReadDatabase(folder), newImage);
                files = CFailingFileSystem();
                CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
                EXPECT_EQ(FileNames(folder), kSevenFiles);
                EXPECT_EQ(ReadDatabase(folder), newImage);
                continue;
            }
            EXPECT_FALSE(document.Save());
            EXPECT_EQ(ReadDatabase(folder), oldImage);
            EXPECT_EQ(FileNames(folder), kSevenFiles);
            for (const char* name : kDatabaseFiles)
                EXPECT_EQ(fs::status(folder + name).permissions() & fs::perms::all, fs::perms(0644)) << name;
            // The files written before the failure (the one whose write it cut among them), put
            // back in the opposite order, then the journal ends; a journal whose mark failed ends.
            std::vector<std::string> expected;
            const std::vector<std::string> changed = ChangedFiles(operations, failAt - 1);
            for (auto name = changed.rbegin(); name != changed.rend(); ++name) {
                for (const std::string& step : StepsOfReplacing(*name)) expected.push_back(step);
                ++putBack;
            }
            const bool marking = failAt > journalWhole && failAt <= journalWhole + kMarkingTheJournal.size();
            if (failAt > journalWhole) {
                if (!marking) expected.push_back("sync DB");
                expected.insert(expected.end(), ending.begin(), ending.end());
            }
            const std::vector<std::string>& log = files.log;
            ASSERT_GE(log.size(), failAt + expected.size());
            EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(expected.size()), log.end()),
                      expected);
        }
    }
    EXPECT_GT(putBack, 0);
    platform::SetDiskSpaceSource(nullptr);
}

// Where putting a file back fails too, nothing more is written or renamed: the save answers false,
// the files not put back stay new, the journal stays, and the next connect plays it through and
// leaves the seven files of the new set. A put-back whose folder sync fails after its rename is no
// such failure: the rest are put back.
TEST_F(CardSaveTest, PuttingBackStopsWhereAFileCannotBePutBack) {
    UseACardTooFullForANewSet();
    const std::string folder = environment.DatabaseFolder();
    const std::vector<std::string> operations = UndisturbedSave();
    // The last file's write fails: every file before it, and the one it cut, is put back.
    const size_t lastChange = LastChange(operations);
    ASSERT_LT(lastChange, operations.size());
    ASSERT_EQ(operations[lastChange + 1].rfind("write ", 0), 0u);
    const int failAt = static_cast<int>(lastChange) + 2;
    WriteDatabase(folder, oldCopy);
    files = CFailingFileSystem();
    files.failAt = failAt;
    document.SetModified(1);
    ASSERT_FALSE(document.Save());
    ASSERT_EQ(ReadDatabase(folder), oldImage);
    const std::vector<std::string> undone = files.log;
    // Each operation of putting back (after the failed copy is taken away) fails in its turn.
    size_t firstPutBack = static_cast<size_t>(failAt);
    while (firstPutBack < undone.size() && undone[firstPutBack].rfind("rewrite ", 0) != 0) ++firstPutBack;
    ASSERT_LT(firstPutBack, undone.size());
    for (size_t againAt = firstPutBack + 1; againAt <= undone.size(); ++againAt) {
        SCOPED_TRACE("putting back fails at " + undone[againAt - 1]);
        WriteDatabase(folder, oldCopy);
        files = CFailingFileSystem();
        files.failAt = failAt;
        files.againAt = static_cast<int>(againAt);
        files.error = ENOSPC;
        document.SetModified(1);
        EXPECT_FALSE(document.Save());
        ASSERT_GE(files.log.size(), againAt);
        // The journal's end (its mark done, its removal, that removal's sync) and the folder sync
        // before it are no put-back: only a put-back's own folder sync counts as one done.
        if (undone[againAt - 1] == "sync DB" && againAt < undone.size() - kMarkingTheJournal.size() - 2) {
            EXPECT_EQ(files.log.size(), undone.size());
            EXPECT_EQ(ReadDatabase(folder), oldImage);
        } else {
            for (size_t i = againAt; i < files.log.size(); ++i) {
                EXPECT_NE(files.log[i].rfind("open ", 0), 0u) << files.log[i];
                EXPECT_NE(files.log[i].rfind("rewrite ", 0), 0u) << files.log[i];
                EXPECT_NE(files.log[i].rfind("rename ", 0), 0u) << files.log[i];
            }
        }
        // Where a file could not be put back, the journal stays, and the next connect plays it
        // through: the new set, whole; else the old one (beside a journal marked done whose
        // removal failed, which is never played).
        const std::string journalPath = folder + CCardFileSet::JournalName();
        const Bytes left = fs::exists(journalPath) ? gbxtest::ReadBytes(journalPath) : Bytes();
        const bool journalLeft = left.size() >= 12 && std::string(left.begin() + 8, left.begin() + 12) != "DONE";
        files = CFailingFileSystem();
        CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
        EXPECT_EQ(FileNames(folder), kSevenFiles);
        EXPECT_EQ(Whole(ReadDatabase(folder)), journalLeft ? "new" : "old");
    }
    platform::SetDiskSpaceSource(nullptr);
}

// What a one-file-at-a-time save stopped once its journal is whole leaves: the old set and the
// journal of the new one.
class CardJournalTest : public CardSaveTest {
protected:
    void LeaveAWholeJournal() {
        UseACardTooFullForANewSet();
        const std::vector<std::string> operations = UndisturbedSave();
        const size_t whole = static_cast<size_t>(std::find(operations.begin(), operations.end(), "finish NEWSET.JNL")
                                                 - operations.begin() + 2);
        ASSERT_LT(whole, operations.size());
        WriteDatabase(folder, oldCopy);
        files = CFailingFileSystem();
        files.failAt = static_cast<int>(whole) + 1;
        files.sticky = true;
        document.SetModified(1);
        ASSERT_FALSE(document.Save());
        SetCardFileSystem(nullptr);
        platform::SetDiskSpaceSource(nullptr);
        ASSERT_EQ(ReadDatabase(folder), oldImage);
        journal = gbxtest::ReadBytes(folder + CCardFileSet::JournalName());
        ASSERT_GT(journal.size(), 16u);
    }
    // The journal's last four bytes made the CRC-32 of the bytes before them again, from the
    // count on (the magic and the state block have a CRC of their own).
    static void Reseal(Bytes& bytes) {
        const uLong crc =
            crc32(crc32(0L, Z_NULL, 0), bytes.data() + kHead, static_cast<uInt>(bytes.size() - 4 - kHead));
        for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    // The magic (8 bytes), then the state block: the state (4) and the CRC-32 of the twelve bytes
    // before it.
    static constexpr size_t kHead = 16;
    void Recover() {
        CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
        EXPECT_EQ(FileNames(folder), kSevenFiles);
    }
    // Connects the card again and reads it, with no message said before; readOnly as a card
    // mounted read-only.
    bool Reconnect(bool readOnly) {
        files = CFailingFileSystem();
        files.readOnly = readOnly;
        SetCardFileSystem(readOnly ? &files : nullptr);
        document.Reset();
        environment.Connect();
        environment.textDialog.shown.clear();
        return document.ReadFromUnit(true);
    }

    const std::string folder = environment.DatabaseFolder();
    Bytes journal;
};

// A whole journal is played through at the next connect, once and whatever the files already
// replaced: the new set, and nothing beside it.
TEST_F(CardJournalTest, AWholeJournalIsPlayedThroughAtTheNextConnect) {
    LeaveAWholeJournal();
    Recover();
    EXPECT_EQ(ReadDatabase(folder), newImage);
    // Played again (a connect stopped before the journal went): nothing changes.
    gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), journal);
    Recover();
    EXPECT_EQ(ReadDatabase(folder), newImage);
    // Some files already new, some old, as a stop between two renames leaves them.
    WriteDatabase(folder, oldCopy);
    fs::copy_file(newCopy + std::string("PLAYLIST.Q3D"), folder + "PLAYLIST.Q3D", fs::copy_options::overwrite_existing);
    gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), journal);
    Recover();
    EXPECT_EQ(ReadDatabase(folder), newImage);
}

// A journal that is not whole (cut anywhere, a byte changed), that names a file that is not one of
// the set, or that finds a file holding neither its old nor its new bytes (another program wrote
// it since) is never played: it goes, and the files stay as they are.
TEST_F(CardJournalTest, AJournalThatIsDamagedOrOutOfDateIsNeverPlayed) {
    LeaveAWholeJournal();
    const auto cut = [this](size_t size) {
        Bytes bytes(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(size));
        return bytes;
    };
    Bytes flipped = journal;
    flipped[flipped.size() / 2] ^= 0x40;
    // The first entry's name (after the magic, the count and the name's length) made another name
    // of the same length, the CRC made right again.
    Bytes renamed = journal;
    ASSERT_EQ(std::string(renamed.begin() + 22, renamed.begin() + 34), "SONGNAME.Q3D");
    renamed[22] = 'X';
    Reseal(renamed);
    const struct {
        const char* what;
        Bytes bytes;
    } damaged[] = {
        {"empty", {}},
        {"cut in its magic", cut(5)},
        {"cut in its state block", cut(12)},
        {"cut after its count", cut(20)},
        {"cut in the middle", cut(journal.size() / 2)},
        {"cut before its CRC", cut(journal.size() - 4)},
        {"cut in its CRC", cut(journal.size() - 1)},
        {"a byte changed", flipped},
        {"another file named", renamed},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        WriteDatabase(folder, oldCopy);
        gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), c.bytes);
        Recover();
        EXPECT_EQ(ReadDatabase(folder), oldImage);
        EXPECT_FALSE(fs::exists(folder + "XONGNAME.Q3D"));
        EXPECT_FALSE(fs::exists(folder + "XONGNAME.NEW"));
    }
    // Whole, but a file of the set was written by another program since.
    WriteDatabase(folder, oldCopy);
    gbxtest::WriteText(folder + "SL_BEST.Q3D", "another program's list");
    gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), journal);
    Recover();
    EXPECT_EQ(gbxtest::ReadBytes(folder + "SL_BEST.Q3D"), gbxtest::ToBytes("another program's list"));
    auto expected = oldImage;
    expected.erase("SL_BEST.Q3D");
    auto now = ReadDatabase(folder);
    now.erase("SL_BEST.Q3D");
    EXPECT_EQ(now, expected);
}

// A journal of ours whose bytes another program changed and made whole again (its CRC made right):
// wherever the change lies, the journal is read within its bounds and the folder then holds the
// seven files of one set, old or new, and nothing else.
TEST_F(CardJournalTest, AJournalChangedAnywhereAndSealedAgainLeavesOneWholeSet) {
    LeaveAWholeJournal();
    std::set<std::string> outcomes;
    const size_t step = std::max<size_t>(1, (journal.size() - 4) / 150);
    for (size_t at = 0; at + 4 < journal.size(); at += step) {
        for (const uint8_t change : {uint8_t(0xFF), uint8_t(0x01)}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " changed by " + std::to_string(change));
            Bytes changed = journal;
            changed[at] ^= change;
            Reseal(changed);
            WriteDatabase(folder, oldCopy);
            gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), changed);
            Recover();
            const std::string whole = Whole(ReadDatabase(folder));
            EXPECT_TRUE(whole == "old" || whole == "new") << whole;
            outcomes.insert(whole);
        }
    }
    EXPECT_EQ(outcomes.count("old"), 1u);
}

// A journal whose reading fails stays for the next connect, and the card is not read meanwhile:
// what it would read could be a mix.
TEST_F(CardJournalTest, AJournalThatCannotBeReadKeepsTheCardUnreadUntilItCanBe) {
    LeaveAWholeJournal();
    files = CFailingFileSystem();
    files.failAt = 1;
    files.sticky = true;
    SetCardFileSystem(&files);
    document.Reset();
    environment.Connect();
    environment.textDialog.shown.clear();
    EXPECT_FALSE(document.ReadFromUnit(true));
    EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{"Failed to read from the unit."});
    EXPECT_EQ(gbxtest::ReadBytes(folder + CCardFileSet::JournalName()), journal);
    SetCardFileSystem(nullptr);
    document.Reset();
    environment.Connect();
    EXPECT_TRUE(document.ReadFromUnit(true));
    EXPECT_EQ(ReadDatabase(folder), newImage);
    EXPECT_EQ(FileNames(folder), kSevenFiles);
}

// A save cut at any point of the one-file-at-a-time way, then one database file changed by another
// program (one byte) before the next connect: that connect leaves one whole set. Where the journal
// had been marked playing (the save had begun to change files), the journal's set, the changed file
// and a file cut in the middle of its write in place included; where it had not, the set in place
// with the other program's change. Else a cut after k of n files, then a changed file, would leave
// the files half old, half new, and the connect would read that mix.
TEST_F(CardJournalTest, ASaveCutAnywhereThenAFileChangedLeavesOneWholeSet) {
    UseACardTooFullForANewSet();
    const std::vector<std::string> operations = UndisturbedSave();
    const std::vector<std::string> changed = ChangedFiles(operations, operations.size());
    ASSERT_GE(changed.size(), 3u);
    const auto indexOf = [&operations](const std::string& step) {
        return static_cast<size_t>(std::find(operations.begin(), operations.end(), step) - operations.begin());
    };
    struct Stop {
        std::string what;
        size_t failAt;  // the first operation that no longer reaches the card
        bool begun;
    };
    std::vector<Stop> stops{{"before the journal is marked playing", indexOf("rewrite NEWSET.JNL") + 1, false}};
    for (size_t k = 0; k < changed.size(); ++k) {
        stops.push_back({"after " + std::to_string(k) + " of " + std::to_string(changed.size()) + " files",
                         indexOf("rewrite " + changed[k]) + 1, true});
        stops.push_back({"in the middle of writing " + changed[k], indexOf("write " + changed[k]) + 1, true});
    }
    for (const Stop& stop : stops) {
        for (const std::string& other : changed) {
            SCOPED_TRACE("cut " + stop.what + ", then " + other + " changed");
            WriteDatabase(folder, oldCopy);
            files = CFailingFileSystem();
            files.failAt = static_cast<int>(stop.failAt);
            files.sticky = true;
            SetCardFileSystem(&files);
            document.SetModified(1);
            ASSERT_FALSE(document.Save());
            SetCardFileSystem(nullptr);
            ASSERT_TRUE(fs::exists(folder + CCardFileSet::JournalName()));
            // Another program changes one byte of the file.
            Bytes bytes = gbxtest::ReadBytes(folder + other);
            ASSERT_GT(bytes.size(), 100u);
            bytes[100] ^= 0x5A;
            gbxtest::WriteBytes(folder + other, bytes);
            const uint64_t theirs = Fingerprint(folder + other);
            Recover();
            EXPECT_FALSE(CCardFileSet::HasLeftovers(CCardFolder::OpenPath(folder), CDatabaseStore::GetFileNames()));
            if (stop.begun) {
                EXPECT_EQ(ReadDatabase(folder), newImage);
            } else {
                CFolderImage expected = oldImage;
                expected[other] = theirs;
                EXPECT_EQ(ReadDatabase(folder), expected);
            }
        }
    }
}

namespace {

void PutLittle(Bytes& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t Crc(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

// One file of a journal made here: its name, what the journal says stood there before, its new
// bytes.
struct CJournalFileBytes {
    std::string name;
    Bytes old;
    Bytes fresh;
};

// A journal made here as the program lays one out, state written: each new file packed as one
// piece with no zeros before it, its bytes deflated. version1: laid out as version 1 (no state
// block, each new file deflated whole, the CRC over everything before it).
Bytes MakeJournalOf(const std::vector<CJournalFileBytes>& files, bool version1 = false) {
    Bytes journal{'G', 'B', 'X', 'J', 'R', 'N', 'L', uint8_t(version1 ? '1' : '2')};
    if (!version1) {
        journal.insert(journal.end(), {'W', 'R', 'T', 'N'});
        PutLittle(journal, Crc(journal.data(), journal.size()), 4);
    }
    const size_t counted = journal.size();
    PutLittle(journal, files.size(), 4);
    for (const CJournalFileBytes& file : files) {
        PutLittle(journal, file.name.size(), 2);
        journal.insert(journal.end(), file.name.begin(), file.name.end());
        for (const Bytes* bytes : {&file.old, &file.fresh}) {
            PutLittle(journal, 1, 1);
            PutLittle(journal, bytes->size(), 8);
            PutLittle(journal, Crc(bytes->data(), bytes->size()), 4);
        }
        uLongf packedSize = compressBound(static_cast<uLong>(file.fresh.size()));
        Bytes packed(packedSize);
        const Bytef none = 0;
        EXPECT_EQ(
            compress(packed.data(), &packedSize, file.fresh.empty() ? &none : file.fresh.data(), file.fresh.size()),
            Z_OK);
        packed.resize(packedSize);
        if (version1) {
            PutLittle(journal, packed.size(), 8);
        } else {
            PutLittle(journal, 4 + 8 + packed.size(), 8);
            PutLittle(journal, 1, 4);
            PutLittle(journal, 0, 4);
            PutLittle(journal, file.fresh.size(), 4);
        }
        journal.insert(journal.end(), packed.begin(), packed.end());
    }
    const size_t from = version1 ? 0 : counted;
    PutLittle(journal, Crc(journal.data() + from, journal.size() - from), 4);
    return journal;
}

Bytes MakeJournal(const std::string& name, const Bytes& old, const Bytes& fresh) {
    return MakeJournalOf({{name, old, fresh}});
}

}  // namespace

// A journal of version 1 (no state block; its files only ever renamed into place): played where a
// file already holds its new bytes (its replacement had begun), whatever another program wrote
// since; not played where none does and a file was written by another program, whose change then
// stands rather than be written over with the journal's new bytes.
TEST_F(CardJournalTest, AVersion1JournalIsPlayedOnlyWhereItsReplacementHadBegun) {
    const std::vector<std::string> changed = {"PLAYLIST.Q3D", "SL_BEST.Q3D"};
    std::vector<CJournalFileBytes> files;
    for (const std::string& name : changed) {
        ASSERT_NE(oldImage.at(name), newImage.at(name));
        files.push_back({name, gbxtest::ReadBytes(oldCopy + name), gbxtest::ReadBytes(newCopy + name)});
    }
    const Bytes journal = MakeJournalOf(files, true);
    for (const bool begun : {false, true}) {
        SCOPED_TRACE(begun ? "its first file new" : "no file new");
        WriteDatabase(folder, oldCopy);
        if (begun) fs::copy_file(newCopy + changed[0], folder + changed[0], fs::copy_options::overwrite_existing);
        Bytes theirs = files[1].old;
        theirs[100] ^= 0x5A;
        gbxtest::WriteBytes(folder + changed[1], theirs);
        gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), journal);
        Recover();
        CFolderImage expected = oldImage;
        if (begun) {
            for (const std::string& name : changed) expected[name] = newImage.at(name);
        } else {
            expected[changed[1]] = Fingerprint(folder + changed[1]);
            EXPECT_EQ(gbxtest::ReadBytes(folder + changed[1]), theirs);
        }
        EXPECT_EQ(ReadDatabase(folder), expected);
    }
    // Untouched by any other program, it is played.
    WriteDatabase(folder, oldCopy);
    gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), journal);
    Recover();
    CFolderImage expected = oldImage;
    for (const std::string& name : changed) expected[name] = newImage.at(name);
    EXPECT_EQ(ReadDatabase(folder), expected);
}

// A connect's replay stopped anywhere (a card pulled, a kill), a file cut in its write in place
// among the cases: the connect after it plays the journal to its end, the new set whole. (The
// replay marks the journal playing before its first write: one still marked written would take the
// cut file for another program's change, go, and leave the cut file.)
TEST_F(CardJournalTest, AReplayStoppedAnywhereIsPlayedToItsEndByTheNextConnect) {
    LeaveAWholeJournal();
    files = CFailingFileSystem();
    SetCardFileSystem(&files);
    CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
    const std::vector<std::string> operations = files.log;
    ASSERT_EQ(ReadDatabase(folder), newImage);
    ASSERT_NE(std::find(operations.begin(), operations.end(), "rewrite NEWSET.JNL"), operations.end());
    for (size_t failAt = 1; failAt <= operations.size(); ++failAt) {
        SCOPED_TRACE("stopped before " + operations[failAt - 1]);
        WriteDatabase(folder, oldCopy);
        gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), journal);
        files = CFailingFileSystem();
        files.failAt = static_cast<int>(failAt);
        files.sticky = true;
        CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
        files = CFailingFileSystem();
        files.roomLeft = 0;
        Recover();
        EXPECT_EQ(ReadDatabase(folder), newImage);
    }
    SetCardFileSystem(nullptr);
}

// A whole journal (its CRCs right) whose new file is not a database file the program could have
// written there (empty, 16 MiB of zeros, a byte short, of the right size but not its chunks) is
// never played: it goes, and the card reads its old set. The same journal holding the file's
// real new bytes is played. (Played, such a journal would leave a file that has the card refused
// at every connect.)
TEST_F(CardJournalTest, AJournalWhoseNewFileIsNoDatabaseFileIsNeverPlayed) {
    const std::string name = "SL_BEST.Q3D";
    ASSERT_NE(oldImage.at(name), newImage.at(name));
    const Bytes old = gbxtest::ReadBytes(oldCopy + name), fresh = gbxtest::ReadBytes(newCopy + name);
    Bytes notItsChunks = fresh;
    std::fill(notItsChunks.begin(), notItsChunks.begin() + 16, uint8_t('x'));
    const struct {
        const char* what;
        Bytes bytes;
        bool played;
    } cases[] = {
        {"its new bytes", fresh, true},
        {"empty", {}, false},
        {"16 MiB of zeros", Bytes(size_t(16) << 20, 0), false},
        {"a byte short", Bytes(fresh.begin(), fresh.end() - 1), false},
        {"of its size but not its chunks", notItsChunks, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteDatabase(folder, oldCopy);
        gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), MakeJournal(name, old, c.bytes));
        document.Reset();
        environment.Connect();
        ASSERT_TRUE(document.ReadFromUnit(true));
        EXPECT_EQ(FileNames(folder), kSevenFiles);
        CFolderImage expected = oldImage;
        if (c.played) expected[name] = newImage.at(name);
        EXPECT_EQ(ReadDatabase(folder), expected);
    }
}

// A card that cannot be written (mounted read-only, say) holding a journal: where no file was
// touched yet, the connect reads the old set, whole, and leaves the journal for a later connect
// that can write, which plays it. Where a file was cut in its write in place, the card is not
// read until it can be played: only that card is refused.
TEST_F(CardJournalTest, ACardThatCannotPlayItsJournalReadsTheOldSetWhereNothingWasTouched) {
    LeaveAWholeJournal();
    ASSERT_TRUE(Reconnect(true));
    EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{});
    EXPECT_EQ(document.GetSong(0)->GetAlbum(), "First");
    EXPECT_EQ(ReadDatabase(folder), oldImage);
    EXPECT_EQ(gbxtest::ReadBytes(folder + CCardFileSet::JournalName()), journal);
    ASSERT_TRUE(Reconnect(false));
    EXPECT_EQ(document.GetSong(0)->GetAlbum(), "Second");
    EXPECT_EQ(ReadDatabase(folder), newImage);
    EXPECT_EQ(FileNames(folder), kSevenFiles);

    // A save cut in the middle of its first file's write in place.
    UseACardTooFullForANewSet();
    const std::vector<std::string> operations = UndisturbedSave();
    const std::vector<std::string> changed = ChangedFiles(operations, operations.size());
    ASSERT_FALSE(changed.empty());
    WriteDatabase(folder, oldCopy);
    files = CFailingFileSystem();
    files.failAt =
        static_cast<int>(std::find(operations.begin(), operations.end(), "write " + changed[0]) - operations.begin())
        + 1;
    files.sticky = true;
    document.SetModified(1);
    ASSERT_FALSE(document.Save());
    platform::SetDiskSpaceSource(nullptr);
    const CFolderImage cut = ReadDatabase(folder);
    EXPECT_NE(Whole(cut), "old");
    EXPECT_FALSE(Reconnect(true));
    EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{"Failed to read from the unit."});
    EXPECT_EQ(ReadDatabase(folder), cut);
    EXPECT_TRUE(Reconnect(false));
    EXPECT_EQ(ReadDatabase(folder), newImage);
}

// A journal's end reaches the card before the answer. Each of its three ends (a save answered OK,
// a save answered failed after its files were put back, a connect's replay) cut right after the
// journal's removal, before a folder sync carried it to the card, so that the journal stands again:
// that journal is never played. Another program's change made since stands, and a failed save
// stays failed.
TEST_F(CardJournalTest, AJournalWhoseRemovalNeverReachedTheCardIsNeverPlayed) {
    // Every operation from the one after the journal's removal fails: the card was pulled there.
    const auto cutAfterRemoval = [this](const std::vector<std::string>& operations) {
        const auto removal = std::find(operations.begin(), operations.end(), "remove NEWSET.JNL");
        EXPECT_NE(removal, operations.end());
        files = CFailingFileSystem();
        files.keepUnsyncedJournal = true;
        files.pulledAt = static_cast<int>(removal - operations.begin()) + 2;
    };
    // Another program changes a file of the new set, then the card is connected.
    const auto changeAndConnect = [this](const std::string& name) {
        SetCardFileSystem(nullptr);
        Bytes theirs = gbxtest::ReadBytes(newCopy + name);
        theirs[100] ^= 0x5A;
        gbxtest::WriteBytes(folder + name, theirs);
        Recover();
        EXPECT_EQ(gbxtest::ReadBytes(folder + name), theirs);
        CFolderImage expected = newImage;
        expected[name] = Fingerprint(folder + name);
        EXPECT_EQ(ReadDatabase(folder), expected);
    };
    UseACardTooFullForANewSet();
    const std::vector<std::string> operations = UndisturbedSave();
    const std::vector<std::string> changed = ChangedFiles(operations, operations.size());
    ASSERT_GE(changed.size(), 2u);
    {
        SCOPED_TRACE("a save answered OK");
        WriteDatabase(folder, oldCopy);
        cutAfterRemoval(operations);
        document.SetModified(1);
        EXPECT_TRUE(document.Save());
        files.CutPower(folder);
        changeAndConnect(changed[0]);
    }
    {
        SCOPED_TRACE("a save answered failed");
        SetCardFileSystem(&files);
        WriteDatabase(folder, oldCopy);
        files = CFailingFileSystem();
        const int failAt = static_cast<int>(std::find(operations.begin(), operations.end(), "write " + changed[1])
                                            - operations.begin())
                           + 1;
        files.failAt = failAt;
        document.SetModified(1);
        EXPECT_FALSE(document.Save());
        const std::vector<std::string> failing = files.log;
        WriteDatabase(folder, oldCopy);
        cutAfterRemoval(failing);
        files.failAt = failAt;
        EXPECT_FALSE(document.Save());
        files.CutPower(folder);
        SetCardFileSystem(nullptr);
        Recover();
        EXPECT_EQ(ReadDatabase(folder), oldImage);
    }
    {
        SCOPED_TRACE("a connect's replay");
        files = CFailingFileSystem();
        LeaveAWholeJournal();
        files = CFailingFileSystem();
        SetCardFileSystem(&files);
        CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
        const std::vector<std::string> replay = files.log;
        ASSERT_EQ(ReadDatabase(folder), newImage);
        WriteDatabase(folder, oldCopy);
        gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), journal);
        cutAfterRemoval(replay);
        CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
        files.CutPower(folder);
        changeAndConnect(changed[0]);
    }
    platform::SetDiskSpaceSource(nullptr);
}

// A card that cannot be written holding its old set, whole, beside a journal that is never played
// (cut in its own write: empty, its first sector only, a byte short; its state block damaged;
// marked done) is read with that set, and says nothing: it cannot take the journal away, and the
// journal can never change it. A connect that can write takes the journal away and keeps the set.
TEST_F(CardJournalTest, ACardThatCannotBeWrittenIsReadBesideAJournalThatIsNeverPlayed) {
    LeaveAWholeJournal();
    Bytes damagedState = journal;
    damagedState[9] ^= 1;
    Bytes done = journal;
    const char kDone[] = "DONE";
    std::copy(kDone, kDone + 4, done.begin() + 8);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), done.data(), 12);
    for (int i = 0; i < 4; ++i) done[12 + i] = static_cast<uint8_t>(crc >> (8 * i));
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"its first sector", Bytes(journal.begin(), journal.begin() + std::min<size_t>(512, journal.size() - 1))},
        {"a byte short", Bytes(journal.begin(), journal.end() - 1)},
        {"its state block damaged", damagedState},
        {"marked done", done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteDatabase(folder, oldCopy);
        gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), c.bytes);
        ASSERT_TRUE(Reconnect(true));
        EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{});
        EXPECT_EQ(document.GetSong(0)->GetAlbum(), "First");
        EXPECT_EQ(gbxtest::ReadBytes(folder + CCardFileSet::JournalName()), c.bytes);
        ASSERT_TRUE(Reconnect(false));
        EXPECT_EQ(document.GetSong(0)->GetAlbum(), "First");
        EXPECT_EQ(ReadDatabase(folder), oldImage);
        EXPECT_EQ(FileNames(folder), kSevenFiles);
    }
}

// A journal of version 1 (its files only ever renamed into place) is played the same way: a
// connect's replay stopped anywhere leaves each file old or new, never cut, and the connect after
// it plays the journal to its end.
TEST_F(CardJournalTest, AJournalOfVersion1IsPlayedByRenamesSoThatAStopAnywhereFinishesIt) {
    std::vector<CJournalFileBytes> entries;
    CFolderImage expected = oldImage;
    for (const char* name : kDatabaseFiles)
        if (oldImage.at(name) != newImage.at(name)) {
            entries.push_back({name, gbxtest::ReadBytes(oldCopy + name), gbxtest::ReadBytes(newCopy + name)});
            expected[name] = newImage.at(name);
        }
    ASSERT_GE(entries.size(), 2u);
    const Bytes version1 = MakeJournalOf(entries, true);
    WriteDatabase(folder, oldCopy);
    gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), version1);
    SetCardFileSystem(&files);
    CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
    const std::vector<std::string> operations = files.log;
    ASSERT_EQ(ReadDatabase(folder), expected);
    for (const char* name : kDatabaseFiles)
        EXPECT_EQ(std::count(operations.begin(), operations.end(), std::string("rewrite ") + name), 0) << name;
    for (size_t failAt = 1; failAt <= operations.size(); ++failAt) {
        SCOPED_TRACE("stopped before " + operations[failAt - 1]);
        WriteDatabase(folder, oldCopy);
        gbxtest::WriteBytes(folder + CCardFileSet::JournalName(), version1);
        files = CFailingFileSystem();
        files.failAt = static_cast<int>(failAt);
        files.sticky = true;
        CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
        for (const auto& each : OldOrNewEach(ReadDatabase(folder), oldImage, newImage))
            EXPECT_TRUE(each.second == "old" || each.second == "new") << each.first << " " << each.second;
        files = CFailingFileSystem();
        Recover();
        EXPECT_EQ(ReadDatabase(folder), expected);
    }
    SetCardFileSystem(nullptr);
}

// A journal still marked written (no file touched yet) that finds a file of its set taken away by
// another program is not played: it goes, and that change stands.
TEST_F(CardJournalTest, AWrittenJournalThatFindsAFileTakenAwayLeavesItAway) {
    LeaveAWholeJournal();
    const std::string name = "PLAYLIST.Q3D";
    ASSERT_NE(oldImage.at(name), newImage.at(name));
    fs::remove(folder + name);
    CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
    std::set<std::string> six = kSevenFiles;
    six.erase(name);
    EXPECT_EQ(FileNames(folder), six);
    CFolderImage expected = oldImage;
    expected.erase(name);
    EXPECT_EQ(ReadDatabase(folder), expected);
}

// A card that tells no room (FAT through FUSE reports 0 blocks) and is nearly full answers a write
// past its room with EPERM: the whole new set that a save or a deletion tries first fails so, and
// the files are then replaced one at a time, which needs room only for the journal (and the
// deletion's record). Were EPERM not taken for a lack of room, the save would fail with "Failed to
// write to the unit.", and the user could not delete songs to make room.
TEST_F(CardSaveTest, AFullCardThatTellsNoRoomAndAnswersEpermIsSavedOneFileAtATime) {
    cardtest::CFixedDiskSpace untold;
    untold.figures.totalBytes = 0;
    untold.figures.freeBytes = 0;
    platform::SetDiskSpaceSource(&untold);
    const std::string folder = environment.DatabaseFolder();
    const auto nearlyFull = [this] {
        files = CFailingFileSystem();
        files.roomLeft = 64 * 1024;
        files.roomError = EPERM;
        SetCardFileSystem(&files);
        environment.textDialog.shown.clear();
    };
    WriteDatabase(folder, oldCopy);
    nearlyFull();
    document.SetModified(1);
    EXPECT_TRUE(document.WriteToUnit());
    EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{});
    EXPECT_NE(std::find(files.log.begin(), files.log.end(), "open SONGNAME.NEW"), files.log.end());
    EXPECT_NE(std::find(files.log.begin(), files.log.end(), "rewrite NEWSET.JNL"), files.log.end());
    EXPECT_EQ(ReadDatabase(folder), newImage);
    EXPECT_EQ(FileNames(folder), kSevenFiles);

    nearlyFull();
    EXPECT_TRUE(document.DeleteSongs({document.GetSong(1).get()}));
    EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{});
    SetCardFileSystem(nullptr);
    document.Reset();
    environment.Connect();
    ASSERT_TRUE(document.ReadFromUnit(true));
    EXPECT_FALSE(document.GetSong(1)->IsUsed());
    EXPECT_TRUE(document.GetSong(0)->IsUsed());
    EXPECT_EQ(FileNames(folder), kSevenFiles);
    platform::SetDiskSpaceSource(nullptr);
}

// The largest database a card holds: 4,000 songs, 1,000 albums and 1,000 artists, every name at
// its longest in characters of three bytes, which pack poorly. An album renamed on a card with
// only the room that a copy of the largest file beside it takes is saved, through the journal:
// the files are written over in place, so that the way needs room for the journal alone, not for
// the journal and that copy.
TEST_F(CardSaveTest, TheLargestDatabaseIsSavedOneFileAtATimeInTheRoomOfOneCopy) {
    while (document.GetSlotCount() < CDocX::MAX_SONGS) AddSong(document, ".Q3R", "");
    for (int slot = 0; slot < document.GetSlotCount(); ++slot) {
        CSongX* song = document.GetSong(slot).get();
        song->SetTitle(gbxtest::LongName(0x4E00, slot));
        song->SetAlbum(gbxtest::LongName(0x4E00, slot % 1000));
        song->SetArtist(gbxtest::LongName(0x8E00, slot % 1000));
        document.MoveToSongs(song);
    }
    ASSERT_EQ(document.GetList(CDocX::LIST_SONGS).size(), static_cast<size_t>(CDocX::MAX_SONGS));
    ASSERT_TRUE(document.Save());
    const std::string folder = environment.DatabaseFolder();
    const int64_t largest = CDatabaseStore::GetDatabaseFileSizes()[1];
    ASSERT_EQ(static_cast<int64_t>(fs::file_size(folder + "PLAYLIST.Q3D")), largest);

    document.GetSong(5)->SetAlbum("Renamed");
    document.SetModified(1);
    cardtest::CFixedDiskSpace room;
    const int64_t cluster = 4096;
    room.figures.clusterBytes = cluster;
    room.figures.freeBytes = static_cast<uint64_t>((largest + cluster - 1) / cluster * cluster + cluster);
    platform::SetDiskSpaceSource(&room);
    files = CFailingFileSystem();
    SetCardFileSystem(&files);
    environment.textDialog.shown.clear();
    EXPECT_TRUE(document.WriteToUnit());
    EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{});
    EXPECT_NE(std::find(files.log.begin(), files.log.end(), "rewrite PLAYLIST.Q3D"), files.log.end());
    SetCardFileSystem(nullptr);
    platform::SetDiskSpaceSource(nullptr);
    document.Reset();
    environment.Connect();
    ASSERT_TRUE(document.ReadFromUnit(true));
    EXPECT_EQ(document.GetSong(5)->GetAlbum(), "Renamed");
    EXPECT_EQ(FileNames(folder), kSevenFiles);
}

// The journal packs each file as its runs of zeros and the bytes between them: whatever the bytes,
// a journal played through writes them back exactly (runs at the start, at the end, of every
// length about the shortest that is counted, a file of zeros alone, none at all, bytes that never
// repeat).
TEST(CardJournalPacking, EveryFileComesBackExactly) {
    gbxtest::TempDir dir;
    const std::string folderPath = dir.File("set/");
    fs::create_directories(folderPath);
    const CCardFolder folder = CCardFolder::OpenPath(folderPath);
    ASSERT_TRUE(folder.IsOpen());
    const auto with = [](std::initializer_list<std::pair<size_t, uint8_t>> runs) {
        std::string bytes;
        for (const auto& run : runs) bytes.append(run.first, static_cast<char>(run.second));
        return bytes;
    };
    std::string noise(70000, '\0');
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"zeros alone", std::string(5000, '\0')},
        {"fifteen zeros", std::string(15, '\0')},
        {"sixteen zeros", std::string(16, '\0')},
        {"zeros first and last", with({{40, 0}, {3, 'a'}, {17, 0}})},
        {"runs of 15, 16 and 17 between bytes",
         with({{1, 'a'}, {15, 0}, {1, 'b'}, {16, 0}, {1, 'c'}, {17, 0}, {2, 'd'}})},
        {"a byte before a run near the end", with({{1, 'a'}, {20, 0}, {1, 'b'}, {9, 0}})},
        {"noise", noise},
        {"noise with runs",
         noise.substr(0, 1000) + std::string(33, '\0') + noise.substr(1000, 31) + std::string(16, '\0')},
    };
    const std::string name = "FILE.BIN";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gbxtest::WriteText(folderPath + name, "old");
        std::string packed;
        ASSERT_TRUE(cardjournal::Pack(c.bytes.data(), c.bytes.size(), packed));
        const cardjournal::CJournalFile file{
            &name, cardjournal::FingerprintOf(cardjournal::KIND_REGULAR, "old", 3),
            cardjournal::FingerprintOf(cardjournal::KIND_REGULAR, c.bytes.data(), c.bytes.size()), &packed};
        bool made = false, written = false;
        ASSERT_TRUE(cardjournal::WriteJournal(folder, {file}, {}, made, written));
        ASSERT_TRUE(cardjournal::PlayJournal(folder, {name}, CCardFileSet::CFileCheck(), nullptr));
        EXPECT_EQ(gbxtest::ReadBytes(folderPath + name), Bytes(c.bytes.begin(), c.bytes.end()));
        EXPECT_FALSE(fs::exists(folderPath + CCardFileSet::JournalName()));
    }
}

// The one-at-a-time way reads every old file it may have to put back before its first rename:
// between the first rename and the last lie only the new copies' writes, so a stop there leaves a
// mix for as short a time as it can. An old file that cannot be read refuses the save before
// anything is written.
TEST_F(CardSaveTest, TheOneAtATimeWayReadsEveryOldFileBeforeItsFirstRename) {
    UseACardTooFullForANewSet();
    const std::string folder = environment.DatabaseFolder();
    const std::vector<std::string> operations = UndisturbedSave();
    ASSERT_EQ(ReadDatabase(folder), newImage);
    std::vector<std::string> changed, read;
    for (const char* name : kDatabaseFiles)
        if (oldImage.at(name) != newImage.at(name)) changed.push_back(name);
    std::vector<size_t> reads, changes;
    ASSERT_EQ(std::vector<std::string>(operations.begin(), operations.begin() + kComparisons), ComparisonReads());
    for (size_t i = kComparisons; i < operations.size(); ++i) {
        if (operations[i].rfind("read ", 0) == 0) {
            reads.push_back(i);
            read.push_back(operations[i].substr(5));
        }
        if (operations[i].rfind("rewrite ", 0) == 0 && operations[i] != "rewrite NEWSET.JNL") changes.push_back(i);
    }
    EXPECT_EQ(read, changed);
    ASSERT_EQ(changes.size(), changed.size());
    for (size_t at : reads) EXPECT_LT(at, changes.front()) << operations[at];
    // From the first change to the last: only the files' own writes.
    for (size_t i = changes.front(); i <= changes.back(); ++i) {
        const std::string& step = operations[i];
        const std::string name = step.substr(step.find(' ') + 1);
        EXPECT_NE(std::find(changed.begin(), changed.end(), name), changed.end()) << step;
    }

    for (size_t at : reads) {
        SCOPED_TRACE("failure at " + operations[at]);
        WriteDatabase(folder, oldCopy);
        files = CFailingFileSystem();
        files.failAt = static_cast<int>(at) + 1;
        document.SetModified(1);
        EXPECT_FALSE(document.Save());
        EXPECT_EQ(files.log.size(), at + 1);
        EXPECT_EQ(ReadDatabase(folder), oldImage);
        EXPECT_EQ(FileNames(folder), kSevenFiles);
    }
    platform::SetDiskSpaceSource(nullptr);
}

// A put-back whose rename was done stands even when the folder sync after it fails: the files
// before it are still put back, and the set is the old one. The journal stays, as the put-backs
// are not known to be on the card, and the next connect plays it through. Were putting back to
// stop at the first failed sync, the files before it would stay new.
TEST_F(CardSaveTest, APutBackWhoseFolderSyncFailsCountsAndTheRestArePutBack) {
    UseACardTooFullForANewSet();
    const std::string folder = environment.DatabaseFolder();
    const std::vector<std::string> operations = UndisturbedSave();
    // The last file cannot be opened to be written: every changed file before it is put back.
    const size_t lastRename = LastChange(operations);
    const std::vector<std::string> replacedFirst = ChangedFiles(operations, lastRename);
    ASSERT_GE(replacedFirst.size(), 2u);
    WriteDatabase(folder, oldCopy);
    for (const char* name : kDatabaseFiles) fs::permissions(folder + name, fs::perms(0644));
    files = CFailingFileSystem();
    files.failAt = static_cast<int>(lastRename) + 1;
    files.folderSyncsFailFrom = files.failAt + 1;  // every folder sync of putting back
    document.SetModified(1);
    EXPECT_FALSE(document.Save());
    std::vector<std::string> putBack;
    for (size_t i = lastRename + 1; i < files.log.size(); ++i)
        if (files.log[i].rfind("rewrite ", 0) == 0) putBack.push_back(files.log[i].substr(files.log[i].rfind(' ') + 1));
    EXPECT_EQ(putBack, std::vector<std::string>(replacedFirst.rbegin(), replacedFirst.rend()));
    EXPECT_EQ(ReadDatabase(folder), oldImage);
    std::set<std::string> names = kSevenFiles;
    names.insert(CCardFileSet::JournalName());
    EXPECT_EQ(FileNames(folder), names);
    files = CFailingFileSystem();
    CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
    EXPECT_EQ(FileNames(folder), kSevenFiles);
    EXPECT_EQ(ReadDatabase(folder), newImage);
    platform::SetDiskSpaceSource(nullptr);
}

// Without room for even the journal of the changed files beside them, the save is refused before
// anything on the card changes; a file system that tells no space at all (0 blocks) takes the
// new-set way.
TEST_F(CardSaveTest, TheRoomForTheDatabaseIsAskedBeforeAnythingIsWritten) {
    cardtest::CFixedDiskSpace space;
    platform::SetDiskSpaceSource(&space);
    const std::string folder = environment.DatabaseFolder();
    CSongX* alpha = document.GetSong(0).get();
    const std::string icon = CIconFileStore::GetIconPath(environment.CardDrive() + alpha->GetPath());
    ASSERT_NE(oldImage.at("PLAYLIST.Q3D"), newImage.at("PLAYLIST.Q3D"));
    // A cluster: not room for the journal and a cluster should the folder grow. (An album changes
    // no icon file, whose room is asked apart.)
    space.figures.freeBytes = 4096;
    WriteDatabase(folder, oldCopy);
    const auto before = cardtest::ReadFile(icon);
    SetCardFileSystem(&files);
    alpha->SetAlbum("Renamed");
    document.SetModified(1);
    environment.textDialog.shown.clear();
    EXPECT_FALSE(document.WriteToUnit());
    EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{"Failed to write to the unit."});
    EXPECT_EQ(files.log, ComparisonReads());
    EXPECT_EQ(ReadDatabase(folder), oldImage);
    EXPECT_EQ(cardtest::ReadFile(icon), before);
    EXPECT_TRUE(document.NeedsSaving());

    // 0 total blocks, 0 free: the new set, whole.
    alpha->SetAlbum("Second");
    document.ClearChanges();
    document.SetModified(1);
    space.figures.totalBytes = 0;
    space.figures.freeBytes = 0;
    files = CFailingFileSystem();
    EXPECT_TRUE(document.WriteToUnit());
    EXPECT_NE(std::find(files.log.begin(), files.log.end(), "open NEWSET.NEW"), files.log.end());
    EXPECT_EQ(ReadDatabase(folder), newImage);
    EXPECT_EQ(FileNames(folder), kSevenFiles);
    platform::SetDiskSpaceSource(nullptr);
}

TEST_F(CardSaveTest, AnInPlaceSaveIsNotUndoneByAnEarlierSetLeftBehind) {
    // A complete set of an earlier save whose replacement could not be finished nor undone.
    const std::string folder = environment.DatabaseFolder();
    WriteDatabase(folder, oldCopy);
    for (const char* name : kDatabaseFiles) fs::copy_file(oldCopy + name, folder + CCardFileSet::NewName(name));
    gbxtest::WriteText(folder + CCardFileSet::CompleteMarkName(), "");
    UseACardTooFullForANewSet();
    document.SetModified(1);
    ASSERT_TRUE(document.Save());
    platform::SetDiskSpaceSource(nullptr);
    CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
    EXPECT_EQ(FileNames(folder), kSevenFiles);
    EXPECT_EQ(Whole(ReadDatabase(folder)), "new");
}

TEST_F(CardSaveTest, LeftoversAreFinishedOrRemovedOnConnect) {
    const std::string folder = environment.DatabaseFolder();
    struct Case {
        const char* name;
        std::function<void()> leave;
        const char* expected;
    } cases[] = {
        {"new copies never completed",
         [&] {
             WriteDatabase(folder, oldCopy);
             for (const char* name : kDatabaseFiles)
                 fs::copy_file(newCopy + name, folder + CCardFileSet::NewName(name));
         },
         "old"},
        {"complete new set, half swapped", [&] { LeaveHalfSwappedSet(); }, "new"},
        {"swapped, old copies not yet removed",
         [&] {
             WriteDatabase(folder, newCopy);
             for (const char* name : kDatabaseFiles)
                 fs::copy_file(oldCopy + name, folder + CCardFileSet::OldName(name));
             gbxtest::WriteText(folder + CCardFileSet::CompleteMarkName(), "");
         },
         "new"},
        {"one old file aside without its mark",
         [&] {
             WriteDatabase(folder, oldCopy);
             fs::rename(folder + "SL_BEST.Q3D", folder + CCardFileSet::OldName("SL_BEST.Q3D"));
         },
         "old"},
        {"empty folders where an old copy and the mark were",
         [&] {
             WriteDatabase(folder, oldCopy);
             fs::create_directory(folder + CCardFileSet::OldName("SL_RHYTM.Q3D"));
             fs::create_directory(folder + CCardFileSet::CompleteMarkName());
         },
         "old"},
    };
    for (const Case& c : cases) {
        c.leave();
        document.Reset();
        environment.Connect();
        ASSERT_TRUE(document.ReadFromUnit(true)) << c.name;
        EXPECT_EQ(FileNames(folder), kSevenFiles) << c.name;
        EXPECT_EQ(Whole(ReadDatabase(folder)), c.expected) << c.name;
    }

    // Icon files staged by a save that no commit record names go, whether their targets are there
    // or not: the song whose icon file's target is gone is titled by its file title.
    const std::string songs = folder + "000/";
    for (int slot = 0; slot < 3; ++slot) document.MarkChanged(document.GetSong(slot).get());
    ASSERT_TRUE(document.Save());
    CSongX probe;
    probe.SetTitle("From the new copy");
    ASSERT_TRUE(CIconFileStore::GetInstance().WriteIconFile(probe, songs + "0000.Q3I"));
    fs::rename(songs + "0000.Q3I", songs + "0000.NEW");
    gbxtest::WriteText(songs + "0001.NEW", "half");
    // A file that no song's icon write leaves is not ours to take away.
    ASSERT_TRUE(CIconFileStore::GetInstance().WriteIconFile(probe, songs + "notes.Q3I"));
    fs::rename(songs + "notes.Q3I", songs + "notes.NEW");
    gbxtest::WriteText(songs + "other.NEW", "a user's file");
    document.Reset();
    environment.Connect();
    ASSERT_TRUE(document.ReadFromUnit(true));
    EXPECT_EQ(document.GetSong(0)->GetTitle(), "0000");
    EXPECT_EQ(FileNames(songs), (std::set<std::string>{"0001.Q3I", "notes.NEW", "other.NEW"}));
}

// The first removal of the mark or of an old copy that comes after a rename with no sync of the
// folder between them; empty when there is none.
std::string FirstRemovalBeforeTheRenamesLast(const std::vector<std::string>& log) {
    bool renamed = false;
    for (const std::string& step : log) {
        const bool removesOld =
            step.rfind("remove ", 0) == 0 && step.size() > 4 && step.compare(step.size() - 4, 4, ".OLD") == 0;
        if (step.rfind("rename ", 0) == 0)
            renamed = true;
        else if (step == "sync DB")
            renamed = false;
        else if (renamed && (step == "remove NEWSET.OK" || removesOld))
            return step;
    }
    return std::string();
}

// Wherever a set is finished or put back (a save whose replacement fails half-way, the next
// connect finishing a complete set or taking back one that is not), the renames are made durable
// before the mark or an old copy goes: on FAT a removal may otherwise reach the card first, and
// the next connect would keep a mixed set or lose a file whose new copy lost its target.
TEST_F(CardSaveTest, TheRenamesLastBeforeTheMarkOrAnOldCopyGoes) {
    const std::string folder = environment.DatabaseFolder();
    const std::vector<std::string> operations = UndisturbedSave();
    const auto failing = std::find(operations.begin(), operations.end(), "rename SL_BEST.NEW SL_BEST.Q3D");
    ASSERT_NE(failing, operations.end());
    const struct {
        const char* name;
        std::function<void()> run;
        const char* expected;
    } cases[] = {
        {"a save whose replacement fails half-way",
         [&] {
             WriteDatabase(folder, oldCopy);
             files.failAt = static_cast<int>(failing - operations.begin()) + 1;
             document.SetModified(1);
             EXPECT_FALSE(document.Save());
         },
         "old"},
        {"a connect finishing a complete set",
         [&] {
             LeaveHalfSwappedSet();
             CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
         },
         "new"},
        {"a connect taking back a set with a link among its copies",
         [&] {
             LeaveHalfSwappedSet("SL_BEST.Q3D");
             CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
         },
         "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files = CFailingFileSystem();
        c.run();
        EXPECT_NE(std::find(files.log.begin(), files.log.end(), "remove NEWSET.OK"), files.log.end());
        EXPECT_EQ(FirstRemovalBeforeTheRenamesLast(files.log), "");
        EXPECT_EQ(FileNames(folder), kSevenFiles);
        EXPECT_EQ(Whole(ReadDatabase(folder)), c.expected);
    }
}

TEST_F(CardSaveTest, AFailedStepOfRecoveryKeepsTheSetForTheNextConnect) {
    // A complete new set that the save could not swap in: the next connect finishes it. Each
    // step of that recovery fails once; the connect it fails in refuses the card and deletes
    // nothing, and the connect after it finds the whole new set.
    const std::string folder = environment.DatabaseFolder();
    auto leave = [&] {
        WriteDatabase(folder, oldCopy);
        for (const char* name : kDatabaseFiles) fs::copy_file(newCopy + name, folder + CCardFileSet::NewName(name));
        gbxtest::WriteText(folder + CCardFileSet::CompleteMarkName(), "");
    };
    CDocumentModel& model = CDocumentModel::GetInstance();
    SetCardFileSystem(&files);
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE("failure at operation " + std::to_string(failAt));
        leave();
        files = CFailingFileSystem();
        files.failAt = failAt;
        document.Reset();
        environment.Connect();
        environment.textDialog.shown.clear();
        model.Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
        if (!files.triggered) {
            EXPECT_TRUE(document.IsConnected());
            break;  // every step has failed once
        }
        SCOPED_TRACE(files.log.back());
        EXPECT_EQ(environment.textDialog.Texts(), (std::vector<std::string>{"Failed to read from the unit."}));
        EXPECT_FALSE(document.IsConnected());
        // A failure once the set is finished (reading it) leaves it finished.
        const bool finished = std::find(files.log.begin(), files.log.end(), "remove NEWSET.OK") != files.log.end();
        EXPECT_NE(fs::exists(folder + CCardFileSet::CompleteMarkName()), finished);
        model.Notify(CModelEvent(CModelEvent::DRIVE_REMOVED, environment.CardDrive()));

        files.failAt = 0;
        document.Reset();
        environment.Connect();
        ASSERT_TRUE(document.ReadFromUnit(true));
        EXPECT_EQ(FileNames(folder), kSevenFiles);
        EXPECT_EQ(Whole(ReadDatabase(folder)), "new");
        ASSERT_LT(failAt, 100);
    }
}

TEST_F(CardSaveTest, ANewSongsIconLeftoverIsSettledOnConnect) {
    const std::string songs = environment.DatabaseFolder() + "000/";
    // The card pulled out inside the icon write of a song that the save adds: its new copy
    // stays, and the database never names the song.
    CSongX* added = AddSong(document, ".WAV", "Added");
    document.MarkChanged(added);
    SetCardFileSystem(&files);
    files.pulledAt = static_cast<int>(kComparisons) + 2;  // finishing the new copy
    EXPECT_FALSE(document.Save());
    ASSERT_EQ(files.log.at(kComparisons), "open 0003.NEW");
    ASSERT_TRUE(fs::exists(songs + "0003.NEW"));
    files = CFailingFileSystem();  // the card is back
    // A complete one of another unnamed slot, in a folder that holds no song of the database.
    CSongX probe;
    probe.SetTitle("Never saved");
    fs::create_directories(environment.DatabaseFolder() + "001");
    ASSERT_TRUE(CIconFileStore::GetInstance().WriteIconFile(probe, environment.DatabaseFolder() + "001/0100.Q3I"));
    fs::rename(environment.DatabaseFolder() + "001/0100.Q3I", environment.DatabaseFolder() + "001/0100.NEW");

    document.Reset();
    environment.Connect();
    ASSERT_TRUE(document.ReadFromUnit(true));
    EXPECT_FALSE(document.GetSong(3) && document.GetSong(3)->IsUsed());
    EXPECT_EQ(FileNames(songs).count("0003.NEW"), 0u);
    EXPECT_TRUE(FileNames(environment.DatabaseFolder() + "001").empty());
}

TEST_F(CardSaveTest, AnUnreadableDatabaseRefusesTheVolumeUntilItGoes) {
    CDocumentModel& model = CDocumentModel::GetInstance();
    const std::string folder = environment.DatabaseFolder();
    Bytes damaged = cardtest::ReadFile(folder + "SONGNAME.Q3D");
    damaged[0] = 'X';
    gbxtest::WriteBytes(folder + "SONGNAME.Q3D", damaged);
    const CFolderImage before = ReadDatabase(folder);

    document.Reset();
    const std::string drive = environment.FindCard();
    ASSERT_EQ(drive, environment.CardDrive());
    document.SetCardRoot(CDocX::MakeCardRoot(drive));
    model.Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
    EXPECT_EQ(environment.textDialog.Texts(), (std::vector<std::string>{"Failed to read from the unit."}));
    EXPECT_FALSE(document.IsConnected());
    EXPECT_TRUE(document.IsRefusedVolume(drive));
    EXPECT_EQ(environment.FindCard(), "");
    EXPECT_EQ(ReadDatabase(folder), before);  // nothing written to it

    // Its removal notice lets it be found again.
    model.Notify(CModelEvent(CModelEvent::DRIVE_REMOVED, drive));
    EXPECT_EQ(environment.FindCard(), drive);
    // So does its leaving the list of volumes.
    model.Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
    document.SetCardRoot(CDocX::MakeCardRoot(drive));
    model.Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
    EXPECT_TRUE(document.IsRefusedVolume(drive));
    {
        gbxtest::ScopedEnvironment noVolumes("GBX_VOLUMES", "");
        EXPECT_EQ(environment.FindCard(), "");
    }
    EXPECT_FALSE(document.IsRefusedVolume(drive));
    EXPECT_EQ(environment.FindCard(), drive);
}

TEST_F(CardSaveTest, AFifoInPlaceOfACardFileIsNotWaitedOn) {
    const std::string path = environment.Dir().File("QM-3/0000.Q3I");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    CFileBytes bytes;
    EXPECT_FALSE(ReadCardFile(path, bytes, 4096));  // the open never waits for a writer
    EXPECT_TRUE(bytes.empty());
}

TEST_F(CardSaveTest, AFifoInPlaceOfADatabaseFileIsReplacedNotWaitedOn) {
    const std::string path = environment.DatabaseFolder() + "SL_RHYTM.Q3D";
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    document.SetModified(1);
    EXPECT_TRUE(document.Save());  // comparing with the old file never waits for a writer
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(ReadDatabase(environment.DatabaseFolder()), newImage);
}

TEST_F(CardSaveTest, WriteCardFileReplacesWholeOrNotAtAll) {
    const std::string path = environment.Dir().File("QM-3/file.BIN");
    const CCardFolder folder = CCardFolder::OpenPath(environment.Dir().File("QM-3"));
    gbxtest::WriteText(path, "old contents");
    SetCardFileSystem(&files);
    files.failAt = 3;  // syncing the new copy
    EXPECT_FALSE(WriteCardFile(folder, "file.BIN", [](std::ostream& out) { return bool(out << "new contents"); }));
    EXPECT_EQ(cardtest::ReadFile(path), gbxtest::ToBytes("old contents"));
    EXPECT_FALSE(fs::exists(GetNewFilePath(path)));
    files = CFailingFileSystem();
    EXPECT_FALSE(WriteCardFile(folder, "file.BIN", [](std::ostream& out) {
        out << "partial";
        out.setstate(std::ios::badbit);
        return false;
    }));
    EXPECT_EQ(cardtest::ReadFile(path), gbxtest::ToBytes("old contents"));
    EXPECT_TRUE(WriteCardFile(folder, "file.BIN", [](std::ostream& out) { return bool(out << "new contents"); }));
    EXPECT_EQ(cardtest::ReadFile(path), gbxtest::ToBytes("new contents"));
    EXPECT_EQ(GetNewFilePath(path), environment.Dir().File("QM-3/file.NEW"));
    EXPECT_EQ(files.log, (std::vector<std::string>{"open file.NEW", "write file.NEW", "sync file.NEW",
                                                   "finish file.NEW", "rename file.NEW file.BIN", "sync QM-3"}));
}

TEST_F(CardSaveTest, TheDatabaseFolderIsSyncedBeforeTheFirstRenameAndAfterTheLast) {
    UndisturbedSave();
    const std::vector<std::string>& trace = files.log;
    std::vector<size_t> renames, folderSyncs, fileSyncs;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].rfind("rename ", 0) == 0 && trace[i].find("NEWSET") == std::string::npos) renames.push_back(i);
        if (trace[i] == "sync DB") folderSyncs.push_back(i);
        if (trace[i].rfind("sync ", 0) == 0 && trace[i] != "sync DB") fileSyncs.push_back(i);
    }
    ASSERT_FALSE(renames.empty());
    // The mark is synced beside its name, then renamed to it.
    const size_t synced = std::find(trace.begin(), trace.end(), "sync NEWSET.NEW") - trace.begin();
    const size_t mark = std::find(trace.begin(), trace.end(), "rename NEWSET.NEW NEWSET.OK") - trace.begin();
    ASSERT_LT(synced, mark);
    ASSERT_LT(mark, trace.size()) << "the mark is synced";
    // Once every new copy and the mark are synced, and before the first rename.
    EXPECT_TRUE(std::any_of(folderSyncs.begin(), folderSyncs.end(),
                            [&](size_t at) { return at > mark && at > fileSyncs.back() && at < renames.front(); }));
    // Again after the last rename, before the save answers.
    ASSERT_FALSE(folderSyncs.empty());
    EXPECT_GT(folderSyncs.back(), renames.back());
    EXPECT_EQ(ReadDatabase(environment.DatabaseFolder()), newImage);
}

// A read-only file that the save writes ends writable for all; one that it leaves keeps its mode.
TEST_F(CardSaveTest, AWrittenFileEndsWritableAndALeftOneKeepsItsMode) {
    const std::string folder = environment.DatabaseFolder();
    WriteDatabase(folder, oldCopy);
    // The Rhythm list holds its new bytes and is left; the name table is written.
    ASSERT_EQ(oldImage.at("SL_RHYTM.Q3D"), newImage.at("SL_RHYTM.Q3D"));
    ASSERT_NE(oldImage.at("PLAYLIST.Q3D"), newImage.at("PLAYLIST.Q3D"));
    for (const char* name : {"SL_RHYTM.Q3D", "PLAYLIST.Q3D"}) fs::permissions(folder + name, fs::perms(0444));
    document.SetModified(1);
    ASSERT_TRUE(document.Save());
    EXPECT_EQ(fs::status(folder + "PLAYLIST.Q3D").permissions() & fs::perms(0666), fs::perms(0666));
    EXPECT_EQ(fs::status(folder + "SL_RHYTM.Q3D").permissions() & fs::perms::all, fs::perms(0444));
    EXPECT_EQ(ReadDatabase(folder), newImage);
}

// A save refused for want of room changes no file's mode: every file of the card, those the save
// would leave as well as those it would write, keeps its mode (0644, as another tool leaves it).
// Files that already hold their new bytes are not made writable for all first either.
TEST_F(CardSaveTest, ARefusedSaveChangesNoFilesMode) {
    cardtest::CFixedDiskSpace space;
    platform::SetDiskSpaceSource(&space);
    const std::string folder = environment.DatabaseFolder();
    CSongX* alpha = document.GetSong(0).get();
    ASSERT_EQ(oldImage.at("SL_RHYTM.Q3D"), newImage.at("SL_RHYTM.Q3D"));
    const struct {
        const char* what;
        int64_t freeBytes;
    } cases[] = {
        {"no room at all", 0},
        {"a cluster, less than the journal and a cluster should the folder grow", 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        space.figures.freeBytes = c.freeBytes;
        WriteDatabase(folder, oldCopy);
        for (const std::string& file : cardtest::FilesBelow(environment.CardDrive()))
            fs::permissions(environment.CardDrive() + "/" + file, fs::perms(0644));
        const auto before = EntriesBelow(environment.CardDrive());
        alpha->SetTitle("Renamed");
        document.MarkChanged(alpha);
        document.SetModified(1);
        EXPECT_FALSE(document.Save());
        EXPECT_EQ(EntriesBelow(environment.CardDrive()), before);
    }
    platform::SetDiskSpaceSource(nullptr);
}

// The names of a folder's entries, folders among them.
std::set<std::string> EntryNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

bool IsOwnFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();  // a trailing "/" follows a link
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsOwnFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// A link where a card file should be: the save replaces the link and never writes, renames,
// removes or grants anything where it leads. (A link in a folder's place refuses the card.)
TEST_F(CardSaveTest, LinksInPlaceOfCardFilesAreReplacedNeverFollowed) {
    const std::string db = environment.DatabaseFolder();
    const std::string outside = environment.Dir().File("outside/");
    // Files off the card that a save must leave as they are: read-only, in a folder of
    // ordinary access.
    auto offCardFile = [&](const std::string& name, const std::string& bytesFrom) {
        fs::copy_file(bytesFrom, outside + name);
        fs::permissions(outside + name, fs::perms(0444));
        return outside + name;
    };
    const struct Case {
        const char* what;
        bool eachFile;  // a card too full for a new set
        std::function<void()> make;
        std::string entry;  // the card's own file or folder afterwards
    } cases[] = {
        {"an icon file's new copy left as a link off the card", false,
         [&] {
             fs::create_directory(db + "000");
             fs::create_symlink(offCardFile("icon", oldCopy + "SL_BEST.Q3D"), db + "000/0000.NEW");
         },
         db + "000/0000.Q3I"},
        {"a list file linked to a file that holds its new bytes", false,
         [&] {
             fs::remove(db + "SL_RHYTM.Q3D");
             fs::create_symlink(offCardFile("rhythm", newCopy + "SL_RHYTM.Q3D"), db + "SL_RHYTM.Q3D");
         },
         db + "SL_RHYTM.Q3D"},
        {"a list file with a second name off the card that holds its new bytes", false,
         [&] {
             fs::remove(db + "SL_RHYTM.Q3D");
             fs::create_hard_link(offCardFile("rhythm", newCopy + "SL_RHYTM.Q3D"), db + "SL_RHYTM.Q3D");
         },
         db + "SL_RHYTM.Q3D"},
        {"a list file linked off the card, on a card too full for a new set", true,
         [&] {
             fs::remove(db + "PLAYLIST.Q3D");
             fs::create_symlink(offCardFile("names", oldCopy + "PLAYLIST.Q3D"), db + "PLAYLIST.Q3D");
         },
         db + "PLAYLIST.Q3D"},
        {"a list file with a second name off the card, on a card too full for a new set", true,
         [&] {
             fs::remove(db + "PLAYLIST.Q3D");
             fs::create_hard_link(offCardFile("names", oldCopy + "PLAYLIST.Q3D"), db + "PLAYLIST.Q3D");
         },
         db + "PLAYLIST.Q3D"},
    };
    cardtest::CFixedDiskSpace space;
    space.figures.freeBytes = 2 * 1048576;  // room for icon files, not for a second database
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(environment.CardDrive() + "/CORVANE/QM/DB");  // a link there, not what it leads to
        fs::create_directories(db);
        WriteDatabase(db, oldCopy);
        fs::remove_all(outside);
        fs::create_directories(outside);
        c.make();
        fs::permissions(outside, fs::perms(0755));
        const auto before = EntriesBelow(outside);
        platform::SetDiskSpaceSource(c.eachFile ? &space : nullptr);
        for (int slot = 0; slot < 3; ++slot) document.MarkChanged(document.GetSong(slot).get());
        document.SetModified(1);
        EXPECT_TRUE(document.WriteToUnit());
        platform::SetDiskSpaceSource(nullptr);
        EXPECT_EQ(EntriesBelow(outside), before);
        EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0755));
        EXPECT_TRUE(IsOwnFolder(db));
        EXPECT_TRUE(IsOwnFile(c.entry));
        EXPECT_EQ(ReadDatabase(db), newImage);
        // The songs' icon files are on the card.
        for (const char* icon : {"0000.Q3I", "0001.Q3I", "0002.Q3I"}) EXPECT_TRUE(IsOwnFile(db + "000/" + icon));
    }
}

// On a card too full for a new set, a list file that is a link off the card (or one that leads
// nowhere) is replaced by a file of the card's own; when a later step fails, it is put back as
// the link it was: nothing is read where it leads, no card file gets those bytes, and nothing
// there changes. (Put back by its bytes, it would copy what the link leads to into a card file,
// and a link that leads nowhere would not be put back at all.)
TEST_F(CardSaveTest, AListFileLinkedOffTheCardIsPutBackAsTheLinkItWas) {
    const std::string db = environment.DatabaseFolder();
    const std::string outside = environment.Dir().File("outside/");
    const std::string target = outside + "names";
    UseACardTooFullForANewSet();
    ASSERT_NE(oldImage.at("PLAYLIST.Q3D"), newImage.at("PLAYLIST.Q3D"));
    for (bool leadsNowhere : {false, true}) {
        SCOPED_TRACE(leadsNowhere ? "a link that leads nowhere" : "a link to a file off the card");
        const auto linkTheNameTable = [&] {
            WriteDatabase(db, oldCopy);
            fs::remove_all(outside);
            fs::create_directories(outside);
            if (!leadsNowhere) {
                fs::copy_file(oldCopy + "PLAYLIST.Q3D", target);
                fs::permissions(target, fs::perms(0444));
            }
            fs::remove(db + "PLAYLIST.Q3D");
            fs::create_symlink(target, db + "PLAYLIST.Q3D");
        };
        // The operations of this save, undisturbed: the link is replaced.
        linkTheNameTable();
        files = CFailingFileSystem();
        SetCardFileSystem(&files);
        document.SetModified(1);
        ASSERT_TRUE(document.Save());
        EXPECT_TRUE(IsOwnFile(db + "PLAYLIST.Q3D"));
        const std::vector<std::string> operations = files.log;
        const auto renamed = std::find(operations.begin(), operations.end(), "rename PLAYLIST.NEW PLAYLIST.Q3D");
        // Its new file replaces the link by a rename; a file after it is written over in place.
        const size_t lastRename = LastChange(operations);
        ASSERT_LT(renamed - operations.begin(), static_cast<std::ptrdiff_t>(lastRename));

        linkTheNameTable();
        const auto card = EntriesBelow(db);
        const auto there = EntriesBelow(outside);
        files = CFailingFileSystem();
        files.failAt = static_cast<int>(lastRename) + 1;
        document.SetModified(1);
        EXPECT_FALSE(document.Save());
        EXPECT_EQ(EntriesBelow(db), card);
        EXPECT_EQ(EntriesBelow(outside), there);
        EXPECT_TRUE(fs::is_symlink(db + "PLAYLIST.Q3D"));
    }
    SetCardFileSystem(nullptr);
    platform::SetDiskSpaceSource(nullptr);
}

// A folder where a list file should be: an empty one is replaced and nothing of it is left;
// one with entries fails the save before anything is written, icon files included.
TEST_F(CardSaveTest, AFolderInAListFilesPlaceIsReplacedOrFailsTheSave) {
    const std::string db = environment.DatabaseFolder();
    cardtest::CFixedDiskSpace space;
    space.figures.freeBytes = 2 * 1048576;
    for (const char* name : {"SL_RHYTM.Q3D", "PLAYLIST.Q3D"}) {
        for (bool withEntries : {false, true}) {
            for (bool eachFile : {false, true}) {
                SCOPED_TRACE(std::string(name) + (withEntries ? ", a folder with entries" : ", an empty folder")
                             + (eachFile ? ", too full for a new set" : ""));
                fs::remove_all(db);
                fs::create_directories(db);
                WriteDatabase(db, oldCopy);
                fs::remove(db + name);
                fs::create_directory(db + name);
                if (withEntries) gbxtest::WriteText(db + name + "/notes.txt", "the user's");
                document.Reset();
                environment.Connect();
                ASSERT_TRUE(document.ReadFromUnit(true));
                const auto before = EntriesBelow(db);
                platform::SetDiskSpaceSource(eachFile ? &space : nullptr);
                // A changed title and protect flag: their icon file is written only with the save.
                CSongX* alpha = document.GetSong(0).get();
                alpha->SetTitle("Retitled");
                alpha->SetProtected(!alpha->IsProtected());
                document.MarkChanged(alpha);
                document.SetModified(1);
                environment.textDialog.shown.clear();
                const bool saved = document.WriteToUnit();
                platform::SetDiskSpaceSource(nullptr);
                if (withEntries) {
                    EXPECT_FALSE(saved);
                    EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{"Failed to write to the unit."});
                    EXPECT_EQ(EntriesBelow(db), before);
                } else {
                    EXPECT_TRUE(saved);
                    std::set<std::string> entries = EntryNames(db);
                    entries.erase("000");  // the song folder, with the icon file
                    EXPECT_EQ(entries, kSevenFiles);
                    EXPECT_TRUE(IsOwnFile(db + name));
                }
                // The card is read again at the next connect either way.
                document.Reset();
                environment.Connect();
                EXPECT_TRUE(document.ReadFromUnit(true));
            }
        }
    }
}

TEST_F(CardSaveTest, AFolderInAListFilesPlaceOnAFatCard) {
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    const std::string mount = environment.Dir().File("fat");
    fs::create_directories(mount);
    gbxtest::CFatImage image(environment.Dir().File("card.img"), "QM-3", "16M");
    ASSERT_TRUE(image.IsMade());
    if (image.Mount(mount) != 0) GTEST_SKIP() << "fusefat cannot mount here";
    document.SetCardRoot(CDocX::MakeCardRoot(mount));
    const std::string db = mount + "/CORVANE/QM/DB/";
    document.SetModified(1);
    ASSERT_TRUE(document.Save());
    const std::string list = db + "SL_RHYTM.Q3D";
    for (bool withEntries : {true, false}) {
        SCOPED_TRACE(withEntries ? "a folder with entries" : "an empty folder");
        fs::remove_all(list);
        fs::create_directory(list);
        if (withEntries) gbxtest::WriteText(list + "/NOTES.TXT", "the user's");
        const auto before = EntriesBelow(db);
        document.SetModified(1);
        environment.textDialog.shown.clear();
        const bool saved = document.WriteToUnit();
        EXPECT_EQ(saved, !withEntries);
        if (withEntries) {
            EXPECT_EQ(environment.textDialog.Texts(), std::vector<std::string>{"Failed to write to the unit."});
            EXPECT_EQ(EntriesBelow(db), before);
        } else {
            EXPECT_EQ(EntryNames(db), kSevenFiles);
            EXPECT_TRUE(IsOwnFile(list));
        }
        document.Reset();
        document.SetCardRoot(CDocX::MakeCardRoot(mount));
        EXPECT_TRUE(document.ReadFromUnit(true));
    }
    document.Reset();
}

// What an interrupted save left, marked complete, where one new copy is not the folder's own file
// (a link off the card, a second name of a file off the card), swapped in half-way or not at
// all: the set is not complete, so the old files stay, the leftovers go, and what the link leads
// to is left as it is.
TEST_F(CardSaveTest, RecoveryTakesOnlyTheFoldersOwnFilesAsNewCopies) {
    const std::string folder = environment.DatabaseFolder();
    const std::string outside = environment.Dir().File("outside/");
    for (const char* odd : {"SL_BEST.Q3D", "SONGNAME.Q3D", "PLAYLIST.Q3D"}) {
        for (bool hardLink : {false, true}) {
            for (bool halfSwapped : {false, true}) {
                for (bool markIsALink : {false, true}) {
                    SCOPED_TRACE(std::string(odd) + (hardLink ? ", a second name" : ", a symbolic link")
                                 + (halfSwapped ? ", half swapped" : "") + (markIsALink ? ", the mark a link" : ""));
                    WriteDatabase(folder, oldCopy);
                    fs::remove_all(outside);
                    fs::create_directories(outside);
                    // The file off the card holds the new bytes, as a new copy would.
                    fs::copy_file(newCopy + odd, outside + "theirs");
                    fs::permissions(outside + "theirs", fs::perms(0444));
                    gbxtest::WriteText(outside + "mark", "");
                    int swapped = 0;
                    for (const char* name : kDatabaseFiles) {
                        const std::string fresh = folder + CCardFileSet::NewName(name);
                        if (std::string(name) == odd) {
                            if (hardLink)
                                fs::create_hard_link(outside + "theirs", fresh);
                            else
                                fs::create_symlink(outside + "theirs", fresh);
                            continue;
                        }
                        fs::copy_file(newCopy + name, fresh);
                        if (halfSwapped && swapped++ < 3) {
                            fs::rename(folder + name, folder + CCardFileSet::OldName(name));
                            fs::rename(fresh, folder + name);
                        }
                    }
                    if (markIsALink)
                        fs::create_symlink(outside + "mark", folder + CCardFileSet::CompleteMarkName());
                    else
                        gbxtest::WriteText(folder + CCardFileSet::CompleteMarkName(), "");
                    const auto before = EntriesBelow(outside);
                    document.Reset();
                    environment.Connect();
                    ASSERT_TRUE(document.ReadFromUnit(true));
                    std::set<std::string> entries = EntryNames(folder);
                    entries.erase("000");
                    EXPECT_EQ(entries, kSevenFiles);
                    for (const char* name : kDatabaseFiles) EXPECT_TRUE(IsOwnFile(folder + name)) << name;
                    EXPECT_EQ(Whole(ReadDatabase(folder)), "old");
                    EXPECT_EQ(EntriesBelow(outside), before);
                }
            }
        }
    }
}

// A card whose entries cannot always be looked at (EIO): a look that fails is no answer, so a
// save that meets one answers OK only with the whole new set in place and nothing beside it,
// and the next connect leaves one whole set.
TEST_F(CardSaveTest, AnEntryThatCannotBeLookedAtIsAFailureNotAbsence) {
    const std::string folder = environment.DatabaseFolder();
    // Both ways of a save: the whole new set beside the old one, and one file at a time on a card
    // too full for a new set, where a failure leaves each file old or new.
    cardtest::CFixedDiskSpace tooFull;
    tooFull.figures.freeBytes = 2 * 1048576;
    for (const bool eachFile : {false, true}) {
        platform::SetDiskSpaceSource(eachFile ? &tooFull : nullptr);
        files = CFailingFileSystem();
        UndisturbedSave();
        const int looks = files.looks;
        ASSERT_GT(looks, 0);
        int refused = 0;
        for (bool sticky : {false, true}) {
            for (int at = 1; at <= looks; ++at) {
                SCOPED_TRACE("looking fails at look " + std::to_string(at) + (sticky ? " and after" : "")
                             + (eachFile ? ", too full for a new set" : ""));
                WriteDatabase(folder, oldCopy);
                files = CFailingFileSystem();
                files.lookFailsAt = at;
                files.sticky = sticky;
                document.SetModified(1);
                const bool saved = document.Save();
                if (saved) {
                    EXPECT_EQ(FileNames(folder), kSevenFiles);
                    EXPECT_EQ(Whole(ReadDatabase(folder)), "new");
                } else {
                    ++refused;
                }
                files = CFailingFileSystem();
                CDatabaseStore::GetInstance().RecoverInterruptedSave(document.GetVolume());
                EXPECT_EQ(FileNames(folder), kSevenFiles);
                if (eachFile) {
                    for (const auto& file : OldOrNewEach(ReadDatabase(folder), oldImage, newImage))
                        EXPECT_TRUE(file.second == "old" || file.second == "new") << file.first;
                } else {
                    EXPECT_NE(Whole(ReadDatabase(folder)), "mixed");
                }
            }
        }
        EXPECT_GT(refused, 0);
    }
    platform::SetDiskSpaceSource(nullptr);
}

// A folder of the card swapped with a link off the card, again and again on another thread, while
// saves run: whatever each save answers, nothing off the card is written, renamed, removed or
// given another access, and the card reads back whole.
TEST_F(CardSaveTest, AFolderSwappedForALinkWhileSavesRunLeadsNowhereOffTheCard) {
    const std::string db = environment.DatabaseFolder();
    const std::string outside = environment.Dir().File("outside/");
    CSongX* alpha = document.GetSong(0).get();
    // The song folder comes with the first save of an icon file; the swaps need it in place even
    // when every save beside them was refused.
    for (int slot = 0; slot < 3; ++slot) document.MarkChanged(document.GetSong(slot).get());
    document.SetModified(1);
    ASSERT_TRUE(document.Save());
    ASSERT_TRUE(fs::is_directory(db + "000"));
    // Both ways of a save: the whole new set beside the old one, and one file at a time on a card
    // too full for a new set.
    cardtest::CFixedDiskSpace tooFull;
    tooFull.figures.freeBytes = 2 * 1048576;
    for (const bool eachFile : {false, true})
        for (const std::string folder : {"DB", "000"}) {
            SCOPED_TRACE(folder + (eachFile ? ", too full for a new set" : ""));
            platform::SetDiskSpaceSource(eachFile ? &tooFull : nullptr);
            const std::string real = folder == "DB" ? db.substr(0, db.size() - 1) : db + folder;
            const std::string link = fs::path(real).parent_path().string() + "/LINK";
            // What the link leads to looks like the folder: a copy of it, its files the user's own.
            fs::remove_all(outside);
            fs::create_directories(outside);
            fs::copy(real, outside + folder, fs::copy_options::recursive);
            for (const std::string& file : cardtest::FilesBelow(outside))
                fs::permissions(outside + file, fs::perms(0640));
            fs::create_directory_symlink(outside + folder, link);
            const auto before = EntriesBelow(outside);
            std::atomic<bool> stop{false};
            std::atomic<int> swaps{0};
            std::thread swapper([&] {
                while (!stop) {
                    if (renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            });
            int saves = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            for (; saves < 60 && std::chrono::steady_clock::now() < until; ++saves) {
                // Every save writes lists and icon files.
                alpha->SetAlbum("Album " + std::to_string(saves));
                for (int slot = 0; slot < 3; ++slot) {
                    document.GetSong(slot)->SetTitle("Title " + std::to_string(saves));
                    document.MarkChanged(document.GetSong(slot).get());
                }
                document.SetModified(1);
                document.Save();
            }
            stop = true;
            swapper.join();
            if (swaps % 2 != 0) {
                ASSERT_EQ(renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
            }
            if (swaps == 0) GTEST_SKIP() << "this file system cannot exchange names";
            platform::SetDiskSpaceSource(nullptr);
            EXPECT_EQ(EntriesBelow(outside), before) << swaps << " swaps during " << saves << " saves";
            fs::remove(link);
            document.Reset();
            environment.Connect();
            EXPECT_TRUE(document.ReadFromUnit(true));
            alpha = document.GetSong(0).get();
        }
}

// A FAT32 card through FUSE answers statfs with 0 blocks: its space tells nothing, and a save
// takes the new-set way, which never writes a file in place. (Written in place there, every save
// would empty the database files, as the driver takes no write into a file it emptied, and the next
// connect would refuse the card.)
TEST_F(CardSaveTest, AFat32CardThatTellsNoSpaceIsSavedWhole) {
    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    const std::string mount = environment.Dir().File("fat");
    fs::create_directories(mount);
    gbxtest::CFatImage image(environment.Dir().File("card.img"), "QM-3", "64M", 32);
    ASSERT_TRUE(image.IsMade());
    if (image.Mount(mount) != 0) GTEST_SKIP() << "fusefat cannot mount here";
    document.SetCardRoot(CDocX::MakeCardRoot(mount));
    const std::string db = mount + "/CORVANE/QM/DB/";
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save == 0 ? "a new database" : "over the database");
        document.SetModified(1);
        EXPECT_TRUE(document.Save());
        EXPECT_EQ(ReadDatabase(db), newImage);
        EXPECT_EQ(FileNames(db), kSevenFiles);
    }
    document.Reset();
    document.SetCardRoot(CDocX::MakeCardRoot(mount));
    EXPECT_TRUE(document.ReadFromUnit(true));
    EXPECT_EQ(document.GetSong(0)->GetAlbum(), "Second");
    document.Reset();
}

}  // namespace
