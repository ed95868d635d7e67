// The reader and writer of the files the program keeps: a regular file is read up to its bound (of a
// longer one, the lines within it); a folder, a FIFO or a device behind a link reads as damaged at
// once, in bounded memory, with what it is; nothing there reads as missing. A file is replaced whole
// or not at all, and what a killed writer left beside it goes at a later sweep, unless it is not the
// user's own regular file or a running writer holds it.
#include "platform/system/StoredFile.h"

#include "tests/support/BoundedRun.h"
#include "tests/support/StoredFileDamage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

// What a writer killed in the middle of a replacement left beside the file goes at the next sweep;
// the user's own regular files of that name only, and none that a running writer holds.
TEST(StoredFileLeftoversTest, OnlyTheUsersOwnUnheldTemporaryFilesGo) {
    gbxtest::TempDir dir;
    const std::string path = dir.File("Gigbox Setlister.ini");
    gbxtest::WriteText(path, "[Option]\nSaveMemory=0\n");
    const std::string killed = dir.File(".Gigbox Setlister.ini.a1B2c3");
    const std::string killedEmpty = dir.File(".Gigbox Setlister.ini.000000");
    const std::string held = dir.File(".Gigbox Setlister.ini.Held00");
    const std::string others = dir.File(".Gigbox Setlister.ini.Other0");
    const std::string link = dir.File(".Gigbox Setlister.ini.Link00");
    const std::string fifo = dir.File(".Gigbox Setlister.ini.Fifo00");
    const std::string unlike = dir.File(".Gigbox Setlister.ini.toolong");
    const std::string another = dir.File(".Other Program.ini.a1B2c3");
    for (const std::string& file : {killed, held, others, unlike, another}) gbxtest::WriteText(file, "part");
    gbxtest::WriteText(killedEmpty, "");
    ASSERT_EQ(::chown(others.c_str(), kOtherUser, kOtherUser), 0) << "the suite runs as root";
    gbxtest::WriteText(dir.File("target"), "the link's target");
    fs::create_symlink(dir.File("target"), link);
    ASSERT_TRUE(gbxtest::MakeStoredFileDamage(gbxtest::StoredFileDamage::Fifo, fifo));
    // A writer that runs holds its file.
    const int writer = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

    const gbxtest::BoundedRunResult run =
        gbxtest::RunBounded([&] { return platform::RemoveStoredFileLeftovers(path); });
    ::close(writer);

    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(run.exitCode, 2) << "the two leftovers of a killed writer";
    for (const std::string& gone : {killed, killedEmpty}) EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
    for (const std::string& kept : {path, held, others, link, fifo, unlike, another, dir.File("target")})
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    EXPECT_EQ(gbxtest::ReadBytes(dir.File("target")).size(), 17u);
}

// A temporary file of the work folder is held while it is used, so that a sweep leaves it, and goes
// at its end; one that another program holds is never removed.
TEST(HeldTemporaryFileTest, IsHeldWhileUsedAndRemovedAfter) {
    gbxtest::TempDir dir;
    const std::string path = dir.File("___TEMPORARY_VOXA_FILE___0001.Q3R");
    const auto isOurs = [](const std::string& name) { return name.rfind("___TEMPORARY_", 0) == 0; };
    {
        const platform::HeldTemporaryFile file(path);
        ASSERT_TRUE(file.IsHeld());
        gbxtest::WriteText(path, "written by a conversion");  // by name, as the conversions write
        EXPECT_EQ(platform::RemoveLeftovers(dir.Path(), isOurs), 0);
        EXPECT_TRUE(fs::exists(path)) << "held";
    }
    EXPECT_FALSE(fs::exists(path)) << "removed at its end";

    // A leftover of a killed run by that name is taken over, and goes at the end too.
    gbxtest::WriteText(path, "left by a killed run");
    { const platform::HeldTemporaryFile file(path); }
    EXPECT_FALSE(fs::exists(path));

    // Held by another program: not held here, and left to that program.
    gbxtest::WriteText(path, "another program's");
    const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    {
        const platform::HeldTemporaryFile file(path);
        EXPECT_FALSE(file.IsHeld());
    }
    EXPECT_TRUE(fs::exists(path));
    ::close(other);
    EXPECT_EQ(platform::RemoveLeftovers(dir.Path(), isOurs), 1) << "no one holds it now";
}

}  // namespace
