#include "platform/DialogWindow.h"

#include <QCloseEvent>

namespace Orvane {

DialogWindow::DialogWindow(QWidget* parent)
    : QDialog(parent)
{
    setModal(false);
    // A separate window of its own, not a dialog tied to a parent window.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
}

} // namespace Orvane
