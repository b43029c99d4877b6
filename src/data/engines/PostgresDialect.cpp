#include "data/engines/PostgresDialect.h"

#include "data/engines/Location.h"
#include "data/engines/PostgresAddress.h"
#include "data/engines/WritePlan.h"
#include "data/registers/HistoryRule.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include <libpq-fe.h>

#include <algorithm>
#include <limits>

#ifdef Q_OS_WIN
#include <winsock2.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif
#ifdef Q_OS_LINUX
// The kernel's own: the C library's copy lacks the byte counts.
#include <linux/tcp.h>
#endif

#include <cstddef>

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

namespace {

// libpq's connection behind the driver, now. The driver holds it from the
// moment the connect phase ends, then runs its own opening statements (client
// encoding, date style...) on it, all inside open(); none while libpq still
// connects (libpq's connect_timeout ends that phase). A connection that failed
// is left alone: the driver finishes it, closing its socket, right after in
// the thread that opens. That is why the watch looks it up each time rather
// than once when armed, and why each address's connect_timeout is kept shorter
// than any bound (PostgresAddress.cpp): past the bound, the connect phase is
// over and the connection either open or already gone.
PGconn* liveConnection(const QSqlDriver& driver)
{
    const QVariant handle = driver.handle();
    // Named by its struct's tag.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
    return connection && PQstatus(connection) == CONNECTION_OK && PQsocket(connection) >= 0 ? connection
                                                                                            : nullptr;
}

// The bytes a TCP link received so far; none for a local socket, or where the system does not say.
std::optional<quint64> bytesReceived(int socket)
{
    // Windows says from Windows 10 (1703) on, where the headers aim that high.
#if defined(Q_OS_WIN) && defined(SIO_TCP_INFO)
    TCP_INFO_v0 info{};
    DWORD version = 0;
    DWORD size = 0;
    if (::WSAIoctl(SOCKET(socket), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &size, nullptr,
                   nullptr) != 0)
        return std::nullopt;
    return quint64(info.BytesIn);
#elif defined(Q_OS_LINUX)
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return std::nullopt;
    return quint64(info.tcpi_bytes_received);
#else
    Q_UNUSED(socket);
    return std::nullopt;
#endif
}

} // namespace

