#include "platform/window/TopLevels.h"

#include "platform/window/Application.h"
#include "platform/window/LayoutWatch.h"
#include "platform/window/QtBridge.h"
#include "platform/window/Window.h"
#include "platform/window/X11.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// Properties a placed toolkit window carries: the frame it was placed with (left, top, right,
// bottom), and that it was placed again once the manager set its frame.
constexpr char kPlacedWith[] = "gbxPlacedWithFrame";
constexpr char kReplaced[] = "gbxPlacedAgain";
// A window that has answered a manager's size beyond the work area already.
constexpr char kFittedBack[] = "gbxFittedBack";

QRect MarginsRect(const FrameMargins& m) { return QRect(QPoint(m.left, m.top), QPoint(m.right, m.bottom)); }
FrameMargins MarginsOf(const QRect& r) { return FrameMargins{r.left(), r.top(), r.right(), r.bottom()}; }
bool SameMargins(const FrameMargins& a, const FrameMargins& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The frame the toolkit has seen around a shown window; none before.
FrameMargins SeenFrame(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return FrameMargins{inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                        frame.bottom() - inner.bottom()};
}

bool IsDecoratedTopLevel(const QWidget& widget) {
    if (!widget.isWindow()) return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

QWidget* WidgetOf(const QWindow* window) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window) return widget;
    }
    return nullptr;
}

// A rectangle made to fit the area: no larger than it, and moved inside it, its top-left first.
Rect FitInto(Rect r, const Rect& area) {
    if (r.Width() > area.Width()) r.right = r.left + area.Width();
    if (r.Height() > area.Height()) r.bottom = r.top + area.Height();
    if (r.right > area.right) {
        r.left -= r.right - area.right;
        r.right = area.right;
    }
    if (r.bottom > area.bottom) {
        r.top -= r.bottom - area.bottom;
        r.bottom = area.bottom;
    }
    if (r.left < area.left) {
        r.right += area.left - r.left;
        r.left = area.left;
    }
    if (r.top < area.top) {
        r.bottom += area.top - r.top;
        r.top = area.top;
    }
    return r;
}

// The owner of a toolkit window: the window its parent lies in.
QWidget* OwnerOf(const QWidget& window) {
    return window.parentWidget() != nullptr ? window.parentWidget()->window() : nullptr;
}

// Whether the user can reach the window: no modal window is on view, or the window is that one or lies
// over it.
bool WithinReach(QWidget* window) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return true;
    for (QWidget* over = window; over != nullptr; over = OwnerOf(*over))
        if (over == modal) return true;
    return false;
}

