#include "platform/window/Application.h"

#include "platform/system/TextEncoding.h"
#include "platform/window/LayoutWatch.h"
#include "platform/window/QtBridge.h"
#include "platform/window/SessionLink.h"
#include "platform/window/SystemLoopBridge.h"
#include "platform/window/TopLevels.h"
#include "platform/window/Window.h"
#include "platform/window/WorkAreas.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

struct WindowSystem {
    // Lives until the process ends: the toolkit's own globals are gone by the time static
    // destructors run, so destroying it then would crash.
    QApplication* app = nullptr;
    std::string title = "GBX";
    Window* mainWindow = nullptr;
    std::function<void()> idleHandler;
    bool idleRunning = false;
    bool mainLoopRunning = false;
    bool mainLoopEnding = false;        // told to end, and not yet returned
    QTranslator* translator = nullptr;  // the toolkit's own texts in Japanese, while installed
    bool fontKept = false;
    QFont toolkitFont;                           // the font before a language changed it
    bool idleDue = true;                         // an event was handled since the idle work last ran
    std::vector<const QObject*> hiddenFromIdle;  // whose events leave it as it is
};

WindowSystem& System() {
    static WindowSystem system;
    return system;
}

bool HaveDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

// Marks the idle work due at each event handled but those of the objects hidden from it, and at each
// event of the window system's (one the toolkit keeps to itself may still change what is on view).
class IdleWatch : public QObject, public QAbstractNativeEventFilter {
public:
    bool eventFilter(QObject* object, QEvent* event) override;
    bool nativeEventFilter(const QByteArray&, void*, qintptr*) override;
};

}  // namespace

bool StartWindowSystem() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        return true;
    }
    if (QCoreApplication::instance() != nullptr || !HaveDisplay()) {
        return false;  // a non-widget application runs, or no display could be opened
    }
    static int argc = 1;
    static char name[] = "GBX";
    static char* argv[] = {name, nullptr};
    System().app = new QApplication(argc, argv);
    OutliveTheSessionManager();
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setApplicationDisplayName(ToQString(System().title));
    InstallSystemLoopBridge();
    WatchTopLevels();
    // A blocking loop is about to wait: everything that waited has been handled.
    auto* idleWatch = new IdleWatch;
    idleWatch->setParent(System().app);
    System().app->installEventFilter(idleWatch);
    System().app->installNativeEventFilter(idleWatch);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, System().app, [] {
        WindowSystem& system = System();
        if (!system.idleDue) return;
        system.idleDue = false;
        RunIdleWork();
    });
    return true;
}

bool IdleWatch::eventFilter(QObject* object, QEvent*) {
    WindowSystem& system = System();
    // What the idle work itself sends does not call for it again.
    if (!system.idleDue && !system.idleRunning
        && std::find(system.hiddenFromIdle.begin(), system.hiddenFromIdle.end(), object) == system.hiddenFromIdle.end())
        system.idleDue = true;
    return false;
}

bool IdleWatch::nativeEventFilter(const QByteArray&, void*, qintptr*) {
    System().idleDue = true;
    return false;
}

void HideFromIdleWork(const QObject* object) {
    if (System().app == nullptr) return;  // no loop runs idle work
    System().hiddenFromIdle.push_back(object);
    // Another object made later at the same address is not hidden.
    QObject::connect(object, &QObject::destroyed, System().app, [object] {
        std::vector<const QObject*>& hidden = System().hiddenFromIdle;
        hidden.erase(std::remove(hidden.begin(), hidden.end(), object), hidden.end());
    });
}

void SetIdleHandler(std::function<void()> handler) { System().idleHandler = std::move(handler); }

