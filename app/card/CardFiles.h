// Writing files on the card so that none is ever left half-written: each file is written beside
// its target under a temporary name, synced and renamed over the target. A set of files (the
// database) is replaced only when every new file is complete; the old files are moved aside
// first and put back when a replacement fails, so the folder holds the old set or the new one,
// never a mix. What an interrupted write leaves is finished or removed on the next connect.
// Everything acts through the card's file operations (CardFileSystem.h).
#pragma once

#include "app/card/CardFileSystem.h"
#include "app/card/CardJournal.h"
#include "app/card/CardVolume.h"

#include <boost/function.hpp>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

// Writes one file's contents to a stream; answers whether the stream is good afterwards.
typedef boost::function<bool(std::ostream&)> CFileWriter;

// Writes the folder's entry through a temporary file beside it that replaces it only when
// complete and synced; the contents are made in memory first (some FAT drivers refuse to grow a
// file after a write into its middle). False leaves the entry as it was and no temporary file.
bool WriteCardFile(const CCardFolder& folder, const std::string& name, const CFileWriter& write);

// Many files, each staged as WriteCardFile stages one, with durability in one pass: Stage writes
// every temporary file and makes them all durable together, their bytes and their names (each file
// and folder synced, or the whole file system once when there are many): all or none, as when one
// cannot be made none stays. What is staged goes with Discard, or with the batch, unless HandOver
// gave it to a commit record, whose settling puts it in place or takes it away. The folders stay
// open for the batch's life.
struct CCardFileJob {
    const CCardFolder* folder;
    std::string name;
    CFileWriter write;
};
class CCardFileBatch {
public:
    explicit CCardFileBatch(std::vector<CCardFileJob> jobs);
    ~CCardFileBatch();
    CCardFileBatch(const CCardFileBatch&) = delete;
    CCardFileBatch& operator=(const CCardFileBatch&) = delete;
    bool Stage();
    void Discard();
    // The staged files are no longer the batch's: a commit record names them, and whatever settles
    // that record puts them in place or takes them away.
    void HandOver();

private:
    std::vector<CCardFileJob> m_jobs;
    std::vector<std::string> m_temporaries;
    std::vector<bool> m_made;  // a temporary file of ours stands at the name
    bool m_few = false;        // synced one by one, kept open until all are written
    bool m_each = false;       // synced one by one
    bool m_staged = false;
};

// ReadCardFile for many files of the card, most in the same folders: the last folder stays open
// and each file is opened by its name in it. Folders are opened by the card's walk from its
// root, so nothing is read through a link in a folder's place.
class CCardFolderReader {
public:
    explicit CCardFolderReader(const CCardVolume& card) : m_card(card) {}
    CCardFolderReader(const CCardFolderReader&) = delete;
    CCardFolderReader& operator=(const CCardFolderReader&) = delete;
    // FILE_MISSING also where the folder is missing or a file (damage that reads as a missing
    // folder); FILE_FAILED where it is not the card's own or could not be opened.
    EFileRead Read(const std::string& path, CFileBytes& bytes, size_t maxBytes);

private:
    const CCardVolume& m_card;
    CCardFolder m_root;  // opened once, at the first read
    CCardFolder m_folder;
    std::string m_path;                                          // of the folder last asked for, with its "/"
    CCardVolume::EFolder m_found = CCardVolume::FOLDER_MISSING;  // what opening it answered
};

// Reading bytes in memory as a stream: the chunk readers seek at no cost.
class CMemoryReadBuffer : public std::streambuf {
public:
    CMemoryReadBuffer(const char* data, size_t size);

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
};

// A file read whole into memory, read as a stream.
class CCardFileInput : public std::istream {
public:
    CCardFileInput();
    // A file off the card, by its path.
    bool Open(const std::string& path, size_t maxBytes);
    // A file of the card by its name in an open folder (a link there followed).
    EFileRead Open(const CCardFolder& folder, const std::string& name, size_t maxBytes);

private:
    bool Take();

    CFileBytes m_bytes;
    std::unique_ptr<CMemoryReadBuffer> m_buffer;
};

class CCardFileSet {
public:
    // Whether bytes are a file that the set's writer could have written at the name: a journal
    // holding any other new file is never played.
    typedef cardjournal::CFileCheck CFileCheck;
    typedef cardjournal::CStagedFile CStagedFile;

    struct CEntry {
        std::string name;  // file name in the folder
        CFileWriter write;
    };

    // How a replacement ended.
    enum EOutcome : int {
        // The folder holds the old set, whole, and nothing that would change it.
        KEPT_OLD,
        // The new set is decided but not yet in place: what the folder keeps beside it (the mark of
        // a complete set, or the journal) has the next connect or save finish it. Until then the
        // folder may hold the old set or part of each.
        FINISH_LATER,
        // The new set is in place, whole; what the write left beside it goes at the next connect or
        // save.
        REPLACED
    };

    // A replacement made ready before anything is written: every new file's bytes made in
    // memory and compared with the folder's, so that what changes, and the room that takes,
    // is known first. Then Replace or ReplaceEach writes it.
    class CUpdate {
    public:
        CUpdate();
        ~CUpdate();
        CUpdate(const CUpdate&) = delete;
        CUpdate& operator=(const CUpdate&) = delete;

