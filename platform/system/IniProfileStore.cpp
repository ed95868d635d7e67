/*
 * Keeps the program's settings in an INI-style text file, read once per path into sections of
 * name-value entries whose names compare without regard to ASCII letter case. Each change replaces
 * the whole file through the stored-file helpers, and a batch gathers writes into one store at its
 * end. When the text would pass kMaxFileBytes, LeaveOutLocked drops entries the program never read
 * or declared first, then its own ones not written this session. Every public CIniStore method
 * takes m_mutex, and the Locked helpers expect it held. Failures and left-out entries are told
 * through the notice handler or standard error.
 */
#include "platform/system/IniProfileStore.h"

#include "platform/system/StoredFile.h"
#include "platform/system/SystemFolders.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {
namespace {

using ini::Entry;
using ini::Section;
using ini::Sections;

// Folds ASCII A to Z only: "View" and "VIEW" match, while bytes outside ASCII must be equal as
// they are.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool HasLineBreakOrNul(const std::string& text) {
    // The length 3 is needed: a string built from the literal alone would stop at its NUL and look
    // for the line breaks only.
    return text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos;
}

// Values that would not survive a plain "name=value" line are written in
// double quotes with backslash escapes; every other value is written as is.
bool NeedsQuoting(const std::string& value) { return HasLineBreakOrNul(value) || (!value.empty() && value[0] == '"'); }

