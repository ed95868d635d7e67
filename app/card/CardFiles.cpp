#include "app/card/CardFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <streambuf>

#include <zlib.h>

#include "app/card/CardJournal.h"
#include "general_tools/Files.h"
#include "general_tools/Paths.h"

namespace {

using cardsteps::ELook;
using cardsteps::kCardFileMode;
using cardsteps::LookAt;
using cardsteps::SyncAndClose;
using cardsteps::TitleOf;

// An output buffer in memory that may seek back within what was written (the chunk writers
// patch sizes after their bodies). Its size is the furthest position written. It grows without
// zero-filling: only a seek past the end leaves a gap, and that gap is zeroed.
//
// The storage of the last buffers is kept for the next ones: a save writes megabytes, and fresh
// memory costs a page fault for every page it touches.
class CMemoryBuffer : public std::streambuf {
public:
    CMemoryBuffer() {
        std::vector<Storage>& spares = Spares();
        if (!spares.empty()) {
            m_bytes = std::move(spares.back().bytes);
            m_capacity = spares.back().capacity;
            spares.pop_back();
            MoveTo(0);
        } else {
            Reserve(4096);
        }
    }
    ~CMemoryBuffer() override {
        std::vector<Storage>& spares = Spares();
        if (m_capacity > kMaxSpareBytes) return;
        if (spares.size() < kMaxSpares) {
            spares.push_back(Storage{std::move(m_bytes), m_capacity});
            return;
        }
        // The largest are kept: the next save needs them again.
        auto smallest = std::min_element(spares.begin(), spares.end(),
                                         [](const Storage& a, const Storage& b) { return a.capacity < b.capacity; });
        if (smallest->capacity < m_capacity) *smallest = Storage{std::move(m_bytes), m_capacity};
    }
    CMemoryBuffer(const CMemoryBuffer&) = delete;
    CMemoryBuffer& operator=(const CMemoryBuffer&) = delete;

    const char* Data() const { return m_bytes.get(); }
    size_t Size() const { return std::max(m_high, Position()); }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        Reserve(Position() + 1);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n <= 0) return 0;
        const size_t at = Position();
        Reserve(at + static_cast<size_t>(n));
        std::memcpy(m_bytes.get() + at, s, static_cast<size_t>(n));
        MoveTo(at + static_cast<size_t>(n));
        return n;
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::out)) return pos_type(off_type(-1));
        m_high = Size();
        const off_type base = direction == std::ios_base::beg   ? 0
                              : direction == std::ios_base::cur ? static_cast<off_type>(Position())
                                                                : static_cast<off_type>(m_high);
        const off_type target = base + offset;
        if (target < 0) return pos_type(off_type(-1));
        Reserve(static_cast<size_t>(target));
        if (static_cast<size_t>(target) > m_high)
            std::memset(m_bytes.get() + m_high, 0, static_cast<size_t>(target) - m_high);
        MoveTo(static_cast<size_t>(target));
        return pos_type(target);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    struct Storage {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0;
    };
    // Room for the largest database file (the two-megabyte name table) as the buffer grows, and
    // for every file of the database at once.
    static constexpr size_t kMaxSpareBytes = size_t(8) << 20;
    static constexpr size_t kMaxSpares = 8;
    static std::vector<Storage>& Spares() {
        thread_local std::vector<Storage> spares;
        return spares;
    }

    size_t Position() const { return static_cast<size_t>(pptr() - pbase()); }
    void Reserve(size_t size) {
        if (size <= m_capacity) return;
        const size_t at = m_bytes ? Position() : 0;
        m_high = m_bytes ? Size() : 0;
        const size_t capacity = std::max(size, m_capacity * 4);
        std::unique_ptr<char[]> bytes(new char[capacity]);
        if (m_high > 0) std::memcpy(bytes.get(), m_bytes.get(), m_high);
        m_bytes = std::move(bytes);
        m_capacity = capacity;
        MoveTo(at);
    }
    void MoveTo(size_t position) {
        if (pbase() != nullptr) m_high = std::max(m_high, Position());
        setp(m_bytes.get(), m_bytes.get() + m_capacity);
        // pbump takes an int: move in steps for very large buffers.
        while (position > 0) {
            const int step = static_cast<int>(std::min<size_t>(position, 0x40000000));
            pbump(step);
            position -= static_cast<size_t>(step);
        }
    }

    std::unique_ptr<char[]> m_bytes;
    size_t m_capacity = 0;
    size_t m_high = 0;
};

// Has the kernel start writing the file to its device without waiting: the caller syncs it
// soon, and meanwhile the device works while the next files are made. Only a hint.
void StartWriteback(int fd) { sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

// No mark of ours comes near this: a few dozen bytes for each file it names.
constexpr size_t kMaxMarkBytes = size_t(16) << 20;
// No file of a set comes near this.
constexpr size_t kMaxSetFileBytes = size_t(128) << 20;

// Comparing a new file with the one on the card reads this much at a time.
constexpr size_t kComparePieceBytes = 64 * 1024;

}  // namespace

// --- one file ---

