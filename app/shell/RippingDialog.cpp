/*
 * Lets the user rip tracks of an audio CD onto the connected card. ARippingDialog holds the logic:
 * it lists the drives that hold an audio disc, opens the chosen one in the shared CCdAudioReader,
 * builds a default album and looks the disc up through CTunemark, asking with a chooser when
 * several albums match, and rips the selected tracks after checking the song count, name limits,
 * space and file names. CRippingDialog is the window: an album title field, a track table, a logo
 * hidden by a 100 ms timer tick, and a button that reads the disc again. The disc loads on the
 * first idle, device events reload it unless a rip runs, and OK rips and closes.
 */
#include "app/shell/RippingDialog.h"

#include "app/card/AppServices.h"
#include "app/card/AudioTransfer.h"
#include "app/card/CdAudioReader.h"
#include "app/card/DocumentModel.h"
#include "app/card/Domain.h"
#include "app/card/MessageTable.h"
#include "app/card/ModalManager.h"
#include "app/card/VoxaFiles.h"
#include "app/shell/AppPaths.h"
#include "app/shell/TrackTableModel.h"
#include "general_tools/Files.h"
#include "general_tools/StringFunctions.h"
#include "platform/window/Application.h"
#include "resources/ResourceIds.h"
#include "ui/CmdTarget.h"
#include "ui/CursorStack.h"
#include "ui/Picture.h"
#include "ui/TableCellEditors.h"
#include "ui/TableCellRenderers.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace {

// Settings section and value name under which the track table's column widths are stored.
const char kTableSection[] = "TrackTableControl";
const char kWidthKey[] = "ColumnWidth";
// Starting width of each of the three track columns, read as "fit the header".
constexpr int kFitHeader = -2;
// Picture file loaded from the pictures folder into the vendor logo control, which starts hidden.
const char kLogoName[] = "tm_logo60s.png";
// A name of the work folder's temporary files (CDomain::IsWorkTemporaryName knows them all).
const char kTemporaryPrefix[] = "___TEMPORARY_RIPPING_FILE___";
// Timer period; OnTick checks the logo's deadline on each tick, so the logo hides at most about
// one tick late.
constexpr uint32_t kTickMs = 100;

CDocX& Document() { return CDocumentModel::GetInstance().GetDocument(); }

void ShowMessage(int id) { CModalManager::GetInstance().ShowMessageById(id); }

// Two tables of contents of the same disc: the same entries, at the same frames, of the same kind.
bool SameToc(const GT::CCdToc& a, const GT::CCdToc& b) {
    // Tables with different entry counts never match. Entries are compared by start frame and by
    // whether they are data tracks, and any nonzero dataTrack counts as the same kind. For
    // example, entries at frames 150 and 20000 in both tables match.
    if (a.GetEntryCount() != b.GetEntryCount()) return false;
    for (int i = 0; i < a.GetEntryCount(); ++i) {
        const GT::CCdTocEntry& x = a.GetEntries()[static_cast<size_t>(i)];
        const GT::CCdTocEntry& y = b.GetEntries()[static_cast<size_t>(i)];
        if (x.startFrame != y.startFrame || (x.dataTrack != 0) != (y.dataTrack != 0)) return false;
    }
    return true;
}

// The disc the rip started from is still in its drive: the drive opened again in the reader (which the
// reader then reads from) gives the same table of contents.
bool IsSameDiscInDrive(const std::string& drive, const GT::CCdToc& toc) {
    // Opening the drive again replaces the reader's table of contents with the disc that is in the
    // drive now; a failed open counts as another disc.
    CCdAudioReader& reader = CCdAudioReader::GetInstance();
    return reader.Open(drive) && SameToc(reader.GetToc(), toc);
}

// Callers pass a track that is already below the table's track count.
bool IsDataTrack(const GT::CCdToc& toc, int track) {
    return toc.GetEntries()[static_cast<size_t>(track)].dataTrack != 0;
}

}  // namespace

// --- the logic ---

void ARippingDialog::Reset() {
    // No drive is chosen and there are no edits; the current album is emptied.
    m_selectedDrive = -1;
    m_edited = false;
    GetCurrentAlbum().Clear();
}

GT::CDriveList ARippingDialog::ListDrives() const { return GT::ListDrives(); }

boost::shared_ptr<IMultiQueryDialog> ARippingDialog::CreateChooser() const { return CreateMultiQueryDialog(); }

