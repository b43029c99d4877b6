/*
 * Draws one image onto a printer through a QPainter, scaled into the page viewport.
 */
#include "platform/Printing.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

namespace Orvane {

bool printImage(QPrinter& printer, const QImage& image)
{
    if (image.isNull())
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRect page = painter.viewport();
    QSize size = image.size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    // Example: a 1000-wide viewport and a 600-wide scaled image put the left edge 200 in from the
    // viewport's left.
    const QRect target(page.x() + (page.width() - size.width()) / 2, page.y(), size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    return painter.end();
}

} // namespace Orvane
