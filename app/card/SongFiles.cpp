#include "app/card/SongFiles.h"

#include "app/card/Domain.h"
#include "general_tools/Paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace {

// --- the names FAT gives one file ---
//
// A FAT entry has at most two names: its long name, and the short name (8.3) the file system made
// for it when the long name is not one itself. The short name is made from the long one: dots and
// blanks left out, "+,;=[]" made "_", other letters upper-cased or changed to the code page's,
// the basis cut to eight and the extension (after the last dot) to three, and, unless the option
// of no tail is set, a tail "~N" in place of the basis's end; after a few tails, the first two
// letters and four hexadecimal digits. Letters outside ASCII may take more than one place in the
// code page or become "_": past one of them, any letters match.

constexpr char kAnyLetter = '\0';  // a letter outside ASCII, as made in the code page

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Bytes that start a letter of UTF-8: the least number of places the letters take.
size_t CountLetters(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool IsShortNameLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// A name (of a key) that FAT keeps as a short name alone: no long name is made for it.
bool IsPlainShortName(std::string_view name) {
    const size_t dot = name.find('.');
    const std::string_view basis = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (basis.empty() || basis.size() > 8 || extension.size() > 3
        || (dot != std::string_view::npos && extension.empty()))
        return false;
    return std::all_of(basis.begin(), basis.end(), IsShortNameLetter)
           && std::all_of(extension.begin(), extension.end(), IsShortNameLetter);
}

// The name without the dots and blanks at its end, which FAT drops (a name of them alone stays).
std::string_view WithoutTail(std::string_view name) {
    const size_t last = name.find_last_not_of(". ");
    return last == std::string_view::npos ? name : name.substr(0, last + 1);
}

// A name (of a key) that could be the short name FAT made for a long one.
bool CouldBeShortName(std::string_view name) {
    name = WithoutTail(name);
    const size_t dot = name.find('.');
    if (dot == 0 || name.find(' ') != std::string_view::npos
        || (dot != std::string_view::npos && name.rfind('.') != dot))
        return false;
    const size_t basis = CountLetters(name.substr(0, dot));
    const size_t extension = dot == std::string_view::npos ? 0 : CountLetters(name.substr(dot + 1));
    return basis >= 1 && basis <= 8 && extension <= 3 && (dot == std::string_view::npos || extension >= 1);
}

// The letters of one part of a long name as a short name takes them (kAnyLetter for one outside
// ASCII).
std::string ShortNameLetters(std::string_view part) {
    std::string letters;
    for (size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '.' || c == ' ') continue;
        if (!IsAscii(c)) {
            letters += kAnyLetter;
            while (i + 1 < part.size() && (static_cast<unsigned char>(part[i + 1]) & 0xC0) == 0x80) ++i;
        } else {
            letters += std::string_view("+,;=[]").find(c) != std::string_view::npos ? '_' : c;
        }
    }
    return letters;
}

// Whether the short part matches the first count letters of the long one's letters (and is no
// longer, when exact), any letter matching past one outside ASCII.
bool MatchesLetters(std::string_view shortPart, const std::string& letters, size_t count, bool exact) {
    count = std::min(count, letters.size());
    for (size_t i = 0; i < count; ++i) {
        if (letters[i] == kAnyLetter || (i < shortPart.size() && !IsAscii(shortPart[i]))) return true;
        if (i >= shortPart.size() || shortPart[i] != letters[i]) return false;
    }
    return !exact || shortPart.size() == count;
}

