#include "platform/system/IniProfileStore.h"

#include "platform/system/StoredFile.h"
#include "platform/system/SystemFolders.h"

#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace platform {
namespace {

using ini::Entry;
using ini::Section;
using ini::Sections;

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
    return text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos;
}

// Values that would not survive a plain "name=value" line are written in
// double quotes with backslash escapes; every other value is written as is.
bool NeedsQuoting(const std::string& value) { return HasLineBreakOrNul(value) || (!value.empty() && value[0] == '"'); }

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

std::string Unquote(const std::string& raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
    std::string out;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        char c = raw[i];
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
        if (line[0] == '[' && line.back() == ']' && line.size() >= 2) {
            sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (sections.empty()) sections.push_back({std::string(), {}});
        sections.back().entries.push_back({line.substr(0, eq), Unquote(line.substr(eq + 1))});
    }
    return sections;
}

std::string Serialize(const Sections& sections) {
    std::string text;
    for (const Section& s : sections) {
        if (!text.empty()) text += '\n';
        text += '[' + s.name + "]\n";
        for (const Entry& e : s.entries)
            text += e.name + '=' + (NeedsQuoting(e.value) ? Quote(e.value) : e.value) + '\n';
    }
    return text;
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
bool ReplaceFile(const std::string& path, const std::string& text) {
    const std::string target = WrittenPath(path);
    struct stat st;
    mode_t mode = 0600;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        mode = st.st_mode & 07777;
    }
    const size_t slash = target.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(target.substr(0, slash), 0700)) return false;
    return ReplaceStoredFile(target, text, mode);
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

bool IsStorableName(const std::string& section, const std::string& entry) {
    return !HasLineBreakOrNul(section) && !HasLineBreakOrNul(entry) && entry.find('=') == std::string::npos
           && (entry.empty() || (entry[0] != '[' && entry[0] != ';' && entry[0] != '#'));
}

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

void CIniStore::SetPath(std::string path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_batchDepth > 0) FlushBatchLocked();
    m_path = std::move(path);
    m_loaded = m_damaged = false;
    m_damage.clear();
    m_sections.clear();
    m_batchChanged = false;
    m_beforeBatch.clear();
    if (m_batchDepth > 0) {
        // The open batch goes on over the new file.
        LoadLocked();
        m_beforeBatch = m_sections;
    }
}

void CIniStore::LoadLocked() const {
    if (m_loaded) return;
    m_loaded = true;
    // What a run killed while it wrote left beside the file (a running one holds its own).
    RemoveStoredFileLeftovers(WrittenPath(m_path));
    std::string text;
    m_damage.clear();
    const StoredFileState state = ReadStoredFile(m_path, kMaxFileBytes, text, &m_damage);
    m_damaged = state == StoredFileState::Damaged;
    // A file beyond the bound gives what lies within it, and the next write puts it right.
    m_sections = state == StoredFileState::Read || state == StoredFileState::Cut ? Parse(text) : Sections();
}

std::string CIniStore::Damage() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    return m_damaged ? m_damage : std::string();
}

bool CIniStore::StoreLocked(const Sections& sections) {
    const std::string text = Serialize(sections);
    // What is written must read back: a file beyond the bound would read as damaged.
    return text.size() <= kMaxFileBytes && ReplaceFile(m_path, text);
}

std::string CIniStore::GetString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    std::string value;
    return FindValue(m_sections, section, entry, value) ? value : defaultValue;
}

bool CIniStore::WriteString(const std::string& section, const std::string& entry, const std::string& value) {
    if (!IsStorableName(section, entry)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    if (m_damaged) return false;
    if (m_batchDepth > 0) {
        SetValue(m_sections, section, entry, value);
        m_batchChanged = true;
        return true;
    }
    Sections changed = m_sections;
    SetValue(changed, section, entry, value);
    if (!StoreLocked(changed)) return false;
    m_sections = std::move(changed);
    return true;
}

int CIniStore::GetInt(const std::string& section, const std::string& entry, int defaultValue) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    std::string value;
    int n = 0;
    if (!FindValue(m_sections, section, entry, value) || !ParseInt(value, n)) return defaultValue;
    return n;
}

bool CIniStore::WriteInt(const std::string& section, const std::string& entry, int value) {
    return WriteString(section, entry, std::to_string(value));
}

void CIniStore::BeginBatch() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_batchDepth++ > 0) return;
    LoadLocked();
    m_beforeBatch = m_sections;
    m_batchChanged = false;
}

bool CIniStore::FlushBatchLocked() {
    if (!m_batchChanged) return true;
    if (StoreLocked(m_sections)) return true;
    m_sections = m_beforeBatch;
    return false;
}

bool CIniStore::EndBatch() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_batchDepth == 0 || --m_batchDepth > 0) return true;
    const bool stored = FlushBatchLocked();
    m_batchChanged = false;
    m_beforeBatch.clear();
    return stored;
}

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    return HomeDirectory() + "/.config";
}

std::string ProfilePathFor(const std::string& maker, const std::string& program) {
    return ConfigHome() + "/" + maker + "/" + program + ".ini";
}

CIniStore& GetAppProfile() {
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
