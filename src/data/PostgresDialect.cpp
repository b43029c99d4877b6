#include "data/PostgresDialect.h"

#include "data/Location.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include <libpq-fe.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace Orvane {

namespace {

// A libpq connection parameter with its value quoted as conninfo wants it.
QString parameter(const QString& key, QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return key + QStringLiteral("='") + value + QLatin1Char('\'');
}

// The schema a connection made on `db` writes to: the first of its search path.
QString currentSchema(QSqlDatabase& db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT current_schema()")) && query.next() ? query.value(0).toString()
                                                                                 : QString();
}

} // namespace

const PostgresDialect& PostgresDialect::instance()
{
    static const PostgresDialect dialect;
    return dialect;
}

QString PostgresDialect::driverName() const
{
    return QStringLiteral("QPSQL");
}

QSqlDatabase PostgresDialect::addExisting(const QString& connectionName, const Location& location,
                                          int busyTimeoutMs, int statementTimeoutMs) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(driverName(), connectionName);
    db.setHostName(location.host());
    if (location.port() > 0)
        db.setPort(location.port());
    db.setDatabaseName(location.databaseName());
    db.setUserName(location.userName());
    QStringList options;
    QString serverOptions;
    for (const QString& p : location.connectParameters()) {
        const qsizetype equals = p.indexOf(QLatin1Char('='));
        const QString key = p.left(equals);
        if (key == QLatin1String("options"))
            serverOptions = p.mid(equals + 1);
        else
            options << parameter(key, p.mid(equals + 1));
    }
    // The schema leads the search path, so the same unqualified statements
    // reach it; a lock held by another desk is waited for as long as a busy file.
    QStringList settings{QStringLiteral("-c lock_timeout=%1").arg(busyTimeoutMs)};
    if (statementTimeoutMs > 0)
        settings << QStringLiteral("-c statement_timeout=%1").arg(statementTimeoutMs);
    if (!location.schema().isEmpty())
        settings << QStringLiteral("-c search_path=") + location.schema();
    if (!serverOptions.isEmpty())
        settings << serverOptions;
    options << parameter(QStringLiteral("options"), settings.join(QLatin1Char(' ')));
    db.setConnectOptions(options.join(QLatin1Char(';')));
    return db;
}

std::function<void()> PostgresDialect::linkBreaker(const QSqlDatabase& db) const
{
    const QVariant handle = db.driver()->handle();
    // The driver's handle is libpq's connection, named by its struct's tag.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return {};
    PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
    const auto socket = connection ? PQsocket(connection) : -1;
    if (socket < 0)
        return {};
        // Shutting the socket down (not closing it: libpq still owns it) wakes
        // libpq from its wait with the link gone; the driver then reports a lost
        // connection, which a fresh one mends.
#ifdef Q_OS_WIN
    return [socket] { ::shutdown(SOCKET(socket), SD_BOTH); };
#else
    return [socket] { ::shutdown(socket, SHUT_RDWR); };
#endif
}

// The login the server authenticated, beside the name typed at the session:
// written by the server itself at each insert, whatever the client sends, so
// that a desk can't put a line under another login. Desks get only SELECT and
// INSERT on the history: its lines can't be changed or deleted either.
QStringList PostgresDialect::historyExtras(const QString& table) const
{
    return {
        QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN IF NOT EXISTS \"connexion\" TEXT").arg(table),
        QStringLiteral("CREATE OR REPLACE FUNCTION \"%1_connexion\"() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$BEGIN NEW.\"connexion\" := session_user; RETURN NEW; END$$")
            .arg(table),
        // Dropped and made again rather than CREATE OR REPLACE TRIGGER, which servers before 14 lack.
        QStringLiteral("DROP TRIGGER IF EXISTS \"%1_connexion\" ON \"%1\"").arg(table),
        QStringLiteral("CREATE TRIGGER \"%1_connexion\" BEFORE INSERT ON \"%1\" FOR EACH ROW "
                       "EXECUTE FUNCTION \"%1_connexion\"()")
            .arg(table),
    };
}

QString PostgresDialect::historyExtrasProbe(const QString& table) const
{
    return QStringLiteral("SELECT \"connexion\" FROM \"%1\" LIMIT 0").arg(table);
}

