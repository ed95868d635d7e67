// The commit records of a set of files replaced together (the database): the journal of a set
// replaced one file at a time, and the mark of a whole new set written beside the old one. Each
// also names the set's companions: files that the same save staged beside their targets (the icon
// files), which are put in place by whatever finishes the new set, so that a stop anywhere leaves
// the old set with the old companions or the new set with the new ones.
//
// The journal (NEWSET.JNL beside the set): for each changed file its name, what stood there before
// and its new bytes, packed. It is written whole and synced before the first file changes, so a stop
// anywhere after that leaves the next connect what it takes to finish the set, with no room needed
// beyond the journal: a file of the same size is written over in place.
//
// Its states, kept in a small block of its own near its start and changed in place:
// - written: whole on the card, no file touched yet. Played only while every file holds its old
//   or new bytes; a file another program wrote since keeps the set in place, and the journal goes.
// - playing: files are being replaced (one may be cut in the middle of its write). Played whatever
//   the files hold: the user asked for that save, and only the journal's set is whole.
// - done: its set settled, every file holding its new bytes and every companion in place (or, after
//   a failed save, the old files put back): never played, only taken away. A journal is marked done,
//   synced, before its removal, so that a removal that never reaches the card leaves nothing to play.
#pragma once

#include "app/card/CardFileSystem.h"
#include "app/card/CardVolume.h"

#include <boost/function.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cardjournal {

// Whether bytes are a file that the set's writer could have written at the name: a file of the set,
// or a companion by its path from the card's root (which begins with "/").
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

// A file staged beside its target by the save that writes the set: whole and durable (its bytes and
// its name) at GetNewFileName of the target's name before the set's commit record names it. Whatever
// finishes the new set renames it over its target; where the old set stays it goes, as every staged
// file goes that no commit record names.
struct CCompanion {
    std::string path;    // the target's, from the card's root: "/CORVANE/QM/DB/000/0001.Q3I"
    CFingerprint fresh;  // of the staged bytes
};

// Puts each staged companion in its target's place, then syncs the folders it renamed in. Where check
// is given (a record met at a connect, which may be another program's), a staged file that is not
// there (in place already), or is not the folder's own regular file holding the bytes the record
// names and that check takes, is passed over; without it (the save that staged them) each is renamed.
// A companion whose folder is missing or not the card's own is passed over. False when a step failed
// or something could not be looked at or read: the record then stays.
bool PublishCompanions(const CCardVolume& card, const std::vector<CCompanion>& companions, const CFileCheck* check);
// Whether a companion's staged file still stands (or cannot be looked at): its record is not settled.
bool AreCompanionsStaged(const CCardVolume& card, const std::vector<CCompanion>& companions);

// The mark of a complete new set (NEWSET.OK beside it): no bytes for a set without companions, else
// the companions it names.
std::string MakeMark(const std::vector<CCompanion>& companions);
// The bytes of that mark.
int64_t MarkSize(const std::vector<CCompanion>& companions);
// The companions a mark names: none for an empty mark, and none for one that is not a mark of ours
// (another program's, or damaged), which answers false.
bool ReadMark(const CFileBytes& bytes, std::vector<CCompanion>& companions);

// A changed file as the journal takes it.
struct CJournalFile {
    const std::string* name;
    CFingerprint old;
    CFingerprint fresh;
    const std::string* packed;
};

// Packs a file's bytes for the journal; false when they cannot be packed.
bool Pack(const char* data, size_t size, std::string& packed);

// Writes the journal of the files and the companions in its state written, synced with its folder.
// written tells whether all its bytes were written (a journal cut in its write is never played),
// made whether its entry was made. False when a step failed. A journal without companions is laid
// out in version 2, which earlier releases play too.
bool WriteJournal(const CCardFolder& folder, const std::vector<CJournalFile>& files,
                  const std::vector<CCompanion>& companions, bool& made, bool& written);
// The bytes of a journal of these files, packed as given, and these companions.
int64_t JournalSize(const std::vector<size_t>& nameSizes, const std::vector<size_t>& packedSizes,
                    const std::vector<CCompanion>& companions);
// Has the journal say playing, synced: from here on the next connect plays it whatever the files
// hold. False when that could not be written (the journal may then be in either state, or damaged
// and never played).
bool MarkPlaying(const CCardFolder& folder, int version);
// The layout version WriteJournal writes a journal with these companions in, which MarkPlaying keeps.
int JournalVersion(const std::vector<CCompanion>& companions);

// How ending a journal went.
enum EJournalEnd {
    JOURNAL_MAY_COME_BACK,  // neither marked done nor its removal synced: it may be played again
    JOURNAL_ENDED,          // ended for good (marked done, or its removal synced), but still in the folder
    JOURNAL_GONE            // ended for good and gone from the folder
};
// Ends the folder's journal: marked done when markDone (for a journal that is whole), then removed
// and the folder synced.
EJournalEnd EndJournal(const CCardFolder& folder, bool markDone);

// Plays the folder's journal through (see the states above), each file that does not hold its
// new bytes written as WriteSetFile writes it, then its companions put in place, then the journal
// ends (EndJournal). A journal whose every file already holds its new bytes has only its companions
// put in place. A journal that is not whole, names a file that is not one of names, holds a new file
// that check refuses, is marked done, or that is still marked written and finds a file another
// program changed or took away since, is never played, and goes (its companions then go with every
// staged file no record names). False when something failed or could not be looked at or read, or a
// journal that names companions is met without the card: the journal stays for the next attempt.
bool PlayJournal(const CCardFolder& folder, const std::vector<std::string>& names, const CFileCheck& check,
                 const CCardVolume* card);
// Whether a journal (a file at its name) stands in the folder, or cannot be looked at.
bool HasJournal(const CCardFolder& folder);
// Whether the set is whole beside the journal as the files stand: one that PlayJournal would never
// play leaves the set as the files hold it, and one it would play finds every file still holding
// its old bytes (nothing touched yet), or every file its new bytes and no companion still staged. A
// card that cannot play it is then read as it is.
bool IsSetWholeBesideJournal(const CCardFolder& folder, const std::vector<std::string>& names, const CFileCheck& check,
                             const CCardVolume* card);

}  // namespace cardjournal
