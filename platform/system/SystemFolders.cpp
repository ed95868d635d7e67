#include "platform/system/SystemFolders.h"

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
    const std::string folder = TempDirectory() + "/GBX-" + std::to_string(getuid());
    return MakePrivateFolder(folder, why) ? folder : std::string();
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
