#include "app/card/PendingFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>

#include <zlib.h>

#include "app/card/AudioTransfer.h"
#include "app/card/CardFiles.h"
#include "app/card/CardVolume.h"
#include "app/card/Domain.h"
#include "app/card/SongFiles.h"
#include "general_tools/Paths.h"
#include "general_tools/StringFunctions.h"
#include "platform/system/EndHold.h"

namespace {

// The record is text: this line, a path on each line, and a last line with the CRC-32 of all the
// lines before it.
const char kHeader[] = "GBX PENDING FILES 1\n";
const char kCrcLine[] = "CRC ";
// Three files for each of 4,000 songs, with room to spare; a record beyond that is none of ours.
constexpr size_t kMaxPaths = 20000;
constexpr size_t kMaxPathBytes = 1024;
constexpr size_t kMaxRecordBytes = kMaxPaths * (kMaxPathBytes + 1);
// The extension of an MP3 song, copied onto the card as it is (in any letter case).
const char kMp3Extension[] = ".MP3";

uint32_t TextCrc(const char* data, size_t size) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

std::string FormatRecord(const std::vector<std::string>& paths) {
    std::string text(kHeader);
    for (const std::string& path : paths) text.append(path).push_back('\n');
    char crc[32];
    std::snprintf(crc, sizeof crc, "%s%08x\n", kCrcLine, static_cast<unsigned>(TextCrc(text.data(), text.size())));
    return text + crc;
}

// The names of a path between its "/", without the empty and "." ones, which FAT passes over.
std::vector<std::string> NamesOf(const std::string& path) {
    std::vector<std::string> names;
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(name);
        start = end + 1;
    }
    return names;
}

// Whether the extension, in any letter case, is one that GBX gives a song's files: its audio file
// (Voxa, or a WAV or MP3 file copied as it is; an AIFF file is written as WAV), its icon file and
// the companion that a deletion takes with it.
bool IsSongFileExtension(const std::string& extension) {
    CDomain& domain = CDomain::GetInstance();
    const std::string upper = GT::ToUpper(extension);
    return upper == domain.GetVoxaExtension() || upper == domain.GetWaveExtension() || upper == kMp3Extension
           || upper == domain.GetIconExtension() || upper == domain.GetQ3sExtension();
}

