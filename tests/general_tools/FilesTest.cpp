/*
 * Exercises the GT file helpers against real files in a temporary folder: existence checks, sizes
 * beyond 4 GiB, folder listings, copies with and without widened permissions, permission changes
 * that must not pass through links, link resolution, the program and temporary folders, and
 * starting a file's opener. Each test builds its own fixture, and with it its own
 * gbxtest::TempDir, so nothing made in one test reaches another. The window-buffer test drives an
 * istream over GT::CFileWindowBuffer and a GT::CFileStream through the same steps and compares
 * them after each one. The copy-fallback test runs GT::CopyFileBytes in a forked child whose
 * seccomp filter refuses the kernel's copy calls to that child alone.
 */
#include "general_tools/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Returns the low twelve mode bits (permissions plus setuid, setgid and sticky) of whatever path
// leads to; stat follows links, and when it fails the zeroed struct makes a missing path read as
// mode 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class FilesTest : public ::testing::Test {
protected:
    // Every path in the tests below is built inside this folder through File and Path.
    gbxtest::TempDir dir;
};

TEST_F(FilesTest, ExistenceTests) {
    gbxtest::WriteText(dir.File("a.wav"), "x");
    fs::create_directory(dir.File("sub"));
    // Each row says whether IsExistingFile and DirectoryExists should accept the path: a file is
    // never a folder, a folder never a file, and a colon name that was never created is neither.
    const struct {
        std::string path;
        bool file;
        bool folder;
    } cases[] = {
        {dir.File("a.wav"), true, false},    {dir.File("sub"), false, true},      {dir.File("sub/"), false, true},
        {dir.File("missing"), false, false}, {dir.Path() + "\\sub", false, true},  // either separator names the folder
        {dir.File("a:b"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GT::IsExistingFile(c.path), c.file) << c.path;
        EXPECT_EQ(GT::DirectoryExists(c.path), c.folder) << c.path;
    }
    // RemoveFile is true only when it removed something, so the second call on the same name
    // fails.
    EXPECT_TRUE(GT::RemoveFile(dir.File("a.wav")));
    EXPECT_FALSE(GT::RemoveFile(dir.File("a.wav")));
    EXPECT_FALSE(GT::RemoveFile(dir.File("sub")));  // folders are not removed
}

// The window buffer answers every seek and read as a file stream does: a random walk of seeks
// (from the start, the current position and the end, inside and outside the window, past the
// end) and reads of every size gives the same bytes, counts and states on both.
TEST_F(FilesTest, WindowBufferReadsAsAFileStreamDoes) {
    std::vector<uint8_t> bytes(50000);
    // A fixed seed makes both the file's bytes and the walk of seeks and reads below the same on
    // every run, so a failing step can be reproduced.
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    const std::string path = dir.File("data.bin");
    gbxtest::WriteBytes(path, bytes);
    // Window sizes go from one byte, where every read crosses a window edge, through 333, which
    // does not divide the file evenly, to a page and the class's default.
    for (size_t window : {size_t(1), size_t(333), size_t(4096), GT::CFileWindowBuffer::kDefaultWindow}) {
        SCOPED_TRACE(window);
        GT::CFileWindowBuffer buffer(path, window);
        ASSERT_TRUE(buffer.IsOpen());
        std::istream ours(&buffer);
        // The plain file stream is the reference each answer of the window buffer is compared
        // against.
        GT::CFileStream theirs(path);
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(step);
            // Offsets span -5000 to 54999, so seeks land before the start, inside the file and
            // past its 50000-byte end.
            const int64_t offset = static_cast<int64_t>(random() % 60000) - 5000;
            switch (random() % 4) {
                case 0:
                    // Both streams are cleared before each seek so a fail or eof bit left by an
                    // earlier step does not turn the seek into a no-op; reads are not cleared, so
                    // a read in a failed state must fail alike on both.
                    ours.clear();
                    theirs.clear();
                    EXPECT_EQ(bool(ours.seekg(offset)), bool(theirs.seekg(offset)));
                    break;
                case 1:
                    ours.clear();
                    theirs.clear();
                    // In C++ the remainder keeps the sign of offset, so relative seeks go
                    // backwards too, e.g. -4100 % 3000 is -1100.
                    ours.seekg(offset % 3000, std::ios::cur);
                    theirs.seekg(offset % 3000, std::ios::cur);
                    break;
                case 2:
                    ours.clear();
                    theirs.clear();
                    // For a negative offset this is positive, so the seek goes past the end:
                    // offset -1500 asks for 1500 bytes beyond it.
                    ours.seekg(-(offset % 2000), std::ios::end);
                    theirs.seekg(-(offset % 2000), std::ios::end);
                    break;
                default: {
                    // Both strings are pre-sized and filled in place; bytes past gcount stay zero
                    // in both, so the comparison also holds for short reads.
                    std::string a(random() % 9000, '\0');
                    std::string b(a.size(), '\0');
                    ours.read(&a[0], static_cast<std::streamsize>(a.size()));
                    theirs.read(&b[0], static_cast<std::streamsize>(b.size()));
                    ASSERT_EQ(ours.gcount(), theirs.gcount());
                    EXPECT_EQ(a, b);
                }
            }
            // State bits and position must match after every step, including tellg's -1 once a
            // stream has failed.
            ASSERT_EQ(ours.rdstate(), theirs.rdstate());
            ASSERT_EQ(int64_t(ours.tellg()), int64_t(theirs.tellg()));
        }
    }
    // Constructing on a missing file must not throw; the buffer just reports that it is not open.
    EXPECT_FALSE(GT::CFileWindowBuffer(dir.File("missing")).IsOpen());
}

