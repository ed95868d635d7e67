// The card document's long operations on songs: importing files into free slots, exporting songs
// to a folder of the computer and deleting songs, with what storing new songs shares with CD
// ripping. The one-file work is the transfers'; this is the run around it: the checks before
// anything is touched, the database written before and after, progress, and a card that goes
// while the run waits.
#include "app/card/CardDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/card/AppServices.h"
#include "app/card/AudioTransfer.h"
#include "app/card/DatabaseStore.h"
#include "app/card/DocumentModel.h"
#include "app/card/Domain.h"
#include "app/card/IconFiles.h"
#include "app/card/MessageTable.h"
#include "app/card/ModalManager.h"
#include "app/card/PendingFiles.h"
#include "app/card/SongFiles.h"
#include "general_tools/CharacterCodeConverter.h"
#include "general_tools/Files.h"
#include "general_tools/Paths.h"
#include "general_tools/Profile.h"
#include "general_tools/StringFunctions.h"
#include "platform/system/EndHold.h"

namespace {

const char kExportFolderKey[] = "ExportDialog/InitialDirectory";
const char kExportCaption[] = "Export Directory";
const char kSpaceProbeTitle[] = "dummy";  // only the probe's volume matters

void ShowMessage(int id) { CModalManager::GetInstance().ShowMessageById(id); }

// "File %02d/%02d" of the file's 0-based index.
std::string FileCounter(size_t index, size_t count) {
    return GT::FormatString("File %02d/%02d", static_cast<int>(index + 1), static_cast<int>(count));
}

// The size of a file that a copy moves; nothing when it cannot be read.
void AddFileSize(const std::string& path, std::vector<int64_t>& sizes) {
    int64_t size = 0;
    if (GT::GetFileSize(path, size)) sizes.push_back(size);
}

// A file name in the system's ANSI code page as UTF-8.
std::string AnsiToUtf8(const std::string& text) {
    GT::ICharacterCodeConverter& converter = GT::GetCharacterCodeConverter();
    return converter.ToUtf8(converter.FromAnsi(text));
}

// A file that is there and is no regular file (a link followed); looked at, never opened. A file
// that is not there fails at its turn, as one that cannot be read.
bool IsOtherThanAFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// A card file's name in the slot's folder: "%04d" of the slot and the extension.
std::string SlotFileName(int slot, const std::string& extension) { return GT::FormatString("%04d", slot) + extension; }

}  // namespace

// --- a run's hold on its card ---

CDocX::CCardRun::CCardRun(CDocX& document)
    : m_document(document),
      m_connection(document.m_volume.GetConnection()),
      m_outerPin(document.m_volume.Pin(m_connection)) {}

CDocX::CCardRun::~CCardRun() { m_document.m_volume.Pin(m_outerPin); }

bool CDocX::CCardRun::IsCardThere() const {
    return m_document.IsConnected() && m_document.m_volume.GetConnection() == m_connection
           && !m_document.m_volume.WasRemoved();
}

bool CDocX::CCardRun::CheckCard() {
    if (IsCardThere()) return true;
    if (!m_told) ShowMessage(MSG_UNIT_NOT_FOUND);
    m_told = true;
    return false;
}

bool CDocX::CCardRun::WriteDatabase(bool result) {
    if (!CheckCard()) return false;
    return m_document.WriteToUnit() && result;
}

// --- shared with ripping ---

bool CDocX::CountsAlbumsAndArtists(int tab) { return tab != LIST_RHYTHM && tab != LIST_USER; }

bool CDocX::CheckAlbumArtistLimitOfNewSongs(int tab, const std::vector<std::string>& albums,
                                            const std::vector<std::string>& artists) const {
    return !CountsAlbumsAndArtists(tab) || CheckAlbumArtistLimit(albums, artists, {}, {});
}

int CDocX::CheckSongSpace(const std::vector<int64_t>& audioSizes, size_t songCount) const {
    std::vector<int64_t> sizes = audioSizes;
    sizes.insert(sizes.end(), songCount, CIconFileStore::GetIconFileSize());
    // A save writes the whole new set beside the old one before it replaces it.
    const std::vector<int64_t> database = CDatabaseStore::GetDatabaseFileSizes();
    sizes.insert(sizes.end(), database.begin(), database.end());
    return CheckFreeSpace(GetDatabasePath() + kSpaceProbeTitle + CDomain::GetInstance().GetWaveExtension(), sizes);
}

