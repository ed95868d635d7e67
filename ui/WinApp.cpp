/*
 * Runs the application's life in the order WinMain sets: InitInstance, then Run, then
 * ExitInstance, which writes the recent-file list and ends any held settings batch. The
 * constructor makes the object the one current application, reached through GetApp, and binds the
 * File New and Exit commands. The recent-file list is kept in the application profile, one entry
 * per numbered slot. The document template owns the frame, view and document, and is released
 * first on destruction.
 */
#include "ui/WinApp.h"

#include "general_tools/Profile.h"
#include "platform/system/IniProfileStore.h"
#include "platform/window/Application.h"
#include "ui/FrameWnd.h"

#include <algorithm>
#include <cstdio>

namespace UL {

namespace {

// A function-local static avoids any dependence on initialisation order. The reference lets the
// constructor and destructor assign it.
CWinApp*& CurrentApp() {
    static CWinApp* app = nullptr;
    return app;
}

}  // namespace

// A negative size is treated as 0, which turns reading, writing and adding into no-ops.
CRecentFileList::CRecentFileList(const std::string& section, const std::string& entryFormat, int size)
    : m_section(section), m_entryFormat(entryFormat), m_size(std::max(size, 0)) {}

// The format gets a 1-based number, so index 0 names slot 1. Names longer than 63 characters are
// truncated.
std::string CRecentFileList::EntryName(int index) const {
    char name[64];
    std::snprintf(name, sizeof name, m_entryFormat.c_str(), index + 1);
    return name;
}

// Empty slots and repeated paths are skipped, so gaps close up and the first occurrence keeps its
// place.
void CRecentFileList::ReadList() {
    m_entries.clear();
    for (int i = 0; i < m_size; ++i) {
        const std::string path = GT::GetAppProfileString(m_section, EntryName(i), std::string());
        if (!path.empty() && std::find(m_entries.begin(), m_entries.end(), path) == m_entries.end())
            m_entries.push_back(path);
    }
}

void CRecentFileList::WriteList() const {
    for (int i = 0; i < m_size; ++i) {
        const std::string path = i < int(m_entries.size()) ? m_entries[size_t(i)] : std::string();
        // Slots beyond the list are emptied only where something was stored.
        if (!path.empty() || !GT::GetAppProfileString(m_section, EntryName(i), std::string()).empty())
            GT::WriteAppProfileString(m_section, EntryName(i), path);
    }
}

// The path moves to the front, replacing any earlier copy of it. The oldest entries beyond m_size
// are dropped.
void CRecentFileList::Add(const std::string& path) {
    if (m_size == 0 || path.empty()) return;
    const std::string full = MakeFullPath(path);
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), full), m_entries.end());
    m_entries.insert(m_entries.begin(), full);
    if (int(m_entries.size()) > m_size) m_entries.resize(size_t(m_size));
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < int(m_entries.size())) m_entries.erase(m_entries.begin() + index);
}

CWinApp::CWinApp(const std::string& appName) : m_appName(appName), m_showCommand(SW_SHOWNORMAL) {
    // The most recently constructed application becomes the current one.
    CurrentApp() = this;
    SetCommandHandler(ID_FILE_NEW, [this] { OnFileNew(); });
    SetCommandHandler(ID_APP_EXIT, [this] { OnAppExit(); });
}

CWinApp::~CWinApp() {
    m_docTemplate.reset();  // the frame, the view and the document go while the application still exists
    ReleaseSettings();      // an exit that never ran still stores what the close wrote
    if (CurrentApp() == this) {
        CurrentApp() = nullptr;
        platform::SetIdleHandler(nullptr);
    }
}

CWinApp* CWinApp::GetApp() { return CurrentApp(); }

int CWinApp::WinMain() {
    // On failure, Run is skipped and ExitInstance still runs, returning whatever m_exitCode
    // already holds.
    if (!InitInstance()) {
        if (m_mainWnd != nullptr) m_mainWnd->DestroyWindow();
        return ExitInstance();
    }
    m_exitCode = Run();
    return ExitInstance();
}

bool CWinApp::InitInstance() {
    if (!platform::StartWindowSystem()) return false;
    platform::SetApplicationTitle(m_appName);
    // OnIdle is called with 0, 1, 2 and so on until it returns false.
    platform::SetIdleHandler([this] {
        for (long count = 0; OnIdle(count); ++count) {
        }
    });
    return true;
}

int CWinApp::Run() {
    // With no existing main window the loop never starts and the exit code is 0.
    if (m_mainWnd == nullptr || m_mainWnd->GetWindow() == nullptr || !m_mainWnd->GetWindow()->Exists()) return 0;
    return platform::RunMainLoop();
}

int CWinApp::ExitInstance() {
    if (m_recentFiles) m_recentFiles->WriteList();
    ReleaseSettings();
    return m_exitCode;
}

void CWinApp::HoldSettingsUntilExit() {
    // Repeated calls start only one batch; ReleaseSettings ends it once, whether from ExitInstance
    // or the destructor.
    if (m_holdingSettings) return;
    m_holdingSettings = true;
    GT::BeginAppProfileBatch();
}

void CWinApp::ReleaseSettings() {
    if (!m_holdingSettings) return;
    m_holdingSettings = false;
    GT::EndAppProfileBatch();  // a failed write is not reported, as with every settings write
}

bool CWinApp::OnIdle(long count) {
    // Command state is refreshed only on the first idle pass. Returning false ends the pass.
    if (count == 0 && m_mainWnd != nullptr) m_mainWnd->OnIdleUpdateCmdUI();
    return false;
}

void CWinApp::SetRegistryKey(const std::string& maker) {
    platform::GetAppProfile().SetPath(platform::ProfilePathFor(maker, m_appName));
}

// Any earlier list is replaced. Until this is called, AddToRecentFileList does nothing.
void CWinApp::LoadStdProfileSettings(int maxRecentFiles) {
    m_recentFiles =
        std::make_unique<CRecentFileList>(CRecentFileList::kSection, CRecentFileList::kEntryFormat, maxRecentFiles);
    m_recentFiles->ReadList();
}

void CWinApp::AddToRecentFileList(const std::string& path) {
    if (m_recentFiles) m_recentFiles->Add(path);
}

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate) {
    m_docTemplate = std::move(docTemplate);
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path) {
    return m_docTemplate ? m_docTemplate->OpenDocumentFile(MakeFullPath(path)) : nullptr;
}

void CWinApp::OnFileNew() {
    // An empty path asks the template for a new, unnamed document.
    if (m_docTemplate) m_docTemplate->OpenDocumentFile(std::string());
}

void CWinApp::OnAppExit() {
    if (m_mainWnd != nullptr) m_mainWnd->Close();
}

void CWinApp::SetMainWnd(CSDIFrameWndEx* frame) {
    m_mainWnd = frame;
    // A null frame clears the platform's main window as well.
    platform::SetMainWindow(frame != nullptr ? frame->GetWindow() : nullptr);
}

}  // namespace UL