// The chosen drive is remembered by name, the list is rebuilt with audio-CD drives only, and the
// same name is chosen again if it is still listed, else the first drive, else none (-1). For
// example, with [A, B] and B chosen, a new list [B] chooses index 0; with an empty list the choice
// is -1.
void ARippingDialog::UpdateDriveList() {
    std::string remembered;
    if (m_selectedDrive >= 0 && static_cast<size_t>(m_selectedDrive) < m_drives.size())
        remembered = m_drives[static_cast<size_t>(m_selectedDrive)];
    m_drives.clear();
    m_selectedDrive = -1;
    for (const GT::CDriveRecord& drive : ListDrives())
        if (IsAudioCdInDrive(drive.first)) m_drives.push_back(drive.first);
    const auto found = std::find(m_drives.begin(), m_drives.end(), remembered);
    if (!remembered.empty() && found != m_drives.end())
        m_selectedDrive = static_cast<int>(found - m_drives.begin());
    else if (!m_drives.empty())
        m_selectedDrive = 0;
}

// The old table of contents is cleared first, so a drive that fails to open leaves no stale disc
// behind; without an open drive the dialog is reset.
void ARippingDialog::OpenSelectedDrive() {
    UL::CWaitCursor wait;
    CCdAudioReader& reader = CCdAudioReader::GetInstance();
    reader.ClearToc();
    if (m_selectedDrive >= 0 && static_cast<size_t>(m_selectedDrive) < m_drives.size()
        && reader.Open(m_drives[static_cast<size_t>(m_selectedDrive)]))
        return;
    Reset();
}

// The album is built from the reader's table of contents; the answer is always true.
bool ARippingDialog::MakeDefaultAlbum() {
    ::MakeDefaultAlbum(CCdAudioReader::GetInstance().GetToc());
    return true;
}

// Order: open the drive, fill the default album, then look it up; the fresh album counts as
// unedited.
void ARippingDialog::LoadDisc() {
    OpenSelectedDrive();
    MakeDefaultAlbum();
    ObtainCdInformation();
    m_edited = false;
}

// The lookup runs only for a disc with tracks and an audio track, and its answer is ignored: after
// a failed lookup the default album's title is shown. Without audio the dialog is reset.
void ARippingDialog::ObtainCdInformation() {
    const GT::CCdToc& toc = CCdAudioReader::GetInstance().GetToc();
    if (toc.GetTrackCount() > 0 && toc.HasAudioTrack()) {
        LookUpCdInformation();
        SetAlbumTitle(GetCurrentAlbum().title);
    } else {
        Reset();
    }
}

// Starts the logo's deadline; OnTick hides the logo once the deadline has expired.
void ARippingDialog::StartLogoTimeout() {
    m_logoDeadlines.Start(kLogoDeadline, kLogoMs);
    m_logoTimed = true;
}

void ARippingDialog::OnTick() {
    if (m_logoTimed && m_logoDeadlines.IsExpired(kLogoDeadline)) ShowLogo(false);
}

// Once set, IsCardStillThere answers false, so RipTracks and RipOneTrack stop.
void ARippingDialog::OnModelEvent(const CModelEvent& event) {
    if (event.id == CModelEvent::CARD_REMOVED_IN_MODAL) m_cardRemoved = true;
}

// A service that does not initialize leaves the default album. A failed lookup hides the logo. One
// match becomes the album, and several are offered in a chooser, where a negative or out-of-range
// choice, such as a cancel, keeps the default. A successful lookup with no match also keeps the
// default and answers true.
bool ARippingDialog::LookUpCdInformation() {
    UL::CWaitCursor wait;
    CTunemark tunemark;
    if (!tunemark.Initialize(CSdkParameters())) return false;
    std::vector<CAlbumInfo> albums;
    if (!tunemark.LookUpToc(CCdAudioReader::GetInstance().GetToc(), albums, this)) {
        ShowLogo(false);
        OnLookUpDone();
        return false;
    }
    if (albums.size() == 1) {
        GetCurrentAlbum() = albums.front();
    } else if (albums.size() > 1) {
        // The wait cursor is restored before the chooser runs, so that the chooser is not shown
        // under it.
        wait.Restore();
        const boost::shared_ptr<IMultiQueryDialog> chooser = CreateChooser();
        FillAlbumTitleList(albums);
        const int chosen = chooser->DoModal();
        if (chosen < 0 || static_cast<size_t>(chosen) >= albums.size()) {
            ShowLogo(false);
            OnLookUpDone();
            return false;
        }
        GetCurrentAlbum() = albums[static_cast<size_t>(chosen)];
    }
    OnLookUpDone();
    return true;
}

