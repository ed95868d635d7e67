// The reader and writer of the files the program keeps: a regular file is read up to its bound (of a
// longer one, the lines within it); a folder, a FIFO or a device behind a link reads as damaged at
// once, in bounded memory, with what it is; nothing there reads as missing. A file is replaced whole
// or not at all, and what a killed writer left beside it goes at a later sweep, unless it is not the
// user's own regular file of the program's own form or a running program holds it.
#include "platform/system/StoredFile.h"

#include "tests/support/BoundedRun.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/StoredFileDamage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;
using platform::StoredFileState;

constexpr std::size_t kBound = 100;
// Another user's id, for files that the suite (run as root) makes on that user's behalf.
constexpr uid_t kOtherUser = 4242;

struct Case {
    const char* name;
    std::function<void(const gbxtest::TempDir&, const std::string& path)> make;
    StoredFileState state;
    std::string text;  // what a Read or Cut gives
    std::string why;   // how a Damaged begins
};

std::string Bytes(std::size_t n) { return std::string(n, 'x'); }
// Lines of ten bytes, the last ending at byte n.
std::string Lines(std::size_t n) {
    std::string text;
    while (text.size() + 10 <= n) text += "123456789\n";
    return text;
}

std::function<void(const gbxtest::TempDir&, const std::string&)> Damage(gbxtest::StoredFileDamage damage) {
    return [damage](auto&, auto& path) { ASSERT_TRUE(gbxtest::MakeStoredFileDamage(damage, path)); };
}

