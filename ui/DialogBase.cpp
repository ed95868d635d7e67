/*
 * Gives a dialog object a window built from a registered template, and forwards the window's
 * events to it: the nested window class passes each event it overrides to the matching virtual
 * handler of the dialog. Create drops any earlier window, builds a new one from the template and
 * asks OnInitDialog to accept it. DoModal wraps Create, the modal run and the window's
 * destruction. EndDialog acts only on a running modal loop, and DestroyWindow calls OnDestroy
 * while the window still exists. The control-text helpers find controls through the current window
 * and fail quietly when there is none.
 */
#include "ui/DialogBase.h"

#include "platform/window/Application.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/Resources.h"

namespace UL {

// The dialog's window: passes commands and timers back to the dialog object.
class CDialogBase::CWindow : public platform::Window {
public:
    // The dialog is only referenced here; it owns this window through m_window, so the window
    // never outlives it.
    CWindow(CDialogBase& dialog, platform::Window* owner)
        : platform::Window(platform::WindowKind::Dialog, owner), m_dialog(dialog) {}

protected:
    void OnCommand(int id) override { m_dialog.OnCommand(id); }
    void OnTimer(int id) override { m_dialog.OnTimer(id); }
    void OnResize(platform::Size size) override { m_dialog.OnSize(size.width, size.height); }
    void OnControlNotify(int id, int code) override { m_dialog.OnControlNotify(id, code); }
    long OnNotify(int id, int code, void* data) override { return m_dialog.OnNotify(id, code, data); }
    bool OnKey(const platform::KeyInput& key) override { return m_dialog.OnKey(key); }
    void OnActivate(bool active) override { m_dialog.OnActivate(active); }
    void OnIdle() override { m_dialog.OnKickIdle(); }

private:
    CDialogBase& m_dialog;
};

CDialogBase::CDialogBase(int templateId, platform::Window* parent) : m_templateId(templateId), m_parent(parent) {}

CDialogBase::~CDialogBase() = default;

bool CDialogBase::Create(platform::Window* owner) {
    // Calling Create on a dialog that already has a window replaces that window, running OnDestroy
    // for the old one first.
    DestroyWindow();
    const platform::DialogTemplate* dialogTemplate = platform::FindDialogTemplate(m_templateId);
    if (dialogTemplate == nullptr) return false;
    m_window = std::make_unique<CWindow>(*this, owner);
    m_window->BuildFromTemplate(*dialogTemplate);
    // OnInitDialog runs after the controls are built, so it can reach them through GetDlgItem; if
    // it refuses, the object is left without a window.
    if (!OnInitDialog()) {
        DestroyWindow();
        return false;
    }
    return true;
}

int CDialogBase::DoModal() {
    // A modal dialog without an owner of its own belongs over the window the user works in.
    if (!Create(m_parent != nullptr ? m_parent : platform::DialogOwnerWindow())) return -1;
    // m_window stays set during RunModal, so an EndDialog call from a handler reaches the loop;
    // the window is destroyed only after the loop returns.
    const int result = m_window->RunModal();
    DestroyWindow();
    return result;
}

void CDialogBase::EndDialog(int result) {
    // Outside a modal loop, for a modeless dialog or with no window, this does nothing and the
    // result is dropped.
    if (m_window && m_window->IsInModalLoop()) m_window->EndModal(result);
}

void CDialogBase::DestroyWindow() {
    if (!m_window) return;
    if (m_window->Exists()) OnDestroy();
    m_window.reset();
}

void CDialogBase::OnControlNotify(int id, int code) {
    // Notification codes other than a click are ignored here.
    if (code == platform::kNotifyClicked) OnCommand(id);
}

platform::Control* CDialogBase::GetDlgItem(int id) const { return m_window ? m_window->FindControl(id) : nullptr; }

bool CDialogBase::SetDlgItemText(int id, const std::string& text) {
    platform::Control* control = GetDlgItem(id);
    if (control == nullptr) return false;
    control->SetText(text);
    return true;
}

std::string CDialogBase::GetDlgItemText(int id) const {
    platform::Control* control = GetDlgItem(id);
    return control != nullptr ? control->Text() : std::string();
}

bool CDialogBase::LoadAccelTable(int resourceId) {
    const platform::AcceleratorTable* table = platform::FindAcceleratorTable(resourceId);
    if (table == nullptr || !m_window) return false;
    m_window->SetAccelerators(table);
    return true;
}

void CDialogBase::OnCommand(int id) {
    // Other ids are ignored by default; a subclass overrides OnCommand to handle them.
    if (id == platform::kCommandOk)
        OnOK();
    else if (id == platform::kCommandCancel)
        OnCancel();
}

}  // namespace UL
