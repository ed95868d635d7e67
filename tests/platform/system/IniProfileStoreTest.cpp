/*
 * Checks the store that keeps settings in an INI file. Values written through CIniStore must read
 * back exactly from a fresh store and through Python's configparser, names match without case, and
 * refused names or values past kMaxFileBytes leave the file as it was. Each write replaces the
 * whole file through a temporary file beside it, and a batch holds its writes in memory until its
 * outermost EndBatch. Later tests cover paths that hold no regular file, files grown past the
 * bound, writes that fail and the single notice each failure gives, a run killed in mid-write, the
 * config home taken from the environment, and the process-wide profile behind the free functions.
 */
#include "platform/system/IniProfileStore.h"

#include "tests/support/BoundedRun.h"
#include "tests/support/FileEvents.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StoredFileDamage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Each test gets a new temporary folder and a store on a path below it, so no test sees another's
// file.
class IniStoreTest : public ::testing::Test {
protected:
    // Folders below the temporary one do not exist yet: the first write makes them.
    std::string Path() const { return dir.File("Corvane/Gigbox Setlister.ini"); }
    // Reads raw bytes, so CR, NUL and non-ASCII bytes compare exactly as written.
    std::string FileText() const {
        auto bytes = gbxtest::ReadBytes(Path());
        return std::string(bytes.begin(), bytes.end());
    }

    // dir must stay declared above store: members are built in declaration order, and the
    // initializer of store calls Path(), which reads dir.
    gbxtest::TempDir dir;
    platform::CIniStore store{Path()};
};

TEST_F(IniStoreTest, MissingFileSectionOrEntryGivesTheDefault) {
    EXPECT_EQ(store.GetString("Option", "SaveMemory", "dflt"), "dflt");
    EXPECT_EQ(store.GetInt("Option", "SaveMemory", 7), 7);
    // After this write the file and the section exist, so the next two reads test a missing entry
    // and a missing section rather than a missing file.
    ASSERT_TRUE(store.WriteString("Option", "Other", "x"));
    EXPECT_EQ(store.GetString("Option", "SaveMemory", "dflt"), "dflt");
    EXPECT_EQ(store.GetString("Window", "Other", "dflt"), "dflt");
}

TEST_F(IniStoreTest, EveryValueReadsBackExactly) {
    // Each value is one that a bare key=value line would lose or misread: blanks at the ends, '=',
    // quotes, line breaks, backslashes, a tab, a NUL, non-ASCII bytes, and text shaped like a
    // section header or a comment.
    const std::string values[] = {
        "120,80,64",
        "",
        "  blanks around  ",
        "a=b=c",
        "\"quoted\"",
        "\"",
        "line1\nline2",
        "crlf\r\n",
        "back\\slash\\",
        "\\n is not a line break",
        "tab\there",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
        std::string("nul\0inside", 10),
        "[Looks like a section]",
        "; looks like a comment",
    };
    // Entry names follow the index (v0, v1, ...), so the index streamed on a failure names the
    // value that failed.
    for (size_t i = 0; i < std::size(values); ++i)
        ASSERT_TRUE(store.WriteString("Values", "v" + std::to_string(i), values[i])) << i;

    // A second store on the same path reads the file from disk, so this checks what was written
    // rather than what the first store holds in memory.
    platform::CIniStore fresh(Path());
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(fresh.GetString("Values", "v" + std::to_string(i), "missing"), values[i]) << i;
    // Plain values stay plain in the file, readable by a person.
    EXPECT_NE(FileText().find("\nv0=120,80,64\n"), std::string::npos) << FileText();
}

TEST_F(IniStoreTest, ConfigParserReadsTheFile) {
    ASSERT_TRUE(store.WriteString("Window", "Position", "10,20,610,420"));
    ASSERT_TRUE(store.WriteInt("Window", "Maximized", 1));
    ASSERT_TRUE(store.WriteString("Tmnet", "ProxyServer", "proxy.example:8080"));
    ASSERT_TRUE(store.WriteString("a", "b/c", "slash in the entry"));
    // With interpolation off, '=' as the only delimiter and optionxform set to str, configparser
    // keeps names as written and takes no '%' or ':' as special; each printed line is
    // section|key|value in file order.
    auto r = gbxtest::Python(
        "import configparser, sys\n"
        "p = configparser.ConfigParser(interpolation=None, delimiters=('=',))\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1], encoding='utf-8')\n"
        "for s in p.sections():\n"
        "    for k, v in p.items(s): print(f'{s}|{k}|{v}')\n",
        {Path()});
    EXPECT_EQ(r.exitCode, 0);
    // The entry "b/c" shows that a slash in a name passes through unchanged.
    EXPECT_EQ(r.output,
              "Window|Position|10,20,610,420\nWindow|Maximized|1\n"
              "Tmnet|ProxyServer|proxy.example:8080\na|b/c|slash in the entry\n");
}

