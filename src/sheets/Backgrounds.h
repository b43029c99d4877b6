#pragma once

#include "sheets/SheetSpec.h"

#include <QImage>

namespace Orvane {

// The pictures the sheets hold as designed: dark 800 x 600 pictures drawn in
// code, quiet enough for the light captions to read on them. None gives an
// empty picture.
QImage builtInPicture(BuiltInPicture which);

} // namespace Orvane
