#pragma once

class QImage;
class QPrinter;

namespace Orvane {

// Prints `image` on one page of `printer`, scaled to fit the printable area and
// keeping its proportions, centred at the top. False when nothing could be printed.
bool printImage(QPrinter& printer, const QImage& image);

} // namespace Orvane