LinkBreaker PostgresDialect::linkBreaker(const QSqlDatabase& db) const
{
    // The driver is made with the connection, before it opens, and lives as
    // long as it: its owner disarms the watch before closing or removing it.
    const QSqlDriver* driver = db.driver();
    if (!driver)
        return {};
    LinkBreaker breaker;
    breaker.look = [driver] {
        LinkSight sight;
        if (const PGconn* connection = liveConnection(*driver)) {
            sight.present = true;
            sight.received = bytesReceived(PQsocket(connection));
        }
        return sight;
    };
    breaker.cut = [driver] {
        const PGconn* connection = liveConnection(*driver);
        if (!connection)
            return;
            // Shutting the socket down (not closing it: libpq still owns it) wakes
            // libpq from its wait with the link gone; the driver then reports a lost
            // connection, which a fresh one mends.
#ifdef Q_OS_WIN
        ::shutdown(SOCKET(PQsocket(connection)), SD_BOTH);
#else
        ::shutdown(PQsocket(connection), SHUT_RDWR);
#endif
    };
    return breaker;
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

QString PostgresDialect::insertRightProbe(const QString& table, const QString& column) const
{
    // The rights are checked when the statement starts, whatever rows it then
    // finds; with none, no constraint, trigger or identity is touched.
    return QStringLiteral("INSERT INTO \"%1\" (\"%2\") SELECT NULL WHERE false").arg(table, column);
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

bool PostgresDialect::refusesWrites(QSqlDatabase& db, const Location&) const
{
    // A standby server, or a login whose sessions are read only by default.
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT current_setting('transaction_read_only')")) && query.next() &&
           query.value(0).toString() == QLatin1String("on");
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

bool PostgresDialect::isDuplicateKey(const QSqlError& error) const
{
    return error.nativeErrorCode() == QLatin1String("23505"); // unique_violation
}

bool PostgresDialect::storesNulCharacter() const
{
    // A server's text cannot hold U+0000 (and the driver writes values into
    // its statements, where one would end the statement).
    return false;
}

bool PostgresDialect::keepKeysFromLogins(QSqlDatabase& db, const QString& table, QSqlError* error) const
{
    QSqlField literal(QString(), QMetaType(QMetaType::QString));
    literal.setValue(table);
    const QString name = db.driver()->formatValue(literal);
    QSqlQuery query(db);
    // Every login but the owner holding INSERT or UPDATE, on the table or on
    // one of its columns (a column added since is granted too).
    if (!query.exec(
            QStringLiteral(
                "WITH t AS (SELECT oid, relowner, relacl FROM pg_class WHERE oid = to_regclass(%1)), "
                "acl AS (SELECT (aclexplode(relacl)).* FROM t UNION ALL SELECT (aclexplode(attacl)).* "
                "FROM pg_attribute, t WHERE attrelid = t.oid AND attnum > 0 AND NOT attisdropped) "
                "SELECT DISTINCT privilege_type, CASE WHEN grantee = 0 THEN 'PUBLIC' "
                "ELSE quote_ident(pg_get_userbyid(grantee)) END, "
                "(SELECT string_agg(quote_ident(attname), ', ' ORDER BY attnum) FROM pg_attribute, t "
                "WHERE attrelid = t.oid AND attnum > 0 AND NOT attisdropped AND attname <> 'id') "
                "FROM acl, t WHERE privilege_type IN ('INSERT', 'UPDATE') AND grantee <> t.relowner")
                .arg(name))) {
        *error = query.lastError();
        return false;
    }
    QStringList statements;
    const QString escaped = db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
    while (query.next()) {
        const QString privilege = query.value(0).toString();
        const QString login = query.value(1).toString();
        statements << QStringLiteral("REVOKE %1 ON %2 FROM %3").arg(privilege, escaped, login)
                   << QStringLiteral("REVOKE %1 (id) ON %2 FROM %3").arg(privilege, escaped, login)
                   << QStringLiteral("GRANT %1 (%4) ON %2 TO %3")
                          .arg(privilege, escaped, login, query.value(2).toString());
    }
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            *error = query.lastError();
            return false;
        }
    }
    return true;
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

bool PostgresDialect::accepts(const QSqlDatabase& db, const QString& probe, QSqlError* error) const
{
    // Run: one round trip, where preparing takes three.
    QSqlQuery query(db);
    if (query.exec(probe))
        return true;
    if (error)
        *error = query.lastError();
    return false;
}

QString PostgresDialect::sameValueOperator() const
{
    return QStringLiteral("IS NOT DISTINCT FROM");
}

bool PostgresDialect::beginWrite(QSqlDatabase& db, QSqlError* error) const
{
    // Rows are locked one by one (FOR UPDATE): an ordinary transaction.
    if (db.transaction())
        return true;
    *error = db.lastError();
    return false;
}

bool PostgresDialect::backupTo(QSqlDatabase&, const QString&, QString* error) const
{
    *error = QStringLiteral("this engine's databases are backed up with its own tools");
    return false;
}

bool PostgresDialect::checkIntegrity(QSqlDatabase&, QString* error) const
{
    *error = QStringLiteral("this engine's databases are checked with its own tools");
    return false;
}

namespace {

// A server's writes: each with its history lines in one statement (data-
// modifying WITH queries), one round trip instead of a transaction of four
// or more. The row is written, then one line per field is inserted from what
// the row held and holds, by the rule of data/registers/HistoryRule.h.
class PostgresWritePlan final : public WritePlan {
public:
    using WritePlan::WritePlan;

    QString insert(bool searchKey) const override
    {
        // QPSQL knows a new row's key only through OIDs, which tables no longer have.
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
            .arg(names().table, columns(searchKey).join(QStringLiteral(", ")), placeholders(searchKey),
                 names().key);
    }
    qint64 insertedKey(QSqlQuery& insert) const override
    {
        const qint64 key = insert.next() ? insert.value(0).toLongLong() : 0;
        insert.finish();
        return key;
    }
    QString guardedUpdate(const std::vector<bool>& changed, bool searchKey) const override
    {
        // The row as the write left it comes back from the same statement: no
        // other desk's delete or write can come between the write and its reading.
        return QStringLiteral("UPDATE ") + names().table + QStringLiteral(" SET ") +
               guardedAssignments(changed, searchKey, {}, same()).join(QStringLiteral(", ")) +
               QStringLiteral(" WHERE ") + names().key + QStringLiteral(" = ? RETURNING ") +
               names().fields.join(QStringLiteral(", "));
    }
    bool historyInOneStatement() const override { return true; }
    QString lockedRead() const override { return selectByKey() + QStringLiteral(" FOR UPDATE"); }

    QString insertWithHistory(bool searchKey) const override
    {
        return QStringLiteral(
                   "WITH ins AS (INSERT INTO %1 (%2) VALUES (%3) RETURNING *), %4 SELECT %5 FROM ins")
            .arg(names().table, columns(searchKey).join(QStringLiteral(", ")), placeholders(searchKey),
                 historyLines(QStringLiteral("ins"), QStringLiteral("ins"),
                              wholeRecordLines(QStringLiteral("ins"), false),
                              differ() + QStringLiteral(" OR ") + noValueLine(QStringLiteral("ins"))),
                 names().key);
    }

    QString updateWithHistory(const std::vector<bool>& changed, bool searchKey) const override
    {
        // The row is locked and read as it is now (old), then written under the
        // guard (upd), which joins old so that the lock comes first; a field took
        // where it still held the value this desk read (lu).
        QStringList lines;
        for (const size_t i : historyLineOrder(changed.size()))
            if (changed[i])
                lines << QStringLiteral("(%1, old.%2, upd.%2, CAST(? AS TEXT))").arg(label(i), field(i));
        const QString& key = names().key;
        return QStringLiteral("WITH old AS (SELECT * FROM %1 WHERE %2 = ? FOR UPDATE), "
                              "upd AS (UPDATE %1 AS t SET %3 FROM old WHERE t.%2 = old.%2 RETURNING t.*), %4 "
                              "SELECT %5 FROM upd")
            .arg(names().table, key,
                 guardedAssignments(changed, searchKey, QStringLiteral("t."), same())
                     .join(QStringLiteral(", ")),
                 historyLines(QStringLiteral("old JOIN upd ON upd.") + key + QStringLiteral(" = old.") + key,
                              QStringLiteral("upd"), lines.join(QStringLiteral(", ")),
                              QStringLiteral("v.ancien ") + same() + QStringLiteral(" v.lu AND ") + differ()),
                 QStringLiteral("upd.") + names().fields.join(QStringLiteral(", upd.")));
    }

    QString removeWithHistory() const override
    {
        return QStringLiteral(
                   "WITH del AS (DELETE FROM %1 WHERE %2 = ? RETURNING *), %3 SELECT COUNT(*) FROM del")
            .arg(names().table, names().key,
                 historyLines(QStringLiteral("del"), QStringLiteral("del"),
                              wholeRecordLines(QStringLiteral("del"), true),
                              differ() + QStringLiteral(" OR ") + noValueLine(QStringLiteral("del"))));
    }

private:
    static QString same() { return PostgresDialect::instance().sameValueOperator(); }

    QString field(size_t i) const { return names().fields[qsizetype(i)]; }
    // A field's own name as a literal: names of our own schema.
    QString label(size_t i) const
    {
        return QLatin1Char('\'') + names().labels[qsizetype(i)] + QLatin1Char('\'');
    }
    QStringList columns(bool searchKey) const
    {
        QStringList list = names().fields;
        if (searchKey)
            list << names().searchKey;
        if (!names().token.isEmpty())
            list << names().token;
        return list;
    }
    QString placeholders(bool searchKey) const
    {
        return QStringList(columns(searchKey).size(), QStringLiteral("?")).join(QStringLiteral(", "));
    }
    // historyValuesDiffer() of a line's values, as every write's lines are
    // chosen: they differ as texts, no value differing from any text.
    static QString differ() { return QStringLiteral("v.ancien IS DISTINCT FROM v.nouveau"); }

    // "hist AS (INSERT INTO historique (...) SELECT ... FROM <from> CROSS JOIN
    // LATERAL (VALUES <lines>) AS v(champ, ancien, nouveau, lu) WHERE <where>)",
    // the record's key taken from `keyAlias`; its five values shared by every
    // line bound in the order registre, action, utilisateur, poste, moment.
    QString historyLines(const QString& from, const QString& keyAlias, const QString& lines,
                         const QString& where) const
    {
        const QString text = QStringLiteral("CAST(? AS TEXT)");
        return QStringLiteral(
                   "hist AS (INSERT INTO %1 (%2) SELECT %3, %4.%5, %3, v.champ, v.ancien, v.nouveau, "
                   "%3, %3, %3 FROM %6 CROSS JOIN LATERAL (VALUES %7) AS v(champ, ancien, nouveau, "
                   "lu) WHERE %8)")
            .arg(names().historyTable, names().historyColumns.join(QStringLiteral(", ")), text, keyAlias,
                 names().key, from, lines, where);
    }

    // A whole record's lines, coming (insert: its values are new) or going
    // (delete: its values are old), in the rule's order, then the line of a
    // record without any value.
    QString wholeRecordLines(const QString& alias, bool going) const
    {
        const QString none = QStringLiteral("CAST(NULL AS TEXT)");
        QStringList lines;
        for (const size_t i : historyLineOrder(size_t(names().fields.size()))) {
            const QString value = alias + QLatin1Char('.') + field(i);
            lines << QStringLiteral("(%1, %2, %3, %4)")
                         .arg(label(i), going ? value : none, going ? none : value, none);
        }
        lines << QStringLiteral("('%1', NULL, NULL, NULL)").arg(QLatin1String(kNoValueField));
        return lines.join(QStringLiteral(", "));
    }

    // "(v.champ = '' AND <alias>.f1 IS NULL AND ...)": the line of a record
    // that holds no value at all.
    QString noValueLine(const QString& alias) const
    {
        QStringList conditions{QStringLiteral("v.champ = '%1'").arg(QLatin1String(kNoValueField))};
        for (const QString& name : names().fields)
            conditions << alias + QLatin1Char('.') + name + QStringLiteral(" IS NULL");
        return QLatin1Char('(') + conditions.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
};

} // namespace

std::unique_ptr<WritePlan> PostgresDialect::writePlan(StoreNames names) const
{
    return std::make_unique<PostgresWritePlan>(std::move(names));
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
    // Read as text, whatever the column became: a newer program's bigint, or
    // another program's text, is read in full or not at all, never cut short.
    if (!query.exec(
            QStringLiteral("SELECT CAST(version AS text) FROM %1").arg(QLatin1String(kSchemaVersionTable)))) {
        *error = query.lastError();
        return std::nullopt;
    }
    std::optional<int> highest;
    QString unread;
    bool outOfRange = false;
    while (query.next() && unread.isEmpty()) {
        bool number = false;
        const qint64 version = query.value(0).toString().trimmed().toLongLong(&number);
        if (!query.isNull(0) && number && version >= 0 && version <= std::numeric_limits<int>::max()) {
            highest = std::max(highest.value_or(0), int(version));
            continue;
        }
        unread = query.isNull(0) ? QStringLiteral("NULL") : query.value(0).toString().left(40);
        outOfRange = number;
    }
    if (unread.isEmpty() && highest)
        return highest;
    // The server's own codes for a value that is no number, or none in range.
    *error = QSqlError(
        QString(),
        unread.isEmpty()
            ? QStringLiteral("the table %1 holds no version").arg(QLatin1String(kSchemaVersionTable))
            : QStringLiteral("the table %1 holds \"%2\", which is no schema version this "
                             "program reads")
                  .arg(QLatin1String(kSchemaVersionTable), unread),
        QSqlError::StatementError, outOfRange ? QStringLiteral("22003") : QStringLiteral("22P02"));
    return std::nullopt;
}

// The full version, in a column of the same row that older programs do not
// read (they read the version column alone); any login that may read the
// version may read it.
constexpr const char* kFullVersionColumn = "complete";

std::optional<int> PostgresDialect::storedFullSchemaVersion(QSqlDatabase& db, QSqlError* error) const
{
    const std::optional<bool> kept = hasVersionTable(db, error);
    if (!kept || !*kept)
        return kept ? std::optional<int>(0) : std::nullopt;
    QSqlQuery query(db);
    // A lookup first: a missing column would end a transaction.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM pg_attribute WHERE attrelid = "
                                   "to_regclass(format('%I.%I', current_schema(), '%1')) AND attname = '%2' "
                                   "AND NOT attisdropped")
                        .arg(QLatin1String(kSchemaVersionTable), QLatin1String(kFullVersionColumn))) ||
        !query.next()) {
        *error = query.lastError();
        return std::nullopt;
    }
    if (query.value(0).toInt() == 0)
        return 0;
    if (!query.exec(QStringLiteral("SELECT CAST(%2 AS text) FROM %1")
                        .arg(QLatin1String(kSchemaVersionTable), QLatin1String(kFullVersionColumn)))) {
        *error = query.lastError();
        return std::nullopt;
    }
    std::optional<int> highest;
    while (query.next()) {
        if (query.isNull(0))
            continue; // written by a program that kept no full version
        bool number = false;
        const qint64 version = query.value(0).toString().trimmed().toLongLong(&number);
        if (!number || version < 0 || version > std::numeric_limits<int>::max()) {
            *error = QSqlError(
                QString(),
                QStringLiteral("the table %1 holds \"%2\" as its full version, which is no "
                               "schema version this program reads")
                    .arg(QLatin1String(kSchemaVersionTable), query.value(0).toString().left(40)),
                QSqlError::StatementError, number ? QStringLiteral("22003") : QStringLiteral("22P02"));
            return std::nullopt;
        }
        highest = std::max(highest.value_or(0), int(version));
    }
    return highest.value_or(0);
}