// Escapes the backslash and the quote as well as the three bytes NeedsQuoting looks for, so
// Unquote can undo each one. For example, a, quote, b, line break becomes "a\"b\n" inside quotes.
std::string Quote(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

// Text that does not both start and end with a quote comes back as written, so a value stored
// unquoted reads back unchanged. Only n, r, 0, backslash and quote are decoded after a backslash;
// any other backslash stays a plain byte.
std::string Unquote(const std::string& raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
    std::string out;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        char c = raw[i];
        // The escaped byte may not be the closing quote. For the raw text "\" the backslash sits
        // at 1, and i + 2 = 3 is not below 3, so it is kept as a backslash.
        if (c == '\\' && i + 2 < raw.size()) {
            char e = raw[i + 1];
            char decoded = e == 'n' ? '\n' : e == 'r' ? '\r' : e == '0' ? '\0' : e;
            if (e == 'n' || e == 'r' || e == '0' || e == '\\' || e == '"') {
                out += decoded;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Blank lines, comment lines (';' or '#') and lines without '=' are dropped, so a rewrite does not
// keep them. Entries before any header go into a section with an empty name, written back under
// "[]", which reads as the same name. Repeated sections and entries are kept in order, and
// FindValue and SetValue use the first match.
Sections Parse(const std::string& text) {
    Sections sections;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // edited on another system
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // A header needs '[' first and ']' last with no trimming. " [View]" is neither a header
        // nor, having no '=', an entry.
        if (line[0] == '[' && line.back() == ']' && line.size() >= 2) {
            sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (sections.empty()) sections.push_back({std::string(), {}});
        // Neither side is trimmed: "Width = 5" stores the name "Width " and the value " 5", which
        // does not match the name "Width".
        sections.back().entries.push_back({line.substr(0, eq), Unquote(line.substr(eq + 1))});
    }
    return sections;
}

std::string SectionLine(const Section& s) { return '[' + s.name + "]\n"; }

std::string EntryLine(const Entry& e) {
    return e.name + '=' + (NeedsQuoting(e.value) ? Quote(e.value) : e.value) + '\n';
}

// A blank line separates sections, nothing follows the last entry's line break, and a section
// without entries is only its header. LeaveOutLocked counts bytes by these same rules.
std::string Serialize(const Sections& sections) {
    std::string text;
    for (const Section& s : sections) {
        if (!text.empty()) text += '\n';
        text += SectionLine(s);
        for (const Entry& e : s.entries) text += EntryLine(e);
    }
    return text;
}

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// One text per name, whatever its letter case (no name holds a line break).
std::string NameKey(const std::string& section, const std::string& entry) {
    return Lower(section) + '\n' + Lower(entry);
}

// A name as a notice shows it: "[Section] Entry", control bytes as '?', a long one cut.
std::string ShownName(const std::string& section, const std::string& entry) {
    constexpr std::size_t kMostShown = 60;
    std::string shown = "[" + section + "]" + (entry.empty() ? "" : " " + entry);
    if (shown.size() > kMostShown) shown = shown.substr(0, kMostShown) + "...";
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return shown;
}

// A settings file that is a symbolic link (kept in a dotfiles folder) stays a link: its target is
// written, and its temporary files stand beside the target.
std::string WrittenPath(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string target = real;
    std::free(real);
    return target;
}

// Only a regular file is replaced, never a folder or a device that a link points at.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& why) {
    const std::string target = WrittenPath(path);
    struct stat st;
    mode_t mode = 0600;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            why = target == path ? "it is not a regular file" : target + " is not a regular file";
            return false;
        }
        mode = st.st_mode & 07777;
    }
    const size_t slash = target.find_last_of('/');
    // slash > 0 leaves out the root: "/x.ini" has its slash at 0 and no folder to make.
    const std::string folder = slash != std::string::npos && slash > 0 ? target.substr(0, slash) : std::string();
    if (!folder.empty() && !MakeFolders(folder, 0700)) {
        // errno is kept at once, before the stat below can change it. When stat finds something at
        // the folder path, the failure is told as its not being a folder.
        const int failed = errno;
        why = "its folder " + folder
              + (::stat(folder.c_str(), &st) == 0 ? " is not a folder"
                                                  : " cannot be made: " + std::string(std::strerror(failed)));
        return false;
    }
    if (ReplaceStoredFile(target, text, mode, &why)) return true;
    if (target != path) why = target + ": " + why;
    return false;
}

bool FindValue(const Sections& sections, const std::string& section, const std::string& entry, std::string& value) {
    for (const Section& s : sections) {
        if (!SameName(s.name, section)) continue;
        for (const Entry& e : s.entries) {
            if (SameName(e.name, entry)) {
                value = e.value;
                return true;
            }
        }
    }
    return false;
}

// Changes the first matching entry of the first matching section, else adds the entry at that
// section's end. When no section matches, a new one is made at the end of the file. Names keep the
// letter case of their first writing.
void SetValue(Sections& sections, const std::string& section, const std::string& entry, const std::string& value) {
    Section* target = nullptr;
    for (Section& s : sections) {
        if (SameName(s.name, section)) {
            target = &s;
            break;
        }
    }
    if (!target) {
        sections.push_back({section, {}});
        target = &sections.back();
    }
    for (Entry& e : target->entries) {
        if (SameName(e.name, entry)) {
            e.value = value;
            return;
        }
    }
    target->entries.push_back({entry, value});
}

// Refuses names that Parse could not read back as written. A line break or NUL would split the
// line, an '=' in the entry would move the split, and a leading '[', ';' or '#' would turn the
// line into a header or a comment.
bool IsStorableName(const std::string& section, const std::string& entry) {
    return !HasLineBreakOrNul(section) && !HasLineBreakOrNul(entry) && entry.find('=') == std::string::npos
           && (entry.empty() || (entry[0] != '[' && entry[0] != ';' && entry[0] != '#'));
}

// Base 0 reads "0x1F" as 31 and "010" as 8. Leading space and trailing text are passed over, so
// "12px" gives 12. Text with no digits, or a value outside int, fails.
bool ParseInt(const std::string& text, int& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(begin, &end, 0);
    if (end == begin || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
    value = static_cast<int>(n);
    return true;
}

}  // namespace

CIniStore::CIniStore(std::string path) : m_path(std::move(path)) {}

std::string CIniStore::GetPath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

// An open batch is flushed to the old file first. Then all that was learned about the old file is
// forgotten, so the next call loads the new one. m_own is kept, since it is about the program's
// names rather than the file.
void CIniStore::SetPath(std::string path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_batchDepth > 0) FlushBatchLocked();
    m_path = std::move(path);
    m_loaded = m_damaged = m_cut = m_failureTold = false;
    m_damage.clear();
    m_sections.clear();
    m_written.clear();
    m_batchChanged = false;
    m_beforeBatch.clear();
    if (m_batchDepth > 0) {
        // The open batch goes on over the new file.
        LoadLocked();
        // The new file's contents become what a failed flush falls back to.
        m_beforeBatch = m_sections;
    }
}

