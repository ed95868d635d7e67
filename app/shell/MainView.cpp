/*
 * Runs the editor's main form: a row of picture buttons above a song table, both bound to the
 * single document held by the document model. The view listens to the model's events and answers
 * each one by refreshing the buttons and the table, reconnecting, or selecting songs just added.
 * Button clicks call the document's rip, import, export, delete, save and connect actions, and
 * most of them then notify a model event that comes back to OnModelEvent. SetUpTable rebuilds the
 * table's renderers, editors and width settings for the shown tab. While CMainFrame::IsBusy
 * answers true, clicks and cell edits are refused.
 */
#include "app/shell/MainView.h"

#include "app/card/DocumentModel.h"
#include "app/card/MessageTable.h"
#include "app/card/ModalManager.h"
#include "app/shell/AppPaths.h"
#include "app/shell/MainFrame.h"
#include "general_tools/Drives.h"
#include "platform/window/Controls.h"
#include "platform/window/ReportList.h"
#include "resources/ResourceIds.h"
#include "ui/CursorStack.h"
#include "ui/DialogLayout.h"
#include "ui/Picture.h"
#include "ui/TableCellEditors.h"
#include "ui/TableCellRenderers.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace {

// One entry per button: the control's id, the picture's file name inside the pictures folder, and
// whether it is a toggle button or a push button.
struct CButtonInfo {
    int id;
    const char* picture;
    bool toggle;
};

// In the order of CViewA::EButton.
constexpr CButtonInfo kButtons[CViewA::BUTTON_COUNT] = {
    {IDC_CD_RIPPING, "bn_CD_Ripping.png", false},
    {IDC_IMPORT, "bn_Import.png", false},
    {IDC_EXPORT, "bn_Export.png", false},
    {IDC_DELETE, "bn_Delete.png", false},
    {IDC_SONG, "bn_Song.png", true},
    {IDC_RHYTHM, "bn_Rhythm.png", true},
    {IDC_USER, "bn_User.png", true},
    {IDC_SAVE, "bn_Write.png", false},
    {IDC_CONNECT, "bn_Disconnect.png", true},
};

// The text format used by the text renderers and the On/Off renderer: left-aligned, vertically
// centred, on a single line.
constexpr int kCellTextFormat = platform::kTextLeft | platform::kTextVCentre | platform::kTextSingleLine;
// The number of states handed to UL::CStatePicture for a toggle button's picture; push buttons get
// kPushStates instead.
constexpr int kToggleStates = 8;
constexpr int kPushStates = 4;
// The starting width given to every column in SetColumnWidthSettings, read as "fit the header"
// (SetUpTable relies on this).
constexpr int kFitHeader = -2;
// The value name for stored widths, kept under each tab's own section from TableSection.
constexpr const char* kColumnWidthValue = "ColumnWidth";

}  // namespace

// Registers the view as a document-model listener (the destructor removes it) and wires the Save
// Memory, Proxy and Select All commands; the Save Memory menu item shows a check mark while the
// document's flag is set.
CViewA::CViewA() : UL::CFormViewEx(IDD_MAIN_FORM) {
    CDocumentModel::GetInstance().AddListener(this);
    SetCommandHandler(ID_SAVE_MEMORY, [this] { OnSaveMemory(); });
    SetUpdateHandler(ID_SAVE_MEMORY, [](UL::CCmdUI& ui) { ui.SetCheck(Document().GetSaveMemory() ? 1 : 0); });
    SetCommandHandler(ID_PROXY, [this] { OnProxy(); });
    SetCommandHandler(ID_SELECT_ALL, [this] { OnSelectAll(); });
}

// The listener is removed first, so that the model cannot call into a view that is being
// destroyed.
CViewA::~CViewA() {
    CDocumentModel::GetInstance().RemoveListener(this);
    // The table's widths are stored while the table still is what it is.
    m_table.DestroyWindow();
}

// Every view method reaches the document through the model's singleton.
CDocX& CViewA::Document() { return CDocumentModel::GetInstance().GetDocument(); }

// An index outside 0..BUTTON_COUNT-1 gives 0 instead of reading past kButtons; for example,
// BUTTON_COUNT itself gives 0.
int CViewA::GetButtonId(int index) { return index >= 0 && index < BUTTON_COUNT ? kButtons[index].id : 0; }

