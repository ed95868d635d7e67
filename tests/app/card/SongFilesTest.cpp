// The files that songs name: a file of another song is found under any name FAT could give it,
// and only the files that could be it are looked at, however many songs share its folder.
#include "app/card/SongFiles.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char kDrive[] = "/media/user/QM-3";
const char kFolder[] = "/CORVANE/QM/DB/000/";

// Songs as records alone, each naming its audio file below the card's root.
class CRecords : public ISongLists {
public:
    int Add(const std::string& path) {
        m_slots.push_back(boost::make_shared<CSongX>());
        m_slots.back()->SetPathFromDevicePath(path);
        return static_cast<int>(m_slots.size()) - 1;
    }
    const CSlotTable& GetSlots() const override { return m_slots; }
    CSlotTable& GetSlots() override { return m_slots; }
    CSongPointer GetSong(int slot) const override {
        return slot >= 0 && static_cast<size_t>(slot) < m_slots.size() ? m_slots[static_cast<size_t>(slot)]
                                                                       : CSongPointer();
    }
    CSongList& GetList(int) override { return m_list; }
    const CSongList& GetList(int) const override { return m_list; }
    void MoveToSongs(CSongX*) override {}
    void MoveToRhythm(CSongX*) override {}
    void MoveToUser(CSongX*) override {}
    int SetBestRank(CSongX*, int) override { return 0; }
    const std::set<CSongX*>& GetChangedSongs() const override { return m_changed; }
    uint64_t GetChangeStamp(const CSongX*) const override { return 0; }

private:
    CSlotTable m_slots;
    CSongList m_list;
    std::set<CSongX*> m_changed;
};

// A card as FAT shows it through the kernel's driver: every name of a file leads to one identity,
// and no file has a second link. Counts what is looked up.
class CFatCard {
public:
    // A file at the path (below the card's root) that no other name leads to.
    void Put(const std::string& path) { m_files[kDrive + path] = ++m_last; }
    // A second name of the file at the path.
    void Alias(const std::string& alias, const std::string& path) { m_files[kDrive + alias] = m_files[kDrive + path]; }
    CLookUpSongFile Look() {
        return [this](const std::string& path, CSongFileLook& look) {
            ++lookups;
            const auto found = m_files.find(path);
            if (found == m_files.end()) return false;
            look.identity.device = 1;
            look.identity.inode = found->second;
            look.linked = false;
            return true;
        };
    }
    int lookups = 0;

private:
    std::map<std::string, uint64_t> m_files;
    uint64_t m_last = 0;
};