CSongX* CDocX::FillNewSong(int slot, const std::string& destination) {
    CSongX* song = GetSong(slot).get();
    if (song == nullptr) return nullptr;
    song->SetPathFromFullPath(destination);
    song->SetFileType(GetSongFileType(song->GetPath()));
    song->ReadFileInformation(destination);
    return song;
}

bool CDocX::CanPlaceNewSongs(const std::vector<std::string>& extensions) const {
    if (!IsConnected()) return false;
    const CSongFiles files(*this, GetCardDrive());
    const std::string& icon = CDomain::GetInstance().GetIconExtension();
    const std::vector<int> slots = PeekFreeSlots(extensions.size());
    std::set<std::string> folders;
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string folder = GetDatabasePath() + GT::FormatString("%03d/", slots[i] / 100);
        CCardFolder handle;
        if (folders.insert(folder).second && m_volume.OpenFolder(folder, handle) == CCardVolume::FOLDER_FILE)
            return false;
        for (const std::string& extension : {extensions[i], icon})
            if (files.IsAnotherSongsFile(folder + SlotFileName(slots[i], extension), slots[i])) return false;
    }
    return true;
}

void CDocX::AddNewSong(CSongX* song, int tab) {
    AddToCategory(song, tab);
    MarkChanged(song);
    SetModified(1);
}

namespace {

// What stands in a song folder, for a run that lists the files it is about to write there.
struct CFolderEntries {
    CCardVolume::EFolder found = CCardVolume::FOLDER_MISSING;
    CCardFolder handle;
    bool listed = false;
    std::unordered_set<std::string> names;  // upper-cased: FAT takes every spelling for one file

    // Whether the folder may hold the name in any spelling: listed there, or (where it could not be
    // listed) not known to be missing.
    bool MayHold(const std::string& name) const {
        if (found != CCardVolume::FOLDER_OPEN) return false;
        if (listed) return names.count(GT::ToUpper(name)) != 0;
        struct stat info {};
        return GetCardFileSystem().Look(handle, name, info) != CCardFileSystem::ENTRY_MISSING;
    }
};

// Lists the open folder's names once, rather than looking at each file it may hold.
void ListEntries(CFolderEntries& entries) {
    std::vector<CCardFileSystem::CListed> listed;
    entries.listed = GetCardFileSystem().List(entries.handle, listed);
    for (const CCardFileSystem::CListed& entry : listed) entries.names.insert(GT::ToUpper(entry.name));
}

}  // namespace

bool CDocX::RecordNewSongFiles(const std::vector<std::string>& extensions) {
    if (!IsConnected()) return false;
    const std::string& icon = CDomain::GetInstance().GetIconExtension();
    const std::string drive = GetCardDrive();
    const std::vector<int> slots = PeekFreeSlots(extensions.size());
    std::map<std::string, CFolderEntries> folders;
    std::vector<std::string> paths;
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string folder = GetDatabasePath() + GT::FormatString("%03d/", slots[i] / 100);
        auto found = folders.find(folder);
        if (found == folders.end()) {
            found = folders.emplace(folder, CFolderEntries()).first;
            CFolderEntries& entries = found->second;
            entries.found = m_volume.OpenFolder(folder, entries.handle);
            if (entries.found == CCardVolume::FOLDER_OPEN) ListEntries(entries);
        }
        // Nothing is ever written in a folder that is not the card's own; one that could not be
        // opened tells nothing of what it holds, and the run writes nothing.
        if (found->second.found == CCardVolume::FOLDER_REFUSED) continue;
        if (found->second.found == CCardVolume::FOLDER_FAILED) return false;
        for (const std::string& extension : {extensions[i], icon}) {
            // A file that stands there already is not the run's: a file of the card imported in
            // its own slot, or one that the run writes over.
            const std::string name = SlotFileName(slots[i], extension);
            if (!found->second.MayHold(name)) paths.push_back((folder + name).substr(drive.size()));
        }
    }
    return CPendingFiles::Add(m_volume, paths);
}

// --- import ---

bool CDocX::EncodesOnImport(const std::string& source) const { return m_saveMemory && IsWaveOrAiff(source); }

std::string CDocX::GetImportExtension(const std::string& source) const {
    CDomain& domain = CDomain::GetInstance();
    if (EncodesOnImport(source)) return domain.GetVoxaExtension();
    if (GetSongFileType(source) == kSongFileAiff) return domain.GetWaveExtension();
    return GT::CPathParts(source, '/').extension;
}

