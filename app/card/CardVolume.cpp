#include "app/card/CardVolume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>

#include "app/card/CardFileSystem.h"
#include "general_tools/Files.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSpareBytes = 1048576;  // kept free on every volume that a check asks about

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The path with its links and "." and ".." resolved as far as it exists.
std::string CanonicalForm(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::path(path), ec);
    if (ec) return std::string();
    std::string text = canonical.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The folder names of a path below the card root; false when one of them is "..".
bool SplitBelowRoot(const std::string& relative, std::vector<std::string>& names) {
    names.clear();
    std::string::size_type at = 0;
    while (at <= relative.size()) {
        std::string::size_type end = relative.find('/', at);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(at, end - at);
        if (name == "..") return false;
        if (!name.empty() && name != ".") names.push_back(name);
        at = end + 1;
    }
    return true;
}

}  // namespace

// --- the card volume ---

bool IsSafeCardPath(const std::string& path) {
    if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
    std::string::size_type start = 1;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

const std::string& CCardVolume::GetDatabaseFolderName() {
    static const std::string name("CORVANE/QM/DB/");
    return name;
}

std::string CCardVolume::MakeDatabasePath(const std::string& root) {
    return root.empty() ? std::string() : root + GetDatabaseFolderName();
}

std::string CCardVolume::MakeCardRoot(const std::string& drive) {
    if (drive.empty()) return std::string();
    return drive.back() == '/' ? drive : drive + "/";
}

int CCardVolume::CheckFreeSpace(const std::string& target, const std::vector<int64_t>& sizes) {
    uint64_t total = 0, available = 0;
    if (!GT::GetDiskSpace(target, total, available)) return SPACE_UNKNOWN;
    // A file system of no blocks at all (FAT through FUSE answers so) tells nothing of its space:
    // the writes go ahead, and a write that finds no room fails and leaves the card as it was.
    if (total == 0) return SPACE_FITS;
    int64_t needed = 0;
    bool overflow = false;
    for (int64_t size : sizes) {
        int64_t bytes = 0;
        if (!GT::GetDiskSpaceRequired(target, size, bytes)) return SPACE_UNKNOWN;
        if (bytes > std::numeric_limits<int64_t>::max() - needed)
            overflow = true;
        else
            needed += bytes;
    }
    const int64_t free = static_cast<int64_t>(std::min<uint64_t>(available, std::numeric_limits<int64_t>::max()));
    return !overflow && needed <= free - kSpareBytes ? SPACE_FITS : SPACE_SHORT;
}

void CCardVolume::Connect(const std::string& root) {
    ++m_connection;
    m_removalNoticed = false;
    m_databasePath = MakeDatabasePath(root);
    m_identity = GT::CVolumeIdentity();
    m_identified = !root.empty() && GT::GetVolumeIdentity(root, true, m_identity);
}

std::string CCardVolume::GetRoot() const {
    if (!IsConnected()) return std::string();
    return m_databasePath.substr(0, m_databasePath.size() - GetDatabaseFolderName().size());
}

std::string CCardVolume::GetDrive() const {
    const std::string root = GetRoot();
    return root.empty() ? root : root.substr(0, root.size() - 1);
}

CCardVolume::EFolder CCardVolume::OpenRoot(CCardFolder& root) const {
    root.Close();
    if (!IsConnected() || !m_identified) return FOLDER_REFUSED;
    const int fd = GetCardFileSystem().OpenRoot(GetRoot());
    // Nothing at the root: no card is mounted there now.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FOLDER_REFUSED : FOLDER_FAILED;
    CCardFolder opened(fd, GetRoot(), 0);  // closed unless it is the card's
    // A mount id that the kernel may give again does not tell two cards apart on its own: the
    // file system's serial is asked too.
    const bool askSerial = !m_identity.uniqueMountId && !m_identity.serial.empty();
    GT::CVolumeIdentity now;
    struct stat info {};
    uint64_t mount = 0;
    // Asked of the open root itself: whatever the path leads to later, this is the card. Its mount,
    // as the card's file operations tell it, is the one the walk compares the folders below with.
    if (!GetCardFileSystem().Status(fd, info, &mount) || !GT::GetVolumeIdentityOf(fd, askSerial, now))
        return FOLDER_FAILED;
    bool same = now.device == m_identity.device && now.inode == m_identity.inode && now.mountId == m_identity.mountId
                && now.uniqueMountId == m_identity.uniqueMountId;
    // A serial known at connect that cannot be read now is no proof of the same card.
    same = same && (!askSerial || now.serial == m_identity.serial);
    if (!same) return FOLDER_REFUSED;
    root = CCardFolder(fd, GetRoot(), info.st_dev, mount);
    opened.Release();
    return FOLDER_OPEN;
}

bool CCardVolume::IsMounted() const {
    CCardFolder root;
    return OpenRoot(root) == FOLDER_OPEN;
}

bool CCardVolume::WasRemoved() const {
    return m_removalNoticed || (m_pinnedConnection != 0 && m_pinnedConnection != m_connection);
}

bool CCardVolume::IsWritable() const { return !WasRemoved() && IsMounted(); }

bool CCardVolume::IsOnCard(const std::string& path) const {
    if (!IsConnected() || path.empty()) return false;
    const std::string root = CanonicalForm(GetRoot());
    const std::string candidate = CanonicalForm(path);
    if (root.empty() || candidate.empty()) return false;
    if (candidate == root || root == "/" || StartsWith(candidate, root + "/")) return true;
    if (!m_identified) return false;
    // The card's root folder reached by another path: the path or one of its folders is it.
    for (fs::path folder(candidate);; folder = folder.parent_path()) {
        GT::CFileIdentity identity;
        if (GT::GetFileIdentity(folder.string(), identity) && identity.device == m_identity.device
            && identity.inode == m_identity.inode)
            return true;
        if (!folder.has_relative_path()) return false;
    }
}

bool CCardVolume::NamesBelowRoot(const std::string& folder, std::vector<std::string>& names) const {
    const std::string root = GetRoot();
    return !root.empty() && StartsWith(folder, root) && SplitBelowRoot(folder.substr(root.size()), names);
}

CCardVolume::EFolder CCardVolume::OpenFolder(const std::string& folder, CCardFolder& handle, bool make,
                                             bool grantEveryone) const {
    handle.Close();
    std::vector<std::string> names;
    if (!NamesBelowRoot(folder, names) || (make && WasRemoved())) return FOLDER_REFUSED;
    CCardFolder root;
    const EFolder opened = OpenRoot(root);
    if (opened != FOLDER_OPEN) return opened;
    return Walk(root, names, handle, make, grantEveryone);
}

CCardVolume::EFolder CCardVolume::OpenFolderBelow(const CCardFolder& root, const std::string& folder,
                                                  CCardFolder& handle) const {
    handle.Close();
    std::vector<std::string> names;
    if (!root.IsOpen() || root.GetPath() != GetRoot() || !NamesBelowRoot(folder, names)) return FOLDER_REFUSED;
    return Walk(root, names, handle, false, false);
}

CCardVolume::EFolder CCardVolume::Walk(const CCardFolder& root, const std::vector<std::string>& names,
                                       CCardFolder& handle, bool make, bool grantEveryone) const {
    CCardFileSystem& files = GetCardFileSystem();
    const dev_t device = root.GetDevice();
    const uint64_t topMount = root.GetMountId();
    CCardFolder current;
    bool made = false;  // the last folder, by this call
    for (const std::string& name : names) {
        const CCardFolder& at = current.IsOpen() ? current : root;
        const std::string path = at.GetPath() + name + "/";
        int fd = files.OpenFolder(at, name);
        made = false;
        if (fd < 0 && (errno == ENOENT || errno == ENAMETOOLONG)) {
            // A name too long for any folder: none is there, and none can be made.
            if (!make || errno == ENAMETOOLONG) return make ? FOLDER_FAILED : FOLDER_MISSING;
            made = files.MakeFolder(at, name);
            if (!made && errno != EEXIST) return FOLDER_FAILED;
            fd = files.OpenFolder(at, name);
        }
        // What does not open as a folder is looked at, never opened: a link or another file system
        // is another place, a file of the card itself is damage, and a folder of the card that could
        // not be opened (or anything that cannot be looked at) a failure.
        if (fd < 0) {
            struct stat entry {};
            switch (files.Look(at, name, entry)) {
                case CCardFileSystem::ENTRY_MISSING:
                    // Gone since it was opened: none is made in its place now.
                    return make ? FOLDER_FAILED : FOLDER_MISSING;
                case CCardFileSystem::ENTRY_UNKNOWN:
                    return FOLDER_FAILED;
                default:
                    break;
            }
            if (S_ISLNK(entry.st_mode) || entry.st_dev != device) return FOLDER_REFUSED;
            return S_ISDIR(entry.st_mode) ? FOLDER_FAILED : FOLDER_FILE;
        }
        CCardFolder next(fd, path, device, topMount);
        struct stat info {};
        uint64_t mount = 0;
        if (!files.Status(next.Fd(), info, &mount)) return FOLDER_FAILED;
        // Another file system mounted on a folder of the card is not the card, nor is another folder
        // of the card's file system mounted there (a bind mount, told by its mount where the kernel
        // tells one).
        if (!S_ISDIR(info.st_mode) || info.st_dev != device || (mount != 0 && topMount != 0 && mount != topMount))
            return FOLDER_REFUSED;
        current = std::move(next);
    }
    // The root itself, opened again: the handle is the caller's own.
    if (!current.IsOpen()) {
        current = CCardFolder(files.OpenFolder(root, "."), root.GetPath(), device, topMount);
        if (!current.IsOpen()) return FOLDER_FAILED;
    }
    // Made writable for all through the handle itself (best effort: FAT keeps no modes); a folder
    // that was there keeps its mode, whatever becomes of the operation that opens it.
    if (grantEveryone && made) {
        struct stat info {};
        constexpr mode_t kEveryone = S_IRWXU | S_IRWXG | S_IRWXO;
        if (fstat(current.Fd(), &info) == 0 && (info.st_mode & kEveryone) != kEveryone)
            fchmod(current.Fd(), (info.st_mode & 07777) | kEveryone);
    }
    handle = std::move(current);
    return FOLDER_OPEN;
}

bool CCardVolume::MakeFolder(const std::string& folder, bool grantEveryone) const {
    CCardFolder handle;
    return OpenFolder(folder, handle, true, grantEveryone) == FOLDER_OPEN;
}

uint64_t CCardVolume::Pin(uint64_t connection) {
    const uint64_t replaced = m_pinnedConnection;
    m_pinnedConnection = connection;
    return replaced;
}
