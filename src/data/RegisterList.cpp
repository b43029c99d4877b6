#include "data/RegisterList.h"

#include "data/Dialect.h"
#include "data/Schema.h"

#include <QSqlDriver>
#include <QSqlError>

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

ReadConnection::ReadConnection(const Location& location)
    : m_name(connectionName())
    , m_db(Dialect::forLocation(location).addExisting(m_name, location))
{
}

ReadConnection::~ReadConnection()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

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

bool RegisterReader::open()
{
    if (m_window)
        return true;
    QSqlDatabase& db = m_connection.database();
    if (!m_connection.open(&m_error))
        return false;
    // The search field is read too, after the shown columns, unless one of them.
    QStringList read = m_columns;
    m_searchColumn = int(read.indexOf(QLatin1String(m_table.searchField)));
    if (m_searchColumn < 0) {
        m_searchColumn = int(read.size());
        read << QLatin1String(m_table.searchField);
    }
    QStringList names{escaped(db, QLatin1String(kIdColumn), QSqlDriver::FieldName)};
    for (const QString& column : read)
        names << escaped(db, column, QSqlDriver::FieldName);
    const QString key = names.constFirst();
    m_statement = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT ?")
                      .arg(names.join(QStringLiteral(", ")),
                           escaped(db, QLatin1String(m_table.name), QSqlDriver::TableName), key);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(m_statement)) {
        m_error = query.lastError().text();
        return false;
    }
    m_window = std::move(query);
    restart();
    return true;
}

QString RegisterReader::windowStatement() const
{
    return m_statement;
}

void RegisterReader::setFilter(const QString& text)
{
    m_filter = foldText(text.trimmed());
    restart();
}

void RegisterReader::restart()
{
    m_lastId = 0;
    m_rowsRead = 0;
    m_error.clear();
    m_atEnd = !m_window;
}

std::vector<ListRow> RegisterReader::next(int count)
{
    std::vector<ListRow> rows;
    // A filter reads larger batches: most rows read are dropped.
    const int batch = m_filter.isEmpty() ? count : std::max(count, 1000);
    while (!m_atEnd && int(rows.size()) < count)
        if (!readBatch(batch, rows, count))
            m_atEnd = true;
    return rows;
}

// Reads up to `limit` rows after the last one read and keeps those that pass
// the filter until `rows` holds `count`. False on failure.
bool RegisterReader::readBatch(int limit, std::vector<ListRow>& rows, int count)
{
    QSqlQuery& query = *m_window;
    query.bindValue(0, m_lastId);
    query.bindValue(1, limit);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    int read = 0;
    const int columns = int(m_columns.size());
    while (int(rows.size()) < count && query.next()) {
        ++read;
        m_lastId = query.value(0).toLongLong();
        if (!m_filter.isEmpty() && !foldText(query.value(m_searchColumn + 1).toString()).contains(m_filter))
            continue;
        ListRow row{m_lastId, {}};
        row.values.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.values << query.value(i + 1).toString();
        rows.push_back(std::move(row));
    }
    m_rowsRead += read;
    if (read < limit && int(rows.size()) < count)
        m_atEnd = true;
    query.finish();
    return true;
}

} // namespace Orvane
