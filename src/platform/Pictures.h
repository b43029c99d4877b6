#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace Orvane {

// Loads a JPEG, bitmap or any other picture Qt reads. A missing file, a folder,
// a file that is not a picture or is damaged, or one too large to decode within
// Qt's allocation limit gives nothing. An empty path gives an empty picture
// (which removes a background).
std::optional<QImage> loadPicture(const QString& path);

} // namespace Orvane
