// The card's file operations as the card code asks them: how a whole file of the card reads (only
// what says that nothing is there reads as missing), how many folders are synced and how, and
// which file systems are taken to tell two spellings of a name apart.
#include "app/card/CardFileSystem.h"

#include "tests/support/FatImage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Answers a file system type as a test states it (or none), and records every sync.
class CRecordingSyncs : public CCardFileSystem {
public:
    bool FileSystemType(const CCardFolder&, unsigned long& answer) override {
        if (!typeKnown) {
            errno = EIO;
            return false;
        }
        answer = type;
        return true;
    }
    bool SyncFolder(const CCardFolder& folder) override {
        log.push_back("sync " + folder.GetName());
        return folder.GetName() != failingFolder;
    }
    bool SyncFileSystem(const CCardFolder& folder) override {
        log.push_back("syncfs " + folder.GetName());
        return !syncfsFails;
    }

    bool typeKnown = true;
    unsigned long type = 0;
    std::string failingFolder;
    bool syncfsFails = false;
    std::vector<std::string> log;
};

constexpr unsigned long kExt4 = 0xEF53, kVfat = 0x4D44, kExfat = 0x2011BAB0, kFuse = 0x65735546;

class CardFileSystemTest : public ::testing::Test {
protected:
    void TearDown() override { SetCardFileSystem(nullptr); }
    gbxtest::TempDir dir;
};

// Many folders on a file system that one call syncs whole: that call, then one folder's sync, which
// has the device flush its write cache (vfat's syncfs does not ask it). Through FUSE (whose daemon
// syncfs does not reach), where the type cannot be told, or for a few folders: each folder.
TEST_F(CardFileSystemTest, SyncFoldersSyncsTheFileSystemOnceOnlyWhereThatReachesTheCard) {
    enum EWay { EACH, ONCE };
    const struct {
        const char* what;
        size_t folders;
        bool typeKnown;
        unsigned long type;
        std::string failingFolder;
        bool syncfsFails;
        EWay way;
        bool synced;
    } cases[] = {
        {"17 on ext4", 17, true, kExt4, "", false, ONCE, true},
        {"17 on vfat", 17, true, kVfat, "", false, ONCE, true},
        {"40 on exFAT", 40, true, kExfat, "", false, ONCE, true},
        {"17 through FUSE", 17, true, kFuse, "", false, EACH, true},
        {"17 where the type cannot be told", 17, false, 0, "", false, EACH, true},
        {"16 on ext4", 16, true, kExt4, "", false, EACH, true},
        {"1 on vfat", 1, true, kVfat, "", false, EACH, true},
        {"none", 0, true, kExt4, "", false, EACH, true},
        {"17 on ext4, the file system's sync failing", 17, true, kExt4, "", true, ONCE, false},
        {"17 on ext4, the folder's sync failing", 17, true, kExt4, "f00", false, ONCE, false},
        {"17 through FUSE, one sync failing", 17, true, kFuse, "f03", false, EACH, false},
        {"3 on vfat, one sync failing", 3, true, kVfat, "f01", false, EACH, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CCardFolder> opened;
        std::vector<const CCardFolder*> folders;
        std::vector<std::string> each;
        for (size_t i = 0; i < c.folders; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%02zu", i);
            fs::create_directories(dir.File(name));
            opened.push_back(CCardFolder::OpenPath(dir.File(name)));
            ASSERT_TRUE(opened.back().IsOpen());
            each.push_back(std::string("sync ") + name);
        }
        for (const CCardFolder& folder : opened) folders.push_back(&folder);
        CRecordingSyncs card;
        card.typeKnown = c.typeKnown;
        card.type = c.type;
        card.failingFolder = c.failingFolder;
        card.syncfsFails = c.syncfsFails;
        SetCardFileSystem(&card);
        const bool synced = cardsteps::SyncFolders(folders);
        SetCardFileSystem(nullptr);
        EXPECT_EQ(synced, c.synced);
        // A failed syncfs tells nothing: the folder's sync after it would not make the card whole.
        const std::vector<std::string> once =
            c.syncfsFails ? std::vector<std::string>{"syncfs f00"} : std::vector<std::string>{"syncfs f00", "sync f00"};
        EXPECT_EQ(card.log, c.way == ONCE ? once : each);
    }
}

// Only the file systems known to tell "a" from "A" are taken to; FAT, exFAT, FUSE (a FAT card
// through it), any other and one whose type cannot be told fold letter case. The whole file system
// is synced at once anywhere but through FUSE and where the type cannot be told.
TEST_F(CardFileSystemTest, WhatEachFileSystemTypeIsTakenFor) {
    const struct {
        const char* what;
        bool typeKnown;
        unsigned long type;
        bool tellsCaseApart;
        bool syncsAtOnce;
    } cases[] = {
        {"ext4", true, kExt4, true, true},
        {"btrfs", true, 0x9123683E, true, true},
        {"xfs", true, 0x58465342, true, true},
        {"tmpfs", true, 0x01021994, true, true},
        {"f2fs", true, 0xF2F52010, true, true},
        {"zfs", true, 0x2FC12FC1, true, true},
        {"overlay", true, 0x794C7630, true, true},
        {"nfs", true, 0x6969, true, true},
        {"vfat", true, kVfat, false, true},
        {"exFAT", true, kExfat, false, true},
        {"ntfs3", true, 0x7366746E, false, true},
        {"FUSE", true, kFuse, false, false},
        {"a type of no known file system", true, 0x12345678, false, true},
        {"a type that cannot be told", false, 0, false, false},
    };
    fs::create_directories(dir.File("card"));
    const CCardFolder folder = CCardFolder::OpenPath(dir.File("card"));
    ASSERT_TRUE(folder.IsOpen());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRecordingSyncs card;
        card.typeKnown = c.typeKnown;
        card.type = c.type;
        SetCardFileSystem(&card);
        EXPECT_EQ(cardsteps::TellsCaseApart(folder), c.tellsCaseApart);
        EXPECT_EQ(cardsteps::CanSyncFileSystem(folder), c.syncsAtOnce);
        SetCardFileSystem(nullptr);
    }
}

