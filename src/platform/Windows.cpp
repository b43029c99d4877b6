#include "platform/Windows.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace Orvane {

QWidget* frameOf(QWidget* window)
{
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

void hideWindow(QWidget* window)
{
    frameOf(window)->hide();
}

} // namespace Orvane
