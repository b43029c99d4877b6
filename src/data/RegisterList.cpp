/*
 * Lists a register table in key order through its own read connection, one bounded window at a
 * time, with an optional text filter applied in the program. open() prepares three statements
 * once. One reads the shown columns after a key, one reads only key and search field after a key,
 * and one reads a single row by key. next() picks among them: without a filter it reads one
 * window; with one it scans batches, compares each folded search value to the folded filter, then
 * reads each match whole by its key. m_lastId carries the position between calls, and restart()
 * resets it to the first key.
 */
#include "data/RegisterList.h"

#include "data/Dialect.h"
#include "data/Schema.h"

#include <QSqlDriver>
#include <QSqlError>

#include <algorithm>
#include <atomic>

namespace Orvane {

namespace {

// True for the three Unicode combining-mark categories, which foldText drops after decomposition
// so that an accent no longer tells two names apart.
bool isMark(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Each ReadConnection needs a name of its own in Qt's connection registry; the atomic counter
// keeps names distinct across threads, so two readers of one database get separate connections.
QString connectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("orvane-read-%1").arg(++counter);
}

// Quotes a table or field name as the connection's own driver requires, since the statements below
// are built as text from schema names and the caller's column list.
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
    // NFKD splits a precomposed letter into base plus marks: "É" becomes "E" followed by U+0301,
    // the mark is dropped, and case folding then gives "e".
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (!isMark(c))
            bare += c;
    return bare.toCaseFolded();
}

// m_name is declared before m_db, so the name exists when the dialect registers the existing
// database under it.
ReadConnection::ReadConnection(const Location& location)
    : m_name(connectionName())
    , m_db(Dialect::forLocation(location).addExisting(m_name, location))
{
}

// Qt removes a named connection cleanly only when no QSqlDatabase handle to it is still alive, so
// the member is closed and reset to an empty handle before removeDatabase.
ReadConnection::~ReadConnection()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

// An already open connection succeeds at once; on failure the engine's message is written only
// when the caller passed somewhere to put it.
bool ReadConnection::open(QString* error)
{
    if (m_db.isOpen() || m_db.open())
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

// Column i of the caller's list sits at result index i + 1, because the window and single-row
// statements select the key first. If any prepare fails, m_window is reset, so restart() leaves
// the reader at its end and errorText() holds the driver's message.
bool RegisterReader::open()
{
    if (m_window)
        return true;
    if (!m_connection.open(&m_error))
        return false;
    const QSqlDatabase& db = m_connection.database();
    const QString key = escaped(db, QLatin1String(kIdColumn), QSqlDriver::FieldName);
    const QString table = escaped(db, QLatin1String(m_table.name), QSqlDriver::TableName);
    QStringList names;
    for (const QString& column : m_columns)
        names << escaped(db, column, QSqlDriver::FieldName);
    // With no asked columns only the key is selected, so no trailing comma appears.
    const QString shown =
        names.isEmpty() ? key : key + QStringLiteral(", ") + names.join(QStringLiteral(", "));
    // The multi-argument arg fills every occurrence of a marker, so the key lands in both the
    // WHERE and the ORDER BY.
    m_statement = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT ?").arg(shown, table, key);
    const QString scan =
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 > ? ORDER BY %1 LIMIT ?")
            .arg(key, escaped(db, QLatin1String(m_table.searchField), QSqlDriver::FieldName), table);
    const QString row = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(shown, table, key);
    if (!prepare(m_window, m_statement) || !prepare(m_scan, scan) || !prepare(m_row, row)) {
        m_window.reset();
        return false;
    }
    restart();
    return true;
}

// The slot is assigned only after a successful prepare, so a failure leaves it as it was and puts
// the message in m_error.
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

// The filter is trimmed and folded once here, so passes() compares against a folded string; any
// change starts the list again from the first key.
void RegisterReader::setFilter(const QString& text)
{
    m_filter = foldText(text.trimmed());
    restart();
}

void RegisterReader::restart()
{
    // Starting at 0 means the next read takes keys greater than 0.
    m_lastId = 0;
    m_rowsRead = 0;
    // A register that could not be opened stays so, whatever the filter.
    if (m_window)
        m_error.clear();
    // An unopened reader is at its end at once, so next() returns nothing for it.
    m_atEnd = !m_window;
}

std::vector<ListRow> RegisterReader::next(int count)
{
    std::vector<ListRow> rows;
    if (m_filter.isEmpty()) {
        // A failed read marks the end so callers stop asking; the message stays in m_error until
        // the next restart.
        if (!m_atEnd && !readWindow(count, rows))
            m_atEnd = true;
        return rows;
    }
    // Most rows scanned are dropped: larger batches save statements.
    const int batch = std::max(count, 2000);
    while (!m_atEnd && int(rows.size()) < count)
        if (!scanBatch(batch, rows, count))
            m_atEnd = true;
    return rows;
}

// The next `count` rows along the key, whole. False on failure.
bool RegisterReader::readWindow(int count, std::vector<ListRow>& rows)
{
    QSqlQuery& query = *m_window;
    query.bindValue(0, m_lastId);
    query.bindValue(1, count);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    const int columns = int(m_columns.size());
    while (query.next()) {
        ListRow row{query.value(0).toLongLong(), {}};
        row.values.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.values << query.value(i + 1).toString();
        // Advancing to every returned row's key makes the next window seek just past the last row
        // shown.
        m_lastId = row.id;
        rows.push_back(std::move(row));
    }
    // A read that fails part way (a damaged page) is no end of the register.
    if (const QSqlError failure = query.lastError(); failure.isValid()) {
        m_error = failure.text();
        query.finish();
        return false;
    }
    query.finish();
    m_rowsRead += qint64(rows.size());
    // A short window means the table is exhausted: count 200 with 150 returned sets the end.
    // Exactly 200 leaves it open, and one more call, possibly empty, finds it.
    m_atEnd = int(rows.size()) < count;
    return true;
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
    // The loop stops before stepping further once enough matches are held, leaving m_lastId at the
    // last key examined, so the next batch resumes right after it and skips no row.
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
    // Only rows actually stepped over count toward rowsRead, matching or not.
    m_rowsRead += read;
    // The end is set only when the batch came back short while matches were still wanted, e.g.
    // limit 2000, 700 rows read and 50 of 200 found; a stop because count was met says nothing
    // about the end.
    if (read < limit && int(rows.size() + matches.size()) < count)
        m_atEnd = true;
    // Matches are read whole only after the scan query is finished, one statement per key, which
    // keeps the scan down to two columns.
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
        // Values start at result index 1, since the single-row statement selects the key first.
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
