#include "app/card/CardFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "general_tools/Files.h"
#include "general_tools/Paths.h"

namespace {

using cardsteps::ELook;
using cardsteps::kCardFileMode;

CCardFileSystem* g_fileSystem = nullptr;

// Takes away the entry itself: a file, a link (never what it leads to) or an empty folder.
bool RemoveEntry(int folder, const char* name) {
    if (unlinkat(folder, name, 0) == 0) return true;
    return (errno == EISDIR || errno == EPERM) && unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

// Adds read and write for all to a file open at fd (best effort: FAT keeps no modes).
void MakeWritableForAll(int fd) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && (info.st_mode & kCardFileMode) != kCardFileMode)
        fchmod(fd, (info.st_mode & 07777) | kCardFileMode);
}

// Opens an entry of the folder to be written whole in place: a missing one (or an empty folder
// in its place) is made, a regular file of one name is opened as it is, to be written over from
// its start and then cut to its new length (a full card may have no room for a second copy, and
// FAT through FUSE takes no write into a file that was emptied). Anything else there (a link, a
// file with other names, a FIFO, a file that cannot be opened for writing) is never written
// through: -1 with replace set, and the caller replaces it. -1 alone when it cannot be opened.
int OpenInPlace(const CCardFolder& folder, const std::string& name, bool& replace) {
    replace = false;
    const int at = folder.Fd();
    struct stat info {};
    if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return -1;
        return openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCardFileMode);
    }
    if (S_ISDIR(info.st_mode)) return GetCardFileSystem().Create(folder, name);
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        replace = true;
        return -1;
    }
    const int fd = openat(at, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A read-only file: a new one takes its place, as every file the program puts there.
        replace = errno == EACCES;
        return -1;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino || opened.st_nlink != 1
        || !S_ISREG(opened.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// --- file operations ---

int CCardFileSystem::Create(const CCardFolder& folder, const std::string& name) {
    struct stat info {};
    if (fstatat(folder.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!RemoveEntry(folder.Fd(), name.c_str())) return -1;
    } else if (errno != ENOENT) {
        return -1;
    }
    const int fd =
        openat(folder.Fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCardFileMode);
    if (fd >= 0) MakeWritableForAll(fd);
    return fd;
}

bool CCardFileSystem::Write(int file, const std::string&, const char* data, size_t size) {
    return GT::WriteAllBytes(file, data, size);
}

bool CCardFileSystem::Sync(int file, const std::string&) { return fsync(file) == 0; }

bool CCardFileSystem::Close(int file, const std::string&) { return close(file) == 0; }

bool CCardFileSystem::SyncFolder(const CCardFolder& folder) { return fsync(folder.Fd()) == 0; }

bool CCardFileSystem::SyncFileSystem(const CCardFolder& folder) { return syncfs(folder.Fd()) == 0; }

bool CCardFileSystem::Rename(const CCardFolder& folder, const std::string& from, const std::string& to) {
    return renameat(folder.Fd(), from.c_str(), folder.Fd(), to.c_str()) == 0;
}

bool CCardFileSystem::Remove(const CCardFolder& folder, const std::string& name) {
    return RemoveEntry(folder.Fd(), name.c_str());
}

CCardFileSystem::ELook CCardFileSystem::Look(const CCardFolder& folder, const std::string& name, struct stat& info) {
    if (fstatat(folder.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return ENTRY_PRESENT;
    return errno == ENOENT ? ENTRY_MISSING : ENTRY_UNKNOWN;
}

int CCardFileSystem::OpenToRead(const CCardFolder& folder, const std::string& name) {
    return openat(folder.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int CCardFileSystem::OpenToWrite(const CCardFolder& folder, const std::string& name) {
    return openat(folder.Fd(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool CCardFileSystem::MakeLink(const CCardFolder& folder, const std::string& name, const std::string& text) {
    return symlinkat(text.c_str(), folder.Fd(), name.c_str()) == 0;
}

bool CCardFileSystem::CopyInto(const std::string& source, const CCardFolder& folder, const std::string& name) {
    const int in = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info {};
    bool copied = false;
    if (fstat(in, &info) == 0 && S_ISREG(info.st_mode)) {
        bool replace = false;
        const int out = OpenInPlace(folder, name, replace);
        if (out >= 0) {
            copied = GT::CopyFileBytes(in, out);
            // What the file held beyond the copy goes (FAT through FUSE refuses a truncation
            // that changes nothing).
            const off_t end = lseek(out, 0, SEEK_CUR);
            struct stat written {};
            copied =
                copied && end >= 0 && fstat(out, &written) == 0 && (written.st_size <= end || ftruncate(out, end) == 0);
            MakeWritableForAll(out);
            copied = copied && Sync(out, name);
            copied = Close(out, name) && copied;
        } else if (replace) {
            // Written beside it and renamed over it: the link or the other names stay as they were.
            const std::string fresh = GetNewFileName(name);
            const int beside = Create(folder, fresh);
            if (beside >= 0) {
                copied = GT::CopyFileBytes(in, beside) && Sync(beside, fresh);
                copied = Close(beside, fresh) && copied && Rename(folder, fresh, name) && SyncFolder(folder);
                if (!copied) Remove(folder, fresh);
            }
        }
    }
    close(in);
    return copied;
}

CCardFileSystem& GetCardFileSystem() {
    if (g_fileSystem != nullptr) return *g_fileSystem;
    static CCardFileSystem fileSystem;
    return fileSystem;
}

void SetCardFileSystem(CCardFileSystem* fileSystem) { g_fileSystem = fileSystem; }

namespace cardsteps {

std::string TitleOf(const std::string& name) {
    const std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

int WriteNewFile(const CCardFolder& folder, const std::string& name, const char* data, size_t size, bool& made) {
    CCardFileSystem& files = GetCardFileSystem();
    made = false;
    const int fd = files.Create(folder, name);
    if (fd < 0) return -1;
    made = true;
    if (files.Write(fd, name, data, size)) return fd;
    files.Close(fd, name);
    return -1;
}

bool SyncAndClose(int fd, const std::string& name) {
    CCardFileSystem& files = GetCardFileSystem();
    const bool synced = files.Sync(fd, name);
    return files.Close(fd, name) && synced;
}

bool IsFuseFileSystem(const CCardFolder& folder) {
    constexpr unsigned long kFuseSuperMagic = 0x65735546;
    struct statfs info {};
    return fstatfs(folder.Fd(), &info) == 0 && static_cast<unsigned long>(info.f_type) == kFuseSuperMagic;
}

bool SyncFolders(const std::vector<const CCardFolder*>& folders, std::set<const CCardFolder*>* failed) {
    CCardFileSystem& files = GetCardFileSystem();
    if (folders.empty()) return true;
    if (folders.size() > kSyncEachLimit && !IsFuseFileSystem(*folders.front())) {
        if (files.SyncFileSystem(*folders.front())) return true;
        if (failed != nullptr) failed->insert(folders.begin(), folders.end());
        return false;
    }
    bool synced = true;
    for (const CCardFolder* folder : folders)
        if (!files.SyncFolder(*folder)) {
            synced = false;
            if (failed != nullptr) failed->insert(folder);
        }
    return synced;
}

ELook LookAt(const CCardFolder& folder, const std::string& name) {
    struct stat info {};
    return GetCardFileSystem().Look(folder, name, info);
}

namespace {

bool IsOwnFileOfSize(const CCardFolder& folder, const struct stat& info, uint64_t size) {
    struct stat own {};
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && static_cast<uint64_t>(info.st_size) == size
           && fstat(folder.Fd(), &own) == 0 && info.st_dev == own.st_dev;
}

// The entry opened to be written over in place: the folder's own regular file of one name and of
// this size, the same file that was looked at; -1 when it is not one, with beside set when it is to
// be written beside its name instead (it is not such a file, or a file without write permission),
// not when it could not be looked at or opened.
int OpenToWriteInPlace(const CCardFolder& folder, const std::string& name, uint64_t size, bool& beside) {
    CCardFileSystem& files = GetCardFileSystem();
    struct stat info {};
    beside = false;
    const CCardFileSystem::ELook look = files.Look(folder, name, info);
    if (look == CCardFileSystem::ENTRY_UNKNOWN) return -1;
    beside = look == CCardFileSystem::ENTRY_MISSING || !IsOwnFileOfSize(folder, info, size);
    if (beside) return -1;
    const int fd = files.OpenToWrite(folder, name);
    // A read-only file: a new one takes its place, as every file the program puts there.
    beside = fd < 0 && errno == EACCES;
    if (fd < 0) return -1;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || opened.st_ino != info.st_ino || !IsOwnFileOfSize(folder, opened, size)) {
        files.Close(fd, name);
        return -1;
    }
    return fd;
}

}  // namespace

bool FitsInPlace(const CCardFolder& folder, const std::string& name, uint64_t size) {
    struct stat info {};
    return GetCardFileSystem().Look(folder, name, info) == CCardFileSystem::ENTRY_PRESENT
           && IsOwnFileOfSize(folder, info, size);
}

bool WriteSetFile(const CCardFolder& folder, const std::string& name, const char* data, size_t size, mode_t mode,
                  CSetFileWrite& write, bool inPlace) {
    CCardFileSystem& files = GetCardFileSystem();
    write = CSetFileWrite();
    bool beside = !inPlace;
    const int fd = inPlace ? OpenToWriteInPlace(folder, name, size, beside) : -1;
    if (fd < 0 && !beside) return false;
    if (fd >= 0) {
        write.touched = true;
        if (!files.Write(fd, name, data, size)) {
            // Closed all the same: a file left open would keep the card from being ejected.
            files.Close(fd, name);
            return false;
        }
        fchmod(fd, mode);  // best effort, as every mode here
        return SyncAndClose(fd, name);
    }
    const std::string fresh = GetNewFileName(name);
    bool made = false;
    const int copy = WriteNewFile(folder, fresh, data, size, made);
    if (copy >= 0 && mode != kCardFileMode) fchmod(copy, mode);
    // An empty folder in the file's place (CanReplace lets no other through) goes first.
    struct stat info {};
    const bool renamed = copy >= 0 && SyncAndClose(copy, fresh)
                         && (files.Look(folder, name, info) != CCardFileSystem::ENTRY_PRESENT || !S_ISDIR(info.st_mode)
                             || files.Remove(folder, name))
                         && files.Rename(folder, fresh, name);
    if (!renamed) {
        if (made && LookAt(folder, fresh) != CCardFileSystem::ENTRY_MISSING) files.Remove(folder, fresh);
        return false;
    }
    write.touched = write.renamed = true;
    return true;
}

}  // namespace cardsteps

// --- names ---

std::string GetNewFileName(const std::string& name) { return cardsteps::TitleOf(name) + ".NEW"; }

std::string GetNewFilePath(const std::string& path) {
    const GT::CPathParts parts(path, '/');
    return parts.directory + parts.title + ".NEW";
}

// --- reading ---

namespace cardsteps {

// The whole regular file open at fd, with one read as it was when opened (up to the bound if it
// grew); its status in info. False when it is no regular file, holds more than maxBytes or
// cannot be read.
bool ReadWholeFile(int fd, CFileBytes& bytes, size_t maxBytes, struct stat& info) {
    bytes.clear();
    bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= maxBytes;
    if (!read) return false;
    bytes.resize(static_cast<size_t>(info.st_size) + 1);
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > maxBytes) {
                read = false;
                break;
            }
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            read = got == 0;
            break;
        }
        filled += static_cast<size_t>(got);
        // The size it had when opened, read whole: no further call to hear its end.
        if (filled == static_cast<size_t>(info.st_size)) break;
    }
    bytes.resize(read ? filled : 0);
    return read;
}

}  // namespace cardsteps

bool ReadCardFileAt(int folder, const std::string& name, CFileBytes& bytes, size_t maxBytes) {
    bytes.clear();
    // Not blocking: a FIFO in the card's folders would hold the open until a writer came.
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    const bool read = cardsteps::ReadWholeFile(fd, bytes, maxBytes, info);
    close(fd);
    return read;
}

bool ReadCardEntry(const CCardFolder& folder, const std::string& name, CFileBytes& bytes, size_t maxBytes) {
    bytes.clear();
    const int fd = folder.IsOpen() ? GetCardFileSystem().OpenToRead(folder, name) : -1;
    if (fd < 0) return false;
    struct stat info {};
    const bool read = cardsteps::ReadWholeFile(fd, bytes, maxBytes, info);
    close(fd);
    return read;
}

bool ReadCardFile(const std::string& path, CFileBytes& bytes, size_t maxBytes) {
    return ReadCardFileAt(AT_FDCWD, path, bytes, maxBytes);
}
