#include "app/card/IconFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "app/card/CardFiles.h"
#include "app/card/CardVolume.h"
#include "app/card/Domain.h"
#include "app/card/MessageTable.h"
#include "app/card/ModalManager.h"
#include "app/card/PendingFiles.h"
#include "general_tools/Drives.h"
#include "general_tools/GraphicDataMaker.h"
#include "general_tools/Paths.h"
#include "general_tools/StringFunctions.h"
#include "sound/files/ChunkFields.h"

namespace {

constexpr std::size_t kPictureRows = 12;
constexpr std::size_t kRowBytesKept = CNameBlock::PICTURE_BYTES / kPictureRows;  // 63 bytes, 504 pixels

constexpr int kSlotsPerFolder = 100;
// An icon file is 1052 bytes; one far larger is not one.
constexpr size_t kMaxIconFileBytes = size_t(1) << 20;

// A folder where icon writes may have left new copies: the icon files of its songs in the
// database, and the number of the song folder it is (-1 for any other folder of the card).
struct CIconFolder {
    std::set<std::string> songIcons;  // file names
    int songFolder = -1;
};

// Whether a file title is the slot name ("%04d") of a slot of that song folder.
bool IsSlotTitleOf(const std::string& title, int songFolder) {
    if (songFolder < 0 || title.size() != 4 || title.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stoi(title) / kSlotsPerFolder == songFolder;
}

// The names of the files in an open folder; none where it cannot be listed (nothing is then
// taken away).
std::vector<std::string> ListFiles(const CCardFolder& folder) {
    std::vector<std::string> names;
    std::vector<CCardFileSystem::CListed> listed;
    if (!GetCardFileSystem().List(folder, listed)) return names;
    for (const CCardFileSystem::CListed& entry : listed)
        if (!entry.folder) names.push_back(entry.name);
    return names;
}

// Leftovers of icon writes in one open folder: the new copy of a song's icon file, or of the icon
// file of a slot of a song folder (a song that a save added and never wrote into the database), that
// a save staged and no commit record named goes, whether or not its target is there. Files that no
// icon write leaves (the folder may be any folder of the card) are left alone.
void TakeAwayStagedIconFiles(const CCardFolder& folder, const CIconFolder& icons) {
    CCardFileSystem& card = GetCardFileSystem();
    const std::string& iconExtension = CDomain::GetInstance().GetIconExtension();
    static const std::string kNewEnding = GetNewFileName("A.EXT").substr(1);  // ".NEW"
    for (const std::string& name : ListFiles(folder)) {
        // Only a new copy can be a leftover; a folder holds thousands of other files.
        if (name.size() < kNewEnding.size()
            || name.compare(name.size() - kNewEnding.size(), kNewEnding.size(), kNewEnding) != 0)
            continue;
        const std::string title = name.substr(0, name.size() - kNewEnding.size());
        const std::string target = title + iconExtension;
        if (name != GetNewFileName(target)) continue;
        if (icons.songIcons.count(target) == 0 && !IsSlotTitleOf(title, icons.songFolder)) continue;
        card.Remove(folder, name);
    }
}

}  // namespace

const CDatabaseFileChunks::CId& CIconFileChunks::CDataChunk::Id() {
    static const CDatabaseFileChunks::CId id("Q3I ");
    return id;
}

CIconFileChunks::CDataChunk::CDataChunk() : SL::CIffChunk(CDatabaseFileChunks::FILE_BYTE_ORDER, Id()) {}

bool CIconFileChunks::CDataChunk::ReadData(std::istream& in) {
    return SL::ReadField(in, GetByteOrder(), version) && block.Read(in, GetByteOrder());
}

bool CIconFileChunks::CDataChunk::WriteData(std::ostream& out) {
    return SL::WriteField(out, GetByteOrder(), version) && block.Write(out, GetByteOrder());
}

bool CIconFileStore::IsReservedStagingPath(const std::string& iconPath) {
    const GT::CPathParts parts(iconPath, '/');
    if (GT::ToUpper(parts.directory) != "/" + CCardVolume::GetDatabaseFolderName()) return false;
    CDomain& domain = CDomain::GetInstance();
    const std::string title = GT::ToUpper(parts.title);
    for (const std::string* name :
         {&domain.GetSongFilenameListFileName(), &domain.GetPlayListFileName(), &domain.GetAlbumListFileName(),
          &domain.GetArtistListFileName(), &domain.GetBestListFileName(), &domain.GetMySongListFileName(),
          &domain.GetRhythmListFileName(), &CCardFileSet::CompleteMarkName(), &CPendingFiles::GetFileName()})
        if (GT::ToUpper(GT::CPathParts(*name, '/').title) == title) return true;
    return false;
}

CIconFileStore& CIconFileStore::GetInstance() {
    static CIconFileStore store;
    return store;
}

std::string CIconFileStore::GetIconPath(const std::string& audioPath) {
    const GT::CPathParts parts(audioPath, '/');
    return parts.directory + parts.title + CDomain::GetInstance().GetIconExtension();
}

CNameBlock CIconFileStore::BuildIconEntry(const std::string& text, bool isProtected, int number) const {
    CNameBlock block;
    const std::vector<uint8_t> picture = GT::GetGraphicDataMaker().MakeTextBitmap(text.empty() ? " " : text);
    // The player reads a whole character or none.
    block.SetText(CSongX::CutToBytes(text, CNameBlock::TEXT_BYTES));
    const std::size_t kept = std::min<std::size_t>(picture.size(), CNameBlock::PICTURE_BYTES);
    block.width = static_cast<uint16_t>(kept * 8 / kPictureRows);
    block.height = static_cast<uint16_t>(kPictureRows);
    block.flags = static_cast<uint16_t>(CNameBlock::FLAG_EDITOR | (isProtected ? CNameBlock::FLAG_PROTECTED : 0)
                                        | (number & CNameBlock::NUMBER_MASK));
    block.reserved = 0;
    if (picture.size() <= CNameBlock::PICTURE_BYTES) {
        std::copy(picture.begin(), picture.end(), block.picture.begin());
    } else {
        // Too wide: the first 504 pixels of each row.
        const std::size_t rowBytes = picture.size() / kPictureRows;
        for (std::size_t row = 0; row < kPictureRows; ++row)
            std::copy_n(picture.begin() + row * rowBytes, kRowBytesKept, block.picture.begin() + row * kRowBytesKept);
    }
    return block;
}

namespace {

// What a song takes from its icon file.
typedef CIconFileStore::CReading::CIcon CIconText;

bool ParseIconText(const char* bytes, size_t size, CIconText& icon) {
    CMemoryReadBuffer buffer(bytes, size);
    std::istream in(&buffer);
    CIconFileDto dto(boost::make_shared<CIconFileChunks::CDefaultChunkFactory>());
    const CIconFileChunks::CDataChunk* data =
        ReadQm3File<CIconFileChunks::CDataChunk>(in, dto, CIconFileChunks::CDataChunk::Id());
    if (data == nullptr) return false;
    icon.title = data->block.GetText();
    icon.flags = data->block.flags;
    icon.read = true;
    return true;
}

void ApplyIconText(const CIconText& icon, CSongX& song) {
    song.SetTitle(icon.title);
    song.SetProtected((icon.flags & CNameBlock::FLAG_PROTECTED) != 0);
    song.SetNumber(icon.flags & CNameBlock::NUMBER_MASK);
}

// Thousands of icon files take a few system calls each: a load reads them on up to this many
// threads, each a run of songs (so of folders) of at least kIconsPerThread.
constexpr size_t kIconThreads = 4;
constexpr size_t kIconsPerThread = 500;

}  // namespace

bool CIconFileStore::ReadIconFile(const std::string& iconPath, CSongX& song) const {
    // Read with one call and parsed in memory: a card holds thousands of them.
    CFileBytes bytes;
    CIconText icon;
    if (!ReadCardFile(iconPath, bytes, kMaxIconFileBytes) || !ParseIconText(bytes.data(), bytes.size(), icon))
        return false;
    ApplyIconText(icon, song);
    return true;
}

bool CIconFileStore::IsIconFile(const char* data, size_t size) {
    CIconText icon;
    return ParseIconText(data, size, icon);
}

bool CIconFileStore::WriteIconFile(const CSongX& song, std::ostream& out) const {
    CIconFileDto dto(boost::make_shared<CIconFileChunks::CDefaultChunkFactory>());
    auto data = boost::make_shared<CIconFileChunks::CDataChunk>();
    data->block = BuildIconEntry(song.GetTitle(), song.IsProtected(), song.GetNumber());
    dto.AppendChild(boost::make_shared<CIconFileChunks::CFormatChunk>());
    dto.AppendChild(data);
    out.clear();
    out.seekp(0);
    return dto.Write(out) && out.good();
}

bool CIconFileStore::WriteIconFile(const CSongX& song, const std::string& path) const {
    const GT::CPathParts parts(path, '/');
    return WriteCardFile(CCardFolder::OpenPath(parts.directory), parts.title + parts.extension,
                         [this, &song](std::ostream& out) { return WriteIconFile(song, out); });
}

CIconFileStore::CWrite::CWrite(const CCardVolume& card, const ISongLists& document) : m_card(card) {
    m_ready = true;
    std::set<std::string> damaged;     // song folders that are files
    std::map<std::string, size_t> at;  // each file's index, by its path as the card's file system tells it
    std::vector<uint64_t> changedAt;   // when the song whose bytes a file takes last changed
    // One file for two spellings of a name where the card's file system takes them for one (FAT),
    // two where it tells them apart (a card folder on the computer's own disk): the song folders
    // lie on the root's file system, which the walk never leaves.
    bool foldsCase = true, caseTold = false;
    for (CSongX* song : document.GetChangedSongs()) {
        if (!song->IsUsed()) continue;  // deleted since: no icon file to write
        const std::string path = GetIconPath(song->GetPath());
        const GT::CPathParts parts(card.GetDrive() + path, '/');
        if (damaged.count(parts.directory) != 0) continue;
        // An icon file that would be staged under a name of the database's own files (a song that
        // another program put in the database folder itself) is one that cannot be kept, as one in
        // a song folder that is a file.
        if (IsReservedStagingPath(path)) continue;
        auto folder = m_folders.find(parts.directory);
        if (folder == m_folders.end()) {
            CCardFolder handle;
            switch (card.OpenFolder(parts.directory, handle)) {
                case CCardVolume::FOLDER_OPEN:
                case CCardVolume::FOLDER_MISSING:
                    break;
                case CCardVolume::FOLDER_FILE:
                    // Damage that no save mends: no icon file can ever be written into a file.
                    // Its songs are passed over, as songs whose icon file cannot be written,
                    // and no longer wait for a write.
                    damaged.insert(parts.directory);
                    continue;
                default:
                    // Only on the card, and only once it can be told: a link or another file system
                    // in a song folder's place, or a folder that could not be opened, refuses the
                    // save, which then writes nothing.
                    m_ready = false;
                    return;
            }
            folder = m_folders.emplace(parts.directory, std::move(handle)).first;
        }
        const std::string name = parts.title + parts.extension;
        if (folder->second.IsOpen()) {
            // A folder in the icon file's place is never replaced: that title cannot be kept.
            struct stat info {};
            const CCardFileSystem::ELook look = GetCardFileSystem().Look(folder->second, name, info);
            if (look == CCardFileSystem::ENTRY_UNKNOWN) {
                m_ready = false;
                return;
            }
            if (look == CCardFileSystem::ENTRY_PRESENT && S_ISDIR(info.st_mode)) continue;
        }
        if (!caseTold) {
            CCardFolder root;
            if (card.OpenFolder(card.GetRoot(), root) == CCardVolume::FOLDER_OPEN)
                foldsCase = !cardsteps::TellsCaseApart(root);
            caseTold = true;
        }
        // Songs that share an audio file share its icon file (FAT holds every spelling of a name as
        // one file): it is written once.
        const auto known = at.emplace(foldsCase ? GT::ToLower(path) : path, m_targets.size());
        const size_t index = known.first->second;
        if (known.second) {
            m_targets.emplace_back(&folder->second, name);
            m_songs.emplace_back();
            m_bytesOf.emplace_back();
            m_staged.push_back(CCardFileSet::CStagedFile{path, cardjournal::CFingerprint()});
            changedAt.push_back(0);
        }
        m_songs[index].push_back(song);
        const uint64_t changed = document.GetChangeStamp(song);
        if (!known.second && changed < changedAt[index]) continue;
        changedAt[index] = changed;
        std::ostringstream out;
        if (!GetInstance().WriteIconFile(*song, out)) {
            m_ready = false;
            return;
        }
        m_bytesOf[index] = out.str();
        m_staged[index].fresh =
            cardjournal::FingerprintOf(cardjournal::KIND_REGULAR, m_bytesOf[index].data(), m_bytesOf[index].size());
    }
    if (m_targets.empty()) return;
    const std::string probe = card.GetDrive() + m_songs.front().front()->GetPath();
    const std::vector<int64_t> sizes(m_targets.size(), GetIconFileSize());
    const int space = card.CheckFreeSpace(probe, sizes);
    if (space != CCardVolume::SPACE_FITS) {
        CModalManager::GetInstance().ShowMessageById(space == CCardVolume::SPACE_SHORT ? MSG_CARD_FULL
                                                                                       : MSG_WRITE_FAILED);
        // The save is refused whole: a database written without its titles would leave them
        // waiting unsaid.
        m_ready = false;
        return;
    }
    int64_t each = 0;
    if (GT::GetDiskSpaceRequired(probe, GetIconFileSize(), each))
        m_bytes = each * static_cast<int64_t>(m_targets.size());
}

bool CIconFileStore::CWrite::Stage() {
    if (!m_ready) return false;
    // The song folders that are missing, made (writable for all, as every song folder).
    for (auto& folder : m_folders)
        if (!folder.second.IsOpen()) m_card.OpenFolder(folder.first, folder.second, true, true);
    std::vector<CCardFileJob> jobs;
    for (size_t i = 0; i < m_targets.size(); ++i) {
        // A folder that could not be made: the song's file cannot be written.
        if (!m_targets[i].first->IsOpen()) return false;
        const std::string* bytes = &m_bytesOf[i];
        jobs.push_back(CCardFileJob{m_targets[i].first, m_targets[i].second, [bytes](std::ostream& out) {
                                        out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
                                        return out.good();
                                    }});
    }
    // The card may have gone since the folders were opened.
    if (!m_card.IsWritable()) return false;
    m_batch.reset(new CCardFileBatch(std::move(jobs)));
    return m_batch->Stage();
}

void CIconFileStore::CWrite::HandOver() {
    if (m_batch) m_batch->HandOver();
    m_batch.reset();
}

void CIconFileStore::CWrite::Discard() { m_batch.reset(); }

bool CIconFileStore::ReadAllIconFiles(const CCardVolume& card, ISongLists& document) const {
    return CReading(card, document).Finish();
}

CIconFileStore::CReading::CReading(const CCardVolume& card, ISongLists& document, bool takeAwayStaged) {
    const std::string drive = card.GetDrive();
    if (takeAwayStaged && card.IsWritable()) {
        std::map<std::string, CIconFolder> folders;
        // Every song folder, whatever the database names: a save stopped inside the icon write
        // of a song it added leaves a new copy that no song of the database leads to.
        for (int folder = 0; folder * kSlotsPerFolder < ISongLists::MAX_SONGS; ++folder)
            folders[card.GetDatabasePath() + GT::FormatString("%03d/", folder)].songFolder = folder;
        for (const CSongPointer& song : document.GetSlots()) {
            if (!song || !song->IsUsed()) continue;
            const std::string icon = GetIconPath(drive + song->GetPath());
            const GT::CPathParts parts(icon, '/');
            folders[parts.directory].songIcons.insert(parts.title + parts.extension);
        }
        // Only folders of the card itself: what a link leads to is not the card's.
        CCardFolder root;
        card.OpenFolder(card.GetRoot(), root);
        for (const auto& folder : folders) {
            CCardFolder handle;
            if (card.OpenFolderBelow(root, folder.first, handle) == CCardVolume::FOLDER_OPEN)
                TakeAwayStagedIconFiles(handle, folder.second);
        }
    }
    for (const CSongPointer& song : document.GetSlots())
        if (song && song->IsUsed()) m_songs.emplace_back(song.get(), drive + song->GetPath());
    m_icons.resize(m_songs.size());
    if (m_songs.empty()) return;
    // Each thread a run of songs (so of folders), writing only its own results.
    const auto readRun = [this, &card](size_t first, size_t end) {
        CCardFolderReader reader(card);
        CFileBytes bytes;
        for (size_t i = first; i < end; ++i) {
            try {
                const EFileRead read = reader.Read(GetIconPath(m_songs[i].second), bytes, kMaxIconFileBytes);
                if (read == EFileRead::FILE_READ) ParseIconText(bytes.data(), bytes.size(), m_icons[i]);
                m_icons[i].failed = read == EFileRead::FILE_FAILED;
            } catch (const std::exception&) {
                m_icons[i] = CIconText();  // read as a missing file
            }
        }
    };
    const size_t threads = std::max<size_t>(
        1, std::min({kIconThreads, size_t(std::thread::hardware_concurrency()), m_songs.size() / kIconsPerThread}));
    // A card of a few hundred songs is read here and now: a thread would gain nothing, and the
    // card's operations then come in one order.
    if (threads == 1 && m_songs.size() < kIconsPerThread) {
        readRun(0, m_songs.size());
        return;
    }
    const size_t run = (m_songs.size() + threads - 1) / threads;
    for (size_t first = 0; first < m_songs.size(); first += run) {
        const size_t end = std::min(m_songs.size(), first + run);
        try {
            m_threads.emplace_back(readRun, first, end);
        } catch (const std::system_error&) {
            readRun(first, end);  // no thread to be had: this one reads the run
        }
    }
}

CIconFileStore::CReading::~CReading() { Join(); }

void CIconFileStore::CReading::Join() {
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
}

bool CIconFileStore::CReading::Finish() {
    Join();
    // A title that could not be read is not taken for a missing one: a save would write it over.
    const bool failed = std::any_of(m_icons.begin(), m_icons.end(), [](const CIcon& icon) { return icon.failed; });
    for (size_t i = 0; i < m_songs.size(); ++i) {
        if (m_icons[i].read)
            ApplyIconText(m_icons[i], *m_songs[i].first);
        else
            m_songs[i].first->SetTitle(GT::CPathParts(m_songs[i].second, '/').title);
    }
    m_songs.clear();
    m_icons.clear();
    return !failed;
}
