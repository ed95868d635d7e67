#pragma once
// What the desktop's window manager will add around a top-level window (title bar and borders) before
// the window is first shown, as the window manager announces it on X11, and what it sets once it has
// framed the window.
#include <functional>

class QPoint;
class QWidget;

namespace platform {

struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Asks the running window manager for the frame it gives a window of that one's kind and decorations
// (_NET_REQUEST_FRAME_EXTENTS) and waits a moment for its answer (_NET_FRAME_EXTENTS), in the toolkit's
// device-independent pixels. It asks about a hidden window of its own: the toolkit places a window that
// has not been made yet by its frame, as the placements of the layer mean, and one made by its client
// area. False when there is no window manager that answers, or no X11 display.
bool AskFrameMargins(const QWidget* like, FrameMargins& margins);

// The frame the window manager has set on the window (_NET_FRAME_EXTENTS), in the toolkit's
// device-independent pixels; false while it has set none, or without an X11 display.
bool ToldFrameMargins(const QWidget* window, FrameMargins& margins);

// Calls `told` with a top-level window of the program each time the window manager sets its frame,
// once the toolkit has handled what it had received before; some managers set it only after the
// window is mapped, and never answer a request before. A later call replaces the receiver.
void WatchToldFrames(std::function<void(QWidget* window)> told);

// Where the server has the window's client area now, in the toolkit's pixels: a manager may move a
// window without telling it (icewm as the screen grows). False where it cannot be told (no X11, a
// scale other than 1).
bool ServerPosition(const QWidget& window, QPoint& at);

// A window manager runs that maximises windows (_NET_WM_STATE_MAXIMIZED_*): without one (or under one
// that cannot) a window the toolkit holds maximised keeps whatever place it had. True without X11.
bool ManagerMaximisesWindows();

}  // namespace platform
