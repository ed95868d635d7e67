// The steps that writing a set of card files and playing its journal share. Internal to the
// card's file code: everything acts through the card file system (GetCardFileSystem), so tests
// can make any step fail.
#pragma once

#include "app/card/CardFiles.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace cardsteps {

typedef CCardFileSystem::ELook ELook;

// Every file the program puts on the card is readable and writable for all.
constexpr mode_t kCardFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

ELook LookAt(const CCardFolder& folder, const std::string& name);

// A new file of the folder holding the bytes, its descriptor left open for the caller to sync
// and close; -1 when it cannot be made or written (and is then closed). made tells whether the
// entry was made and needs removing should the write not go on.
int WriteNewFile(const CCardFolder& folder, const std::string& name, const char* data, size_t size, bool& made);

// Syncs and closes a file; false when either fails.
bool SyncAndClose(int fd, const std::string& name);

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
// old bytes where FitsInPlace, else beside its name, synced and renamed over it (an empty folder
// in its place goes first; a link or a file with other names is replaced, never written
// through). The file is synced; the folder is not. False when a step failed: a file written in
// place may then hold part of each.
bool WriteSetFile(const CCardFolder& folder, const std::string& name, const char* data, size_t size, mode_t mode,
                  CSetFileWrite& write);

}  // namespace cardsteps