        // Makes every entry's bytes; false when one cannot be made. A file that already holds
        // exactly its new bytes is left out, its mode too. A folder that is not open yet (one
        // still to be made) holds none.
        bool Prepare(const CCardFolder& folder, const std::vector<CEntry>& entries);
        // Files of the card staged beside their targets (durable, data and names) before the
        // replacement commits: its commit record (the mark or the journal's list) names them, and
        // the replacement puts them in place once the new set stands, before the record ends. Their
        // folders are opened through the card.
        void SetStagedFiles(const CCardVolume& card, std::vector<CStagedFile> staged);
        // The files that change, in their order, and the bytes of each new copy.
        const std::vector<std::string>& GetChangedNames() const { return m_names; }
        std::vector<int64_t> GetChangedSizes() const;
        // The sizes of those that ReplaceEach cannot write over in place (the file there is not
        // the folder's own regular file of the new size), and so writes beside their names.
        std::vector<int64_t> GetBesideSizes() const;
        // The bytes of the journal that ReplaceEach writes before it replaces the first file: the
        // new copies packed; -1 when they cannot be packed. Packed once, when first asked.
        int64_t GetJournalSize() const;
        // The bytes of the mark that Replace writes once the new copies are complete.
        int64_t GetMarkSize() const;
        // The changed files as one set, all or none, through their new copies and the mark that
        // they are complete (written beside its name and renamed to it once the copies' names are
        // on the card: a mark stands only whole), which names them and the staged files; once the
        // new set stands, the staged files are put in place, then the old copies and the mark go.
        EOutcome Replace(const CCardFolder& folder) const;
        // Whether the last Replace kept the old set because the card had no room for the new
        // copies, however much room it told: ReplaceEach may still fit.
        bool RanOutOfRoom() const { return m_outOfRoom; }
        // The error that made the last Replace keep the old set (0 when none).
        int GetReplaceError() const { return m_error; }
        // The changed files one at a time, for a card without room for the whole new set: every
        // old file read first (never through a link: a link there is kept as a link), then the
        // journal of the new files written and synced and marked playing, then each new file
        // written over the old one in place where it has the same size (else beside its name,
        // synced and renamed over it), then the staged files put in place, and the journal ended. A
        // stop anywhere after the journal is whole leaves the next connect to play it through. When
        // a step fails, the files already changed get their old entries back the same way, the last
        // first, and the journal goes; should putting one back fail, that stops there and the
        // journal stays.
        EOutcome ReplaceEach(const CCardFolder& folder) const;

    private:
        struct CContents;
        // The changed files as the mark names them.
        std::vector<cardjournal::CMarkedFile> MarkedFiles() const;
        // The staged files renamed over their targets and their folders synced.
        bool PutStagedFilesInPlace() const;

        std::vector<std::string> m_names;
        std::vector<std::unique_ptr<CContents>> m_contents;
        std::vector<bool> m_inPlace;  // whether each changed file can be written in place
        const CCardVolume* m_card = nullptr;
        std::vector<CStagedFile> m_staged;
        mutable bool m_outOfRoom = false;
        mutable int m_error = 0;
        mutable bool m_packed = false;
        mutable bool m_packable = false;
    };

    // Replaces the named files of the folder with the written ones, all or none (Recover, then
    // CUpdate's Prepare and Replace). False when the folder still holds the old set.
    static bool Replace(const CCardFolder& folder, const std::vector<CEntry>& entries);
    // Finishes a replacement that was interrupted once its new set was decided (all new copies
    // complete and marked, or a whole journal written), else takes its new files away and puts its
    // old ones back; the folder then holds one whole set. Only the copies the mark names, as the
    // folder's own regular files holding the bytes it names, count as new (a mark of an earlier
    // release names none: every file of the set counts where check takes it): anything else means
    // the new set is not complete. A journal that is cut or damaged before it was begun, names
    // another file or finds a file that is neither its old nor its new bytes (written since by
    // another program) is never played, and goes. False when a step failed, or something could not
    // be looked at or read: the folder keeps every file, and the mark or the journal, for the next
    // attempt; and for a record this build does not know, or one damaged where it decides the card,
    // which is left as it is.
    // A journal is played as CardJournal.h says, only when check takes each of its new files.
    // The new set finished, the staged files its record names are put in place through the card
    // before the record goes (without the card, a record that names any stays).
    static bool Recover(const CCardFolder& folder, const std::vector<std::string>& names,
                        const CFileCheck& check = CFileCheck(), const CCardVolume* card = nullptr);
    // Whether the folder still holds what an interrupted replacement left (the mark, a new or an
    // old copy, a journal beside a set that is not whole as it stands, its staged files still
    // staged), or something that cannot be looked at: its set is not whole until recovered.
    static bool HasLeftovers(const CCardFolder& folder, const std::vector<std::string>& names,
                             const CFileCheck& check = CFileCheck(), const CCardVolume* card = nullptr);
    // Whether a file can take the place of each name: none of them is a folder with entries (an
    // empty folder, a link or a file there is replaced, never followed), and each could be
    // looked at.
    static bool CanReplace(const CCardFolder& folder, const std::vector<std::string>& names);

    // Names of a file's new and old copies, of the mark that all new copies are complete and of
    // the journal of a replacement one file at a time.
    static std::string NewName(const std::string& name);
    static std::string OldName(const std::string& name);
    static const std::string& CompleteMarkName();
    static const std::string& JournalName();
};