// The manager gave the window a size beyond the work area of its monitor: the window keeps the size it
// had (it is never laid out or painted at that size, which may reach 65534 pixels each way), and the
// manager is answered with that size again, within the work area, once in each episode of such sizes (a
// size that fits ends one). A manager that insists within an episode is not chased: its size is taken up
// where the window can be drawn whole at it (no larger than the screen), so that no part of the window
// is left undrawn. Answers whether the size was refused. Asks the server nothing while the desktop's
// layout is as it was.
bool RefuseOversize(QWindow& handle, const QResizeEvent& event) {
    QWidget* widget = WidgetOf(&handle);
    if (widget == nullptr || !IsDecoratedTopLevel(*widget)) return false;
    if (handle.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return false;
    const QMargins frame = handle.frameMargins();
    const QSize size = event.size();
    const QPoint framePosition = handle.framePosition();
    const Rect outer{framePosition.x(), framePosition.y(),
                     framePosition.x() + size.width() + frame.left() + frame.right(),
                     framePosition.y() + size.height() + frame.top() + frame.bottom()};
    const Rect area = WorkAreaFor(outer);
    if (area.IsEmpty() || (outer.Width() <= area.Width() && outer.Height() <= area.Height())) {
        if (widget->property(kFittedBack).toBool()) widget->setProperty(kFittedBack, false);
        return false;
    }
    if (widget->property(kFittedBack).toBool()) {
        QSize screen = handle.screen() != nullptr ? handle.screen()->virtualSize() : QSize();
        if (screen.isEmpty() && handle.screen() != nullptr) {
            const Rect server = ScreenRectOf(*handle.screen());
            screen = QSize(server.Width(), server.Height());
        }
        return size.width() > screen.width() || size.height() > screen.height();
    }
    widget->setProperty(kFittedBack, true);
    const QPoint at = widget->pos();
    const Rect had{at.x(), at.y(), at.x() + widget->width() + frame.left() + frame.right(),
                   at.y() + widget->height() + frame.top() + frame.bottom()};
    const Rect fitted = FitInto(had, WorkAreaFor(had));
    // Asked of the toolkit's window, which holds the manager's size (the widget still has its own).
    handle.setGeometry(QRect(fitted.left + frame.left(), fitted.top + frame.top(),
                             std::max(fitted.Width() - frame.left() - frame.right(), 1),
                             std::max(fitted.Height() - frame.top() - frame.bottom(), 1)));
    return true;
}

// The X windows the keyboard may be left on as a dialog goes: its own, and the frame the manager put it
// in (the server gives the focus to the frame as the dialog goes, and to no window at all once the
// manager takes the frame away, a moment later). Asked as it goes, while the frame still holds it.
std::vector<uint32_t> WindowsGoneWith(const QWidget& dialog) {
    std::vector<uint32_t> windows;
#if QT_CONFIG(xcb)
    xcb_connection_t* c = x11::Connection();
    const WId id = dialog.internalWinId();
    if (c == nullptr || id == 0) return windows;
    windows.push_back(uint32_t(id));
    xcb_generic_error_t* error = nullptr;  // a window already gone is no error of the program's
    const x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(id)), &error));
    std::free(error);
    if (tree && tree->parent != tree->root) windows.push_back(tree->parent);
#endif
    return windows;
}

// Nobody has the keyboard: the X input focus is on the screen's root (where it goes back to when the
// window that had it goes, without a window manager), on no window at all, or on one of the windows
// given, which have gone.
bool KeyboardIsNowhere(const std::vector<uint32_t>& gone) {
#if QT_CONFIG(xcb)
    if (xcb_connection_t* c = x11::Connection()) {
        const x11::Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return focus
               && (focus->focus == x11::Root(c) || focus->focus == XCB_NONE
                   || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT
                   || std::find(gone.begin(), gone.end(), focus->focus) != gone.end());
    }
#endif
    (void)gone;
    return QApplication::activeWindow() == nullptr;
}

// A dialog goes: when it took the keyboard with it (without a window manager it goes to the screen's
// root; under one that gives the keyboard to the window under the pointer, to the dialog's frame and
// then to no window; every key is lost until the user clicks a window), the window it belongs over takes
// it back, as a window manager gives it; also a modal window that the dialog lay over (a box closed
// over a dialog), which is the only one within the user's reach.
void GiveKeyboardBack(QWidget& dialog) {
    if (!IsDecoratedTopLevel(dialog)) return;
    // Looked at once the loop runs again: the window may be going with its owner (or be the main
    // window, going).
    const QPointer<QWidget> gone(&dialog);
    const QPointer<QWidget> owner(OwnerOf(dialog));
    const bool ownerless = owner.isNull();
    const auto giveBack = [gone, owner, ownerless, goneWith = WindowsGoneWith(dialog)] {
        QWidget* target = owner.data();
        if (ownerless) {
            Window* main = MainWindow();
            target = main != nullptr && main->Exists() ? main->Widget() : nullptr;
        }
        if (target != nullptr && target != gone.data() && target->isVisible() && WithinReach(target)
            && KeyboardIsNowhere(goneWith))
            ActivateWindow(target);
    };
    // Looked at again for a moment: a manager may take the frame that held the keyboard away only
    // later, and the keyboard then goes to no window.
    for (const int after : {0, 100, 300, 700}) QTimer::singleShot(after, qApp, giveBack);
}