bool PostgresDialect::storeFullSchemaVersion(QSqlDatabase& db, int version, QSqlError* error) const
{
    // After storeSchemaVersion(), in the same transaction: its one row is there.
    const QString table = QLatin1String(kSchemaVersionTable);
    const QString column = QLatin1String(kFullVersionColumn);
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2 integer").arg(table, column)) &&
        query.exec(version == 0 ? QStringLiteral("UPDATE %1 SET %2 = NULL").arg(table, column)
                                : QStringLiteral("UPDATE %1 SET %2 = %3").arg(table, column).arg(version)))
        return true;
    *error = query.lastError();
    return false;
}

QString PostgresDialect::schemaVersionTable() const
{
    return QLatin1String(kSchemaVersionTable);
}

bool PostgresDialect::shareRegisterGrants(QSqlDatabase& db, const QStringList& registers,
                                          const QStringList& readable, const QStringList& appendable,
                                          bool versionTableMade, QStringList* granted, QSqlError* error) const
{
    QStringList read = readable;
    if (versionTableMade)
        read << QLatin1String(kSchemaVersionTable);
    if (registers.isEmpty() || (read.isEmpty() && appendable.isEmpty()))
        return true;
    // Names of our own tables: letters, digits and underscores, written as literals.
    const QString names =
        QStringLiteral("ARRAY['") + registers.join(QStringLiteral("','")) + QStringLiteral("']");
    // The rights other logins hold on the registers, on the tables or on their
    // columns (a desk may be given INSERT on the fields only).
    QSqlQuery query(db);
    if (!query.exec(
            QStringLiteral(
                "WITH acl AS ("
                "SELECT c.relowner AS owner, a.grantee, a.privilege_type FROM pg_class c "
                "JOIN pg_namespace n ON n.oid = c.relnamespace CROSS JOIN LATERAL aclexplode(c.relacl) a "
                "WHERE n.nspname = current_schema() AND c.relname::text = ANY(%1) "
                "UNION ALL "
                "SELECT c.relowner, a.grantee, a.privilege_type FROM pg_class c "
                "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute t ON t.attrelid = c.oid "
                "CROSS JOIN LATERAL aclexplode(t.attacl) a "
                "WHERE n.nspname = current_schema() AND c.relname::text = ANY(%1) AND t.attnum > 0) "
                "SELECT CASE WHEN grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(grantee)) END, "
                "bool_or(privilege_type = 'SELECT'), bool_or(privilege_type IN ('INSERT', 'UPDATE', "
                "'DELETE')) "
                "FROM acl WHERE grantee <> owner GROUP BY 1 ORDER BY 1")
                .arg(names))) {
        *error = query.lastError();
        return false;
    }
    const auto quoted = [](const QStringList& tables) {
        return QLatin1Char('"') + tables.join(QStringLiteral("\", \"")) + QLatin1Char('"');
    };
    QStringList statements, lines;
    while (query.next()) {
        const QString login = query.value(0).toString();
        QStringList given;
        if (query.value(1).toBool() && !read.isEmpty()) {
            statements << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(quoted(read), login);
            given << QStringLiteral("SELECT on ") + read.join(QStringLiteral(", "));
        }
        if (query.value(2).toBool() && !appendable.isEmpty()) {
            statements << QStringLiteral("GRANT INSERT ON %1 TO %2").arg(quoted(appendable), login);
            given << QStringLiteral("INSERT on ") + appendable.join(QStringLiteral(", "));
        }
        if (!given.isEmpty())
            lines << login + QStringLiteral(": ") + given.join(QStringLiteral("; "));
    }
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            *error = query.lastError();
            return false;
        }
    }
    *granted << lines;
    return true;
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