// An out-of-range index gives an empty name, in the same way as GetButtonId.
const char* CViewA::GetButtonPicture(int index) {
    return index >= 0 && index < BUTTON_COUNT ? kButtons[index].picture : "";
}

// Each tab stores its widths under its own section, because the tabs show different columns; every
// tab other than Rhythm and User, the Song tab included, uses the song section.
const char* CViewA::TableSection(int tab) {
    switch (tab) {
        case CDocumentModel::TAB_RHYTHM:
            return "RhythmTableControl";
        case CDocumentModel::TAB_USER:
            return "MySongTableControl";
        default:
            return "SongTableControl";
    }
}

// Binds the button controls and the table to their dialog items only once; m_bound stops a second
// subclassing, and nothing happens before the window exists.
void CViewA::DoDataExchange() {
    if (m_bound || GetWindow() == nullptr) return;
    for (int i = 0; i < BUTTON_COUNT; ++i) m_buttons[size_t(i)].SubclassDlgItem(kButtons[i].id, *GetWindow());
    m_table.SubclassDlgItem(IDC_SONG_TABLE, *GetWindow());
    m_bound = true;
}

// Buttons keep their place at the top left, while the table stretches with the form on all sides;
// the size arguments are not used.
void CViewA::Layout(int, int) {
    if (GetWindow() == nullptr) return;
    UL::CDialogLayout layout(GetWindow(), &GetTemplate());
    for (const CButtonInfo& button : kButtons) layout.Add(button.id, UL::kAnchorTopLeft, true);
    layout.Add(IDC_SONG_TABLE, UL::kAnchorAll);
}

// The table's window goes with the view, so its widths are stored while its settings still belong
// to the shown tab.
void CViewA::OnDestroy() { m_table.DestroyWindow(); }

// The order matters: controls are bound before the base's update, buttons get their pictures, the
// table is built on the Song tab, and a connection is tried before the first Refresh shows the
// result.
void CViewA::OnInitialUpdate() {
    DoDataExchange();
    UL::CFormViewEx::OnInitialUpdate();
    const std::string folder = CAppPaths::GetInstance().GetPath(CAppPaths::PICTURES) + "/";
    for (int i = 0; i < BUTTON_COUNT; ++i)
        SetUpButton(m_buttons[size_t(i)], folder + kButtons[i].picture, kButtons[i].toggle);
    BuildSongTable();
    Connect(true);
    // Connect leaves m_connected false when no card was found, or when CONNECT_FINISHED found that
    // the document refused the card.
    if (!m_connected) CModalManager::GetInstance().ShowMessageById(MSG_UNIT_NOT_FOUND);
    Refresh();
    // The keyboard starts where the user works: in the table, not on the first button.
    m_table.SetFocus();
}

// The view becomes the button's click listener; the picture is given 8 states for a toggle button
// and 4 for a push button, and the label stays empty in the default GUI font.
void CViewA::SetUpButton(UL::CButtonA& button, const std::string& picturePath, bool toggle) {
    button.AddListener(this);
    auto picture = boost::make_shared<UL::CStatePicture>(toggle ? kToggleStates : kPushStates, true, false);
    picture->GetPicture().Load(picturePath);
    const UL::CTextInfo::CColour black{0, 0, 0};
    const UL::CTextInfo::CColour white{0xFF00, 0xFF00, 0xFF00};
    button.Setup(toggle, picture, "",
                 boost::make_shared<UL::CTextInfo>("DEFAULT_GUI_FONT", 10, black, white, false, 1, 1, 1));
}

// The resolver and the model are shared with the table; the view listens to cell-editor events so
// that OnEditingStarted can cancel edits while the frame is busy.
void CViewA::BuildSongTable() {
    m_resolver = boost::make_shared<CSongTableCellResolver>();
    m_model = boost::make_shared<CSongTableModel>();
    m_table.SetCellResolver(m_resolver);
    m_table.SetModel(m_model);
    CDocumentModel::GetInstance().SetShownTab(CDocumentModel::TAB_SONG);
    SetSortColumnForTab(CDocumentModel::TAB_SONG);
    m_table.AddCellEditorEventListener(this);
    SetUpTable();
}

