// The list of engines: a new one is its dialect's pair of files and one line here.
#include "data/engines/Dialect.h"

#include "data/engines/Location.h"
#include "data/engines/PostgresDialect.h"
#include "data/engines/SqliteDialect.h"

#include <QStringList>

#include <span>

namespace Orvane {

namespace {

struct Engine {
    Location::Kind kind; // the locations it keeps
    const Dialect& dialect;
};

// The first line also serves a location of no kind, and a driver none has.
std::span<const Engine> engines()
{
    static const Engine list[] = {
        {Location::Kind::File, SqliteDialect::instance()},
        {Location::Kind::Server, PostgresDialect::instance()},
    };
    return list;
}

} // namespace

const Dialect& Dialect::forLocation(const Location& location)
{
    for (const Engine& engine : engines())
        if (engine.kind == location.kind())
            return engine.dialect;
    return engines().front().dialect;
}

const Dialect& Dialect::of(const QSqlDatabase& db)
{
    for (const Engine& engine : engines())
        if (engine.dialect.driverName() == db.driverName())
            return engine.dialect;
    return engines().front().dialect;
}

QString Dialect::addressHints()
{
    QStringList hints;
    for (const Engine& engine : engines())
        if (const QString hint = engine.dialect.addressHint(); !hint.isEmpty())
            hints << hint;
    return hints.join(QStringLiteral(" or "));
}

// The first engine that reads `text` as one of its addresses; a file otherwise.
Location Dialect::locationOf(const QString& text)
{
    Location location;
    for (const Engine& engine : engines())
        if (engine.dialect.readAddress(text, &location))
            return location;
    return Location::file(text);
}

} // namespace Orvane
