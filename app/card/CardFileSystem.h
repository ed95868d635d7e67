// The card's file operations, each through an open folder (CCardFolder): folders are opened and
// made, files are made, read, written, renamed, removed and synced relative to its descriptor, and
// a file is written through the descriptor that made it, never opened again by its name. A folder
// swapped for a link meanwhile changes nothing off the card. Every call the card's code makes to
// the file system goes through here, so that a test can make any of them fail. The steps that
// writing a set of files and playing its journal share are built on them.
#pragma once

#include "app/card/CardFolder.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The file operations of card writes, in one place so that tests can make any of them fail
// (a test derives from it). Names are entries of the folder, never paths.
class CCardFileSystem {
public:
    // Answers of Look.
    enum ELook : int { ENTRY_MISSING, ENTRY_PRESENT, ENTRY_UNKNOWN };

    // A name in a folder's listing.
    struct CListed {
        std::string name;
        bool folder = false;  // a folder (not a link to one)
    };

    virtual ~CCardFileSystem() = default;

    // --- folders ---
    // Opens the folder at the path (the card's root: a link there is followed, as the volume's
    // own mount point may be one). The descriptor, or -1 with errno set.
    virtual int OpenRoot(const std::string& path);
    // Opens the folder's entry as a folder: never through a link (O_NOFOLLOW) and never waiting
    // (a FIFO is no folder). The descriptor, or -1 with errno set (ENOTDIR for a link or a file).
    virtual int OpenFolder(const CCardFolder& folder, const std::string& name);
    // Makes a folder at the name; false with errno set.
    virtual bool MakeFolder(const CCardFolder& folder, const std::string& name);
    // The status of an open file or folder; with mountId, also the id of the mount it was reached
    // through (0 where the kernel tells none). False with errno set.
    virtual bool Status(int fd, struct stat& info, uint64_t* mountId = nullptr);
    // The type of the file system the folder lies on (statfs's f_type); false when it cannot be told.
    virtual bool FileSystemType(const CCardFolder& folder, unsigned long& type);
    // Every name in the folder (not "." and ".."); false when it could not be listed whole.
    virtual bool List(const CCardFolder& folder, std::vector<CListed>& names);
    // The text of the link at the name, up to size bytes; its length, or -1 with errno set.
    virtual ssize_t ReadLink(const CCardFolder& folder, const std::string& name, char* text, size_t size);

    // --- files ---
    // A new file of its own, for writing, readable and writable for all: whatever stood at the
    // name (a leftover, a link, a file with other names, an empty folder) is taken away first,
    // never written through. The descriptor, or -1 when it cannot be made.
    virtual int Create(const CCardFolder& folder, const std::string& name);
    // Reads up to size bytes at the file's position; the count (0 at its end), or -1 with errno set.
    virtual ssize_t Read(int file, const std::string& name, char* data, size_t size);
    // Writes every byte at the file's position; false when not all could be written.
    virtual bool Write(int file, const std::string& name, const char* data, size_t size);
    // Has the file's bytes written through to the device (fsync of its descriptor).
    virtual bool Sync(int file, const std::string& name);
    // Closes the file; false when closing reports that something was not written.
    virtual bool Close(int file, const std::string& name);
    // Has the folder's entries written through to the device.
    virtual bool SyncFolder(const CCardFolder& folder);
    // Has everything written on the folder's file system reach its device, in one call.
    virtual bool SyncFileSystem(const CCardFolder& folder);
    // Renames an entry over another (existing or not) in one step.
    virtual bool Rename(const CCardFolder& folder, const std::string& from, const std::string& to);
    // Takes away the entry itself: a file, a link (never what it leads to) or an empty folder.
    virtual bool Remove(const CCardFolder& folder, const std::string& name);
    // What stands at the name itself (a link is not followed): ENTRY_PRESENT with info filled,
    // ENTRY_MISSING (nothing there, or a name no entry can have), or ENTRY_UNKNOWN when it cannot
    // be looked at (which is no answer).
    virtual ELook Look(const CCardFolder& folder, const std::string& name, struct stat& info);
    // Opens the entry itself for reading: a link is not followed (unless followLink) and a FIFO not
    // waited on. The descriptor, or -1 with errno set.
    virtual int OpenToRead(const CCardFolder& folder, const std::string& name, bool followLink = false);
    // Opens the entry itself for writing over its bytes in place, from its start, without cutting
    // it: a link is not followed. The descriptor, or -1.
    virtual int OpenToWrite(const CCardFolder& folder, const std::string& name);
    // Makes a symbolic link at the name holding the text (what it leads to is never looked at).
    virtual bool MakeLink(const CCardFolder& folder, const std::string& name, const std::string& text);
    // Copies a whole file over the entry (made if missing) and syncs it. A regular file of one
    // name there is written in place; a link, a file with other names or anything else there is
    // replaced by a new file (written beside it and renamed over it), never written through.
    // The copy ends readable and writable for all. False when the copy or the sync fails; an
    // entry written in place may then hold part of the file.
    virtual bool CopyInto(const std::string& source, const CCardFolder& folder, const std::string& name);
};