// Each track gets the artist from the album, or an empty name when the album lists fewer tracks.
// These go with the album title to the document's limit check for the shown tab.
bool ARippingDialog::CheckRipLimits(const std::vector<int>& tracks, const std::string& albumTitle,
                                    const CAlbumInfo& album) const {
    std::vector<std::string> artists;
    for (int track : tracks)
        artists.push_back(static_cast<size_t>(track) < album.tracks.size()
                              ? album.tracks[static_cast<size_t>(track)].artist
                              : std::string());
    // Songs ripped onto Rhythm or User carry the tab's tag, not these names.
    return Document().CheckAlbumArtistLimitOfNewSongs(CDocumentModel::GetInstance().GetShownTab(), {albumTitle},
                                                      artists);
}

// With save memory, each size is the Voxa estimate from the track's PCM byte count; otherwise it
// is the reader's output file size. A short card and any other answer show different messages.
bool ARippingDialog::CheckRipSpace(const std::vector<int>& tracks, bool saveMemory) const {
    const CCdAudioReader& reader = CCdAudioReader::GetInstance();
    std::vector<int64_t> sizes;
    for (int track : tracks) {
        if (saveMemory)
            sizes.push_back(static_cast<int64_t>(
                EstimateVoxaFileSizeOfPcm(static_cast<uint64_t>(reader.GetTrackByteCount(track)))));
        else
            sizes.push_back(reader.GetOutputFileSize(track));
    }
    // The icon files and the temporary database set that the next save writes come on top.
    switch (Document().CheckSongSpace(sizes, tracks.size())) {
        case CDocX::SPACE_FITS:
            return true;
        case CDocX::SPACE_SHORT:
            ShowMessage(MSG_CARD_FULL);
            return false;
        default:
            ShowMessage(MSG_WRITE_FAILED);
            return false;
    }
}

// The card counts as still there only while no removal was reported, the run's card is mounted,
// and it can be written.
bool ARippingDialog::IsCardStillThere(const CDocX::CCardRun& run) const {
    return !m_cardRemoved && run.IsCardThere() && Document().IsCardWritable();
}

