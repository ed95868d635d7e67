// The editor's main window and its device-change handler. The frame turns the platform's volume
// notices into calls of the installed device-change handler, imports files dropped on it and closes
// only after the question about unsaved changes. While a modal window or the progress dialog runs,
// it refuses drops, commands and closing: the document is busy under that window.
#pragma once

#include "general_tools/DeviceChange.h"
#include "platform/window/EndRequests.h"
#include "ui/FrameWnd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CMainFrame : public UL::CSDIFrameWndEx {
public:
    CMainFrame();
    ~CMainFrame() override;

    // A modal window (message box, chooser, dialog) or the progress dialog is open over the editor.
    static bool IsBusy();

    // Commands are refused while busy.
    bool OnCmdMsg(const UL::CCommand& command) override;
    // When a card is connected, the files are imported as chosen in the song file chooser, and
    // model event 11 follows.
    void OnDropFiles(const std::vector<std::string>& paths) override;

    // A descriptor that turns readable when the program is asked to end (a signal writes its number):
    // the frame then closes as its close box makes it. While busy the request is kept: a running run is
    // cancelled as its Cancel button does, and the frame closes once the modal windows have ended. It
    // is watched by a thread of its own (platform::WatchEndRequests), so that no busy loop holds the
    // request back, and a program whose window does not answer within graceMs (a card write not
    // counted) still ends, as stuck ends it (by default as the signal does). -1 for none.
    //
    // The desktop session's end (a logout) is such a request that nobody is left to answer: every
    // window that waits for the user is answered as a cancel, those open and those that open later
    // (platform::AnswerWaitingWindowsAsCancel), and the frame closes without asking: an open cell
    // editor is committed and unsaved changes are written to the card (a failed write is told on
    // standard error), so that the logout neither waits nor loses them. Where the session manager
    // let the user be asked before (its request to save at that logout), the answer holds instead:
    // after No nothing is written, unless the document has changed since. A No counts only for its
    // own logout: it is forgotten once that logout is taken back.
    static void SetCloseRequestDescriptor(int fd, int graceMs = platform::kEndRequestGraceMs,
                                          std::function<void(int signal)> stuck = nullptr);
    bool IsCloseRequestPending() const { return m_closePending; }

    // The idle update; then a kept close request is carried out once nothing is busy.
    void OnIdleUpdateCmdUI() override;

protected:
    int OnCreate() override;
    // Half the main form each way: the menu bar, the first group of buttons and a few rows of the
    // table; the rest of the form is reached by scrolling.
    platform::Size GetLeastUsefulSize() const override;
    // Commits an open cell editor, then asks about unsaved changes; a message shown by the commit, a
    // Cancel or a failed write keeps the window open. Once the session has ended nothing is asked and
    // nothing keeps it open.
    void OnClose() override;
    void OnDestroy() override;

private:
    void OnCloseRequest();
    void OnSessionEnd();
    // The session manager's request to save before a logout. With unsaved changes (or a cell editor
    // open), where the user may be asked, the close box's question is asked (the editor committed
    // first, as the close box commits it): Yes writes, and a write that fails (its messages shown)
    // cancels the logout, as Cancel does, so that the user can make room and save; No lets the logout
    // go on and is kept for the session's end. Where only errors may be told, the changes are written
    // without a question, and a write that fails cancels the logout as Yes does. Where nobody may be
    // asked nothing is done until the session's end.
    bool OnSessionSave(const platform::SessionTurn& turn);
    // Asked first at a logout that lets the user be asked (or told of errors): where a window that
    // waits for the user (or a run) holds the document while something could be lost (unsaved
    // changes, or a run that writes them), the windows open now are answered as their close boxes
    // answer them and a run stops as its Cancel button stops it, and the request waits (true) until
    // nothing holds the document, to be answered as over the plain window. What opens meanwhile (a
    // run's own message) is the user's.
    bool HoldSessionSave();
    // The request to save last made is over without the session ending (its logout taken back).
    void OnSessionSaveOver();
    // Stops a running import, export or rip as its Cancel button does.
    void CancelRun();
    // Writes unsaved changes to the card without a question.
    static void WriteUnsavedChanges();

    std::unique_ptr<GT::CDeviceChangeWatcher> m_watcher;
    bool m_watchingCloseRequests = false;
    bool m_closePending = false;
    bool m_sessionEnded = false;
    bool m_sessionSaveHeld = false;
    // The document's change count when the user answered No at the session's request to save.
    std::optional<uint64_t> m_declinedAtLogout;
    // How many requests to save have been over since the start (a No answered to one that is over by
    // then counts for nothing).
    uint64_t m_sessionSavesOver = 0;
};

// Turns a volume notice into a model event for the modal-dialog manager: an arrival is 6 when the
// volume is a CD drive holding an audio disc, else 5; a removal is 4 for the card's volume, else 3.
class CDeviceChangeHandler : public GT::IDeviceChangeHandler {
public:
    static CDeviceChangeHandler& GetInstance();
    bool OnDeviceChange(int event, const std::string& drive) override;

    // Whether the volume is a CD drive whose table of contents reads and holds an audio track. The
    // table is read apart from the CD reader, whose drive and table a running rip may be using.
    static bool HoldsAudioCd(const std::string& drive);

private:
    CDeviceChangeHandler() = default;
};
