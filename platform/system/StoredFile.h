// Reading and writing the files the program keeps for itself (settings, desktop records, caches, the
// mount table). Such a file may have been replaced by anything: a folder, a FIFO, a link to a device,
// a file far larger than ours. None of these may block the program, grow its memory or end it.
// Temporary files of the program are held (locked) while they are in use, so that what a killed run
// left can be told from what a running one is writing, and swept at a later start.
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

// Makes the folder and every missing one above it with the mode given; true when it is a folder then.
bool MakeFolders(const std::string& folder, mode_t mode);

// A new, empty regular file beside path, named "." + path's file name + "." + six letters or digits,
// open for writing with the mode given and held for as long as the descriptor stays open; -1 when
// none can be made. Never opens what stands anywhere already.
int CreateHeldTemporary(const std::string& path, mode_t mode, std::string& temporary);
// Puts bytes in place of the regular file at path (or makes it, with mode): through a held temporary
// file beside it, synced, then renamed over path, so that a reader sees the old file or the new one,
// never a part. Whatever stands at path (a link too) is replaced, except a folder. False leaves path as
// it was and no temporary file.
bool ReplaceStoredFile(const std::string& path, const std::string& bytes, mode_t mode);

// Removes the entries of folder whose names isOurs accepts when they are this user's own regular
// files that no one holds (a link is never followed, nor another user's file removed); what a killed
// run of the program left there. How many went.
int RemoveLeftovers(const std::string& folder, const std::function<bool(const std::string& name)>& isOurs);
// The temporary files that writers of the file at path (ReplaceStoredFile, CreateHeldTemporary) left
// beside it, removed as above.
int RemoveStoredFileLeftovers(const std::string& path);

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
