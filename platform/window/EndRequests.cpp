#include "platform/window/EndRequests.h"

#include "platform/system/EndHold.h"
#include "platform/window/Application.h"
#include "platform/window/Input.h"
#include "platform/window/SessionLink.h"
#include "platform/window/Window.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

// One watch: the requests its thread has posted, and those the user-interface thread has taken up.
struct WatchState {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t posted = 0;
    uint64_t taken = 0;
    bool stopping = false;
};

const QEvent::Type kEndRequest = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kSessionEnd = QEvent::Type(QEvent::registerEventType());

class EndRequestEvent : public QEvent {
public:
    explicit EndRequestEvent(std::shared_ptr<WatchState> state) : QEvent(kEndRequest), m_state(std::move(state)) {}
    const std::shared_ptr<WatchState>& State() const { return m_state; }

private:
    std::shared_ptr<WatchState> m_state;
};

// Lives on the user-interface thread until the process ends: requests posted to it run the handler.
class EndRequestReceiver : public QObject {
public:
    std::function<void()> handler;
    std::function<void()> sessionHandler;
    SessionSaveHandler saveHandler;

    // The session manager's word that the session ends comes as the toolkit's request to quit, which
    // would close every window: taken here, and handled once the loop that runs gets to it (not from
    // inside the toolkit's reading of the session manager's message).
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Quit || watched != QCoreApplication::instance() || !sessionHandler) return false;
        QCoreApplication::postEvent(this, new QEvent(kSessionEnd), Qt::HighEventPriority);
        return true;
    }

private:
    static void Take(WatchState& state) {
        {
            const std::lock_guard<std::mutex> lock(state.mutex);
            ++state.taken;
        }
        state.changed.notify_all();
    }

    bool m_running = false;

protected:
    bool event(QEvent* e) override {
        if (e->type() == kSessionEnd) {
            const std::function<void()> run = sessionHandler;  // it may replace itself
            if (run) run();
            return true;
        }
        if (e->type() != kEndRequest) return QObject::event(e);
        const std::shared_ptr<WatchState> state = static_cast<EndRequestEvent*>(e)->State();
        // One that comes while one runs (a second signal) adds nothing to it.
        if (!handler || m_running) {
            Take(*state);
            return true;
        }
        m_running = true;
        // A signal may come before events the window system sent earlier (a window manager's move of
        // the window): those are handled first, so that what the handler reads of the windows (a
        // placement to store) is what the screen shows. Taken only once that round trip is back: a
        // window system that has stopped answering keeps the thread there, and the watch ends the program.
        QGuiApplication::sync();
        Take(*state);
        const std::function<void()> run = handler;  // it may replace the watch
        run();
        m_running = false;
        return true;
    }
};

EndRequestReceiver* Receiver() {
    static EndRequestReceiver* receiver = new EndRequestReceiver;
    return receiver;
}

// Answers the windows that wait for the user, the innermost first: the one on top of the modal windows
// (a message box, a chooser, a dialog), else the window whose loop runs innermost (a popup editor).
// Each is answered once; the next is answered when it shows or when the one over it goes.
class CancelAnswerer : public QObject {
public:
    static CancelAnswerer& Instance() {
        static auto* answerer = [] {
            auto* created = new CancelAnswerer;
            QCoreApplication::instance()->installEventFilter(created);
            return created;
        }();
        return *answerer;
    }

    // Every window from now on, or only those on view now (`onlyThoseOpen`).
    void SetAnswering(bool answering, bool onlyThoseOpen = false) {
        m_answering = answering;
        m_only.clear();
        m_onlyThoseOpen = answering && onlyThoseOpen;
        if (m_onlyThoseOpen)
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible()) m_only.emplace_back(window);
        if (answering)
            AnswerSoon();
        else
            m_answered.clear();
    }

private:
    // Looks for the innermost window once the loop runs again: a window that has just shown runs its
    // loop by then.
    void AnswerSoon() {
        if (m_due || !m_answering) return;
        m_due = true;
        QTimer::singleShot(0, this, [this] {
            m_due = false;
            AnswerInnermost();
        });
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (m_answering && (e->type() == QEvent::Show || e->type() == QEvent::Hide) && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow())
            AnswerSoon();
        return false;
    }

    // The toolkit's innermost modal window, or a modal window over it that the toolkit has kept off the
    // screen (one left without a size): its loop runs all the same, inside the other's.
    static QWidget* InnermostModal() {
        QWidget* modal = QApplication::activeModalWidget();
        for (bool deeper = modal != nullptr; deeper;) {
            deeper = false;
            for (QObject* child : modal->children()) {
                auto* window = qobject_cast<QWidget*>(child);
                if (window != nullptr && window->isWindow() && window->isVisible() && window->isModal()) {
                    modal = window;
                    deeper = true;
                    break;
                }
            }
        }
        return modal;
    }

    void AnswerInnermost() {
        if (!m_answering) return;
        QWidget* modal = InnermostModal();
        Window* looping = Window::InnermostLoop();
        QWidget* window = modal != nullptr ? modal : looping != nullptr ? looping->Widget() : nullptr;
        if (window == nullptr || !window->isVisible()) return;
        for (const QPointer<QWidget>& answered : m_answered)
            if (answered == window) return;
        if (m_onlyThoseOpen && std::find(m_only.begin(), m_only.end(), window) == m_only.end()) return;
        m_answered.emplace_back(window);
        Window* ours = Window::FromWidget(window);
        // A popup's loop ends with Esc; a dialog of ours hears its close box as Cancel.
        if (ours != nullptr && ours->Widget() == window && ours->Kind() != WindowKind::Dialog)
            ours->PostKeyDown(kKeyEscape);
        else
            window->close();
    }

    bool m_answering = false;
    bool m_due = false;
    bool m_onlyThoseOpen = false;
    std::vector<QPointer<QWidget>> m_answered;
    std::vector<QPointer<QWidget>> m_only;  // the windows on view when it began, with onlyThoseOpen
};

