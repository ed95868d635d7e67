// The commit records of a set of files replaced together (the database): the journal of a set
// replaced one file at a time, and the mark of a whole new set written beside the old one. Each
// also names the files that the same save staged beside their targets (the icon files), which are
// put in place by whatever finishes the new set, so that a stop anywhere leaves the old set with the
// old staged files' targets or the new set with the new ones.
//
// The journal (NEWSET.JNL beside the set): for each changed file its name, what stood there before
// and its new bytes, packed. It is written whole and synced before the first file changes, so a stop
// anywhere after that leaves the next connect what it takes to finish the set, with no room needed
// beyond the journal: a file of the same size is written over in place. It is laid out as every
// earlier release lays out and plays one (version 2); the staged files it decides are named by a
// list of their own beside it (NEWSET.STG), made durable before the journal and tied to it by the
// journal's CRC, so that a release that knows no list plays the journal whole and only leaves the
// titles behind. (Version 3, which named them inside the journal, is still played.)
//
// Its states, kept in a small block of its own near its start and changed in place:
// - written: whole on the card, no file touched yet. Played only while every file holds its old
//   or new bytes; a file another program wrote since keeps the set in place, and the journal goes.
// - playing: files are being replaced (one may be cut in the middle of its write). Played whatever
//   the files hold: the user asked for that save, and only the journal's set is whole.
// - done: its set settled, every file holding its new bytes and every staged file in place (or,
//   after a failed save, the old files put back): never played, only taken away. A journal is marked
//   done, synced, before its removal, so that a removal that never reaches the card leaves nothing
//   to play.
//
// A record whose magic is ours but whose version this build does not know is neither played nor
// removed: the card it lies on is not read, and the record waits for a build that knows it. A
// record of a known version that is damaged where it decides the card (a journal marked playing, a
// list beside it, a mark once no new copy is left to tell the old set by) keeps the card unread too.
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
// or a staged file's target by its path from the card's root (which begins with "/").
typedef boost::function<bool(const std::string& name, const char* data, size_t size)> CFileCheck;

// The journal's name beside the set, and that of the list of its staged files.
const std::string& JournalName();
const std::string& StagedListName();

// What stands at a file's name, as the records keep it.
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

// What stands at the name now (a link not followed: its own text); false when it cannot be looked
// at or read.
bool FingerprintAt(const CCardFolder& folder, const std::string& name, CFingerprint& print);

enum EJournalState { JOURNAL_WRITTEN, JOURNAL_PLAYING, JOURNAL_DONE };

// A file staged beside its target by the save that writes the set: whole and durable (its bytes and
// its name) at GetNewFileName of the target's name before the set's commit record names it. Whatever
// finishes the new set renames it over its target; where the old set stays it goes, as every staged
// file goes that no commit record names.
struct CStagedFile {
    std::string path;    // the target's, from the card's root: "/CORVANE/QM/DB/000/0001.Q3I"
    CFingerprint fresh;  // of the staged bytes
};

// Puts each staged file in its target's place, then syncs the folder of every file named (renamed
// now or by an earlier attempt), so that the record that names them may end. Where check is given (a
// record met at a connect, which may be another program's), a staged file that is not there (in
// place already), is not the folder's own regular file holding the bytes the record names and that
// check takes, or lies where no file can ever be put (a folder that is missing or not the card's
// own, a name too long, a folder at the target) is passed over; without it (the save that staged
// them) each must be renamed. False when a step failed or something could not be opened, looked at
// or read: the record then stays.
bool PutStagedFilesInPlace(const CCardVolume& card, const std::vector<CStagedFile>& files, const CFileCheck* check);
// Whether PutStagedFilesInPlace would still put one of them in place, or that cannot be told: the
// record is not settled.
bool AreStagedFilesWaiting(const CCardVolume& card, const std::vector<CStagedFile>& files, const CFileCheck& check);

// --- the mark of a whole new set (NEWSET.OK beside it) ---

// A new copy the mark names: the file's name in the set's folder and its new bytes.
struct CMarkedFile {
    std::string name;
    CFingerprint fresh;
};

// The mark naming the set's new copies and the staged files.
std::string MakeMark(const std::vector<CMarkedFile>& files, const std::vector<CStagedFile>& staged);
int64_t MarkSize(const std::vector<CMarkedFile>& files, const std::vector<CStagedFile>& staged);

