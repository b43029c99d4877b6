#include "data/Location.h"

#include <QDir>

namespace Orvane {

Location Location::file(const QString& path)
{
    Location location;
    if (path.isEmpty())
        return location;
    location.m_kind = Kind::File;
    location.m_path = path;
    return location;
}

Location Location::fromSetting(const QString& text)
{
    return file(text);
}

QString Location::displayName() const
{
    return QDir::toNativeSeparators(m_path);
}

} // namespace Orvane
