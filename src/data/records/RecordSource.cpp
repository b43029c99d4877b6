#include "data/records/RecordSource.h"

#include "data/engines/Deadline.h"
#include "data/engines/Dialect.h"
#include "data/registers/RegisterTables.h"
#include "data/store/History.h"
#include "data/store/Notices.h"
#include "data/store/SchemaVersion.h"
#include "data/store/SearchKeyColumn.h"
#include "data/store/TableStore.h"

#include <QAtomicInteger>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <map>
#include <utility>

namespace Orvane {

// ---------------------------------------------------------------------------
// Connections and prepared statements (the engine's own ways are in its Dialect)

namespace {

QAtomicInteger<quint64> g_connectionCounter;

Q_LOGGING_CATEGORY(lcRecords, "orvane.records")

// A server ends a desk's statement this long after the wait for another
// desk's lock would have: every statement of a desk is bounded, a lock wait
// still tells itself apart as a busy record.
constexpr int kStatementMarginMs = 2000;

// How many keys a new record draws at most, past keys written by hand.
constexpr int kFreshKeyTries = 1000;

} // namespace

struct RecordSource::Connection {
    QString name;
    Location location;
    // How far a fill of search keys has come (RecordSource::setFillProgress()).
    FillProgress progress;
    QSqlDatabase db;
    // Per table: whether its search key column is complete, so that the search
    // seeks on it; checked (and completed: rows an older program wrote lack
    // their key) once per connection.
    std::map<const TableDef*, bool> searchKeys;

    bool searchKeyComplete(const TableDef& table)
    {
        auto [at, first] = searchKeys.try_emplace(&table, false);
        if (first)
            at->second =
                newer ? Orvane::searchKeyComplete(db, table) : completeSearchKey(db, table, progress);
        return at->second;
    }

    // The database was written by a newer program, or its version cannot be
    // read (never taken for an older one): it is read, never written.
    bool newer = false;
    // Why the version could not be read, when it could not.
    std::optional<Dialect::ErrorClass> versionUnread;
    // What the notice panel says while nothing fails: why the database is not
    // at this program's version. Empty when it is.
    QString schemaNotice;
    // Brings the database to this program's schema version when this login
    // may, or tells why not.
    // Another connection upgrades the database: it held the upgrade's lock
    // past the wait. Nothing is read until it is done.
    bool upgradeUnderWay = false;
    void settleSchema()
    {
        using Outcome = SchemaUpgrade::Outcome;
        const SchemaUpgrade upgrade = upgradeSchema(db, progress);
        upgradeUnderWay = (upgrade.outcome == Outcome::Refused || upgrade.outcome == Outcome::Unreadable) &&
                          upgrade.kind == Dialect::ErrorClass::Busy;
        newer =
            !upgradeUnderWay && (upgrade.outcome == Outcome::Newer || upgrade.outcome == Outcome::Unreadable);
        if (upgrade.outcome == Outcome::Unreadable && !upgradeUnderWay) {
            versionUnread = upgrade.kind;
            schemaNotice = Notices::unreadableSchema(location.displayName(),
                                                     Dialect::of(db).schemaVersionTable(), upgrade.kind);
        } else if (upgrade.outcome == Outcome::Newer)
            schemaNotice = Notices::newerSchema(location.displayName());
        // A busy database is upgraded at a later opening; a version this login
        // may not read leaves the desk working as before versions were kept.
        else if (upgrade.outcome == Outcome::Refused && upgrade.kind != Dialect::ErrorClass::Busy)
            schemaNotice = Notices::notUpgraded(location.displayName(), upgrade.kind);
        if (upgrade.outcome == Outcome::Newer)
            qCWarning(lcRecords) << location.displayName() << "is at schema version" << upgrade.from
                                 << ", newer than this program's" << kNewestSchemaVersion << ": read only";
        else if (upgrade.outcome == Outcome::Unreadable)
            qCWarning(lcRecords) << "the schema version of" << location.displayName()
                                 << "cannot be read, read only:" << upgrade.error;
        else if (upgrade.outcome == Outcome::Refused)
            qCWarning(lcRecords) << "the schema of" << location.displayName()
                                 << "was not upgraded:" << upgrade.error;
    }

    // Whether the database has its change history table; made when missing
    // (a file older than the history), tried again at each query until it is there.
    // Why not, while it is not: every save then says it in the notice panel.
    bool historyKept = false;
    std::optional<Notices::HistoryLack> historyLack;
    bool keepsHistory()
    {
        if (!historyKept && !newer) {
            QString why;
            const bool there = ensureHistoryTable(db, &why);
            const bool refused = historyRefused(db, there, &why);
            historyKept = there && !refused;
            if (historyKept) {
                historyLack.reset();
            } else {
                historyLack = refused ? Notices::HistoryLack::Refused : Notices::HistoryLack::Missing;
                qCWarning(lcRecords) << "no change history can be kept in" << location.displayName() << ":"
                                     << why;
            }
        }
        return historyKept;
    }

    std::optional<DatabaseIdentity> identity; // the database opened