// The steps run in order: checks that write nothing, a save of earlier changes, recording the new
// files, and then ripping track by track under a cancelable progress dialog. A failed check shows
// its message and rips nothing.
void ARippingDialog::RipTracks(const std::vector<int>& rows) {
    CDocX& document = Document();
    if (!document.IsConnected() || m_cardRemoved) return;

    // The rip works from copies: the progress dialog lets device events in, and a reload of the disc
    // meanwhile replaces the reader's table of contents and the current album.
    CCdAudioReader& reader = CCdAudioReader::GetInstance();
    CRipPlan plan;
    plan.drive = reader.GetDrive();
    plan.toc = reader.GetToc();
    plan.album = GetCurrentAlbum();
    plan.albumTitle = GetAlbumTitle();
    plan.tab = CDocumentModel::GetInstance().GetShownTab();
    plan.saveMemory = document.GetSaveMemory();
    // Duplicate rows are dropped and the rest sorted, so tracks are ripped in disc order; for
    // example, rows {3, 1, 3} become {1, 3}.
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Rows past the disc's tracks (the service may list more) have nothing to read.
    for (int row : sorted)
        if (row >= 0 && row < plan.toc.GetTrackCount() && !IsDataTrack(plan.toc, row)) plan.tracks.push_back(row);
    // No audio track is selected, so there is nothing to rip.
    if (plan.tracks.empty()) return;

    const int count = static_cast<int>(plan.tracks.size());
    if (!document.CanAdd(count)) {
        ShowMessage(MSG_TOO_MANY_SONGS);
        return;
    }
    if (!CheckRipLimits(plan.tracks, plan.albumTitle, plan.album)) {
        ShowMessage(MSG_TOO_MANY_NAMES);
        return;
    }

    UL::CWaitCursor wait;
    // The reader's output format is set before CheckRipSpace asks it for output file sizes.
    reader.SetOutputFormat(SL::CWaveFileFormat::WINWAVE);
    if (!CheckRipSpace(plan.tracks, plan.saveMemory)) return;
    // A track never lands on a file that the database names for another song, nor where a file
    // takes a song folder's place: refused before anything is written.
    CDomain& domain = CDomain::GetInstance();
    // Save memory stores Voxa files, otherwise wave files; the same extension is used for the
    // placement check, the recorded files and the destination.
    const std::string& extension = plan.saveMemory ? domain.GetVoxaExtension() : domain.GetWaveExtension();
    if (!document.CanPlaceNewSongs(std::vector<std::string>(plan.tracks.size(), extension))) {
        ShowMessage(MSG_RIP_FAILED);
        return;
    }
    CDocX::CCardRun run(document);
    // Earlier unsaved changes are written before any track, and a failed write rips nothing.
    if (!IsCardStillThere(run) || !document.WriteToUnit()) return;
    // The tracks' files are listed before the first is written: should their database never be
    // written, the next connect takes them away.
    if (!document.RecordNewSongFiles(std::vector<std::string>(plan.tracks.size(), extension))) {
        if (IsCardStillThere(run)) ShowMessage(MSG_RIP_FAILED);
        return;
    }
    // The added-songs list is cleared, so that the main view afterwards selects only this rip's
    // songs.
    document.ClearAddedSongs();

    GT::IProgress& progress = GetProgressBar();
    progress.SetTitle(GetTextCodeTable().GetText(MSG_NOW_RIPPING));
    progress.SetCancelable(true);
    progress.Begin();
    // While this flag is set, CRippingDialog::OnModelEvent ignores every event except card
    // removal.
    m_ripping = true;
    for (int p = 0; p < count; ++p) {
        progress.SetMessage(GT::FormatString("Track %02d/%02d", p + 1, count));
        progress.SetPos(0);
        // The first track that is not DONE, whether cancelled or failed, ends the loop; tracks
        // already stored stay and are written to the database below.
        if (RipOneTrack(plan, plan.tracks[static_cast<size_t>(p)], run, progress) != CAudioTransfer::DONE) break;
    }
    m_ripping = false;
    // The database names the songs that were stored, on the card they were stored on.
    if (IsCardStillThere(run)) document.WriteToUnit();
    // The progress dialog closes after the database write, so the write also happens while the
    // dialog blocks other work.
    progress.End();
}