void RunIdleWork() {
    WindowSystem& system = System();
    if (system.idleRunning) return;  // idle work that runs a loop of its own does not start it again
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(system.idleRunning);
    QWidget* modal = IsWindowSystemStarted() ? QApplication::activeModalWidget() : nullptr;
    if (Window* looping = Window::InnermostLoop()) {
        // Not while a message box or chooser runs over it.
        if (modal != nullptr && modal != looping->Widget()) return;
        DispatchScope scope(looping->Widget());
        looping->DispatchIdle();
    } else if (system.idleHandler && modal == nullptr) {
        const std::function<void()> handler = system.idleHandler;  // it may replace itself
        handler();
    }
}

bool IsWindowSystemStarted() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

void ProcessEvents() {
    if (!IsWindowSystemStarted()) {
        return;
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int RunMainLoop() {
    if (!StartWindowSystem()) {
        return -1;
    }
    System().mainLoopRunning = true;
    System().mainLoopEnding = false;
    const int code = QApplication::exec();
    System().mainLoopRunning = false;
    System().mainLoopEnding = false;
    return code;
}

void QuitMainLoop(int code) {
    // Only a running main loop: the toolkit would otherwise make every later loop, a modal
    // window's too, end at once.
    if (IsWindowSystemStarted() && System().mainLoopRunning) {
        System().mainLoopEnding = true;
        QCoreApplication::exit(code);
    }
}

bool IsMainLoopEnding() { return System().mainLoopEnding; }

void SetApplicationTitle(const std::string& title) {
    System().title = title;
    if (IsWindowSystemStarted()) {
        QGuiApplication::setApplicationDisplayName(ToQString(title));
    }
}

std::string ApplicationTitle() { return System().title; }

const std::vector<std::string>& JapaneseUiFontFamilies() {
    // Proportional: the monospaced IPAGothic that fontconfig gives Japanese by default sets Latin text
    // far too wide in dialogs.
    static const std::vector<std::string> families = {"Noto Sans CJK JP", "IPAPGothic", "IPAexGothic"};
    return families;
}

bool ApplyUserLanguage() {
    if (!StartWindowSystem()) return false;
    WindowSystem& system = System();
    if (!system.fontKept) {
        system.toolkitFont = QApplication::font();
        system.fontKept = true;
    }
    if (system.translator != nullptr) {
        QCoreApplication::removeTranslator(system.translator);
        delete system.translator;
        system.translator = nullptr;
    }
    if (UserLanguage() != "Japanese") {
        QApplication::setFont(system.toolkitFont);
        return true;
    }
    QFont font = system.toolkitFont;
    QStringList families;
    for (const std::string& family : JapaneseUiFontFamilies()) families << ToQString(family);
    font.setFamilies(families);
    QApplication::setFont(font);
    auto* translator = new QTranslator(system.app);
    // "qt_ja" gathers the toolkit's modules (qtbase_ja: message boxes, the file chooser).
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qt_ja"), folder) && !translator->load(QStringLiteral("qtbase_ja"), folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    system.translator = translator;
    return true;
}

void SetMainWindow(Window* window) {
    System().mainWindow = window;
    // Every window of the program shows the main window's picture (message boxes and choosers too).
    if (window != nullptr && IsWindowSystemStarted() && !window->Icon().IsEmpty())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(WrapImage(window->Icon()).copy())));
}

Window* DialogOwnerWindow() {
    QWidget* owner = OwnerForNewDialog(nullptr);
    Window* window = Window::FromWidget(owner);
    return window != nullptr && window->Widget() == owner ? window : nullptr;
}
Window* MainWindow() { return System().mainWindow; }

Window* ActiveWindow() {
    if (!IsWindowSystemStarted()) {
        return nullptr;
    }
    return Window::FromWidget(QApplication::activeWindow());
}

std::vector<Window*> VisibleTopLevelWindows() {
    std::vector<Window*> windows;
    if (!IsWindowSystemStarted()) {
        return windows;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        Window* window = Window::FromWidget(widget);
        if (window != nullptr && widget->isVisible()) {
            windows.push_back(window);
        }
    }
    return windows;
}