    Connection(const Location& location, int busyTimeoutMs, FillProgress progress)
        : name(QStringLiteral("orvane-records-%1").arg(++g_connectionCounter))
        , location(location)
        , progress(std::move(progress))
        , db(Dialect::forLocation(location).addExisting(name, location, busyTimeoutMs,
                                                        busyTimeoutMs + kStatementMarginMs))
        , answerBound(busyTimeoutMs + 2 * kStatementMarginMs)
    {
    }
    // How long one operation waits for the server before its link is cut:
    // past the server's own bound, so that only a server that stopped
    // answering meets it.
    std::chrono::milliseconds answerBound;
    // The server stopped answering while the connection opened: its link was cut.
    bool unanswered = false;
    bool open()
    {
        // Taken before opening: a file replaced in between then shows as
        // replaced at the next check, never the other way round.
        identity = Dialect::forLocation(location).identity(location);
        // Bounded from the first byte: connecting, the driver's own opening
        // statements, then the version's check and upgrade (which goes on for
        // as long as the server keeps answering).
        StatementDeadline deadline(db, answerBound);
        const bool opened = db.open();
        if (opened) {
            settleSchema();
            if (schemaNotice.isEmpty() && !upgradeUnderWay &&
                Dialect::forLocation(location).refusesWrites(db, location)) {
                schemaNotice = Notices::readOnly(location.displayName());
                qCInfo(lcRecords) << location.displayName() << "is read only for this desk";
            }
        }
        unanswered = deadline.expired();
        if (unanswered)
            db.close();
        return opened && !unanswered && !upgradeUnderWay;
    }
    // Whether the database at the location is still the one opened.
    bool isCurrent() const
    {
        const Dialect& dialect = Dialect::forLocation(location);
        return !dialect.replaceableWhileOpen() || dialect.identity(location) == identity;
    }

    // Cursors of queries left on this connection, their statements still
    // prepared: going back to one (the whole register after a search) costs
    // no statement to prepare or release, each a round trip on a server.
    std::vector<std::unique_ptr<Cursor>> spares;
    std::unique_ptr<Cursor> takeSpare(const TableDef* table, const std::optional<Filter>& filter);
    void keepSpare(std::unique_ptr<Cursor> cursor);

    ~Connection();
};

// One query over one connection: the seeks that visit its rows in key order,
// and the table's store that writes them and reads them back by key.
struct RecordSource::Cursor {
    enum Statement { First, Last, Next, Previous, StatementCount };

    TableStore store;
    std::optional<Filter> filter; // field name as in the schema
    bool keyed;                   // the search key column is complete
    bool folded = false;          // the filter compares the search key with the folded value
    QString sql[StatementCount];
    std::optional<QSqlQuery> queries[StatementCount];

    Cursor(const QSqlDatabase& db, const TableDef& table, std::optional<Filter> filter, bool keyed)
        : store(db, table)
        , filter(std::move(filter))
        , keyed(keyed)
    {
    }

    const TableDef& table() const { return store.table(); }

    // The seeks, with the filter's condition and, for Next and Previous, the anchor's.
    void writeStatements()
    {
        const QString& key = store.keyName();
        QString where;
        if (filter) {
            // The customer search compares folded names, on the indexed key
            // column; without one (a file that could not be given it) the field itself.
            folded = filter->kind == Filter::Kind::Equals && keyed && !store.searchKeyName().isEmpty() &&
                     filter->field == QLatin1String(table().searchField);
            where =
                (folded ? store.searchKeyName()
                        : store.database().driver()->escapeIdentifier(filter->field, QSqlDriver::FieldName)) +
                (filter->kind == Filter::Kind::Equals ? QStringLiteral(" = ?") : QStringLiteral(" IS NULL"));
        }
        const auto whereWith = [&](const QString& condition) {
            QStringList all;
            if (!where.isEmpty())
                all << where;
            if (!condition.isEmpty())
                all << condition;
            return all.isEmpty() ? QString() : QStringLiteral(" WHERE ") + all.join(QStringLiteral(" AND "));
        };
        const QString ascending = QStringLiteral(" ORDER BY ") + key + QStringLiteral(" LIMIT 1");
        const QString descending = QStringLiteral(" ORDER BY ") + key + QStringLiteral(" DESC LIMIT 1");
        const QString& select = store.selectAll();
        sql[First] = select + whereWith({}) + ascending;
        sql[Last] = select + whereWith({}) + descending;
        sql[Next] = select + whereWith(key + QStringLiteral(" > ?")) + ascending;
        sql[Previous] = select + whereWith(key + QStringLiteral(" < ?")) + descending;
    }

    // Each statement is prepared on its first use, then reused: opening costs one.
    QSqlQuery* query(Statement statement, QSqlError* error)
    {
        std::optional<QSqlQuery>& q = queries[statement];
        if (!q) {
            QSqlQuery prepared(store.database());
            prepared.setForwardOnly(true);
            if (!prepared.prepare(sql[statement])) {
                *error = preparationError(prepared);
                return nullptr;
            }
            q = std::move(prepared);
        }
        return &*q;
    }

    // Whether this cursor's statements also serve `other` with `otherFilter`: the
    // same condition on the same field, whatever value it looks for.
    bool fits(const TableDef* other, const std::optional<Filter>& otherFilter) const
    {
        if (&table() != other || filter.has_value() != otherFilter.has_value())
            return false;
        return !filter || (filter->kind == otherFilter->kind && filter->field == otherFilter->field);
    }

