#pragma once

#include <QString>

#include <string>

// Addresses of one schema on the benchmarks' PostgreSQL server (`server`, as
// scripts/with-postgres gives it), for our own code and for raw libpq.
namespace Orvane::Bench {

inline QString withParameter(const QString& server, const QString& parameter)
{
    return server + (server.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + parameter;
}

// Our own address form: the schema as the `schema` parameter.
inline QString schemaAddress(const QString& server, const QString& schema)
{
    return withParameter(server, QStringLiteral("schema=") + schema);
}

// libpq takes the search path as a server option.
inline std::string rawSchemaAddress(const QString& server, const QString& schema)
{
    return withParameter(server, QStringLiteral("options=-csearch_path%3D") + schema).toStdString();
}

} // namespace Orvane::Bench
