/*
 * Every modal window of the program passes through one counting wrapper, so card events that
 * arrive while a window is open are held back or passed on according to their kind. RunModal
 * tracks how deeply windows are nested. Only when the outermost one closes does it deliver a
 * deferred card removal, possibly tell the user the unit was not found, and replace the answer
 * with ANSWER_REMOVED. RouteDeviceEvent uses the same nesting count and deferred flag to decide
 * what goes to the model at once. Message boxes, file and folder choosers and factory-made dialogs
 * each pass a predicate that tells which of their answers count as a confirmation.
 */
#include "app/card/ModalManager.h"

#include "app/card/AppServices.h"
#include "app/card/DocumentModel.h"
#include "app/card/MessageTable.h"
#include "platform/system/EndHold.h"
#include "ui/AboutDialog.h"

namespace {

constexpr int kExclamationIcon = 1;

// The About box as the program shows it: icon 4096, template 32867, icon control 0xFFFF,
// description 32825, version 32826, legal notice 32866.
class CAboutBox : public IModalDialog {
public:
    bool ShowModal() override {
        UL::CAboutDialogA dialog(4096, 32867, 0xFFFF, 32825, 32826, 32866);
        dialog.DoModal();
        return false;
    }
};

// Confirmation predicate for windows whose answer never confirms anything: a card removed while
// they were open is reported without the unit-not-found box.
bool Never(int) { return false; }

// An empty factory, or one that makes no dialog, yields NOT_CHOSEN without showing anything.
int RunFactory(const CModalDialogFactory& factory) {
    const boost::shared_ptr<IModalDialog> dialog = factory ? factory() : boost::shared_ptr<IModalDialog>();
    if (!dialog) return AModalManager::NOT_CHOSEN;
    return dialog->ShowModal() ? AModalManager::CHOSEN : AModalManager::NOT_CHOSEN;
}

}  // namespace

int AModalManager::RunModal(const boost::function<int()>& show, const boost::function<bool(int)>& isConfirmed) {
    // A window that waits for the user writes nothing: a card write that shows one (its failure)
    // holds a request to end the program back no longer while it is open.
    const platform::EndHoldLift lift;
    // Counted before show runs, so device events that arrive while the window is open see a
    // nonzero count and take RouteDeviceEvent's deferring branch.
    ++m_nestingCount;
    ++m_openedCount;
    int answer = show();
    --m_nestingCount;
    // A window opened from inside another returns its answer as is: the deferred removal waits for
    // the outermost window to close, so it is handled once.
    if (m_nestingCount != 0) return answer;
    CDocumentModel& model = CDocumentModel::GetInstance();
    if (m_removalDeferred) {
        model.Notify(CModelEvent(CModelEvent::CARD_GONE));
        // Only an answer that would have gone on to act on the card is told the unit was not
        // found; for example, OK in an OK/Cancel box shows the message and Cancel does not.
        if (isConfirmed(answer))
            GetTextDialog().Show(BOX_OK, kExclamationIcon, GetTextCodeTable().GetText(MSG_UNIT_NOT_FOUND));
        m_removalDeferred = false;
        // Callers then see ANSWER_REMOVED instead of whatever the user chose.
        answer = ANSWER_REMOVED;
    }
    if (!model.GetDocument().IsConnected()) model.Notify(CModelEvent(CModelEvent::MODAL_CLOSED_WITHOUT_CARD));
    return answer;
}

int AModalManager::ShowMessage(int kind, const std::string& text) {
    return RunModal([kind, &text] { return GetTextDialog().Show(kind, kExclamationIcon, text); },
                    [kind](int answer) {
                        return (kind == BOX_OK_CANCEL && answer == ANSWER_OK)
                               || (kind == BOX_YES_NO_CANCEL && answer == ANSWER_YES);
                    });
}

int AModalManager::ShowMessageById(int id) { return ShowText(GetTextCodeTable().GetText(id)); }

int AModalManager::AskOkCancel(int id) { return ShowMessage(BOX_OK_CANCEL, GetTextCodeTable().GetText(id)); }

int AModalManager::AskYesNo(int id) { return ShowMessage(BOX_YES_NO, GetTextCodeTable().GetText(id)); }

int AModalManager::AskYesNoCancel(int id) { return ShowMessage(BOX_YES_NO_CANCEL, GetTextCodeTable().GetText(id)); }

int AModalManager::ChooseSongFiles(std::vector<std::string>& paths) {
    return RunModal([&paths] { return CFileDialogX::GetInstance().ChooseFiles(paths); },
                    [](int answer) { return answer == CHOSEN; });
}

int AModalManager::ChooseFolder(const std::string& initialFolder, const std::string& caption, std::string& folder) {
    return RunModal([&] { return GetDirectoryDialog().Browse(initialFolder, caption, folder); },
                    [](int answer) { return answer == CHOSEN; });
}

bool AModalManager::RouteDeviceEvent(const CModelEvent& event) {
    CDocumentModel& model = CDocumentModel::GetInstance();
    // While a window is open, or a removal still waits for the outermost window to close, only
    // drive removals and audio CD arrivals pass at once. A card removal is announced as
    // CARD_REMOVED_IN_MODAL and kept for RunModal; anything else is dropped.
    if (m_nestingCount != 0 || m_removalDeferred) {
        switch (event.id) {
            case CModelEvent::DRIVE_REMOVED:
            case CModelEvent::AUDIO_CD_ARRIVED:
                model.Notify(event);
                break;
            case CModelEvent::CARD_GONE:
                m_removalDeferred = true;
                model.Notify(CModelEvent(CModelEvent::CARD_REMOVED_IN_MODAL, event.text));
                break;
            default:
                break;  // an arrival waits for the connect attempt after the window closes
        }
        return true;
    }
    // Taken before the event is handled: a card that goes while changes are unsaved gets the
    // write-failed message.
    const bool unsaved = model.GetDocument().NeedsSaving();
    model.Notify(event);
    if (event.id == CModelEvent::CARD_GONE && unsaved) ShowMessageById(MSG_WRITE_FAILED);
    return true;
}

CModalManager& CModalManager::GetInstance() {
    static CModalManager manager;
    return manager;
}

void CModalManager::ShowAboutDialog() {
    RunModal(
        [this]() -> int {
            // A set factory replaces the built-in About box; either way the answer is ignored, as
            // the predicate is Never.
            if (m_aboutFactory) return RunFactory(m_aboutFactory);
            CAboutBox box;
            box.ShowModal();
            return NOT_CHOSEN;
        },
        Never);
}

int CModalManager::ShowRippingDialog() {
    return RunModal([this] { return RunFactory(m_rippingFactory); }, [](int answer) { return answer == CHOSEN; });
}

void CModalManager::ShowProxyDialog() {
    RunModal([this] { return RunFactory(m_proxyFactory); }, Never);
}