    // Binds the filter value, then `anchor` when the statement takes one.
    void bind(QSqlQuery& q, std::optional<qint64> anchor) const
    {
        int at = 0;
        // An empty name is the empty text, never "no value".
        if (filter && filter->kind == Filter::Kind::Equals) {
            const QString value = filter->value.isNull() ? QStringLiteral("") : filter->value;
            q.bindValue(at++, folded ? foldForSearch(value) : value);
        }
        if (anchor)
            q.bindValue(at, *anchor);
    }
};

// The most cursors a connection keeps aside: one per kind of query a sheet runs.
constexpr size_t kSpareCursors = 3;

std::unique_ptr<RecordSource::Cursor> RecordSource::Connection::takeSpare(const TableDef* table,
                                                                          const std::optional<Filter>& filter)
{
    auto found = std::find_if(spares.begin(), spares.end(),
                              [&](const std::unique_ptr<Cursor>& c) { return c->fits(table, filter); });
    if (found == spares.end())
        return nullptr;
    std::unique_ptr<Cursor> cursor = std::move(*found);
    spares.erase(found);
    cursor->filter = filter;
    return cursor;
}

void RecordSource::Connection::keepSpare(std::unique_ptr<Cursor> cursor)
{
    if (!cursor)
        return;
    if (spares.size() >= kSpareCursors)
        spares.erase(spares.begin());
    spares.push_back(std::move(cursor));
}

RecordSource::Connection::~Connection()
{
    // The statements go before their connection.
    spares.clear();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

struct RecordSource::Row {
    qint64 id = 0;
    std::vector<QVariant> values;
};

namespace {

// Values are kept as text or null, whatever the column holds, so that an edit
// compares with what was read.
QVariant asText(QVariant value)
{
    if (value.isNull())
        return {};
    // Most columns hold text already: keep the value, do not copy it.
    if (value.typeId() == QMetaType::QString)
        return value;
    return QVariant(value.toString());
}

} // namespace

// ---------------------------------------------------------------------------
// The record source

RecordSource::RecordSource(QObject* parent)
    : QObject(parent)
{
}

RecordSource::~RecordSource()
{
    m_cursor.reset();
    m_connection.reset();
}

Status RecordSource::fail(RecordError error, const QString& text)
{
    m_lastErrorText = text;
    m_worthReconnecting = false;
    m_unstorableField.clear();
    return error;
}

Status RecordSource::refused(const QSqlError& error, Doing doing)
{
    // The cursor's own engine: on a first opening no connection is kept yet.
    const Dialect& dialect = Dialect::of(m_cursor->store.database());
    fail(doing == Doing::Reading ? RecordError::Database : RecordError::WriteFailed, error.text());
    m_failedDoing = doing;
    m_failedNewer = false;
    m_failedClass = dialect.classify(error);
    m_worthReconnecting = dialect.isWorthReconnecting(error);
    return doing == Doing::Reading ? RecordError::Database : RecordError::WriteFailed;
}

// A database written by a newer program is never written: what its schema
// holds now, this program cannot know how to keep.
bool RecordSource::writesRefused(Doing doing, Status& status)
{
    if (!m_connection || !m_connection->newer)
        return false;
    status =
        fail(RecordError::WriteFailed, QStringLiteral("the database's schema is newer than this program's"));
    m_failedDoing = doing;
    m_failedNewer = true;
    return true;
}

// A value the engine cannot store as typed (U+0000 on a server) is refused
// before the write, naming its field: no try of the same text would store it.
bool RecordSource::valuesRefused(const std::vector<bool>* written, Status& status)
{
    std::vector<QVariant> values = m_values;
    if (written)
        for (size_t i = 0; i < values.size(); ++i)
            if (!(*written)[i])
                values[i] = QVariant();
    const int at = unstorableValue(Dialect::of(m_cursor->store.database()), values);
    if (at < 0)
        return false;
    const QString field = QLatin1String(m_cursor->table().fields[size_t(at)].name);
    status =
        fail(RecordError::WriteFailed,
             QStringLiteral("the field %1 holds a NUL character, which the engine cannot store").arg(field));
    m_failedDoing = Doing::Saving;
    m_failedNewer = false;
    m_failedClass = Dialect::ErrorClass::Other;
    m_unstorableField = field;
    return true;
}

bool RecordSource::writesRefusedForGood() const
{
    return m_failedDoing != Doing::Reading &&
           (m_failedNewer || m_failedClass == Dialect::ErrorClass::ReadOnly);
}

Status RecordSource::readFailed(const QSqlError& error)
{
    return refused(error, Doing::Reading);
}

Status RecordSource::openFailed(const Location& at, const QString& text)
{
    m_failedLocation = at;
    m_locationMissing = !Dialect::forLocation(at).identity(at);
    m_upgradeUnderWay = false;
    return fail(RecordError::CannotOpen, text);
}

Status RecordSource::openFailed(const Connection& connection)
{
    if (!connection.upgradeUnderWay)
        return openFailed(connection.location, connection.db.lastError().text());
    const Status status = openFailed(connection.location, QStringLiteral("an upgrade is under way"));
    m_upgradeUnderWay = true;
    return status;
}

// ---------------------------------------------------------------------------
// Notices

Status RecordSource::told(Status status)
{
    switch (status.error()) {
    // Misuse by the caller, or no database chosen yet (a sheet made before
    // its path is given), not a failure of the database: the notice stays.
    case RecordError::NoDatabase:
    case RecordError::NotOpen:
    case RecordError::BadQuery:
    case RecordError::UnknownField: return status;
    default: break;
    }
    const QString text = noticeFor(status);
    if (!text.isEmpty())
        qCWarning(lcRecords).noquote() << text << "--" << m_location.displayName() << ":" << m_lastErrorText;
    // A write stored without its history says so each time, even in the same words.
    if (const auto without = std::exchange(m_withoutHistory, std::nullopt); without && text.isEmpty()) {
        m_notice = Notices::withoutHistory(without->first, without->second);
        emit noticeChanged(m_notice);
        return status;
    }
    // Between failures, the panel tells what stands: a database this program
    // does not write, or one it could not upgrade.
    setNotice(!text.isEmpty() || !m_connection ? text : m_connection->schemaNotice);
    return status;
}

QString RecordSource::noticeFor(const Status& status) const
{
    using Notices::Action;
    const QString where = m_failedLocation.displayName();
    switch (status.error()) {
    case RecordError::WriteFailed:
        if (!m_unstorableField.isEmpty())
            return Notices::unstorableCharacter(m_unstorableField);
        if (m_failedNewer && m_connection && m_connection->versionUnread)
            return Notices::refusedUnreadableSchema(
                m_failedDoing == Doing::Deleting ? Action::Delete : Action::Save,
                Dialect::of(m_connection->db).schemaVersionTable(), *m_connection->versionUnread);
        if (m_failedNewer)
            return Notices::refusedNewerSchema(m_failedDoing == Doing::Deleting ? Action::Delete
                                                                                : Action::Save);
        return Notices::refused(m_failedDoing == Doing::Deleting ? Action::Delete : Action::Save,
                                m_failedClass);
    case RecordError::Database: return Notices::refused(Action::Read, m_failedClass);
    case RecordError::Conflict:
        return m_conflicts.isEmpty()
                   ? QString()
                   : Notices::changedElsewhere(m_conflicts.first().field, m_conflicts.first().theirs);
    case RecordError::CannotOpen:
        if (m_upgradeUnderWay)
            return Notices::upgradeUnderWay(where);
        return m_locationMissing ? Notices::notFound(where) : Notices::unreadable(where);
    case RecordError::MissingTable: return Notices::missingTable(where);
    default: return {};
    }
}

void RecordSource::setNotice(const QString& text)
{
    if (text == m_notice)
        return;
    m_notice = text;
    emit noticeChanged(m_notice);
}

// ---------------------------------------------------------------------------
// Reconnecting

// Reopens when the database at the location is no longer the one opened: a
// connection to a file renamed over or deleted would write nowhere, or read
// rows nobody sees any more.
Status RecordSource::ensureCurrent()
{
    if (m_connection->isCurrent())
        return {};
    qCInfo(lcRecords) << "the database at" << m_connection->location.displayName()
                      << "is not the one opened any more: reopening it";
    return reconnect();
}

// A fresh connection to the same location, with the same query; the position
// and the edits stay as they are.
Status RecordSource::reconnect()
{
    auto connection = std::make_unique<Connection>(m_connection->location, m_busyTimeoutMs, m_fillProgress);
    if (!connection->open())
        return connectionFailed(*connection);
    std::unique_ptr<Cursor> cursor;
    if (Status made = makeCursor(*connection, m_cursor->table(), m_cursor->filter, cursor); !made)
        return made;
    // The former cursor's statements go before their connection.
    m_cursor = std::move(cursor);
    m_connection = std::move(connection);
    return {};
}

// Runs `operation`; when it failed in a way a fresh connection may mend, once
// more on one.
template <typename Operation>
Status RecordSource::retried(Operation operation)
{
    m_worthReconnecting = false;
    const Status status = bounded(operation);
    // A link cut because the server stopped answering is not tried again at
    // once: a new connection would most likely wait as long, and the desk is
    // to be free within the bound. The next operation connects anew.
    if (status || !m_worthReconnecting || m_unanswered)
        return status;
    qCInfo(lcRecords) << "reopening" << m_connection->location.displayName() << "after:" << m_lastErrorText;
    if (Status reopened = reconnect(); !reopened)
        return reopened;
    return bounded(operation);
}

// Runs `operation` with the connection's bound on waiting for the server.
template <typename Operation>
Status RecordSource::bounded(Operation& operation)
{
    StatementDeadline deadline(m_connection->db, m_connection->answerBound);
    const Status status = operation();
    m_unanswered = deadline.expired();
    return status;
}

bool RecordSource::isOpen() const
{
    return m_cursor != nullptr;
}

Status RecordSource::open()
{
    if (isOpen())
        return {};
    return refresh();
}

Status RecordSource::refresh()
{
    return told(reopen());
}

Status RecordSource::reopen()
{
    m_failedLocation = m_location;
    if (m_location.isNull())
        return fail(RecordError::NoDatabase);
    const TableDef* table = nullptr;
    std::optional<Filter> filter;
    if (Status known = resolveQuery(table, filter); !known)
        return known;
    if (Status saved = saveIfEdited(); !saved)
        return saved;

    // A new connection, when needed, is made aside; the source changes only
    // once the new query has found its first row.
    std::unique_ptr<Connection> connection;
    Connection* target = nullptr;
    if (Status connected = connectionFor(connection, target); !connected)
        return connected;
    // A connection lost meanwhile (a server's) is reopened once.
    if (!connection && m_cursor && m_cursor->fits(table, filter))
        return retried([&] { return searchAgain(filter); });
    m_worthReconnecting = false;
    const bool kept = !connection;
    const Status status = openCursor(*target, *table, filter, std::move(connection));
    if (status || !kept || !m_worthReconnecting || m_unanswered)
        return status;
    // The connection kept was lost (a server restarted): once more on a new one.
    qCInfo(lcRecords) << "reopening" << m_location.displayName() << "after:" << m_lastErrorText;
    connection = std::make_unique<Connection>(m_location, m_busyTimeoutMs, m_fillProgress);
    if (!connection->open())
        return connectionFailed(*connection);
    target = connection.get();
    return openCursor(*target, *table, std::move(filter), std::move(connection));
}

// The query's cursor on `target` (a new connection in `connection`, or the
// one kept), its first row read, and both kept; the source unchanged on failure.
Status RecordSource::openCursor(Connection& target, const TableDef& table, std::optional<Filter> filter,
                                std::unique_ptr<Connection> connection)
{
    std::unique_ptr<Cursor> cursor = connection ? nullptr : target.takeSpare(&table, filter);
    if (!cursor) {
        if (Status made = makeCursor(target, table, std::move(filter), cursor); !made)
            return made;
    }
    // The first read on it bounded as every operation is.
    StatementDeadline deadline(target.db, target.answerBound);
    const Status status = adopt(std::move(cursor), std::move(connection));
    m_unanswered = deadline.expired();
    return status;
}

// A connection that did not open: the location refused it, or the server
// stopped answering on the way.
Status RecordSource::connectionFailed(const Connection& connection)
{
    if (connection.unanswered)
        return unanswered(connection.location);
    return openFailed(connection);
}

// The link to the server was cut, after the whole bound without an answer.
Status RecordSource::unanswered(const Location& at)
{
    m_failedLocation = at;
    fail(RecordError::Database, QStringLiteral("no answer from the server: the link was cut"));
    m_failedDoing = Doing::Reading;
    m_failedNewer = false;
    m_failedClass = Dialect::ErrorClass::Lost;
    m_unanswered = true;
    return RecordError::Database;
}

// The schema's table and field for the query's names, or BadQuery.
Status RecordSource::resolveQuery(const TableDef*& table, std::optional<Filter>& filter)
{
    table = findTable(m_tables, m_query.table);
    if (!table)
        return fail(RecordError::BadQuery, m_query.table);
    filter = m_query.filter;
    if (filter) {
        const FieldDef* field = table->field(filter->field);
        if (!field)
            return fail(RecordError::BadQuery, filter->field);
        filter->field = QLatin1String(field->name);
    }
    return {};
}

// The open connection when it serves the location held now; else a new one,
// opened, in `made`.
Status RecordSource::connectionFor(std::unique_ptr<Connection>& made, Connection*& target)
{
    target = m_connection.get();
    // A connection whose file was replaced or deleted is never kept.
    if (target && target->location == m_location && target->db.isOpen() && target->isCurrent())
        return {};
    if (const QString problem = m_location.problem(); !problem.isEmpty())
        return fail(RecordError::CannotOpen, problem);
    made = std::make_unique<Connection>(m_location, m_busyTimeoutMs, m_fillProgress);
    if (!made->open())
        return connectionFailed(*made);
    target = made.get();
    return {};
}

// Another search on the same database, table and field (or the same open
// items) runs the very statements of the former query with the new value
// bound: nothing is prepared again.
Status RecordSource::searchAgain(std::optional<Filter> filter)
{
    std::optional<Filter> former = std::exchange(m_cursor->filter, std::move(filter));
    Row row;
    const Status found = fetch(Seek::First, 0, row);
    if (!found && found.error() != RecordError::EmptySet) {
        m_cursor->filter = std::move(former);
        return found;
    }
    reopened(found, row);
    return {};
}

Status RecordSource::makeCursor(Connection& connection, const TableDef& table, std::optional<Filter> filter,
                                std::unique_ptr<Cursor>& cursor)
{
    // Its checks talk to the server too (the search key, the history table): bounded as any read.
    StatementDeadline deadline(connection.db, connection.answerBound);
    const bool keyed = connection.searchKeyComplete(table);
    cursor = std::make_unique<Cursor>(connection.db, table, std::move(filter), keyed);
    cursor->writeStatements();
    // The first statement tells whether the file is a database with this table and its fields.
    QSqlError error;
    const bool prepared = cursor->query(Cursor::First, &error) != nullptr;
    if (prepared && connection.keepsHistory())
        cursor->store.keepHistory(m_historyAuthor);
    if (deadline.expired()) {
        // What the checks found on a link cut half way is not kept.
        connection.searchKeys.clear();
        connection.historyKept = false;
        cursor.reset();
        return unanswered(connection.location);
    }
    m_unanswered = false;
    if (prepared)
        return {};
    cursor.reset();
    m_failedLocation = connection.location;
    const Dialect& dialect = Dialect::forLocation(connection.location);
    // A lost connection is no missing table: it is read again on a new one.
    if (dialect.classify(error) == Dialect::ErrorClass::Lost) {
        fail(RecordError::Database, error.text());
        m_failedDoing = Doing::Reading;
        m_failedNewer = false;
        m_failedClass = Dialect::ErrorClass::Lost;
        m_worthReconnecting = true;
        return RecordError::Database;
    }
    if (dialect.isFileError(error))
        return openFailed(connection.location, error.text());
    // A lock held past the wait (an upgrade's, another desk's) hides nothing missing.
    if (dialect.isBusyError(error)) {
        fail(RecordError::Database, error.text());
        m_failedDoing = Doing::Reading;
        m_failedNewer = false;
        m_failedClass = Dialect::ErrorClass::Busy;
        return RecordError::Database;
    }
    return fail(RecordError::MissingTable, error.text());
}

// Seeks the first row with the new cursor, then keeps it (and its new
// connection) unless the seek failed.
Status RecordSource::adopt(std::unique_ptr<Cursor> cursor, std::unique_ptr<Connection> connection)
{
    std::swap(m_cursor, cursor);
    Row row;
    const Status found = fetch(Seek::First, 0, row);
    if (!found && found.error() != RecordError::EmptySet) {
        std::swap(m_cursor, cursor);
        // The new cursor's statements go before the new connection they run on.
        cursor.reset();
        return found;
    }
    // The former cursor's statements go before their connection; on the
    // same connection they stay prepared for the next query of their kind.
    if (connection) {
        cursor.reset();
        m_connection = std::move(connection);
    } else {
        m_connection->keepSpare(std::move(cursor));
    }
    reopened(found, row);
    return {};
}

void RecordSource::reopened(const Status& found, Row& row)
{
    m_newPending = false;
    // A reopened source is a new record set: what was last written through the
    // former one is no position of this one.
    m_lastModified.reset();
    if (found)
        showRow(row);
    else
        showNoRow(Position::BeforeFirst);
}

Status RecordSource::fetch(Seek direction, qint64 anchor, Row& row)
{
    Cursor::Statement statement = Cursor::First;
    std::optional<qint64> after;
    switch (direction) {
    case Seek::First: break;
    case Seek::Last: statement = Cursor::Last; break;
    case Seek::Next: statement = Cursor::Next, after = anchor; break;
    case Seek::Previous: statement = Cursor::Previous, after = anchor; break;
    }
    QSqlError error;
    QSqlQuery* q = m_cursor->query(statement, &error);
    if (!q)
        return readFailed(error);
    m_cursor->bind(*q, after);
    if (!q->exec())
        return readFailed(q->lastError());
    if (!q->next()) {
        const QSqlError failure = q->lastError();
        q->finish();
        return failure.isValid() ? readFailed(failure) : Status(RecordError::EmptySet);
    }
    row.id = q->value(0).toLongLong();
    row.values.resize(m_cursor->table().fields.size());
    for (size_t i = 0; i < row.values.size(); ++i)
        row.values[i] = asText(q->value(int(i) + 1));
    // Release the statement at once: a pending read would hold a shared lock
    // that keeps other desks from writing.
    q->finish();
    return {};
}

Status RecordSource::fetchById(qint64 id, Row& row)
{
    std::optional<std::vector<QVariant>> values = m_cursor->store.read(id);
    if (!values) {
        const QSqlError error = m_cursor->store.lastError();
        return error.isValid() ? readFailed(error) : Status(RecordError::NotFound);
    }
    row.id = id;
    row.values = std::move(*values);
    for (QVariant& value : row.values)
        value = asText(std::move(value));
    return {};
}

void RecordSource::showRow(Row& row)
{
    m_position = Position::OnRecord;
    m_id = row.id;
    m_rowDeleted = false;
    m_values = std::move(row.values);
    m_original = m_values;
    emit currentChanged();
}

void RecordSource::showNoRow(Position position)
{
    m_position = position;
    const size_t count = m_cursor ? m_cursor->table().fields.size() : 0;
    m_values.assign(count, QVariant());
    m_original = m_values;
    emit currentChanged();
}

Status RecordSource::moveFirst()
{
    return told(move(Seek::First));
}

Status RecordSource::moveLast()
{
    return told(move(Seek::Last));
}

Status RecordSource::moveNext()
{
    return told(move(Seek::Next));
}

Status RecordSource::movePrevious()
{
    return told(move(Seek::Previous));
}

Status RecordSource::move(Seek direction)
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    if (Status current = ensureCurrent(); !current)
        return current;
    if (Status saved = saveIfEdited(); !saved)
        return saved;

    const bool forward = direction == Seek::Next;
    const bool backward = direction == Seek::Previous;
    Seek seek = direction;
    if (forward || backward) {
        const Position end = forward ? Position::AfterLast : Position::BeforeFirst;
        if (m_position == end)
            return fail(RecordError::PastEnd);
        // From the other end, the first step finds the first (or last) row.
        if (m_position != Position::OnRecord)
            seek = forward ? Seek::First : Seek::Last;
    }

    Row row;
    const Status found = retried([&] { return fetch(seek, m_id, row); });
    if (found) {
        showRow(row);
        return {};
    }
    if (found.error() != RecordError::EmptySet)
        return found;
    // Nothing further this way: past the end when we stood on a row, else the set is empty.
    if (seek == Seek::Next || seek == Seek::Previous) {
        showNoRow(forward ? Position::AfterLast : Position::BeforeFirst);
        return {};
    }
    return fail(RecordError::EmptySet);
}

Status RecordSource::addNew()
{
    return told(startNew());
}

Status RecordSource::startNew()
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    if (Status saved = saveIfEdited(); !saved)
        return saved;
    m_beforeNewPosition = m_position;
    m_beforeNewId = m_id;
    m_beforeNewDeleted = m_rowDeleted;
    m_newPending = true;
    m_values.assign(m_cursor->table().fields.size(), QVariant());
    m_original = m_values;
    emit currentChanged();
    return {};
}

