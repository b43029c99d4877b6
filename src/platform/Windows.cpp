/*
 * Helpers that handle a widget alike whether it sits in a QMdiSubWindow or stands alone. frameOf
 * picks the widget the window system moves, and showWindow and hideWindow act on that frame.
 * showFitted shows a window, then clamps its frame's size and position into the rectangle
 * fittingArea gives. A dynamic property on each window makes only its first showFitted size it
 * from its size hint.
 */
#include "platform/Windows.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QVariant>

#include <algorithm>

namespace Orvane {

QWidget* frameOf(QWidget* window)
{
    // A null window gives null, and a window whose parent is not an MDI sub-window is its own
    // frame.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window ? window->parentWidget() : nullptr))
        return sub;
    return window;
}

void showWindow(QWidget* window)
{
    QWidget* frame = frameOf(window);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame)) {
        sub->show();
        window->show();
        if (QMdiArea* area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        sub->raise();
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

QRect fittingArea(QWidget* window)
{
    QWidget* frame = frameOf(window);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame)) {
        if (QMdiArea* area = sub->mdiArea())
            return area->viewport()->rect();
        return {};
    }
    QScreen* screen = frame->screen() ? frame->screen() : QGuiApplication::primaryScreen();
    QRect room = screen ? screen->availableGeometry() : QRect();
    // A separate window with a visible parent window is kept to the overlap of the screen area and
    // that parent's outer frame, or to the parent's frame alone without a valid screen area.
    if (QWidget* parent = frame->parentWidget() ? frame->parentWidget()->window() : nullptr;
        parent && parent->isVisible())
        room = room.isValid() ? room.intersected(parent->frameGeometry()) : parent->frameGeometry();
    return room;
}

void showFitted(QWidget* window)
{
    QWidget* frame = frameOf(window);
    const bool first = !window->property("orvaneFitted").toBool();
    window->setProperty("orvaneFitted", true);
    // Shown first: the MDI area places a new child only as it shows it.
    showWindow(window);
    const QRect room = fittingArea(window);
    if (!room.isValid())
        return;
    // The frame's outer rectangle, with what it adds around the window (title
    // bar and borders: the MDI frame's, or the window system's).
    const bool child = frame != window;
    const QRect outer = child ? frame->geometry() : frame->frameGeometry();
    // The decoration is added to the size hint and the minimum, so both limits apply to the outer
    // rectangle that is clamped.
    const QSize decoration = outer.size() - window->size();
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize()) + decoration;
    QSize size = first ? window->sizeHint() + decoration : outer.size();
    size = size.boundedTo(room.size()).expandedTo(smallest);
    // Each coordinate is clamped so the far edge stays inside; when the size exceeds the room, the
    // max pins the frame to the room's left or top edge.
    const QPoint at(
        std::clamp(outer.left(), room.left(), std::max(room.left(), room.right() + 1 - size.width())),
        std::clamp(outer.top(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
    if (child) {
        frame->setGeometry(QRect(at, size));
    } else {
        frame->resize(size - decoration);
        frame->move(at); // a separate window's position is its frame's
    }
}

void hideWindow(QWidget* window)
{
    frameOf(window)->hide();
}

} // namespace Orvane