// Answers a CAudioTransfer result. The card and the disc are checked before anything is written,
// the track is read into a temporary wave file, and the file is then encoded or copied to the
// card. The song is added to the document only after all this succeeds.
int ARippingDialog::RipOneTrack(const CRipPlan& plan, int track, CDocX::CCardRun& run, GT::IProgress& progress) {
    CDocX& document = Document();
    CCdAudioReader& reader = CCdAudioReader::GetInstance();
    // The card's mount and the disc are looked at before anything of the track is written.
    if (!IsCardStillThere(run)) return CAudioTransfer::FAILED;
    if (!IsSameDiscInDrive(plan.drive, plan.toc)) {
        ShowMessage(MSG_RIP_FAILED);
        return CAudioTransfer::FAILED;
    }
    // A negative slot means the card has no free slot for a song.
    const int slot = document.AllocateSlot();
    if (slot < 0) {
        ShowMessage(MSG_RIP_FAILED);
        return CAudioTransfer::FAILED;
    }
    const std::string folder = document.GetSongFolder(slot);
    // The slot number, padded to four digits, names both the temporary file and the stored file;
    // for example, slot 7 gives "0007".
    const std::string number = GT::FormatString("%04d", slot);
    CDomain& domain = CDomain::GetInstance();
    // Held while the track is read and stored, and removed after.
    const GT::CTemporaryFile held(domain.GetWorkTemporaryPath(kTemporaryPrefix, number + domain.GetWaveExtension()));
    const std::string& temporary = held.Path();

    // Without save memory the range is the reader's block count; with save memory the encoding's
    // steps, counted from half the track's byte count, are added after the read.
    const int blocks = reader.GetReadBlockCount(track);
    progress.SetRange(
        plan.saveMemory ? blocks + CountProgressStepsOfValues(int64_t{reader.GetTrackByteCount(track)} / 2) : blocks);
    int answer = reader.RipTrack(track, temporary, &progress);
    // A disc changed under the read gives another disc's sound: not stored.
    if (answer == CCdAudioReader::DONE && !IsSameDiscInDrive(plan.drive, plan.toc)) answer = CCdAudioReader::FAILED;
    // A cancelled read answers CANCELLED; any other failure, or a card that went, answers FAILED.
    // The rip message is shown only for a failed read.
    if (answer != CCdAudioReader::DONE || !IsCardStillThere(run)) {
        if (answer == CCdAudioReader::FAILED) ShowMessage(MSG_RIP_FAILED);
        return answer == CCdAudioReader::CANCELLED ? CAudioTransfer::CANCELLED : CAudioTransfer::FAILED;
    }

    std::string destination;
    if (plan.saveMemory) {
        destination = folder + number + domain.GetVoxaExtension();
        // The transfer shows its own message and leaves nothing behind on a failure or a cancel;
        // it writes only onto the card the run started on, and its encoding ends as soon as the
        // card's removal is noticed. A failed encoding fails the rip too, with message 25 unless
        // the card went: the modal-dialog manager tells of that when the dialog closes.
        answer = CAudioTransfer::FAILED;
        if (IsCardStillThere(run))
            answer = CAudioTransfer(document.GetVolume()).ImportFile(temporary, destination, true);
        if (answer == CAudioTransfer::FAILED && IsCardStillThere(run)) ShowMessage(MSG_RIP_FAILED);
    } else {
        // A failed copy while the card is still there removes any partial file and shows the
        // message; if the card went, nothing is shown here.
        destination = folder + number + domain.GetWaveExtension();
        answer = CAudioTransfer::FAILED;
        const CAudioTransfer transfer(document.GetVolume());
        if (IsCardStillThere(run) && transfer.CopyOntoCard(temporary, destination)) {
            answer = CAudioTransfer::DONE;
        } else if (IsCardStillThere(run)) {
            transfer.RemoveFromCard(destination);
            ShowMessage(MSG_RIP_FAILED);
        }
    }
    if (answer != CAudioTransfer::DONE) return answer;

    // The song gets the slot and the stored file; a null song fails the track.
    CSongX* song = document.FillNewSong(slot, destination);
    if (song == nullptr) return CAudioTransfer::FAILED;
    // An album with fewer tracks than the disc gives empty title and artist.
    const CTrackInfo info = static_cast<size_t>(track) < plan.album.tracks.size()
                                ? plan.album.tracks[static_cast<size_t>(track)]
                                : CTrackInfo();
    song->SetTitle(info.title);
    song->SetAlbum(plan.albumTitle);
    song->SetArtist(info.artist);
    // The song's number is the track's index on the disc, starting at zero.
    song->SetNumber(track);
    // The song joins the tab that was shown when the rip started, taken from the plan.
    document.AddNewSong(song, plan.tab);
    return CAudioTransfer::DONE;
}

// --- the window ---

CRippingDialog::CRippingDialog() : UL::CResizableDialog(IDD_CD_RIPPING, platform::MainWindow(), true) {
    CDocumentModel::GetInstance().AddListener(this);
    StartTimer();
}

// Listener and timer go first, so that no event or tick reaches a dialog whose window is being
// destroyed.
CRippingDialog::~CRippingDialog() {
    CDocumentModel::GetInstance().RemoveListener(this);
    StopTimer();
    // The controls go with the window, before the members that took them over.
    DestroyWindow();
}

// True only when the dialog ends with OK.
bool CRippingDialog::ShowModal() { return DoModal() == platform::kCommandOk; }

// A timer that is still running for this dialog is stopped first, so that only one runs.
void CRippingDialog::StartTimer() {
    GT::CTimer& timer = GT::GetTimer();
    if (timer.IsActive(this)) timer.Kill(this);
    timer.Start(this, kTickMs, 1, GT::CTimer::KIND_WINDOW);
}

void CRippingDialog::StopTimer() {
    GT::CTimer& timer = GT::GetTimer();
    if (timer.IsActive(this)) timer.Kill(this);
}

void CRippingDialog::OnTimer(GT::CTimerInfo&) { OnTick(); }

