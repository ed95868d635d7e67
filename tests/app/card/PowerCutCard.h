// A card whose power can be cut: every call of the card's file operations, counted and logged (one
// can fail, or every one from one on, as a program killed there leaves the card), with what each
// made durable kept apart from what it did not. A file's bytes last once it is synced, a folder's
// names once the folder is synced, everything once the whole file system is; until then a folder's
// name operations (a file made, renamed, removed, a link made) may reach the card in any order, so a
// cut keeps any subset of them. A cut then rewrites the card as a device that lost the rest (or
// some of it) leaves it.
#pragma once

#include "app/card/CardFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cardtest {

class CPowerCutCard : public CCardFileSystem {
public:
    // What a cut loses of what was not made durable.
    enum ELoss {
        LOSE_NOTHING,  // a kill: the kernel writes everything back in its time
        LOSE_NAMES,    // names made, renamed or removed since their folder's last sync
        LOSE_BYTES,    // bytes written since their file's last sync (a file never synced is empty)
        LOSE_ALL,      // both
        // Names lost in some folders only, as a device that wrote back one folder's table before the
        // cut and not the other's: those holding folders (the database's), or those holding none
        // (the songs').
        LOSE_NAMES_IN_UPPER_FOLDERS,
        LOSE_NAMES_IN_LEAF_FOLDERS,
        // Each file written since its last sync has its new length, its durable bytes in every other
        // sector from the first (zeros past their end) and its new ones between, as a cut in the
        // middle of writing it back leaves it: a short file never synced reads as zeros.
        TEAR_BYTES
    };

    // A card as a cut leaves it: each folder's entries, a file's bytes or a link's text.
    struct CCut {
        struct CFile {
            bool link = false;
            std::string data;  // a file's bytes, or a link's text
        };
        std::vector<std::pair<std::string, std::map<std::string, CFile>>> folders;
    };