Status RecordSource::deleteCurrent()
{
    return told(deleteNow());
}

Status RecordSource::deleteNow()
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    if (m_newPending) {
        restoreBeforeNew(true);
        return {};
    }
    if (!hasCurrent())
        return fail(RecordError::NoCurrentRecord);
    if (Status current = ensureCurrent(); !current)
        return current;
    if (Status removed = retried([this] { return removeCurrent(); }); !removed)
        return removed;
    // A row another desk deleted first is gone all the same.
    m_rowDeleted = true;
    m_values.assign(m_values.size(), QVariant());
    m_original = m_values;
    emit currentChanged();
    return {};
}

Status RecordSource::removeCurrent()
{
    if (Status status; writesRefused(Doing::Deleting, status))
        return status;
    if (!m_cursor->store.remove(m_id))
        return refused(m_cursor->store.lastError(), Doing::Deleting);
    wroteWithoutHistory(Doing::Deleting);
    return {};
}

Status RecordSource::updateRecord()
{
    return told(writeCurrent());
}

Status RecordSource::writeCurrent()
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    // An explicit write adds a new record even when nothing was typed into it;
    // only a move (or a refresh, or another AddNew) drops an untouched one.
    if (!m_newPending && !hasCurrent())
        return fail(RecordError::NoCurrentRecord);
    if (Status current = ensureCurrent(); !current)
        return current;
    return retried([this] { return m_newPending ? writeNew() : writeEdited(); });
}