void CIniStore::SetOwnSettings(const std::vector<Name>& names) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // These names count as the program's own before they are read, so LeaveOutLocked spares them
    // while entries nothing reads remain.
    for (const Name& name : names) m_own.insert(NameKey(name.first, name.second));
}

void CIniStore::SetNoticeHandler(NoticeHandler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notice = std::move(handler);
}

// Called with m_mutex held, so the handler must not call back into this store.
void CIniStore::Tell(const std::string& line) const {
    if (m_notice)
        m_notice(line);
    else
        std::fprintf(stderr, "%s: %s\n", ApplicationName().c_str(), line.c_str());
}

// Only the first failure after the path is set is told; SetPath clears the flag.
void CIniStore::TellFailureLocked(const std::string& why) {
    if (m_failureTold) return;
    m_failureTold = true;
    Tell("the settings cannot be kept in " + m_path + ": " + why);
}

// m_loaded is set first, so a failed or damaged read is not retried for this path. A damaged file
// leaves no sections and makes WriteString refuse, so it is never overwritten. A cut file is
// parsed as far as it was read, and the next store tells of the lost tail.
void CIniStore::LoadLocked() const {
    if (m_loaded) return;
    m_loaded = true;
    // What a run killed while it wrote left beside the file (a running one holds its own).
    RemoveStoredFileLeftovers(WrittenPath(m_path));
    std::string text;
    m_damage.clear();
    const StoredFileState state = ReadStoredFile(m_path, kMaxFileBytes, text, &m_damage);
    m_damaged = state == StoredFileState::Damaged;
    m_cut = state == StoredFileState::Cut;
    // A file beyond the bound gives what lies within it, and the next write puts it right.
    m_sections = state == StoredFileState::Read || state == StoredFileState::Cut ? Parse(text) : Sections();
}

// Gives the reason only for a damaged file; every other state, Cut included, gives empty text.
std::string CIniStore::Damage() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    return m_damaged ? m_damage : std::string();
}

// The shift by 20 gives whole MiB, dropping any rest.
std::string CIniStore::BoundText() { return std::to_string(kMaxFileBytes >> 20) + " MiB"; }

