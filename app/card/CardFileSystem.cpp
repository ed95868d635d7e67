#include "app/card/CardFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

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

// --- folder operations ---

namespace {

// STATX_MNT_ID_UNIQUE, which older headers lack.
constexpr unsigned kMountIdUnique = 0x4000U;

// A folder opened below another, never through a link and never waiting (a FIFO is no folder).
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

}  // namespace

int CCardFileSystem::OpenRoot(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
}

int CCardFileSystem::OpenFolder(const CCardFolder& folder, const std::string& name) {
    return openat(folder.Fd(), name.c_str(), kFolderFlags);
}

bool CCardFileSystem::MakeFolder(const CCardFolder& folder, const std::string& name) {
    return mkdirat(folder.Fd(), name.c_str(), 0777) == 0;
}

bool CCardFileSystem::Status(int fd, struct stat& info, uint64_t* mountId) {
    if (mountId == nullptr) return fstat(fd, &info) == 0;
    // One call for both: a walk asks this of every folder it opens.
    // The mount's unique id where the kernel has one (as the volume's identity takes it), else its id.
    struct statx found {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID | kMountIdUnique, &found) != 0) return false;
    info = {};
    info.st_dev = makedev(found.stx_dev_major, found.stx_dev_minor);
    info.st_ino = found.stx_ino;
    info.st_mode = found.stx_mode;
    info.st_nlink = found.stx_nlink;
    info.st_uid = found.stx_uid;
    info.st_gid = found.stx_gid;
    info.st_rdev = makedev(found.stx_rdev_major, found.stx_rdev_minor);
    info.st_size = static_cast<off_t>(found.stx_size);
    info.st_blksize = found.stx_blksize;
    info.st_blocks = static_cast<blkcnt_t>(found.stx_blocks);
    *mountId = (found.stx_mask & (STATX_MNT_ID | kMountIdUnique)) != 0 ? found.stx_mnt_id : 0;
    return true;
}

bool CCardFileSystem::FileSystemType(const CCardFolder& folder, unsigned long& type) {
    struct statfs info {};
    if (fstatfs(folder.Fd(), &info) != 0) return false;
    type = static_cast<unsigned long>(info.f_type);
    return true;
}

bool CCardFileSystem::List(const CCardFolder& folder, std::vector<CListed>& names) {
    names.clear();
    const int fd = openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        if (fd >= 0) close(fd);
        return false;
    }
    errno = 0;
    for (const dirent* entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        CListed listed;
        listed.name = entry->d_name;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            listed.folder =
                fstatat(folder.Fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        } else {
            listed.folder = entry->d_type == DT_DIR;
        }
        names.push_back(std::move(listed));
    }
    const int error = errno;
    closedir(listing);
    errno = error;
    if (error != 0) names.clear();
    return error == 0;
}

ssize_t CCardFileSystem::ReadLink(const CCardFolder& folder, const std::string& name, char* text, size_t size) {
    return readlinkat(folder.Fd(), name.c_str(), text, size);
}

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

ssize_t CCardFileSystem::Read(int file, const std::string&, char* data, size_t size) {
    for (;;) {
        const ssize_t got = ::read(file, data, size);
        if (got >= 0 || errno != EINTR) return got;
    }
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
    // A name longer than any entry's can have none.
    return errno == ENOENT || errno == ENAMETOOLONG ? ENTRY_MISSING : ENTRY_UNKNOWN;
}