// Twenty songs of names that can be no other file's share the folder: a check looks at the path
// and, where FAT could give the names of two songs to one file, at the other song's, never at
// theirs. A check so costs one look or two, not one for every file that the folder's songs name.
TEST(SongFilesTest, OnlyAFileThatCouldBeThePathIsLookedAt) {
    struct {
        const char* checked;
        const char* other;
        bool oneFile;
    } const names[] = {
        // A short name with a tail, either way round, of the hashed kind too, and without one.
        {"/CORVANE/QM/DB/000/Long song name.mp3", "/CORVANE/QM/DB/000/LONGSO~1.MP3", true},
        {"/CORVANE/QM/DB/000/LONGSO~2.MP3", "/CORVANE/QM/DB/000/Long song name.mp3", true},
        {"/CORVANE/QM/DB/000/Long song name.mp3", "/CORVANE/QM/DB/000/LO3F2A~1.MP3", true},
        {"/CORVANE/QM/DB/000/Long song name.mp3", "/CORVANE/QM/DB/000/LONGSONG.MP3", true},
        // Letters a short name cannot hold, and letters outside ASCII.
        {"/CORVANE/QM/DB/000/a+b;c.mpeg", "/CORVANE/QM/DB/000/A_B_C~1.MPE", true},
        {"/CORVANE/QM/DB/000/\xC3\x89t\xC3\xA9 \xC3\xA0 Paris.mp3", "/CORVANE/QM/DB/000/_T_PAR~1.MP3", true},
        // Letters outside ASCII in another case, as exFAT takes them.
        {"/CORVANE/QM/DB/000/\xC3\xA9t\xC3\xA9 song.mp3", "/CORVANE/QM/DB/000/\xC3\x89T\xC3\x89 SONG.MP3", true},
        // A folder's short name; dots and blanks that FAT drops at a name's end.
        {"/CORVANE/QM/DB/Long folder/0001.MP3", "/CORVANE/QM/DB/LONGFO~1/0001.MP3", true},
        {"/CORVANE/QM/DB/000/0001.MP3", "/CORVANE/QM/DB/000/0001.MP3.", true},
        {"/CORVANE/QM/DB/000/0001.MP3 ", "/CORVANE/QM/DB/000/0001.MP3", true},
        // Names FAT never gives one file.
        {"/CORVANE/QM/DB/000/Long song name.mp3", "/CORVANE/QM/DB/000/LONGSO~1.WAV", false},
        {"/CORVANE/QM/DB/000/Long song name.mp3", "/CORVANE/QM/DB/000/SONGNA~1.MP3", false},
        {"/CORVANE/QM/DB/000/Long song name.mp3", "/CORVANE/QM/DB/000/Long song name 2.mp3", false},
        {"/CORVANE/QM/DB/000/0001.MP3", "/CORVANE/QM/DB/000/LONGSO~1.MP3", false},
        {"/CORVANE/QM/DB/000/0001.MP3", "/CORVANE/QM/DB/001/0001.MP3", false},
    };
    for (const auto& row : names) {
        SCOPED_TRACE(std::string(row.checked) + " and " + row.other);
        CRecords records;
        CFatCard card;
        const int checked = records.Add(row.checked);
        const int other = records.Add(row.other);
        card.Put(row.checked);
        if (row.oneFile)
            card.Alias(row.other, row.checked);
        else
            card.Put(row.other);
        for (int slot = 10; slot < 30; ++slot) {
            char name[32];
            std::snprintf(name, sizeof name, "%04d", slot);
            records.Add(std::string(kFolder) + name + ".Q3R");
            for (const char* extension : {".Q3R", ".Q3I"}) card.Put(std::string(kFolder) + name + extension);
        }
        const CSongFiles files(records, kDrive, card.Look());
        EXPECT_EQ(files.IsAnotherSongsFile(kDrive + std::string(row.checked), checked), row.oneFile);
        EXPECT_EQ(card.lookups, row.oneFile ? 2 : 1);
        // Once the other song is gone, the file is nobody else's.
        records.GetSong(other)->Clear();
        EXPECT_FALSE(files.IsAnotherSongsFile(kDrive + std::string(row.checked), checked));
    }
}

// A deletion of many songs on a card of many: their records cleared, each of their files is
// checked and only that file is looked at, on a real folder too.
TEST(SongFilesTest, ADeletionLooksOnlyAtTheFilesItRemoves) {
    gbxtest::TempDir card;
    CRecords records;
    for (int slot = 0; slot < 300; ++slot) {
        char path[64];
        std::snprintf(path, sizeof path, "/CORVANE/QM/DB/%03d/%04d.Q3R", slot / 100, slot);
        records.Add(path);
        for (const char* extension : {".Q3R", ".Q3I"}) {
            const std::string file = card.Path() + std::string(path).replace(23, 4, extension);
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            gbxtest::WriteText(file, extension);
        }
    }
    int lookups = 0;
    const CSongFiles files(records, card.Path(), [&lookups](const std::string& path, CSongFileLook& look) {
        ++lookups;
        return LookUpSongFile(path, look);
    });
    std::vector<std::string> removed;
    for (int slot = 5; slot < 300; slot += 10) {
        const std::string path = card.Path() + records.GetSong(slot)->GetPath();
        for (const char* extension : {".Q3R", ".Q3I", ".Q3S"})
            removed.push_back(path.substr(0, path.size() - 4) + extension);
        records.GetSong(slot)->Clear();
    }
    for (const std::string& path : removed) EXPECT_FALSE(files.IsAnotherSongsFile(path, -1)) << path;
    EXPECT_EQ(lookups, static_cast<int>(removed.size()));
}