QString PostgresDialect::keyColumnDefinition(const QString& name) const
{
    // An identity never goes back: a deleted row's key is never given again.
    return name + QStringLiteral(" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
}

bool PostgresDialect::replaceableWhileOpen() const
{
    return false;
}

std::optional<DatabaseIdentity> PostgresDialect::identity(const Location&) const
{
    // A server has no file to be renamed over: one constant identity, and a
    // connection that dropped shows as a Lost error instead.
    return DatabaseIdentity{};
}

Dialect::ErrorClass PostgresDialect::classify(const QSqlError& error) const
{
    if (!error.isValid())
        return ErrorClass::Other;
    const QString state = error.nativeErrorCode();
    // libpq reports a connection that broke or never came up without a SQLSTATE.
    if (state.isEmpty() || state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
        return ErrorClass::Lost;
    // Authentication refused, or no such database: the address is unusable as it is.
    if (state.startsWith(QLatin1String("28")) || state == QLatin1String("3D000"))
        return ErrorClass::File;
    if (state == QLatin1String("25006") || state == QLatin1String("42501"))
        return ErrorClass::ReadOnly;
    // Serialization failure, deadlock, lock not available within the wait.
    // A statement the server ended past the connection's bound is the same: a
    // later try, once the other desk's work is done, may get through.
    if (state == QLatin1String("40001") || state == QLatin1String("40P01") ||
        state == QLatin1String("55P03") || state == QLatin1String("57014"))
        return ErrorClass::Busy;
    // disk_full, of class 53 (insufficient resources): the server's disk.
    if (state == QLatin1String("53100"))
        return ErrorClass::Full;
    return ErrorClass::Other;
}

QString PostgresDialect::codePointOrder(const QString& expression) const
{
    // The "C" collation compares the bytes of UTF-8, that is code points;
    // the database's own (fr_FR…) may ignore punctuation and spaces.
    return expression + QStringLiteral(" COLLATE \"C\"");
}

QString PostgresDialect::containsPastStart(const QString& column) const
{
    return QStringLiteral("strpos(%1, ?) > 1").arg(column);
}

bool PostgresDialect::hasIndex(QSqlDatabase& db, const QString& name) const
{
    // Asked at each opening, so cheap: a lookup of the name in the schema
    // (index and table names share it), where the pg_indexes view took a new
    // connection 1.7 ms of catalog reading; the name goes in as a literal the
    // driver quotes, one round trip where a prepared statement takes three.
    QSqlField literal(QString(), QMetaType(QMetaType::QString));
    literal.setValue(name);
    QSqlQuery query(db);
    // No schema on the search path is no index, not an error that would end a transaction.
    return query.exec(QStringLiteral("SELECT CASE WHEN current_schema() IS NULL THEN false ELSE "
                                     "to_regclass(format('%I.%I', current_schema(), %1)) IS NOT NULL END")
                          .arg(db.driver()->formatValue(literal))) &&
           query.next() && query.value(0).toBool();
}

QString PostgresDialect::insertReturning(const QString& keyName) const
{
    // QPSQL knows a new row's key only through OIDs, which tables no longer have.
    return QStringLiteral(" RETURNING ") + keyName;
}

qint64 PostgresDialect::insertedKey(QSqlQuery& insert) const
{
    const qint64 key = insert.next() ? insert.value(0).toLongLong() : 0;
    insert.finish();
    return key;
}

QString PostgresDialect::ownAlias() const
{
    return {};
}

bool PostgresDialect::attach(QSqlDatabase&, const Location&, const QString&, QString* error) const
{
    // The import writes a server through files of its own, never by attaching it.
    *error = QStringLiteral("a server database cannot be attached to another connection");
    return false;
}

bool PostgresDialect::prepareJointCommit(QSqlDatabase&, const QString&, bool* changed, QString*) const
{
    *changed = false;
    return true;
}

void PostgresDialect::restoreAfterJointCommit(QSqlDatabase&, const QString&) const {}

void PostgresDialect::removeAbandoned(const Location&) const
{
    // Tables are made in one transaction: one given up leaves nothing on the server.
}

void PostgresDialect::prepareBulkWrite(QSqlDatabase& db) const
{
    // One large transaction need not wait for each page to reach the disk.
    QSqlQuery(db).exec(QStringLiteral("SET LOCAL synchronous_commit = off"));
}

bool PostgresDialect::prepareSchema(QSqlDatabase& db, QString* error) const
{
    // The schema named by the address is made with the tables (search_path names it).
    QSqlQuery query(db);
    // A history table that the other database's registers made in the schema
    // already is kept without a notice on the administrator's screen.
    if (!query.exec(QStringLiteral("SET LOCAL client_min_messages = warning")) ||
        !query.exec(QStringLiteral("SELECT current_setting('search_path')")) || !query.next()) {
        *error = query.lastError().text();
        return false;
    }
    const QString first = query.value(0).toString().section(QLatin1Char(','), 0, 0).trimmed();
    if (first.isEmpty() || first.startsWith(QLatin1Char('"')) || first.startsWith(QLatin1Char('$')) ||
        !currentSchema(db).isEmpty())
        return true;
    if (query.exec(QStringLiteral("CREATE SCHEMA ") +
                   db.driver()->escapeIdentifier(first, QSqlDriver::TableName)))
        return true;
    *error = query.lastError().text();
    return false;
}

bool PostgresDialect::keysCopied(QSqlDatabase& db, const QString& table, QString* error) const
{
    // Rows copied with their keys leave the identity behind: the next new row
    // must get a key past the largest one.
    QSqlQuery query(db);
    const QString name = db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
    query.prepare(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, 'id'), "
                                 "COALESCE((SELECT MAX(id) FROM %1), 0) + 1, false)")
                      .arg(name));
    query.addBindValue(name);
    if (query.exec())
        return true;
    *error = query.lastError().text();
    return false;
}