std::vector<int> CDocX::PeekFreeSlots(size_t count) const {
    std::vector<int> slots;
    for (size_t i = 0; i < m_slots.size() && slots.size() < count; ++i)
        if (m_slots[i] && !m_slots[i]->IsUsed()) slots.push_back(static_cast<int>(i));
    for (int slot = GetSlotCount(); slot < MAX_SONGS && slots.size() < count; ++slot) slots.push_back(slot);
    return slots;
}

bool CDocX::WouldOverwriteALaterSource(const std::vector<std::string>& sources,
                                       const std::vector<std::string>& extensions) const {
    // Each source file's last place in the list, by its identity and by its spelling: through FUSE
    // a FAT card gives each spelling of one file an identity of its own.
    std::map<GT::CFileIdentity, size_t> lastByIdentity;
    std::unordered_map<std::string, size_t> lastBySpelling;
    for (size_t i = 0; i < sources.size(); ++i) {
        GT::CFileIdentity identity;
        if (GT::GetFileIdentity(sources[i], identity)) lastByIdentity[identity] = i;
        lastBySpelling[SpellingKey(sources[i])] = i;
    }
    const std::vector<int> slots = PeekFreeSlots(sources.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        const int slot = slots[i];
        const std::string destination =
            GetDatabasePath() + GT::FormatString("%03d/", slot / 100) + SlotFileName(slot, extensions[i]);
        const auto spelt = lastBySpelling.find(SpellingKey(destination));
        if (spelt != lastBySpelling.end() && spelt->second > i) return true;
        GT::CFileIdentity identity;
        if (!GT::GetFileIdentity(destination, identity)) continue;
        const auto found = lastByIdentity.find(identity);
        if (found != lastByIdentity.end() && found->second > i) return true;
    }
    return false;
}

bool CDocX::Import() {
    std::vector<std::string> sources;
    if (CModalManager::GetInstance().ChooseSongFiles(sources) != AModalManager::CHOSEN) return true;
    return ImportFiles(sources);
}

bool CDocX::CheckAlbumArtistLimitOfFiles(const std::vector<std::string>& sources) const {
    std::vector<std::string> albums, artists;
    for (const std::string& source : sources) {
        CSongX song;
        song.ReadFileInformation(source);
        albums.push_back(song.GetAlbum());
        artists.push_back(song.GetArtist());
    }
    return CheckAlbumArtistLimit(albums, artists, {}, {});
}

bool CDocX::CheckImportSpace(const std::vector<std::string>& sources) const {
    CAudioTransfer transfer(m_volume);
    std::vector<int64_t> sizes;
    for (const std::string& source : sources) {
        if (EncodesOnImport(source))
            sizes.push_back(static_cast<int64_t>(transfer.EstimateImportSize(source)));
        else if (GetSongFileType(source) == kSongFileAiff)
            sizes.push_back(static_cast<int64_t>(transfer.EstimateConvertedSize(source)));
        else
            AddFileSize(source, sizes);
    }
    switch (CheckSongSpace(sizes, sources.size())) {
        case SPACE_FITS:
            return true;
        case SPACE_SHORT:
            ShowMessage(MSG_CARD_FULL);
            return false;
        default:
            ShowMessage(MSG_IMPORT_FAILED);
            return false;
    }
}

