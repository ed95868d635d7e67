#include "app/card/CardJournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <set>

#include <zlib.h>

namespace cardjournal {

namespace {

using cardsteps::LookAt;

// The layout, little-endian throughout:
//   magic (8) | state block: state (4), CRC-32 of the magic and the state (4) |
//   count (4) | each file: name length (2), name, old fingerprint (13), new fingerprint (13),
//   packed size (8), packed bytes | [version 3: companions] | CRC-32 of everything from the count on (4).
// Companions: count (4) | each: path length (2), path, fingerprint of the staged bytes (13).
// The state block lies outside the last CRC, as it is changed in place; its own CRC tells a block
// whose write was cut. Version 2 (magic "GBXJRNL2") has no companions: a journal without any is
// written so. A journal of version 1 (magic "GBXJRNL1") has no state block, its CRC covers
// everything before it and each new file is deflated whole; its files were only ever renamed into
// place, and so are they when it is played.
const char kMagic[8] = {'G', 'B', 'X', 'J', 'R', 'N', 'L', '3'};
const char kMagicVersion2[8] = {'G', 'B', 'X', 'J', 'R', 'N', 'L', '2'};
const char kMagicVersion1[8] = {'G', 'B', 'X', 'J', 'R', 'N', 'L', '1'};
// The mark of a complete set that names companions: magic (8) | companions | CRC-32 of all before (4).
const char kMarkMagic[8] = {'G', 'B', 'X', 'M', 'A', 'R', 'K', '1'};
constexpr size_t kStateBlockBytes = 8;
constexpr size_t kHeadBytes = sizeof kMagic + kStateBlockBytes;
constexpr size_t kFingerprintBytes = 13;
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
// A companion is a small file (an icon file is 1052 bytes) somewhere below the card's root.
constexpr uint64_t kMaxCompanionBytes = uint64_t(1) << 20;
constexpr size_t kMaxCompanionPathBytes = 1024;
constexpr size_t kCompanionCountBytes = 4;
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

// A journal, or a staged companion, is the folder's own regular file of one name; anything else at
// its name is not one.
bool IsSingleRegularFile(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink == 1; }

void PutInteger(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutFingerprint(std::string& out, const CFingerprint& print) {
    PutInteger(out, print.kind, 1);
    PutInteger(out, print.size, 8);
    PutInteger(out, print.crc, 4);
}

// The magic of a journal's layout version, as it is written (version 1 is only ever read).
const char (&MagicOf(int version))[8] { return version == 3 ? kMagic : kMagicVersion2; }

// The magic of the version and a state block saying the state.
std::string Head(int version, const char (&state)[4]) {
    std::string head(MagicOf(version), sizeof kMagic);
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

// A companion's path as a save names one: a path of the card's own (IsSafeCardPath) of a bounded
// length. Anything else in a record is not ours.
bool IsCompanionPath(const std::string& path) {
    return path.size() <= kMaxCompanionPathBytes && path.find('\0') == std::string::npos && IsSafeCardPath(path);
}

void PutCompanions(std::string& out, const std::vector<CCompanion>& companions) {
    PutInteger(out, companions.size(), static_cast<int>(kCompanionCountBytes));
    for (const CCompanion& companion : companions) {
        PutInteger(out, companion.path.size(), 2);
        out += companion.path;
        PutFingerprint(out, companion.fresh);
    }
}

int64_t CompanionsSize(const std::vector<CCompanion>& companions) {
    int64_t size = static_cast<int64_t>(kCompanionCountBytes);
    for (const CCompanion& companion : companions)
        size += 2 + static_cast<int64_t>(companion.path.size()) + static_cast<int64_t>(kFingerprintBytes);
    return size;
}

// The companions as PutCompanions lays them out; false for anything that is not such a list.
bool ReadCompanions(CReader& in, std::vector<CCompanion>& companions) {
    uint64_t count = 0;
    if (!in.Integer(count, static_cast<int>(kCompanionCountBytes)) || count > in.Left() / (2 + kFingerprintBytes))
        return false;
    std::set<std::string> seen;
    for (uint64_t i = 0; i < count; ++i) {
        CCompanion companion;
        uint64_t length = 0;
        const char* text = nullptr;
        if (!in.Integer(length, 2) || !in.Bytes(length, text)) return false;
        companion.path.assign(text, length);
        if (!IsCompanionPath(companion.path) || !seen.insert(companion.path).second || !in.Fingerprint(companion.fresh)
            || companion.fresh.kind != KIND_REGULAR || companion.fresh.size > kMaxCompanionBytes)
            return false;
        companions.push_back(std::move(companion));
    }
    return true;
}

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
    int version = 3;
    EJournalState state = JOURNAL_WRITTEN;
    std::vector<CEntry> entries;
    std::vector<CCompanion> companions;
};

// The entries of a whole journal of this folder's set; false for anything else (cut, damaged, a
// state block cut in its write, naming another file). A journal marked done has its state only:
// nothing of it is ever played. New files are not unpacked here.
bool Parse(const CFileBytes& bytes, const std::vector<std::string>& names, CJournal& journal) {
    journal = CJournal();
    const size_t size = bytes.size();
    if (size < kHeadBytes) return false;
    size_t start = kHeadBytes;
    if (std::memcmp(bytes.data(), kMagicVersion1, sizeof kMagicVersion1) == 0) {
        journal.version = 1;
        start = sizeof kMagicVersion1;
    } else if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0
               || std::memcmp(bytes.data(), kMagicVersion2, sizeof kMagicVersion2) == 0) {
        journal.version = std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0 ? 3 : 2;
        CReader block(bytes.data() + sizeof kMagic + 4, 4);
        uint64_t check = 0;
        if (!block.Integer(check, 4) || Crc32(bytes.data(), sizeof kMagic + 4) != check) return false;
        const char* state = bytes.data() + sizeof kMagic;
        if (std::memcmp(state, kStateWritten, 4) == 0) {
            journal.state = JOURNAL_WRITTEN;
        } else if (std::memcmp(state, kStatePlaying, 4) == 0) {
            journal.state = JOURNAL_PLAYING;
        } else if (std::memcmp(state, kStateDone, 4) == 0) {
            journal.state = JOURNAL_DONE;
            return true;
        } else {
            return false;
        }
    } else {
        return false;
    }
    if (size < kHeadBytes + 8) return false;
    CReader end(bytes.data() + size - 4, 4);
    uint64_t crc = 0;
    const size_t covered = journal.version == 1 ? 0 : start;
    if (!end.Integer(crc, 4) || Crc32(bytes.data() + covered, size - 4 - covered) != crc) return false;
    CReader in(bytes.data() + start, size - 4 - start);
    uint64_t count = 0;
    if (!in.Integer(count, 4) || count > names.size()) return false;
    std::set<std::string> seen;
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i) {
        CEntry entry;
        uint64_t length = 0, packedSize = 0;
        const char* text = nullptr;
        if (!in.Integer(length, 2) || length > kMaxJournalNameBytes || !in.Bytes(length, text)) return false;
        entry.name.assign(text, length);
        if (std::find(names.begin(), names.end(), entry.name) == names.end() || !seen.insert(entry.name).second)
            return false;
        if (!in.Fingerprint(entry.old) || !in.Fingerprint(entry.fresh) || entry.fresh.kind != KIND_REGULAR
            || entry.fresh.size > kMaxJournalFileBytes || !in.Integer(packedSize, 8)
            || !in.Bytes(packedSize, entry.packed))
            return false;
        entry.packedSize = static_cast<size_t>(packedSize);
        total += entry.fresh.size;
        if (total > kMaxJournalSetBytes) return false;
        journal.entries.push_back(std::move(entry));
    }
    if (journal.version == 3 && !ReadCompanions(in, journal.companions)) return false;
    return in.Left() == 0;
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

// What stands at the name now; false when it cannot be looked at or read.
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
        const ssize_t length = readlinkat(folder.Fd(), name.c_str(), bytes.data(), bytes.size());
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
    if (!ReadCardEntry(folder, name, bytes, static_cast<size_t>(kMaxFingerprintedBytes))) return false;
    print = FingerprintOf(KIND_REGULAR, bytes.data(), bytes.size());
    return true;
}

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

// The journal at its name read whole: 1 read, 0 none there (or not ours: not a regular file of
// one name), -1 when it cannot be looked at or read; too large to be ours reads as damaged.
int ReadJournal(const CCardFolder& folder, CFileBytes& bytes) {
    struct stat info {};
    const CCardFileSystem::ELook look = GetCardFileSystem().Look(folder, JournalName(), info);
    if (look == CCardFileSystem::ENTRY_UNKNOWN) return -1;
    if (look == CCardFileSystem::ENTRY_MISSING || !IsSingleRegularFile(info)) return 0;
    bytes.clear();
    if (static_cast<uint64_t>(info.st_size) > kMaxJournalBytes) return 1;
    return ReadCardEntry(folder, JournalName(), bytes, kMaxJournalBytes) ? 1 : -1;
}

}  // namespace