// A toolkit window placed over its owner: placed again, once, with the frame the manager has set.
void PlaceAgainWithToldFrame(QWidget& window) {
    const QVariant placed = window.property(kPlacedWith);
    if (!placed.isValid() || window.property(kReplaced).toBool() || !window.isVisible()) return;
    FrameMargins told;
    if (!ToldFrameMargins(&window, told) || SameMargins(told, MarginsOf(placed.toRect()))) return;
    // The toolkit places a window by its frame once it has seen it framed; until then a move would
    // land off by the frame: its next move or resize brings it here again.
    if (window.frameGeometry() == window.geometry()) return;
    window.setProperty(kReplaced, true);
    MoveOverOwner(&window, OwnerOf(window), told);
}

// The toolkit's stand-in for a screen without a RandR monitor (none lit, or the screen resized past its
// outputs before the program started) has no size.
bool OnScreenWithoutSize(const QWidget& widget) {
    const QScreen* screen = widget.screen();
    return screen != nullptr && screen->geometry().isEmpty();
}

// The toolkit lays a menu out in columns as tall as its screen: on a screen without a size, a column for
// each item. A menu that scrolls keeps one column; there its scroll arrows take no room, as the menu is
// shown at its whole height (PlacePopup).
class MenusInOneColumn : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_Menu_Scrollable) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_MenuScrollerHeight && widget != nullptr && OnScreenWithoutSize(*widget)) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Where a menu opens as the toolkit opens it: a menu bar's below its item, a submenu beside its item,
// any other at the pointer.
QPoint MenuAnchor(QMenu& menu) {
    for (QObject* holder : menu.menuAction()->associatedObjects()) {
        if (auto* bar = qobject_cast<QMenuBar*>(holder); bar != nullptr && bar->isVisible()) {
            const QRect item = bar->actionGeometry(menu.menuAction());
            if (item.isValid()) return bar->mapToGlobal(QPoint(item.left(), item.bottom() + 1));
        }
        if (auto* parent = qobject_cast<QMenu*>(holder); parent != nullptr && parent->isVisible()) {
            const QRect item = parent->actionGeometry(menu.menuAction());
            if (item.isValid()) return parent->mapToGlobal(QPoint(item.right() + 1, item.top()));
        }
    }
    return QCursor::pos();
}

// The toolkit places a popup (a menu, a combo box's list) inside its screen and no larger: on a screen
// without a size it gets no size, or two pixels at the screen's corner, and never shows. Placed where
// the toolkit places it on a screen (a list below its combo box, or above it where the room below is
// short, as wide, as tall as its rows), at the size it asks, kept in the work area.
void PlacePopup(QWidget& popup) {
    if (popup.windowType() != Qt::Popup || !OnScreenWithoutSize(popup)) return;
    QRect placed;
    if (auto* menu = qobject_cast<QMenu*>(&popup)) {
        placed = QRect(MenuAnchor(*menu), menu->sizeHint());
    } else if (auto* combo = qobject_cast<QComboBox*>(popup.parentWidget())) {
        const QAbstractItemView* view = combo->view();
        const int rows = std::max(std::min(combo->count(), combo->maxVisibleItems()), 1);
        const int rowHeight = std::max(view->sizeHintForRow(0), combo->fontMetrics().height());
        const QMargins margins = popup.contentsMargins();
        const int height = rows * rowHeight + 2 * view->frameWidth() + margins.top() + margins.bottom();
        placed = QRect(combo->mapToGlobal(QPoint(0, combo->height())),
                       QSize(std::max(combo->width(), popup.sizeHint().width()), height));
        // Above the combo box where the room below is short.
        const Rect area = WorkAreaFor(FromQRect(placed));
        if (!area.IsEmpty() && placed.bottom() + 1 > area.bottom)
            placed.moveBottom(combo->mapToGlobal(QPoint(0, -1)).y());
    } else {
        return;
    }
    const Rect kept = KeptInWorkArea(FromQRect(placed));
    popup.setGeometry(kept.left, kept.top, std::max(kept.Width(), 1), std::max(kept.Height(), 1));
}