TEST_F(FilesTest, FileSizeIsSixtyFourBit) {
    const std::string big = dir.File("big.wav");
    { std::ofstream out(big, std::ios::binary); }
    const int64_t size = (int64_t{5} << 30) + 3;  // past both 2 GiB and 4 GiB, sparse
    // truncate grows the empty file to 5368709123 bytes without writing data, so the test needs no
    // disk space for it.
    ASSERT_EQ(truncate(big.c_str(), size), 0);
    int64_t got = -1;
    ASSERT_TRUE(GT::GetFileSize(big, got));
    EXPECT_EQ(got, size);

    gbxtest::WriteText(dir.File("small"), "hello");
    EXPECT_TRUE(GT::GetFileSize(dir.File("small"), got));
    EXPECT_EQ(got, 5);

    // got is preset to a known value so the checks below can show that failures do not write it.
    got = 77;
    EXPECT_FALSE(GT::GetFileSize(dir.File("missing"), got));
    // A folder has no file size and is refused like a missing name.
    EXPECT_FALSE(GT::GetFileSize(dir.Path(), got));
    EXPECT_EQ(got, 77);  // untouched on failure
}

TEST_F(FilesTest, ListDirectoryAppendsFoldersAndFiles) {
    // folders starts with an entry so the test shows that ListDirectory appends to its outputs
    // instead of replacing them.
    std::vector<std::string> folders{"kept"}, files;
    fs::create_directory(dir.File("empty"));
    // An empty folder is a success that adds nothing.
    EXPECT_TRUE(GT::ListDirectory(dir.File("empty"), folders, files));
    EXPECT_EQ(folders, std::vector<std::string>{"kept"});
    EXPECT_TRUE(files.empty());

    fs::create_directory(dir.File("b folder"));
    gbxtest::WriteText(dir.File("c.wav"), "x");
    gbxtest::WriteText(dir.File("a.mp3"), "x");
    gbxtest::WriteText(dir.File(".hidden"), "x");
    // The link points at a name that is never created, so it dangles.
    fs::create_symlink(dir.File("gone"), dir.File("dangling"));
    EXPECT_TRUE(GT::ListDirectory(dir.Path() + "/", folders, files));
    // Results are full paths in name order; .hidden is absent from both lists, and the dangling
    // link is counted among the folders, not the files.
    EXPECT_EQ(folders,
              (std::vector<std::string>{"kept", dir.File("b folder"), dir.File("dangling"), dir.File("empty")}));
    EXPECT_EQ(files, (std::vector<std::string>{dir.File("a.mp3"), dir.File("c.wav")}));

    // A missing folder fails.
    EXPECT_FALSE(GT::ListDirectory(dir.File("missing"), folders, files));
}