bool CDocX::ImportFiles(const std::vector<std::string>& sources) {
    if (!IsConnected()) return false;
    // What the run stores is fixed when it starts, whatever the menu and the tabs do meanwhile.
    const int tab = CDocumentModel::GetInstance().GetShownTab();
    const size_t count = sources.size();
    if (count > static_cast<size_t>(MAX_SONGS) || !CanAdd(static_cast<int>(count))) {
        ShowMessage(MSG_TOO_MANY_SONGS);
        return false;
    }
    // Every later check reads the files: one that is no regular file (a FIFO would hold the open
    // until a writer came, a device or a folder reads as nothing) is refused before any is opened.
    if (std::any_of(sources.begin(), sources.end(), IsOtherThanAFile)) {
        ShowMessage(MSG_UNSUPPORTED_FORMAT);
        return false;
    }
    if (CountsAlbumsAndArtists(tab) && !CheckAlbumArtistLimitOfFiles(sources)) {
        ShowMessage(MSG_TOO_MANY_NAMES);
        return false;
    }
    // A file too long for one Voxa file would fail only after a long encoding (and its room
    // cannot be told): refused before anything is written.
    CAudioTransfer transfer(m_volume);
    const auto tooLongToEncode = [this, &transfer](const std::string& source) {
        return EncodesOnImport(source) && transfer.IsTooLongToEncode(source);
    };
    if (std::any_of(sources.begin(), sources.end(), tooLongToEncode)) {
        ShowMessage(MSG_UNSUPPORTED_FORMAT);
        return false;
    }
    if (!CheckImportSpace(sources)) return false;
    // A Voxa file passes the extension test, but no transfer takes it: refused before anything
    // is written rather than after the files before it.
    if (!AreAllImportable(sources) || std::any_of(sources.begin(), sources.end(), IsVoxaFile)) {
        ShowMessage(MSG_UNSUPPORTED_FORMAT);
        return false;
    }
    std::vector<bool> encodes;
    std::vector<std::string> extensions;
    for (const std::string& source : sources) {
        encodes.push_back(EncodesOnImport(source));
        extensions.push_back(GetImportExtension(source));
    }
    // Neither may a new song's file be one that the database names for another song (written
    // over, or deleted when its import fails), nor stand where a file takes a folder's place.
    if (WouldOverwriteALaterSource(sources, extensions) || !CanPlaceNewSongs(extensions)) {
        ShowMessage(MSG_IMPORT_FAILED);
        return false;
    }

    CCardRun run(*this);
    // A card removed while the write's message was open is told of too.
    if (!WriteToUnit()) {
        run.CheckCard();
        return false;
    }
    // The new songs' files are listed before the first is written: should their database never
    // be written, the next connect takes them away.
    if (!RecordNewSongFiles(extensions)) {
        if (run.CheckCard()) ShowMessage(MSG_IMPORT_FAILED);
        return false;
    }
    ClearAddedSongs();
    GT::IProgress& progress = GetProgressBar();
    progress.SetTitle(GetTextCodeTable().GetText(MSG_NOW_IMPORTING));
    progress.SetCancelable(true);
    progress.Begin();
    progress.SetRange(static_cast<int>(count));
    bool result = true;
    for (size_t i = 0; i < count; ++i) {
        const std::string& source = sources[i];
        // Every progress call lets the removal notice through: the card is looked at after them.
        progress.SetMessage(FileCounter(i, count));
        if (encodes[i]) {
            progress.SetPos(0);
            progress.SetRange(CountProgressSteps(source));
        }
        if (!run.IsCardThere()) break;
        const int slot = AllocateSlot();
        if (slot < 0) {
            result = false;
            break;
        }
        const std::string destination = GetSongFolder(slot) + SlotFileName(slot, extensions[i]);
        // The transfer takes its partial destination away itself, and never a source that is
        // its own destination.
        const int answer = transfer.ImportFile(source, destination, encodes[i]);
        if (!run.IsCardThere()) break;
        if (answer == CAudioTransfer::FAILED) result = false;
        if (answer != CAudioTransfer::DONE) break;
        CSongX* song = FillNewSong(slot, destination);
        if (song == nullptr) {
            result = false;
            break;
        }
        if (song->GetTitle().empty()) song->SetTitle(AnsiToUtf8(GT::CPathParts(source, '/').title));
        AddNewSong(song, tab);
    }
    progress.End();
    return run.WriteDatabase(result);
}

// --- export ---

bool CDocX::ExportSongs(const std::vector<CSongX*>& songs) {
    std::vector<std::string> paths;
    for (const CSongX* song : songs)
        if (song != nullptr && song->IsUsed()) paths.push_back(song->GetFullPath());
    return ExportFiles(paths);
}