const std::string& JournalName() {
    static const std::string name("NEWSET.JNL");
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
                    const std::vector<CCompanion>& companions) {
    int64_t size = static_cast<int64_t>(kHeadBytes) + 4 + 4;
    for (size_t i = 0; i < nameSizes.size() && i < packedSizes.size(); ++i)
        size += 2 + static_cast<int64_t>(nameSizes[i]) + 2 * static_cast<int64_t>(kFingerprintBytes) + 8
                + static_cast<int64_t>(packedSizes[i]);
    return size + (companions.empty() ? 0 : CompanionsSize(companions));
}

bool WriteJournal(const CCardFolder& folder, const std::vector<CJournalFile>& files,
                  const std::vector<CCompanion>& companions, bool& made, bool& written) {
    CCardFileSystem& fileSystem = GetCardFileSystem();
    const int version = JournalVersion(companions);
    std::string journal = Head(version, kStateWritten);
    PutInteger(journal, files.size(), 4);
    for (const CJournalFile& file : files) {
        PutInteger(journal, file.name->size(), 2);
        journal += *file.name;
        PutFingerprint(journal, file.old);
        PutFingerprint(journal, file.fresh);
        PutInteger(journal, file.packed->size(), 8);
        journal += *file.packed;
    }
    if (version == 3) PutCompanions(journal, companions);
    PutInteger(journal, Crc32(journal.data() + kHeadBytes, journal.size() - kHeadBytes), 4);
    const int fd = cardsteps::WriteNewFile(folder, JournalName(), journal.data(), journal.size(), made);
    written = fd >= 0;
    return fd >= 0 && cardsteps::SyncAndClose(fd, JournalName()) && fileSystem.SyncFolder(folder);
}