TEST_F(IniStoreTest, OverwritingKeepsOneEntryAndTheOthers) {
    ASSERT_TRUE(store.WriteString("Option", "SaveMemory", "1"));
    ASSERT_TRUE(store.WriteString("Option", "Export", "/home/u/"));
    ASSERT_TRUE(store.WriteString("Option", "SaveMemory", "0"));
    // The second write to SaveMemory changes its line in place: it stays first and Export is
    // untouched.
    EXPECT_EQ(FileText(), "[Option]\nSaveMemory=0\nExport=/home/u/\n");
}

TEST_F(IniStoreTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
    ASSERT_TRUE(store.WriteString("Option", "SaveMemory", "1"));
    EXPECT_EQ(store.GetString("OPTION", "savememory", ""), "1");
    // The write matches the existing names without case and keeps their first spelling, so the
    // file holds one section and one entry.
    ASSERT_TRUE(store.WriteString("option", "SAVEMEMORY", "0"));
    EXPECT_EQ(FileText(), "[Option]\nSaveMemory=0\n");
}

TEST_F(IniStoreTest, NamesTheFileCannotHoldAreRefusedAndNothingChanges) {
    ASSERT_TRUE(store.WriteString("Option", "SaveMemory", "1"));
    const std::string before = FileText();
    // Each name would break the line structure of the file: '=' would split the key, a line break
    // or NUL would end the line, and a leading '[' or ';' would read as a header or a comment.
    const std::pair<std::string, std::string> refused[] = {
        {"Option", "a=b"}, {"Option", "two\nlines"},           {"Option", "[x]"},
        {"Op\ntion", "x"}, {"Option", std::string("n\0l", 3)}, {"Option", ";x"},
    };
    for (const auto& [section, entry] : refused) EXPECT_FALSE(store.WriteString(section, entry, "v")) << entry;
    // All six refusals happen before anything reaches the file, so its bytes stay the same.
    EXPECT_EQ(FileText(), before);
}

TEST_F(IniStoreTest, EmptySectionAndEntryNamesWork) {
    // The empty section holds entries that stand above the first header, as Top=level does in
    // HandEditedFileIsRead.
    ASSERT_TRUE(store.WriteString("", "x", "empty section"));
    ASSERT_TRUE(store.WriteString("Window", "", "empty entry"));
    platform::CIniStore fresh(Path());
    // Read through a fresh store, so both empty names must survive a write to disk and a parse.
    EXPECT_EQ(fresh.GetString("", "x", ""), "empty section");
    EXPECT_EQ(fresh.GetString("Window", "", ""), "empty entry");
}

TEST_F(IniStoreTest, WriteLeavesNoTemporaryFileAndAPrivateMode) {
    // Three writes, each replacing the file through a temporary file beside it, so any leftover
    // temporary file would show up in the listing.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.WriteInt("Window", "Maximized", i));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.File("Corvane"))) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Gigbox Setlister.ini"});
    struct stat st;
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    // Only the owner may read or write the file: the group and other permission bits are all
    // clear.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniStoreTest, WriteThatCannotMakeItsFolderIsReported) {
    // The folder cannot be made: a plain file stands in its place.
    gbxtest::WriteText(dir.File("blocked"), "not a folder");
    platform::CIniStore blocked(dir.File("blocked/Gigbox Setlister.ini"));
    EXPECT_FALSE(blocked.WriteString("Option", "SaveMemory", "1"));
    // A failed write is not kept in memory either: the read still gives the default.
    EXPECT_EQ(blocked.GetString("Option", "SaveMemory", "dflt"), "dflt");
}

