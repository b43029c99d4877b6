/*
 * Paints the two built-in sheet backgrounds in code onto 800 by 600 RGB32 images. Each picture
 * fills a gradient ground, draws faint line work with translucent pens and ends with the shared
 * vignette. builtInPicture paints each one once, into a function-local static, and returns it by
 * value.
 */
#include "sheets/Backgrounds.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace Orvane {

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A darkening towards the edges that keeps the eye on the middle of the sheet.
void vignette(QPainter& p)
{
    // The radius is 560 pixels, so the corners, 500 from the centre, reach about 0.89 of the
    // gradient and never its darkest stop.
    QRadialGradient shade(QPointF(kWidth / 2.0, kHeight / 2.0), kWidth * 0.7);
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    shade.setColorAt(0.6, QColor(0, 0, 0, 30));
    shade.setColorAt(1.0, QColor(0, 0, 0, 140));
    p.fillRect(0, 0, kWidth, kHeight, shade);
}

// A toothed wheel outline centred on `centre`.
QPainterPath gear(QPointF centre, double radius, int teeth)
{
    QPainterPath path;
    const double depth = radius * 0.12;
    // Four points per tooth: i % 4 of 0 and 1 lie on the outer radius, 2 and 3 on the inner, so 18
    // teeth give 72 steps, and running to steps inclusive closes the outline on its first point.
    const int steps = teeth * 4;
    for (int i = 0; i <= steps; ++i) {
        const double angle = 2 * std::numbers::pi * i / steps;
        const double r = (i % 4 < 2) ? radius : radius - depth;
        const QPointF point(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    // The hub circle is a second subpath inside the outline, drawn with the same pen.
    path.addEllipse(centre, radius * 0.35, radius * 0.35);
    return path;
}

// The returns and loans sheets: a night-blue workbench with a faint drafting
// grid and the outlines of two wheels.
QImage workshop()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, kWidth, kHeight);
    ground.setColorAt(0.0, QColor(0x1b, 0x27, 0x3d));
    ground.setColorAt(0.55, QColor(0x15, 0x1c, 0x2b));
    ground.setColorAt(1.0, QColor(0x0d, 0x10, 0x18));
    p.fillRect(image.rect(), ground);

    p.setPen(QPen(QColor(120, 160, 220, 22), 1));
    for (int x = 0; x <= kWidth; x += 40)
        p.drawLine(x, 0, x, kHeight);
    for (int y = 0; y <= kHeight; y += 40)
        p.drawLine(0, y, kWidth, y);
    // Every fifth line is drawn again at a higher alpha over the fine 40-pixel grid, marking a
    // coarser 200-pixel grid.
    p.setPen(QPen(QColor(120, 160, 220, 36), 1));
    for (int x = 0; x <= kWidth; x += 200)
        p.drawLine(x, 0, x, kHeight);
    for (int y = 0; y <= kHeight; y += 200)
        p.drawLine(0, y, kWidth, y);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 185, 235, 40), 3));
    p.drawPath(gear(QPointF(640, 470), 170, 18));
    p.setPen(QPen(QColor(150, 185, 235, 30), 3));
    p.drawPath(gear(QPointF(430, 560), 95, 12));

    vignette(p);
    return image;
}

// The calls sheet: deep teal with rings spreading from a corner, as a call
// spreads down the line.
QImage calls()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient ground(QPointF(120, 520), 900);
    ground.setColorAt(0.0, QColor(0x12, 0x3a, 0x40));
    ground.setColorAt(0.5, QColor(0x0e, 0x26, 0x2c));
    ground.setColorAt(1.0, QColor(0x08, 0x12, 0x16));
    p.fillRect(image.rect(), ground);

    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 14; ++i) {
        const double r = 55.0 * i;
        // Alpha falls by 3 per ring from 43 and stops at 8: ring 12 gets max(8, 10) = 10, rings 13
        // and 14 get 8.
        p.setPen(QPen(QColor(120, 230, 230, std::max(8, 46 - 3 * i)), 2));
        p.drawEllipse(QPointF(120, 520), r, r);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(140, 240, 240, 16));
    // Dots on a 20-pixel grid with alternate rows shifted by 10: row y=10 starts at x=10, row y=30
    // at x=20.
    for (int y = 10; y < kHeight; y += 20)
        for (int x = (y / 20 % 2) * 10 + 10; x < kWidth; x += 20)
            p.drawEllipse(QPointF(x, y), 1.2, 1.2);

    vignette(p);
    return image;
}

} // namespace

QImage builtInPicture(BuiltInPicture which)
{
    switch (which) {
    case BuiltInPicture::Workshop: {
        // Painted on the first request only; later calls return the same stored image.
        static const QImage picture = workshop();
        return picture;
    }
    case BuiltInPicture::Calls: {
        static const QImage picture = calls();
        return picture;
    }
    case BuiltInPicture::None: break;
    }
    return {};
}

} // namespace Orvane
