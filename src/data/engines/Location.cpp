#include "data/engines/Location.h"

#include "data/engines/Dialect.h"

#include <QDir>
#include <QFileInfo>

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

Location Location::server(const ServerAddress& address)
{
    Location location;
    location.m_kind = Kind::Server;
    location.m_path = address.text;
    location.m_host = address.host;
    location.m_port = address.port;
    location.m_database = address.database;
    location.m_user = address.user;
    location.m_schema = address.schema;
    location.m_parameters = address.parameters;
    location.m_problem = address.problem;
    location.m_password = address.password;
    return location;
}

Location Location::fromSetting(const QString& text)
{
    return Dialect::locationOf(text);
}

Location Location::absolute() const
{
    if (m_kind != Kind::File)
        return *this;
    return file(QFileInfo(m_path).absoluteFilePath());
}

QString Location::displayName() const
{
    if (m_kind != Kind::Server)
        return QDir::toNativeSeparators(m_path);
    // A password was already left out of the text when the address was read.
    return m_path;
}

} // namespace Orvane