void RecordSource::revert()
{
    m_newToken.clear();
    if (m_newPending) {
        restoreBeforeNew(true);
        return;
    }
    if (isModified()) {
        m_values = m_original;
        emit currentChanged();
    }
}

Status RecordSource::saveEdits()
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    // Nothing to save is no success to clear a notice with: a closing sheet
    // calls this after its edit was kept for recovery, and that is told.
    if (!m_newPending && !isModified())
        return {};
    return told(saveIfEdited());
}

Status RecordSource::saveIfEdited()
{
    if (m_newPending && !isModified()) {
        restoreBeforeNew(false);
        return {};
    }
    if (!m_newPending && !(hasCurrent() && isModified()))
        return {};
    if (Status current = ensureCurrent(); !current)
        return current;
    // Whatever the database refuses stays here for the next save or move to
    // retry: a busy file clears up, a read-only one may be made writable, a
    // file gone may be put back.
    return retried([this] { return m_newPending ? writeNew() : writeEdited(); });
}

Status RecordSource::writeEdited()
{
    Status saved = writeChanges();
    // Deleted meanwhile: nothing typed is lost, the record comes back as a new row.
    if (saved.error() == RecordError::RecordGone)
        saved = writeBack();
    return saved;
}

Status RecordSource::writeChanges()
{
    std::vector<bool> changed(m_values.size());
    for (size_t i = 0; i < m_values.size(); ++i)
        changed[i] = m_values[i] != m_original[i];
    m_conflicts.clear();
    if (std::find(changed.begin(), changed.end(), true) == changed.end()) {
        m_lastModified = Bookmark{m_id};
        return {};
    }
    if (Status status; writesRefused(Doing::Saving, status) || valuesRefused(&changed, status))
        return status;
    // A null value writes NULL; a field changed at another desk is left alone.
    std::vector<QVariant> stored;
    const int written = m_cursor->store.updateIfUnchanged(m_id, m_values, m_original, changed, &stored);
    if (written < 0)
        return refused(m_cursor->store.lastError());
    if (written == 0)
        return fail(RecordError::RecordGone);
    wroteWithoutHistory(Doing::Saving);
    m_lastModified = Bookmark{m_id};
    return takeStored(changed, stored);
}

