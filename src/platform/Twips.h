#pragma once

#include <QRect>

namespace Orvane {

// Window designs give positions and sizes in twips (1/1440 inch); 15 twips
// make one device-independent pixel at 96 dots per inch.
constexpr int px(int twips)
{
    return (twips + 7) / 15;
}

// A rectangle given in twips as left, top, width and height, in pixels.
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

} // namespace Orvane
