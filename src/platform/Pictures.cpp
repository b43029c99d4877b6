#include "platform/Pictures.h"

#include <QFileInfo>
#include <QImageReader>

namespace Orvane {

std::optional<QImage> loadPicture(const QString& path)
{
    if (path.isEmpty())
        return QImage();
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // QImageReader refuses images above its allocation limit (256 MB by default)
    // before allocating, so a forged huge header cannot exhaust memory.
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    return image;
}

} // namespace Orvane