void RaiseMainWindow() {
    Window* main = MainWindow();
    if (main == nullptr || !main->Exists()) {
        return;
    }
    if (main->IsMinimised()) {
        main->Restore();
    }
    // The window the user last worked in: a modal dialog over the main window when one is open.
    QWidget* target = QApplication::activeModalWidget();
    if (target == nullptr) {
        target = main->Widget();
    }
    target->show();
    target->raise();
    target->activateWindow();
}

Size ScreenSize() {
    if (!IsWindowSystemStarted() || QGuiApplication::primaryScreen() == nullptr) {
        return Size{};
    }
    const Rect r = ScreenRectOf(*QGuiApplication::primaryScreen());
    return Size{r.Width(), r.Height()};
}

namespace {

// A rectangle of the display's pixels on the screen in the toolkit's, rounded inwards.
Rect ToLogical(const QScreen& screen, const Rect& native) {
    const QRect r = screen.geometry();
    const double ratio = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
    const auto in = [ratio](int origin, int v, bool up) {
        const double logical = double(v - origin) / ratio;
        return origin + int(up ? std::ceil(logical - 1e-9) : std::floor(logical + 1e-9));
    };
    return Rect{in(r.x(), native.left, true), in(r.y(), native.top, true), in(r.x(), native.right, false),
                in(r.y(), native.bottom, false)};
}

}  // namespace

Rect WorkAreaFor(const Rect& area) {
    if (!IsWindowSystemStarted()) return Rect{};
    // In 64 bits: a stored placement may lie anywhere an int reaches.
    const auto overlap = [&area](const QRect& r) {
        const int64_t w =
            std::min<int64_t>(area.right, int64_t(r.x()) + r.width()) - std::max<int64_t>(area.left, r.x());
        const int64_t h =
            std::min<int64_t>(area.bottom, int64_t(r.y()) + r.height()) - std::max<int64_t>(area.top, r.y());
        return w > 0 && h > 0 ? w * h : 0;
    };
    // Squared as doubles: each gap may reach 2^32, whose square overflows 64 bits.
    const auto distance = [&area](const QRect& r) {
        const double dx = double(
            std::max<int64_t>({0, int64_t(r.x()) - area.right, int64_t(area.left) - (int64_t(r.x()) + r.width())}));
        const double dy = double(
            std::max<int64_t>({0, int64_t(r.y()) - area.bottom, int64_t(area.top) - (int64_t(r.y()) + r.height())}));
        return dx * dx + dy * dy;
    };
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* best = QGuiApplication::primaryScreen();
    int64_t bestOverlap = best != nullptr ? overlap(best->geometry()) : 0;
    double bestDistance = best != nullptr ? distance(best->geometry()) : 0;
    for (const QScreen* screen : screens) {
        const int64_t o = overlap(screen->geometry());
        const double d = distance(screen->geometry());
        if (o > bestOverlap || (bestOverlap == 0 && o == 0 && d < bestDistance)) {
            best = screen;
            bestOverlap = o;
            bestDistance = d;
        }
    }
    if (best == nullptr) return Rect{};
    // The toolkit's own answer leaves out the desktop's panels only on a single monitor, and only as
    // the manager last said: asked of the desktop now, each monitor's own.
    const std::vector<Rect> monitors = ToolkitMonitors();
    // Always by the display's pixels, rounded inwards: the toolkit's own rectangle at a scale may reach a
    // pixel past the screen.
    const DesktopLayout& layout = KeptDesktopLayout(monitors);
    const std::vector<Rect> areas = MonitorWorkAreas(monitors, layout);
    for (size_t i = 0; i < areas.size(); ++i) {
        if (screens[qsizetype(i)] == best) return ToLogical(*best, areas[i]);
    }
    return FromQRect(best->availableGeometry());
}

}  // namespace platform

namespace platform {

int VerticalScrollBarWidth() {
    if (!StartWindowSystem()) return 16;
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

int HorizontalScrollBarHeight() { return VerticalScrollBarWidth(); }

}  // namespace platform