// What the write left in the row tells which changed fields took. One another
// desk had changed keeps the typed text as an edit over that desk's value, so
// the next save writes it on purpose.
Status RecordSource::takeStored(const std::vector<bool>& changed, const std::vector<QVariant>& stored)
{
    for (size_t i = 0; i < changed.size(); ++i) {
        if (!changed[i])
            continue;
        const QVariant held = asText(stored[i]);
        if (held != m_values[i])
            m_conflicts.append({QLatin1String(m_cursor->table().fields[i].name), held});
        m_original[i] = held;
    }
    return m_conflicts.isEmpty() ? Status() : fail(RecordError::Conflict);
}

Status RecordSource::writeNew()
{
    qint64 id = 0;
    if (Status added = insertValues(id); !added)
        return added;
    m_lastModified = Bookmark{id};
    restoreBeforeNew(true);
    return {};
}

Status RecordSource::writeBack()
{
    qint64 id = 0;
    if (Status added = insertValues(id); !added)
        return added;
    // The new row holds what is shown: it is the current record from now on.
    m_id = id;
    m_rowDeleted = false;
    m_original = m_values;
    m_lastModified = Bookmark{id};
    return {};
}

Status RecordSource::insertValues(qint64& id)
{
    m_conflicts.clear();
    if (Status status; writesRefused(Doing::Saving, status) || valuesRefused(nullptr, status))
        return status;
    TableStore& store = m_cursor->store;
    // A key another login wrote by hand may stand where the engine's counter
    // is: each new try draws the next key, until past the keys taken.
    for (int tries = 0;; ++tries) {
        if (m_newToken.isEmpty()) {
            m_newToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
        } else if (const std::optional<qint64> stored = store.findToken(m_newToken)) {
            // A former try was stored, its answer lost on the way back.
            qCInfo(lcRecords) << "the new record was stored by a former try, key" << *stored;
            m_newToken.clear();
            wroteWithoutHistory(Doing::Saving);
            id = *stored;
            return {};
        } else if (store.lastError().isValid()) {
            return refused(store.lastError());
        }
        if (const std::optional<qint64> added = store.insert(m_values, m_newToken)) {
            m_newToken.clear();
            wroteWithoutHistory(Doing::Saving);
            id = *added;
            return {};
        }
        const QSqlError error = store.lastError();
        if (tries >= kFreshKeyTries || !Dialect::of(store.database()).isDuplicateKey(error))
            return refused(error);
        qCInfo(lcRecords) << "a new record met a key taken meanwhile, tried again:" << error.text();
    }
}