const Case kCases[] = {
    {"RegularFile", [](auto&, auto& path) { gbxtest::WriteText(path, "[Option]\nSaveMemory=1\n"); },
     StoredFileState::Read, "[Option]\nSaveMemory=1\n", ""},
    {"EmptyFile", [](auto&, auto& path) { gbxtest::WriteText(path, ""); }, StoredFileState::Read, "", ""},
    {"FileOfExactlyTheBound", [](auto&, auto& path) { gbxtest::WriteText(path, Bytes(kBound)); }, StoredFileState::Read,
     Bytes(kBound), ""},
    {"FileOneByteBeyondTheBound", [](auto&, auto& path) { gbxtest::WriteText(path, Lines(kBound) + "\n"); },
     StoredFileState::Cut, Lines(kBound), ""},
    {"LineCutByTheBound", [](auto&, auto& path) { gbxtest::WriteText(path, Lines(kBound - 5) + "the line cut\n"); },
     StoredFileState::Cut, Lines(kBound - 5), ""},
    {"FileFarBeyondTheBoundWithoutALineEnd", [](auto&, auto& path) { gbxtest::WriteText(path, Bytes(kBound * 100)); },
     StoredFileState::Cut, "", ""},
    {"LinkToARegularFile",
     [](auto& dir, auto& path) {
         gbxtest::WriteText(dir.File("target"), "kept elsewhere");
         fs::create_symlink(dir.File("target"), path);
     },
     StoredFileState::Read, "kept elsewhere", ""},
    {"Nothing", [](auto&, auto&) {}, StoredFileState::Missing, "", ""},
    {"DanglingLink", [](auto& dir, auto& path) { fs::create_symlink(dir.File("gone"), path); },
     StoredFileState::Missing, "", ""},
    {"Folder", Damage(gbxtest::StoredFileDamage::Folder), StoredFileState::Damaged, "", "is a folder"},
    {"FifoWithoutAWriter", Damage(gbxtest::StoredFileDamage::Fifo), StoredFileState::Damaged, "", "is a FIFO"},
    {"LinkToDevZero", Damage(gbxtest::StoredFileDamage::LinkToDevZero), StoredFileState::Damaged, "",
     "is a link to a device"},
    {"LinkLoop", [](auto&, auto& path) { fs::create_symlink(path, path); }, StoredFileState::Damaged, "",
     "cannot be read: "},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StoredFileTest : public ::testing::TestWithParam<Case> {};

TEST_P(StoredFileTest, ARegularFileIsReadWithinItsBoundAndAnythingElseIsToldAtOnce) {
    const Case& c = GetParam();
    gbxtest::TempDir dir;
    const std::string path = dir.File("stored");
    c.make(dir, path);
    const gbxtest::BoundedRunResult run = gbxtest::RunBounded([&] {
        std::string text = "left over", why;
        const StoredFileState state = platform::ReadStoredFile(path, kBound, text, &why);
        if (state != c.state) return 10 + static_cast<int>(state);
        if (text != c.text) return 1;
        return why.rfind(c.why, 0) == 0 && (c.why.empty() || why.size() >= c.why.size()) ? 0 : 2;
    });
    EXPECT_TRUE(run.Succeeded()) << run.Describe()
                                 << " (10 + state: a state other than expected; 1: other text; 2: another reason)";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, StoredFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(StoredFileFolderTest, AFileBelowSomethingThatIsNotAFolderIsMissing) {
    gbxtest::TempDir dir;
    gbxtest::WriteText(dir.File("file"), "x");
    std::string text;
    EXPECT_EQ(platform::ReadStoredFile(dir.File("file/stored"), kBound, text), StoredFileState::Missing);
    EXPECT_EQ(platform::ReadStoredFile(dir.File("absent/stored"), kBound, text), StoredFileState::Missing);
}

// An open file is read from its start, whatever its position, and keeps its position.
TEST(StoredDescriptorTest, IsReadFromItsStartAndKeepsItsPosition) {
    gbxtest::TempDir dir;
    gbxtest::WriteText(dir.File("stored"), Lines(kBound) + "beyond\n");
    const int fd = ::open(dir.File("stored").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
    std::string text;
    EXPECT_EQ(platform::ReadStoredDescriptor(fd, kBound, text), StoredFileState::Cut);
    EXPECT_EQ(text, Lines(kBound));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 7);
    EXPECT_EQ(platform::ReadStoredDescriptor(fd, 2 * kBound, text), StoredFileState::Read);
    EXPECT_EQ(text, Lines(kBound) + "beyond\n");
    ::close(fd);
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A replacement is whole: the file takes the new bytes, keeps no temporary name beside it, and a
// folder in its place stays as it was.
TEST(ReplaceStoredFileTest, ReplacesAFileOrALinkWholeAndNeverAFolder) {
    gbxtest::TempDir dir;
    const std::string path = dir.File("stored");
    ASSERT_TRUE(platform::ReplaceStoredFile(path, "first\n", 0640));
    EXPECT_EQ(gbxtest::ReadBytes(path).size(), 6u);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
    ASSERT_TRUE(platform::ReplaceStoredFile(path, std::string(1 << 20, 'y'), 0600));
    EXPECT_EQ(gbxtest::ReadBytes(path), std::vector<uint8_t>(1 << 20, 'y'));

    const std::string link = dir.File("link");
    ASSERT_TRUE(gbxtest::MakeStoredFileDamage(gbxtest::StoredFileDamage::LinkToDevZero, link));
    ASSERT_TRUE(platform::ReplaceStoredFile(link, "in its place\n", 0600));
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::regular);

    const std::string folder = dir.File("folder");
    ASSERT_TRUE(gbxtest::MakeStoredFileDamage(gbxtest::StoredFileDamage::Folder, folder));
    EXPECT_FALSE(platform::ReplaceStoredFile(folder, "never\n", 0600));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"stored", "link", "folder"})) << "no temporary file left";
}

// What may stand beside a stored file, and whether a sweep takes it.
struct Beside {
    const char* what;
    std::string name;
    std::function<void(const std::string& path)> make;  // a regular file when not given
    std::optional<gbxtest::Hold> hold;                  // held by another running program
    bool goes;
};