namespace {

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
    const bool written = fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino && opened.st_dev == info.st_dev
                         && files.Write(fd, JournalName(), head.data(), head.size());
    const bool synced = written && files.Sync(fd, JournalName());
    return files.Close(fd, JournalName()) && synced;
}

// What a connect does with the folder's journal.
enum EAction {
    ACTION_NONE,
    ACTION_TAKE_AWAY,  // never played: the set stays as the files hold it
    ACTION_FINISH,     // every file holds its new bytes: its companions are put in place
    ACTION_PLAY        // the files are written, then its companions put in place
};

struct CPlan {
    EAction action = ACTION_NONE;
    CFileBytes bytes;  // the journal's, which its entries point into
    CJournal journal;
    bool parsed = false;  // a journal that could be played were it left
    CStanding standing;
    std::vector<CFileBytes> fresh;  // the new bytes of each file that does not hold them yet
};

// Decides the folder's journal as the files stand. Taken away without being played: a journal
// that is not whole (cut, damaged, naming a file not of the set), one marked done, one that holds a
// new file check refuses, and one still marked written
// that finds a file another program changed or took away since (that program's change stands; a
// journal of version 1, with no state, counts a file already new as begun and a missing one as a
// rename cut short). False when the journal or a file cannot be looked at or read.
bool Decide(const CCardFolder& folder, const std::vector<std::string>& names, const CFileCheck& check, CPlan& plan) {
    plan = CPlan();
    const int read = ReadJournal(folder, plan.bytes);
    if (read < 0) return false;
    if (read == 0) return true;
    plan.action = ACTION_TAKE_AWAY;
    plan.parsed = Parse(plan.bytes, names, plan.journal);
    const CJournal& journal = plan.journal;
    if (!plan.parsed || journal.state == JOURNAL_DONE) return true;
    if (!LookAtFiles(folder, journal, plan.standing)) return false;
    const CStanding& standing = plan.standing;
    const size_t count = journal.entries.size();
    // The new set stands: what is left of the save is its companions.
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
        if (!standing.fresh[i] && !Unpack(journal.entries[i], journal.version, check, plan.fresh[i])) return true;
    plan.action = ACTION_PLAY;
    return true;
}

}  // namespace