namespace {

bool MakeContents(const CFileWriter& write, CMemoryBuffer& contents) {
    std::ostream memory(&contents);
    return write(memory) && memory.good();
}

// Whether the folder's entry is its own regular file of one name holding exactly these bytes;
// read in pieces, up to the first difference. Such a file is left as it is, its mode too: only a
// file that is written is made writable for all. One that cannot be read is taken as differing:
// it is written.
// sameSize tells whether it is such a file of that size, which can be written over in place.
bool HoldsBytes(const CCardFolder& folder, const std::string& name, const char* data, size_t size, bool& sameSize) {
    CCardFileSystem& files = GetCardFileSystem();
    sameSize = false;
    // A FIFO is not waited on; a link or a file with other names is not the card's own file and
    // is replaced, whatever it holds.
    const int fd = files.OpenToRead(folder, name);
    if (fd < 0) return false;
    struct stat info {};
    bool same = files.Status(fd, info) && S_ISREG(info.st_mode) && info.st_nlink == 1
                && static_cast<uint64_t>(info.st_size) == size;
    sameSize = same && folder.GetDevice() == info.st_dev;
    std::unique_ptr<char[]> piece(same ? new char[kComparePieceBytes] : nullptr);
    size_t at = 0;
    while (same) {
        const ssize_t got = files.Read(fd, name, piece.get(), kComparePieceBytes);
        if (got <= 0) {
            same = got == 0 && at == size;
            break;
        }
        const auto n = static_cast<size_t>(got);
        same = at + n <= size && std::memcmp(piece.get(), data + at, n) == 0;
        at += n;
    }
    close(fd);
    return same;
}

int WriteNewFile(const CCardFolder& folder, const std::string& name, const CMemoryBuffer& contents, bool& made) {
    return cardsteps::WriteNewFile(folder, name, contents.Data(), contents.Size(), made);
}

}  // namespace

bool WriteCardFile(const CCardFolder& folder, const std::string& name, const CFileWriter& write) {
    CCardFileSystem& files = GetCardFileSystem();
    CMemoryBuffer contents;
    if (!folder.IsOpen() || !MakeContents(write, contents)) return false;
    const std::string fresh = GetNewFileName(name);
    bool made = false;
    const int fd = WriteNewFile(folder, fresh, contents, made);
    const bool done = fd >= 0 && SyncAndClose(fd, fresh) && files.Rename(folder, fresh, name);
    if (!done && made) files.Remove(folder, fresh);
    return done && files.SyncFolder(folder);
}

CCardFileBatch::CCardFileBatch(std::vector<CCardFileJob> jobs) : m_jobs(std::move(jobs)) {
    m_temporaries.reserve(m_jobs.size());
    for (const CCardFileJob& job : m_jobs) m_temporaries.push_back(GetNewFileName(job.name));
    m_made.assign(m_jobs.size(), false);
    // A few files stay open until all are written and are then synced one by one; many are
    // synced with their file system at once, or one by one as they are written on FUSE, whose
    // daemon syncfs does not reach (and which would not take thousands of open files).
    m_few = m_jobs.size() <= cardsteps::kSyncEachLimit;
    m_each = m_few || (!m_jobs.empty() && !cardsteps::CanSyncFileSystem(*m_jobs[0].folder));
}

CCardFileBatch::~CCardFileBatch() { Discard(); }

namespace {

// The folders of the jobs, each once, in the order the jobs first name them.
std::vector<const CCardFolder*> FoldersOf(const std::vector<CCardFileJob>& jobs) {
    std::vector<const CCardFolder*> folders;
    for (const CCardFileJob& job : jobs)
        if (std::find(folders.begin(), folders.end(), job.folder) == folders.end()) folders.push_back(job.folder);
    return folders;
}

}  // namespace

bool CCardFileBatch::Stage() {
    CCardFileSystem& files = GetCardFileSystem();
    const size_t count = m_jobs.size();
    std::vector<int> open(count, -1);
    bool staged = true;
    // 1. Every temporary file, whole; the first that cannot be made ends the staging.
    for (size_t i = 0; staged && i < count; ++i) {
        CMemoryBuffer contents;
        bool entry = false;
        const int fd = MakeContents(m_jobs[i].write, contents)
                           ? WriteNewFile(*m_jobs[i].folder, m_temporaries[i], contents, entry)
                           : -1;
        m_made[i] = entry;
        if (fd < 0) {
            staged = false;
        } else if (m_few) {
            open[i] = fd;
        } else if (m_each) {
            staged = SyncAndClose(fd, m_temporaries[i]);
        } else {
            StartWriteback(fd);
            staged = files.Close(fd, m_temporaries[i]);
        }
    }
    // 2. All of them durable, their names too, before any replaces its target: a record that names
    // them may be written next.
    for (size_t i = 0; i < count; ++i)
        if (open[i] >= 0) staged = SyncAndClose(open[i], m_temporaries[i]) && staged;
    if (staged && m_each) staged = cardsteps::SyncFolders(FoldersOf(m_jobs));
    if (staged && !m_each && count > 0) staged = cardsteps::SyncFileSystemOf(*m_jobs[0].folder);
    m_staged = staged;
    if (!staged) Discard();
    return staged;
}

void CCardFileBatch::HandOver() {
    m_staged = false;
    m_made.assign(m_jobs.size(), false);
}

void CCardFileBatch::Discard() {
    CCardFileSystem& files = GetCardFileSystem();
    m_staged = false;
    for (size_t i = 0; i < m_jobs.size(); ++i)
        if (m_made[i]) {
            files.Remove(*m_jobs[i].folder, m_temporaries[i]);
            m_made[i] = false;
        }
}

// --- reading ---

