#include "general_tools/DesktopTypeStore.h"

#include "general_tools/StringFunctions.h"
#include "platform/system/Process.h"
#include "platform/system/StoredFile.h"
#include "platform/system/SystemFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <tuple>
#include <vector>

namespace GT {

namespace {

// Where each key of a type's tree lives below the data folder (keys without a file, such as the DDE
// command, exist only as part of the tree).
constexpr const char* kPackages = "mime/packages/";
constexpr const char* kIcons = "icons/hicolor/32x32/apps/";
constexpr const char* kApplications = "applications/";
constexpr const char* kOpenCommandKey = "shell\\open\\command";
constexpr const char* kIdMarker = "<!-- program identifier: ";
// The tools that bring the desktop's caches up to date from the packages and from the entries.
constexpr const char* kMimeTool = "update-mime-database";
constexpr const char* kApplicationsTool = "update-desktop-database";
// Above the default 50: the extension goes to this type even where another program's glob names it.
constexpr int kGlobWeight = 60;
// The most each kind of file is read up to. What this store writes is far smaller: a desktop entry or
// a package takes a few hundred bytes, the 32-pixel icon a few kilobytes; the desktop's glob list
// holds some thousand lines. Anything larger is not such a file and counts as damaged.
constexpr size_t kMaxRecordBytes = 64 << 10;
constexpr size_t kMaxIconBytes = 256 << 10;
constexpr size_t kMaxGlobsBytes = 4 << 20;
// Mode of the desktop's records and of their folders: the desktop reads them as any user's files.
constexpr mode_t kRecordMode = 0644;
constexpr mode_t kFolderMode = 0755;

std::vector<std::string> SplitKey(const std::string& key) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = key.find('\\', start);
        parts.push_back(key.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

bool IsExtension(const std::string& root) { return !root.empty() && root[0] == '.'; }

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

size_t BoundOf(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0 ? kMaxIconBytes : kMaxRecordBytes;
}

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Package(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           + body + "</mime-info>\n";
}

// The MIME type that other programs' globs give the pattern, as the desktop's caches list them.
bool FindGlobOwner(const std::string& dataFolder, const std::string& pattern, std::string& type) {
    std::vector<std::string> folders;
    if (!dataFolder.empty()) folders.push_back(dataFolder);
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::istringstream list(dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty()) folders.push_back(dir);
    for (const std::string& folder : folders) {
        std::string text;
        if (platform::ReadStoredFile(folder + "/mime/globs2", kMaxGlobsBytes, text) != platform::StoredFileState::Read)
            continue;
        std::istringstream globs(text);
        for (std::string line; std::getline(globs, line);) {
            if (line.empty() || line[0] == '#') continue;
            const size_t first = line.find(':');
            const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos) continue;
            const size_t end = line.find(':', second + 1);
            if (ToLower(line.substr(second + 1, end == std::string::npos ? end : end - second - 1)) != pattern)
                continue;
            type = line.substr(first + 1, second - first - 1);
            return true;
        }
    }
    return false;
}

// Syncs a folder's entries (a name made or removed in it).
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The record of a cache update still to be made (an empty file), synced with its name (and the
// folder's, which may just have been made), so that it outlasts a kill or a power cut.
void MarkPending(const std::string& marker) {
    if (marker.empty() || !platform::MakeFolders(Folder(marker), 0700)) return;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
    SyncFolder(Folder(marker));
    SyncFolder(Folder(Folder(marker)));
}

}  // namespace

std::string QuoteDesktopExecArgument(const std::string& argument) {
    // The Exec key's own quoting, then the escapes of a string value and the "%" of field codes.
    std::string quoted = argument;
    if (argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos) {
        quoted = "\"";
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += "\"";
    }
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

std::string CDesktopTypeStore::MimeTypeOf(const std::string& id) {
    std::string type = "application/x-";
    for (char c : ToLower(id)) type += (std::isalnum(static_cast<unsigned char>(c)) || c == '.') ? c : '-';
    return type;
}

std::string CDesktopTypeStore::DataFolder() const { return platform::SpecialFolderPath(platform::kFolderAppData); }

std::string CDesktopTypeStore::FileOfKey(const std::string& key) const {
    const std::string data = DataFolder();
    if (data.empty()) return {};
    const std::vector<std::string> parts = SplitKey(key);
    const std::string& root = parts[0];
    if (root.empty()) return {};
    if (IsExtension(root)) {
        if (parts.size() != 1) return {};
        return data + "/" + kPackages + ToLower(root.substr(1)) + "-document-extension.xml";
    }
    if (parts.size() == 1) return data + "/" + kPackages + root + ".xml";
    const std::string below = key.substr(root.size() + 1);
    if (below == "DefaultIcon") return data + "/" + kIcons + root + ".png";
    if (below == kOpenCommandKey) return data + "/" + kApplications + root + ".desktop";
    return {};
}

std::string CDesktopTypeStore::ProgramPath() { return platform::ExecutablePath(); }

bool CDesktopTypeStore::ProgramHasIcon(int index) {
    // One picture serves as the program's icon (0) and the document's (1).
    return (index == 0 || index == 1) && static_cast<bool>(m_iconWriter);
}

bool CDesktopTypeStore::IsPackage(const std::string& path) {
    return path.find("/" + std::string(kPackages)) != std::string::npos;
}

bool CDesktopTypeStore::IsApplication(const std::string& path) {
    return path.find("/" + std::string(kApplications)) != std::string::npos;
}

void CDesktopTypeStore::MarkChanging(const std::string& path) {
    // Noted before the record changes, and taken away only by the success of a run that began after
    // it: a kill between the two leaves the note, and a later start brings the cache up to date.
    for (const auto& [changing, tool, name] :
         {std::make_tuple(IsPackage(path), m_mimeTool, kMimeTool),
          std::make_tuple(IsApplication(path), m_applicationsTool, kApplicationsTool)}) {
        if (!changing) continue;
        const std::lock_guard<std::mutex> lock(tool->mutex);
        ++tool->changes;
        MarkPending(PendingMarkerOf(name));
    }
}

void CDesktopTypeStore::MarkChanged(const std::string& path) {
    if (IsPackage(path)) m_mimeChanged = true;
    if (IsApplication(path)) m_applicationsChanged = true;
}

void CDesktopTypeStore::RemoveLeftovers(const std::string& path) {
    if (!path.empty() && m_swept.insert(path).second) platform::RemoveStoredFileLeftovers(path);
}

bool CDesktopTypeStore::WriteIfChanged(const std::string& path, const std::string& contents) {
    std::string current;
    if (platform::ReadStoredFile(path, BoundOf(path), current) == platform::StoredFileState::Read
        && current == contents)
        return true;
    // Anything else in its place is replaced; a folder there stays, and the write fails.
    if (!platform::MakeFolders(Folder(path), kFolderMode)) return false;
    MarkChanging(path);
    if (!platform::ReplaceStoredFile(path, contents, kRecordMode)) return false;
    MarkChanged(path);
    return true;
}

bool CDesktopTypeStore::SetValue(const std::string& key, const std::string& value) {
    if (DataFolder().empty()) return false;
    const std::string file = FileOfKey(key);
    if (file.empty()) return !SplitKey(key)[0].empty();  // a key the desktop has no place for (DDE)
    RemoveLeftovers(file);
    const std::vector<std::string> parts = SplitKey(key);
    const std::string& root = parts[0];
    if (IsExtension(root)) {
        return WriteIfChanged(
            file, Package(std::string("  ") + kIdMarker + value + " -->\n  <mime-type type=\""
                          + XmlEscape(MimeTypeOf(value)) + "\">\n    <glob pattern=\"*" + XmlEscape(ToLower(root))
                          + "\" weight=\"" + std::to_string(kGlobWeight) + "\"/>\n  </mime-type>\n"));
    }
    if (parts.size() == 1) {
        return WriteIfChanged(
            file, Package("  <mime-type type=\"" + XmlEscape(MimeTypeOf(root)) + "\">\n    <comment>" + XmlEscape(value)
                          + "</comment>\n    <icon name=\"" + XmlEscape(root) + "\"/>\n  </mime-type>\n"));
    }
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0) {
        if (!m_iconWriter || !platform::MakeFolders(Folder(file), kFolderMode)) return false;
        // Drawn into a file beside it, held while it is drawn and read.
        std::string temporary;
        const int fd = platform::CreateHeldTemporary(file, kRecordMode, temporary);
        if (fd < 0) return false;
        std::string drawn;
        const bool ready =
            m_iconWriter(temporary)
            && platform::ReadStoredFile(temporary, kMaxIconBytes, drawn) == platform::StoredFileState::Read;
        std::remove(temporary.c_str());
        ::close(fd);
        return ready && WriteIfChanged(file, drawn);
    }
    // The open command: the program followed by the quoted "%1" of the file.
    std::string program = value;
    const std::string file1 = " \"%1\"";
    if (program.size() > file1.size() && program.compare(program.size() - file1.size(), file1.size(), file1) == 0)
        program.erase(program.size() - file1.size());
    const std::string name = m_applicationName.empty() ? platform::ApplicationName() : m_applicationName;
    return WriteIfChanged(file, "[Desktop Entry]\nType=Application\nName=" + name
                                    + "\nExec=" + QuoteDesktopExecArgument(program) + " %f\nIcon=" + root
                                    + "\nMimeType=" + MimeTypeOf(root) + ";\nTerminal=false\n");
}

bool CDesktopTypeStore::QueryValue(const std::string& key, std::string& value) {
    const std::vector<std::string> parts = SplitKey(key);
    if (parts.size() != 1 || !IsExtension(parts[0])) return false;  // only an extension's value is asked for
    const std::string file = FileOfKey(key);
    RemoveLeftovers(file);
    std::string contents;
    switch (platform::ReadStoredFile(file, kMaxRecordBytes, contents)) {
        case platform::StoredFileState::Read: {
            const size_t at = contents.find(kIdMarker);
            const size_t end = at == std::string::npos ? at : contents.find(" -->", at);
            if (end == std::string::npos) return false;
            const size_t start = at + std::string(kIdMarker).size();
            value = contents.substr(start, end - start);
            return true;
        }
        case platform::StoredFileState::Cut:
        case platform::StoredFileState::Damaged:
            return false;  // unknown: the registration writes it anew
        case platform::StoredFileState::Missing:
            break;
    }
    // Another program's type that the desktop gives the extension.
    return FindGlobOwner(DataFolder(), "*" + ToLower(parts[0]), value);
}

bool CDesktopTypeStore::KeyExists(const std::string& key) {
    // A key of the tree stands while its type's key stands, or while its own file does.
    const std::string root = SplitKey(key)[0];
    return FileExists(FileOfKey(key)) || (!IsExtension(root) && FileExists(FileOfKey(root)));
}

bool CDesktopTypeStore::HasSubKey(const std::string& key) {
    const std::vector<std::string> parts = SplitKey(key);
    if (IsExtension(parts[0])) return false;
    for (const char* below : {"DefaultIcon", kOpenCommandKey}) {
        const std::string sub = parts[0] + "\\" + below;
        if (sub.size() > key.size() && sub.compare(0, key.size() + 1, key + "\\") == 0 && FileExists(FileOfKey(sub)))
            return true;
    }
    return false;
}

void CDesktopTypeStore::DeleteKey(const std::string& key) {
    const std::string file = FileOfKey(key);
    RemoveLeftovers(file);
    if (!FileExists(file)) return;
    MarkChanging(file);
    if (std::remove(file.c_str()) == 0) MarkChanged(file);
}

void CDesktopTypeStore::Flush() {
    const std::string data = DataFolder();
    if (!data.empty()) {
        UpdateCache(m_mimeChanged, m_mimeTool, {kMimeTool, data + "/mime"});
        UpdateCache(m_applicationsChanged, m_applicationsTool, {kApplicationsTool, data + "/applications"});
    }
    m_mimeChanged = m_applicationsChanged = false;
}

std::string CDesktopTypeStore::PendingMarkerOf(const std::string& tool) const {
    return m_stateFolder.empty() ? std::string() : m_stateFolder + "/" + tool + kPendingSuffix;
}

bool CDesktopTypeStore::IsCacheUpdatePending(const std::string& tool) const {
    struct stat st {};
    const std::string marker = PendingMarkerOf(tool);
    return !marker.empty() && ::lstat(marker.c_str(), &st) == 0;
}

void CDesktopTypeStore::UpdateCache(bool changed, const std::shared_ptr<CacheTool>& tool,
                                    const std::vector<std::string>& command) {
    const std::string marker = PendingMarkerOf(command[0]);
    if (!changed && !IsCacheUpdatePending(command[0])) return;
    unsigned run = 0;
    {
        // Set before the records changed (again here, should someone have taken it away since) and
        // taken away only when the tool succeeds: a tool that fails, is killed (at its limit, or with
        // the program) or cannot start runs again at a later start.
        const std::lock_guard<std::mutex> lock(tool->mutex);
        if (changed) MarkPending(marker);
        run = ++tool->changes;
    }
    platform::StartBackgroundProgram(command, m_cacheUpdateLimitMs, [marker, tool, run](int exitCode) {
        const std::lock_guard<std::mutex> lock(tool->mutex);
        if (exitCode != 0)
            MarkPending(marker);
        else if (tool->changes == run && !marker.empty())
            ::unlink(marker.c_str());  // this run made the cache from every change before it
    });
}

CDesktopTypeStore& GetDesktopTypeStore() {
    static CDesktopTypeStore store;
    return store;
}

}  // namespace GT