// The accelerators are loaded before the base's setup. The Title and Artist columns get text
// renderers and editors, and the track model and width settings follow. The drive list is filled
// before the first idle loads the disc.
bool CRippingDialog::OnInitDialog() {
    LoadAccelTable(IDR_CD_RIPPING);
    if (!UL::CResizableDialog::OnInitDialog()) return false;
    if (platform::Window* main = platform::MainWindow()) GetWindow()->SetIcon(main->Icon());

    m_albumTitle.SubclassDlgItem(IDC_ALBUM_TITLE, *GetWindow());
    m_table.SubclassDlgItem(IDC_TRACK_TABLE, *GetWindow());
    auto renderers = boost::make_shared<UL::CMappedTableCellRendererResolver>();
    auto editors = boost::make_shared<UL::CMappedTableCellEditorResolver>();
    for (int column : {int(CTrackTableModel::TITLE), int(CTrackTableModel::ARTIST)}) {
        renderers->Add({-1, column}, boost::make_shared<UL::CStringTableCellRenderer>(0));
        editors->Add({-1, column}, boost::make_shared<UL::CStringTableCellEditor>(false));
    }
    m_table.SetRendererResolver(renderers);
    m_table.SetEditorResolver(editors);
    m_table.SetModel(boost::make_shared<CTrackTableModel>());
    m_table.SetColumnWidthSettings(kTableSection, kWidthKey, {kFitHeader, kFitHeader, kFitHeader});
    m_table.AddCellEditorEventListener(this);
    m_table.Refresh();

    UpdateDriveList();

    auto logo = boost::make_shared<UL::CPicture>();
    logo->Load(CAppPaths::GetInstance().GetPath(CAppPaths::PICTURES) + "/" + kLogoName);
    m_logo.SubclassDlgItem(IDC_VENDOR_LOGO, *GetWindow());
    m_logo.Setup(logo, std::string(), nullptr);
    // The logo is shown only by ShowLogo(true), which also starts its timeout.
    m_logo.GetControl()->Show(false);

    m_reget.SubclassDlgItem(IDC_REGET, *GetWindow());
    // The re-read button is text-only, and the dialog listens to its clicks.
    m_reget.Setup(false, nullptr, GetTextCodeTable().GetText(MSG_OBTAIN_AGAIN), nullptr);
    m_reget.AddListener(this);
    // The modal loop shows the window (shown before, it would not be modal).
    return true;
}

// The table's window goes before the dialog's own teardown, so that its widths are stored.
void CRippingDialog::OnDestroy() {
    m_table.DestroyWindow();
    UL::CResizableDialog::OnDestroy();
}

// Runs its work only on the first idle after the modal loop starts: the disc is loaded, every
// track row is selected and the table gets the keyboard.
void CRippingDialog::OnKickIdle() {
    if (!m_firstIdle) return;
    m_firstIdle = false;
    LoadDisc();
    SelectAll();
    m_table.SetFocus();
}

// The title field stretches sideways; the table stretches with the dialog; the logo, re-read, OK
// and Cancel keep to the right-hand edge.
void CRippingDialog::Layout(int, int) {
    UL::CDialogLayout layout(GetWindow(), &GetTemplate());
    layout.Add(IDC_ALBUM_TITLE, UL::kAnchorLeft | UL::kAnchorRight | UL::kAnchorTop);
    layout.Add(IDC_TRACK_TABLE, UL::kAnchorAll);
    layout.Add(IDC_VENDOR_LOGO, UL::kAnchorRight | UL::kAnchorTop);
    layout.Add(IDC_REGET, UL::kAnchorRight | UL::kAnchorTop);
    layout.Add(platform::kCommandOk, UL::kAnchorRight | UL::kAnchorBottom);
    layout.Add(platform::kCommandCancel, UL::kAnchorRight | UL::kAnchorBottom);
}

// With a window the title is read from the control as UTF-8; without one it comes from the stored
// text.
std::string CRippingDialog::GetAlbumTitle() const {
    return m_albumTitle.HasWindow() ? m_albumTitle.GetText(UL::kEncodingUtf8) : m_albumTitle.GetText();
}

void CRippingDialog::SetAlbumTitle(const std::string& title) {
    if (m_albumTitle.HasWindow())
        m_albumTitle.SetText(title, UL::kEncodingUtf8);
    else
        m_albumTitle.AStatic::SetText(title);
}

// Besides the logic's reset, the title field is cleared and the table redrawn, if its window
// exists.
void CRippingDialog::Reset() {
    ARippingDialog::Reset();
    SetAlbumTitle(std::string());
    if (m_table.HasWindow()) m_table.Refresh();
}

// The table is redrawn with the new album's tracks once its window exists.
void CRippingDialog::ObtainCdInformation() {
    ARippingDialog::ObtainCdInformation();
    if (m_table.HasWindow()) m_table.Refresh();
}