CCardFileSystem& GetCardFileSystem();
// Tests install a file system that fails where they want; null restores the real one. The
// caller keeps ownership.
void SetCardFileSystem(CCardFileSystem* fileSystem);

// The name of the temporary file beside a target ("NAME.NEW" for "NAME.EXT"), and as a path.
std::string GetNewFileName(const std::string& name);
std::string GetNewFilePath(const std::string& path);

// Bytes that grow without being zeroed first: a file's bytes are read over them at once.
template <class T>
struct CUninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        typedef CUninitialisedAllocator<U> other;
    };
    template <class U>
    void construct(U* at) {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... TArgs>
    void construct(U* at, TArgs&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<TArgs>(args)...);
    }
};
typedef std::vector<char, CUninitialisedAllocator<char>> CFileBytes;

// How reading a whole card file went. Only FILE_MISSING says that nothing is there.
enum class EFileRead {
    FILE_READ,     // read whole
    FILE_MISSING,  // nothing at the name
    FILE_UNFIT,    // something that is no regular file, or holds more than the bound: no file of ours
    FILE_FAILED    // it could not be opened or read: a failure, which tells nothing of what is there
};

// A whole file read with one call into memory, by a path: for files off the card (a folder of the
// computer), never through the card's file operations. False when it cannot be read, is no
// regular file or holds more than maxBytes.
bool ReadCardFile(const std::string& path, CFileBytes& bytes, size_t maxBytes);
// A whole file of the card by its name in an open folder, through the card file system
// (OpenToRead): the entry itself, never a link (with followLink, a link there is followed, as the
// database's files are read) nor a FIFO waited on.
EFileRead ReadCardEntry(const CCardFolder& folder, const std::string& name, CFileBytes& bytes, size_t maxBytes,
                        bool followLink = false);

namespace cardsteps {

typedef CCardFileSystem::ELook ELook;

// Every file the program puts on the card is readable and writable for all.
constexpr mode_t kCardFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

ELook LookAt(const CCardFolder& folder, const std::string& name);

// A file's name without its extension.
std::string TitleOf(const std::string& name);

// The whole regular file open at fd, with one read as it was when opened (up to the bound if it
// grew); its status in info. FILE_UNFIT when it is no regular file or holds more than maxBytes,
// FILE_FAILED when it cannot be read.
EFileRead ReadWholeFile(int fd, const std::string& name, CFileBytes& bytes, size_t maxBytes, struct stat& info);

// A new file of the folder holding the bytes, its descriptor left open for the caller to sync
// and close; -1 when it cannot be made or written (and is then closed). made tells whether the
// entry was made and needs removing should the write not go on.
int WriteNewFile(const CCardFolder& folder, const std::string& name, const char* data, size_t size, bool& made);

// Syncs and closes a file; false when either fails.
bool SyncAndClose(int fd, const std::string& name);

// Below this many files (or folders) each is synced; above, the whole file system once.
constexpr size_t kSyncEachLimit = 16;
// Whether the whole file system can be synced at once (syncfs) in place of its files and folders
// one by one: not for FUSE, whose daemon syncfs does not reach, nor where the type cannot be told.
bool CanSyncFileSystem(const CCardFolder& folder);
// Whether the folder's file system tells two spellings of a name apart (the computer's own disks);
// not FAT and exFAT, nor FUSE or any file system it cannot tell, which are taken to fold letter case.
bool TellsCaseApart(const CCardFolder& folder);
// Has everything written on the folder's file system reach the card: the whole file system synced
// at once, then the folder (a folder's fsync has the device flush its write cache, which syncfs
// does not ask of it on every file system: vfat's does not). False when either failed.
bool SyncFileSystemOf(const CCardFolder& folder);
// Has the names in the folders (all on one file system) reach the card: each folder synced where
// there are few or CanSyncFileSystem says no, else SyncFileSystemOf the first. False when a sync
// failed.
bool SyncFolders(const std::vector<const CCardFolder*>& folders);

// Whether the entry is the folder's own regular file of one name and of exactly this size: a
// file of a set is then written over its old bytes in place, which on FAT takes no new cluster.
bool FitsInPlace(const CCardFolder& folder, const std::string& name, uint64_t size);

// How WriteSetFile went: whether the entry at the name may have changed (a write in place was
// begun on it, or a new file renamed over it) and whether a rename needs the folder synced.
struct CSetFileWrite {
    bool touched = false;
    bool renamed = false;
};

// Writes one file of a set whole, ending with the mode (best effort: FAT keeps none): over its
// old bytes where FitsInPlace (and inPlace allows it), else beside its name, synced and renamed
// over it (an empty folder in its place goes first; a link or a file with other names is
// replaced, never written through). The file is synced; the folder is not. False when a step
// failed: a file written in place may then hold part of each.
bool WriteSetFile(const CCardFolder& folder, const std::string& name, const char* data, size_t size, mode_t mode,
                  CSetFileWrite& write, bool inPlace = true);

}  // namespace cardsteps