TEST_F(FilesTest, CopyWithGrantMakesTheTargetWritableForAll) {
    const std::string source = dir.File("source.wav");
    gbxtest::WriteText(source, "RIFF");
    // The source is read-only, so the grant must widen the target's mode rather than copy the
    // source's.
    chmod(source.c_str(), 0444);
    const std::string target = dir.File("target.wav");
    ASSERT_TRUE(GT::CopyFile(source, target, true));
    EXPECT_EQ(gbxtest::ReadBytes(target).size(), 4u);
    // With grant set, owner, group and others can all read and write the target although the
    // source was 0444.
    EXPECT_EQ(ModeOf(target) & 0666, 0666u);

    // Without grant the copy keeps the source's permissions and overwrites.
    gbxtest::WriteText(source + "2", "RIFFWAVE");
    ASSERT_TRUE(GT::CopyFile(source + "2", target, false));
    EXPECT_EQ(gbxtest::ReadBytes(target).size(), 8u);

    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(GT::CopyFile(dir.File("missing"), dir.File("t2"), true));
    EXPECT_FALSE(fs::exists(dir.File("t2")));
}

// A copy onto the source itself, by its own name, a link to it or a second name of it, fails and
// leaves the source's bytes as they were.
TEST_F(FilesTest, ACopyOntoItsOwnSourceFailsAndKeepsIt) {
    const std::string source = dir.File("source.wav");
    gbxtest::WriteText(source, "RIFF....WAVE");
    // link.wav resolves to the source and second.wav is the same inode under another name, so a
    // comparison of names alone would not match either.
    fs::create_symlink(source, dir.File("link.wav"));
    fs::create_hard_link(source, dir.File("second.wav"));
    for (const std::string& target : {source, dir.File("link.wav"), dir.File("second.wav")}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(GT::CopyFile(source, target, false));
        // Twelve is the length of the text written above; had the copy emptied its target first,
        // the source would have shrunk.
        EXPECT_EQ(gbxtest::ReadBytes(source).size(), 12u);
    }
}

// The kernel's copy refused before its first byte, whatever the error (a FUSE file may answer
// EPERM): the bytes go by reading and writing. A child process refuses the kernel's copies to
// itself alone (seccomp).
TEST_F(FilesTest, ACopyTheKernelRefusesBeforeItsFirstByteGoesByReadingAndWriting) {
    std::vector<uint8_t> bytes(300000);
    // Mixing i * 7 with i / 251 keeps the byte values from cycling with a short period, so a chunk
    // written at the wrong place shows in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::string source = dir.File("source.bin");
    gbxtest::WriteBytes(source, bytes);
    // Each error code gets its own child, so each filter ends with that child and the parent's own
    // copies are never affected.
    for (int error : {EPERM, EIO, EXDEV, EINVAL}) {
        SCOPED_TRACE(error);
        const std::string target = dir.File("copy" + std::to_string(error));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // On any architecture but x86-64 the filter allows every call; on x86-64 it answers
            // sendfile and copy_file_range with the chosen errno and allows the rest, so the
            // kernel refuses the copy before it moves a byte.
            struct sock_filter filter[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 4),
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sendfile, 1, 0),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_copy_file_range, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
            // An unprivileged process may only install a filter once no-new-privileges is set, so
            // the order matters; exit code 2 marks a filter that could not be installed, which the
            // parent reports apart from a failed copy.
            if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
                || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                _exit(2);
            // The files are opened after the filter is in place, and _exit skips the gtest state
            // and atexit handlers that fork carried over from the parent.
            const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
            const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // The child exits 0 only when both opens and the copy succeed.
            _exit(in >= 0 && out >= 0 && GT::CopyFileBytes(in, out) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "seccomp cannot be used here";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The parent checks the bytes that the child's fallback copy wrote.
        EXPECT_EQ(gbxtest::ReadBytes(target), bytes);
    }
}