// Notes a write just stored without its history lines, for told() to say.
void RecordSource::wroteWithoutHistory(Doing doing)
{
    if (m_cursor->store.keepsHistory() || !m_connection || !m_connection->historyLack)
        return;
    m_withoutHistory = {doing == Doing::Deleting ? Notices::Action::Delete : Notices::Action::Save,
                        *m_connection->historyLack};
}

void RecordSource::restoreBeforeNew(bool reload)
{
    m_newPending = false;
    m_newToken.clear();
    m_position = m_beforeNewPosition;
    m_id = m_beforeNewId;
    m_rowDeleted = m_beforeNewDeleted;
    Row row;
    if (reload && m_position == Position::OnRecord && !m_rowDeleted) {
        if (fetchById(m_id, row)) {
            showRow(row);
            return;
        }
        // The record shown before New is gone meanwhile: stand where it was.
        m_rowDeleted = true;
    }
    m_values.assign(m_cursor->table().fields.size(), QVariant());
    m_original = m_values;
    if (reload)
        emit currentChanged();
}

void RecordSource::setHistoryAuthor(const HistoryAuthor& author)
{
    m_historyAuthor = author;
    if (m_cursor && m_cursor->store.keepsHistory())
        m_cursor->store.keepHistory(author);
}

std::optional<qint64> RecordSource::recordKey() const
{
    if (!isOpen() || m_newPending || m_position != Position::OnRecord)
        return std::nullopt;
    return m_id;
}