// The size the toolkit gives a message box on a screen, by the room the work area leaves it (its frame
// taken off): as wide as its layout, its title's row included, asks, its text wrapped where that is
// wider than half the room (at most kBoxWrapWidth), and no wider than the room.
QSize MessageBoxSize(QMessageBox& box, int room) {
    constexpr int kBoxWrapWidth = 500;
    QLayout* layout = box.layout();
    if (layout == nullptr) return box.sizeHint();
    auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (text != nullptr) text->setWordWrap(false);
    layout->activate();
    int width = layout->totalMinimumSize().width();
    const int wrapAt = std::min(room / 2, kBoxWrapWidth);
    if (width > wrapAt && text != nullptr) {
        text->setWordWrap(true);
        layout->activate();
        width = std::max(wrapAt, layout->totalMinimumSize().width());
    }
    // Wide enough for its title, as the toolkit reckons it.
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    width = std::min(std::max(width, title.horizontalAdvance(box.windowTitle()) + 50), room);
    layout->activate();
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalMinimumSize().height();
    return QSize(width, height);
}

// The size a top-level window would have on a screen: a message box's as the toolkit sizes it (by the
// work area, less the frame), any other's as it asks.
QSize SizeOnAScreen(QWidget& window, QWidget* owner, const FrameMargins& frame) {
    constexpr int kLeastRoom = 100;
    const int room =
        std::max(CentredInWorkArea(Size{1 << 16, 1}, owner).Width() - frame.left - frame.right, kLeastRoom);
    // A box's own least and largest size are the ones the toolkit fixed by the screen.
    if (auto* box = qobject_cast<QMessageBox*>(&window)) return MessageBoxSize(*box, room).expandedTo(QSize(1, 1));
    return window.sizeHint()
        .expandedTo(window.minimumSizeHint())
        .expandedTo(window.minimumSize())
        .boundedTo(window.maximumSize())
        .expandedTo(QSize(1, 1));
}

// The toolkit sizes a message box by its screen, and a window it shows without a size to fit its screen:
// on its stand-in for a screen without a RandR monitor, which has no size, such a window gets none, and
// the toolkit keeps a window without a size off the screen. Given the size it would have on a screen,
// and (a dialog) its place over its owner, placed first while it is still off the screen: the window
// manager is asked to show it once, whole, where it belongs.
void SizeWhereTheScreenHasNone(QWidget& window) {
    if (!window.isWindow() || !window.isVisible() || !window.size().isEmpty() || !OnScreenWithoutSize(window)) return;
    QWidget* owner = OwnerOf(window);
    const FrameMargins frame = IsDecoratedTopLevel(window) ? ExpectedFrame(&window, owner) : FrameMargins{};
    QSize size = SizeOnAScreen(window, owner, frame);
    const bool box = qobject_cast<QMessageBox*>(&window) != nullptr;
    if (IsDecoratedTopLevel(window)) {
        const Rect outer = CentredInWorkArea(
            Size{size.width() + frame.left + frame.right, size.height() + frame.top + frame.bottom}, owner);
        size = size.boundedTo(QSize(std::max(outer.Width() - frame.left - frame.right, 1),
                                    std::max(outer.Height() - frame.top - frame.bottom, 1)));
        MoveFrameTo(window, Point{outer.left, outer.top}, frame);
        window.setProperty(kPlacedWith, MarginsRect(frame));
        window.setProperty(kReplaced, false);
    }
    // A box's size is fixed, as the toolkit fixes it.
    if (box)
        window.setFixedSize(size);
    else
        window.resize(size);
}

// A message box on view takes its size again at each new layout: the toolkit would size it by its
// screen, which has none, and take it off the screen (the manager would see it withdrawn and asked
// for again, which some managers never show). Sized here instead; answers whether it was.
bool ResizeBoxWhereTheScreenHasNone(QObject* receiver) {
    auto* box = qobject_cast<QMessageBox*>(receiver);
    if (box == nullptr || !box->isVisible() || box->size().isEmpty() || !OnScreenWithoutSize(*box)) return false;
    box->setFixedSize(SizeOnAScreen(*box, OwnerOf(*box), ExpectedFrame(box, OwnerOf(*box))));
    // Laid out now: the layout requests the new wrapping of its text made are done.
    QCoreApplication::removePostedEvents(box, QEvent::LayoutRequest);
    return true;
}

