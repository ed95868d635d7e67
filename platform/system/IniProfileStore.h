// The application's settings: sections of named text values in one INI file.
// Every value reads back exactly as it was written; every write replaces the
// file atomically, so a crash never leaves half a settings file behind.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace ini {
// A settings file as read: its sections and their entries in the file's order.
struct Entry {
    std::string name;
    std::string value;
};
struct Section {
    std::string name;
    std::vector<Entry> entries;
};
using Sections = std::vector<Section>;
}  // namespace ini

// One INI file. Section and entry names match without regard to ASCII case
// (as the settings did on the program's original platform) and keep the
// spelling of their first write. The file is read once, at the first use
// after the path is set, and values then come from memory; each write still
// replaces the file at once, except inside a batch. The temporary files that
// an earlier run left beside it, killed while it wrote, go at that first use.
class CIniStore {
public:
    // The most of a settings file that is read or written: far beyond what the
    // program stores (a few dozen short values). Of a larger file the lines
    // within the bound are read, and the next write replaces it with what they
    // held. A text that would pass the bound when written (a file read in
    // part, values that grow when quoted) leaves out, the largest first, the
    // entries that the program does not read, then those of its own that this
    // session did not write, until it fits; a value written in this session is
    // never left out. Anything that is not a regular file is damaged: it reads
    // as the defaults and is left alone.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;
    // A section and an entry name.
    using Name = std::pair<std::string, std::string>;
    // Takes one line that the store has to say (without a line end).
    using NoticeHandler = std::function<void(const std::string& line)>;

    explicit CIniStore(std::string path);
    CIniStore(const CIniStore&) = delete;
    CIniStore& operator=(const CIniStore&) = delete;

    std::string GetPath() const;
    // Points the store at another file, read at its next use. Values of an
    // open batch that are not yet written go to the old file first.
    void SetPath(std::string path);

    // The settings that the program reads, which are kept before all others when
    // the file would pass its bound (besides those read or written meanwhile).
    void SetOwnSettings(const std::vector<Name>& names);
    // Where the store says, once per path, that its writes fail and why, and
    // what a write left out of the file (a line naming the file and what was
    // left out). Standard error, after the program's name, until set. Called
    // with the store locked: the handler must not use the store.
    void SetNoticeHandler(NoticeHandler handler);

    // Why the settings cannot be kept at the path ("is a folder", "is a link to a
    // device", "cannot be read: ..."): something stands there that is not a
    // regular file or cannot be read, so its values read as the defaults and it
    // is never written. Empty when they can be kept there.
    std::string Damage() const;

    // The stored text, or the default when the file, section or entry is missing.
    std::string GetString(const std::string& section, const std::string& entry, const std::string& defaultValue) const;
    // False when the value cannot be stored: a name that the file format cannot
    // hold (line breaks; '=' or a leading '[' in an entry), a settings file
    // that exists but cannot be read (writing would lose its values), a file
    // that the values written in this session alone would take beyond
    // kMaxFileBytes, or a failure to write the folder or the file. A value that
    // was not stored is not read back either.
    bool WriteString(const std::string& section, const std::string& entry, const std::string& value);

    // The stored text as a number (leading blanks, '-', "0x" hexadecimal and
    // leading-zero octal accepted, trailing text ignored); the default when the
    // value is missing, does not start with a number or leaves the int range.
    int GetInt(const std::string& section, const std::string& entry, int defaultValue) const;
    // Stores the value as decimal text.
    bool WriteInt(const std::string& section, const std::string& entry, int value);

    // Values written from BeginBatch to the matching EndBatch reach the file
    // together, in one replacement at the outermost EndBatch (the program's
    // close stores a dozen values at once). Within the batch they read back
    // from memory. EndBatch answers false when that write fails; the values
    // then read as the file still holds them.
    void BeginBatch();
    bool EndBatch();

private:
    using Sections = ini::Sections;

    void LoadLocked() const;
    // Writes the sections, leaving out what the bound asks for (taken out of
    // the sections too); false, said once, when they cannot be written.
    bool StoreLocked(Sections& sections);
    bool FlushBatchLocked();
    bool LeaveOutLocked(Sections& sections, std::string& leftOut) const;
    static std::string BoundText();  // "1 MiB"
    void Tell(const std::string& line) const;
    void TellFailureLocked(const std::string& why);

    mutable std::mutex m_mutex;
    std::string m_path;
    mutable bool m_loaded = false;
    // The file exists but could not be read: its values are unknown, so it is never written.
    mutable bool m_damaged = false;
    mutable std::string m_damage;  // why
    mutable Sections m_sections;
    // The file was longer than the bound: what lay beyond it goes at the next write.
    mutable bool m_cut = false;
    // Names (as NameKey makes them) that the program reads: those given, and those read or written.
    mutable std::set<std::string> m_own;
    std::set<std::string> m_written;  // written since the file was read
    bool m_failureTold = false;
    NoticeHandler m_notice;
    int m_batchDepth = 0;
    bool m_batchChanged = false;
    Sections m_beforeBatch;  // what the file holds while a batch is open
};

// $XDG_CONFIG_HOME (when set to an absolute path), else ~/.config.
std::string ConfigHome();
// ConfigHome()/maker/program.ini
std::string ProfilePathFor(const std::string& maker, const std::string& program);

// The running program's profile, "Corvane/Gigbox Setlister.ini" in ConfigHome(),
// fixed on first use; SetPath points it elsewhere (tests use a temporary folder).
CIniStore& GetAppProfile();

// The framework-style calls over GetAppProfile().
std::string GetProfileString(const std::string& section, const std::string& entry, const std::string& defaultValue);
bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);
int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue);
bool WriteProfileInt(const std::string& section, const std::string& entry, int value);

}  // namespace platform
