// The journal of a set of files replaced one at a time (NEWSET.JNL beside the set): for each
// changed file its name, what stood there before and its new bytes, packed. It is written whole
// and synced before the first file changes, so a stop anywhere after that leaves the next connect
// what it takes to finish the set, with no room needed beyond the journal: a file of the same size
// is written over in place.
//
// Its states, kept in a small block of its own near its start and changed in place:
// - written: whole on the card, no file touched yet. Played only while every file holds its old
//   or new bytes; a file another program wrote since keeps the set in place, and the journal goes.
// - playing: files are being replaced (one may be cut in the middle of its write). Played whatever
//   the files hold: the user asked for that save, and only the journal's set is whole.
// - done: its set is settled, every file holding its new bytes (or, after a failed save, its old
//   ones put back): never played, only taken away. A journal is marked done, synced, before its
//   removal, so that a removal that never reaches the card leaves nothing to play.
#pragma once

#include "app/card/CardFileSystem.h"

#include <boost/function.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cardjournal {

// Whether bytes are a file that the set's writer could have written at the name.
typedef boost::function<bool(const std::string& name, const char* data, size_t size)> CFileCheck;

// The journal's name beside the set.
const std::string& JournalName();

// What stands at a file's name, as the journal keeps it.
enum EEntryKind : uint8_t { KIND_MISSING = 0, KIND_REGULAR = 1, KIND_LINK = 2, KIND_OTHER = 3 };

struct CFingerprint {
    uint8_t kind = KIND_MISSING;
    uint64_t size = 0;
    uint32_t crc = 0;

    bool operator==(const CFingerprint& other) const {
        return kind == other.kind && size == other.size && crc == other.crc;
    }
    bool operator!=(const CFingerprint& other) const { return !(*this == other); }
};

uint32_t Crc32(const void* data, size_t size);
CFingerprint FingerprintOf(uint8_t kind, const char* data, size_t size);

enum EJournalState { JOURNAL_WRITTEN, JOURNAL_PLAYING, JOURNAL_DONE };

// A changed file as the journal takes it.
struct CJournalFile {
    const std::string* name;
    CFingerprint old;
    CFingerprint fresh;
    const std::string* packed;
};

// Packs a file's bytes for the journal; false when they cannot be packed.
bool Pack(const char* data, size_t size, std::string& packed);
// The bytes of a journal of these files, packed as given.
int64_t JournalSize(const std::vector<size_t>& nameSizes, const std::vector<size_t>& packedSizes);

// Writes the journal of the files in its state written, synced with its folder. whole tells
// whether all its bytes were written (a journal cut in its write is never played), made whether
// its entry was made. False when a step failed.
bool WriteJournal(const CCardFolder& folder, const std::vector<CJournalFile>& files, bool& made, bool& whole);
// Has the journal say playing, synced: from here on the next connect plays it whatever the files
// hold. False when that could not be written (the journal may then be in either state, or damaged
// and never played).
bool MarkPlaying(const CCardFolder& folder);

// Ends the folder's journal: marked done when markDone (for a journal that is whole), then removed
// and the folder synced. Answers whether it has ended for good: marked done, or its removal synced.
// removed tells whether it is gone from the folder.
bool EndJournal(const CCardFolder& folder, bool markDone, bool& removed);

// Plays the folder's journal through (see the states above), each file that does not hold its
// new bytes written as WriteSetFile writes it, then the journal ends (EndJournal). A journal that
// is not whole, names a file that is not one of names, holds a new file that check refuses, is
// marked done or finds every file already new, or that is still marked written and finds a file
// another program changed or took away since, is never played, and goes. False when something
// failed or could not be looked at or read: the journal stays for the next attempt.
bool PlayJournal(const CCardFolder& folder, const std::vector<std::string>& names, const CFileCheck& check);
// Whether a journal (a file at its name) stands in the folder, or cannot be looked at.
bool HasJournal(const CCardFolder& folder);
// Whether the set is whole beside the journal as the files stand: one that PlayJournal would never
// play leaves the set as the files hold it, and one it would play finds every file still holding
// its old bytes (nothing touched yet). A card that cannot play it is then read as it is.
bool IsSetWholeBesideJournal(const CCardFolder& folder, const std::vector<std::string>& names, const CFileCheck& check);

}  // namespace cardjournal