class TopLevelWatch : public QObject {
protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        switch (event->type()) {
            case QEvent::PlatformSurface:
                if (auto* handle = qobject_cast<QWindow*>(receiver)) {
                    const auto* surface = static_cast<QPlatformSurfaceEvent*>(event);
                    // At a scale the toolkit would send a base size of -2.
                    const QSize base = handle->baseSize();
                    if (surface->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated && handle->isTopLevel()
                        && (base.width() < 0 || base.height() < 0))
                        handle->setBaseSize(QSize(std::max(base.width(), 0), std::max(base.height(), 0)));
                }
                break;
            case QEvent::Resize:
                if (auto* handle = qobject_cast<QWindow*>(receiver); handle != nullptr && event->spontaneous())
                    return RefuseOversize(*handle, *static_cast<QResizeEvent*>(event));
                break;
            case QEvent::Move:
                if (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isWindow())
                    PlaceAgainWithToldFrame(*static_cast<QWidget*>(receiver));
                break;
            case QEvent::Hide:
                if (receiver->isWidgetType()) GiveKeyboardBack(*static_cast<QWidget*>(receiver));
                break;
            case QEvent::Show:
                if (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isWindow())
                    PlacePopup(*static_cast<QWidget*>(receiver));
                break;
            case QEvent::ShowToParent:
                // Once the window has handled its show (a message box sizes itself there).
                if (receiver->isWidgetType()) SizeWhereTheScreenHasNone(*static_cast<QWidget*>(receiver));
                break;
            case QEvent::LayoutRequest:
                return ResizeBoxWhereTheScreenHasNone(receiver);
            default:
                break;
        }
        return false;
    }
};

}  // namespace

void WatchTopLevels() {
    if (qApp == nullptr) return;
    // Lives until the process ends, as the toolkit's application object does.
    static TopLevelWatch* watch = [] {
        auto* created = new TopLevelWatch;
        qApp->installEventFilter(created);
        // Started on a screen without a size: the menus made from now on keep one column.
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen != nullptr && screen->geometry().isEmpty()) QApplication::setStyle(new MenusInOneColumn);
        WatchToldFrames([](QWidget* widget) {
            Window* window = Window::FromWidget(widget);
            if (window != nullptr && window->Widget() == widget)
                window->DispatchFrameTold();
            else
                PlaceAgainWithToldFrame(*widget);
        });
        // Another work area, or other screens: every window that is not maximised is fitted again.
        WatchDesktopLayout([] {
            for (Window* window : VisibleTopLevelWindows()) window->DispatchWorkAreaChanged();
        });
        return created;
    }();
    (void)watch;
}

void ActivateWindow(QWidget* window) {
    if (window == nullptr) return;
    window->activateWindow();
#if QT_CONFIG(xcb)
    xcb_connection_t* c = x11::Connection();
    if (c != nullptr && window->isVisible() && !x11::ManagerRunning(c)) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
        xcb_flush(c);
    }
#endif
}

QWidget* DialogOwnerWidget(QWidget* preferred) {
    if (!IsWindowSystemStarted()) return nullptr;
    if (preferred != nullptr && preferred->window()->isVisible()) return preferred->window();
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && active->isVisible()) return active;
    if (Window* looping = Window::InnermostLoop(); looping != nullptr && looping->IsVisible())
        return looping->Widget()->window();
    if (Window* main = MainWindow(); main != nullptr && main->IsVisible()) return main->Widget();
    return nullptr;
}

QWidget* OwnerForNewDialog(QWidget* preferred) {
    if (!IsWindowSystemStarted()) return nullptr;
    if (WithinReach(preferred != nullptr ? preferred->window() : nullptr)) return DialogOwnerWidget(preferred);
    return QApplication::activeModalWidget();
}

FrameMargins ExpectedFrame(const QWidget* window, const QWidget* owner) {
    FrameMargins margins;
    if (window != nullptr) {
        if (window->isVisible() && window->frameGeometry() != window->geometry()) return SeenFrame(*window);
        if (ToldFrameMargins(window, margins)) return margins;
        if (AskFrameMargins(window, margins)) return margins;
    }
    // A manager that tells a frame only once the window is shown most likely gives it the owner's.
    if (owner != nullptr && owner->isVisible()) return SeenFrame(*owner);
    return FrameMargins{};
}

