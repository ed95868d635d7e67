#include "app/shell/MainFrame.h"

#include "app/card/AppServices.h"
#include "app/card/CdAudioReader.h"
#include "app/card/DocumentModel.h"
#include "app/card/MessageTable.h"
#include "app/card/ModalManager.h"
#include "app/shell/App.h"
#include "app/shell/MainView.h"
#include "general_tools/CdToc.h"
#include "platform/system/EventLoop.h"
#include "platform/window/Application.h"
#include "platform/window/Controls.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/EndRequests.h"
#include "platform/window/Window.h"
#include "resources/ResourceIds.h"
#include "ui/ProgressBar.h"

#include <cstdio>
#include <utility>

namespace {

int& CloseRequestDescriptor() {
    static int fd = -1;
    return fd;
}

int& CloseRequestGraceMs() {
    static int grace = platform::kEndRequestGraceMs;
    return grace;
}

std::function<void(int)>& CloseRequestStuck() {
    static std::function<void(int)> stuck;
    return stuck;
}

}  // namespace

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

bool CMainFrame::IsBusy() {
    if (CModalManager::GetInstance().GetNestingCount() != 0) return true;
    if (platform::Window::InnermostLoop() != nullptr) return true;
    const auto* progress = dynamic_cast<const UL::CProgressBar*>(&GetProgressBar());
    return progress != nullptr && progress->IsShown();
}

bool CMainFrame::OnCmdMsg(const UL::CCommand& command) {
    // Taken and dropped: nothing else along the route may carry it out now.
    if (command.kind == UL::CCommand::Execute && IsBusy()) return true;
    return UL::CSDIFrameWndEx::OnCmdMsg(command);
}

int CMainFrame::OnCreate() {
    if (UL::CSDIFrameWndEx::OnCreate() == -1) return -1;
    m_watcher = std::make_unique<GT::CDeviceChangeWatcher>();
    if (platform::IEventLoop* loop = platform::GetEventLoop()) m_watcher->Attach(*loop);
    // Watched apart from the loop: a loop that the window system keeps busy must not hold it back.
    if (CloseRequestDescriptor() >= 0) {
        platform::WatchEndRequests(
            CloseRequestDescriptor(), [this] { OnCloseRequest(); }, CloseRequestGraceMs(), CloseRequestStuck());
        m_watchingCloseRequests = true;
    }
    platform::WatchSessionEnd([this] { OnSessionEnd(); },
                              [this](const platform::SessionTurn& turn) { return OnSessionSave(turn); },
                              [this] { return HoldSessionSave(); }, [this] { OnSessionSaveOver(); });
    return 0;
}

platform::Size CMainFrame::GetLeastUsefulSize() const {
    const platform::DialogTemplate* form = platform::FindDialogTemplate(IDD_MAIN_FORM);
    const platform::Window* window = GetWindow();
    if (form == nullptr || window == nullptr) return platform::Size{};
    const platform::Rect half =
        window->DialogUnitsToPixels(platform::Rect{0, 0, form->units.width / 2, form->units.height / 2});
    return platform::Size{half.Width(), half.Height()};
}

void CMainFrame::SetCloseRequestDescriptor(int fd, int graceMs, std::function<void(int)> stuck) {
    CloseRequestDescriptor() = fd;
    CloseRequestGraceMs() = graceMs;
    CloseRequestStuck() = std::move(stuck);
}

void CMainFrame::OnCloseRequest() {
    if (!IsBusy()) {
        Close();
        return;
    }
    // Kept until the modal windows end, which the user answers (the save question comes after them);
    // a running import, export or rip stops as its Cancel button makes it.
    m_closePending = true;
    CancelRun();
}

void CMainFrame::CancelRun() {
    auto* progress = dynamic_cast<UL::CProgressBar*>(&GetProgressBar());
    if (progress != nullptr && progress->IsShown() && progress->IsCancelable()) {
        if (auto* cancel = dynamic_cast<platform::PushButton*>(progress->GetDlgItem(platform::kCommandCancel))) {
            if (cancel->IsEnabled()) cancel->Click();
        }
    }
}

void CMainFrame::OnSessionEnd() {
    m_sessionEnded = true;
    m_sessionSaveHeld = false;
    platform::AnswerWaitingWindowsAsCancel();
    OnCloseRequest();
}

bool CMainFrame::HoldSessionSave() {
    if (m_sessionEnded || !IsBusy()) return false;
    const auto* progress = dynamic_cast<const UL::CProgressBar*>(&GetProgressBar());
    const bool running = progress != nullptr && progress->IsShown();
    // Nothing that a later end could lose: the request is answered at once, asking nothing.
    if (!running && !CDocumentModel::GetInstance().GetDocument().NeedsSaving()) return false;
    // The toolkit's wait for the turn to ask, and the question, would lie over the windows' loops and
    // the run, holding them back until the answer. Cleared first, the request is taken up from the
    // main loop (OnIdleUpdateCmdUI).
    m_sessionSaveHeld = true;
    platform::AnswerOpenWaitingWindowsAsCancel();
    CancelRun();
    return true;
}

void CMainFrame::OnSessionSaveOver() {
    ++m_sessionSavesOver;
    m_declinedAtLogout.reset();
    if (m_sessionSaveHeld) {
        m_sessionSaveHeld = false;
        platform::AnswerWaitingWindowsAsCancel(false);
    }
}