// Whether FAT could have made the short name for the long name (both names of keys).
bool CouldBeShortNameOf(std::string_view shortName, std::string_view longName) {
    shortName = WithoutTail(shortName);
    longName = WithoutTail(longName);
    if (IsPlainShortName(longName) || !CouldBeShortName(shortName)) return false;
    // A long name whose dots all lead it has no extension.
    size_t cut = longName.rfind('.');
    if (cut != std::string_view::npos && longName.find_first_not_of(". ") >= cut) cut = std::string_view::npos;
    const std::string basis = ShortNameLetters(longName.substr(0, cut));
    const std::string extension =
        cut == std::string_view::npos ? std::string() : ShortNameLetters(longName.substr(cut + 1));
    const size_t dot = shortName.find('.');
    const std::string_view shortBasis = shortName.substr(0, dot);
    const std::string_view shortExtension =
        dot == std::string_view::npos ? std::string_view() : shortName.substr(dot + 1);
    if (!MatchesLetters(shortExtension, extension, 3, true)) return false;
    const size_t tilde = shortBasis.rfind('~');
    if (tilde != std::string_view::npos && tilde + 1 < shortBasis.size()
        && std::all_of(shortBasis.begin() + tilde + 1, shortBasis.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return MatchesLetters(shortBasis, basis, std::min<size_t>(tilde, 2), false);
    return MatchesLetters(shortBasis, basis, 8, true);
}

// The name (of a key) as every spelling of it on a FAT or exFAT card gives it: without its tail,
// each letter outside ASCII one mark (those file systems take them in any case, and upper-cased
// they may take other bytes).
std::string LooseName(std::string_view name) {
    std::string loose;
    for (const char c : WithoutTail(name))
        if (IsAscii(c))
            loose += c;
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            loose += '\x80';
    return loose;
}

// Whether two names (of keys) could be one entry of the card.
bool CouldBeOneName(std::string_view a, std::string_view b) {
    return LooseName(a) == LooseName(b) || CouldBeShortNameOf(a, b) || CouldBeShortNameOf(b, a);
}

// Whether two keys below the drive could name one file: as many names, each pair one entry's.
bool CouldBeOneFile(std::string_view a, std::string_view b) {
    for (;;) {
        const size_t aCut = a.find('/', 1), bCut = b.find('/', 1);
        if ((aCut == std::string_view::npos) != (bCut == std::string_view::npos)) return false;
        if (!CouldBeOneName(a.substr(1, aCut - 1), b.substr(1, bCut - 1))) return false;
        if (aCut == std::string_view::npos) return true;
        a.remove_prefix(aCut);
        b.remove_prefix(bCut);
    }
}

// Whether a name of the key (below the drive) is other than a short name alone: FAT may give its
// file another name too.
bool HasLongName(std::string_view key) {
    while (!key.empty()) {
        const size_t cut = key.find('/', 1);
        if (!IsPlainShortName(key.substr(1, cut - 1))) return true;
        if (cut == std::string_view::npos) break;
        key.remove_prefix(cut);
    }
    return false;
}

std::string_view LastName(std::string_view key) { return key.substr(key.rfind('/') + 1); }

std::string_view Folder(std::string_view key) { return key.substr(0, key.rfind('/')); }

// The first letter of a short name that FAT makes of a long one, kAnyLetter where it cannot be
// told; a short name's own first letter.
char Lead(std::string_view name) {
    const std::string letters = ShortNameLetters(name.substr(0, 1 + name.find_first_not_of(". ")));
    return letters.empty() || letters[0] == kAnyLetter ? kAnyLetter : letters[0];
}

// Appends the key of one name of a path: "/" and its letters upper-cased (FAT's way for ASCII);
// nothing for an empty or "." name.
void AppendNameKey(std::string& key, std::string_view name) {
    if (name.empty() || name == ".") return;
    key += '/';
    for (const char letter : name) {
        const unsigned char c = static_cast<unsigned char>(letter);
        key += static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c < 0x80 ? c : std::toupper(c));
    }
}

}  // namespace

std::string SpellingKey(const std::string& path) {
    std::string key;
    key.reserve(path.size() + 1);
    for (size_t start = 0;;) {
        const size_t end = std::min(path.find('/', start), path.size());
        AppendNameKey(key, std::string_view(path).substr(start, end - start));
        if (end == path.size()) return key;
        start = end + 1;
    }
}

bool LookUpSongFile(const std::string& path, CSongFileLook& look) {
    struct stat info {};
    look.failed = false;
    if (!GT::IsValidPathName(path)) return false;
    if (stat(path.c_str(), &info) != 0) {
        // Only an answer that nothing is there is one.
        look.failed = errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG;
        return false;
    }
    look.identity.device = static_cast<uint64_t>(info.st_dev);
    look.identity.inode = static_cast<uint64_t>(info.st_ino);
    look.linked = S_ISREG(info.st_mode) && info.st_nlink > 1;
    return true;
}

CSongFiles::CSongFiles(const ISongLists& document, const std::string& drive, CLookUpSongFile look)
    : m_document(document), m_look(std::move(look)), m_driveKey(SpellingKey(drive)) {
    CDomain& domain = CDomain::GetInstance();
    const CSlotTable& slots = document.GetSlots();
    m_files.reserve(slots.size() * 3);
    // Songs come folder by folder: the key of the folder is taken once for all of its songs.
    std::string path, folder, folderKey;
    bool folderLongNamed = false;
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        if (!slots[slot] || !slots[slot]->IsUsed()) continue;
        path.assign(drive).append(slots[slot]->GetPath());
        const size_t cut = path.rfind('/');
        const size_t name = cut == std::string::npos ? 0 : cut + 1;
        if (folder.compare(0, std::string::npos, path, 0, name) != 0) {
            folder.assign(path, 0, name);
            folderKey = SpellingKey(folder);
            std::string_view below;
            folderLongNamed = Below(folderKey, below) && HasLongName(below);
        }
        // The companions take the place of the audio file's extension.
        const size_t dot = path.rfind('.');
        const size_t title = dot == std::string::npos || dot < name ? path.size() : dot;
        const std::string audio = path.substr(title);
        for (const std::string* extension : {&audio, &domain.GetIconExtension(), &domain.GetQ3sExtension()}) {
            path.replace(title, std::string::npos, *extension);
            std::string key = folderKey;
            AppendNameKey(key, std::string_view(path).substr(name));
            std::string_view below;
            m_anyLongNamed =
                m_anyLongNamed || (Below(key, below) && (folderLongNamed || !IsPlainShortName(LastName(key))));
            m_files.push_back(CFile{static_cast<int>(slot), path, std::move(key)});
        }
    }
    // The keys stay where they are from here on.
    m_bySpelling.reserve(m_files.size());
    for (size_t file = 0; file < m_files.size(); ++file) m_bySpelling.emplace(m_files[file].key, file);
}