EFileRead CCardFolderReader::Read(const std::string& path, CFileBytes& bytes, size_t maxBytes) {
    bytes.clear();
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return EFileRead::FILE_MISSING;
    // A folder that could not be opened is not asked again for its next file.
    if (path.compare(0, slash + 1, m_path) != 0 || m_path.size() != slash + 1) {
        m_path = path.substr(0, slash + 1);
        m_found = m_root.IsOpen() ? CCardVolume::FOLDER_OPEN : m_card.OpenFolder(m_card.GetRoot(), m_root);
        if (m_found == CCardVolume::FOLDER_OPEN) m_found = m_card.OpenFolderBelow(m_root, m_path, m_folder);
    }
    switch (m_found) {
        case CCardVolume::FOLDER_OPEN:
            return ReadCardEntry(m_folder, path.substr(slash + 1), bytes, maxBytes, true);
        case CCardVolume::FOLDER_MISSING:
        case CCardVolume::FOLDER_FILE:
            return EFileRead::FILE_MISSING;
        default:
            return EFileRead::FILE_FAILED;
    }
}

CMemoryReadBuffer::CMemoryReadBuffer(const char* data, size_t size) {
    char* begin = const_cast<char*>(data);  // never written through: this buffer only reads
    setg(begin, begin, begin + size);
}