// The Song tab sorts by artist, the other tabs by name; the model column is mapped to the tab's
// view column, because the column positions differ between tabs.
void CViewA::SetSortColumnForTab(int tab) {
    const int column = tab == CDocumentModel::TAB_SONG ? CSongTableModel::ARTIST : CSongTableModel::NAME;
    m_resolver->SetSortColumn(CSongTableModel::MapModelColumn(tab, column));
}

// Name is an editable text column on every tab, and Artist and Album are added on the Song tab
// only; Protect uses an On/Off renderer and editor. Each one is keyed by its view column for the
// current tab.
void CViewA::SetUpTable() {
    const int tab = CDocumentModel::GetInstance().GetShownTab();
    auto renderers = boost::make_shared<UL::CMappedTableCellRendererResolver>();
    auto editors = boost::make_shared<UL::CMappedTableCellEditorResolver>();
    std::vector<int> textColumns = {CSongTableModel::NAME};
    if (tab == CDocumentModel::TAB_SONG) {
        textColumns.push_back(CSongTableModel::ARTIST);
        textColumns.push_back(CSongTableModel::ALBUM);
    }
    for (int column : textColumns) {
        const int view = CSongTableModel::MapModelColumn(tab, column);
        renderers->Add({-1, view}, boost::make_shared<UL::CStringTableCellRendererW>(kCellTextFormat));
        editors->Add({-1, view}, boost::make_shared<UL::CStringTableCellEditorW>(false));
    }
    const int protect = CSongTableModel::MapModelColumn(tab, CSongTableModel::PROTECT);
    renderers->Add({-1, protect}, boost::make_shared<UL::CBooleanTableCellRenderer>(kCellTextFormat, "Off", "On"));
    editors->Add({-1, protect}, boost::make_shared<UL::CBooleanTableCellEditor>("Off", "On", false));
    m_table.SetRendererResolver(renderers);
    m_table.SetEditorResolver(editors);
    // The tab's own columns and headers first: a width that fits the header fits these.
    m_table.Refresh();
    // Asking MapModelColumn for column -1 gives the tab's column count, so each column starts with
    // one kFitHeader width.
    const int columns = CSongTableModel::MapModelColumn(tab, -1);
    m_table.SetColumnWidthSettings(TableSection(tab), kColumnWidthValue, std::vector<int>(size_t(columns), kFitHeader));
}

// The order matters: widths are saved while the table still carries the old tab's settings
// section, and the selection is cleared because its row numbers point into the previous list. Only
// then does SetUpTable install the new tab's columns.
void CViewA::SelectList(int tab) {
    CDocumentModel::GetInstance().SetShownTab(tab);
    SetSortColumnForTab(tab);
    m_table.SaveColumnWidths();
    if (const auto& selection = m_table.GetSelection()) selection->SetAll(false);
    SetUpTable();
}

// Buttons first, then the table's rows, so both show the same state of the document.
void CViewA::Refresh() {
    UpdateButtons();
    m_table.Refresh();
}

// The focused button is recorded before any enabling changes. Rip, import, export, delete and the
// tab buttons follow the document's connection; Save also needs unsaved changes. The Connect
// button is enabled and checked only while the view counts itself connected.
void CViewA::UpdateButtons() {
    const CDocX& document = Document();
    const bool connected = document.IsConnected();
    const int tab = CDocumentModel::GetInstance().GetShownTab();
    const UL::CButtonA* focused = nullptr;
    for (const UL::CButtonA& button : m_buttons) {
        if (button.GetControl() != nullptr && button.GetControl()->HasFocus()) focused = &button;
    }
    for (int i :
         {BUTTON_CD_RIPPING, BUTTON_IMPORT, BUTTON_EXPORT, BUTTON_DELETE, BUTTON_SONG, BUTTON_RHYTHM, BUTTON_USER})
        m_buttons[size_t(i)].SetEnabled(connected);
    m_buttons[BUTTON_SAVE].SetEnabled(connected && document.NeedsSaving());
    m_buttons[BUTTON_CONNECT].SetEnabled(m_connected);
    m_buttons[BUTTON_CONNECT].SetChecked(m_connected);
    m_buttons[BUTTON_SONG].SetChecked(tab == CDocumentModel::TAB_SONG);
    m_buttons[BUTTON_RHYTHM].SetChecked(tab == CDocumentModel::TAB_RHYTHM);
    m_buttons[BUTTON_USER].SetChecked(tab == CDocumentModel::TAB_USER);
    // A button that disabled itself (Save after writing) hands the keyboard to the table, not to the
    // next button, where a second Space would do something else.
    if (focused != nullptr && !focused->IsEnabled()) m_table.SetFocus();
    // Each button is repainted so that its picture shows its new state.
    for (UL::CButtonA& button : m_buttons) {
        if (platform::Control* control = button.GetControl()) control->Invalidate();
    }
}

