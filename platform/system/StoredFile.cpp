#include "platform/system/StoredFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The six characters that mkstemp puts in place of "XXXXXX".
constexpr std::size_t kTemporarySuffixLength = 6;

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

bool IsTemporaryNameOf(const std::string& entry, const std::string& name) {
    const std::string stem = "." + name + ".";
    if (entry.size() != stem.size() + kTemporarySuffixLength || entry.compare(0, stem.size(), stem) != 0) return false;
    for (std::size_t i = stem.size(); i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    return true;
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
        if (n <= 0) return false;
        put += static_cast<std::size_t>(n);
    }
    return true;
}

bool MakeFolders(const std::string& folder, mode_t mode) {
    if (folder.empty()) return false;
    for (std::size_t i = 1; i < folder.size(); ++i)
        if (folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), mode);  // what failed shows below
    ::mkdir(folder.c_str(), mode);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int CreateHeldTemporary(const std::string& path, mode_t mode, std::string& temporary) {
    std::string folder, name;
    SplitPath(path, folder, name);
    const std::string pattern = folder + "/." + name + "." + std::string(kTemporarySuffixLength, 'X');
    std::vector<char> made(pattern.begin(), pattern.end());
    made.push_back('\0');
    const int fd = ::mkostemp(made.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fchmod(fd, mode) != 0 || !Hold(fd, made.data())) {
        ::unlink(made.data());
        ::close(fd);
        return -1;
    }
    temporary = made.data();
    return fd;
}

bool ReplaceStoredFile(const std::string& path, const std::string& bytes, mode_t mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    std::string temporary;
    const int fd = CreateHeldTemporary(path, mode, temporary);
    if (fd < 0) return false;
    // Renamed while still held: the temporary name never stands for a file that no one holds.
    const bool replaced = WriteAllBytes(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0
                          && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!replaced) ::unlink(temporary.c_str());
    ::close(fd);
    return replaced;
}

int RemoveLeftovers(const std::string& folder, const std::function<bool(const std::string& name)>& isOurs) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    DIR* listing = ::fdopendir(dir);
    if (listing == nullptr) {
        ::close(dir);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (isOurs(entry->d_name)) names.emplace_back(entry->d_name);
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
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino && ::unlinkat(dir, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

int RemoveStoredFileLeftovers(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    if (name.empty()) return 0;
    return RemoveLeftovers(folder, [&name](const std::string& entry) { return IsTemporaryNameOf(entry, name); });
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
        // What its user made at the name goes as before (never a folder), unless another program
        // holds it: that one is still using it.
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