int CCardFileSystem::OpenToRead(const CCardFolder& folder, const std::string& name, bool followLink) {
    return openat(folder.Fd(), name.c_str(), O_RDONLY | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC);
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

bool CanSyncFileSystem(const CCardFolder& folder) {
    constexpr unsigned long kFuseSuperMagic = 0x65735546;
    unsigned long type = 0;
    return GetCardFileSystem().FileSystemType(folder, type) && type != kFuseSuperMagic;
}

bool TellsCaseApart(const CCardFolder& folder) {
    // ext2/3/4, btrfs, xfs, tmpfs, f2fs, zfs, overlay, NFS.
    static const unsigned long kCaseSensitive[] = {0xEF53,     0x9123683E, 0x58465342, 0x01021994,
                                                   0xF2F52010, 0x2FC12FC1, 0x794C7630, 0x6969};
    unsigned long type = 0;
    return GetCardFileSystem().FileSystemType(folder, type)
           && std::find(std::begin(kCaseSensitive), std::end(kCaseSensitive), type) != std::end(kCaseSensitive);
}

bool SyncFileSystemOf(const CCardFolder& folder) {
    CCardFileSystem& files = GetCardFileSystem();
    return files.SyncFileSystem(folder) && files.SyncFolder(folder);
}

bool SyncFolders(const std::vector<const CCardFolder*>& folders) {
    CCardFileSystem& files = GetCardFileSystem();
    if (folders.empty()) return true;
    if (folders.size() > kSyncEachLimit && CanSyncFileSystem(*folders.front()))
        return SyncFileSystemOf(*folders.front());
    bool synced = true;
    for (const CCardFolder* folder : folders) synced = files.SyncFolder(*folder) && synced;
    return synced;
}

ELook LookAt(const CCardFolder& folder, const std::string& name) {
    struct stat info {};
    return GetCardFileSystem().Look(folder, name, info);
}

namespace {

bool IsOwnFileOfSize(const CCardFolder& folder, const struct stat& info, uint64_t size) {
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && static_cast<uint64_t>(info.st_size) == size
           && info.st_dev == folder.GetDevice();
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
    if (!files.Status(fd, opened) || opened.st_ino != info.st_ino || !IsOwnFileOfSize(folder, opened, size)) {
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

EFileRead ReadWholeFile(int fd, const std::string& name, CFileBytes& bytes, size_t maxBytes, struct stat& info) {
    CCardFileSystem& files = GetCardFileSystem();
    bytes.clear();
    if (!files.Status(fd, info)) return EFileRead::FILE_FAILED;
    if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > maxBytes) return EFileRead::FILE_UNFIT;
    bytes.resize(static_cast<size_t>(info.st_size) + 1);
    size_t filled = 0;
    EFileRead read = EFileRead::FILE_READ;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > maxBytes) {
                read = EFileRead::FILE_UNFIT;
                break;
            }
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t got = files.Read(fd, name, bytes.data() + filled, bytes.size() - filled);
        if (got <= 0) {
            if (got < 0) read = EFileRead::FILE_FAILED;
            break;
        }
        filled += static_cast<size_t>(got);
        // The size it had when opened, read whole: no further call to hear its end.
        if (filled == static_cast<size_t>(info.st_size)) break;
    }
    bytes.resize(read == EFileRead::FILE_READ ? filled : 0);
    return read;
}

}  // namespace cardsteps

bool ReadCardFile(const std::string& path, CFileBytes& bytes, size_t maxBytes) {
    bytes.clear();
    // Not blocking: a FIFO would hold the open until a writer came.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= maxBytes;
    size_t filled = 0;
    if (read) bytes.resize(static_cast<size_t>(info.st_size));
    while (read && filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        // A file cut meanwhile is read as far as it goes.
        if (got <= 0) {
            read = got == 0;
            bytes.resize(filled);
            break;
        }
        filled += static_cast<size_t>(got);
    }
    close(fd);
    if (!read) bytes.clear();
    return read;
}

EFileRead ReadCardEntry(const CCardFolder& folder, const std::string& name, CFileBytes& bytes, size_t maxBytes,
                        bool followLink) {
    CCardFileSystem& files = GetCardFileSystem();
    bytes.clear();
    if (!folder.IsOpen()) return EFileRead::FILE_FAILED;
    const int fd = files.OpenToRead(folder, name, followLink);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENAMETOOLONG) return EFileRead::FILE_MISSING;
        // A link where none is followed is no file of ours; what it is, a look tells.
        if (errno != ELOOP) return EFileRead::FILE_FAILED;
        struct stat info {};
        return files.Look(folder, name, info) == CCardFileSystem::ENTRY_UNKNOWN ? EFileRead::FILE_FAILED
                                                                                : EFileRead::FILE_UNFIT;
    }
    struct stat info {};
    const EFileRead read = cardsteps::ReadWholeFile(fd, name, bytes, maxBytes, info);
    close(fd);
    return read;
}