    // Everything below the card's folder as it stands now is durable. Without power, the card only
    // counts, logs and fails its operations (for a file system that should see nothing else: no
    // file held open, which FUSE keeps under a hidden name once removed) and its power is never cut.
    explicit CPowerCutCard(std::string card, bool power = true) : m_card(std::move(card)), m_power(power) {
        if (m_power) SyncEverything();
    }
    ~CPowerCutCard() override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (const auto& held : m_held) close(held.second);
    }
    CPowerCutCard(const CPowerCutCard&) = delete;
    CPowerCutCard& operator=(const CPowerCutCard&) = delete;

    // The n-th operation fails (with error); with stop, every one after it too.
    int failAt = 0;
    bool stop = false;
    // Every operation that changes the card fails with EROFS, as on a card mounted read-only.
    bool readOnly = false;
    int error = EIO;
    int count = 0;
    bool triggered = false;
    std::vector<std::string> log;

    // Whether an operation, as the log names it, may change what the card holds: a kill just before
    // one that does not leaves the card as a kill before the next that does.
    static bool Changes(const std::string& operation) {
        static const char* const kLooks[] = {"read ",   "bytes ", "root",  "enter ",    "status",
                                             "statfs ", "list ",  "look ", "readlink ", "rewrite "};
        for (const char* look : kLooks)
            if (operation.rfind(look, 0) == 0) return false;
        return true;
    }

    // --- folders ---
    int OpenRoot(const std::string& path) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return Fails("root") ? -1 : CCardFileSystem::OpenRoot(path);
    }
    int OpenFolder(const CCardFolder& folder, const std::string& name) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return Fails("enter " + name) ? -1 : CCardFileSystem::OpenFolder(folder, name);
    }
    bool MakeFolder(const CCardFolder& folder, const std::string& name) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return !Fails("mkdir " + name) && CCardFileSystem::MakeFolder(folder, name);
    }
    bool Status(int fd, struct stat& info, uint64_t* mountId) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return !Fails("status") && CCardFileSystem::Status(fd, info, mountId);
    }
    bool FileSystemType(const CCardFolder& folder, unsigned long& type) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return !Fails("statfs " + folder.GetName()) && CCardFileSystem::FileSystemType(folder, type);
    }
    bool List(const CCardFolder& folder, std::vector<CListed>& names) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        names.clear();
        return !Fails("list " + folder.GetName()) && CCardFileSystem::List(folder, names);
    }
    ssize_t ReadLink(const CCardFolder& folder, const std::string& name, char* text, size_t size) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return Fails("readlink " + name) ? -1 : CCardFileSystem::ReadLink(folder, name, text, size);
    }
    ELook Look(const CCardFolder& folder, const std::string& name, struct stat& info) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return Fails("look " + name) ? ENTRY_UNKNOWN : CCardFileSystem::Look(folder, name, info);
    }

    // --- files ---
    int Create(const CCardFolder& folder, const std::string& name) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Fails("open " + name)) return -1;
        Hold(folder, name);
        const int fd = CCardFileSystem::Create(folder, name);
        struct stat info {};
        if (fd >= 0 && fstat(fd, &info) == 0) {
            Hold(folder, name);
            Note(folder, COperation{COperation::SET, name, std::string(), CEntry{info.st_ino, false, std::string()}});
        }
        return fd;
    }
    int OpenToWrite(const CCardFolder& folder, const std::string& name) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Fails("rewrite " + name)) return -1;
        KeepDurableBytes(folder.Fd(), name);
        return CCardFileSystem::OpenToWrite(folder, name);
    }
    int OpenToRead(const CCardFolder& folder, const std::string& name, bool followLink) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return Fails("read " + name) ? -1 : CCardFileSystem::OpenToRead(folder, name, followLink);
    }
    ssize_t Read(int file, const std::string& name, char* data, size_t size) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return Fails("bytes " + name) ? -1 : CCardFileSystem::Read(file, name, data, size);
    }
    bool Write(int file, const std::string& name, const char* data, size_t size) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Fails("write " + name)) {
            CCardFileSystem::Write(file, name, data, size / 2);
            errno = error;
            return false;
        }
        return CCardFileSystem::Write(file, name, data, size);
    }
    bool Sync(int file, const std::string& name) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Fails("sync " + name)) return false;
        struct stat info {};
        if (m_power && fstat(file, &info) == 0 && S_ISREG(info.st_mode)) m_bytes[info.st_ino] = ReadDescriptor(file);
        return true;
    }
    bool Close(int file, const std::string& name) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const bool fails = Fails("finish " + name);
        return CCardFileSystem::Close(file, name) && !fails;
    }
    bool SyncFolder(const CCardFolder& folder) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Fails("sync " + folder.GetName())) return false;
        struct stat info {};
        if (m_power && fstat(folder.Fd(), &info) == 0) {
            m_names[info.st_ino] = ListEntries(folder.Fd());
            m_pending.erase(info.st_ino);
        }
        return true;
    }
    bool SyncFileSystem(const CCardFolder&) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Fails("syncfs")) return false;
        if (m_power) SyncEverything();
        return true;
    }
    bool Rename(const CCardFolder& folder, const std::string& from, const std::string& to) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Fails("rename " + from + " " + to)) return false;
        Hold(folder, to);
        Hold(folder, from);
        const CEntry moved = EntryAt(folder.Fd(), from);
        if (!CCardFileSystem::Rename(folder, from, to)) return false;
        Note(folder, COperation{COperation::RENAME, to, from, moved});
        return true;
    }
    bool Remove(const CCardFolder& folder, const std::string& name) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Fails("remove " + name)) return false;
        Hold(folder, name);
        if (!CCardFileSystem::Remove(folder, name)) return false;
        Note(folder, COperation{COperation::REMOVE, name, std::string(), CEntry()});
        return true;
    }
    bool MakeLink(const CCardFolder& folder, const std::string& name, const std::string& text) override {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (Fails("link " + name)) return false;
        Hold(folder, name);
        if (!CCardFileSystem::MakeLink(folder, name, text)) return false;
        Note(folder, COperation{COperation::SET, name, std::string(), CEntry{0, true, text}});
        return true;
    }

    // Whether the descriptor is one the card keeps open for itself.
    bool Holds(int fd) const {
        for (const auto& held : m_held)
            if (held.second == fd) return true;
        return false;
    }

    // The name operations not yet made durable, over every folder: a cut may keep any subset.
    size_t PendingNameOperations() const {
        size_t pending = 0;
        for (const auto& folder : m_pending) pending += folder.second.size();
        return pending;
    }

    // The card as a cut would leave it: its names as last synced (or as they stand, by the loss),
    // each file's bytes as last synced (or as they stand). With keep, each folder keeps exactly the
    // unsynced name operations it picks (numbered over all folders, from 0, as PendingNameOperations
    // counts them), applied in their order, and the loss tells the bytes alone.
    CCut PlanCut(ELoss loss, const std::vector<bool>* keep = nullptr) const {
        CCut cut;
        if (!m_power) return cut;
        const bool loseBytes = loss == LOSE_BYTES || loss == LOSE_ALL;
        std::vector<std::string> folders;
        ListFolders(m_card, folders);
        const auto bytesOf = [&](ino_t inode, const std::string& path) -> std::string {
            const auto held = m_held.find(inode);
            const std::string now = held != m_held.end() ? ReadDescriptor(held->second) : ReadPath(path);
            // A file of the card as it was, never written since, holds its durable bytes.
            const auto synced = m_bytes.find(inode);
            const std::string durable = synced != m_bytes.end()        ? synced->second
                                        : m_original.count(inode) != 0 ? now
                                                                       : std::string();
            if (loseBytes) return durable;
            if (loss != TEAR_BYTES) return now;
            constexpr size_t kSector = 512;
            std::string torn = now;
            for (size_t at = 0; at < torn.size(); at += 2 * kSector)
                for (size_t byte = at; byte < std::min(torn.size(), at + kSector); ++byte)
                    torn[byte] = byte < durable.size() ? durable[byte] : '\0';
            return torn;
        };
        // The operations' numbers, in the order the folders are met (by inode, as m_pending keeps them).
        std::map<ino_t, size_t> firstOperation;
        size_t number = 0;
        for (const auto& folder : m_pending) {
            firstOperation[folder.first] = number;
            number += folder.second.size();
        }
        for (const std::string& path : folders) {
            const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat info {};
            fstat(fd, &info);
            std::map<std::string, CEntry> names = ListEntries(fd);
            close(fd);
            const bool upper = HoldsFolders(path);
            const bool loseNames = keep != nullptr || loss == LOSE_NAMES || loss == LOSE_ALL
                                   || (loss == LOSE_NAMES_IN_UPPER_FOLDERS && upper)
                                   || (loss == LOSE_NAMES_IN_LEAF_FOLDERS && !upper);
            if (loseNames) {
                const auto synced = m_names.find(info.st_ino);
                names = synced == m_names.end() ? std::map<std::string, CEntry>() : synced->second;
                const auto pending = m_pending.find(info.st_ino);
                if (keep != nullptr && pending != m_pending.end())
                    for (size_t i = 0; i < pending->second.size(); ++i)
                        if ((*keep)[firstOperation[info.st_ino] + i]) Apply(pending->second[i], names);
            }
            std::map<std::string, CCut::CFile> files;
            for (const auto& entry : names)
                files[entry.first] = entry.second.link
                                         ? CCut::CFile{true, entry.second.text}
                                         : CCut::CFile{false, bytesOf(entry.second.inode, path + "/" + entry.first)};
            cut.folders.emplace_back(path, std::move(files));
        }
        return cut;
    }

    // Rewrites every folder below the card as the cut says (folders themselves stay), whatever was
    // written since: each cut planned from one state can be made in turn.
    void Make(const CCut& cut) {
        for (const auto& folder : cut.folders) {
            const int fd = open(folder.first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // What stands now, kept readable whatever the rewrite does.
            for (const auto& entry : ListEntries(fd)) {
                HoldAt(fd, entry.first);
                unlinkat(fd, entry.first.c_str(), 0);
            }
            close(fd);
        }
        for (const auto& folder : cut.folders)
            for (const auto& entry : folder.second) {
                const std::string file = folder.first + "/" + entry.first;
                if (entry.second.link) {
                    symlink(entry.second.data.c_str(), file.c_str());
                } else {
                    FILE* out = std::fopen(file.c_str(), "wb");
                    if (out != nullptr) {
                        std::fwrite(entry.second.data.data(), 1, entry.second.data.size(), out);
                        std::fclose(out);
                    }
                }
            }
    }

    void CutPower(ELoss loss) {
        if (loss == LOSE_NOTHING || !m_power) return;
        Make(PlanCut(loss));
    }

private:
    struct CEntry {
        ino_t inode = 0;
        bool link = false;
        std::string text;  // a link's
    };
    // A name operation of a folder: the name set to an entry (a file made, a link made), renamed
    // from another, or removed.
    struct COperation {
        enum EKind { SET, RENAME, REMOVE } kind;
        std::string name;
        std::string from;  // a rename's
        CEntry entry;      // what the name leads to
    };

    static void Apply(const COperation& operation, std::map<std::string, CEntry>& names) {
        switch (operation.kind) {
            case COperation::SET:
                names[operation.name] = operation.entry;
                break;
            case COperation::RENAME:
                names.erase(operation.from);
                names[operation.name] = operation.entry;
                break;
            case COperation::REMOVE:
                names.erase(operation.name);
                break;
        }
    }

    void Note(const CCardFolder& folder, const COperation& operation) {
        struct stat info {};
        if (m_power && fstat(folder.Fd(), &info) == 0) m_pending[info.st_ino].push_back(operation);
    }

    static CEntry EntryAt(int folder, const std::string& name) {
        CEntry entry;
        struct stat info {};
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return entry;
        entry.inode = info.st_ino;
        entry.link = S_ISLNK(info.st_mode);
        if (entry.link) {
            char text[4096];
            const ssize_t length = readlinkat(folder, name.c_str(), text, sizeof text);
            entry.text.assign(text, length > 0 ? static_cast<size_t>(length) : 0);
        }
        return entry;
    }

    bool Fails(const std::string& what) {
        ++count;
        if (readOnly && Changes(what)) {
            log.push_back(what + " FAILS");
            errno = EROFS;
            return true;
        }
        const bool fails = failAt > 0 && (count == failAt || (stop && count > failAt));
        log.push_back(what + (fails ? " FAILS" : ""));
        triggered = triggered || fails;
        if (fails) errno = error;
        return fails;
    }

    // A file that stands at the path, read whole (none there reads as empty).
    static std::string ReadPath(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::string();
        const std::string bytes = ReadDescriptor(fd);
        close(fd);
        return bytes;
    }

    static std::string ReadDescriptor(int fd) {
        const int own = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
        std::string bytes;
        char piece[65536];
        for (off_t at = 0;;) {
            const ssize_t got = pread(own, piece, sizeof piece, at);
            if (got <= 0) break;
            bytes.append(piece, static_cast<size_t>(got));
            at += got;
        }
        close(own);
        return bytes;
    }

    // The files and links of an open folder (its folders are no entries of the model).
    static std::map<std::string, CEntry> ListEntries(int folder) {
        std::map<std::string, CEntry> entries;
        const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = fdopendir(fd);
        for (const dirent* entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
            struct stat info {};
            if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) continue;
            entries[entry->d_name] = EntryAt(folder, entry->d_name);
        }
        closedir(listing);
        return entries;
    }

    static bool HoldsFolders(const std::string& path) {
        std::vector<std::string> folders;
        ListFolders(path, folders);
        return folders.size() > 1;
    }

    static void ListFolders(const std::string& path, std::vector<std::string>& folders) {
        folders.push_back(path);
        DIR* listing = opendir(path.c_str());
        if (listing == nullptr) return;
        std::vector<std::string> below;
        for (const dirent* entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
            const std::string name = entry->d_name;
            struct stat info {};
            if (name != "." && name != ".." && lstat((path + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                below.push_back(path + "/" + name);
        }
        closedir(listing);
        std::sort(below.begin(), below.end());
        for (const std::string& folder : below) ListFolders(folder, folders);
    }

    // Keeps the file at the name open, so that its inode is never given to another file and its
    // bytes can still be read once the name is gone.
    void Hold(const CCardFolder& folder, const std::string& name) { HoldAt(folder.Fd(), name); }
    void HoldAt(int folder, const std::string& name) {
        struct stat info {};
        if (!m_power || fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || m_held.count(info.st_ino) != 0)
            return;
        const int fd =
            openat(folder, name.c_str(), (S_ISREG(info.st_mode) ? O_RDONLY : O_PATH) | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) m_held[info.st_ino] = fd;
    }

    // Every name and every file's bytes as they stand are durable. A file's bytes are read only
    // once something is written over them in place; until then the file holds them.
    void SyncEverything() {
        std::vector<std::string> folders;
        ListFolders(m_card, folders);
        m_original.clear();
        m_bytes.clear();
        m_pending.clear();
        for (const std::string& path : folders) {
            const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat info {};
            fstat(fd, &info);
            m_names[info.st_ino] = ListEntries(fd);
            for (const auto& entry : m_names[info.st_ino]) {
                HoldAt(fd, entry.first);
                if (!entry.second.link) m_original.insert(entry.second.inode);
            }
            close(fd);
        }
    }

    // Before a file is written over in place: its durable bytes, where they are still the ones it holds.
    void KeepDurableBytes(int folder, const std::string& name) {
        struct stat info {};
        if (!m_power || fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || m_original.count(info.st_ino) == 0 || m_bytes.count(info.st_ino) != 0)
            return;
        HoldAt(folder, name);
        m_bytes[info.st_ino] = ReadDescriptor(m_held[info.st_ino]);
    }

    // The card's operations may come from threads of their own (a large card's icon files read).
    mutable std::recursive_mutex m_mutex;
    std::string m_card;
    bool m_power;
    std::map<ino_t, std::map<std::string, CEntry>> m_names;  // each folder's names as last synced
    std::map<ino_t, std::vector<COperation>> m_pending;      // each folder's name operations since
    std::map<ino_t, std::string> m_bytes;                    // each file's bytes as last synced
    std::set<ino_t> m_original;                              // files durable as they stood at the start
    std::map<ino_t, int> m_held;                             // every file met, kept open
};

}  // namespace cardtest