namespace Orvane {

namespace {

// How PostgreSQL's own tools reach the server of `location`: libpq's
// parameters (never a password), and the schema that holds the registers.
QString serverArguments(const Location& location)
{
    QStringList parts;
    if (!location.host().isEmpty())
        parts << QStringLiteral("host=") + location.host();
    if (location.port())
        parts << QStringLiteral("port=") + QString::number(location.port());
    if (!location.databaseName().isEmpty())
        parts << QStringLiteral("dbname=") + location.databaseName();
    if (!location.userName().isEmpty())
        parts << QStringLiteral("user=") + location.userName();
    for (const QString& parameter : location.connectParameters())
        if (parameter.startsWith(QLatin1String("service=")) ||
            parameter.startsWith(QLatin1String("sslmode=")))
            parts << parameter;
    QString arguments = QLatin1Char('\'') + parts.join(QLatin1Char(' ')) + QLatin1Char('\'');
    if (!location.schema().isEmpty())
        arguments += QStringLiteral(" --schema=") + location.schema();
    return arguments;
}

} // namespace

bool PostgresDialect::readAddress(const QString& text, Location* location) const
{
    return readPostgresAddress(text, location);
}

QString PostgresDialect::addressHint() const
{
    return QStringLiteral("a PostgreSQL address (postgresql://USER@HOST:PORT/DATABASE?schema=NAME, or "
                          "service=NAME)");
}

QString PostgresDialect::passwordAdvice() const
{
    return QStringLiteral("keep the password in ~/.pgpass (a line host:port:database:user:password, "
                          "readable by you alone: chmod 600 ~/.pgpass; or PGPASSFILE), or name a "
                          "service=NAME from ~/.pg_service.conf");
}

bool PostgresDialect::isMissingTable(const QSqlError& error) const
{
    return error.nativeErrorCode() == QLatin1String("42P01"); // undefined_table
}

QStringList PostgresDialect::pendingWriteFiles(const Location&) const
{
    // The server keeps its own files: none beside an address.
    return {};
}

QString PostgresDialect::ownToolBackup(const Location& location, const QString& file) const
{
    return QStringLiteral("back it up with PostgreSQL's own tool:\n  pg_dump --format=custom --file='%1' "
                          "--dbname=%2")
        .arg(file, serverArguments(location));
}

QString PostgresDialect::ownToolRestore(const Location& location, const QString& file) const
{
    return QStringLiteral("restore it with PostgreSQL's own tool:\n  pg_restore --clean --if-exists "
                          "--dbname=%1 '%2'")
        .arg(serverArguments(location), file);
}

} // namespace Orvane