// A path as the record may hold it: the name of a song's file, as a slot gives it, in any letter
// case (FAT takes every spelling for one file): the database folder, the song folder of a slot
// ("%03d" of its hundreds), the slot ("%04d") and an extension of a song's file. Nothing else on
// the card is ever the record's to remove: not the database files, the record, the journal, nor a
// file of the user's anywhere.
bool IsListablePath(const std::string& path) {
    if (path.size() > kMaxPathBytes || !IsSafeCardPath(path)
        || !std::all_of(path.begin(), path.end(), [](char c) { return c > ' ' && c < 0x7F; }))
        return false;
    const std::vector<std::string> names = NamesOf(path);
    const std::vector<std::string> database = NamesOf(CCardVolume::GetDatabaseFolderName());
    // One "/" before each name: a path with an empty or a "." name is not written so.
    if (names.size() != database.size() + 2
        || static_cast<size_t>(std::count(path.begin(), path.end(), '/')) != names.size())
        return false;
    for (size_t i = 0; i < database.size(); ++i)
        if (GT::ToUpper(names[i]) != database[i]) return false;
    const GT::CPathParts file(names.back(), '/');
    const std::string& slot = file.title;
    if (slot.size() != 4 || !std::all_of(slot.begin(), slot.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int number = std::stoi(slot);
    return number < ISongLists::MAX_SONGS && names[database.size()] == GT::FormatString("%03d", number / 100)
           && IsSongFileExtension(file.extension);
}

bool ParseRecord(const CFileBytes& bytes, std::vector<std::string>& paths) {
    paths.clear();
    const std::string text(bytes.data(), bytes.size());
    const size_t header = std::strlen(kHeader);
    if (text.compare(0, header, kHeader) != 0 || text.empty() || text.back() != '\n') return false;
    const size_t last = text.rfind('\n', text.size() - 2);
    if (last == std::string::npos || last + 1 < header) return false;
    const std::string crcLine = text.substr(last + 1);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%s%08x\n", kCrcLine,
                  static_cast<unsigned>(TextCrc(text.data(), last + 1)));
    if (crcLine != expected) return false;
    for (size_t at = header; at <= last;) {
        const size_t end = text.find('\n', at);
        const std::string path = text.substr(at, end - at);
        if (!IsListablePath(path) || paths.size() >= kMaxPaths) {
            paths.clear();  // a damaged record lists nothing
            return false;
        }
        paths.push_back(path);
        at = end + 1;
    }
    return true;
}

// Whether the slot that the file's name tells (slot 4 for ".../0004.Q3R") names it, in any
// spelling: what an import or a rip listed is decided so, without indexing every song's files.
bool IsNamedByItsOwnSlot(const ISongLists& document, const std::string& path) {
    const GT::CPathParts parts(path, '/');
    if (parts.title.size() != 4
        || !std::all_of(parts.title.begin(), parts.title.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const CSongPointer song = document.GetSong(std::stoi(parts.title));
    if (!song || !song->IsUsed()) return false;
    CDomain& domain = CDomain::GetInstance();
    const GT::CPathParts own(song->GetPath(), '/');
    const std::string key = SpellingKey(path);
    for (const std::string& extension : {own.extension, domain.GetIconExtension(), domain.GetQ3sExtension()})
        if (SpellingKey(own.directory + own.title + extension) == key) return true;
    return false;
}

enum ERead { RECORD_NONE, RECORD_READ, RECORD_DAMAGED, RECORD_UNREADABLE };

// The record in the open database folder. Only the folder's own regular file of one name is one:
// anything else at its name is left alone and read as none.
ERead ReadRecord(const CCardFolder& folder, std::vector<std::string>& paths) {
    paths.clear();
    struct stat info {};
    switch (GetCardFileSystem().Look(folder, CPendingFiles::GetFileName(), info)) {
        case CCardFileSystem::ENTRY_MISSING:
            return RECORD_NONE;
        case CCardFileSystem::ENTRY_UNKNOWN:
            return RECORD_UNREADABLE;
        default:
            break;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return RECORD_NONE;
    if (static_cast<uint64_t>(info.st_size) > kMaxRecordBytes) return RECORD_DAMAGED;
    CFileBytes bytes;
    switch (ReadCardEntry(folder, CPendingFiles::GetFileName(), bytes, kMaxRecordBytes)) {
        case EFileRead::FILE_READ:
            return ParseRecord(bytes, paths) ? RECORD_READ : RECORD_DAMAGED;
        case EFileRead::FILE_MISSING:
            return RECORD_NONE;
        case EFileRead::FILE_UNFIT:
            return RECORD_DAMAGED;
        default:
            return RECORD_UNREADABLE;
    }
}

// What a write of the record that a kill or an error cut left beside it: its new copy, which no
// run needs once it stopped (the run went no further than the record). Only the folder's own
// regular file of one name is one; anything else at its name is left alone.
void RemoveCutRecord(const CCardFolder& folder) {
    CCardFileSystem& files = GetCardFileSystem();
    const std::string fresh = GetNewFileName(CPendingFiles::GetFileName());
    struct stat info {};
    if (files.Look(folder, fresh, info) == CCardFileSystem::ENTRY_PRESENT && S_ISREG(info.st_mode) && info.st_nlink == 1
        && info.st_dev == folder.GetDevice())
        files.Remove(folder, fresh);
}

bool WriteRecord(const CCardFolder& folder, const std::vector<std::string>& paths) {
    const std::string text = FormatRecord(paths);
    return WriteCardFile(folder, CPendingFiles::GetFileName(), [&text](std::ostream& out) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return out.good();
    });
}

}  // namespace

const std::string& CPendingFiles::GetFileName() {
    static const std::string name("PENDING.LST");
    return name;
}

bool CPendingFiles::CanList(const std::string& path) { return IsListablePath(path); }

bool CPendingFiles::Add(const CCardVolume& card, const std::vector<std::string>& paths) {
    if (paths.empty()) return true;
    const platform::EndHold hold;  // a request to end the program waits for the record
    CCardFolder folder;
    if (!card.IsWritable() || card.OpenFolder(card.GetDatabasePath(), folder, true) != CCardVolume::FOLDER_OPEN)
        return false;
    std::vector<std::string> listed;
    // A damaged record decides nothing: the new one starts without it.
    if (ReadRecord(folder, listed) == RECORD_UNREADABLE) return false;
    std::set<std::string> known(listed.begin(), listed.end());
    for (const std::string& path : paths) {
        if (!IsListablePath(path)) return false;
        if (known.insert(path).second) listed.push_back(path);
    }
    return listed.size() <= kMaxPaths && WriteRecord(folder, listed);
}

bool CPendingFiles::Settle(const CCardVolume& card, const ISongLists& document) {
    CCardFolder folder;
    if (!card.IsWritable() || card.OpenFolder(card.GetDatabasePath(), folder) != CCardVolume::FOLDER_OPEN) return false;
    CCardFileSystem& files = GetCardFileSystem();
    RemoveCutRecord(folder);
    std::vector<std::string> listed;
    switch (ReadRecord(folder, listed)) {
        case RECORD_READ:
            break;
        case RECORD_DAMAGED:
            files.Remove(folder, GetFileName());
            return true;
        case RECORD_NONE:
            return true;
        default:
            return false;  // what it lists stays, unknown until it can be read
    }
    const std::string drive = card.GetDrive();
    std::unique_ptr<const CSongFiles> named;  // every song's files, only where one is asked after
    std::vector<std::string> unnamed;
    for (const std::string& path : listed) {
        if (IsNamedByItsOwnSlot(document, path)) continue;
        if (!named) named.reset(new CSongFiles(document, drive));
        if (!named->IsAnotherSongsFile(drive + path, -1)) unnamed.push_back(drive + path);
    }
    std::vector<std::string> left = CAudioTransfer(card).RemoveCardFiles(unnamed);
    for (std::string& path : left) path.erase(0, drive.size());
    // A record that stays behind (its removal or rewrite failed) is settled again next time: what
    // it still names of gone files is gone, and what songs name stays.
    if (left.empty())
        files.Remove(folder, GetFileName());
    else if (left.size() != listed.size())
        WriteRecord(folder, left);
    return left.empty();
}
