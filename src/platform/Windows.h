#pragma once

class QRect;
class QWidget;

namespace Orvane {

// The frame that the window system sees: the MDI sub-window around a child
// window, or the window itself for a top-level one.
QWidget* frameOf(QWidget* window);
// Shows a window, not modally, and brings it to the front (inside the MDI area for a child window).
void showWindow(QWidget* window);
// Shows a window of the program's own beyond the designed ones (the lists,
// the first steps, ...) as showWindow() does, whole inside what the user sees:
// an MDI child inside its area as shown now (a maximized sheet's included),
// a separate window inside its parent window's frame and the screen. The first
// showing sizes it to its content; every showing moves and shrinks it as
// little as keeps it whole inside, never under its smallest usable size.
void showFitted(QWidget* window);
// Where showFitted() keeps `window`: in its MDI area's coordinates, or the screen's.
QRect fittingArea(QWidget* window);
// Hides a window without destroying it: what its own "ok" or "Fermer" does.
void hideWindow(QWidget* window);

} // namespace Orvane