bool ExistsAt(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// Beside a stored file stand files of other programs (a backup, a file held open, one under a POSIX
// lock, rsync's file in progress) and the program's own temporary files: only those of exactly the
// program's form whose writer was killed go, and of these only the user's own regular files that no
// one holds. A name of another form stays, whoever holds it. The sweep of one file takes only that
// file's; the sweep of a folder (one that exports were written into) takes those of every file.
class StoredFileLeftoversTest : public ::testing::TestWithParam<bool> {};

TEST_P(StoredFileLeftoversTest, OnlyTheProgramsOwnLeftoversOfAKilledWriterGo) {
    const bool wholeFolder = GetParam();
    gbxtest::TempDir dir;
    const std::string file = "Gigbox Setlister.ini";
    const std::string path = dir.File(file);
    gbxtest::WriteText(path, "[Option]\nSaveMemory=0\n");
    const pid_t killed = gbxtest::EndedProcessId();
    const pid_t running = ::getppid();  // the process that started the suite runs for as long as it does
    const auto ours = [&](pid_t writer, const char* suffix) {
        return gbxtest::StoredTemporaryName(file, writer, suffix);
    };
    const auto empty = [](const std::string& at) { gbxtest::WriteText(at, ""); };
    const auto othersFile = [](const std::string& at) {
        gbxtest::WriteText(at, "another user's");
        ASSERT_EQ(::chown(at.c_str(), kOtherUser, kOtherUser), 0) << "the suite runs as root";
    };
    const auto link = [&](const std::string& at) {
        gbxtest::WriteText(dir.File("target"), "the link's target");
        fs::create_symlink(dir.File("target"), at);
    };
    const auto fifo = [](const std::string& at) {
        ASSERT_TRUE(gbxtest::MakeStoredFileDamage(gbxtest::StoredFileDamage::Fifo, at));
    };
    using gbxtest::Hold;
    const std::vector<Beside> beside = {
        {"a hidden backup", "." + file + ".backup", nullptr, std::nullopt, false},
        {"a file another program holds open", "." + file + ".Open00", nullptr, Hold::Open, false},
        {"a file under another program's POSIX lock", "." + file + ".Lock00", nullptr, Hold::PosixLock, false},
        {"rsync's file in progress", "." + file + ".Xy7Qz1", nullptr, Hold::Open, false},
        {"a file of rsync's form that no one holds", "." + file + ".a1B2c3", nullptr, std::nullopt, false},
        {"ours, of a killed writer", ours(killed, "a1B2c3"), nullptr, std::nullopt, true},
        {"ours, empty, of a killed writer", ours(killed, "000000"), empty, std::nullopt, true},
        {"ours, of a writer that runs", ours(running, "Run000"), nullptr, std::nullopt, false},
        {"ours, held with flock", ours(killed, "Held00"), nullptr, Hold::Flock, false},
        {"ours, under a POSIX lock", ours(killed, "Lock00"), nullptr, Hold::PosixLock, false},
        {"ours, another user's", ours(killed, "Other0"), othersFile, std::nullopt, false},
        {"ours, a link", ours(killed, "Link00"), link, std::nullopt, false},
        {"ours, a FIFO", ours(killed, "Fifo00"), fifo, std::nullopt, false},
        {"a leading zero in the id",
         ".Gigbox Setlister.ini.___GBX_TEMPORARY_FILE___0" + std::to_string(killed) + "___a1B2c3", nullptr,
         std::nullopt, false},
        {"no id", ".Gigbox Setlister.ini.___GBX_TEMPORARY_FILE______a1B2c3", nullptr, std::nullopt, false},
        {"seven letters", ours(killed, "a1B2c3d"), nullptr, std::nullopt, false},
        {"another file's", gbxtest::StoredTemporaryName("Other Program.ini", killed, "a1B2c3"), nullptr, std::nullopt,
         wholeFolder},
        {"an export's, of a killed writer", gbxtest::StoredTemporaryName("0005.WAV", killed, "Exp000"), nullptr,
         std::nullopt, wholeFolder},
        {"an export's, of a writer that runs", gbxtest::StoredTemporaryName("0005.WAV", running, "Exp001"), nullptr,
         std::nullopt, false},
        {"the mark after no name", "..___GBX_TEMPORARY_FILE___" + std::to_string(killed) + "___a1B2c3", nullptr,
         std::nullopt, false},
        {"the mark without the dot before it",
         "." + file + "___GBX_TEMPORARY_FILE___" + std::to_string(killed) + "___a1B2c3", nullptr, std::nullopt, false},
        {"the mark in small letters",
         ".Gigbox Setlister.ini.___gbx_temporary_file___" + std::to_string(killed) + "___a1B2c3", nullptr, std::nullopt,
         false},
    };
    std::vector<std::pair<std::string, Hold>> held;
    for (const Beside& b : beside) {
        const std::string at = dir.File(b.name);
        if (b.make)
            b.make(at);
        else
            gbxtest::WriteText(at, "part of a file");
        if (b.hold) held.emplace_back(at, *b.hold);
    }
    const gbxtest::HeldByAnotherProcess other(held);
    ASSERT_TRUE(other.IsHolding());

    const gbxtest::BoundedRunResult run = gbxtest::RunBounded([&] {
        return wholeFolder ? platform::RemoveStoredFileLeftoversIn(dir.Path())
                           : platform::RemoveStoredFileLeftovers(path);
    });

    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(run.exitCode, wholeFolder ? 4 : 2) << "the leftovers of killed writers";
    for (const Beside& b : beside) EXPECT_EQ(ExistsAt(dir.File(b.name)), !b.goes) << b.what;
    EXPECT_TRUE(ExistsAt(path));
    EXPECT_EQ(gbxtest::ReadBytes(dir.File("target")).size(), 17u);
}

INSTANTIATE_TEST_SUITE_P(Sweep, StoredFileLeftoversTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OfAFolder" : "OfAFile";
                         });