Rect CentredInWorkArea(Size frameSize, const QWidget* owner) {
    Rect over;
    if (owner != nullptr && owner->isVisible()) {
        over = FromQRect(owner->frameGeometry());
    } else if (Window* main = MainWindow(); main != nullptr && main->Exists()) {
        // Not shown yet (a message at start-up): where it will be shown.
        over = main->PlacementRect();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        over = ScreenRectOf(*screen);
    }
    const Rect area = WorkAreaFor(over);
    const int centreX = over.left + over.Width() / 2;
    const int centreY = over.top + over.Height() / 2;
    const Rect centred{centreX - frameSize.width / 2, centreY - frameSize.height / 2,
                       centreX - frameSize.width / 2 + frameSize.width,
                       centreY - frameSize.height / 2 + frameSize.height};
    return area.IsEmpty() ? centred : FitInto(centred, area);
}

void MoveFrameTo(QWidget& window, Point frameTopLeft, const FrameMargins& frame) {
    FrameMargins told;
    if (window.isVisible() && ToldFrameMargins(&window, told) && (told.left | told.top | told.right | told.bottom) != 0)
        // Framed: placed by the window inside the frame the manager told (the toolkit's own idea of the
        // frame may lag behind it).
        window.setGeometry(frameTopLeft.x + told.left, frameTopLeft.y + told.top, window.width(), window.height());
    else if (window.testAttribute(Qt::WA_WState_Created) && window.frameGeometry() == window.geometry())
        window.move(frameTopLeft.x + frame.left, frameTopLeft.y + frame.top);
    else
        window.move(frameTopLeft.x, frameTopLeft.y);
}

Rect KeptInWorkArea(const Rect& outer) {
    const Rect area = WorkAreaFor(outer);
    return area.IsEmpty() ? outer : FitInto(outer, area);
}

void MoveOverOwner(QWidget* window, QWidget* owner, const FrameMargins& frame) {
    if (window == nullptr || !window->isWindow()) return;
    const int frameWidth = frame.left + frame.right;
    const int frameHeight = frame.top + frame.bottom;
    // A window of a fixed size (a message box) is placed by that size: the toolkit may still hold the
    // server's word of the size it had before it was shown (a box takes its size as it is shown), and
    // the window would be centred by a size it no longer has.
    const QSize size = window->minimumSize() == window->maximumSize() ? window->minimumSize() : window->size();
    // Made smaller where the work area is (as far as the window can shrink): a window larger than the
    // area would put its title bar or its buttons out of reach.
    Size frameSize{size.width() + frameWidth, size.height() + frameHeight};
    const Rect fitted = CentredInWorkArea(frameSize, owner);
    if (fitted.Width() < frameSize.width || fitted.Height() < frameSize.height) {
        const QSize room(std::max(fitted.Width() - frameWidth, 1), std::max(fitted.Height() - frameHeight, 1));
        // A least size beyond the area (a chooser's at a scale) gives way to it: a manager that holds a
        // window to its least size would put the window's edge beyond the area. A window of a fixed size
        // is the caller's to make smaller (its client area scrolls).
        const QSize least = window->minimumSize();
        if (least != window->maximumSize() && (least.width() > room.width() || least.height() > room.height()))
            window->setMinimumSize(least.boundedTo(room));
        window->resize(room);
        frameSize = Size{window->width() + frameWidth, window->height() + frameHeight};
    }
    const Rect outer = CentredInWorkArea(frameSize, owner);
    MoveFrameTo(*window, Point{outer.left, outer.top}, frame);
}

void PlaceOverOwner(QWidget* window, QWidget* owner) {
    if (window == nullptr || !window->isWindow()) return;
    const FrameMargins frame = ExpectedFrame(window, owner);
    MoveOverOwner(window, owner, frame);
    window->setProperty(kPlacedWith, MarginsRect(frame));
    window->setProperty(kReplaced, false);
}

}  // namespace platform
