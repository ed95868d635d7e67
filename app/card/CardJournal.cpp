#include "app/card/CardJournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <set>

#include <zlib.h>

namespace cardjournal {

namespace {

using cardsteps::LookAt;

// Each record begins with a magic of seven letters and a digit, its layout's version. A record
// whose seven letters are ours and whose digit this build does not know is never played nor removed.
//
// The journal, little-endian throughout:
//   magic (8) | state block: state (4), CRC-32 of the magic and the state (4) |
//   count (4) | each file: name length (2), name, old fingerprint (13), new fingerprint (13),
//   packed size (8), packed bytes | [version 3: staged files] | CRC-32 of everything from the count on (4).
// Staged files: count (4) | each: path length (2), path, fingerprint of the staged bytes (13).
// The state block lies outside the last CRC, as it is changed in place; its own CRC tells a block
// whose write was cut. Version 2 ("GBXJRNL2") is the one written: every release since the state
// block plays it. Version 3 named the staged files inside the journal, which releases that know
// only version 2 took for damage; it is still played. A journal of version 1 has no state block,
// its CRC covers everything before it and each new file is deflated whole; its files were only ever
// renamed into place, and so are they when it is played.
const char kJournalStem[7] = {'G', 'B', 'X', 'J', 'R', 'N', 'L'};
constexpr int kWrittenJournalVersion = 2;
// The list of a journal's staged files (NEWSET.STG):
//   magic "GBXSTGD1" (8) | the journal's last CRC (4) | staged files | CRC-32 of all before (4).
const char kListStem[7] = {'G', 'B', 'X', 'S', 'T', 'G', 'D'};
constexpr int kListVersion = 1;
// The mark of a complete set (NEWSET.OK):
//   magic "GBXMARK2" (8) | count (4) | each new copy: name length (2), name, fingerprint (13) |
//   staged files | CRC-32 of all before (4).
// Version 1 named staged files only; earlier marks were empty.
const char kMarkStem[7] = {'G', 'B', 'X', 'M', 'A', 'R', 'K'};
constexpr int kMarkVersion = 2;

constexpr size_t kMagicBytes = 8;
constexpr size_t kStateBlockBytes = 8;
constexpr size_t kHeadBytes = kMagicBytes + kStateBlockBytes;
constexpr size_t kFingerprintBytes = 13;
constexpr size_t kCountBytes = 4;
constexpr size_t kCrcBytes = 4;
const char kStateWritten[4] = {'W', 'R', 'T', 'N'};
const char kStatePlaying[4] = {'P', 'L', 'A', 'Y'};
const char kStateDone[4] = {'D', 'O', 'N', 'E'};

// A set of chunk files packs into a few kilobytes, the largest file of a set is two megabytes: no
// journal of ours comes near these.
constexpr size_t kMaxJournalBytes = size_t(64) << 20;
constexpr uint64_t kMaxJournalFileBytes = uint64_t(16) << 20;
constexpr uint64_t kMaxJournalSetBytes = uint64_t(64) << 20;
// What stands at a name may be larger (a file another program wrote): read whole up to this.
constexpr uint64_t kMaxFingerprintedBytes = uint64_t(128) << 20;
constexpr size_t kMaxJournalNameBytes = 255;
// A staged file is a small file (an icon file is 1052 bytes) somewhere below the card's root.
constexpr uint64_t kMaxStagedBytes = uint64_t(1) << 20;
constexpr size_t kMaxStagedPathBytes = 1024;
// No mark or list of ours comes near this: a few dozen bytes for each file it names.
constexpr size_t kMaxRecordBytes = size_t(16) << 20;
// A file is packed as its runs of zero bytes, counted, and the bytes between them deflated at the
// fastest level: a name table is mostly empty space, over which deflate would spend as long as over
// the names. Shorter runs stay among the bytes.
//   count (4) | each piece: zero bytes before it (4), bytes of it (4) | the pieces' bytes, deflated.
constexpr size_t kMinZeroRun = 16;
constexpr int kPackLevel = Z_BEST_SPEED;

uint64_t WordAt(const char* at) {
    uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

bool ZeroRunAt(const char* at, const char* end) {
    return static_cast<size_t>(end - at) >= kMinZeroRun && (WordAt(at) | WordAt(at + 8)) == 0;
}

// A record, or a staged file, is the folder's own regular file of one name; anything else at its
// name is not one.
bool IsSingleRegularFile(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink == 1; }

void PutInteger(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutFingerprint(std::string& out, const CFingerprint& print) {
    PutInteger(out, print.kind, 1);
    PutInteger(out, print.size, 8);
    PutInteger(out, print.crc, 4);
}

std::string Magic(const char (&stem)[7], int version) {
    std::string magic(stem, sizeof stem);
    magic.push_back(static_cast<char>('0' + version));
    return magic;
}

// The version of a record whose magic has the stem: 0 for bytes that are not such a record, -1
// for a version that is no digit.
int VersionOf(const CFileBytes& bytes, const char (&stem)[7]) {
    if (bytes.size() < kMagicBytes || std::memcmp(bytes.data(), stem, sizeof stem) != 0) return 0;
    const char digit = bytes[sizeof stem];
    return digit >= '0' && digit <= '9' ? digit - '0' : -1;
}

// The journal's magic of the version and a state block saying the state.
std::string Head(int version, const char (&state)[4]) {
    std::string head = Magic(kJournalStem, version);
    head.append(state, sizeof state);
    PutInteger(head, Crc32(head.data(), head.size()), 4);
    return head;
}

// Bytes read in order, never past their end.
class CReader {
public:
    CReader(const char* data, size_t size) : m_at(data), m_left(size) {}
    bool Integer(uint64_t& value, int bytes) {
        if (m_left < static_cast<size_t>(bytes)) return false;
        value = 0;
        for (int i = 0; i < bytes; ++i) value |= uint64_t{static_cast<unsigned char>(m_at[i])} << (8 * i);
        Skip(static_cast<size_t>(bytes));
        return true;
    }
    bool Bytes(size_t size, const char*& data) {
        if (m_left < size) return false;
        data = m_at;
        Skip(size);
        return true;
    }
    bool Fingerprint(CFingerprint& print) {
        uint64_t kind = 0, size = 0, crc = 0;
        if (!Integer(kind, 1) || !Integer(size, 8) || !Integer(crc, 4) || kind > KIND_OTHER) return false;
        print.kind = static_cast<uint8_t>(kind);
        print.size = size;
        print.crc = static_cast<uint32_t>(crc);
        return true;
    }
    size_t Left() const { return m_left; }

private:
    void Skip(size_t size) {
        m_at += size;
        m_left -= size;
    }
    const char* m_at;
    size_t m_left;
};

// Whether the record's last four bytes are the CRC-32 of all before them.
bool EndsWithItsCrc(const CFileBytes& bytes, size_t from) {
    if (bytes.size() < from + kCrcBytes) return false;
    CReader end(bytes.data() + bytes.size() - kCrcBytes, kCrcBytes);
    uint64_t crc = 0;
    return end.Integer(crc, kCrcBytes) && Crc32(bytes.data() + from, bytes.size() - kCrcBytes - from) == crc;
}

// A staged file's path as a save names one: a path of the card's own (IsSafeCardPath) of a bounded
// length. Anything else in a record is not ours.
bool IsStagedPath(const std::string& path) {
    return path.size() <= kMaxStagedPathBytes && path.find('\0') == std::string::npos && IsSafeCardPath(path);
}

void PutStagedFiles(std::string& out, const std::vector<CStagedFile>& staged) {
    PutInteger(out, staged.size(), static_cast<int>(kCountBytes));
    for (const CStagedFile& file : staged) {
        PutInteger(out, file.path.size(), 2);
        out += file.path;
        PutFingerprint(out, file.fresh);
    }
}

int64_t StagedFilesSize(const std::vector<CStagedFile>& staged) {
    int64_t size = static_cast<int64_t>(kCountBytes);
    for (const CStagedFile& file : staged)
        size += 2 + static_cast<int64_t>(file.path.size()) + static_cast<int64_t>(kFingerprintBytes);
    return size;
}

// The staged files as PutStagedFiles lays them out; false for anything that is not such a list.
bool ReadStagedFiles(CReader& in, std::vector<CStagedFile>& staged) {
    uint64_t count = 0;
    if (!in.Integer(count, static_cast<int>(kCountBytes)) || count > in.Left() / (2 + kFingerprintBytes)) return false;
    std::set<std::string> seen;
    for (uint64_t i = 0; i < count; ++i) {
        CStagedFile file;
        uint64_t length = 0;
        const char* text = nullptr;
        if (!in.Integer(length, 2) || !in.Bytes(length, text)) return false;
        file.path.assign(text, length);
        if (!IsStagedPath(file.path) || !seen.insert(file.path).second || !in.Fingerprint(file.fresh)
            || file.fresh.kind != KIND_REGULAR || file.fresh.size > kMaxStagedBytes)
            return false;
        staged.push_back(std::move(file));
    }
    return true;
}

// A small record of ours at its name in the folder, read whole: what ReadCardEntry answers, with
// anything but the folder's own regular file of one name, and anything too large to be ours, read
// as FILE_UNFIT.
EFileRead ReadRecord(const CCardFolder& folder, const std::string& name, CFileBytes& bytes, size_t maxBytes) {
    bytes.clear();
    struct stat info {};
    switch (GetCardFileSystem().Look(folder, name, info)) {
        case CCardFileSystem::ENTRY_UNKNOWN:
            return EFileRead::FILE_FAILED;
        case CCardFileSystem::ENTRY_MISSING:
            return EFileRead::FILE_MISSING;
        default:
            break;
    }
    if (!IsSingleRegularFile(info) || static_cast<uint64_t>(info.st_size) > maxBytes) return EFileRead::FILE_UNFIT;
    return ReadCardEntry(folder, name, bytes, maxBytes);
}

// --- the journal ---

struct CEntry {
    std::string name;
    CFingerprint old;
    CFingerprint fresh;
    const char* packed = nullptr;
    size_t packedSize = 0;
};

// A whole journal, read.
struct CJournal {
    // Version 1 replaced files only by renames: a file is its old bytes or its new ones (or, where
    // a rename was cut, missing), and one holding its new bytes shows that playing had begun.
    int version = kWrittenJournalVersion;
    EJournalState state = JOURNAL_WRITTEN;
    uint32_t crc = 0;  // its last CRC, which ties its list of staged files to it
    std::vector<CEntry> entries;
    std::vector<CStagedFile> staged;
};

enum EParse {
    PARSE_WHOLE,
    PARSE_NEVER_BEGUN,  // cut or damaged before any file was touched by it (its state says
                        // written), marked done, or whole but not laid out as ours (another
                        // program's, naming a file not of the set): it goes, never played
    PARSE_KEEP          // a version this build does not know, or damaged (its CRC fails) once
                        // marked playing: the card stays as it is, unread, and the journal stays
};

// The journal's entries; new files are not unpacked here. A journal marked done has its state only.
EParse Parse(const CFileBytes& bytes, const std::vector<std::string>& names, CJournal& journal) {
    journal = CJournal();
    const size_t size = bytes.size();
    const int version = VersionOf(bytes, kJournalStem);
    if (version == 0) return PARSE_NEVER_BEGUN;  // not ours: a write cut before its magic, say
    if (version < 1 || version > 3) return PARSE_KEEP;
    journal.version = version;
    size_t start = kMagicBytes;
    // Damage is told from a cut write by the state: a journal is whole before it is marked playing.
    EParse damaged = PARSE_NEVER_BEGUN;
    if (version != 1) {
        start = kHeadBytes;
        CReader block(bytes.data() + kMagicBytes, size >= kHeadBytes ? kStateBlockBytes : 0);
        uint64_t check = 0;
        // A state block cut in its write: it was being marked playing before any file changed, or
        // done once all had.
        if (!block.Integer(check, 4) || !block.Integer(check, 4)
            || Crc32(bytes.data(), kMagicBytes + 4) != static_cast<uint32_t>(check))
            return PARSE_NEVER_BEGUN;
        const char* state = bytes.data() + kMagicBytes;
        if (std::memcmp(state, kStateWritten, 4) == 0) {
            journal.state = JOURNAL_WRITTEN;
        } else if (std::memcmp(state, kStatePlaying, 4) == 0) {
            journal.state = JOURNAL_PLAYING;
            damaged = PARSE_KEEP;
        } else if (std::memcmp(state, kStateDone, 4) == 0) {
            journal.state = JOURNAL_DONE;
            return PARSE_NEVER_BEGUN;
        } else {
            return PARSE_KEEP;
        }
    }
    if (size < start + 8) return damaged;
    const size_t covered = version == 1 ? 0 : start;
    if (!EndsWithItsCrc(bytes, covered)) return damaged;
    // Whole, but not laid out as this build lays out that version (naming a file not of the set,
    // say): another program's, never played.
    damaged = PARSE_NEVER_BEGUN;
    CReader end(bytes.data() + size - kCrcBytes, kCrcBytes);
    uint64_t crc = 0;
    end.Integer(crc, kCrcBytes);
    journal.crc = static_cast<uint32_t>(crc);
    CReader in(bytes.data() + start, size - kCrcBytes - start);
    uint64_t count = 0;
    if (!in.Integer(count, 4) || count > names.size()) return damaged;
    std::set<std::string> seen;
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i) {
        CEntry entry;
        uint64_t length = 0, packedSize = 0;
        const char* text = nullptr;
        if (!in.Integer(length, 2) || length > kMaxJournalNameBytes || !in.Bytes(length, text)) return damaged;
        entry.name.assign(text, length);
        if (std::find(names.begin(), names.end(), entry.name) == names.end() || !seen.insert(entry.name).second)
            return damaged;
        if (!in.Fingerprint(entry.old) || !in.Fingerprint(entry.fresh) || entry.fresh.kind != KIND_REGULAR
            || entry.fresh.size > kMaxJournalFileBytes || !in.Integer(packedSize, 8)
            || !in.Bytes(packedSize, entry.packed))
            return damaged;
        entry.packedSize = static_cast<size_t>(packedSize);
        total += entry.fresh.size;
        if (total > kMaxJournalSetBytes) return damaged;
        journal.entries.push_back(std::move(entry));
    }
    if (version == 3 && !ReadStagedFiles(in, journal.staged)) return damaged;
    return in.Left() == 0 ? PARSE_WHOLE : damaged;
}

// Inflates exactly size bytes into out.
bool Inflate(const char* packed, size_t packedSize, char* out, size_t size) {
    uLongf unpacked = static_cast<uLongf>(size);
    // zlib writes nothing through a null destination, even for no bytes.
    Bytef scratch = 0;
    return uncompress(size == 0 ? &scratch : reinterpret_cast<Bytef*>(out), &unpacked,
                      reinterpret_cast<const Bytef*>(packed), static_cast<uLong>(packedSize))
               == Z_OK
           && unpacked == size;
}

// The bytes of a file packed as Pack packs them, exactly size of them; false for anything else.
bool UnpackPieces(const char* packed, size_t packedSize, size_t size, CFileBytes& bytes) {
    CReader in(packed, packedSize);
    uint64_t count = 0;
    if (!in.Integer(count, 4) || count > in.Left() / 8) return false;
    std::vector<std::pair<uint32_t, uint32_t>> pieces(static_cast<size_t>(count));
    uint64_t total = 0, literal = 0;
    for (auto& piece : pieces) {
        uint64_t zeros = 0, bytesOf = 0;
        in.Integer(zeros, 4);
        in.Integer(bytesOf, 4);
        piece = {static_cast<uint32_t>(zeros), static_cast<uint32_t>(bytesOf)};
        total += zeros + bytesOf;
        literal += bytesOf;
        if (total > size) return false;
    }
    if (total != size) return false;
    CFileBytes literals(static_cast<size_t>(literal));
    const char* deflated = nullptr;
    const size_t deflatedSize = in.Left();
    if (!in.Bytes(deflatedSize, deflated) || !Inflate(deflated, deflatedSize, literals.data(), literals.size()))
        return false;
    bytes.resize(size);
    size_t at = 0, from = 0;
    for (const auto& piece : pieces) {
        if (piece.first > 0) std::memset(bytes.data() + at, 0, piece.first);
        at += piece.first;
        if (piece.second > 0) std::memcpy(bytes.data() + at, literals.data() + from, piece.second);
        at += piece.second;
        from += piece.second;
    }
    return true;
}

// A file's new bytes, unpacked and checked against their fingerprint and the set's check.
bool Unpack(const CEntry& entry, int version, const CFileCheck& check, CFileBytes& bytes) {
    const size_t size = static_cast<size_t>(entry.fresh.size);
    bytes.resize(size);
    const bool unpacked = version == 1 ? Inflate(entry.packed, entry.packedSize, bytes.data(), size)
                                       : UnpackPieces(entry.packed, entry.packedSize, size, bytes);
    return unpacked && Crc32(bytes.data(), bytes.size()) == entry.fresh.crc
           && (check.empty() || check(entry.name, bytes.data(), bytes.size()));
}

}  // namespace

bool FingerprintAt(const CCardFolder& folder, const std::string& name, CFingerprint& print) {
    CCardFileSystem& files = GetCardFileSystem();
    struct stat info {};
    const CCardFileSystem::ELook look = files.Look(folder, name, info);
    if (look == CCardFileSystem::ENTRY_UNKNOWN) return false;
    print = CFingerprint();
    if (look == CCardFileSystem::ENTRY_MISSING) return true;
    CFileBytes bytes;
    if (S_ISLNK(info.st_mode)) {
        if (info.st_size <= 0 || info.st_size > PATH_MAX) return false;
        bytes.resize(static_cast<size_t>(info.st_size) + 1);
        const ssize_t length = files.ReadLink(folder, name, bytes.data(), bytes.size());
        if (length != info.st_size) return false;
        print = FingerprintOf(KIND_LINK, bytes.data(), static_cast<size_t>(length));
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        print.kind = KIND_OTHER;
        return true;
    }
    // A file larger than any set of ours holds is neither copy: its size alone tells.
    if (static_cast<uint64_t>(info.st_size) > kMaxFingerprintedBytes) {
        print = CFingerprint{KIND_REGULAR, static_cast<uint64_t>(info.st_size), 0};
        return true;
    }
    if (ReadCardEntry(folder, name, bytes, static_cast<size_t>(kMaxFingerprintedBytes)) != EFileRead::FILE_READ)
        return false;
    print = FingerprintOf(KIND_REGULAR, bytes.data(), bytes.size());
    return true;
}

namespace {

// What the journal's files hold now, against what it keeps of them.
struct CStanding {
    std::vector<bool> fresh;  // holds its new bytes
    size_t old = 0;           // how many hold their old bytes
    size_t renewed = 0;       // how many hold their new bytes
    size_t missing = 0;       // how many were taken away
};

bool LookAtFiles(const CCardFolder& folder, const CJournal& journal, CStanding& standing) {
    standing = CStanding();
    for (const CEntry& entry : journal.entries) {
        CFingerprint now;
        if (!FingerprintAt(folder, entry.name, now)) return false;
        const bool fresh = now == entry.fresh;
        standing.fresh.push_back(fresh);
        if (fresh)
            ++standing.renewed;
        else if (now == entry.old)
            ++standing.old;
        else if (now.kind == KIND_MISSING)
            ++standing.missing;
    }
    return true;
}

// --- the list of a journal's staged files ---

std::string MakeList(uint32_t journalCrc, const std::vector<CStagedFile>& staged) {
    std::string list = Magic(kListStem, kListVersion);
    PutInteger(list, journalCrc, 4);
    PutStagedFiles(list, staged);
    PutInteger(list, Crc32(list.data(), list.size()), 4);
    return list;
}

int64_t ListSize(const std::vector<CStagedFile>& staged) {
    return static_cast<int64_t>(kMagicBytes + 4 + kCrcBytes) + StagedFilesSize(staged);
}

enum EList {
    LIST_NONE,     // none there, or something at its name that is no regular file of one name
    LIST_OTHER,    // a file at its name that is no list (a write of one cut before its magic)
    LIST_READ,     // ours, whole
    LIST_DAMAGED,  // ours, of a version this build knows, but cut or damaged
    LIST_UNKNOWN,  // ours, of a version this build does not know
    LIST_FAILED    // it could not be looked at or read
};

EList ReadList(const CCardFolder& folder, uint32_t& journalCrc, std::vector<CStagedFile>& staged) {
    staged.clear();
    CFileBytes bytes;
    switch (ReadRecord(folder, StagedListName(), bytes, kMaxRecordBytes)) {
        case EFileRead::FILE_FAILED:
            return LIST_FAILED;
        case EFileRead::FILE_READ:
            break;
        default:
            return LIST_NONE;
    }
    const int version = VersionOf(bytes, kListStem);
    if (version == 0) return LIST_OTHER;
    if (version != kListVersion) return LIST_UNKNOWN;
    if (!EndsWithItsCrc(bytes, 0)) return LIST_DAMAGED;
    CReader in(bytes.data() + kMagicBytes, bytes.size() - kMagicBytes - kCrcBytes);
    uint64_t crc = 0;
    if (!in.Integer(crc, 4) || !ReadStagedFiles(in, staged) || in.Left() != 0) {
        staged.clear();
        return LIST_DAMAGED;
    }
    journalCrc = static_cast<uint32_t>(crc);
    return LIST_READ;
}

// Takes away what stands at the list's name unless it is a list of a version this build does not
// know: a list, whole, cut or damaged, decides nothing once its journal is gone. False when it
// could not be told or taken away.
bool RemoveList(const CCardFolder& folder) {
    uint32_t crc = 0;
    std::vector<CStagedFile> staged;
    switch (ReadList(folder, crc, staged)) {
        case LIST_FAILED:
        case LIST_UNKNOWN:
            return false;
        case LIST_NONE:
            return true;
        default:
            return GetCardFileSystem().Remove(folder, StagedListName());
    }
}

// The journal at its name read whole: 1 read, 0 none there (or not ours: not a regular file of
// one name), -1 when it cannot be looked at or read; too large to be ours reads as not ours.
int ReadJournal(const CCardFolder& folder, CFileBytes& bytes) {
    switch (ReadRecord(folder, JournalName(), bytes, kMaxJournalBytes)) {
        case EFileRead::FILE_FAILED:
            return -1;
        case EFileRead::FILE_MISSING:
            return 0;
        case EFileRead::FILE_UNFIT: {
            struct stat info {};
            // Too large to be ours: taken away as not ours; anything else at the name is none.
            return GetCardFileSystem().Look(folder, JournalName(), info) == CCardFileSystem::ENTRY_PRESENT
                           && IsSingleRegularFile(info)
                       ? 1
                       : 0;
        }
        default:
            return 1;
    }
}

// Writes the journal's state block in place at its start and syncs it; false when it could not
// be written (the journal may then be in either state, or its block damaged and never played).
bool WriteState(const CCardFolder& folder, int version, const char (&state)[4]) {
    CCardFileSystem& files = GetCardFileSystem();
    struct stat info {};
    if (files.Look(folder, JournalName(), info) != CCardFileSystem::ENTRY_PRESENT || !IsSingleRegularFile(info)
        || static_cast<uint64_t>(info.st_size) < kHeadBytes)
        return false;
    const int fd = files.OpenToWrite(folder, JournalName());
    if (fd < 0) return false;
    struct stat opened {};
    const std::string head = Head(version, state);
    // The head in place at the start of the same file; its size stays.
    const bool written = files.Status(fd, opened) && opened.st_ino == info.st_ino && opened.st_dev == info.st_dev
                         && files.Write(fd, JournalName(), head.data(), head.size());
    const bool synced = written && files.Sync(fd, JournalName());
    return files.Close(fd, JournalName()) && synced;
}

// Has the bytes of the folder's entry reach the card; false when it cannot be opened or synced.
bool SyncEntry(const CCardFolder& folder, const std::string& name) {
    CCardFileSystem& files = GetCardFileSystem();
    const int fd = files.OpenToRead(folder, name);
    return fd >= 0 && cardsteps::SyncAndClose(fd, name);
}

// What a connect does with the folder's journal.
enum EAction {
    ACTION_NONE,
    ACTION_TAKE_AWAY,  // never played: the set stays as the files hold it
    ACTION_FINISH,     // every file holds its new bytes: the rest of the save is done
    ACTION_PLAY,       // the files are written, then the rest of the save is done
    ACTION_KEEP        // the card stays as it is, unread, and the journal with it
};

struct CPlan {
    EAction action = ACTION_NONE;
    CFileBytes bytes;  // the journal's, which its entries point into
    CJournal journal;
    bool whole = false;  // a journal that could be played were it left: marked done before it goes
    CStanding standing;
    std::vector<CFileBytes> fresh;  // the new bytes of each file that does not hold them yet
};

// Decides the folder's journal as the files stand. Taken away without being played: a journal
// that is not whole but was never begun (cut, damaged, naming a file not of the set), one marked
// done, one that holds a new file check refuses, one whose list of staged files is damaged while
// no file was touched, and one still marked written that finds a file another program changed or
// took away since (that program's change stands; a journal of version 1, with no state, counts a
// file already new as begun and a missing one as a rename cut short). Kept: one that this build
// does not know, and one begun whose journal or list is damaged. False when the journal, its list
// or a file cannot be looked at or read.
bool Decide(const CCardFolder& folder, const std::vector<std::string>& names, const CFileCheck& check, CPlan& plan) {
    plan = CPlan();
    const int read = ReadJournal(folder, plan.bytes);
    if (read < 0) return false;
    if (read == 0) return true;
    CJournal& journal = plan.journal;
    switch (Parse(plan.bytes, names, journal)) {
        case PARSE_KEEP:
            plan.action = ACTION_KEEP;
            return true;
        case PARSE_NEVER_BEGUN:
            plan.action = ACTION_TAKE_AWAY;
            return true;
        default:
            break;
    }
    plan.whole = true;
    plan.action = ACTION_TAKE_AWAY;
    if (journal.version == kWrittenJournalVersion) {
        uint32_t tie = 0;
        std::vector<CStagedFile> staged;
        switch (ReadList(folder, tie, staged)) {
            case LIST_FAILED:
                return false;
            case LIST_UNKNOWN:
                plan.action = ACTION_KEEP;
                return true;
            case LIST_DAMAGED:
                // Written before the journal: one damaged since names titles that are lost.
                plan.action = journal.state == JOURNAL_PLAYING ? ACTION_KEEP : ACTION_TAKE_AWAY;
                return true;
            case LIST_READ:
                // Another journal's list (a journal ended, its list left behind) names nothing here.
                if (tie == journal.crc) journal.staged = std::move(staged);
                break;
            default:
                // Nothing there, or no list (a cut write of one that never got its journal).
                break;
        }
    }
    if (!LookAtFiles(folder, journal, plan.standing)) return false;
    const CStanding& standing = plan.standing;
    const size_t count = journal.entries.size();
    // The new set stands: what is left of the save is its staged files.
    if (standing.renewed == count) {
        plan.action = ACTION_FINISH;
        return true;
    }
    const bool version1 = journal.version == 1;
    const bool begun = journal.state == JOURNAL_PLAYING || (version1 && standing.renewed > 0);
    const size_t untouched = standing.old + standing.renewed + (version1 ? standing.missing : 0);
    if (!begun && untouched < count) return true;
    plan.fresh.resize(count);
    for (size_t i = 0; i < count; ++i)
        if (!standing.fresh[i] && !Unpack(journal.entries[i], journal.version, check, plan.fresh[i])) {
            // Not a set this build writes: begun, only that set would have been whole.
            if (begun) plan.action = ACTION_KEEP;
            return true;
        }
    plan.action = ACTION_PLAY;
    return true;
}

}  // namespace

const std::string& JournalName() {
    static const std::string name("NEWSET.JNL");
    return name;
}

const std::string& StagedListName() {
    static const std::string name("NEWSET.STG");
    return name;
}

uint32_t Crc32(const void* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const Bytef* at = static_cast<const Bytef*>(data);
    // zlib counts in unsigned ints.
    while (size > 0) {
        const uInt piece = static_cast<uInt>(std::min<size_t>(size, size_t(1) << 30));
        crc = crc32(crc, at, piece);
        at += piece;
        size -= piece;
    }
    return static_cast<uint32_t>(crc);
}

CFingerprint FingerprintOf(uint8_t kind, const char* data, size_t size) {
    CFingerprint print;
    print.kind = kind;
    if (kind == KIND_REGULAR || kind == KIND_LINK) {
        print.size = size;
        print.crc = Crc32(data, size);
    }
    return print;
}

bool Pack(const char* data, size_t size, std::string& packed) {
    if (size > kMaxJournalFileBytes) return false;
    // The pieces: each a run of zeros (perhaps none), then the bytes up to the next run.
    std::string head(4, '\0'), literals;
    uint32_t count = 0;
    const char* at = data;
    const char* const end = data + size;
    while (at < end) {
        const char* const zeros = at;
        if (ZeroRunAt(at, end)) {
            at += kMinZeroRun;
            while (end - at >= 8 && WordAt(at) == 0) at += 8;
            while (at < end && *at == 0) ++at;
        }
        const char* const bytes = at;
        while (at < end) {
            if (end - at < static_cast<std::ptrdiff_t>(kMinZeroRun)) {
                at = end;
                break;
            }
            // No run that starts before a byte that is not zero reaches past it.
            if (at[kMinZeroRun - 1] != 0) {
                at += kMinZeroRun;
                continue;
            }
            if (ZeroRunAt(at, end)) break;
            ++at;
        }
        PutInteger(head, static_cast<uint64_t>(bytes - zeros), 4);
        PutInteger(head, static_cast<uint64_t>(at - bytes), 4);
        literals.append(bytes, static_cast<size_t>(at - bytes));
        ++count;
    }
    std::string counted;
    PutInteger(counted, count, 4);
    head.replace(0, 4, counted);
    uLongf deflated = compressBound(static_cast<uLong>(literals.size()));
    packed.assign(head);
    packed.resize(head.size() + deflated);
    if (compress2(reinterpret_cast<Bytef*>(&packed[head.size()]), &deflated,
                  reinterpret_cast<const Bytef*>(literals.data()), static_cast<uLong>(literals.size()), kPackLevel)
        != Z_OK)
        return false;
    packed.resize(head.size() + deflated);
    packed.shrink_to_fit();
    return true;
}

int64_t JournalSize(const std::vector<size_t>& nameSizes, const std::vector<size_t>& packedSizes,
                    const std::vector<CStagedFile>& staged) {
    int64_t size = static_cast<int64_t>(kHeadBytes) + 4 + 4;
    for (size_t i = 0; i < nameSizes.size() && i < packedSizes.size(); ++i)
        size += 2 + static_cast<int64_t>(nameSizes[i]) + 2 * static_cast<int64_t>(kFingerprintBytes) + 8
                + static_cast<int64_t>(packedSizes[i]);
    return size + (staged.empty() ? 0 : ListSize(staged));
}

bool WriteJournal(const CCardFolder& folder, const std::vector<CJournalFile>& files,
                  const std::vector<CStagedFile>& staged, bool& made, bool& written) {
    CCardFileSystem& fileSystem = GetCardFileSystem();
    made = written = false;
    std::string journal = Head(kWrittenJournalVersion, kStateWritten);
    PutInteger(journal, files.size(), 4);
    for (const CJournalFile& file : files) {
        PutInteger(journal, file.name->size(), 2);
        journal += *file.name;
        PutFingerprint(journal, file.old);
        PutFingerprint(journal, file.fresh);
        PutInteger(journal, file.packed->size(), 8);
        journal += *file.packed;
    }
    const uint32_t crc = Crc32(journal.data() + kHeadBytes, journal.size() - kHeadBytes);
    PutInteger(journal, crc, 4);
    // The list first, its name on the card before the journal's: a journal whose list could be lost
    // would be played without its titles.
    bool listMade = false;
    if (!staged.empty()) {
        const std::string list = MakeList(crc, staged);
        const int fd = cardsteps::WriteNewFile(folder, StagedListName(), list.data(), list.size(), listMade);
        if (fd < 0 || !cardsteps::SyncAndClose(fd, StagedListName()) || !fileSystem.SyncFolder(folder)) {
            if (listMade) fileSystem.Remove(folder, StagedListName());
            return false;
        }
    }
    const int fd = cardsteps::WriteNewFile(folder, JournalName(), journal.data(), journal.size(), made);
    written = fd >= 0;
    if (!made && listMade) fileSystem.Remove(folder, StagedListName());
    return fd >= 0 && cardsteps::SyncAndClose(fd, JournalName()) && fileSystem.SyncFolder(folder);
}

bool MarkPlaying(const CCardFolder& folder) { return WriteState(folder, kWrittenJournalVersion, kStatePlaying); }

EJournalEnd EndJournal(const CCardFolder& folder, bool markDone) {
    // Marked done and synced first: a removal that never reaches the card (the card pulled before
    // the folder's writeback) then leaves a journal that is only taken away. Any version reads a
    // done mark of version 2.
    const bool marked = markDone && WriteState(folder, kWrittenJournalVersion, kStateDone);
    const bool removed = GetCardFileSystem().Remove(folder, JournalName());
    const bool synced = removed && GetCardFileSystem().SyncFolder(folder);
    if (!marked && !synced) return JOURNAL_MAY_COME_BACK;
    // Its list decides nothing once the journal is ended for good.
    RemoveList(folder);
    return removed ? JOURNAL_GONE : JOURNAL_ENDED;
}

bool HasJournal(const CCardFolder& folder) {
    struct stat info {};
    const CCardFileSystem::ELook look = GetCardFileSystem().Look(folder, JournalName(), info);
    return look == CCardFileSystem::ENTRY_UNKNOWN
           || (look == CCardFileSystem::ENTRY_PRESENT && IsSingleRegularFile(info));
}

bool IsSetWholeBesideJournal(const CCardFolder& folder, const std::vector<std::string>& names, const CFileCheck& check,
                             const CCardVolume* card) {
    CPlan plan;
    if (!Decide(folder, names, check, plan)) return false;
    const std::vector<CStagedFile>& staged = plan.journal.staged;
    switch (plan.action) {
        case ACTION_KEEP:
            return false;
        case ACTION_PLAY:
            // Staged files are put in place only once every file holds its new bytes.
            return plan.standing.old == plan.journal.entries.size();
        case ACTION_FINISH:
            return staged.empty() || (card != nullptr && !AreStagedFilesWaiting(*card, staged, check));
        default:
            // A journal that is never played leaves the set as the files hold it.
            return true;
    }
}

bool PlayJournal(const CCardFolder& folder, const std::vector<std::string>& names, const CFileCheck& check,
                 const CCardVolume* card) {
    CCardFileSystem& files = GetCardFileSystem();
    CPlan plan;
    if (!Decide(folder, names, check, plan)) return false;
    if (plan.action == ACTION_NONE) return true;
    if (plan.action == ACTION_KEEP) return false;
    const CJournal& journal = plan.journal;
    if (plan.action == ACTION_PLAY) {
        // A replay cut in a file's write in place must be played again whatever that file then
        // holds: a journal still marked written would take it for another program's change.
        if (journal.state == JOURNAL_WRITTEN && journal.version != 1
            && !WriteState(folder, journal.version, kStatePlaying))
            return false;
        for (size_t i = 0; i < journal.entries.size(); ++i) {
            if (plan.standing.fresh[i]) continue;
            // Version 1's files are renamed into place, so that a replay cut short leaves each
            // whole, old or new, as that version's playing decides by.
            cardsteps::CSetFileWrite write;
            if (!cardsteps::WriteSetFile(folder, journal.entries[i].name, plan.fresh[i].data(), plan.fresh[i].size(),
                                         cardsteps::kCardFileMode, write, journal.version != 1))
                return false;
        }
    }
    if (plan.action != ACTION_TAKE_AWAY) {
        // The files that held their new bytes already (written by the save that was stopped, which
        // may not have synced them) and their names on the card, then the staged files in their
        // places, before the record that would make them again goes.
        for (size_t i = 0; i < journal.entries.size(); ++i)
            if (plan.standing.fresh[i] && !SyncEntry(folder, journal.entries[i].name)) return false;
        if (!files.SyncFolder(folder)) return false;
        if (!journal.staged.empty() && (card == nullptr || !PutStagedFilesInPlace(*card, journal.staged, &check)))
            return false;
    }
    // A journal that was whole is marked done before it goes, so that it is never played again
    // should its removal be lost; one that was not whole is never played anyway.
    return EndJournal(folder, plan.whole && journal.state != JOURNAL_DONE) == JOURNAL_GONE;
}

bool IsListUnknown(const CCardFolder& folder) {
    uint32_t crc = 0;
    std::vector<CStagedFile> staged;
    const EList list = ReadList(folder, crc, staged);
    return list == LIST_UNKNOWN || list == LIST_FAILED;
}

bool TakeAwayStaleList(const CCardFolder& folder) {
    struct stat info {};
    switch (GetCardFileSystem().Look(folder, JournalName(), info)) {
        case CCardFileSystem::ENTRY_UNKNOWN:
            return false;
        case CCardFileSystem::ENTRY_PRESENT:
            if (IsSingleRegularFile(info)) return true;  // the journal decides it
            break;
        default:
            break;
    }
    return RemoveList(folder);
}

// --- staged files ---

namespace {

// A staged file's folder and the name of its target in it.
void SplitStagedPath(const std::string& path, std::string& folder, std::string& name) {
    const std::string::size_type slash = path.rfind('/');
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
}

// The card's folders that staged files lie in, each opened once by the card's walk from its root.
class CStagedFolders {
public:
    explicit CStagedFolders(const CCardVolume& card) : m_card(card) {
        m_rootFound = card.OpenFolder(card.GetRoot(), m_root);
    }
    CCardVolume::EFolder RootFound() const { return m_rootFound; }
    // The folder (its path from the card's root, with its "/"), and what opening it answered.
    CCardVolume::EFolder Open(const std::string& path, const CCardFolder*& folder) {
        auto found = m_folders.find(path);
        if (found == m_folders.end()) {
            CFound opened;
            opened.found = m_card.OpenFolderBelow(m_root, m_card.GetDrive() + path, opened.handle);
            found = m_folders.emplace(path, std::move(opened)).first;
        }
        folder = &found->second.handle;
        return found->second.found;
    }
    // Every folder opened.
    std::vector<const CCardFolder*> Opened() const {
        std::vector<const CCardFolder*> opened;
        for (const auto& folder : m_folders)
            if (folder.second.handle.IsOpen()) opened.push_back(&folder.second.handle);
        return opened;
    }

private:
    struct CFound {
        CCardVolume::EFolder found = CCardVolume::FOLDER_MISSING;
        CCardFolder handle;
    };
    const CCardVolume& m_card;
    CCardFolder m_root;
    CCardVolume::EFolder m_rootFound;
    std::map<std::string, CFound> m_folders;
};

// What becomes of one staged file of a record met at a connect.
enum EStaged {
    STAGED_PUT,     // it takes its target's place
    STAGED_PASSED,  // in place already, not the record's, or it can never take that place
    STAGED_FAILED   // it could not be told
};

// Whether the staged file in its folder is the one the record names (the folder's own regular file
// holding exactly the bytes named, and check takes them) and can take its target's place.
EStaged JudgeStagedFile(const CCardFolder& folder, const std::string& name, const CStagedFile& file,
                        const CFileCheck& check) {
    CCardFileSystem& files = GetCardFileSystem();
    const std::string staged = GetNewFileName(name);
    struct stat info {};
    switch (files.Look(folder, staged, info)) {
        case CCardFileSystem::ENTRY_UNKNOWN:
            return STAGED_FAILED;
        case CCardFileSystem::ENTRY_MISSING:
            return STAGED_PASSED;
        default:
            break;
    }
    if (!IsSingleRegularFile(info) || info.st_dev != folder.GetDevice()
        || static_cast<uint64_t>(info.st_size) != file.fresh.size)
        return STAGED_PASSED;
    CFileBytes bytes;
    switch (ReadCardEntry(folder, staged, bytes, static_cast<size_t>(kMaxStagedBytes))) {
        case EFileRead::FILE_FAILED:
            return STAGED_FAILED;
        case EFileRead::FILE_READ:
            break;
        default:
            return STAGED_PASSED;
    }
    if (FingerprintOf(KIND_REGULAR, bytes.data(), bytes.size()) != file.fresh
        || (!check.empty() && !check(file.path, bytes.data(), bytes.size())))
        return STAGED_PASSED;
    // A folder at the target is never replaced.
    switch (files.Look(folder, name, info)) {
        case CCardFileSystem::ENTRY_UNKNOWN:
            return STAGED_FAILED;
        case CCardFileSystem::ENTRY_PRESENT:
            return S_ISDIR(info.st_mode) ? STAGED_PASSED : STAGED_PUT;
        default:
            return STAGED_PUT;
    }
}

// Errors of a rename that no later attempt mends: the name or the target can never take the file.
bool IsLastingRenameError(int error) {
    return error == ENAMETOOLONG || error == EISDIR || error == ENOTDIR || error == ENOTEMPTY || error == EINVAL;
}

}  // namespace

bool PutStagedFilesInPlace(const CCardVolume& card, const std::vector<CStagedFile>& staged, const CFileCheck* check) {
    if (staged.empty()) return true;
    CCardFileSystem& files = GetCardFileSystem();
    CStagedFolders folders(card);
    if (folders.RootFound() != CCardVolume::FOLDER_OPEN) return false;
    bool placed = true;
    for (const CStagedFile& file : staged) {
        std::string path, name;
        SplitStagedPath(file.path, path, name);
        const CCardFolder* folder = nullptr;
        const CCardVolume::EFolder found = folders.Open(path, folder);
        if (found == CCardVolume::FOLDER_FAILED) return false;
        if (found != CCardVolume::FOLDER_OPEN) {
            // No file can ever be put there; the save that staged it, though, found its folder.
            if (check == nullptr) placed = false;
            continue;
        }
        if (check != nullptr) {
            const EStaged judged = JudgeStagedFile(*folder, name, file, *check);
            if (judged == STAGED_FAILED) return false;
            if (judged == STAGED_PASSED) continue;
        }
        if (!files.Rename(*folder, GetNewFileName(name), name) && (check == nullptr || !IsLastingRenameError(errno)))
            placed = false;
    }
    // Every named file's folder synced, whoever renamed in it: a save stopped before its own sync
    // leaves its renames to this one.
    return cardsteps::SyncFolders(folders.Opened()) && placed;
}

bool AreStagedFilesWaiting(const CCardVolume& card, const std::vector<CStagedFile>& staged, const CFileCheck& check) {
    if (staged.empty()) return false;
    CStagedFolders folders(card);
    if (folders.RootFound() != CCardVolume::FOLDER_OPEN) return true;
    for (const CStagedFile& file : staged) {
        std::string path, name;
        SplitStagedPath(file.path, path, name);
        const CCardFolder* folder = nullptr;
        const CCardVolume::EFolder found = folders.Open(path, folder);
        if (found == CCardVolume::FOLDER_FAILED) return true;
        if (found == CCardVolume::FOLDER_OPEN && JudgeStagedFile(*folder, name, file, check) != STAGED_PASSED)
            return true;
    }
    return false;
}

// --- the mark ---

int64_t MarkSize(const std::vector<CMarkedFile>& files, const std::vector<CStagedFile>& staged) {
    int64_t size = static_cast<int64_t>(kMagicBytes + kCountBytes + kCrcBytes) + StagedFilesSize(staged);
    for (const CMarkedFile& file : files)
        size += 2 + static_cast<int64_t>(file.name.size()) + static_cast<int64_t>(kFingerprintBytes);
    return size;
}

std::string MakeMark(const std::vector<CMarkedFile>& files, const std::vector<CStagedFile>& staged) {
    std::string mark = Magic(kMarkStem, kMarkVersion);
    PutInteger(mark, files.size(), static_cast<int>(kCountBytes));
    for (const CMarkedFile& file : files) {
        PutInteger(mark, file.name.size(), 2);
        mark += file.name;
        PutFingerprint(mark, file.fresh);
    }
    PutStagedFiles(mark, staged);
    PutInteger(mark, Crc32(mark.data(), mark.size()), 4);
    return mark;
}

EMarkRead ReadMark(const CFileBytes& bytes, CMark& mark) {
    mark = CMark();
    const int version = VersionOf(bytes, kMarkStem);
    // An earlier release's empty mark, or another program's bytes.
    if (version == 0) return MARK_OF_OLD;
    if (version != 1 && version != kMarkVersion) return MARK_UNKNOWN;
    if (!EndsWithItsCrc(bytes, 0)) return MARK_DAMAGED;
    // Whole, but not laid out as this build lays out that version (a path off the card, say): not
    // ours, and it names nothing.
    CReader in(bytes.data() + kMagicBytes, bytes.size() - kMagicBytes - kCrcBytes);
    bool read = true;
    if (version == kMarkVersion) {
        uint64_t count = 0;
        read = in.Integer(count, static_cast<int>(kCountBytes)) && count <= in.Left() / (2 + kFingerprintBytes);
        std::set<std::string> seen;
        for (uint64_t i = 0; read && i < count; ++i) {
            CMarkedFile file;
            uint64_t length = 0;
            const char* text = nullptr;
            read = in.Integer(length, 2) && length > 0 && length <= kMaxJournalNameBytes && in.Bytes(length, text);
            if (read) file.name.assign(text, length);
            read = read && file.name.find('/') == std::string::npos && file.name.find('\0') == std::string::npos
                   && seen.insert(file.name).second && in.Fingerprint(file.fresh) && file.fresh.kind == KIND_REGULAR;
            if (read) mark.files.push_back(std::move(file));
        }
    }
    if (!read || !ReadStagedFiles(in, mark.staged) || in.Left() != 0) {
        mark = CMark();
        return MARK_OF_OLD;
    }
    return version == kMarkVersion ? MARK_NAMES_FILES : MARK_OF_OLD;
}

}  // namespace cardjournal
