// A card whose power can be cut: the card's file operations, each counted and logged (one can fail,
// or every one from one on, as a program killed there leaves the card), with what each made durable
// kept apart from what it did not. A file's bytes last once it is synced, a folder's names once the
// folder is synced, everything once the whole file system is; a cut then rewrites the card as a
// device that lost the rest (or some of it) leaves it.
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
#include <set>
#include <string>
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

    // Everything below the card's folder as it stands now is durable. Without power, the card only
    // counts, logs and fails its operations (for a file system that should see nothing else: no
    // file held open, which FUSE keeps under a hidden name once removed) and its power is never cut.
    explicit CPowerCutCard(std::string card, bool power = true) : m_card(std::move(card)), m_power(power) {
        if (m_power) SyncEverything();
    }
    ~CPowerCutCard() override {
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

    int Create(const CCardFolder& folder, const std::string& name) override {
        if (Fails("open " + name)) return -1;
        Hold(folder, name);
        return CCardFileSystem::Create(folder, name);
    }
    int OpenToWrite(const CCardFolder& folder, const std::string& name) override {
        if (Fails("rewrite " + name)) return -1;
        KeepDurableBytes(folder.Fd(), name);
        return CCardFileSystem::OpenToWrite(folder, name);
    }
    bool Write(int file, const std::string& name, const char* data, size_t size) override {
        if (Fails("write " + name)) {
            CCardFileSystem::Write(file, name, data, size / 2);
            errno = error;
            return false;
        }
        return CCardFileSystem::Write(file, name, data, size);
    }
    bool Sync(int file, const std::string& name) override {
        if (Fails("sync " + name)) return false;
        struct stat info {};
        if (m_power && fstat(file, &info) == 0 && S_ISREG(info.st_mode)) m_bytes[info.st_ino] = ReadDescriptor(file);
        return true;
    }
    bool Close(int file, const std::string& name) override {
        const bool fails = Fails("finish " + name);
        return CCardFileSystem::Close(file, name) && !fails;
    }
    bool SyncFolder(const CCardFolder& folder) override {
        if (Fails("sync " + folder.GetName())) return false;
        struct stat info {};
        if (m_power && fstat(folder.Fd(), &info) == 0) m_names[info.st_ino] = ListEntries(folder.Fd());
        return true;
    }
    bool SyncFileSystem(const CCardFolder&) override {
        if (Fails("syncfs")) return false;
        if (m_power) SyncEverything();
        return true;
    }
    bool Rename(const CCardFolder& folder, const std::string& from, const std::string& to) override {
        if (Fails("rename " + from + " " + to)) return false;
        Hold(folder, to);
        return CCardFileSystem::Rename(folder, from, to);
    }
    bool Remove(const CCardFolder& folder, const std::string& name) override {
        if (Fails("remove " + name)) return false;
        Hold(folder, name);
        return CCardFileSystem::Remove(folder, name);
    }
    int OpenToRead(const CCardFolder& folder, const std::string& name) override {
        return Fails("read " + name) ? -1 : CCardFileSystem::OpenToRead(folder, name);
    }
    bool MakeLink(const CCardFolder& folder, const std::string& name, const std::string& text) override {
        if (Fails("link " + name)) return false;
        Hold(folder, name);
        return CCardFileSystem::MakeLink(folder, name, text);
    }

    // Whether the descriptor is one the card keeps open for itself.
    bool Holds(int fd) const {
        for (const auto& held : m_held)
            if (held.second == fd) return true;
        return false;
    }

    // Rewrites every folder below the card as the cut leaves it: its names as last synced (or as
    // they stand), each file's bytes as last synced (or as they stand). Folders themselves stay.
    void CutPower(ELoss loss) {
        if (loss == LOSE_NOTHING || !m_power) return;
        const bool loseBytes = loss == LOSE_BYTES || loss == LOSE_ALL;
        std::vector<std::string> folders;
        ListFolders(m_card, folders);
        // Every file's bytes as the cut leaves them, read before any folder is rewritten.
        std::map<ino_t, std::string> bytes;
        const auto bytesOf = [&](ino_t inode) -> std::string {
            const auto held = m_held.find(inode);
            const std::string now = held == m_held.end() ? std::string() : ReadDescriptor(held->second);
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
        std::vector<std::pair<std::string, std::map<std::string, CEntry>>> plans;
        for (const std::string& path : folders) {
            const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat info {};
            fstat(fd, &info);
            std::map<std::string, CEntry> live = ListEntries(fd);
            // What stands now, kept readable whatever the rewrite does.
            for (const auto& entry : live) HoldAt(fd, entry.first);
            close(fd);
            const bool upper = HoldsFolders(path);
            const bool loseNames = loss == LOSE_NAMES || loss == LOSE_ALL
                                   || (loss == LOSE_NAMES_IN_UPPER_FOLDERS && upper)
                                   || (loss == LOSE_NAMES_IN_LEAF_FOLDERS && !upper);
            const auto synced = m_names.find(info.st_ino);
            std::map<std::string, CEntry> names =
                loseNames ? (synced == m_names.end() ? std::map<std::string, CEntry>() : synced->second) : live;
            for (auto& entry : names)
                if (!entry.second.link) bytes[entry.second.inode] = bytesOf(entry.second.inode);
            for (const auto& entry : live) unlink((path + "/" + entry.first).c_str());
            plans.emplace_back(path, std::move(names));
        }
        for (const auto& plan : plans)
            for (const auto& entry : plan.second) {
                const std::string file = plan.first + "/" + entry.first;
                if (entry.second.link) {
                    symlink(entry.second.text.c_str(), file.c_str());
                } else {
                    FILE* out = std::fopen(file.c_str(), "wb");
                    const std::string& data = bytes[entry.second.inode];
                    if (out != nullptr) {
                        std::fwrite(data.data(), 1, data.size(), out);
                        std::fclose(out);
                    }
                }
            }
    }

private:
    struct CEntry {
        ino_t inode = 0;
        bool link = false;
        std::string text;  // a link's
    };

    bool Fails(const std::string& what) {
        ++count;
        if (readOnly && what.rfind("read ", 0) != 0) {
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
            CEntry kept;
            kept.inode = info.st_ino;
            kept.link = S_ISLNK(info.st_mode);
            if (kept.link) {
                char text[4096];
                const ssize_t length = readlinkat(folder, entry->d_name, text, sizeof text);
                kept.text.assign(text, length > 0 ? static_cast<size_t>(length) : 0);
            }
            entries[entry->d_name] = kept;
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

    std::string m_card;
    bool m_power;
    std::map<ino_t, std::map<std::string, CEntry>> m_names;  // each folder's names as last synced
    std::map<ino_t, std::string> m_bytes;                    // each file's bytes as last synced
    std::set<ino_t> m_original;                              // files durable as they stood at the start
    std::map<ino_t, int> m_held;                             // every file met, kept open
};

}  // namespace cardtest