// Whether two spellings of one name are two files in the folder, told by making them.
bool MakesTwoFilesOfTwoSpellings(const std::string& folder) {
    gbxtest::WriteText(folder + "/spelling", "lower");
    gbxtest::WriteText(folder + "/SPELLING", "upper");
    const bool two = gbxtest::ReadBytes(folder + "/spelling") == std::vector<uint8_t>{'l', 'o', 'w', 'e', 'r'};
    fs::remove(folder + "/spelling");
    fs::remove(folder + "/SPELLING");
    return two;
}

// Against the folder itself: a folder of this machine's disk that tells the spellings apart is taken
// so where its type is known, and a FAT card through FUSE (which folds them) never is, nor synced at
// once.
TEST_F(CardFileSystemTest, TellsCaseApartAgreesWithTheFolder) {
    fs::create_directories(dir.File("disk"));
    const CCardFolder disk = CCardFolder::OpenPath(dir.File("disk"));
    ASSERT_TRUE(disk.IsOpen());
    // Never taken for case-sensitive where it folds case; a case-sensitive type not known reads as
    // folding, which costs a title at most, never a file.
    const bool apart = MakesTwoFilesOfTwoSpellings(dir.File("disk"));
    EXPECT_TRUE(apart || !cardsteps::TellsCaseApart(disk));

    const std::string unusable = gbxtest::CFatImage::WhyUnusable();
    if (!unusable.empty()) GTEST_SKIP() << unusable;
    fs::create_directories(dir.File("fat"));
    gbxtest::CFatImage image(dir.File("card.img"), "QM-3", "8M");
    ASSERT_TRUE(image.IsMade());
    const int mounted = image.Mount(dir.File("fat"));
    if (mounted != 0) GTEST_SKIP() << "fusefat could not mount here (exit " << mounted << ")";
    {
        const CCardFolder fat = CCardFolder::OpenPath(dir.File("fat"));
        ASSERT_TRUE(fat.IsOpen());
        EXPECT_FALSE(MakesTwoFilesOfTwoSpellings(dir.File("fat")));
        EXPECT_FALSE(cardsteps::TellsCaseApart(fat));
        EXPECT_FALSE(cardsteps::CanSyncFileSystem(fat));
    }
}

// Fails the reads of a file by its name where a test says: its open (with an errno), a read of it,
// its status once open, a look at it.
class CReadFaults : public CCardFileSystem {
public:
    int OpenToRead(const CCardFolder& folder, const std::string& name, bool followLink) override {
        if (name == openFails) {
            errno = openError;
            return -1;
        }
        const int fd = CCardFileSystem::OpenToRead(folder, name, followLink);
        if (fd >= 0) m_opened[fd] = name;
        return fd;
    }
    ssize_t Read(int file, const std::string& name, char* data, size_t size) override {
        if (name == readFails) {
            errno = EIO;
            return -1;
        }
        return CCardFileSystem::Read(file, name, data, size);
    }
    bool Status(int fd, struct stat& info, uint64_t* mountId) override {
        const auto found = m_opened.find(fd);
        if (found != m_opened.end() && found->second == statusFails) {
            errno = EIO;
            return false;
        }
        return CCardFileSystem::Status(fd, info, mountId);
    }
    ELook Look(const CCardFolder& folder, const std::string& name, struct stat& info) override {
        if (name == lookFails) {
            errno = EIO;
            return ENTRY_UNKNOWN;
        }
        return CCardFileSystem::Look(folder, name, info);
    }

