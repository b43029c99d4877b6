/*
 * Chooses a dialect from a location's kind or a connection's driver, and gives the defaults
 * dialects may override: a probe run as a query, a plain transaction for writes, and refusals for
 * backups, integrity checks and address reading. Address hints and location parsing ask the SQLite
 * dialect first, then the PostgreSQL one.
 */
#include "data/Dialect.h"

#include "data/Location.h"
#include "data/PostgresDialect.h"
#include "data/SqliteDialect.h"

#include <QSqlError>
#include <QSqlQuery>

namespace Orvane {

const Dialect& Dialect::forLocation(const Location& location)
{
    // Every file is SQLite, every server PostgreSQL. A new kind of location
    // must say its engine here (the switch warns until it does).
    switch (location.kind()) {
    // A location of no kind falls through to SQLite as well.
    case Location::Kind::None:
    case Location::Kind::File: break;
    case Location::Kind::Server: return PostgresDialect::instance();
    }
    return SqliteDialect::instance();
}

const Dialect& Dialect::of(const QSqlDatabase& db)
{
    for (const Dialect* dialect : {static_cast<const Dialect*>(&SqliteDialect::instance()),
                                   static_cast<const Dialect*>(&PostgresDialect::instance())})
        if (dialect->driverName() == db.driverName())
            return *dialect;
    // A driver name that neither dialect gives also falls back to SQLite.
    return SqliteDialect::instance();
}

bool Dialect::accepts(const QSqlDatabase& db, const QString& probe, QSqlError* error) const
{
    QSqlQuery query(db);
    if (query.exec(probe))
        return true;
    if (error)
        *error = query.lastError();
    return false;
}

bool Dialect::beginWrite(QSqlDatabase& db, QSqlError* error) const
{
    // `error` is written on failure, so callers must pass one here, unlike accepts.
    if (db.transaction())
        return true;
    *error = db.lastError();
    return false;
}

bool Dialect::backupTo(QSqlDatabase&, const QString&, QString* error) const
{
    *error = QStringLiteral("this engine's databases are backed up with its own tools");
    return false;
}

bool Dialect::checkIntegrity(QSqlDatabase&, QString* error) const
{
    *error = QStringLiteral("this engine's databases are checked with its own tools");
    return false;
}

} // namespace Orvane

namespace Orvane {

bool Dialect::readAddress(const QString&, Location*) const
{
    // Declining every text lets locationOf go on to the next dialect.
    return false;
}

QString Dialect::addressHints()
{
    QStringList hints;
    for (const Dialect* dialect : {static_cast<const Dialect*>(&SqliteDialect::instance()),
                                   static_cast<const Dialect*>(&PostgresDialect::instance())})
        if (const QString hint = dialect->addressHint(); !hint.isEmpty())
            hints << hint;
    // Hints "a" and "b" give "a or b"; a single hint stands alone; none gives empty text.
    return hints.join(QStringLiteral(" or "));
}

Location Dialect::locationOf(const QString& text)
{
    Location location;
    for (const Dialect* dialect : {static_cast<const Dialect*>(&SqliteDialect::instance()),
                                   static_cast<const Dialect*>(&PostgresDialect::instance())})
        if (dialect->readAddress(text, &location))
            return location;
    // Text that no dialect reads as an address is taken as a file path.
    return Location::file(text);
}

} // namespace Orvane
