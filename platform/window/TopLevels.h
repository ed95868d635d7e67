#pragma once
// Inside the layer: what every top-level window of the program gets, ours and the toolkit's own
// (message boxes, choosers), and the placement of a dialog over the window that opened it.
#include "platform/window/DesktopFrame.h"
#include "platform/window/Geometry.h"

class QWidget;

namespace platform {

// Watches the program's top-level windows from the start of the window system on:
// - their size hints never carry a negative base size (which the toolkit sends at a scale, and which a
//   window manager may read as 65534 pixels);
// - a size the window manager gives beyond the work area of the window's monitor is answered with the
//   size the window had, within the work area, once in each run of such sizes (one that fits ends it);
//   a manager that insists within a run is not chased, and its size is taken up only where the window
//   can be drawn whole at it (no larger than the screen), so the window never shows an undrawn part;
// - a dialog that goes and leaves the keyboard nowhere (without a window manager it goes to the
//   screen's root) gives it to the window it belongs over, as a window manager does, also to a modal
//   window (a box closed over a dialog) while that one is the window within the user's reach;
// - a dialog placed over its owner (PlaceOverOwner) is placed again, once, when the window manager
//   sets a frame other than the one it was placed with;
// - where the toolkit's screen has no size (its stand-in for an X screen without a RandR monitor), a
//   popup the toolkit would leave without one (a menu, a combo box's list) is given the size it asks,
//   where the toolkit opens it, inside the work area; menus made there keep one column; any other
//   top-level window it shows without a size (a message box, the toolkit's own included, which it sizes
//   by its screen), which it would keep off the screen, is given the size it would have on a screen
//   (a box's by the work area, its text wrapped at half the room) and placed over its owner before it
//   goes on the screen, so that the window manager is asked to show it once, whole, where it belongs;
//   a box on view keeps such a size at each new layout (the toolkit would take it off the screen and
//   ask for it again, which some managers never show).
void WatchTopLevels();

// Gives the window the keyboard, as the toolkit asks the window manager to; without a running manager
// (one that has gone may leave its properties behind, which the toolkit goes by) the keyboard is given
// to the window straight.
void ActivateWindow(QWidget* window);

// The window a dialog, chooser or message box opened now belongs over: the given one while it is on
// view, else the program's active window, else the window whose loop runs innermost, else the main
// window while it is on view; null when none is.
QWidget* DialogOwnerWidget(QWidget* preferred);

// The window a dialog, chooser or message box made now belongs over: as DialogOwnerWidget, but while a
// modal window is on view, that one, unless the given window lies over it. Every other window is out of
// the user's reach then, though it may still be the active one: the manager gives a modal window the
// keyboard a moment after it shows, and a box the modal window opens at once would belong below it
// (where a manager may put it out of the modal window's way).
QWidget* OwnerForNewDialog(QWidget* preferred);

// The frame the window manager gives, or will give, the window: as it set it, as it announces it,
// or (also for no window) as it gave the owner; none without a manager.
FrameMargins ExpectedFrame(const QWidget* window, const QWidget* owner);

// The rectangle (in the toolkit's pixels) of `frameSize` centred on the owner's frame (without an
// owner, on the main window's placement, else on the work area), made to fit, title bar first, into
// the work area of the monitor it lies on.
Rect CentredInWorkArea(Size frameSize, const QWidget* owner);

// Moves a top-level window's frame to the point. A framed window is moved by the window inside the
// frame the manager told; the toolkit takes a point for the frame's only while it has not made the
// window, and a window made but not framed yet (a dialog in its show event) is moved by its client
// area, the frame expected added.
void MoveFrameTo(QWidget& window, Point frameTopLeft, const FrameMargins& frame);

// A frame rectangle moved, and made smaller where it is larger, into the work area of the monitor it
// lies on, its title bar first.
Rect KeptInWorkArea(const Rect& outer);

// Moves a top-level window, with that frame, so that its frame lies centred on its owner within the
// work area (CentredInWorkArea), made smaller first where it is larger than the area (its least size
// lowered to fit; a window of a fixed size is the caller's to make smaller). A window of a fixed size is
// centred by that size, whatever size the toolkit last heard of from the server.
void MoveOverOwner(QWidget* window, QWidget* owner, const FrameMargins& frame);

// Places a toolkit window (a message box, a chooser) over its owner by its frame, as MoveOverOwner
// with the frame expected; placed again once when the window manager sets another frame.
void PlaceOverOwner(QWidget* window, QWidget* owner);

}  // namespace platform