// A look at a path that fails tells nothing of what is there: the path may be another song's file,
// and the check says so, whether the look that failed is at the path itself or at the other song's
// file that FAT could make of it. Only a look that finds nothing clears it.
TEST(SongFilesTest, APathThatCannotBeLookedAtMayBeAnotherSongsFile) {
    const std::string checked = std::string(kFolder) + "Long song name.mp3";
    const std::string other = std::string(kFolder) + "LONGSO~1.MP3";
    enum EAnswer { FOUND, NOTHING, FAILS };
    const struct {
        const char* what;
        EAnswer atPath, atOther;  // what a look answers there
        bool another;
    } cases[] = {
        {"the look at the path fails", FAILS, FOUND, true},
        {"the look at the path fails, the other's file missing", FAILS, NOTHING, true},
        {"nothing at the path", NOTHING, FOUND, false},
        {"the path is found, the look at the other's file fails", FOUND, FAILS, true},
        {"the path is found, nothing at the other's", FOUND, NOTHING, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRecords records;
        const int slot = records.Add(checked);
        records.Add(other);
        const auto answer = [&](EAnswer what, uint64_t inode, CSongFileLook& look) {
            look.failed = what == FAILS;
            look.identity.device = 1;
            look.identity.inode = inode;
            return what == FOUND;
        };
        // The two names would lead to one file where both are found.
        const CSongFiles files(records, kDrive, [&](const std::string& path, CSongFileLook& look) {
            if (path == kDrive + checked) return answer(c.atPath, 7, look);
            if (path == kDrive + other) return answer(c.atOther, 7, look);
            return answer(NOTHING, 0, look);
        });
        EXPECT_EQ(files.IsAnotherSongsFile(kDrive + checked, slot), c.another);
    }
}

// The real look: only ENOENT, ENOTDIR and a name no file can have say that nothing is there; a path
// that cannot be looked at (a link that leads round to itself, as a folder without search permission
// would answer to another user than root) is a failure.
TEST(SongFilesTest, LookUpSongFileTellsNothingThereFromALookThatFailed) {
    gbxtest::TempDir card;
    const std::string folder = card.Path() + kFolder;
    std::filesystem::create_directories(folder);
    gbxtest::WriteText(folder + "0000.MP3", "audio");
    std::filesystem::create_symlink(folder + "LOOPB.MP3", folder + "LOOPA.MP3");
    std::filesystem::create_symlink(folder + "LOOPA.MP3", folder + "LOOPB.MP3");
    const struct {
        const char* what;
        std::string path;
        bool found, failed;
    } cases[] = {
        {"a file", folder + "0000.MP3", true, false},
        {"nothing there", folder + "0001.MP3", false, false},
        {"below a file", folder + "0000.MP3/0001.MP3", false, false},
        {"a name of 300 bytes", folder + std::string(300, 'N') + ".MP3", false, false},
        {"a link round to itself", folder + "LOOPA.MP3", false, true},
        {"below a link round to itself", folder + "LOOPA.MP3/0001.MP3", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSongFileLook look;
        look.failed = !c.failed;  // each look says it anew
        EXPECT_EQ(LookUpSongFile(c.path, look), c.found);
        EXPECT_EQ(look.failed, c.failed);
        // The path's own song and another's, of a name that cannot be the path's file: only a path
        // that cannot be looked at may still be that song's.
        CRecords records;
        const int slot = records.Add(c.path.substr(card.Path().size()));
        records.Add(std::string(kFolder) + "0002.MP3");
        const CSongFiles files(records, card.Path());
        EXPECT_EQ(files.IsAnotherSongsFile(c.path, slot), c.failed);
    }
}

}  // namespace
