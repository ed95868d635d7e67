#include "platform/system/StoredFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The six characters that mkstemp puts in place of "XXXXXX".
constexpr std::size_t kTemporarySuffixLength = 6;
// The mark of a stored file's temporary files, after "." + the file's name + ".".
constexpr char kStoredFileMark[] = "___GBX_TEMPORARY_FILE___";
// What stands between the writer's id and the rest of an own temporary name.
constexpr char kWriterEnd[] = "___";

StoredFileState Damaged(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return StoredFileState::Damaged;
}

std::string CannotRead(int error) { return std::string("cannot be read: ") + std::strerror(error); }

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// What stands at path that is not a regular file, as "is a folder" or "is a link to a device".
std::string NotRegular(const std::string& path, mode_t mode) {
    struct stat own {};
    const bool link = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    return std::string(link ? "is a link to " : "is ") + KindOf(mode);
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Holds an open file: a sweep that tries the same lock leaves it. The name must still lead to the
// file once held, or a sweep took it in between.
bool Hold(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string StoredFileMark(const std::string& name) { return "." + name + "." + kStoredFileMark; }

bool IsRandomSuffix(const std::string& text) {
    return text.size() == kTemporarySuffixLength
           && std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Whether a process of that id runs (one of another user's too); a process gone is ESRCH.
bool IsRunning(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH; }

// Whether any process holds a POSIX lock on a part of the open file.
bool HasPosixLock(int fd) {
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &query) != 0 || query.l_type != F_UNLCK;
}

// The names in an open folder that take accepts (the folder stays open).
std::vector<std::string> NamesIn(int dir, const std::function<bool(const std::string& name)>& take) {
    std::vector<std::string> names;
    const int listed = ::dup(dir);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (listing == nullptr) {
        if (listed >= 0) ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(listing))
        if (take(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
}

int RemoveLeftoversAt(int dir, const OwnTemporaryNames& isOurs) {
    // A name of our own form whose writer no longer runs: a process that runs may still write it.
    const std::vector<std::string> names = NamesIn(dir, [&isOurs](const std::string& name) {
        pid_t writer = 0;
        return isOurs(name, writer) && writer > 0 && !IsRunning(writer);
    });
    int removed = 0;
    for (const std::string& name : names) {
        struct stat named {};
        struct stat held {};
        // Looked at before it is opened (a device is never opened); a link is never followed.
        if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)
            || named.st_uid != ::getuid())
            continue;
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        // Held by no one (a writer that runs holds its file), and still the file looked at.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && !HasPosixLock(fd) && ::fstat(fd, &held) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino && ::unlinkat(dir, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

// The folders that MakeHeldFolder made, by name, each with its descriptor held for the process's life.
struct HeldFolders {
    std::mutex mutex;
    std::map<std::string, int> held;
};

HeldFolders& GetHeldFolders() {
    static HeldFolders folders;
    return folders;
}

// Whether the open folder is this user's and closed to others.
bool IsPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

StoredFileState ReadStoredFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string* why) {
    text.clear();
    // Looked at before it is opened: opening some devices has effects of its own (a tape rewinds).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? StoredFileState::Missing : Damaged(why, CannotRead(errno));
    if (!S_ISREG(st.st_mode)) return Damaged(why, NotRegular(path, st.st_mode));

    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? StoredFileState::Missing : Damaged(why, CannotRead(errno));
    // Checked again on what was opened: the name may have been replaced in between.
    const StoredFileState state = ReadStoredDescriptor(fd, maxBytes, text, why);
    ::close(fd);
    return state;
}

StoredFileState ReadStoredDescriptor(int fd, std::size_t maxBytes, std::string& text, std::string* why) {
    text.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Damaged(why, CannotRead(errno));
    if (!S_ISREG(st.st_mode)) return Damaged(why, "is " + KindOf(st.st_mode));
    std::string bytes;
    if (st.st_size > 0) bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes));
    char buffer[8192];
    for (;;) {
        // One byte beyond the bound is asked for, so that a longer file (or one still growing) is seen.
        const std::size_t left = maxBytes - bytes.size();
        const ssize_t n =
            ::pread(fd, buffer, left < sizeof buffer ? left + 1 : sizeof buffer, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Damaged(why, CannotRead(errno));
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > left) {
            bytes.append(buffer, left);
            // The line that the bound cuts is not the line that was written.
            const std::size_t end = bytes.rfind('\n');
            bytes.resize(end == std::string::npos ? 0 : end + 1);
            text = std::move(bytes);
            return StoredFileState::Cut;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    text = std::move(bytes);
    return StoredFileState::Read;
}

bool WriteAllBytes(int fd, const char* data, std::size_t size) {
    for (std::size_t put = 0; put < size;) {
        const ssize_t n = ::write(fd, data + put, size - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // nothing written and no reason given: the caller says why from errno
            return false;
        }
        put += static_cast<std::size_t>(n);
    }
    return true;
}

bool MakeFolders(const std::string& folder, mode_t mode) {
    if (folder.empty()) {
        errno = ENOENT;
        return false;
    }
    // The caller is told why the first folder on the way that could not be made failed: those below it
    // are then only missing (a read-only home fails with EROFS, then ENOENT).
    int failed = 0;
    const auto make = [&](const std::string& path) {
        if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
            failed = 0;
        else if (failed == 0)
            failed = errno;
    };
    for (std::size_t i = 1; i < folder.size(); ++i)
        if (folder[i] == '/') make(folder.substr(0, i));
    make(folder);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (failed != 0) errno = failed;
        return false;
    }
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

std::string OwnTemporaryName(const std::string& mark, const std::string& rest) {
    return mark + std::to_string(::getpid()) + kWriterEnd + rest;
}

bool ParseOwnTemporaryName(const std::string& name, const std::string& mark, pid_t& writer, std::string& rest) {
    if (name.compare(0, mark.size(), mark) != 0) return false;
    std::size_t at = mark.size();
    long long id = 0;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && id <= INT_MAX; ++at) {
        if (at == mark.size() && name[at] == '0') return false;
        id = id * 10 + (name[at] - '0');
    }
    const std::size_t end = std::strlen(kWriterEnd);
    if (at == mark.size() || id > INT_MAX || name.compare(at, end, kWriterEnd) != 0 || at + end >= name.size())
        return false;
    writer = static_cast<pid_t>(id);
    rest = name.substr(at + end);
    return true;
}

int CreateHeldTemporary(const std::string& path, mode_t mode, std::string& temporary) {
    std::string folder, name;
    SplitPath(path, folder, name);
    const std::string pattern =
        folder + "/" + OwnTemporaryName(StoredFileMark(name), std::string(kTemporarySuffixLength, 'X'));
    std::vector<char> made(pattern.begin(), pattern.end());
    made.push_back('\0');
    const int fd = ::mkostemp(made.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // A file system that keeps no modes (FAT, through FUSE too) refuses the change: the file then
    // has the access that file system gives every file.
    const bool moded = ::fchmod(fd, mode) == 0 || errno == ENOSYS || errno == ENOTSUP || errno == EPERM;
    if (!moded || !Hold(fd, made.data())) {
        const int error = errno;
        ::unlink(made.data());
        ::close(fd);
        errno = error;
        return -1;
    }
    temporary = made.data();
    return fd;
}

bool ReplaceStoredFile(const std::string& path, const std::string& bytes, mode_t mode, std::string* why) {
    const auto fail = [why](const char* what) {
        if (why) *why = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (why) *why = "it is a folder";
        return false;
    }
    std::string temporary;
    const int fd = CreateHeldTemporary(path, mode, temporary);
    if (fd < 0) return fail("cannot make a temporary file beside it");
    // Renamed while still held: the temporary name never stands for a file that no one holds.
    const bool replaced = (WriteAllBytes(fd, bytes.data(), bytes.size()) || fail("cannot be written"))
                          && (::fsync(fd) == 0 || fail("cannot be synced"))
                          && (::rename(temporary.c_str(), path.c_str()) == 0 || fail("cannot be put in place"));
    if (!replaced) ::unlink(temporary.c_str());
    ::close(fd);
    return replaced;
}

int RemoveLeftovers(const std::string& folder, const OwnTemporaryNames& isOurs) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    const int removed = RemoveLeftoversAt(dir, isOurs);
    ::close(dir);
    return removed;
}

int RemoveStoredFileLeftovers(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    if (name.empty()) return 0;
    const std::string mark = StoredFileMark(name);
    return RemoveLeftovers(folder, [&mark](const std::string& entry, pid_t& writer) {
        std::string rest;
        return ParseOwnTemporaryName(entry, mark, writer, rest) && IsRandomSuffix(rest);
    });
}

int RemoveStoredFileLeftoversIn(const std::string& folder) {
    const std::string mark = std::string(".") + kStoredFileMark;
    return RemoveLeftovers(folder, [&mark](const std::string& entry, pid_t& writer) {
        // "." + a name that is not empty + the mark: the mark's first place after the name's dot.
        const std::size_t at = entry.size() > 1 && entry[0] == '.' ? entry.find(mark, 2) : std::string::npos;
        std::string rest;
        return at != std::string::npos && ParseOwnTemporaryName(entry, entry.substr(0, at + mark.size()), writer, rest)
               && IsRandomSuffix(rest);
    });
}

std::string MakeHeldFolder(const std::string& pattern) {
    HeldFolders& folders = GetHeldFolders();
    std::lock_guard<std::mutex> lock(folders.mutex);
    // A sweep may take the new folder while it is still empty and not yet held: then another one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<char> made(pattern.begin(), pattern.end());
        made.push_back('\0');
        if (::mkdtemp(made.data()) == nullptr) return {};
        const std::string folder = made.data();
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && IsPrivateFolder(st) && Hold(fd, folder)) {
            folders.held[folder] = fd;
            return folder;
        }
        if (fd >= 0) ::close(fd);
        ::rmdir(folder.c_str());
    }
    return {};
}

bool IsHeldFolder(const std::string& folder) {
    HeldFolders& folders = GetHeldFolders();
    std::lock_guard<std::mutex> lock(folders.mutex);
    const auto found = folders.held.find(folder);
    if (found == folders.held.end()) return false;
    struct stat held {};
    struct stat named {};
    if (::fstat(found->second, &held) == 0 && ::lstat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino)
        return IsPrivateFolder(named);
    // Taken away (or replaced) by someone else: no longer ours to hold.
    ::close(found->second);
    folders.held.erase(found);
    return false;
}

int RemoveLeftoverFolders(const std::string& parent, const std::function<bool(const std::string& name)>& isOurFolder,
                          const OwnTemporaryNames& isOurFile) {
    const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    int removed = 0;
    for (const std::string& name : NamesIn(dir, isOurFolder)) {
        // Never through a link; opened without following one, then looked at as opened.
        const int folder = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) continue;
        struct stat opened {};
        struct stat named {};
        // A folder that a running process holds is its work folder now.
        if (::fstat(folder, &opened) == 0 && IsPrivateFolder(opened) && ::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            RemoveLeftoversAt(folder, isOurFile);
            if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev
                && named.st_ino == opened.st_ino && ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0)
                ++removed;  // only when empty: anything else in it stays, and with it the folder
        }
        ::close(folder);
    }
    ::close(dir);
    return removed;
}

HeldTemporaryFile::HeldTemporaryFile(std::string path) : m_path(std::move(path)) {
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && Hold(fd, m_path))
        m_fd = fd;
    else
        ::close(fd);
}

HeldTemporaryFile::~HeldTemporaryFile() {
    struct stat named {};
    if (m_fd < 0) {
        // Not held: what its user made at the name goes all the same (never a folder), unless
        // another program holds it: that one is still using it.
        if (::lstat(m_path.c_str(), &named) != 0 || S_ISDIR(named.st_mode)) return;
        if (S_ISREG(named.st_mode)) {
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            const bool inUse = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            if (fd >= 0) ::close(fd);
            if (inUse) return;
        }
        ::unlink(m_path.c_str());
        return;
    }
    struct stat held {};
    if (::lstat(m_path.c_str(), &named) == 0 && ::fstat(m_fd, &held) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino)
        ::unlink(m_path.c_str());
    ::close(m_fd);
}

}  // namespace platform
