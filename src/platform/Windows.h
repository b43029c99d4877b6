#pragma once

class QWidget;

namespace Orvane {

// The frame that the window system sees: the MDI sub-window around a child
// window, or the window itself for a top-level one.
QWidget* frameOf(QWidget* window);
// Shows a window, not modally, and brings it to the front (inside the MDI area for a child window).
void showWindow(QWidget* window);
// Hides a window without destroying it: what its own "ok" or "Fermer" does.
void hideWindow(QWidget* window);

} // namespace Orvane