TEST_F(FilesTest, CreateDirectoryPathMakesEveryMissingFolder) {
    // Both levels are missing at the start, and the last name holds a space.
    const std::string deep = dir.File("Corvane/Gigbox Setlister");
    // A trailing slash is accepted, and true grants read, write and search to everyone on the
    // deepest folder, checked as 0777 below.
    EXPECT_TRUE(GT::CreateDirectoryPath(deep + "/", true));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(ModeOf(deep) & 0777, 0777u);
    EXPECT_TRUE(GT::CreateDirectoryPath(deep, false));  // already there
    // Backslashes are taken as separators and make the nested folders too.
    EXPECT_TRUE(GT::CreateDirectoryPath(dir.Path() + "\\back\\slashes", false));
    EXPECT_TRUE(fs::is_directory(dir.File("back/slashes")));
    gbxtest::WriteText(dir.File("file"), "x");
    // A name held by a file fails, and so does a path that would need a folder below that file.
    EXPECT_FALSE(GT::CreateDirectoryPath(dir.File("file"), false));
    EXPECT_FALSE(GT::CreateDirectoryPath(dir.File("file/below"), false));
}

TEST_F(FilesTest, ClearReadOnlyWalksAFolderAndGoesOnAfterAFailure) {
    fs::create_directories(dir.File("tree/sub"));
    gbxtest::WriteText(dir.File("tree/a"), "x");
    gbxtest::WriteText(dir.File("tree/sub/b"), "x");
    // Two different read-only modes, one a level down, so ClearReadOnly must walk into subfolders.
    chmod(dir.File("tree/a").c_str(), 0444);
    chmod(dir.File("tree/sub/b").c_str(), 0400);
    // ClearReadOnly only needs to restore the owner's write bit on every file it reaches.
    EXPECT_TRUE(GT::ClearReadOnly(dir.File("tree")));
    EXPECT_TRUE(ModeOf(dir.File("tree/a")) & S_IWUSR);
    EXPECT_TRUE(ModeOf(dir.File("tree/sub/b")) & S_IWUSR);
    EXPECT_FALSE(GT::ClearReadOnly(dir.File("missing")));
    // MakeWritable goes further and grants read and write to everyone.
    EXPECT_TRUE(GT::MakeWritable(dir.File("tree/a")));
    EXPECT_EQ(ModeOf(dir.File("tree/a")) & 0666, 0666u);
    EXPECT_FALSE(GT::MakeWritable(dir.File("missing")));
}