// Selected rows index into the shown tab's list; rows outside the list are skipped, and no
// selection model gives an empty result.
std::vector<CSongX*> CViewA::GetSelectedSongs() const {
    std::vector<CSongX*> songs;
    const auto& selection = m_table.GetSelection();
    if (!selection) return songs;
    const CSongList& list = Document().GetList(CDocumentModel::GetInstance().GetShownTab());
    for (int row : selection->GetSelected()) {
        if (row >= 0 && row < int(list.size())) songs.push_back(list[size_t(row)].song);
    }
    return songs;
}

// Each added song is looked up by pointer in the shown list, and songs on another tab are skipped.
// The first row found is mapped to its view row and scrolled into view, since the table's row
// order can differ from the model's.
void CViewA::SelectAddedSongs(const std::vector<CSongX*>& added) {
    const auto& selection = m_table.GetSelection();
    if (!selection) return;
    const CSongList& list = Document().GetList(CDocumentModel::GetInstance().GetShownTab());
    std::vector<int> rows;
    for (CSongX* song : added) {
        const auto found = std::find_if(list.begin(), list.end(), [song](const CSongRef& e) { return e.song == song; });
        if (found != list.end()) rows.push_back(int(found - list.begin()));
    }
    selection->SetSelected(rows);
    if (!rows.empty()) m_table.EnsureRowVisible(m_table.ModelRowToViewRow(rows.front()), 0);
    m_table.RepaintSelectedRows();
}

// Connecting does nothing while already connected; CONNECT_FINISHED is notified even when no card
// drive is found, so that OnModelEvent refreshes the view. Disconnecting asks about unsaved
// changes first; a Cancel keeps the card.
void CViewA::Connect(bool connect) {
    CDocX& document = Document();
    CDocumentModel& model = CDocumentModel::GetInstance();
    if (connect) {
        if (m_connected) return;
        UL::CWaitCursor wait;
        const std::string drive = document.FindCardDrive();
        if (!drive.empty()) {
            document.SetCardRoot(CDocX::MakeCardRoot(drive));
            m_connected = true;
        }
        // The document reads the card; one it refuses is disconnected (OnModelEvent).
        model.Notify(CModelEvent(CModelEvent::CONNECT_FINISHED));
        return;
    }
    if (!m_connected) return;
    if (!document.AskSaveChanges()) {
        Refresh();
        return;
    }
    // The card went while the question was open: there is nothing left to eject.
    if (!m_connected || !document.IsConnected()) {
        m_connected = false;
        Refresh();
        return;
    }
    const std::string root = document.GetCardRoot();
    // A failed eject is tried once more before the user is told, and the connection is kept while
    // both attempts fail.
    if (!GT::EjectRemovableDrive(root) && !GT::EjectRemovableDrive(root)) {
        CModalManager::GetInstance().ShowMessageById(MSG_EJECT_FAILED);
        Refresh();
        return;
    }
    model.Notify(CModelEvent(CModelEvent::CARD_GONE));
}

void CViewA::OnModelEvent(const CModelEvent& event) {
    switch (event.id) {
        case CModelEvent::CONNECT_FINISHED:
            // A card that the document refused to read turns the view's own flag back to
            // disconnected.
            if (!Document().IsConnected()) m_connected = false;
            Refresh();
            // The card's songs are what the user works on now.
            if (m_connected) m_table.SetFocus();
            break;
        case CModelEvent::CARD_GONE:
            m_connected = false;
            Refresh();
            break;
        // A new volume, or a modal window closed without a card, leads to a connect attempt only
        // while the document has no card.
        case CModelEvent::VOLUME_ARRIVED:
        case CModelEvent::MODAL_CLOSED_WITHOUT_CARD:
            if (!Document().IsConnected()) Connect(true);
            break;
        // Songs added by the rip or import are selected after the refresh, so that their rows
        // already exist in the table.
        case CModelEvent::RIPPING_ENDED_OK:
        case CModelEvent::IMPORT_ENDED:
            Refresh();
            SelectAddedSongs(Document().GetAddedSongs());
            break;
        // The rows have shifted, so the old selection would point at other songs.
        case CModelEvent::SONGS_DELETED:
            if (const auto& selection = m_table.GetSelection()) selection->SetAll(false);
            Refresh();
            break;
        default:
            break;
    }
}

