#pragma once

#include "SideConnection.h"
#include "data/engines/Location.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace Orvane::Testing {

// The PostgreSQL server the tests may use: the one scripts/with-postgres
// started (./scripts/test always does), named by ORVANE_TEST_PG. Without it
// the server's cases are skipped, never run against another server.
inline QString testServer()
{
    return qEnvironmentVariable("ORVANE_TEST_PG");
}

inline constexpr const char* kNoTestServer =
    "no PostgreSQL test server: ORVANE_TEST_PG is unset (./scripts/test starts a throw-away one "
    "through scripts/with-postgres)";

// `address` with one more query parameter.
inline QString withParameter(const QString& address, const QString& key, const QString& value)
{
    return address + (address.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + key +
           QLatin1Char('=') + value;
}

// Runs `work` on a connection of its own to `address`, closed afterwards.
template <typename Work>
void onServer(const QString& address, Work work)
{
    SideConnection side(Location::fromSetting(address));
    if (side.isOpen())
        work(side.db());
    else
        qWarning() << "cannot reach the test server:" << side.db().lastError().text();
}

// A schema of its own on the test server for one test, so that tests share
// the server and never each other's tables; dropped with everything in it.
class ServerSchema {
public:
    ServerSchema()
        : m_name(QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++s_count))
    {
    }
    ~ServerSchema()
    {
        onServer(testServer(), [&](QSqlDatabase& db) {
            QSqlQuery(db).exec(QStringLiteral("SET client_min_messages = warning"));
            QSqlQuery(db).exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_name));
        });
    }
    ServerSchema(const ServerSchema&) = delete;
    ServerSchema& operator=(const ServerSchema&) = delete;

    QString name() const { return m_name; }
    // The address of the schema (made by the first createSchema()).
    QString address() const { return withParameter(testServer(), QStringLiteral("schema"), m_name); }

private:
    inline static int s_count = 0;
    QString m_name;
};

} // namespace Orvane::Testing