TEST_F(IniStoreTest, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
    gbxtest::WriteText(dir.File("real.ini"), "[Option]\nSaveMemory=1\n");
    fs::create_directories(dir.File("Corvane"));
    fs::create_symlink(dir.File("real.ini"), Path());
    // Replacing the path itself would turn the link into a plain file, so the write must follow
    // the link and replace its target.
    ASSERT_TRUE(store.WriteString("Option", "SaveMemory", "0"));
    EXPECT_TRUE(fs::is_symlink(Path()));
    auto bytes = gbxtest::ReadBytes(dir.File("real.ini"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[Option]\nSaveMemory=0\n");
}

TEST_F(IniStoreTest, HandEditedFileIsRead) {
    fs::create_directories(dir.File("Corvane"));
    // CRLF line ends, '; ' and '#' comments, an entry above any header and a line without '=' must
    // all be read without losing the valid entries.
    gbxtest::WriteText(Path(), "; settings\r\n# more\r\nTop=level\r\n[Window]\r\nPosition=1,2,3,4\r\njunk line\r\n");
    EXPECT_EQ(store.GetString("Window", "Position", ""), "1,2,3,4");
    EXPECT_EQ(store.GetString("", "Top", ""), "level");
    // The write must keep the entries it did not touch, including the one above the first header.
    ASSERT_TRUE(store.WriteString("Window", "Maximized", "1"));
    EXPECT_EQ(store.GetString("Window", "Position", ""), "1,2,3,4");
    EXPECT_EQ(store.GetString("", "Top", ""), "level");
}

TEST_F(IniStoreTest, IntegersAreDecimalTextAndParseLeniently) {
    // Writes plain decimal text, so -5 is stored as the characters "-5".
    ASSERT_TRUE(store.WriteInt("Window", "Maximized", -5));
    EXPECT_EQ(FileText(), "[Window]\nMaximized=-5\n");
    EXPECT_EQ(store.GetInt("Window", "Maximized", 0), -5);

    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"12", 12},  {" 12 apples", 12}, {"-0x10", -16},     {"010", 8},          {"2147483647", 2147483647},
        {"abc", 99}, {"", 99},           {"4294967296", 99}, {"-2147483649", 99},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store.WriteString("Int", "v", c.text));
        EXPECT_EQ(store.GetInt("Int", "v", 99), c.expected) << '"' << c.text << '"';
    }
}

TEST_F(IniStoreTest, TheFileIsReadOnceAndEachWriteStillReplacesItAtOnce) {
    fs::create_directories(dir.File("Corvane"));
    gbxtest::WriteText(Path(), "[Window]\nPosition=1,2,3,4\nMaximized=1\n[Option]\nSaveMemory=0\n");
    // FileEvents watches the folder and counts, per file name, how often it was opened and how
    // often it was replaced.
    gbxtest::FileEvents events(dir.File("Corvane"));
    ASSERT_TRUE(events.IsWatching());
    platform::CIniStore fresh(Path());
    // Sixty reads, including one of a missing entry, must open the file only once.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(fresh.GetString("Window", "Position", ""), "1,2,3,4");
        EXPECT_EQ(fresh.GetInt("Window", "Maximized", 0), 1);
        EXPECT_EQ(fresh.GetString("Option", "Missing", "dflt"), "dflt");
    }
    const std::string name = "Gigbox Setlister.ini";
    EXPECT_EQ(events.Take(name).opens, 1) << "read once, then from memory";

    ASSERT_TRUE(fresh.WriteString("Option", "SaveMemory", "1"));
    EXPECT_EQ(fresh.GetString("Option", "SaveMemory", ""), "1");
    const gbxtest::FileEvents::Counts written = events.Take(name);
    EXPECT_EQ(written.replacements, 1);
    EXPECT_EQ(written.opens, 0) << "a write does not read the file again";
    // The rewritten file has a blank line before [Option] that the original text lacked, so a
    // write lays out the whole file anew rather than patching the one line.
    EXPECT_EQ(FileText(), "[Window]\nPosition=1,2,3,4\nMaximized=1\n\n[Option]\nSaveMemory=1\n");
}