enum EMarkRead {
    MARK_NAMES_FILES,  // ours, naming its new copies and staged files
    MARK_OF_OLD,       // an earlier release's, naming no new copy (empty, or naming staged files
                       // only), or another program's (whole, but not laid out as ours): every file
                       // of the set counts
    MARK_DAMAGED,      // ours, of a known version, whose CRC fails: it names nothing that can be trusted
    MARK_UNKNOWN       // ours, of a version this build does not know
};
struct CMark {
    std::vector<CMarkedFile> files;
    std::vector<CStagedFile> staged;
};
EMarkRead ReadMark(const CFileBytes& bytes, CMark& mark);

// --- the journal ---

// A changed file as the journal takes it.
struct CJournalFile {
    const std::string* name;
    CFingerprint old;
    CFingerprint fresh;
    const std::string* packed;
};

// Packs a file's bytes for the journal; false when they cannot be packed.
bool Pack(const char* data, size_t size, std::string& packed);

// Writes the journal of the files in its state written, synced with its folder; with staged files,
// their list first, synced with the folder too. written tells whether all the journal's bytes were
// written (a journal cut in its write is never played), made whether its entry was made. False when
// a step failed; a list whose journal was never made is taken away.
bool WriteJournal(const CCardFolder& folder, const std::vector<CJournalFile>& files,
                  const std::vector<CStagedFile>& staged, bool& made, bool& written);
// The bytes of a journal of these files, packed as given, and of the list of these staged files.
int64_t JournalSize(const std::vector<size_t>& nameSizes, const std::vector<size_t>& packedSizes,
                    const std::vector<CStagedFile>& staged);
// Has the journal say playing, synced: from here on the next connect plays it whatever the files
// hold. False when that could not be written (the journal may then be in either state, or damaged
// and never played).
bool MarkPlaying(const CCardFolder& folder);

// How ending a journal went.
enum EJournalEnd {
    JOURNAL_MAY_COME_BACK,  // neither marked done nor its removal synced: it may be played again
    JOURNAL_ENDED,          // ended for good (marked done, or its removal synced), but still in the folder
    JOURNAL_GONE            // ended for good and gone from the folder
};
// Ends the folder's journal: marked done when markDone (for a journal that is whole), then removed
// and the folder synced; its list of staged files goes after it.
EJournalEnd EndJournal(const CCardFolder& folder, bool markDone);

// Plays the folder's journal through (see the states above), each file that does not hold its
// new bytes written as WriteSetFile writes it, then the folder synced and its staged files put in
// place, then the journal ends (EndJournal). A journal whose every file already holds its new bytes
// has only the rest done. A journal that is not whole but was never begun (cut, damaged, naming a
// file that is not one of names, holding a new file that check refuses, marked done, or still
// marked written and finding a file another program changed or took away since) is never played,
// and goes with its list (its staged files then go with every staged file no record names). False
// when something failed or could not be looked at or read, for a record this build does not know or
// one damaged where it decides the card, and for a journal that names staged files met without the
// card: the journal stays.
bool PlayJournal(const CCardFolder& folder, const std::vector<std::string>& names, const CFileCheck& check,
                 const CCardVolume* card);
// Whether a journal (a file at its name) stands in the folder, or cannot be looked at.
bool HasJournal(const CCardFolder& folder);
// Whether the set is whole beside the journal as the files stand: one that PlayJournal would never
// play leaves the set as the files hold it, and one it would play finds every file still holding
// its old bytes (nothing touched yet), or every file its new bytes and no staged file waiting. A
// card that cannot play it is then read as it is. False for a record this build does not know or
// that keeps the card unread.
bool IsSetWholeBesideJournal(const CCardFolder& folder, const std::vector<std::string>& names, const CFileCheck& check,
                             const CCardVolume* card);
// Whether a list of staged files stands that this build cannot read (of a later version, or that
// cannot be read): it may decide the card, which is not read meanwhile.
bool IsListUnknown(const CCardFolder& folder);
// Takes away a list of staged files that no journal stands beside (its journal ended, or was
// never written): it decides nothing. False when it could not be told or taken away.
bool TakeAwayStaleList(const CCardFolder& folder);

}  // namespace cardjournal