    std::string openFails;
    int openError = EIO;
    std::string readFails, statusFails, lookFails;

private:
    std::map<int, std::string> m_opened;
};

const char* ReadName(EFileRead read) {
    switch (read) {
        case EFileRead::FILE_READ:
            return "read";
        case EFileRead::FILE_MISSING:
            return "missing";
        case EFileRead::FILE_UNFIT:
            return "unfit";
        case EFileRead::FILE_FAILED:
            return "failed";
    }
    return "?";
}

// Every answer of reading a whole file of the card: only ENOENT (or a name no file can have) is
// missing; what is no regular file of ours is unfit; any call that fails is a failure, which tells
// nothing of what is there, and leaves no bytes.
TEST_F(CardFileSystemTest, ReadCardEntryTellsMissingFromFailed) {
    const std::string folderPath = dir.File("card/");
    fs::create_directories(folderPath + "sub");
    const std::string ten = "ten bytes.";
    gbxtest::WriteText(folderPath + "FILE", ten);
    gbxtest::WriteText(folderPath + "BOUND", std::string(16, 'b'));
    gbxtest::WriteText(folderPath + "LARGE", std::string(17, 'l'));
    gbxtest::WriteText(dir.File("outside"), ten);
    fs::create_symlink(dir.File("outside"), folderPath + "LINK");
    fs::create_symlink(dir.File("none"), folderPath + "DANGLING");
    ASSERT_EQ(mkfifo((folderPath + "FIFO").c_str(), 0600), 0);
    const CCardFolder folder = CCardFolder::OpenPath(folderPath);
    ASSERT_TRUE(folder.IsOpen());
    const CCardFolder closed;
    const struct {
        const char* what;
        const CCardFolder* folder;
        std::string name;
        bool followLink;
        std::function<void(CReadFaults&)> fail;
        EFileRead expected;
    } cases[] = {
        {"a file", &folder, "FILE", false, nullptr, EFileRead::FILE_READ},
        {"a file of the bound", &folder, "BOUND", false, nullptr, EFileRead::FILE_READ},
        {"a file past the bound", &folder, "LARGE", false, nullptr, EFileRead::FILE_UNFIT},
        {"nothing there", &folder, "NONE", false, nullptr, EFileRead::FILE_MISSING},
        {"a name of 300 bytes", &folder, std::string(300, 'N'), false, nullptr, EFileRead::FILE_MISSING},
        {"a link, not followed", &folder, "LINK", false, nullptr, EFileRead::FILE_UNFIT},
        {"a link, followed", &folder, "LINK", true, nullptr, EFileRead::FILE_READ},
        {"a link to nothing, followed", &folder, "DANGLING", true, nullptr, EFileRead::FILE_MISSING},
        {"a FIFO, never waited on", &folder, "FIFO", false, nullptr, EFileRead::FILE_UNFIT},
        {"a folder", &folder, "sub", false, nullptr, EFileRead::FILE_UNFIT},
        {"its open fails with EIO", &folder, "FILE", false, [](CReadFaults& f) { f.openFails = "FILE"; },
         EFileRead::FILE_FAILED},
        {"its open fails with EMFILE", &folder, "FILE", false,
         [](CReadFaults& f) { f.openFails = "FILE", f.openError = EMFILE; }, EFileRead::FILE_FAILED},
        {"its open fails with EACCES", &folder, "FILE", false,
         [](CReadFaults& f) { f.openFails = "FILE", f.openError = EACCES; }, EFileRead::FILE_FAILED},
        {"its open fails with ENOMEM", &folder, "FILE", false,
         [](CReadFaults& f) { f.openFails = "FILE", f.openError = ENOMEM; }, EFileRead::FILE_FAILED},
        {"its read fails", &folder, "FILE", false, [](CReadFaults& f) { f.readFails = "FILE"; },
         EFileRead::FILE_FAILED},
        {"its status fails", &folder, "FILE", false, [](CReadFaults& f) { f.statusFails = "FILE"; },
         EFileRead::FILE_FAILED},
        {"a link whose look fails", &folder, "LINK", false, [](CReadFaults& f) { f.lookFails = "LINK"; },
         EFileRead::FILE_FAILED},
        {"a folder that is not open", &closed, "FILE", false, nullptr, EFileRead::FILE_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CReadFaults card;
        if (c.fail) c.fail(card);
        SetCardFileSystem(&card);
        CFileBytes bytes(5, 'x');
        const EFileRead read = ReadCardEntry(*c.folder, c.name, bytes, 16, c.followLink);
        SetCardFileSystem(nullptr);
        EXPECT_STREQ(ReadName(read), ReadName(c.expected));
        if (read == EFileRead::FILE_READ)
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), gbxtest::ReadBytes(folderPath + c.name));
        else
            EXPECT_TRUE(bytes.empty());
    }
}

}  // namespace