bool CMainFrame::OnSessionSave(const platform::SessionTurn& turn) {
    m_declinedAtLogout.reset();
    const uint64_t request = m_sessionSavesOver;
    CDocX& document = CDocumentModel::GetInstance().GetDocument();
    auto* view = dynamic_cast<CViewA*>(GetView());
    const bool editing = view != nullptr && view->GetTable().GetActiveEditor() != nullptr;
    if (!document.NeedsSaving() && !editing) return true;
    // A window that waits for the user (or a run) is still open here only where the request lets nobody
    // speak or ends no session, or where HoldSessionSave found nothing that could be lost: nothing is
    // asked or told over it, where the wait for the turn and the answer would hold the window's loop
    // back. The frame may be gone once the turn is refused.
    if (IsBusy()) return true;
    const bool asking = turn.mayAsk();
    if (!asking && !turn.mayTellError()) return true;
    platform::RaiseMainWindow();
    const int opened = CModalManager::GetInstance().GetOpenedCount();
    PressCloseBox();
    if (CModalManager::GetInstance().GetOpenedCount() != opened) return false;
    // Where only errors may be told, the changes are written now, as the session's end would write
    // them, while a failure can still be told: it cancels the logout, every edit kept.
    if (!asking) return document.WriteToUnit();
    if (!document.AskSaveChanges()) return false;
    if (document.NeedsSaving() && m_sessionSavesOver == request) m_declinedAtLogout = document.GetChangeCount();
    return true;
}

void CMainFrame::WriteUnsavedChanges() {
    CDocX& document = CDocumentModel::GetInstance().GetDocument();
    if (!document.NeedsSaving() || document.Save()) return;
    const UL::CWinApp* app = UL::CWinApp::GetApp();
    std::fprintf(stderr, "%s: %s\n", app != nullptr ? app->GetAppName().c_str() : "GBX",
                 GetTextCodeTable().GetText(MSG_WRITE_FAILED).c_str());
}

void CMainFrame::OnIdleUpdateCmdUI() {
    UL::CSDIFrameWndEx::OnIdleUpdateCmdUI();
    if ((!m_closePending && !m_sessionSaveHeld) || IsBusy()) return;
    // Not before start-up has completed: the main loop that the close ends runs only after it.
    const auto* app = dynamic_cast<const CApp*>(UL::CWinApp::GetApp());
    if (app != nullptr && !app->IsInitialised()) return;
    if (m_sessionSaveHeld) {
        // Nothing holds the document any more: the logout's request is answered as over the plain
        // window (unless the logout was taken back meanwhile, or its manager lost).
        m_sessionSaveHeld = false;
        platform::AnswerWaitingWindowsAsCancel(false);
        platform::ResumeSessionSave();
        return;
    }
    m_closePending = false;
    Close();  // last: it may destroy the window
}

void CMainFrame::OnDestroy() {
    if (m_watchingCloseRequests) {
        platform::WatchEndRequests(-1, nullptr);
        m_watchingCloseRequests = false;
    }
    platform::WatchSessionEnd(nullptr);
    if (m_watcher) m_watcher->Detach();
    m_watcher.reset();
    // A start-up that failed (the frame of a command-line document that would not open) stores nothing.
    const auto* app = dynamic_cast<const CApp*>(UL::CWinApp::GetApp());
    if (app == nullptr || app->IsInitialised()) UL::CSDIFrameWndEx::OnDestroy();
}

void CMainFrame::OnClose() {
    if (IsBusy()) return;
    // The close box is a press outside an open cell editor, which commits it first; a commit that had
    // to show a message (a name the card cannot take) ends the close there.
    const int opened = CModalManager::GetInstance().GetOpenedCount();
    PressCloseBox();
    if (m_sessionEnded) {
        const CDocX& document = CDocumentModel::GetInstance().GetDocument();
        if (m_declinedAtLogout != document.GetChangeCount()) WriteUnsavedChanges();
    } else {
        if (CModalManager::GetInstance().GetOpenedCount() != opened) return;
        if (!CDocumentModel::GetInstance().GetDocument().AskSaveChanges()) return;
    }
    UL::CSDIFrameWndEx::OnClose();
}

void CMainFrame::OnDropFiles(const std::vector<std::string>& paths) {
    if (IsBusy()) return;
    CDocumentModel& model = CDocumentModel::GetInstance();
    if (!model.GetDocument().IsConnected()) return;
    if (platform::Window* window = GetWindow()) window->Activate();
    // The drop hands "/" paths already; a backslash belongs to a file name here.
    model.GetDocument().ImportFiles(paths);
    model.Notify(CModelEvent(CModelEvent::IMPORT_ENDED));
}

CDeviceChangeHandler& CDeviceChangeHandler::GetInstance() {
    static CDeviceChangeHandler handler;
    return handler;
}

bool CDeviceChangeHandler::HoldsAudioCd(const std::string& drive) {
    // A table of its own: a rip running meanwhile keeps the reader's drive and table.
    GT::CCdToc toc;
    return ReadAudioCdToc(drive, toc);
}

bool CDeviceChangeHandler::OnDeviceChange(int event, const std::string& drive) {
    int id;
    if (event == GT::DEVICE_ARRIVAL) {
        id = HoldsAudioCd(drive) ? CModelEvent::AUDIO_CD_ARRIVED : CModelEvent::VOLUME_ARRIVED;
    } else if (event == GT::DEVICE_REMOVAL) {
        const std::string card = CDocumentModel::GetInstance().GetDocument().GetCardDrive();
        id = !card.empty() && drive == card ? CModelEvent::CARD_GONE : CModelEvent::DRIVE_REMOVED;
    } else {
        return false;
    }
    CModalManager::GetInstance().RouteDeviceEvent(CModelEvent(id, drive));
    return true;
}