// A writer names its temporary file in the program's form, with its own id.
TEST(StoredFileTemporaryTest, AWritersTemporaryFileHasTheProgramsFormAndItsId) {
    gbxtest::TempDir dir;
    std::string temporary;
    const int fd = platform::CreateHeldTemporary(dir.File("genre_list.txt"), 0600, temporary);
    ASSERT_GE(fd, 0);
    const std::string name = fs::path(temporary).filename().string();
    const std::string stem = gbxtest::StoredTemporaryName("genre_list.txt", ::getpid(), "");
    EXPECT_EQ(name.rfind(stem, 0), 0u) << name;
    EXPECT_EQ(name.size(), stem.size() + 6) << name;
    ::close(fd);
}

// A temporary file of the work folder is held while it is used, so that a sweep leaves it, and goes
// at its end; one that another program holds is never removed.
TEST(HeldTemporaryFileTest, IsHeldWhileUsedAndRemovedAfter) {
    gbxtest::TempDir dir;
    const std::string mark = "___TEMPORARY_VOXA_FILE___";
    const std::string path = dir.File(platform::OwnTemporaryName(mark, "0001.Q3R"));
    const platform::OwnTemporaryNames isOurs = [&mark](const std::string& name, pid_t& writer) {
        std::string rest;
        return platform::ParseOwnTemporaryName(name, mark, writer, rest);
    };
    {
        const platform::HeldTemporaryFile file(path);
        ASSERT_TRUE(file.IsHeld());
        gbxtest::WriteText(path, "written by a conversion");  // by name, as the conversions write
        EXPECT_EQ(platform::RemoveLeftovers(dir.Path(), isOurs), 0);
        EXPECT_TRUE(fs::exists(path)) << "held";
    }
    EXPECT_FALSE(fs::exists(path)) << "removed at its end";

    // A leftover by that name is taken over, and goes at the end too.
    gbxtest::WriteText(path, "left by a killed run");
    { const platform::HeldTemporaryFile file(path); }
    EXPECT_FALSE(fs::exists(path));

    // Held by another program: not held here, and left to that program.
    gbxtest::WriteText(path, "another program's");
    {
        const gbxtest::HeldByAnotherProcess other({{path, gbxtest::Hold::Flock}});
        ASSERT_TRUE(other.IsHolding());
        {
            const platform::HeldTemporaryFile file(path);
            EXPECT_FALSE(file.IsHeld());
        }
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_EQ(platform::RemoveLeftovers(dir.Path(), isOurs), 0) << "its writer, this process, still runs";
    const std::string killed = dir.File(mark + std::to_string(gbxtest::EndedProcessId()) + "___0001.Q3R");
    fs::rename(path, killed);
    EXPECT_EQ(platform::RemoveLeftovers(dir.Path(), isOurs), 1) << "its writer no longer runs";
}

// Fresh private folders that killed runs left in a shared folder: the user's own and private only,
// never through a link, never one that a running program holds; emptied of the program's leftovers
// and removed when nothing else is in them.
TEST(LeftoverFoldersTest, OnlyTheUsersOwnPrivateUnheldFoldersAreEmptiedAndRemoved) {
    gbxtest::TempDir dir;
    const std::string mark = "___TEMPORARY_VOXA_FILE___";
    const std::string leftover = mark + std::to_string(gbxtest::EndedProcessId()) + "___0004.Q3R";
    const auto isOurFolder = [](const std::string& name) { return name.rfind("work-", 0) == 0 && name.size() == 11; };
    const platform::OwnTemporaryNames isOurFile = [&mark](const std::string& name, pid_t& writer) {
        std::string rest;
        return platform::ParseOwnTemporaryName(name, mark, writer, rest);
    };
    const auto folder = [&](const char* name, mode_t mode, std::vector<std::string> files) {
        const std::string at = dir.File(name);
        EXPECT_EQ(::mkdir(at.c_str(), 0700), 0) << name;
        for (const std::string& file : files) gbxtest::WriteText(at + "/" + file, "part of a file");
        EXPECT_EQ(::chmod(at.c_str(), mode), 0);
        return at;
    };
    const std::string empty = folder("work-Empty0", 0700, {});
    const std::string killed = folder("work-Kill00", 0700, {leftover});
    const std::string mixed = folder("work-Mixed0", 0700, {leftover, "notes.txt"});
    const std::string running = folder("work-Held00", 0700, {leftover});
    const std::string others = folder("work-Other0", 0700, {leftover});
    ASSERT_EQ(::chown(others.c_str(), kOtherUser, kOtherUser), 0) << "the suite runs as root";
    const std::string open = folder("work-Open00", 0755, {leftover});
    const std::string target = folder("elsewhere", 0700, {leftover});
    fs::create_directory_symlink(target, dir.File("work-Link00"));
    gbxtest::WriteText(dir.File("work-File00"), "a file of that name");
    const std::string ownHeld = platform::MakeHeldFolder(dir.File("work-XXXXXX"));
    ASSERT_FALSE(ownHeld.empty());
    gbxtest::WriteText(ownHeld + "/" + leftover, "this process's folder");
    const gbxtest::HeldByAnotherProcess other({{running, gbxtest::Hold::Flock}});
    ASSERT_TRUE(other.IsHolding());

    EXPECT_EQ(platform::RemoveLeftoverFolders(dir.Path(), isOurFolder, isOurFile), 2);

    for (const std::string& gone : {empty, killed, mixed + "/" + leftover}) EXPECT_FALSE(ExistsAt(gone)) << gone;
    EXPECT_TRUE(ExistsAt(mixed + "/notes.txt"));
    for (const std::string& kept : {running, others, open, target, ownHeld})
        EXPECT_TRUE(ExistsAt(kept + "/" + leftover)) << kept;
    EXPECT_TRUE(fs::is_symlink(dir.File("work-Link00")));
    EXPECT_TRUE(ExistsAt(dir.File("work-File00")));
    EXPECT_TRUE(platform::IsHeldFolder(ownHeld));
}

// A held folder is this process's own only while it stands at its name.
TEST(LeftoverFoldersTest, AHeldFolderTakenAwayIsNoLongerHeld) {
    gbxtest::TempDir dir;
    const std::string held = platform::MakeHeldFolder(dir.File("work-XXXXXX"));
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(fs::status(held).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(platform::IsHeldFolder(held));
    EXPECT_FALSE(platform::IsHeldFolder(dir.File("work-000000")));
    fs::remove(held);
    ASSERT_EQ(::mkdir(held.c_str(), 0700), 0);
    EXPECT_FALSE(platform::IsHeldFolder(held)) << "another folder at its name";
}

}  // namespace