CMemoryReadBuffer::pos_type CMemoryReadBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                       std::ios_base::openmode which) {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    const off_type size = egptr() - eback();
    const off_type base = direction == std::ios_base::beg   ? 0
                          : direction == std::ios_base::cur ? gptr() - eback()
                                                            : size;
    const off_type target = base + offset;
    if (target < 0 || target > size) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

CMemoryReadBuffer::pos_type CMemoryReadBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

CCardFileInput::CCardFileInput() : std::istream(nullptr) {}

bool CCardFileInput::Open(const std::string& path, size_t maxBytes) {
    return ReadCardFile(path, m_bytes, maxBytes) && Take();
}

EFileRead CCardFileInput::Open(const CCardFolder& folder, const std::string& name, size_t maxBytes) {
    const EFileRead read = ReadCardEntry(folder, name, m_bytes, maxBytes, true);
    if (read == EFileRead::FILE_READ) Take();
    return read;
}

bool CCardFileInput::Take() {
    m_buffer.reset(new CMemoryReadBuffer(m_bytes.data(), m_bytes.size()));
    rdbuf(m_buffer.get());
    clear();
    return true;
}

// --- a set of files ---

std::string CCardFileSet::NewName(const std::string& name) { return GetNewFileName(name); }

std::string CCardFileSet::OldName(const std::string& name) { return TitleOf(name) + ".OLD"; }

const std::string& CCardFileSet::CompleteMarkName() {
    static const std::string name("NEWSET.OK");
    return name;
}

const std::string& CCardFileSet::JournalName() { return cardjournal::JournalName(); }

namespace {

// The new copy at the name may finish a set: the folder's own regular file of one name. A link,
// a file with other names (which may lie anywhere) or anything else is not one.
bool IsOwnNewCopy(const CCardFolder& folder, const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_dev == folder.GetDevice();
}

// The folder's mark read: what it names, as ReadMark tells. A mark that is not the folder's own
// regular file, or too large to be ours, names nothing (an earlier release's). False when it
// cannot be looked at or read.
bool ReadFolderMark(const CCardFolder& folder, cardjournal::EMarkRead& kind, cardjournal::CMark& mark) {
    mark = cardjournal::CMark();
    kind = cardjournal::MARK_OF_OLD;
    struct stat info {};
    const ELook look = GetCardFileSystem().Look(folder, CCardFileSet::CompleteMarkName(), info);
    if (look == CCardFileSystem::ENTRY_UNKNOWN) return false;
    if (look == CCardFileSystem::ENTRY_MISSING || !IsOwnNewCopy(folder, info)
        || static_cast<uint64_t>(info.st_size) > kMaxMarkBytes)
        return true;
    CFileBytes bytes;
    switch (ReadCardEntry(folder, CCardFileSet::CompleteMarkName(), bytes, kMaxMarkBytes)) {
        case EFileRead::FILE_FAILED:
            return false;
        case EFileRead::FILE_READ:
            kind = cardjournal::ReadMark(bytes, mark);
            return true;
        default:
            return true;
    }
}

// Takes away a set that is not complete: every old file back in its place (over a new copy
// already swapped in), every new copy gone; with a mark, the mark last, so that an attempt cut
// short is made again. Without one, an old copy beside its file is the one that goes.
bool UndoSet(const CCardFolder& folder, const std::vector<std::string>& names, bool marked) {
    CCardFileSystem& files = GetCardFileSystem();
    bool settled = true;
    for (const std::string& name : names) {
        const std::string old = CCardFileSet::OldName(name), fresh = CCardFileSet::NewName(name);
        const ELook aside = LookAt(folder, old);
        if (aside == CCardFileSystem::ENTRY_UNKNOWN) {
            settled = false;
        } else if (aside == CCardFileSystem::ENTRY_PRESENT) {
            const ELook target = marked ? CCardFileSystem::ENTRY_MISSING : LookAt(folder, name);
            if (target == CCardFileSystem::ENTRY_UNKNOWN)
                settled = false;
            else
                settled = (target == CCardFileSystem::ENTRY_PRESENT ? files.Remove(folder, old)
                                                                    : files.Rename(folder, old, name))
                          && settled;
        }
        const ELook copy = LookAt(folder, fresh);
        if (copy == CCardFileSystem::ENTRY_UNKNOWN)
            settled = false;
        else if (copy == CCardFileSystem::ENTRY_PRESENT)
            settled = files.Remove(folder, fresh) && settled;
    }
    // The old files back in their places on the card before the mark goes (see Replace), and the
    // mark's removal on the card before the staged files it names are taken away with the card's read.
    return settled
           && (!marked
               || (files.SyncFolder(folder) && files.Remove(folder, CCardFileSet::CompleteMarkName())
                   && files.SyncFolder(folder)));
}

// How a file the mark counts stands before anything is finished.
enum ECopy { COPY_NEW, COPY_IN_PLACE, COPY_NOT_NEW, COPY_UNTOLD };

// A new copy that the mark counts: beside its target (its new copy there, the folder's own regular
// file holding exactly the bytes the mark names, or, for a mark that names no bytes, a file check
// takes) or in its place already (the target holding them; a mark that names none trusts it).
ECopy JudgeCopy(const CCardFolder& folder, const std::string& name, const cardjournal::CFingerprint* fresh,
                const CCardFileSet::CFileCheck& check) {
    CCardFileSystem& files = GetCardFileSystem();
    const std::string copy = CCardFileSet::NewName(name);
    struct stat info {};
    switch (files.Look(folder, copy, info)) {
        case CCardFileSystem::ENTRY_UNKNOWN:
            return COPY_UNTOLD;
        case CCardFileSystem::ENTRY_MISSING: {
            if (fresh == nullptr) return COPY_IN_PLACE;
            cardjournal::CFingerprint now;
            if (!cardjournal::FingerprintAt(folder, name, now)) return COPY_UNTOLD;
            return now == *fresh ? COPY_IN_PLACE : COPY_NOT_NEW;
        }
        default:
            break;
    }
    if (!IsOwnNewCopy(folder, info)) return COPY_NOT_NEW;
    CFileBytes bytes;
    switch (ReadCardEntry(folder, copy, bytes, kMaxSetFileBytes)) {
        case EFileRead::FILE_FAILED:
            return COPY_UNTOLD;
        case EFileRead::FILE_READ:
            break;
        default:
            return COPY_NOT_NEW;
    }
    const bool taken = fresh != nullptr
                           ? cardjournal::FingerprintOf(cardjournal::KIND_REGULAR, bytes.data(), bytes.size()) == *fresh
                           : check.empty() || check(name, bytes.data(), bytes.size());
    return taken ? COPY_NEW : COPY_NOT_NEW;
}

// Finishes a complete new set: each new copy the mark counts (those it names, or for a mark that
// names none, every file of the set) is looked at first, and a set that is not complete is taken
// away instead. Then each old file aside (or, aside already, the second copy at its place taken
// away), its new copy in its place; once the whole new set stands, the staged files the mark names go
// in their places, then the old copies and the mark go. A step that fails stops with nothing more
// deleted and the mark kept.
bool FinishSet(const CCardFolder& folder, const std::vector<std::string>& names, const cardjournal::CMark& mark,
               bool namesFiles, const CCardFileSet::CFileCheck& check, const CCardVolume* card) {
    CCardFileSystem& files = GetCardFileSystem();
    std::vector<std::string> counted;
    std::vector<const cardjournal::CFingerprint*> prints;
    if (namesFiles) {
        for (const cardjournal::CMarkedFile& file : mark.files) {
            // A mark naming a file that is not of the set is not one this build wrote.
            if (std::find(names.begin(), names.end(), file.name) == names.end()) return false;
            counted.push_back(file.name);
            prints.push_back(&file.fresh);
        }
    } else {
        counted = names;
        prints.assign(names.size(), nullptr);
    }
    for (size_t i = 0; i < counted.size(); ++i) {
        switch (JudgeCopy(folder, counted[i], prints[i], check)) {
            case COPY_UNTOLD:
                return false;
            case COPY_NOT_NEW:
                // Nothing is in place before every copy is: the old set is whole still.
                return UndoSet(folder, names, true);
            default:
                break;
        }
    }
    for (const std::string& name : counted) {
        const std::string old = CCardFileSet::OldName(name), fresh = CCardFileSet::NewName(name);
        const ELook freshLook = LookAt(folder, fresh);
        if (freshLook == CCardFileSystem::ENTRY_UNKNOWN) return false;
        if (freshLook == CCardFileSystem::ENTRY_MISSING) continue;  // already in place
        const ELook target = LookAt(folder, name), aside = LookAt(folder, old);
        if (target == CCardFileSystem::ENTRY_UNKNOWN || aside == CCardFileSystem::ENTRY_UNKNOWN) return false;
        // With the old file already aside, what stands at the target is a second copy.
        if (target == CCardFileSystem::ENTRY_PRESENT
            && !(aside == CCardFileSystem::ENTRY_PRESENT ? files.Remove(folder, name)
                                                         : files.Rename(folder, name, old)))
            return false;
        if (!files.Rename(folder, fresh, name)) return false;
    }
    for (const std::string& name : counted)
        if (LookAt(folder, name) != CCardFileSystem::ENTRY_PRESENT) return false;
    // The new names on the card before anything goes: on FAT a removal may otherwise reach the
    // card before the renames, leaving new copies without their targets, which the next connect
    // would take for an incomplete set and remove.
    if (!files.SyncFolder(folder)) return false;
    if (!mark.staged.empty() && (card == nullptr || !cardjournal::PutStagedFilesInPlace(*card, mark.staged, &check)))
        return false;
    bool removed = true;
    for (const std::string& name : names) {
        const ELook aside = LookAt(folder, CCardFileSet::OldName(name));
        if (aside == CCardFileSystem::ENTRY_UNKNOWN)
            removed = false;
        else if (aside == CCardFileSystem::ENTRY_PRESENT)
            removed = files.Remove(folder, CCardFileSet::OldName(name)) && removed;
    }
    return removed && files.Remove(folder, CCardFileSet::CompleteMarkName());
}

// Whether a new copy of any file of the set stands (or that cannot be told).
bool AnyNewCopy(const CCardFolder& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (LookAt(folder, CCardFileSet::NewName(name)) != CCardFileSystem::ENTRY_MISSING) return true;
    return false;
}

}  // namespace

bool CCardFileSet::Recover(const CCardFolder& folder, const std::vector<std::string>& names, const CFileCheck& check,
                           const CCardVolume* card) {
    if (!folder.IsOpen()) return false;
    // A journal decides the set first: a save one file at a time starts on a folder that holds no
    // mark, so none lies beside one. A list of staged files whose journal has ended decides nothing.
    if (!cardjournal::PlayJournal(folder, names, check, card) || !cardjournal::TakeAwayStaleList(folder)) return false;
    CCardFileSystem& files = GetCardFileSystem();
    // A mark whose write was cut never took its name: nothing was decided.
    const std::string cutMark = NewName(CompleteMarkName());
    const ELook cut = LookAt(folder, cutMark);
    if (cut == CCardFileSystem::ENTRY_UNKNOWN
        || (cut == CCardFileSystem::ENTRY_PRESENT && !files.Remove(folder, cutMark)))
        return false;
    const ELook mark = LookAt(folder, CompleteMarkName());
    if (mark == CCardFileSystem::ENTRY_UNKNOWN) return false;
    if (mark == CCardFileSystem::ENTRY_MISSING) return UndoSet(folder, names, false);
    cardjournal::EMarkRead kind = cardjournal::MARK_OF_OLD;
    cardjournal::CMark marked;
    if (!ReadFolderMark(folder, kind, marked)) return false;
    switch (kind) {
        case cardjournal::MARK_UNKNOWN:
            // A later release's: left to it, and the card stays unread.
            return false;
        case cardjournal::MARK_DAMAGED:
            // What it named is lost: while a new copy stands nothing was put in place yet, and the
            // old set is whole; once none is left, the staged files it named may be in place or not.
            if (AnyNewCopy(folder, names)) return UndoSet(folder, names, true);
            return false;
        default:
            return FinishSet(folder, names, marked, kind == cardjournal::MARK_NAMES_FILES, check, card);
    }
}

bool CCardFileSet::HasLeftovers(const CCardFolder& folder, const std::vector<std::string>& names,
                                const CFileCheck& check, const CCardVolume* card) {
    if (LookAt(folder, CompleteMarkName()) != CCardFileSystem::ENTRY_MISSING || cardjournal::IsListUnknown(folder))
        return true;
    for (const std::string& name : names)
        if (LookAt(folder, NewName(name)) != CCardFileSystem::ENTRY_MISSING
            || LookAt(folder, OldName(name)) != CCardFileSystem::ENTRY_MISSING)
            return true;
    // A journal that could not be played (a card that cannot be written, say) leaves a whole set
    // where it would never be played or where no file was touched yet: that set is read, and the
    // journal waits.
    return cardjournal::HasJournal(folder) && !cardjournal::IsSetWholeBesideJournal(folder, names, check, card);
}

bool CCardFileSet::CanReplace(const CCardFolder& folder, const std::vector<std::string>& names) {
    if (!folder.IsOpen()) return false;
    CCardFileSystem& files = GetCardFileSystem();
    for (const std::string& name : names) {
        struct stat info {};
        const ELook look = files.Look(folder, name, info);
        if (look == CCardFileSystem::ENTRY_UNKNOWN) return false;
        if (look == CCardFileSystem::ENTRY_MISSING || !S_ISDIR(info.st_mode)) continue;
        // A folder in a file's place: an empty one is replaced, one with entries is the user's.
        const CCardFolder inside(files.OpenFolder(folder, name), folder.GetPath() + name + "/", info.st_dev);
        std::vector<CCardFileSystem::CListed> entries;
        if (!inside.IsOpen() || !files.List(inside, entries) || !entries.empty()) return false;
    }
    return true;
}

bool CCardFileSet::Replace(const CCardFolder& folder, const std::vector<CEntry>& entries) {
    std::vector<std::string> all;
    for (const CEntry& entry : entries) all.push_back(entry.name);
    // Nothing changes unless every file can take its place; a mark left by an earlier write
    // would make a half-written new set look complete.
    if (!CanReplace(folder, all) || !Recover(folder, all)) return false;
    CUpdate update;
    return update.Prepare(folder, entries) && update.Replace(folder) == REPLACED;
}

// --- a prepared replacement ---

struct CCardFileSet::CUpdate::CContents {
    CMemoryBuffer bytes;
    std::string packed;  // the bytes packed for the journal
    uint32_t crc = 0;    // of the bytes
};

CCardFileSet::CUpdate::CUpdate() = default;

CCardFileSet::CUpdate::~CUpdate() = default;

bool CCardFileSet::CUpdate::Prepare(const CCardFolder& folder, const std::vector<CEntry>& entries) {
    m_names.clear();
    m_contents.clear();
    m_inPlace.clear();
    m_packed = false;
    for (const CEntry& entry : entries) {
        std::unique_ptr<CContents> contents(new CContents);
        if (!MakeContents(entry.write, contents->bytes)) return false;
        // A file that already holds its new bytes stays as it is: the set is whole with it either
        // way, and the card is spared the write.
        bool sameSize = false;
        if (folder.IsOpen() && HoldsBytes(folder, entry.name, contents->bytes.Data(), contents->bytes.Size(), sameSize))
            continue;
        contents->crc = cardjournal::Crc32(contents->bytes.Data(), contents->bytes.Size());
        m_inPlace.push_back(sameSize);
        m_names.push_back(entry.name);
        m_contents.push_back(std::move(contents));
    }
    return true;
}

void CCardFileSet::CUpdate::SetStagedFiles(const CCardVolume& card, std::vector<CStagedFile> staged) {
    m_card = &card;
    m_staged = std::move(staged);
}

std::vector<cardjournal::CMarkedFile> CCardFileSet::CUpdate::MarkedFiles() const {
    std::vector<cardjournal::CMarkedFile> marked;
    for (size_t i = 0; i < m_names.size(); ++i) {
        const CMemoryBuffer& bytes = m_contents[i]->bytes;
        marked.push_back(cardjournal::CMarkedFile{
            m_names[i], cardjournal::CFingerprint{cardjournal::KIND_REGULAR, bytes.Size(), m_contents[i]->crc}});
    }
    return marked;
}

int64_t CCardFileSet::CUpdate::GetMarkSize() const {
    // Nothing to replace writes no mark.
    return m_names.empty() && m_staged.empty() ? 0 : cardjournal::MarkSize(MarkedFiles(), m_staged);
}

std::vector<int64_t> CCardFileSet::CUpdate::GetChangedSizes() const {
    std::vector<int64_t> sizes;
    for (const auto& contents : m_contents) sizes.push_back(static_cast<int64_t>(contents->bytes.Size()));
    return sizes;
}

std::vector<int64_t> CCardFileSet::CUpdate::GetBesideSizes() const {
    std::vector<int64_t> sizes;
    for (size_t i = 0; i < m_contents.size(); ++i)
        if (!m_inPlace[i]) sizes.push_back(static_cast<int64_t>(m_contents[i]->bytes.Size()));
    return sizes;
}

namespace {

// A failed step's error, kept before the steps that clean up after it can change errno.
class CFirstError {
public:
    void Note() {
        if (m_error == 0) m_error = errno != 0 ? errno : EIO;
    }
    bool IsRoom() const { return m_error == ENOSPC || m_error == EDQUOT || m_error == EFBIG; }
    int Error() const { return m_error; }

private:
    int m_error = 0;
};

}  // namespace

CCardFileSet::EOutcome CCardFileSet::CUpdate::Replace(const CCardFolder& folder) const {
    m_outOfRoom = false;
    m_error = 0;
    if (m_names.empty() && m_staged.empty()) return REPLACED;
    CCardFileSystem& files = GetCardFileSystem();
    const std::string& mark = CompleteMarkName();

    // 1. The new copies, all written before any is synced (the file system then commits them
    // together), then the mark that they are complete.
    CFirstError error;
    std::vector<std::string> made;  // new copies on the card
    std::vector<int> open;          // their descriptors, in the same order
    bool complete = true;
    for (size_t i = 0; complete && i < m_names.size(); ++i) {
        const std::string fresh = NewName(m_names[i]);
        bool entry = false;
        const int fd = WriteNewFile(folder, fresh, m_contents[i]->bytes, entry);
        if (fd < 0) error.Note();
        if (entry) made.push_back(fresh);
        complete = fd >= 0;
        if (complete) open.push_back(fd);
    }
    for (size_t i = 0; i < open.size(); ++i) {
        if (complete) {
            complete = SyncAndClose(open[i], made[i]);
            if (!complete) error.Note();
        } else {
            files.Close(open[i], made[i]);
        }
    }
    // The mark, naming the new copies and the staged files, whole beside its name and then renamed
    // to it: a mark cut in its write never stands. The copies' names (and the mark's copy) are on
    // the card before the mark takes its name: on FAT a folder's entries reach the card in any
    // order, and a mark whose rename landed beside a lost copy would stand for a set that is not
    // complete.
    const std::string markBytes = cardjournal::MakeMark(MarkedFiles(), m_staged), markCopy = NewName(mark);
    bool markCopyMade = false, markMade = false;
    if (complete) {
        const int fd = cardsteps::WriteNewFile(folder, markCopy, markBytes.data(), markBytes.size(), markCopyMade);
        complete =
            fd >= 0 && SyncAndClose(fd, markCopy) && files.SyncFolder(folder) && files.Rename(folder, markCopy, mark);
        if (!complete) error.Note();
        markMade = complete;
    }
    // The mark's name on the card before any file is swapped: a swap that landed without it would
    // leave a new file in an old one's place, unmarked, which the next connect keeps.
    if (complete) complete = files.SyncFolder(folder);
    if (!complete) {
        // The mark goes first, its removal on the card before the save answers (the staged files it
        // names go then): a mark beside some of the new copies would have the next connect finish a
        // set that is no longer whole. Kept, it leaves the complete set to be finished.
        const ELook marked = markMade ? LookAt(folder, mark) : CCardFileSystem::ENTRY_MISSING;
        if (marked == CCardFileSystem::ENTRY_PRESENT && (!files.Remove(folder, mark) || !files.SyncFolder(folder)))
            return FINISH_LATER;
        if (marked == CCardFileSystem::ENTRY_UNKNOWN) return FINISH_LATER;
        if (markCopyMade && !markMade) files.Remove(folder, markCopy);
        for (const std::string& fresh : made) files.Remove(folder, fresh);
        m_outOfRoom = error.IsRoom();
        m_error = error.Error();
        return KEPT_OLD;
    }

    // 2. Each old file aside, its new copy in its place.
    std::vector<bool> hadOld(m_names.size(), false);
    size_t swapped = 0;
    bool restored = true;  // every file before the failing one can still go back
    for (; swapped < m_names.size(); ++swapped) {
        const std::string& name = m_names[swapped];
        const ELook target = LookAt(folder, name);
        if (target == CCardFileSystem::ENTRY_UNKNOWN) break;
        hadOld[swapped] = target == CCardFileSystem::ENTRY_PRESENT;
        if (hadOld[swapped] && !files.Rename(folder, name, OldName(name))) break;
        if (!files.Rename(folder, NewName(name), name)) {
            if (hadOld[swapped] && !files.Rename(folder, OldName(name), name)) restored = false;
            break;
        }
    }
    if (swapped < m_names.size()) {
        // Put the old files back; should that fail, the mark stays and the next connect
        // finishes the new set instead.
        while (restored && swapped-- > 0) {
            const std::string& name = m_names[swapped];
            if (!files.Rename(folder, name, NewName(name))
                || (hadOld[swapped] && !files.Rename(folder, OldName(name), name))) {
                restored = false;
                break;
            }
        }
        // The old files back in their places on the card before the mark goes: on FAT its
        // removal may otherwise reach the card first, and the next connect would find a new copy
        // in one file's place and that file's old copy beside it, unmarked, and keep the new one.
        // Then the mark, its removal on the card, before the new copies, as above.
        if (!restored || !files.SyncFolder(folder) || !files.Remove(folder, mark) || !files.SyncFolder(folder))
            return FINISH_LATER;
        for (const std::string& name : m_names) files.Remove(folder, NewName(name));
        return KEPT_OLD;
    }

    // 3. The new names made durable (where a file was swapped in: else the folder was synced just
    // now): the new set stands. Then the staged files take their places, the old files go, then the
    // mark; should any of that fail, the mark stays and the next save or connect finishes it.
    if ((!m_names.empty() && !files.SyncFolder(folder)) || !PutStagedFilesInPlace()) return FINISH_LATER;
    bool removed = true;
    for (size_t i = 0; i < m_names.size(); ++i)
        if (hadOld[i]) removed = files.Remove(folder, OldName(m_names[i])) && removed;
    if (removed) files.Remove(folder, mark);
    return REPLACED;
}

bool CCardFileSet::CUpdate::PutStagedFilesInPlace() const {
    return m_staged.empty() || (m_card != nullptr && cardjournal::PutStagedFilesInPlace(*m_card, m_staged, nullptr));
}

int64_t CCardFileSet::CUpdate::GetJournalSize() const {
    if (!m_packed) {
        m_packed = true;
        m_packable = true;
        for (const auto& contents : m_contents) {
            const CMemoryBuffer& bytes = contents->bytes;
            if (!cardjournal::Pack(bytes.Data(), bytes.Size(), contents->packed)) {
                m_packable = false;
                break;
            }
        }
    }
    if (!m_packable) return -1;
    std::vector<size_t> nameSizes, packedSizes;
    for (size_t i = 0; i < m_names.size(); ++i) {
        nameSizes.push_back(m_names[i].size());
        packedSizes.push_back(m_contents[i]->packed.size());
    }
    return cardjournal::JournalSize(nameSizes, packedSizes, m_staged);
}

namespace {

// What stood at a name before the one-at-a-time way replaced it, to be put back should a later
// step fail: a regular file's bytes and mode, or a link's own text (what it leads to is not the
// card's, and is neither read nor written); nothing when there was no file or link there (the new
// file then goes, leaving the name empty, as a FIFO or an empty folder there read).
struct COldFile {
    enum EKind { NOTHING, OTHER, REGULAR, LINK } kind = NOTHING;
    mode_t mode = kCardFileMode;
    CFileBytes bytes;  // a file's bytes, or a link's text

    // As the journal keeps it.
    cardjournal::CFingerprint Fingerprint() const {
        switch (kind) {
            case REGULAR:
                return cardjournal::FingerprintOf(cardjournal::KIND_REGULAR, bytes.data(), bytes.size());
            case LINK:
                return cardjournal::FingerprintOf(cardjournal::KIND_LINK, bytes.data(), bytes.size());
            case OTHER:
                return cardjournal::FingerprintOf(cardjournal::KIND_OTHER, nullptr, 0);
            default:
                return cardjournal::CFingerprint();
        }
    }
};

// False when what stands there cannot be told: an entry that cannot be looked at, or a file or a
// link that cannot be read, is not replaced, as it could not be put back.
bool KeepOldFile(const CCardFolder& folder, const std::string& name, COldFile& old) {
    CCardFileSystem& files = GetCardFileSystem();
    struct stat info {};
    const ELook look = files.Look(folder, name, info);
    if (look == CCardFileSystem::ENTRY_UNKNOWN) return false;
    if (look == CCardFileSystem::ENTRY_MISSING) return true;
    if (S_ISLNK(info.st_mode)) {
        if (info.st_size <= 0 || info.st_size > PATH_MAX) return false;
        old.bytes.resize(static_cast<size_t>(info.st_size) + 1);
        const ssize_t length = files.ReadLink(folder, name, old.bytes.data(), old.bytes.size());
        if (length != info.st_size) return false;  // changed meanwhile
        old.bytes.resize(static_cast<size_t>(length));
        old.kind = COldFile::LINK;
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        old.kind = COldFile::OTHER;
        return true;
    }
    const int fd = files.OpenToRead(folder, name);
    if (fd < 0) return false;
    struct stat opened {};
    const bool read = cardsteps::ReadWholeFile(fd, name, old.bytes, kMaxSetFileBytes, opened) == EFileRead::FILE_READ
                      && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino;
    close(fd);
    if (!read) return false;
    old.kind = COldFile::REGULAR;
    old.mode = info.st_mode & 07777;
    return true;
}

// Puts a replaced file back the way it was replaced: its old bytes written with its old mode, in
// place where the file it became has their size, else beside its name and renamed over it (or its
// old link made beside it and renamed over it); where nothing was kept, the new file goes. Then
// the folder is synced, but a put-back whose rename (or removal) was done counts as done even when
// that sync fails: the entry stands, and the rest are still put back. False when the entry could
// not be put back.
bool PutBack(const CCardFolder& folder, const std::string& name, const COldFile& old) {
    CCardFileSystem& files = GetCardFileSystem();
    bool back = false;
    bool renamed = true;
    if (old.kind == COldFile::NOTHING || old.kind == COldFile::OTHER) {
        back = files.Remove(folder, name);
    } else if (old.kind == COldFile::REGULAR) {
        cardsteps::CSetFileWrite write;
        back = cardsteps::WriteSetFile(folder, name, old.bytes.data(), old.bytes.size(), old.mode, write);
        renamed = write.renamed;
    } else {
        const std::string fresh = CCardFileSet::NewName(name);
        // Whatever stands at the copy's name is taken away first, as Create does.
        const bool made = (LookAt(folder, fresh) == CCardFileSystem::ENTRY_MISSING || files.Remove(folder, fresh))
                          && files.MakeLink(folder, fresh, std::string(old.bytes.data(), old.bytes.size()));
        back = made && files.Rename(folder, fresh, name);
        if (!back && made && LookAt(folder, fresh) != CCardFileSystem::ENTRY_MISSING) files.Remove(folder, fresh);
    }
    if (back && renamed) files.SyncFolder(folder);
    return back;
}

}  // namespace

CCardFileSet::EOutcome CCardFileSet::CUpdate::ReplaceEach(const CCardFolder& folder) const {
    if (m_names.empty() && m_staged.empty()) return REPLACED;
    CCardFileSystem& files = GetCardFileSystem();
    // Every old file is read before anything is written: the first and the last change are then
    // as close as the new files' writes let them be, and a file that could not be put back
    // refuses the save while the card is as it was.
    std::vector<COldFile> olds(m_names.size());
    for (size_t i = 0; i < m_names.size(); ++i)
        if (!KeepOldFile(folder, m_names[i], olds[i])) return KEPT_OLD;
    if (GetJournalSize() < 0) return KEPT_OLD;
    const std::string& journalName = JournalName();

    // 1. The journal, whole and on the card before the first file changes; then marked playing.
    std::vector<cardjournal::CJournalFile> journal;
    for (size_t i = 0; i < m_names.size(); ++i) {
        const CContents& contents = *m_contents[i];
        journal.push_back(cardjournal::CJournalFile{
            &m_names[i], olds[i].Fingerprint(),
            cardjournal::CFingerprint{cardjournal::KIND_REGULAR, contents.bytes.Size(), contents.crc},
            &contents.packed});
    }
    // A journal ended for good keeps the old set; one that may come back may be played.
    const auto keptOldIfEnded = [&folder]() {
        return cardjournal::EndJournal(folder, true) != cardjournal::JOURNAL_MAY_COME_BACK ? KEPT_OLD : FINISH_LATER;
    };
    bool made = false, written = false;
    if (!cardjournal::WriteJournal(folder, journal, m_staged, made, written)) {
        // A journal cut in its write is never played, and goes. One written whole must end for
        // good (marked done, or its removal synced) before the old set counts as kept: else it
        // may come back and be played.
        if (!made) return KEPT_OLD;
        if (!written) {
            files.Remove(folder, journalName);
            if (!m_staged.empty()) files.Remove(folder, cardjournal::StagedListName());
            return KEPT_OLD;
        }
        return keptOldIfEnded();
    }
    // No file is touched yet: a journal whose mark failed ends, and the old set stands. One that
    // may stay may be played.
    if (!cardjournal::MarkPlaying(folder)) return keptOldIfEnded();

    // 2. Each file replaced: over its old bytes in place where it has the new size (a file of a
    // fixed size needs no room), else written beside its name and renamed over it.
    size_t replaced = 0;
    bool failed = false, failedTouched = false;
    while (!failed && replaced < m_names.size()) {
        const CMemoryBuffer& bytes = m_contents[replaced]->bytes;
        cardsteps::CSetFileWrite write;
        if (!cardsteps::WriteSetFile(folder, m_names[replaced], bytes.Data(), bytes.Size(), kCardFileMode, write)) {
            failed = true;
            failedTouched = write.touched;
            continue;
        }
        ++replaced;
        if (write.renamed) failed = !files.SyncFolder(folder);
    }
    // 3. The staged files in their places, then the journal ends for good before the answer: a journal
    // that came back after a removal the card never got would otherwise be played over whatever
    // another program wrote since. Should either fail, the journal stays for the next connect,
    // which finishes them.
    if (!failed) {
        if (!PutStagedFilesInPlace()) return FINISH_LATER;
        return cardjournal::EndJournal(folder, true) != cardjournal::JOURNAL_MAY_COME_BACK ? REPLACED : FINISH_LATER;
    }
    // The files changed so far (the one whose write in place failed among them) get their old
    // entries back, the last first, so that the card holds the old set rather than a mix until the
    // journal goes. Should one fail, the card is failing: nothing more is tried, and the journal
    // stays for the next connect to play.
    size_t back = replaced + (failedTouched ? 1 : 0);
    while (back-- > 0)
        if (!PutBack(folder, m_names[back], olds[back])) return FINISH_LATER;
    // The old files are back on the card before the journal ends; once it has, the save stays
    // failed whatever becomes of its removal.
    if (!files.SyncFolder(folder)) return FINISH_LATER;
    return keptOldIfEnded();
}