TEST_F(IniStoreTest, ABatchWritesItsValuesTogetherOnceAtItsOutermostEnd) {
    ASSERT_TRUE(store.WriteString("Window", "Position", "1,2,3,4"));
    ASSERT_TRUE(store.WriteString("Option", "SaveMemory", "1"));
    const std::string before = FileText();
    gbxtest::FileEvents events(dir.File("Corvane"));
    ASSERT_TRUE(events.IsWatching());
    const std::string name = "Gigbox Setlister.ini";
    const std::pair<const char*, std::string> values[] = {
        {"Position", "10,20,610,420"},
        {"FontFaceName", "DejaVu Sans"},
        {"Quoted", "\"quoted\""},
        {"Lines", "line1\nline2"},
        {"Empty", ""},
        {"Nul", std::string("n\0l", 3)},
        {"Blanks", "  blanks  "},
        {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC"},
    };

    store.BeginBatch();
    store.BeginBatch();  // nested: only the outermost end writes
    for (const auto& [entry, value] : values) ASSERT_TRUE(store.WriteString("Window", entry, value)) << entry;
    ASSERT_TRUE(store.WriteInt("Option", "SaveMemory", 0));
    // Inside a batch, reads see the batch's values before any of them reach the file.
    EXPECT_EQ(store.GetString("Window", "Position", ""), "10,20,610,420") << "read back from memory";
    EXPECT_EQ(store.GetInt("Option", "SaveMemory", 7), 0);
    // This inner EndBatch only closes one level of nesting: it reports success, yet neither the
    // file nor the replacement count changes.
    EXPECT_TRUE(store.EndBatch());
    EXPECT_EQ(FileText(), before) << "nothing written before the outermost end";
    EXPECT_EQ(events.Take(name).replacements, 0);
    // The outermost EndBatch writes every value of the batch in one replacement.
    EXPECT_TRUE(store.EndBatch());
    EXPECT_EQ(events.Take(name).replacements, 1) << "one write for the whole batch";

    platform::CIniStore fresh(Path());
    for (const auto& [entry, value] : values) EXPECT_EQ(fresh.GetString("Window", entry, "missing"), value) << entry;
    EXPECT_EQ(fresh.GetInt("Option", "SaveMemory", 7), 0);
    // Values stay written as single writes write them.
    platform::CIniStore single(dir.File("single.ini"));
    ASSERT_TRUE(single.WriteString("Window", "Position", "1,2,3,4"));
    ASSERT_TRUE(single.WriteString("Option", "SaveMemory", "1"));
    for (const auto& [entry, value] : values) ASSERT_TRUE(single.WriteString("Window", entry, value));
    ASSERT_TRUE(single.WriteInt("Option", "SaveMemory", 0));
    const auto bytes = gbxtest::ReadBytes(dir.File("single.ini"));
    // The file a batch writes must match, byte for byte, the file made by the same values written
    // one at a time.
    EXPECT_EQ(FileText(), std::string(bytes.begin(), bytes.end()));
}

TEST_F(IniStoreTest, ABatchThatCannotBeWrittenLeavesTheValuesAsTheFileHoldsThem) {
    gbxtest::WriteText(dir.File("blocked"), "not a folder");
    platform::CIniStore blocked(dir.File("blocked/Gigbox Setlister.ini"));
    blocked.BeginBatch();
    // Inside a batch a write only changes memory, so it succeeds even though the folder cannot be
    // made.
    EXPECT_TRUE(blocked.WriteString("Option", "SaveMemory", "1"));
    EXPECT_EQ(blocked.GetString("Option", "SaveMemory", "dflt"), "1");
    EXPECT_FALSE(blocked.EndBatch());
    // When the batch cannot be written, its values are dropped and reads fall back to what the
    // file holds, here nothing.
    EXPECT_EQ(blocked.GetString("Option", "SaveMemory", "dflt"), "dflt");
}

TEST_F(IniStoreTest, AValueThatWouldTakeTheFileBeyondItsBoundIsRefused) {
    ASSERT_TRUE(store.WriteString("Option", "SaveMemory", "1"));
    const std::string before = FileText();
    // A value of exactly kMaxFileBytes, with the header and the existing line added, would take
    // the file past the bound.
    EXPECT_FALSE(store.WriteString("Option", "Huge", std::string(platform::CIniStore::kMaxFileBytes, 'x')));
    EXPECT_EQ(FileText(), before);
    EXPECT_EQ(store.GetString("Option", "Huge", "dflt"), "dflt");
    // The refused value is not kept, and the existing entry still reads.
    EXPECT_EQ(store.GetString("Option", "SaveMemory", ""), "1");
}

// Something other than a regular file where the settings file belongs: its values are unknown, so
// it reads as the defaults at once, is never written, and the store says what it is.
class DamagedSettingsFileTest : public ::testing::TestWithParam<gbxtest::StoredFileDamage> {};

TEST_P(DamagedSettingsFileTest, ReadsAsTheDefaultsAtOnceAndIsLeftAlone) {
    gbxtest::TempDir dir;
    const std::string path = dir.File("Gigbox Setlister.ini");
    ASSERT_TRUE(gbxtest::MakeStoredFileDamage(GetParam(), path));
    const std::string said = GetParam() == gbxtest::StoredFileDamage::Folder ? "is a folder"
                             : GetParam() == gbxtest::StoredFileDamage::Fifo ? "is a FIFO"
                                                                             : "is a link to a device";

    // RunBounded limits the run, since reading a FIFO or /dev/zero could block or never end; the
    // codes 1 to 5 name the step that failed.
    const gbxtest::BoundedRunResult run = gbxtest::RunBounded([&] {
        platform::CIniStore store(path);
        if (store.GetString("Option", "SaveMemory", "dflt") != "dflt") return 1;
        if (store.GetInt("Option", "SaveMemory", 7) != 7) return 2;
        if (store.WriteString("Option", "SaveMemory", "1")) return 3;  // its values are unknown: never replaced
        store.BeginBatch();
        store.WriteString("Window", "Position", "1,2,3,4");
        store.EndBatch();
        if (store.GetString("Window", "Position", "dflt") != "dflt") return 4;
        return store.Damage() == said ? 0 : 5;
    });
    EXPECT_TRUE(run.Succeeded()) << run.Describe() << " (5: it does not say \"" << said << "\")";
    // After the run the path still has the kind the damage gave it, so the store neither replaced
    // nor removed it.
    EXPECT_EQ(fs::symlink_status(path).type(), gbxtest::TypeOf(GetParam()));
    if (GetParam() == gbxtest::StoredFileDamage::LinkToDevZero) {
        EXPECT_EQ(fs::read_symlink(path), "/dev/zero");
    }
}

// One instance per kind in kStoredFileDamages, each named by NameOf.
INSTANTIATE_TEST_SUITE_P(EveryKind, DamagedSettingsFileTest, ::testing::ValuesIn(gbxtest::kStoredFileDamages),
                         [](const ::testing::TestParamInfo<gbxtest::StoredFileDamage>& info) {
                             return gbxtest::NameOf(info.param);
                         });

// A settings file grown beyond the bound (a value that never ends, junk, padding) gives the values
// that stand within the bound, every later setting is kept, and the next write puts it right: a file
// of its values alone.
TEST(LargeSettingsFileTest, IsReadUpToTheBoundAndHealsAtTheNextWrite) {
    const std::size_t bound = platform::CIniStore::kMaxFileBytes;
    const std::string valid = "[Option]\nSaveMemory=0\n[Window]\nPosition=1,2,3,4\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"one value that never ends", valid + "Huge=" + std::string(bound, 'x') + "\n"},
        {"junk lines", valid +
                           [&] {
                               std::string junk;
                               while (junk.size() <= bound) junk += "\x01\x02 not a setting at all \xff\n";
                               return junk;
                           }()},
        {"padded with comments", valid +
                                     [&] {
                                         std::string comments;
                                         while (comments.size() <= bound)
                                             comments += "; a comment line of the padding\n";
                                         // [Lost] stands after more than a bound of comments, so
                                         // it lies beyond what is read and must read as the
                                         // default.
                                         return comments + "[Lost]\nBeyond=the bound\n";
                                     }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gbxtest::TempDir dir;
        const std::string path = dir.File("Gigbox Setlister.ini");
        gbxtest::WriteText(path, c.text);
        platform::CIniStore store(path);
        // A regular file that is only too large is not damage: Damage() stays empty and the valid
        // values at the front are read.
        EXPECT_EQ(store.Damage(), "");
        EXPECT_EQ(store.GetInt("Option", "SaveMemory", 7), 0);
        EXPECT_EQ(store.GetString("Window", "Position", ""), "1,2,3,4");
        EXPECT_EQ(store.GetString("Lost", "Beyond", "dflt"), "dflt");
        ASSERT_TRUE(store.WriteString("ExportDialog", "InitialDirectory", "/media/exports/"));
        // The write lays out the file again from what was read, so everything past the bound is
        // gone and the file is small.
        EXPECT_LT(fs::file_size(path), 1024u) << "written anew, without what lay beyond the bound";

        platform::CIniStore next(path);
        EXPECT_EQ(next.GetInt("Option", "SaveMemory", 7), 0);
        EXPECT_EQ(next.GetString("Window", "Position", ""), "1,2,3,4");
        EXPECT_EQ(next.GetString("ExportDialog", "InitialDirectory", ""), "/media/exports/");
    }
}

// Lines of entries of another program's section, at least the bytes given.
std::string OtherProgramsEntries(std::size_t bytes) {
    // The loop stops as soon as the text reaches the given size: the header alone is 16
    // characters, so a request of 16 or fewer gives no key lines.
    std::string text = "[Other Program]\n";
    for (int i = 0; text.size() < bytes; ++i) text += "key" + std::to_string(i) + "=a value of another program\n";
    return text;
}

// A value as a file may hold it that the store writes back longer: an opening quote without its end,
// then backslashes, each of which a write doubles.
std::string GrowingValue(std::size_t bytes) { return "\"" + std::string(bytes, '\\'); }

// Settings files that would pass the bound when the session's values are written: every value the
// session wrote reads back at the next start; what goes is what the program does not read, the
// largest first (then, only where that is not enough, its own values that the session did not set),
// and one notice names the file and what went.
TEST(SettingsBeyondTheBoundTest, EveryValueOfTheSessionIsKeptAndWhatGoesIsSaid) {
    // Each case puts the file past the bound in its own way; the session's values must all
    // survive, and the notice must name what went.
    const std::size_t bound = platform::CIniStore::kMaxFileBytes;
    const std::string own = "[Option]\nFontFaceName=DejaVu Sans\n";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> kept;  // what the next start reads besides the session's
        std::vector<std::string> said;                          // what the notice says
    } cases[] = {
        {"the first MiB other keys, the program's own beyond it",
         own + OtherProgramsEntries(bound) + "[Window]\nPosition=9,9,9,9\n[Recent File List]\nFile1=/lost\n",
         {{"Option", "FontFaceName"}},
         {"left out what lay beyond its first 1 MiB, which was never read; ",
          " entries that no part of the program reads ([Other Program] key"}},
        {"another program's value that grows when written",
         own + "[Other Program]\nsmall=kept\nBlob=" + GrowingValue(bound * 6 / 10) + "\n",
         {{"Option", "FontFaceName"}, {"Other Program", "small"}},
         {"left out 1 entry that no part of the program reads ([Other Program] Blob)"}},
        {"a value of the program's own that grows, the session not setting it",
         own + "[Other Program]\nsmall=goes first\n[Recent File List]\nFile1=" + GrowingValue(bound * 6 / 10) + "\n",
         {{"Option", "FontFaceName"}},
         {"1 entry that no part of the program reads ([Other Program] small); 1 of the program's own entries "
          "that this session did not set ([Recent File List] File1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gbxtest::TempDir dir;
        const std::string path = dir.File("Gigbox Setlister.ini");
        gbxtest::WriteText(path, c.text);
        std::vector<std::string> notices;
        {
            platform::CIniStore store(path);
            // These are the entries the program reads; any other entry in the file counts as
            // another program's and is the first to go.
            store.SetOwnSettings({{"Window", "Position"},
                                  {"Window", "Maximized"},
                                  {"Option", "SaveMemory"},
                                  {"Option", "FontFaceName"},
                                  {"Recent File List", "File1"}});
            store.SetNoticeHandler([&notices](const std::string& line) { notices.push_back(line); });
            // As the program's close stores its values.
            store.BeginBatch();
            store.WriteString("Window", "Position", "10,20,610,420");
            store.WriteInt("Window", "Maximized", 0);
            store.WriteInt("Option", "SaveMemory", 0);
            // The batch still reports success when entries had to go: all of the session's values
            // were written.
            EXPECT_TRUE(store.EndBatch());
            // ExportDialog is not among the own settings, yet it must be kept because this session
            // wrote it.
            EXPECT_TRUE(store.WriteString("ExportDialog", "InitialDirectory", "/media/exports/"));
        }
        // Every file written keeps within the bound, whatever it had to leave out.
        EXPECT_LE(fs::file_size(path), bound);
        platform::CIniStore next(path);
        EXPECT_EQ(next.GetString("Window", "Position", ""), "10,20,610,420");
        EXPECT_EQ(next.GetInt("Window", "Maximized", 7), 0);
        EXPECT_EQ(next.GetInt("Option", "SaveMemory", 7), 0);
        EXPECT_EQ(next.GetString("ExportDialog", "InitialDirectory", ""), "/media/exports/");
        for (const auto& [section, entry] : c.kept)
            EXPECT_NE(next.GetString(section, entry, "missing"), "missing") << section << "/" << entry;
        ASSERT_EQ(notices.size(), 1u) << "said once";
        // rfind with position 0 returns 0 only when the notice begins with the given text.
        EXPECT_EQ(notices[0].rfind("the settings file " + path + " keeps only what fits in 1 MiB: left out ", 0), 0u)
            << notices[0];
        for (const std::string& said : c.said) EXPECT_NE(notices[0].find(said), std::string::npos) << notices[0];
    }
}

// A write that cannot be made at all is said once, with the file's path and why; the values then
// read as the file holds them.
TEST(SettingsThatCannotBeWrittenTest, AreSaidOnceWithThePathAndTheReason) {
    gbxtest::TempDir dir;
    gbxtest::WriteText(dir.File("blocked"), "not a folder");
    const struct {
        const char* name;
        std::string path;
        std::string value;
        std::string why;
    } cases[] = {
        {"a file in its folder's place", dir.File("blocked/Gigbox Setlister.ini"), "1",
         "its folder " + dir.File("blocked") + " is not a folder"},
        {"a file in place of a folder above", dir.File("blocked/Corvane/Gigbox Setlister.ini"), "1",
         "its folder " + dir.File("blocked/Corvane") + " cannot be made: Not a directory"},
        {"no room in a name for a temporary file beside it", dir.File(std::string(250, 'n')), "1",
         "cannot make a temporary file beside it: File name too long"},
        {"the session's value alone passes the bound", dir.File("Gigbox Setlister.ini"),
         std::string(platform::CIniStore::kMaxFileBytes, 'x'),
         "it would pass 1 MiB with the values of this session alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> notices;
        platform::CIniStore store(c.path);
        store.SetNoticeHandler([&notices](const std::string& line) { notices.push_back(line); });
        // Three failed single writes and a failed batch must still give exactly one notice.
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(store.WriteString("Window", "Position", c.value));
        store.BeginBatch();
        store.WriteString("Window", "Position", c.value);
        store.WriteString("Option", "SaveMemory", c.value);
        EXPECT_FALSE(store.EndBatch());
        // None of the failed values stays in memory, so the read gives the default.
        EXPECT_EQ(store.GetString("Window", "Position", "dflt"), "dflt");
        EXPECT_EQ(notices, std::vector<std::string>{"the settings cannot be kept in " + c.path + ": " + c.why});
    }
}

// A home on a read-only file system: the settings folder cannot be made, and the notice says so
// rather than that the folder is missing (which is only what its making then leaves below it).
TEST(SettingsThatCannotBeWrittenTest, OnAReadOnlyHomeSayTheFileSystemIsReadOnly) {
    gbxtest::TempDir dir;
    const std::string home = dir.File("home");
    const std::string said = dir.File("said");
    fs::create_directory(home);
    // In a child, which mounts a read-only file system on the home in namespaces of its own.
    const gbxtest::BoundedRunResult run = gbxtest::RunBounded([&] {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        // An unprivileged process may make these namespaces only where the kernel allows it; code
        // 2 makes the test skip rather than fail.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 2;
        // The kernel requires setgroups to be denied before an unprivileged process may write its
        // gid_map.
        gbxtest::WriteText("/proc/self/setgroups", "deny");
        gbxtest::WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        gbxtest::WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        // Making every mount private keeps the read-only tmpfs within this namespace; it then
        // covers the home, so nothing below it can be made.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("gbxtest", home.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            return 2;
        std::string notice;
        platform::CIniStore store(home + "/.config/Corvane/Gigbox Setlister.ini");
        store.SetNoticeHandler([&notice](const std::string& line) { notice = line; });
        const bool written = store.WriteString("Window", "Position", "1");
        // The store runs in a child, so the notice is passed back to the test through a file.
        gbxtest::WriteText(said, notice);
        return written ? 1 : 0;
    });
    if (run.exited && run.exitCode == 2) GTEST_SKIP() << "no user and mount namespace of our own";
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    const std::vector<uint8_t> bytes = gbxtest::ReadBytes(said);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the settings cannot be kept in " + home
                                                           + "/.config/Corvane/Gigbox Setlister.ini: its folder " + home
                                                           + "/.config/Corvane cannot be made: Read-only file system");
}

// A run killed while it writes its settings leaves the file whole, and beside it the temporary file
// it was writing; the next run takes that away when it reads the settings.
TEST(KilledSettingsWriteTest, LeavesTheFileWholeAndTheNextRunRemovesItsTemporaryFile) {
    gbxtest::TempDir dir;
    const std::string path = dir.File("Corvane/Gigbox Setlister.ini");
    {
        platform::CIniStore store(path);
        ASSERT_TRUE(store.WriteString("Option", "SaveMemory", "0"));
    }
    // Every name in the folder other than the settings file itself, that is, the temporary files a
    // write left.
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.File("Corvane")))
            if (entry.path().filename() != "Gigbox Setlister.ini") names.push_back(entry.path().filename());
        return names;
    };
    // A kill may land between two writes, where there is nothing to leave: the run is made again.
    for (int attempt = 0; attempt < 20 && leftovers().empty(); ++attempt) {
        const gbxtest::BoundedRunResult run = gbxtest::RunKilledWhen(
            [&] {
                // A value large enough that the kill finds a write in its middle.
                platform::CIniStore store(path);
                // The loop runs until the kill; a failed write ends it with code 1, which fails
                // the check on run.killed below.
                for (int i = 0;; ++i)
                    if (!store.WriteString("Window", "Position", std::to_string(i) + std::string(400000, ',')))
                        return 1;
            },
            [&] { return !leftovers().empty(); });
        ASSERT_TRUE(run.killed) << run.Describe();
    }
    const std::vector<std::string> left = leftovers();
    ASSERT_EQ(left.size(), 1u);
    // The temporary file's name begins with a dot, the settings file's name and a further dot.
    EXPECT_EQ(left[0].rfind(".Gigbox Setlister.ini.", 0), 0u) << left[0];

    platform::CIniStore next(path);
    // SaveMemory=0 was written before the killed runs, so reading it shows they never left the
    // settings file in part.
    EXPECT_EQ(next.GetInt("Option", "SaveMemory", 7), 0) << "whole";
    // Constructing the store and reading must take away the temporary file the killed run left.
    EXPECT_TRUE(leftovers().empty()) << left[0] << " is still there";
}

