#include "data/records/RegisterList.h"

#include "data/engines/Dialect.h"
#include "data/registers/RegisterTables.h"
#include "data/store/SearchKeyColumn.h"

#include <QSqlDriver>
#include <QSqlError>

#include <algorithm>
#include <atomic>

namespace Orvane {

namespace {

bool isMark(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

QString connectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("orvane-read-%1").arg(++counter);
}

QString escaped(const QSqlDatabase& db, const QString& name, QSqlDriver::IdentifierType type)
{
    return db.driver()->escapeIdentifier(name, type);
}

} // namespace

QString foldText(QStringView text)
{
    // Most names are plain ASCII: lower case is all their folding needs.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return text.toString().toLower();
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (!isMark(c))
            bare += c;
    return bare.toCaseFolded();
}

std::optional<QString> prefixSuccessor(const QString& prefix)
{
    QList<uint> points = prefix.toUcs4();
    while (!points.isEmpty() && points.constLast() == 0x10FFFF)
        points.removeLast();
    if (points.isEmpty())
        return std::nullopt;
    uint& last = points.last();
    last = last + 1 == 0xD800 ? 0xE000 : last + 1;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

namespace {

// A list's statements wait for another desk's lock as long as a sheet's, and
// the server ends any of them past the lock wait and a margin; the link is
// cut past another margin, for a server that no longer answers at all.
constexpr int kReadBusyMs = 3000;
constexpr int kReadStatementMs = kReadBusyMs + 2000;
constexpr std::chrono::milliseconds kReadAnswerBound{kReadStatementMs + 2000};

} // namespace

ReadConnection::ReadConnection(const Location& location)
    : m_name(connectionName())
    , m_problem(location.problem())
    , m_db(Dialect::forLocation(location).addExisting(m_name, location, kReadBusyMs, kReadStatementMs))
{
}

StatementDeadline ReadConnection::bounded() const
{
    return StatementDeadline(m_db, kReadAnswerBound);
}

ReadConnection::~ReadConnection()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool ReadConnection::open(QString* error)
{
    // Never tried: what the address lacks would otherwise fall back on the
    // connection defaults, and a password written in it go unnoticed.
    if (!m_problem.isEmpty()) {
        if (error)
            *error = m_problem;
        return false;
    }
    if (m_db.isOpen())
        return true;
    // Bounded from the first byte, the driver's own opening statements included.
    StatementDeadline deadline = bounded();
    const bool opened = m_db.open();
    if (deadline.expired()) {
        m_db.close();
        if (error)
            *error = QStringLiteral("le serveur ne répond pas");
        return false;
    }
    if (opened)
        return true;
    if (error)
        *error = m_db.lastError().text();
    return false;
}

RegisterReader::RegisterReader(const Location& location, const TableDef& table, QStringList columns)
    : m_table(table)
    , m_columns(std::move(columns))
    , m_connection(location)
{
}

RegisterReader::~RegisterReader() = default;

bool RegisterReader::open()
{
    if (m_window)
        return true;
    if (!m_connection.open(&m_error))
        return false;
    const StatementDeadline deadline = m_connection.bounded();
    const QSqlDatabase& db = m_connection.database();
    const QString key = escaped(db, QLatin1String(kIdColumn), QSqlDriver::FieldName);
    const QString table = escaped(db, QLatin1String(m_table.name), QSqlDriver::TableName);
    QStringList names;
    for (const QString& column : m_columns)
        names << escaped(db, column, QSqlDriver::FieldName);
    const QString shown =
        names.isEmpty() ? key : key + QStringLiteral(", ") + names.join(QStringLiteral(", "));
    m_statement = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT ?").arg(shown, table, key);
    const QString scan =
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 > ? ORDER BY %1 LIMIT ?")
            .arg(key, escaped(db, QLatin1String(m_table.searchField), QSqlDriver::FieldName), table);
    const QString row = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(shown, table, key);
    if (!prepare(m_window, m_statement) || !prepare(m_scan, scan) || !prepare(m_row, row) ||
        !prepareFilters(shown, table, key)) {
        m_window.reset();
        return false;
    }
    restart();
    return true;
}

// The statements of the filter on the search key, where the key is complete.
bool RegisterReader::prepareFilters(const QString& shown, const QString& table, const QString& key)
{
    QSqlDatabase& db = m_connection.database();
    m_keyed = searchKeyComplete(db, m_table);
    if (!m_keyed)
        return true;
    const Dialect& dialect = Dialect::of(db);
    const QString column = escaped(db, searchKeyColumn(m_table), QSqlDriver::FieldName);
    const QString ordered = dialect.codePointOrder(column);
    const QString select = QStringLiteral("SELECT %1, %2 FROM %3 WHERE ").arg(shown, column, table);
    const QString order = QStringLiteral(" ORDER BY %1, %2 LIMIT ?").arg(ordered, key);
    m_prefixStatements[0] = select + QStringLiteral("%1 >= ? AND %1 < ?").arg(ordered) + order;
    m_prefixStatements[1] = select + QStringLiteral("%1 < ? AND (%1, %2) > (?, ?)").arg(ordered, key) + order;
    m_containsStatement = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? AND %4 ORDER BY %3 LIMIT ?")
                              .arg(shown, table, key, dialect.containsPastStart(column));
    return prepare(m_firstPrefix, m_prefixStatements[0]) && prepare(m_prefix, m_prefixStatements[1]) &&
           prepare(m_contains, m_containsStatement);
}

bool RegisterReader::prepare(std::optional<QSqlQuery>& slot, const QString& statement)
{
    QSqlQuery query(m_connection.database());
    query.setForwardOnly(true);
    if (!query.prepare(statement)) {
        m_error = query.lastError().text();
        return false;
    }
    slot = std::move(query);
    return true;
}

QString RegisterReader::windowStatement() const
{
    return m_statement;
}

QString RegisterReader::prefixStatement(bool first) const
{
    return m_prefixStatements[first ? 0 : 1];
}

QString RegisterReader::containsStatement() const
{
    return m_containsStatement;
}

void RegisterReader::setFilter(const QString& text)
{
    m_filter = foldText(text.trimmed());
    m_successor = prefixSuccessor(m_filter);
    restart();
}

void RegisterReader::restart()
{
    m_lastId = 0;
    m_lastKey.clear();
    m_rowsRead = 0;
    // A register that could not be opened stays so, whatever the filter.
    if (m_window)
        m_error.clear();
    m_atEnd = !m_window;
    if (m_filter.isEmpty())
        m_stage = Stage::Window;
    else
        m_stage = m_keyed && m_successor ? Stage::Prefix : Stage::Scan;
}

std::vector<ListRow> RegisterReader::next(int count)
{
    std::vector<ListRow> rows;
    // Most rows scanned are dropped: larger batches save statements.
    const int batch = std::max(count, 2000);
    while (!m_atEnd && int(rows.size()) < count) {
        // Each batch bounded on its own: a long scan on a slow link still goes on.
        const StatementDeadline deadline = m_connection.bounded();
        const int wanted = count - int(rows.size());
        bool read = true;
        switch (m_stage) {
        case Stage::Window: read = readWindow(wanted, rows); break;
        case Stage::Prefix:
            read = readPrefix(wanted, rows);
            // The names that start with the filter show before the read of every key.
            if (read && m_stage == Stage::Contains && (!rows.empty() || m_pauseBeforeContains))
                return rows;
            break;
        case Stage::Contains: read = readContains(wanted, rows); break;
        case Stage::Scan: read = scanBatch(batch, rows, count); break;
        }
        if (!read)
            m_atEnd = true;
    }
    return rows;
}

// Reads the rows `query` gives into `rows`, their search key last when
// `withSearchKey`; the number read, or -1 on failure.
int RegisterReader::readRows(QSqlQuery& query, std::vector<ListRow>& rows, bool withSearchKey)
{
    if (!query.exec()) {
        m_error = query.lastError().text();
        return -1;
    }
    const int columns = int(m_columns.size());
    int read = 0;
    while (query.next()) {
        ListRow row{query.value(0).toLongLong(), {}};
        row.values.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.values << query.value(i + 1).toString();
        m_lastId = row.id;
        if (withSearchKey)
            m_lastKey = query.value(columns + 1).toString();
        rows.push_back(std::move(row));
        ++read;
    }
    // A read that fails part way (a damaged page) is no end of the register.
    if (failed(query))
        return -1;
    query.finish();
    m_rowsRead += read;
    return read;
}

bool RegisterReader::failed(QSqlQuery& query)
{
    const QSqlError failure = query.lastError();
    if (!failure.isValid())
        return false;
    m_error = failure.text();
    query.finish();
    return true;
}

// The next `count` rows along the key, whole. False on failure.
bool RegisterReader::readWindow(int count, std::vector<ListRow>& rows)
{
    QSqlQuery& query = *m_window;
    query.bindValue(0, m_lastId);
    query.bindValue(1, count);
    const int read = readRows(query, rows, false);
    m_atEnd = read < count;
    return read >= 0;
}

// The next `count` rows whose search key starts with the filter, in (search
// key, key) order, one seek on the key's index; at their end, on to the
// names that contain the filter further on. False on failure.
bool RegisterReader::readPrefix(int count, std::vector<ListRow>& rows)
{
    const bool first = m_lastKey.isNull();
    QSqlQuery& query = first ? *m_firstPrefix : *m_prefix;
    int at = 0;
    if (first)
        query.bindValue(at++, m_filter);
    query.bindValue(at++, *m_successor);
    if (!first) {
        query.bindValue(at++, m_lastKey);
        query.bindValue(at++, m_lastId);
    }
    query.bindValue(at, count);
    const int read = readRows(query, rows, true);
    if (read < 0)
        return false;
    if (read < count) {
        m_stage = Stage::Contains;
        m_lastId = 0;
    }
    return true;
}

// The next `count` rows along the key whose search key contains the filter
// past its start; the engine reads every key for a filter found nowhere. False on failure.
bool RegisterReader::readContains(int count, std::vector<ListRow>& rows)
{
    QSqlQuery& query = *m_contains;
    query.bindValue(0, m_lastId);
    query.bindValue(1, m_filter);
    query.bindValue(2, count);
    const int read = readRows(query, rows, false);
    m_atEnd = read < count;
    return read >= 0;
}

// Scans up to `limit` rows after the last one read and reads whole those that
// pass the filter until `rows` holds `count`. False on failure.
bool RegisterReader::scanBatch(int limit, std::vector<ListRow>& rows, int count)
{
    QSqlQuery& query = *m_scan;
    query.bindValue(0, m_lastId);
    query.bindValue(1, limit);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    std::vector<qint64> matches;
    int read = 0;
    while (int(rows.size() + matches.size()) < count && query.next()) {
        ++read;
        m_lastId = query.value(0).toLongLong();
        if (passes(query.value(1).toString()))
            matches.push_back(m_lastId);
    }
    if (const QSqlError failure = query.lastError(); failure.isValid()) {
        m_error = failure.text();
        query.finish();
        return false;
    }
    query.finish();
    m_rowsRead += read;
    if (read < limit && int(rows.size() + matches.size()) < count)
        m_atEnd = true;
    for (qint64 id : matches)
        if (!readRow(id, rows))
            return false;
    return true;
}

bool RegisterReader::passes(const QString& text) const
{
    // Plain ASCII text needs no folding beyond case, which the comparison does without a copy.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? text.contains(m_filter, Qt::CaseInsensitive) : foldText(text).contains(m_filter);
}

bool RegisterReader::readRow(qint64 id, std::vector<ListRow>& rows)
{
    QSqlQuery& query = *m_row;
    query.bindValue(0, id);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    // A row deleted since the scan is simply not shown; a failed read is told.
    if (query.next()) {
        ListRow row{id, {}};
        for (int i = 0; i < int(m_columns.size()); ++i)
            row.values << query.value(i + 1).toString();
        rows.push_back(std::move(row));
    } else if (const QSqlError failure = query.lastError(); failure.isValid()) {
        m_error = failure.text();
        query.finish();
        return false;
    }
    query.finish();
    return true;
}

} // namespace Orvane