namespace {

constexpr const char* kSchemaVersionTable = "orvane_schema";

// Whether the schema a connection writes to holds the version table; none on failure.
std::optional<bool> hasVersionTable(QSqlDatabase& db, QSqlError* error)
{
    // A lookup of the name, which fails on nothing: a transaction stays usable.
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT current_schema() IS NOT NULL AND "
                                  "to_regclass(format('%I.%I', current_schema(), '%1')) IS NOT NULL")
                       .arg(QLatin1String(kSchemaVersionTable))) &&
        query.next())
        return query.value(0).toBool();
    *error = query.lastError();
    return std::nullopt;
}

} // namespace

// One table of one row in the registers' schema.
std::optional<int> PostgresDialect::storedSchemaVersion(QSqlDatabase& db, QSqlError* error) const
{
    const std::optional<bool> kept = hasVersionTable(db, error);
    if (!kept || !*kept)
        return kept ? std::optional<int>(0) : std::nullopt;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM %1").arg(QLatin1String(kSchemaVersionTable)))) {
        *error = query.lastError();
        return std::nullopt;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

bool PostgresDialect::storeSchemaVersion(QSqlDatabase& db, int version, QSqlError* error) const
{
    const std::optional<bool> kept = hasVersionTable(db, error);
    if (!kept)
        return false;
    const QString table = QLatin1String(kSchemaVersionTable);
    QSqlQuery query(db);
    const bool stored =
        (*kept || query.exec(QStringLiteral("CREATE TABLE %1 (version integer NOT NULL)").arg(table))) &&
        query.exec(QStringLiteral("DELETE FROM %1").arg(table)) &&
        query.exec(QStringLiteral("INSERT INTO %1 (version) VALUES (%2)").arg(table).arg(version));
    if (!stored)
        *error = query.lastError();
    return stored;
}

bool PostgresDialect::lockSchema(QSqlDatabase& db, QSqlError* error) const
{
    // A lock of the transaction on the schema's name, which any login may take:
    // a second upgrader waits, then finds the version it must not upgrade again.
    // The steps' "if exists" statements then say nothing on the administrator's screen.
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SET LOCAL client_min_messages = warning")) &&
        query.exec(QStringLiteral(
            "SELECT pg_advisory_xact_lock(hashtext('orvane_schema ' || COALESCE(current_schema(), '')))")))
        return true;
    *error = query.lastError();
    return false;
}

} // namespace Orvane
