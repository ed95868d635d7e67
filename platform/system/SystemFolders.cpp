#include "platform/system/SystemFolders.h"

#include "platform/system/StoredFile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string FolderFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    std::error_code ec;
    if (!value || !*value || !fs::is_directory(value, ec)) return {};
    return WithoutTrailingSlash(value);
}

// The user's cache folder: $XDG_CACHE_HOME when it is absolute, else ~/.cache; empty when the home
// folder is unknown.
std::string CacheHome() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return WithoutTrailingSlash(cache);
    const std::string home = HomeDirectory();
    return home.empty() ? home : home + "/.cache";
}

// Makes the folder and those above it (mode 0700) when missing; true when it is then a folder of
// this user's in which no one else can make or replace a name: not writable by others, nor by its
// group unless that is the user's own group (as user private groups have it).
bool MakeOwnFolder(const std::string& folder, std::string* why) {
    const auto fail = [&](const std::string& reason) {
        if (why) *why = folder + " " + reason;
        return false;
    };
    const int failed = MakeFolders(folder, 0700) ? 0 : errno;
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
        return fail(std::string("cannot be made: ") + std::strerror(failed != 0 ? failed : errno));
    if (!S_ISDIR(info.st_mode)) return fail("is not a folder");
    if (info.st_uid != getuid()) return fail("belongs to another user");
    if ((info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != getgid()))
        return fail("may be written by other users");
    return true;
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    std::string host = name;
    for (char& c : host)
        if (c == '/') c = '_';
    return host;
}

}  // namespace

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string ApplicationName() {
    const std::string path = ExecutablePath();
    return path.empty() ? std::string("GBX") : fs::path(path).filename().string();
}

std::string TempDirectory() {
    const std::string folder = FolderFromEnvironment("TMPDIR");
    return folder.empty() ? "/tmp" : folder;
}

bool MakePrivateFolder(const std::string& folder, std::string* why) {
    const auto fail = [&](const std::string& reason) {
        if (why) *why = folder + " " + reason;
        return false;
    };
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(std::string("cannot be made: ") + std::strerror(errno));
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return fail(std::string("cannot be read: ") + std::strerror(errno));
    if (S_ISLNK(info.st_mode)) return fail("is a link, not a private folder");
    if (!S_ISDIR(info.st_mode)) return fail("is not a folder");
    if (info.st_uid != getuid()) return fail("belongs to another user");
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return fail(std::string("cannot be made private: ") + std::strerror(errno));
    return true;
}

std::string UserRuntimeDirectory(std::string* why) {
    // Made by the login session for this user alone; a folder that others may write to is not.
    const std::string runtime = FolderFromEnvironment("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime.empty() && stat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()
        && (info.st_mode & 022) == 0 && access(runtime.c_str(), W_OK | X_OK) == 0)
        return runtime;
    // Without one (su, sudo, a session that no login manager began): a private folder in the user's
    // own cache folder, never a name in a shared folder such as /tmp, which another user could take
    // first. The folder is named after the machine too: a home shared between machines holds one lock
    // for each, as runtime folders are.
    const std::string cache = CacheHome();
    if (cache.empty()) {
        if (why) *why = "neither a runtime folder nor a home folder of the user's is known";
        return {};
    }
    const std::string folder = cache + "/GBX-" + HostName();
    return MakeOwnFolder(cache, why) && MakePrivateFolder(folder, why) ? folder : std::string();
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home) return WithoutTrailingSlash(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return WithoutTrailingSlash(entry->pw_dir);
    return {};
}

std::string SpecialFolderPath(int folder) {
    switch (folder & ~0x8000) {
        case kFolderPersonal:
            return HomeDirectory();
        case kFolderAppData:
        case kFolderLocalAppData: {
            // The XDG rule: a relative value is invalid and ignored.
            const char* data = std::getenv("XDG_DATA_HOME");
            if (data && data[0] == '/') return WithoutTrailingSlash(data);
            const std::string home = HomeDirectory();
            return home.empty() ? std::string() : home + "/.local/share";
        }
        default:
            return {};
    }
}

}  // namespace platform