int JournalVersion(const std::vector<CCompanion>& companions) { return companions.empty() ? 2 : 3; }

bool MarkPlaying(const CCardFolder& folder, int version) { return WriteState(folder, version, kStatePlaying); }

EJournalEnd EndJournal(const CCardFolder& folder, bool markDone) {
    // Marked done and synced first: a removal that never reaches the card (the card pulled before
    // the folder's writeback) then leaves a journal that is only taken away. Any version reads a
    // done mark of version 2.
    const bool marked = markDone && WriteState(folder, 2, kStateDone);
    const bool removed = GetCardFileSystem().Remove(folder, JournalName());
    const bool synced = removed && GetCardFileSystem().SyncFolder(folder);
    if (!marked && !synced) return JOURNAL_MAY_COME_BACK;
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
    const std::vector<CCompanion>& companions = plan.journal.companions;
    switch (plan.action) {
        case ACTION_PLAY:
            // Companions are put in place only once every file holds its new bytes.
            return plan.standing.old == plan.journal.entries.size();
        case ACTION_FINISH:
            return companions.empty() || (card != nullptr && !AreCompanionsStaged(*card, companions));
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
    const CJournal& journal = plan.journal;
    if (plan.action == ACTION_PLAY) {
        // A replay cut in a file's write in place must be played again whatever that file then
        // holds: a journal still marked written would take it for another program's change.
        if (journal.state == JOURNAL_WRITTEN && journal.version != 1 && !MarkPlaying(folder, journal.version))
            return false;
        bool renamed = false;
        for (size_t i = 0; i < journal.entries.size(); ++i) {
            if (plan.standing.fresh[i]) continue;
            // Version 1's files are renamed into place, so that a replay cut short leaves each
            // whole, old or new, as that version's playing decides by.
            cardsteps::CSetFileWrite write;
            if (!cardsteps::WriteSetFile(folder, journal.entries[i].name, plan.fresh[i].data(), plan.fresh[i].size(),
                                         cardsteps::kCardFileMode, write, journal.version != 1))
                return false;
            renamed = renamed || write.renamed;
        }
        // The new files on the card before the journal that would make them again goes.
        if (renamed && !files.SyncFolder(folder)) return false;
    }
    // The companions in their places, on the card, before the record that names them ends.
    if (plan.action != ACTION_TAKE_AWAY && !journal.companions.empty()
        && (card == nullptr || !PublishCompanions(*card, journal.companions, &check)))
        return false;
    // A journal that was whole is marked done before it goes, so that it is never played again
    // should its removal be lost; one that was not whole is never played anyway.
    return EndJournal(folder, plan.parsed && journal.state != JOURNAL_DONE) == JOURNAL_GONE;
}

// --- companions ---

namespace {

// A companion's folder and the name of its target in it.
void SplitCompanionPath(const std::string& path, std::string& folder, std::string& name) {
    const std::string::size_type slash = path.rfind('/');
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
}

// The card's folders that companions lie in, each opened once by the card's walk from its root.
class CCompanionFolders {
public:
    explicit CCompanionFolders(const CCardVolume& card) : m_card(card) {
        m_rootOpen = card.OpenFolder(card.GetRoot(), m_root) == CCardVolume::FOLDER_OPEN;
    }
    bool IsRootOpen() const { return m_rootOpen; }
    // The folder (its path from the card's root, with its "/") open, or null where it is missing or
    // not the card's own folder.
    const CCardFolder* Open(const std::string& path) {
        auto found = m_folders.find(path);
        if (found == m_folders.end()) {
            CCardFolder handle;
            if (m_card.OpenFolderBelow(m_root, m_card.GetDrive() + path, handle) != CCardVolume::FOLDER_OPEN)
                handle = CCardFolder();
            found = m_folders.emplace(path, std::move(handle)).first;
        }
        return found->second.IsOpen() ? &found->second : nullptr;
    }

private:
    const CCardVolume& m_card;
    CCardFolder m_root;
    bool m_rootOpen = false;
    std::map<std::string, CCardFolder> m_folders;
};

constexpr size_t kMaxMarkBytes = size_t(16) << 20;

}  // namespace

bool PublishCompanions(const CCardVolume& card, const std::vector<CCompanion>& companions, const CFileCheck* check) {
    if (companions.empty()) return true;
    CCardFileSystem& files = GetCardFileSystem();
    CCompanionFolders folders(card);
    if (!folders.IsRootOpen()) return false;
    bool published = true;
    std::vector<const CCardFolder*> renamedIn;
    for (const CCompanion& companion : companions) {
        std::string path, name;
        SplitCompanionPath(companion.path, path, name);
        const CCardFolder* folder = folders.Open(path);
        if (folder == nullptr) continue;  // no file can be put there
        const std::string staged = GetNewFileName(name);
        if (check != nullptr) {
            // A record met at a connect: only the staged file it names, whole, takes the target's place.
            struct stat info {};
            const CCardFileSystem::ELook look = files.Look(*folder, staged, info);
            if (look == CCardFileSystem::ENTRY_UNKNOWN) return false;
            if (look == CCardFileSystem::ENTRY_MISSING || !IsSingleRegularFile(info)
                || static_cast<uint64_t>(info.st_size) != companion.fresh.size)
                continue;
            CFileBytes bytes;
            if (!ReadCardEntry(*folder, staged, bytes, static_cast<size_t>(kMaxCompanionBytes))) return false;
            if (FingerprintOf(KIND_REGULAR, bytes.data(), bytes.size()) != companion.fresh
                || (!check->empty() && !(*check)(companion.path, bytes.data(), bytes.size())))
                continue;
        }
        if (!files.Rename(*folder, staged, name))
            published = false;
        else if (std::find(renamedIn.begin(), renamedIn.end(), folder) == renamedIn.end())
            renamedIn.push_back(folder);
    }
    return cardsteps::SyncFolders(renamedIn) && published;
}

bool AreCompanionsStaged(const CCardVolume& card, const std::vector<CCompanion>& companions) {
    if (companions.empty()) return false;
    CCompanionFolders folders(card);
    if (!folders.IsRootOpen()) return true;
    for (const CCompanion& companion : companions) {
        std::string path, name;
        SplitCompanionPath(companion.path, path, name);
        const CCardFolder* folder = folders.Open(path);
        if (folder != nullptr && LookAt(*folder, GetNewFileName(name)) != CCardFileSystem::ENTRY_MISSING) return true;
    }
    return false;
}

int64_t MarkSize(const std::vector<CCompanion>& companions) {
    return companions.empty() ? 0 : static_cast<int64_t>(sizeof kMarkMagic) + CompanionsSize(companions) + 4;
}

std::string MakeMark(const std::vector<CCompanion>& companions) {
    if (companions.empty()) return std::string();
    std::string mark(kMarkMagic, sizeof kMarkMagic);
    PutCompanions(mark, companions);
    PutInteger(mark, Crc32(mark.data(), mark.size()), 4);
    return mark;
}

bool ReadMark(const CFileBytes& bytes, std::vector<CCompanion>& companions) {
    companions.clear();
    if (bytes.empty()) return true;
    const size_t size = bytes.size();
    if (size < sizeof kMarkMagic + kCompanionCountBytes + 4 || size > kMaxMarkBytes
        || std::memcmp(bytes.data(), kMarkMagic, sizeof kMarkMagic) != 0)
        return false;
    CReader end(bytes.data() + size - 4, 4);
    uint64_t crc = 0;
    if (!end.Integer(crc, 4) || Crc32(bytes.data(), size - 4) != crc) return false;
    CReader in(bytes.data() + sizeof kMarkMagic, size - 4 - sizeof kMarkMagic);
    if (!ReadCompanions(in, companions) || in.Left() != 0) {
        companions.clear();
        return false;
    }
    return true;
}

}  // namespace cardjournal
