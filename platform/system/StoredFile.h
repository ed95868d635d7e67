// Reading and writing the files the program keeps for itself (settings, desktop records, caches, the
// mount table). Such a file may have been replaced by anything: a folder, a FIFO, a link to a device,
// a file far larger than ours. None of these may block the program, grow its memory or end it.
// Temporary files of the program are named in a form of its own and held (locked) while they are in
// use, so that what a killed run left can be told from what a running one is writing and from other
// programs' files, and swept at a later start.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

enum class StoredFileState {
    Read,     // a regular file of at most the bound, read whole
    Cut,      // a regular file beyond the bound: the lines that end within it (the one it cuts is dropped)
    Missing,  // nothing by that name (or a folder on the way is missing)
    Damaged,  // anything else: not a regular file (a folder, a FIFO, a device, a link to one), or unreadable
};

// The file's bytes in text when it is a regular file. It is opened without blocking (a FIFO or a
// device never waits for a writer), never as a controlling terminal and never inherited by started
// programs; what lies beyond maxBytes is never read. text is empty unless the state is Read or Cut;
// why, when given, says what the path is when the state is Damaged ("is a folder", "is a link to a
// device", "cannot be read: ...").
StoredFileState ReadStoredFile(const std::string& path, std::size_t maxBytes, std::string& text,
                               std::string* why = nullptr);
// The same for a file open already, read from its start without moving its position (a file of the
// kernel's, such as the mount table, whose size reads as 0 until it is read, too).
StoredFileState ReadStoredDescriptor(int fd, std::size_t maxBytes, std::string& text, std::string* why = nullptr);

// Writes every byte at the descriptor's position, going on after a partial write.
bool WriteAllBytes(int fd, const char* data, std::size_t size);

// Makes the folder and every missing one above it with the mode given; true when it is a folder then,
// else false with errno saying why.
bool MakeFolders(const std::string& folder, mode_t mode);

// Names of the program's own temporary files: a mark that no other program writes, the id of the
// process that writes the file, "___" and the rest ("___TEMPORARY_VOXA_FILE___" + id + "___0004.Q3R").
// A sweep takes only names of exactly that form, so that no file of another program (a backup, an
// editor's or rsync's file in progress) is ever taken for one of ours, and only when its writer no
// longer runs. This process's name of the form:
std::string OwnTemporaryName(const std::string& mark, const std::string& rest);
// Whether name is exactly mark + a process id (decimal, no leading zero) + "___" + a rest that is not
// empty; the id in writer and what follows in rest.
bool ParseOwnTemporaryName(const std::string& name, const std::string& mark, pid_t& writer, std::string& rest);
// Which names of a folder are the program's temporary files: true for one, with its writer's id.
using OwnTemporaryNames = std::function<bool(const std::string& name, pid_t& writer)>;

// A new, empty regular file beside path, named "." + path's file name + "." + the stored files' mark
// ("___GBX_TEMPORARY_FILE___"), this process's id, "___" and six letters or digits, open for writing
// with the mode given (where the file system keeps modes: FAT gives every file its own) and held for
// as long as the descriptor stays open; -1 (errno set) when none can be made. Never opens what stands
// anywhere already.
int CreateHeldTemporary(const std::string& path, mode_t mode, std::string& temporary);
// Puts bytes in place of the regular file at path (or makes it, with mode): through a held temporary
// file beside it, synced, then renamed over path, so that a reader sees the old file or the new one,
// never a part. Whatever stands at path (a link too) is replaced, except a folder. False leaves path as
// it was and no temporary file, and says why in *why when given ("cannot make a temporary file beside
// it: No space left on device").
bool ReplaceStoredFile(const std::string& path, const std::string& bytes, mode_t mode, std::string* why = nullptr);

// Removes the entries of folder whose names isOurs accepts when they are what a killed run of the
// program left: this user's own regular files (a link is never followed, nor another user's file
// removed) whose writer no longer runs, that no one holds (with flock, as our writers do, or with a
// POSIX lock). How many went.
int RemoveLeftovers(const std::string& folder, const OwnTemporaryNames& isOurs);
// The temporary files that writers of the file at path (ReplaceStoredFile, CreateHeldTemporary) left
// beside it, removed as above.
int RemoveStoredFileLeftovers(const std::string& path);
// The same for every file of the folder: the temporary files that such writers left there, whatever
// file each was to become (a folder of the user's that exports were written into).
int RemoveStoredFileLeftoversIn(const std::string& folder);

// A fresh private folder (mode 0700) made from pattern, whose last six characters are "XXXXXX" as
// mkdtemp takes them, and held for as long as the process runs: RemoveLeftoverFolders never takes
// it. Empty when none can be made.
std::string MakeHeldFolder(const std::string& pattern);
// Whether folder is one that MakeHeldFolder made, still held at its name, this user's and private.
bool IsHeldFolder(const std::string& folder);
// The folders of parent whose names isOurFolder accepts that a killed run left there: this user's own
// private folders (never a link, another user's folder or one that others may enter), held by no
// running process. In each, the leftovers that isOurFile names go (as RemoveLeftovers), then the
// folder itself when nothing else is in it. How many folders went.
int RemoveLeftoverFolders(const std::string& parent, const std::function<bool(const std::string& name)>& isOurFolder,
                          const OwnTemporaryNames& isOurFile);

// A file of the program's own that lives only while it is used (a conversion's output in the work
// folder): opened (made when missing) and held from construction, removed at destruction.
class HeldTemporaryFile {
public:
    explicit HeldTemporaryFile(std::string path);
    ~HeldTemporaryFile();
    HeldTemporaryFile(const HeldTemporaryFile&) = delete;
    HeldTemporaryFile& operator=(const HeldTemporaryFile&) = delete;

    const std::string& Path() const { return m_path; }
    // Whether the file is held: false when it could not be made or is held by another process.
    bool IsHeld() const { return m_fd >= 0; }

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace platform