std::optional<Bookmark> RecordSource::bookmark() const
{
    if (!isOpen() || m_newPending || m_position != Position::OnRecord || m_rowDeleted)
        return std::nullopt;
    return Bookmark{m_id};
}

Status RecordSource::setBookmark(Bookmark bookmark)
{
    return told(goTo(bookmark));
}

Status RecordSource::goTo(Bookmark bookmark)
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    if (Status current = ensureCurrent(); !current)
        return current;
    if (Status saved = saveIfEdited(); !saved)
        return saved;
    Row row;
    if (Status found = retried([&] { return fetchById(bookmark.id, row); }); !found)
        return found;
    showRow(row);
    return {};
}

bool RecordSource::hasCurrent() const
{
    return isOpen() && (m_newPending || (m_position == Position::OnRecord && !m_rowDeleted));
}

bool RecordSource::isBeforeFirst() const
{
    return isOpen() && !m_newPending && m_position == Position::BeforeFirst;
}

bool RecordSource::isAfterLast() const
{
    return isOpen() && !m_newPending && m_position == Position::AfterLast;
}

bool RecordSource::isModified() const
{
    return m_values != m_original;
}

QStringList RecordSource::fieldNames() const
{
    QStringList names;
    if (m_cursor)
        for (const FieldDef& f : m_cursor->table().fields)
            names << QLatin1String(f.name);
    return names;
}

int RecordSource::maxLength(const QString& field) const
{
    const TableDef* table = m_cursor ? &m_cursor->table() : findTable(m_tables, m_query.table);
    const FieldDef* def = table ? table->field(field) : nullptr;
    return def ? def->max : 0;
}

QList<std::pair<QString, QVariant>> RecordSource::edits() const
{
    QList<std::pair<QString, QVariant>> changed;
    if (!m_cursor)
        return changed;
    for (size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i] != m_original[i])
            changed.append({QLatin1String(m_cursor->table().fields[i].name), m_values[i]});
    return changed;
}

int RecordSource::fieldIndex(const QString& field) const
{
    if (!m_cursor)
        return -1;
    const auto fields = m_cursor->table().fields;
    for (size_t i = 0; i < fields.size(); ++i)
        if (field.compare(QLatin1String(fields[i].name), Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QVariant RecordSource::value(const QString& field) const
{
    const int index = fieldIndex(field);
    return index < 0 ? QVariant() : m_values[size_t(index)];
}

Status RecordSource::setValue(const QString& field, const QString& text)
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    const int index = fieldIndex(field);
    if (index < 0)
        return fail(RecordError::UnknownField, field);
    if (!hasCurrent())
        return fail(RecordError::NoCurrentRecord);
    const QString clipped = clipToField(text, m_cursor->table().fields[size_t(index)].max);
    const QVariant value = clipped.isEmpty() ? QVariant() : QVariant(clipped);
    if (m_values[size_t(index)] == value)
        return {};
    m_values[size_t(index)] = value;
    emit valueChanged(QLatin1String(m_cursor->table().fields[size_t(index)].name));
    return {};
}

QString RecordSource::firstRowStatement() const
{
    return m_cursor ? m_cursor->sql[Cursor::First] : QString();
}

} // namespace Orvane