TEST(ConfigHomeTest, FollowsXdgConfigHomeElseHome) {
    gbxtest::ScopedEnvironment home("HOME", "/home/someone");
    {
        gbxtest::ScopedEnvironment xdg("XDG_CONFIG_HOME", "/tmp/cfg");
        // An absolute XDG_CONFIG_HOME is used as the config home, and the profile path joins it
        // with the folder and the name plus ".ini".
        EXPECT_EQ(platform::ConfigHome(), "/tmp/cfg");
        EXPECT_EQ(platform::ProfilePathFor("Corvane", "Gigbox Setlister"), "/tmp/cfg/Corvane/Gigbox Setlister.ini");
    }
    // An unset, empty or relative XDG_CONFIG_HOME is ignored in favour of HOME with ".config"
    // added.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/cfg"}) {
        gbxtest::ScopedEnvironment xdg("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(platform::ConfigHome(), "/home/someone/.config");
    }
}

TEST(AppProfileTest, FrameworkCallsGoToTheProgramsFile) {
    // The shared profile's path by default ends in the program's folder and file below the config
    // home.
    const std::string path = platform::GetAppProfile().GetPath();
    const std::string tail = "/Corvane/Gigbox Setlister.ini";
    ASSERT_GE(path.size(), tail.size());
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail);

    gbxtest::TempDir dir;
    // The shared profile is moved to a temporary file, so the free functions do not touch the
    // user's real settings, and is pointed back at the end.
    platform::GetAppProfile().SetPath(dir.File("app.ini"));
    EXPECT_TRUE(platform::WriteProfileInt("Window", "Maximized", 1));
    EXPECT_TRUE(platform::WriteProfileString("Window", "Position", "0,0,600,400"));
    EXPECT_EQ(platform::GetProfileInt("Window", "Maximized", 0), 1);
    EXPECT_EQ(platform::GetProfileString("Window", "Position", ""), "0,0,600,400");
    EXPECT_EQ(platform::GetProfileInt("Window", "Missing", 3), 3);
    platform::GetAppProfile().SetPath(path);
}

}  // namespace
