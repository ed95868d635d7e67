// The reader of the files the program keeps: only a regular file within its bound is read; a folder,
// a FIFO, a device behind a link or a file beyond the bound reads as damaged at once, in bounded
// memory; nothing there reads as missing.
#include "platform/system/StoredFile.h"

#include "tests/support/BoundedRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using platform::StoredFileState;

constexpr std::size_t kBound = 100;

struct Case {
    const char* name;
    std::function<void(const gbxtest::TempDir&, const std::string& path)> make;
    StoredFileState state;
    std::string text;  // what a Read gives
};

std::string Bytes(std::size_t n) { return std::string(n, 'x'); }

const Case kCases[] = {
    {"RegularFile", [](auto&, auto& path) { gbxtest::WriteText(path, "[Option]\nSaveMemory=1\n"); },
     StoredFileState::Read, "[Option]\nSaveMemory=1\n"},
    {"EmptyFile", [](auto&, auto& path) { gbxtest::WriteText(path, ""); }, StoredFileState::Read, ""},
    {"FileOfExactlyTheBound", [](auto&, auto& path) { gbxtest::WriteText(path, Bytes(kBound)); }, StoredFileState::Read,
     Bytes(kBound)},
    {"FileOneByteBeyondTheBound", [](auto&, auto& path) { gbxtest::WriteText(path, Bytes(kBound + 1)); },
     StoredFileState::Damaged, ""},
    {"LinkToARegularFile",
     [](auto& dir, auto& path) {
         gbxtest::WriteText(dir.File("target"), "kept elsewhere");
         fs::create_symlink(dir.File("target"), path);
     },
     StoredFileState::Read, "kept elsewhere"},
    {"Nothing", [](auto&, auto&) {}, StoredFileState::Missing, ""},
    {"DanglingLink", [](auto& dir, auto& path) { fs::create_symlink(dir.File("gone"), path); },
     StoredFileState::Missing, ""},
    {"Folder", [](auto&, auto& path) { fs::create_directory(path); }, StoredFileState::Damaged, ""},
    {"FifoWithoutAWriter", [](auto&, auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     StoredFileState::Damaged, ""},
    {"LinkToDevZero", [](auto&, auto& path) { fs::create_symlink("/dev/zero", path); }, StoredFileState::Damaged, ""},
    {"LinkLoop", [](auto&, auto& path) { fs::create_symlink(path, path); }, StoredFileState::Damaged, ""},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StoredFileTest : public ::testing::TestWithParam<Case> {};

TEST_P(StoredFileTest, OnlyARegularFileWithinItsBoundIsRead) {
    const Case& c = GetParam();
    gbxtest::TempDir dir;
    const std::string path = dir.File("stored");
    c.make(dir, path);
    const gbxtest::BoundedRunResult run = gbxtest::RunBounded([&] {
        std::string text = "left over";
        const StoredFileState state = platform::ReadStoredFile(path, kBound, text);
        if (state != c.state) return 10 + static_cast<int>(state);
        return text == c.text ? 0 : 1;
    });
    EXPECT_TRUE(run.Succeeded()) << run.Describe() << " (10 + state: a state other than expected; 1: other text)";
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

}  // namespace