void CViewA::OnButtonClicked(const UL::CButtonEvent& event) {
    if (CMainFrame::IsBusy()) {
        UpdateButtons();  // a toggle button that flipped by itself flips back
        return;
    }
    // A click whose source is not a CButtonA pointer is ignored; the button is found by its
    // address in m_buttons, and its position is the EButton value used by the switch.
    const UL::CButtonA* source = nullptr;
    try {
        source = boost::any_cast<UL::CButtonA*>(event.GetSource());
    } catch (const boost::bad_any_cast&) {
        return;
    }
    const auto found = std::find_if(m_buttons.begin(), m_buttons.end(),
                                    [source](const UL::CButtonA& button) { return &button == source; });
    if (found == m_buttons.end()) return;
    CDocX& document = Document();
    CDocumentModel& model = CDocumentModel::GetInstance();
    CModalManager& manager = CModalManager::GetInstance();
    switch (int(found - m_buttons.begin())) {
        case BUTTON_CD_RIPPING:
            // RIPPING_ENDED_OK is sent only when the ripping dialog answers CHOSEN, that is, after
            // OK.
            if (manager.ShowRippingDialog() == AModalManager::CHOSEN)
                model.Notify(CModelEvent(CModelEvent::RIPPING_ENDED_OK));
            break;
        case BUTTON_IMPORT:
            // IMPORT_ENDED follows every import, whatever it did, so that the view refreshes and
            // selects the added songs.
            document.Import();
            model.Notify(CModelEvent(CModelEvent::IMPORT_ENDED));
            break;
        case BUTTON_EXPORT: {
            const std::vector<CSongX*> songs = GetSelectedSongs();
            if (!songs.empty()) document.ExportSongs(songs);
            break;
        }
        case BUTTON_DELETE: {
            const std::vector<CSongX*> songs = GetSelectedSongs();
            if (songs.empty()) break;
            // Deleting needs a selection and an OK to the question; anything else leaves the songs
            // as they are.
            if (manager.AskOkCancel(MSG_OK_TO_DELETE) != AModalManager::ANSWER_OK) break;
            document.DeleteSongs(songs);
            model.Notify(CModelEvent(CModelEvent::SONGS_DELETED));
            break;
        }
        case BUTTON_SONG:
            SelectList(CDocumentModel::TAB_SONG);
            Refresh();
            break;
        case BUTTON_RHYTHM:
            SelectList(CDocumentModel::TAB_RHYTHM);
            Refresh();
            break;
        case BUTTON_USER:
            SelectList(CDocumentModel::TAB_USER);
            Refresh();
            break;
        case BUTTON_SAVE:
            // Once the write clears the unsaved changes, Save disables itself in Refresh, and
            // UpdateButtons hands the keyboard to the table.
            document.WriteToUnit();
            Refresh();
            break;
        case BUTTON_CONNECT:
            // The Connect button switches to the state opposite the view's own flag.
            Connect(!m_connected);
            break;
        default:
            break;
    }
}

void CViewA::OnEditingStarted(const UL::CCellEditorEvent&) {
    // The document is busy under a modal window or the progress dialog: no edit may start now.
    if (CMainFrame::IsBusy()) m_table.CancelEditing();
}

// An edit changes the document, so the Save button's state is updated.
void CViewA::OnEditingStopped(const UL::CCellEditorEvent&) { Refresh(); }

void CViewA::OnEditingCancelled(const UL::CCellEditorEvent&) {}

// Only flips the flag; the menu's check mark follows through the update handler set up in the
// constructor.
void CViewA::OnSaveMemory() { Document().SetSaveMemory(!Document().GetSaveMemory()); }

void CViewA::OnProxy() { CModalManager::GetInstance().ShowProxyDialog(); }

void CViewA::OnSelectAll() {
    if (const auto& selection = m_table.GetSelection()) selection->SetAll(true);
    Refresh();
}