bool CSongFiles::Below(const std::string& key, std::string_view& below) const {
    if (key.size() <= m_driveKey.size() || key.compare(0, m_driveKey.size(), m_driveKey) != 0
        || key[m_driveKey.size()] != '/')
        return false;
    below = std::string_view(key).substr(m_driveKey.size());
    return true;
}

bool CSongFiles::IsAnother(size_t file, int slot) const {
    const int other = m_files[file].slot;
    const CSongPointer song = m_document.GetSong(other);
    return other != slot && song && song->IsUsed();
}

int CSongFiles::IdentityOf(size_t file, GT::CFileIdentity& identity) const {
    const auto known = m_identities.find(file);
    if (known != m_identities.end()) {
        identity = known->second;
        return 1;
    }
    if (m_missing.count(file) != 0) return 0;
    CSongFileLook look;
    if (!m_look(m_files[file].path, look)) {
        if (look.failed) return -1;
        m_missing.insert(file);
        return 0;
    }
    m_identities.emplace(file, look.identity);
    identity = look.identity;
    return 1;
}

std::vector<size_t> CSongFiles::OtherNamesOf(const std::string& key) const {
    std::vector<size_t> found;
    std::string_view below;
    if (!Below(key, below)) return found;
    // Where every name is a plain short name, each is the only name of its file.
    if (!m_anyLongNamed && !HasLongName(below)) return found;
    if (m_byName.empty()) {
        for (size_t file = 0; file < m_files.size(); ++file) {
            const std::string_view name = LastName(m_files[file].key);
            m_byName.emplace(LooseName(name), file);
            if (!IsPlainShortName(name)) m_longByLead.emplace(Lead(name), file);
            if (CouldBeShortName(name)) m_shortByLead.emplace(IsAscii(name[0]) ? name[0] : kAnyLetter, file);
        }
    }
    const auto consider = [&](size_t file) {
        std::string_view other;
        if (m_files[file].key != key && Below(m_files[file].key, other) && CouldBeOneFile(below, other))
            found.push_back(file);
    };
    const auto considerAll = [&](const std::unordered_multimap<char, size_t>& index, char lead) {
        const auto range = index.equal_range(lead);
        for (auto it = range.first; it != range.second; ++it) consider(it->second);
    };
    // The same name (but for a tail FAT drops, or the case of letters outside ASCII), maybe in a
    // folder of another name; a long name this one is the short name of, or the other way round.
    const std::string_view name = LastName(key);
    const auto same = m_byName.equal_range(LooseName(name));
    for (auto it = same.first; it != same.second; ++it) consider(it->second);
    if (CouldBeShortName(name)) {
        considerAll(m_longByLead, IsAscii(name[0]) ? name[0] : kAnyLetter);
        if (IsAscii(name[0])) considerAll(m_longByLead, kAnyLetter);
    }
    if (!IsPlainShortName(name)) {
        const char lead = Lead(name);
        if (lead == kAnyLetter) {
            for (const auto& entry : m_shortByLead) consider(entry.second);
        } else {
            considerAll(m_shortByLead, lead);
            considerAll(m_shortByLead, kAnyLetter);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

bool CSongFiles::IsAnotherSongsFile(const std::string& path, int slot) const {
    const std::string key = SpellingKey(path);
    const auto spelt = m_bySpelling.equal_range(key);
    for (auto it = spelt.first; it != spelt.second; ++it)
        if (IsAnother(it->second, slot)) return true;
    // Where the path exists, its file under another name: one it could have on FAT, or, when the
    // file has more than one name in its file system, any named in its folder.
    // A path that cannot be looked at may be any of them.
    CSongFileLook look;
    if (!m_look(path, look)) return look.failed;
    std::vector<size_t> others = OtherNamesOf(key);
    if (look.linked) {
        if (m_byFolder.empty())
            for (size_t file = 0; file < m_files.size(); ++file) m_byFolder.emplace(Folder(m_files[file].key), file);
        const auto named = m_byFolder.equal_range(Folder(key));
        for (auto it = named.first; it != named.second; ++it) others.push_back(it->second);
    }
    GT::CFileIdentity identity;
    return std::any_of(others.begin(), others.end(), [&](size_t file) {
        if (!IsAnother(file, slot)) return false;
        const int found = IdentityOf(file, identity);
        return found < 0 || (found > 0 && identity == look.identity);
    });
}