void EndAsTheSignalDoes(int signal) {
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// The watch running now: its thread ends with it (also at the process's end, should nobody end it).
struct Watch {
    std::shared_ptr<WatchState> state;
    std::thread thread;
    int wake = -1;  // readable when the watch ends

    Watch() = default;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() { Stop(); }

    void Stop() {
        if (!thread.joinable()) return;
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->stopping = true;
        }
        state->changed.notify_all();
        const uint64_t one = 1;
        if (write(wake, &one, sizeof one) < 0) {
            // An eventfd takes a write until its counter overflows: nothing to do.
        }
        thread.join();
        close(wake);
        wake = -1;
        state.reset();
    }
};

Watch& Current() {
    static Watch watch;
    return watch;
}

// How often a watch looks again while a card write holds the grace.
constexpr std::chrono::milliseconds kHeldLookMs(100);

// Waits until the request has been taken (or the watch ends), counting towards the grace only the
// time in which no card write held it; false when the grace ran out first.
bool AwaitTaking(WatchState& state, uint64_t request, std::chrono::milliseconds grace) {
    const EndHoldState first = ReadEndHolds();
    std::unique_lock<std::mutex> lock(state.mutex);
    for (;;) {
        if (state.taken >= request || state.stopping) return true;
        const EndHoldState now = ReadEndHolds();
        const auto counted = (now.at - first.at) - (now.heldFor - first.heldFor);
        if (counted >= grace) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(grace - counted);
        state.changed.wait_for(lock, now.held ? std::min(left, kHeldLookMs) : left);
    }
}

void Follow(const std::shared_ptr<WatchState>& state, int fd, int wake, int graceMs,
            const std::function<void(int)>& stuck) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        unsigned char bytes[64];
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return;  // the writing end has gone
        const int last = bytes[n - 1];
        const int signal = last >= 1 && last < NSIG ? last : SIGTERM;
        uint64_t request = 0;
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            request = ++state->posted;
        }
        QCoreApplication::postEvent(Receiver(), new EndRequestEvent(state), Qt::HighEventPriority);
        if (!AwaitTaking(*state, request, std::chrono::milliseconds(graceMs))) stuck(signal);
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (state->stopping) return;
    }
}

// The toolkit names the program to restart in the next session with its own -session argument, which
// the program would take for a document to open: it is restarted as a plain start. The session
// manager starts it by the program's name the toolkit gives, which is the name it was started by (a
// bare name when started through PATH, which the next session's PATH may not lead to): its own path.
void RestartPlainly(QSessionManager& manager) {
    const QString program = QCoreApplication::applicationFilePath();
    manager.setRestartCommand({program});
    manager.setManagerProperty(QStringLiteral("Program"), program);
}

// The request to save that may let the user be asked (the toolkit's request to commit data).
void AnswerSaveRequest(QSessionManager& manager) {
    RestartPlainly(manager);
    const SessionSaveHandler save = Receiver()->saveHandler;  // it may replace itself
    if (!save) return;
    bool granted = false;
    // Asked once: a program whose turn came (for anything, or for an error) keeps it until it answers.
    const auto turn = [&manager, &granted](bool anything) {
        if (!granted && !IsSessionManagerLost() && !IsMainLoopEnding())
            granted =
                anything ? manager.allowsInteraction() : IsSaveRequestALogout() && manager.allowsErrorInteraction();
        return granted && !IsSessionManagerLost() && !IsMainLoopEnding();
    };
    const bool goOn = save(SessionTurn{[&turn] { return turn(true); }, [&turn] { return turn(false); }});
    if (!granted || IsSessionManagerLost()) return;
    if (goOn)
        manager.release();
    else
        manager.cancel();
}

}  // namespace

void WatchSessionEnd(std::function<void()> handler, SessionSaveHandler save, std::function<bool()> hold,
                     std::function<void()> over) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) return;
    static const bool filtering = [app] {
        app->installEventFilter(Receiver());
        QObject::connect(app, &QGuiApplication::commitDataRequest, Receiver(), AnswerSaveRequest, Qt::DirectConnection);
        QObject::connect(app, &QGuiApplication::saveStateRequest, Receiver(), RestartPlainly, Qt::DirectConnection);
        return true;
    }();
    (void)filtering;
    Receiver()->sessionHandler = std::move(handler);
    Receiver()->saveHandler = std::move(save);
    HearSessionWords(std::move(hold), std::move(over));
}

void ResumeSessionSave() { PassKeptSaveRequest(); }

void AnswerWaitingWindowsAsCancel(bool answering) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    CancelAnswerer::Instance().SetAnswering(answering);
}

void AnswerOpenWaitingWindowsAsCancel() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    CancelAnswerer::Instance().SetAnswering(true, true);
}

void WatchEndRequests(int fd, std::function<void()> handler, int graceMs, std::function<void(int)> stuck) {
    Current().Stop();
    if (fd < 0 || !handler || QCoreApplication::instance() == nullptr) {
        Receiver()->handler = nullptr;
        return;
    }
    Receiver()->handler = std::move(handler);
    Watch& watch = Current();
    watch.wake = eventfd(0, EFD_CLOEXEC);
    if (watch.wake < 0) return;
    watch.state = std::make_shared<WatchState>();
    if (!stuck) stuck = EndAsTheSignalDoes;
    watch.thread = std::thread(Follow, watch.state, fd, watch.wake, graceMs, std::move(stuck));
}

}  // namespace platform