// StoreLocked calls this when the text passes kMaxFileBytes. Entries written this session are
// never candidates. So when they alone pass the bound, the method answers false and leaves
// sections untouched. On success it rebuilds sections without what went and adds a summary to
// leftOut.
bool CIniStore::LeaveOutLocked(Sections& sections, std::string& leftOut) const {
    // Far more than the values of a session take.
    constexpr std::size_t kRoomLeft = 64 << 10;
    // Each entry that may go, and each section without entries: what its line costs, and in which
    // turn it goes (what the program does not read first, then its own that this session did not
    // write), the largest first, the later first among equals.
    struct Candidate {
        int turn;
        std::size_t bytes;
        std::size_t section;
        std::size_t entry;  // npos: the section's own line
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        // The + 1 stands for a blank separator line. This cost only orders candidates, since
        // dropSection subtracts the real amount.
        if (s.entries.empty()) candidates.push_back({1, SectionLine(s).size() + 1, i, std::string::npos});
        for (std::size_t j = 0; j < s.entries.size(); ++j) {
            const std::string key = NameKey(s.name, s.entries[j].name);
            if (m_written.count(key) != 0) continue;
            // Names the program read or declared go in turn 2, and all others in turn 1.
            candidates.push_back({m_own.count(key) != 0 ? 2 : 1, EntryLine(s.entries[j]).size(), i, j});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.turn != b.turn) return a.turn < b.turn;
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.section != b.section ? a.section > b.section : a.entry > b.entry;
    });

    std::size_t total = Serialize(sections).size();
    std::vector<std::size_t> entriesLeft;
    for (const Section& s : sections) entriesLeft.push_back(s.entries.size());
    std::vector<std::vector<bool>> gone;
    for (const Section& s : sections) gone.emplace_back(s.entries.size(), false);
    std::vector<bool> sectionGone(sections.size(), false);
    std::size_t sectionsLeft = sections.size();
    const auto dropSection = [&](std::size_t i) {
        // Its line, and the blank line between it and another section.
        total -= SectionLine(sections[i]).size() + (sectionsLeft > 1 ? 1 : 0);
        sectionGone[i] = true;
        --sectionsLeft;
    };
    std::vector<const Candidate*> taken;
    for (const Candidate& c : candidates) {
        // What the program does not read goes until there is room for the values of a session to
        // come (so that not every write leaves something out); its own only until the text fits.
        if (total <= (c.turn == 1 ? kMaxFileBytes - kRoomLeft : kMaxFileBytes)) continue;
        if (c.entry == std::string::npos) {
            dropSection(c.section);
        } else {
            total -= c.bytes;
            gone[c.section][c.entry] = true;
            // A section whose last entry goes is dropped as well, header and all.
            if (--entriesLeft[c.section] == 0) dropSection(c.section);
        }
        taken.push_back(&c);
    }
    // Even with every candidate gone, the entries written this session still pass the bound.
    if (total > kMaxFileBytes) return false;

    // What went, for the notice: how many of each turn, and the first few names.
    constexpr std::size_t kNamesShown = 3;
    // Dropped empty sections are not named; only entries are counted, per turn.
    for (int turn = 1; turn <= 2; ++turn) {
        std::size_t count = 0;
        std::string names;
        for (const Candidate* c : taken) {
            if (c->turn != turn || c->entry == std::string::npos) continue;
            if (count++ < kNamesShown)
                names += (names.empty() ? "" : ", ")
                         + ShownName(sections[c->section].name, sections[c->section].entries[c->entry].name);
        }
        if (count == 0) continue;
        if (count > kNamesShown) names += " and " + std::to_string(count - kNamesShown) + " more";
        leftOut +=
            (leftOut.empty() ? "" : "; ") + std::to_string(count)
            + (turn == 1 ? (count == 1 ? " entry" : " entries") + std::string(" that no part of the program reads (")
                         : " of the program's own entries that this session did not set (")
            + names + ")";
    }
    // Entries are moved out of sections, which is then replaced, so the kept ones stay in their
    // order.
    Sections kept;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sectionGone[i]) continue;
        Section section{sections[i].name, {}};
        for (std::size_t j = 0; j < sections[i].entries.size(); ++j)
            if (!gone[i][j]) section.entries.push_back(std::move(sections[i].entries[j]));
        kept.push_back(std::move(section));
    }
    sections = std::move(kept);
    return true;
}

// Trims the given sections in place when needed and writes them. The caller adopts them as
// m_sections only on success. After a file that was cut on reading is written, the notice tells of
// the lost tail, and m_cut is cleared so that is told once.
bool CIniStore::StoreLocked(Sections& sections) {
    std::string leftOut;
    // What is written must read back: a file beyond the bound would be read in part.
    if (Serialize(sections).size() > kMaxFileBytes && !LeaveOutLocked(sections, leftOut)) {
        TellFailureLocked("it would pass " + BoundText() + " with the values of this session alone");
        return false;
    }
    std::string why;
    if (!ReplaceFile(m_path, Serialize(sections), why)) {
        TellFailureLocked(why);
        return false;
    }
    if (m_cut)
        leftOut = "what lay beyond its first " + BoundText() + ", which was never read"
                  + (leftOut.empty() ? "" : "; " + leftOut);
    if (!leftOut.empty())
        Tell("the settings file " + m_path + " keeps only what fits in " + BoundText() + ": left out " + leftOut);
    m_cut = false;
    return true;
}

