// Reading the files the program keeps for itself (settings, desktop records, caches). Such a file may
// have been replaced by anything: a folder, a FIFO, a link to a device, a file far larger than ours.
// None of these may block the program, grow its memory or end it: they read as damaged.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class StoredFileState {
    Read,     // a regular file of at most the bound, read whole
    Missing,  // nothing by that name (or a folder on the way is missing)
    Damaged,  // anything else: not a regular file, beyond the bound, or unreadable
};

// The file's bytes in text when it is a regular file of at most maxBytes. It is opened without
// blocking (a FIFO or a device never waits for a writer), never as a controlling terminal and never
// inherited by started programs; a file that grows past the bound while it is read is damaged too.
// text is empty unless the state is Read.
StoredFileState ReadStoredFile(const std::string& path, std::size_t maxBytes, std::string& text);

}  // namespace platform