TEST_F(FilesTest, GrantsChangeOnlyWhatStandsAtThePathItself) {
    // Files elsewhere that a link or a second name leads to keep their modes.
    fs::create_directories(dir.File("elsewhere/folder"));
    const std::string file = dir.File("elsewhere/file"), linked = dir.File("elsewhere/linked");
    gbxtest::WriteText(file, "x");
    gbxtest::WriteText(linked, "x");
    chmod(file.c_str(), 0444);
    chmod(linked.c_str(), 0444);
    // Each target's mode is one a grant would visibly change, so any change made through a link
    // shows up below.
    chmod(dir.File("elsewhere/folder").c_str(), 0700);
    fs::create_directories(dir.File("card"));
    fs::create_symlink(file, dir.File("card/link"));
    fs::create_symlink(dir.File("elsewhere/folder"), dir.File("card/folder"));
    fs::create_hard_link(linked, dir.File("card/second"));
    gbxtest::WriteText(dir.File("card/own"), "x");
    chmod(dir.File("card/own").c_str(), 0444);
    // Each of these names leads to something outside card, and MakeWritable on it must report
    // failure.
    for (const char* name : {"link", "folder", "second"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(GT::MakeWritable(dir.File("card/") + name));
    }
    EXPECT_FALSE(GT::MakeWritable(dir.File("card")));  // the folder's walk meets them too
    EXPECT_EQ(ModeOf(file), 0444u);
    EXPECT_EQ(ModeOf(linked), 0444u);
    EXPECT_EQ(ModeOf(dir.File("elsewhere/folder")), 0700u);
    // The folder's own files and the folder itself are changed.
    EXPECT_TRUE(ModeOf(dir.File("card/own")) & S_IWUSR);
    // Though the call on card reported failure, its walk went on: card itself ends with all 0777
    // bits.
    EXPECT_EQ(ModeOf(dir.File("card")) & 0777, 0777u);
}

TEST_F(FilesTest, ResolveShortcutFollowsSymbolicLinks) {
    const std::string song = dir.File("song.wav");
    gbxtest::WriteText(song, "x");
    // The canonical path is the expected result for followed links, whatever links the temporary
    // folder's own path may hold.
    const std::string real = fs::canonical(song).string();
    fs::create_symlink(song, dir.File("link"));
    fs::create_symlink(song, dir.File("other.lnk"));
    gbxtest::WriteText(dir.File("plain.lnk"), "not a link");
    const struct {
        std::string path;
        std::string result;
    } cases[] = {
        {song, song},               // an existing file comes back unchanged
        {dir.File("link"), real},   // a link is followed
        {dir.File("other"), real},  // a missing p tries p.lnk
        {dir.File("other.lnk"), real},
        {dir.File("plain.lnk"), dir.File("plain.lnk")},  // not a link: unchanged
        {dir.File("nothing"), dir.File("nothing")},
    };
    for (const auto& c : cases) EXPECT_EQ(GT::ResolveShortcut(c.path), c.result) << c.path;
    // ResolveDisplayName drops the ./ segment and answers the canonical path; a missing path comes
    // back as given.
    EXPECT_EQ(GT::ResolveDisplayName(dir.Path() + "/./song.wav"), real);
    EXPECT_EQ(GT::ResolveDisplayName(dir.File("nothing")), dir.File("nothing"));
}

TEST_F(FilesTest, ProgramAndTemporaryFolders) {
    // The module is this test binary, found through /proc/self/exe.
    const std::string exe = fs::canonical("/proc/self/exe").string();
    EXPECT_EQ(GT::GetModuleFilePath(), exe);
    EXPECT_EQ(GT::GetApplicationDirectory(), fs::path(exe).parent_path().string());
    EXPECT_EQ(GT::GetModuleDirectory(), GT::GetApplicationDirectory());
    {
        // The trailing slash in TMPDIR does not appear in the result.
        gbxtest::ScopedEnvironment tmp("TMPDIR", dir.Path() + "/");
        EXPECT_EQ(GT::GetTempDirectory(), dir.Path());
    }
    gbxtest::ScopedEnvironment data("XDG_DATA_HOME", dir.Path());
    // With XDG_DATA_HOME set, GetSpecialFolderPath(26) returns its value as given.
    EXPECT_EQ(GT::GetSpecialFolderPath(26), dir.Path());
}

TEST_F(FilesTest, OpenWithShellStartsXdgOpen) {
    // A stand-in xdg-open that records its argument.
    const std::string bin = dir.File("bin");
    fs::create_directory(bin);
    const std::string record = dir.File("opened");
    // The script writes its first argument to a .part file and renames it, so the wait below never
    // reads a half-written record.
    gbxtest::WriteText(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + gbxtest::Quote(record) + ".part && mv "
                                              + gbxtest::Quote(record) + ".part " + gbxtest::Quote(record) + "\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    // bin comes first in PATH so this script is found before any xdg-open of the system.
    gbxtest::ScopedEnvironment path("PATH", bin + ":/usr/bin:/bin");
    // The name holds a space, so it must reach the script as a single argument.
    ASSERT_TRUE(GT::OpenWithShell(dir.File("manual file.pdf")));
    // Started apart from this process: a busy machine may run it late.
    for (int i = 0; i < 3000 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto bytes = gbxtest::ReadBytes(record);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), dir.File("manual file.pdf"));

    // With PATH naming a folder that does not exist, no xdg-open can be found and the call reports
    // failure.
    gbxtest::ScopedEnvironment noPath("PATH", dir.File("nowhere"));
    EXPECT_FALSE(GT::OpenWithShell(dir.File("x.pdf")));
}

}  // namespace