bool CDocX::ExportFiles(const std::vector<std::string>& cardPaths) {
    CModalManager& modal = CModalManager::GetInstance();
    GT::IProfile& profile = GT::GetProfile();
    std::string folder;
    if (modal.ChooseFolder(profile.GetString(kExportFolderKey, std::string()), kExportCaption, folder)
        != AModalManager::CHOSEN)
        return true;
    profile.WriteString(kExportFolderKey, folder);
    if (folder.empty() || folder.back() != '/') folder += "/";
    if (!IsConnected()) return false;
    if (IsOnCard(folder)) {
        ShowMessage(MSG_EXPORT_FAILED);
        return false;
    }

    CAudioTransfer transfer(m_volume);
    CDomain& domain = CDomain::GetInstance();
    std::vector<int64_t> sizes;
    for (const std::string& path : cardPaths) {
        if (IsVoxaFile(path))
            sizes.push_back(static_cast<int64_t>(transfer.GetExportedWaveSize(path)));
        else
            AddFileSize(path, sizes);
    }
    switch (CheckFreeSpace(folder + kSpaceProbeTitle + domain.GetWaveExtension(), sizes)) {
        case SPACE_FITS:
            break;
        case SPACE_SHORT:
            ShowMessage(MSG_DESTINATION_FULL);
            return false;
        default:
            ShowMessage(MSG_EXPORT_FAILED);
            return false;
    }

    // What exports that a kill stopped left in the folder (hidden, under the program's own mark)
    // goes; a file that a running export writes is held and stays.
    GT::RemoveStoredFileLeftoversIn(folder);
    // Nothing is written to the card; the run only stops reading from a card that went (or from
    // another one connected at its place).
    CCardRun run(*this);
    GT::IProgress& progress = GetProgressBar();
    progress.SetTitle(GetTextCodeTable().GetText(MSG_NOW_EXPORTING));
    progress.SetCancelable(true);
    progress.Begin();
    progress.SetRange(static_cast<int>(cardPaths.size()));
    bool result = true;
    bool cardGone = false;
    for (size_t i = 0; i < cardPaths.size() && !cardGone; ++i) {
        const std::string& source = cardPaths[i];
        progress.SetMessage(FileCounter(i, cardPaths.size()));
        const bool voxa = IsVoxaFile(source);
        const GT::CPathParts parts(source, '/');
        const std::string destination = folder + parts.title + (voxa ? domain.GetWaveExtension() : parts.extension);
        if (voxa) {
            progress.SetPos(0);
            progress.SetRange(CountProgressSteps(source));
        }
        cardGone = !run.IsCardThere();
        if (cardGone) break;
        if (transfer.FileExists(destination)) {
            const int answer = modal.AskYesNo(MSG_OVERWRITE);
            cardGone = !run.IsCardThere();
            if (cardGone || answer != AModalManager::ANSWER_YES) continue;
        }
        // On a failure or a cancel the transfer has taken away what it wrote, and only that: an
        // existing file that a cancel reached before any write stays.
        const int answer = transfer.ExportFile(source, destination, voxa);
        if (answer == CAudioTransfer::FAILED) {
            result = false;
            cardGone = !run.IsCardThere();
        }
        if (answer != CAudioTransfer::DONE) break;
    }
    progress.End();
    // Told only when the card's going cut the run short: a finished export stays finished.
    if (cardGone) run.CheckCard();
    return result && !cardGone;
}

// --- deletion ---

bool CDocX::DeleteSongs(const std::vector<CSongX*>& songs) {
    if (!IsConnected()) return false;
    // Slots, not records: a record goes with the card while a question is open.
    std::unordered_map<const CSongX*, int> slotOf;
    for (size_t i = 0; i < m_slots.size(); ++i) slotOf.emplace(m_slots[i].get(), static_cast<int>(i));
    std::vector<int> slots;
    for (const CSongX* song : songs) {
        const auto found = slotOf.find(song);
        slots.push_back(song != nullptr && found != slotOf.end() ? found->second : -1);
    }

    CCardRun run(*this);
    if (!WriteToUnit()) {
        run.CheckCard();
        return false;
    }
    // Every question is asked before anything changes.
    std::vector<int> chosen;
    std::set<int> asked;
    bool deleted = true;
    for (const int slot : slots) {
        if (!run.CheckCard()) return false;
        const CSongPointer song = GetSong(slot);
        if (!song) {
            deleted = false;
            break;
        }
        if (!song->IsUsed() || !asked.insert(slot).second) continue;  // named twice
        if (song->IsProtected()) {
            const int answer = CModalManager::GetInstance().AskYesNo(MSG_DELETE_PROTECTED);
            if (!run.CheckCard()) return false;
            if (answer != AModalManager::ANSWER_YES) continue;
        }
        chosen.push_back(slot);
    }
    if (chosen.empty()) return deleted;
    return RemoveSongs(chosen, run) && deleted;
}

bool CDocX::DeleteSong(CSongX* song) {
    const int slot = FindSlot(song);
    if (slot < 0 || !song->IsUsed()) return false;
    CCardRun run(*this);
    return RemoveSongs({slot}, run);
}