void CRippingDialog::ShowLogo(bool show) {
    if (!m_logo.HasWindow()) return;
    platform::Control* control = m_logo.GetControl();
    control->Show(show);
    if (show) {
        control->Invalidate();
        StartLogoTimeout();
    }
}

bool CRippingDialog::IsLogoShown() const { return m_logo.HasWindow() && m_logo.GetControl()->IsVisible(); }

// A logo without a picture has size 0 by 0.
platform::Size CRippingDialog::GetLogoSize() const {
    return m_logo.GetPicture() ? m_logo.GetPicture()->GetSize() : platform::Size{0, 0};
}

// Selects rows 0 to rows-1; an empty disc leaves the selection as it is.
void CRippingDialog::SelectAll() {
    if (!m_table.HasWindow() || !m_table.GetSelection()) return;
    const int rows = m_table.GetModel()->GetRowCount();
    if (rows > 0) m_table.GetSelection()->SetRange(0, rows, true, true);
    m_table.Refresh();
}

// Only the re-read button is handled. Edited names are discarded only after an OK to the question.
void CRippingDialog::OnButtonClicked(const UL::CButtonEvent& event) {
    UL::CButtonA* const* source = boost::any_cast<UL::CButtonA*>(&event.GetSource());
    if (source == nullptr || *source != &m_reget) return;
    if (IsEdited() && CModalManager::GetInstance().AskOkCancel(MSG_EDITS_DISCARDED) != AModalManager::ANSWER_OK) return;
    LoadDisc();
    m_table.Refresh();
}

// During a rip only card removal gets through, and it goes to ARippingDialog::OnModelEvent.
void CRippingDialog::OnModelEvent(const CModelEvent& event) {
    // A rip works on its own copies; the disc is read again when the dialog closes after it anyway.
    if (IsRipping() && event.id != CModelEvent::CARD_REMOVED_IN_MODAL) return;
    switch (event.id) {
        // Only the removal of the chosen drive, matched by name, reloads: the selection and the
        // table of contents are cleared, and the reload then fails to open the drive and resets
        // the dialog.
        case CModelEvent::DRIVE_REMOVED:
            if (m_selectedDrive >= 0 && static_cast<size_t>(m_selectedDrive) < m_drives.size()
                && m_drives[static_cast<size_t>(m_selectedDrive)] == event.GetText()) {
                if (m_table.GetSelection()) m_table.GetSelection()->SetAll(false);
                CCdAudioReader::GetInstance().ClearToc();
                LoadDisc();
                if (m_table.HasWindow()) m_table.Refresh();
            }
            break;
        // A new audio disc is taken up only while no drive is chosen; an arrival in another drive
        // while one is chosen changes nothing.
        case CModelEvent::AUDIO_CD_ARRIVED:
            if (m_selectedDrive < 0 || static_cast<size_t>(m_selectedDrive) >= m_drives.size()) {
                UpdateDriveList();
                LoadDisc();
                if (m_table.HasWindow()) m_table.Refresh();
            }
            break;
        default:
            ARippingDialog::OnModelEvent(event);
            break;
    }
}

// The Select All accelerator selects every track; other commands go to the base.
void CRippingDialog::OnCommand(int id) {
    if (id == UL::ID_EDIT_SELECT_ALL)
        SelectAll();
    else
        UL::CResizableDialog::OnCommand(id);
}

// The selected rows are ripped, and the dialog then closes with OK whatever the rip did, so the
// caller sends RIPPING_ENDED_OK.
void CRippingDialog::OnOK() {
    std::vector<int> rows;
    if (m_table.GetSelection()) rows = m_table.GetSelection()->GetSelected();
    RipTracks(rows);
    Reset();
    EndDialog(platform::kCommandOk);
}

void CRippingDialog::OnCancel() {
    Reset();
    EndDialog(platform::kCommandCancel);
}

namespace {

// The ripping dialog as the manager runs it.
class CRippingModalDialog : public IModalDialog {
public:
    // Each showing builds a new dialog, which is destroyed when ShowModal returns.
    bool ShowModal() override {
        CRippingDialog dialog;
        return dialog.ShowModal();
    }
};

}  // namespace

// The factory hands the modal-dialog manager an object that runs a new ripping dialog each time it
// is shown.
boost::shared_ptr<IModalDialog> CreateRippingDialog() { return boost::make_shared<CRippingModalDialog>(); }