std::string CIniStore::GetString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    // Reading a name marks it as the program's own, so LeaveOutLocked keeps it longer than names
    // nothing reads.
    m_own.insert(NameKey(section, entry));
    std::string value;
    return FindValue(m_sections, section, entry, value) ? value : defaultValue;
}

bool CIniStore::WriteString(const std::string& section, const std::string& entry, const std::string& value) {
    // Checked before the lock and the load, so a name that could not be read back is refused
    // without touching the file.
    if (!IsStorableName(section, entry)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    if (m_damaged) return false;  // said at start
    const std::string key = NameKey(section, entry);
    m_own.insert(key);
    m_written.insert(key);
    // Inside a batch only memory changes; FlushBatchLocked writes the file.
    if (m_batchDepth > 0) {
        SetValue(m_sections, section, entry, value);
        m_batchChanged = true;
        return true;
    }
    // Works on a copy, so that after a failed store m_sections still matches the file.
    Sections changed = m_sections;
    SetValue(changed, section, entry, value);
    if (!StoreLocked(changed)) return false;
    m_sections = std::move(changed);
    return true;
}

int CIniStore::GetInt(const std::string& section, const std::string& entry, int defaultValue) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    m_own.insert(NameKey(section, entry));
    std::string value;
    int n = 0;
    // A stored value that is not a number in int range reads as the default.
    if (!FindValue(m_sections, section, entry, value) || !ParseInt(value, n)) return defaultValue;
    return n;
}

bool CIniStore::WriteInt(const std::string& section, const std::string& entry, int value) {
    // std::to_string gives plain decimal, negatives included, which ParseInt reads back unchanged.
    return WriteString(section, entry, std::to_string(value));
}

void CIniStore::BeginBatch() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the outermost BeginBatch takes the snapshot; inner ones only count.
    if (m_batchDepth++ > 0) return;
    LoadLocked();
    m_beforeBatch = m_sections;
    m_batchChanged = false;
}

// No write since the batch began means no file write. When the store fails, the sections go back
// to the snapshot, so memory again matches the file.
bool CIniStore::FlushBatchLocked() {
    if (!m_batchChanged) return true;
    if (StoreLocked(m_sections)) return true;
    m_sections = m_beforeBatch;
    return false;
}

bool CIniStore::EndBatch() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An EndBatch without a BeginBatch answers true and does nothing; inner ones only count down.
    if (m_batchDepth == 0 || --m_batchDepth > 0) return true;
    const bool stored = FlushBatchLocked();
    m_batchChanged = false;
    m_beforeBatch.clear();
    return stored;
}

std::string ConfigHome() {
    // Used only when it is an absolute path; an empty or relative value falls back to .config in
    // the home folder.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    return HomeDirectory() + "/.config";
}

std::string ProfilePathFor(const std::string& maker, const std::string& program) {
    // For example, maker "M" and program "P" give ConfigHome() + "/M/P.ini".
    return ConfigHome() + "/" + maker + "/" + program + ".ini";
}

CIniStore& GetAppProfile() {
    // One store per process, made on first use with the program's fixed settings path.
    static CIniStore store(ProfilePathFor("Corvane", "Gigbox Setlister"));
    return store;
}

std::string GetProfileString(const std::string& section, const std::string& entry, const std::string& defaultValue) {
    return GetAppProfile().GetString(section, entry, defaultValue);
}

bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) {
    return GetAppProfile().WriteString(section, entry, value);
}

int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) {
    return GetAppProfile().GetInt(section, entry, defaultValue);
}

bool WriteProfileInt(const std::string& section, const std::string& entry, int value) {
    return GetAppProfile().WriteInt(section, entry, value);
}

}  // namespace platform