bool CDocX::RemoveSongs(const std::vector<int>& slots, CCardRun& run) {
    if (!run.CheckCard()) return false;
    const platform::EndHold hold;  // a request to end the program waits for the whole deletion
    std::vector<CSongPointer> songs;
    std::vector<std::string> paths;
    std::set<std::string> folders;
    for (const int slot : slots) {
        const CSongPointer song = GetSong(slot);
        if (!song || !song->IsUsed()) continue;
        songs.push_back(song);
        paths.push_back(song->GetFullPath());
        // A song folder that is not the card's own (a link or another file system in its place)
        // holds no file that a deletion may take: refused before anything changes.
        const std::string folder = GT::CPathParts(paths.back(), '/').directory;
        CCardFolder handle;
        if (!folders.insert(folder).second) continue;
        const CCardVolume::EFolder found = m_volume.OpenFolder(folder, handle);
        if (found == CCardVolume::FOLDER_REFUSED || found == CCardVolume::FOLDER_FAILED) {
            ShowMessage(MSG_DELETE_FAILED);
            return false;
        }
    }
    // The document as it was, for a database that cannot be written.
    const CSongList lists[] = {m_songs, m_rhythm, m_user, m_best};
    const std::set<CSongX*> changed = m_changedSongs;
    const int modified = m_modified;
    std::vector<std::pair<CSongPointer, CSongX>> records;
    for (const CSongPointer& song : songs) {
        records.emplace_back(song, *song);
        for (int kind : {LIST_SONGS, LIST_RHYTHM, LIST_USER, LIST_BEST}) EraseFromList(kind, song.get());
        // No icon file is written for a song that is gone.
        m_changedSongs.erase(song.get());
        song->Clear();
    }
    const auto putBack = [&]() {
        for (auto& record : records) *record.first = record.second;
        m_songs = lists[0];
        m_rhythm = lists[1];
        m_user = lists[2];
        m_best = lists[3];
        m_changedSongs = changed;
        m_modified = modified;
    };
    // Each song's audio file and its companions. Settling the record keeps those that a song left
    // in the document names too (two spellings of one name are one file on FAT, two elsewhere).
    // Only song files are ever removed: a file that a database written elsewhere names under
    // another name (a database file, a file of the user's) stays where it is.
    CDomain& domain = CDomain::GetInstance();
    const std::string drive = GetCardDrive();
    std::vector<std::string> doomed;
    for (const std::string& path : paths) {
        const GT::CPathParts parts(path, '/');
        for (const std::string& extension : {parts.extension, domain.GetIconExtension(), domain.GetQ3sExtension()}) {
            const std::string file = (parts.directory + parts.title + extension).substr(drive.size());
            if (CPendingFiles::CanList(file)) doomed.push_back(file);
        }
    }
    // The database that no longer names the songs is on the card, synced, before any of their
    // files goes: a file system's free room may not be what it tells, nor grow by what a removal
    // frees, and a database written after the files went could fail and go on naming them. The
    // files are listed on the card first, so that whatever stops the deletion after the database
    // is decided, the next connect takes them away. The room is told with the record in place, so
    // that the clusters it takes count.
    const bool recorded = CPendingFiles::Add(m_volume, doomed);
    const bool room = CDatabaseStore::GetInstance().HasRoomToSave(m_volume, *this);
    bool complete = false;
    switch (recorded && room ? WriteCard(false, complete) : CCardFileSet::KEPT_OLD) {
        case CCardFileSet::KEPT_OLD:
            putBack();
            // The record's new lines name files that the database in place names: they leave it.
            CPendingFiles::Settle(m_volume, *this);
            ShowMessage(room ? MSG_WRITE_FAILED : MSG_CARD_FULL);
            return false;
        case CCardFileSet::FINISH_LATER:
            // The card holds what makes the next connect or save write the database without the
            // songs: the document is what the card gives from then on. Their files go then, with
            // the record. The write itself did not end (the card went, or failed, in the middle):
            // told as a save that did not end is.
            m_modified = 0;
            ShowMessage(MSG_WRITE_FAILED);
            run.CheckCard();
            return false;
        default:
            break;
    }
    // A file that cannot be removed stays listed, named by no song, for the next connect.
    const bool removed = CPendingFiles::Settle(m_volume, *this);
    // The files of a card that went meanwhile stay, and the run tells of it.
    if (!run.CheckCard()) return false;
    if (!removed) ShowMessage(MSG_DELETE_FAILED);
    return removed;
}
