/*
 * Reads a narrow query text and walks its rows one at a time by key, over a connection of its own.
 * The text is a table name, or SELECT * FROM a table with one equality or IS NULL filter.
 * refresh() checks the table and field against the schema, then makes or reuses a connection and a
 * Cursor of five lazily prepared statements. It adopts them only once the first row has been read.
 * Edits stay in m_values against m_original until a move, refresh, bookmark, AddNew or explicit
 * update writes them. addNew() remembers where the source stood, and restoreBeforeNew() returns
 * there once the new row is written or dropped.
 */
#include "data/RecordSource.h"

#include "data/Engine.h"
#include "data/Schema.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <utility>

namespace Orvane {

// ---------------------------------------------------------------------------
// Query texts

namespace {

// A scanner over a query text, with m_at as its place. keyword() and symbol() move past their
// token only on a match, apart from leading space, so a failed keyword try leaves the place for
// the next try.
class TextReader {
public:
    explicit TextReader(QStringView text)
        : m_text(text)
    {
    }

    void skipSpace()
    {
        while (m_at < m_text.size() && m_text[m_at].isSpace())
            ++m_at;
    }

    // A keyword, whole, in any case.
    bool keyword(QLatin1StringView word)
    {
        skipSpace();
        const QStringView rest = m_text.mid(m_at);
        if (!rest.startsWith(word, Qt::CaseInsensitive))
            return false;
        // Stops a prefix match inside a longer name: "FROMAGE" does not read as the keyword FROM.
        if (rest.size() > word.size() && isNameChar(rest[word.size()]))
            return false;
        m_at += word.size();
        return true;
    }

    bool symbol(QChar c)
    {
        skipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // A plain name, or one in [brackets] or "double quotes".
    std::optional<QString> name()
    {
        skipSpace();
        if (m_at >= m_text.size())
            return std::nullopt;
        const QChar open = m_text[m_at];
        if (open == u'[' || open == u'"') {
            const QChar close = open == u'[' ? u']' : u'"';
            const qsizetype end = m_text.indexOf(close, m_at + 1);
            // An unclosed bracket or quote, or an empty pair such as [] or "", is no name.
            if (end < 0 || end == m_at + 1)
                return std::nullopt;
            QString result = m_text.mid(m_at + 1, end - m_at - 1).toString();
            m_at = end + 1;
            return result;
        }
        // A plain name starts with a letter or underscore and runs over letters, digits and
        // underscores.
        if (!(open.isLetter() || open == u'_'))
            return std::nullopt;
        const qsizetype start = m_at;
        while (m_at < m_text.size() && isNameChar(m_text[m_at]))
            ++m_at;
        return m_text.mid(start, m_at - start).toString();
    }

    // A text between apostrophes, where two apostrophes stand for one.
    std::optional<QString> literal()
    {
        if (!symbol(u'\''))
            return std::nullopt;
        QString value;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at++];
            if (c != u'\'') {
                value += c;
                continue;
            }
            // Two apostrophes in a row stand for one: 'it''s' reads as it's.
            if (m_at < m_text.size() && m_text[m_at] == u'\'') {
                value += c;
                ++m_at;
                continue;
            }
            return value;
        }
        return std::nullopt; // no closing apostrophe
    }

    bool atEnd()
    {
        // One trailing semicolon is allowed before the end of the text.
        symbol(u';');
        skipSpace();
        return m_at == m_text.size();
    }

private:
    static bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

    QStringView m_text;
    qsizetype m_at = 0;
};

QString quoted(QString value)
{
    // Doubles each apostrophe, the reverse of literal(), so the value written by text() reads back
    // the same.
    return QLatin1Char('\'') + value.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

} // namespace

// A text not starting with SELECT must be a lone table name, such as "Clients;". Otherwise only
// SELECT * FROM a name is taken, with an optional WHERE field = 'value' or WHERE field IS NULL.
// Anything else, including a trailing word, gives no query.
std::optional<Query> Query::parse(QStringView text)
{
    TextReader reader(text);
    if (!reader.keyword(QLatin1StringView("SELECT"))) {
        std::optional<QString> table = reader.name();
        if (!table || !reader.atEnd())
            return std::nullopt;
        return Query{*table, std::nullopt};
    }
    if (!reader.symbol(u'*') || !reader.keyword(QLatin1StringView("FROM")))
        return std::nullopt;
    std::optional<QString> table = reader.name();
    if (!table)
        return std::nullopt;
    Query query{*table, std::nullopt};
    if (reader.keyword(QLatin1StringView("WHERE"))) {
        std::optional<QString> field = reader.name();
        if (!field)
            return std::nullopt;
        if (reader.symbol(u'=')) {
            std::optional<QString> value = reader.literal();
            if (!value)
                return std::nullopt;
            query.filter = Filter::equals(*field, *value);
        } else if (reader.keyword(QLatin1StringView("IS")) && reader.keyword(QLatin1StringView("NULL"))) {
            query.filter = Filter::isNull(*field);
        } else {
            return std::nullopt;
        }
    }
    if (!reader.atEnd())
        return std::nullopt;
    return query;
}

QString Query::text() const
{
    QString text = QStringLiteral("SELECT * FROM ") + table;
    if (!filter)
        return text + QLatin1Char(' ');
    if (filter->kind == Filter::Kind::IsNull)
        return text + QStringLiteral(" WHERE ") + filter->field + QStringLiteral(" IS NULL");
    return text + QStringLiteral(" WHERE ") + filter->field + QLatin1Char('=') + quoted(filter->value);
}

// ---------------------------------------------------------------------------
// Connections and prepared statements (the engine's own settings are in Engine.cpp)

namespace {

// Numbers each Connection so that no two of them take the same name in QSqlDatabase's registry;
// atomic, so two increments never give the same number.
QAtomicInteger<quint64> g_connectionCounter;

} // namespace

struct RecordSource::Connection {
    QString name;
    QString path;
    QSqlDatabase db;

    Connection(const QString& path, int busyTimeoutMs)
        : name(QStringLiteral("orvane-records-%1").arg(++g_connectionCounter))
        , path(path)
        , db(addExistingDatabase(name, path, busyTimeoutMs))
    {
    }
    // The handle is closed and this copy dropped before removeDatabase(), which expects no
    // QSqlDatabase copy of the connection to stay in use.
    ~Connection()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    QString escape(const char* identifier) const
    {
        return db.driver()->escapeIdentifier(QLatin1String(identifier), QSqlDriver::FieldName);
    }
};

// The prepared statements of one query over one connection.
struct RecordSource::Cursor {
    // StatementCount is the size of the arrays below, not a statement.
    enum Statement { First, Last, Next, Previous, ById, StatementCount };

    const TableDef* table = nullptr;
    std::optional<Filter> filter; // field name as in the schema
    QSqlDatabase db;
    QString sql[StatementCount];
    // Empty until query() prepares the statement on its first use.
    std::optional<QSqlQuery> queries[StatementCount];

    // Each statement is prepared on its first use, then reused: opening costs one.
    QSqlQuery* query(Statement statement, QSqlError* error)
    {
        std::optional<QSqlQuery>& q = queries[statement];
        if (!q) {
            QSqlQuery prepared(db);
            // Forward-only: each read takes a single row, so no result is kept for scrolling back.
            prepared.setForwardOnly(true);
            if (!prepared.prepare(sql[statement])) {
                *error = prepared.lastError();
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
        // An Equals filter on Name with value "A" fits an Equals on Name with value "B", but not
        // Name IS NULL or an Equals on City.
        if (table != other || filter.has_value() != otherFilter.has_value())
            return false;
        return !filter || (filter->kind == otherFilter->kind && filter->field == otherFilter->field);
    }

    // Binds the filter value, then `anchor` when the statement takes one.
    void bind(QSqlQuery& q, std::optional<qint64> anchor) const
    {
        // Placeholders come in text order: in Next and Previous the filter's ? comes before the
        // id's. So the filter value takes index 0 and the anchor index 1; with no Equals filter
        // the anchor takes 0.
        int at = 0;
        // An empty name is the empty text, never "no value".
        if (filter && filter->kind == Filter::Kind::Equals)
            q.bindValue(at++, filter->value.isNull() ? QStringLiteral("") : filter->value);
        if (anchor)
            q.bindValue(at, *anchor);
    }
};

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
    // The cursor goes first: its statements and its copy of the database must be gone before the
    // connection is removed by name.
    m_cursor.reset();
    m_connection.reset();
}

Status RecordSource::fail(RecordError error, const QString& text)
{
    // Keeps the text for the caller and hands back the error as a Status.
    m_lastErrorText = text;
    return error;
}

Status RecordSource::refused(const QSqlQuery& write)
{
    // Tells saveIfEdited() whether this refusal will last, so that it drops the edit instead of
    // keeping it.
    m_refusedForGood = isReadOnlyError(write.lastError());
    return fail(RecordError::WriteFailed, write.lastError().text());
}

bool RecordSource::isOpen() const
{
    return m_cursor != nullptr;
}

Status RecordSource::open()
{
    // Already open: nothing is read again.
    if (isOpen())
        return {};
    return refresh();
}

Status RecordSource::refresh()
{
    if (m_databaseName.isEmpty())
        return fail(RecordError::NoDatabase);
    const std::optional<Query> query = Query::parse(m_text);
    if (!query)
        return fail(RecordError::BadQuery, m_text);
    const TableDef* table = findTable(m_tables, query->table);
    if (!table)
        return fail(RecordError::BadQuery, query->table);
    std::optional<Filter> filter = query->filter;
    if (filter) {
        const FieldDef* field = table->field(filter->field);
        if (!field)
            return fail(RecordError::BadQuery, filter->field);
        // The filter's field takes the name the schema gives it, so the statements and fits()
        // compare that one spelling.
        filter->field = QLatin1String(field->name);
    }

    // Pending edits go to the former record set first; a failed save stops the refresh with
    // nothing changed.
    if (Status saved = saveIfEdited(); !saved)
        return saved;

    // The new connection and cursor are made aside; the source changes only
    // once they have found their first row.
    std::unique_ptr<Connection> connection;
    Connection* target = m_connection.get();
    // A new connection is made only when there is none, the database name changed, or the old one
    // is closed.
    if (!target || target->path != m_databaseName || !target->db.isOpen()) {
        connection = std::make_unique<Connection>(m_databaseName, m_busyTimeoutMs);
        if (!connection->db.open())
            return fail(RecordError::CannotOpen, connection->db.lastError().text());
        target = connection.get();
    }

    // Another search on the same file, table and field (or the same open
    // items) runs the very statements of the former query with the new value
    // bound: nothing is prepared again.
    if (!connection && m_cursor && m_cursor->fits(table, filter)) {
        // The new filter is put in for the first read. On a real failure the former filter comes
        // back, so the cursor still matches what is shown. EmptySet is no failure: the source then
        // stands before the first row.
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

    auto cursor = std::make_unique<Cursor>();
    cursor->db = target->db;
    cursor->table = table;
    cursor->filter = filter;
    // Column 0 is always the id, then the fields in schema order; readRow() reads them by these
    // positions.
    QStringList columns{target->escape(kIdColumn)};
    for (const FieldDef& f : table->fields)
        columns << target->escape(f.name);
    const QString id = target->escape(kIdColumn);
    const QString select =
        QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
        target->db.driver()->escapeIdentifier(QLatin1String(table->name), QSqlDriver::TableName);
    QString where;
    if (filter)
        where = target->db.driver()->escapeIdentifier(filter->field, QSqlDriver::FieldName) +
                (filter->kind == Filter::Kind::Equals ? QStringLiteral(" = ?") : QStringLiteral(" IS NULL"));
    const auto whereWith = [&](const QString& condition) {
        QStringList all;
        if (!where.isEmpty())
            all << where;
        if (!condition.isEmpty())
            all << condition;
        return all.isEmpty() ? QString() : QStringLiteral(" WHERE ") + all.join(QStringLiteral(" AND "));
    };
    const QString ascending = QStringLiteral(" ORDER BY ") + id + QStringLiteral(" LIMIT 1");
    const QString descending = QStringLiteral(" ORDER BY ") + id + QStringLiteral(" DESC LIMIT 1");
    // Rows are walked by id within the filter: Next is the smallest id above the anchor, and
    // Previous the largest below it. With ids 3, 7 and 9, standing on 7, Next reads 9 and Previous
    // reads 3.
    cursor->sql[Cursor::First] = select + whereWith({}) + ascending;
    cursor->sql[Cursor::Last] = select + whereWith({}) + descending;
    cursor->sql[Cursor::Next] = select + whereWith(id + QStringLiteral(" > ?")) + ascending;
    cursor->sql[Cursor::Previous] = select + whereWith(id + QStringLiteral(" < ?")) + descending;
    // ById has no filter, so a bookmark, or the record shown before New, is found even if it does
    // not match the filter.
    cursor->sql[Cursor::ById] = select + QStringLiteral(" WHERE ") + id + QStringLiteral(" = ?");
    // The first statement tells whether the file is a database with this table and its fields.
    QSqlError prepareError;
    if (!cursor->query(Cursor::First, &prepareError))
        return fail(isFileError(prepareError) ? RecordError::CannotOpen : RecordError::MissingTable,
                    prepareError.text());

    // Seek the first row with the new cursor before adopting it.
    Cursor* former = m_cursor.release();
    // The former cursor is released, not deleted, so it can be put back if the first read fails;
    // fetch() reads through m_cursor, hence the swap before reading.
    m_cursor = std::move(cursor);
    Row row;
    const Status found = fetch(Seek::First, 0, row);
    if (!found && found.error() != RecordError::EmptySet) {
        m_cursor.reset(former);
        return found;
    }
    // The first read worked: the former cursor and its statements go before the old connection is
    // replaced below.
    delete former;
    if (connection) {
        m_connection = std::move(connection);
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
    // An empty set shows as BeforeFirst with all values null.
    if (found)
        showRow(row);
    else
        showNoRow(Position::BeforeFirst);
}

Status RecordSource::fetch(Seek direction, qint64 anchor, Row& row)
{
    switch (direction) {
    case Seek::First: return readRow(Cursor::First, true, std::nullopt, row);
    case Seek::Last: return readRow(Cursor::Last, true, std::nullopt, row);
    case Seek::Next: return readRow(Cursor::Next, true, anchor, row);
    case Seek::Previous: return readRow(Cursor::Previous, true, anchor, row);
    }
    return RecordError::EmptySet;
}

Status RecordSource::fetchById(qint64 id, Row& row)
{
    const Status found = readRow(Cursor::ById, false, id, row);
    // For a lookup by id, no row means the record is gone, reported as NotFound rather than
    // EmptySet.
    return found.error() == RecordError::EmptySet ? Status(RecordError::NotFound) : found;
}

Status RecordSource::readRow(int statement, bool filtered, std::optional<qint64> anchor, Row& row)
{
    QSqlError error;
    QSqlQuery* q = m_cursor->query(Cursor::Statement(statement), &error);
    if (!q)
        return fail(RecordError::Database, error.text());
    // Filtered statements take the filter value, then the anchor; ById takes the id alone, at
    // index 0.
    if (filtered)
        m_cursor->bind(*q, anchor);
    else if (anchor)
        q->bindValue(0, *anchor);
    if (!q->exec())
        return fail(RecordError::Database, q->lastError().text());
    // With no row, lastError() tells a failed read from an empty result.
    if (!q->next()) {
        const QSqlError failure = q->lastError();
        q->finish();
        return failure.isValid() ? fail(RecordError::Database, failure.text())
                                 : Status(RecordError::EmptySet);
    }
    row.id = q->value(0).toLongLong();
    row.values.resize(m_cursor->table->fields.size());
    // Value i + 1 is field i, since column 0 is the id.
    for (size_t i = 0; i < row.values.size(); ++i)
        row.values[i] = asText(q->value(int(i) + 1));
    // Release the statement at once: a pending read would hold a shared lock
    // that keeps other desks from writing.
    q->finish();
    return {};
}

void RecordSource::showRow(Row& row)
{
    m_position = Position::OnRecord;
    m_id = row.id;
    m_rowDeleted = false;
    m_values = std::move(row.values);
    // isModified() compares against this copy of what was read.
    m_original = m_values;
    emit currentChanged();
}

void RecordSource::showNoRow(Position position)
{
    m_position = position;
    // With no cursor yet, the source holds no values.
    const size_t count = m_cursor ? m_cursor->table->fields.size() : 0;
    m_values.assign(count, QVariant());
    m_original = m_values;
    emit currentChanged();
}

Status RecordSource::moveFirst()
{
    return move(Seek::First);
}

Status RecordSource::moveLast()
{
    return move(Seek::Last);
}

Status RecordSource::moveNext()
{
    return move(Seek::Next);
}

Status RecordSource::movePrevious()
{
    return move(Seek::Previous);
}

Status RecordSource::move(Seek direction)
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    if (Status saved = saveIfEdited(); !saved)
        return saved;

    const bool forward = direction == Seek::Next;
    const bool backward = direction == Seek::Previous;
    Seek seek = direction;
    if (forward || backward) {
        const Position end = forward ? Position::AfterLast : Position::BeforeFirst;
        // At the far end a further step fails with PastEnd: Previous from BeforeFirst, or Next
        // from AfterLast. From the opposite end, the first step reads the first (or last) row.
        if (m_position == end)
            return fail(RecordError::PastEnd);
        // From the other end, the first step finds the first (or last) row.
        if (m_position != Position::OnRecord)
            seek = forward ? Seek::First : Seek::Last;
    }

    Row row;
    // A deleted current row keeps its id, so Next and Previous still step from where it stood.
    const Status found = fetch(seek, m_id, row);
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
    // First or Last found nothing: the set is empty, and the position stays as it was.
    return fail(RecordError::EmptySet);
}

Status RecordSource::addNew()
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    if (Status saved = saveIfEdited(); !saved)
        return saved;
    // Saved so that restoreBeforeNew() can return here once the new row is written or dropped.
    m_beforeNewPosition = m_position;
    m_beforeNewId = m_id;
    m_beforeNewDeleted = m_rowDeleted;
    m_newPending = true;
    // The new row starts all null and equal to m_original, so it counts as untouched until a value
    // is set.
    m_values.assign(m_cursor->table->fields.size(), QVariant());
    m_original = m_values;
    emit currentChanged();
    return {};
}

Status RecordSource::deleteCurrent()
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    if (m_newPending) {
        // An unwritten new row is only dropped; nothing is sent to the database.
        restoreBeforeNew(true);
        return {};
    }
    if (!hasCurrent())
        return fail(RecordError::NoCurrentRecord);
    QSqlQuery q(m_connection->db);
    q.prepare(QStringLiteral("DELETE FROM ") +
              m_connection->db.driver()->escapeIdentifier(QLatin1String(m_cursor->table->name),
                                                          QSqlDriver::TableName) +
              QStringLiteral(" WHERE ") + m_connection->escape(kIdColumn) + QStringLiteral(" = ?"));
    q.bindValue(0, m_id);
    if (!q.exec())
        return refused(q);
    // A row another desk deleted first is gone all the same.
    m_rowDeleted = true;
    // The position stays OnRecord with m_rowDeleted set: hasCurrent() turns false, yet Next and
    // Previous still step from this id.
    m_values.assign(m_values.size(), QVariant());
    m_original = m_values;
    emit currentChanged();
    return {};
}

Status RecordSource::updateRecord()
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    // An explicit write adds a new record even when nothing was typed into it;
    // only a move (or a refresh, or another AddNew) drops an untouched one.
    if (m_newPending)
        return writeNew();
    if (!hasCurrent())
        return fail(RecordError::NoCurrentRecord);
    return writeChanges();
}

void RecordSource::revert()
{
    if (m_newPending) {
        restoreBeforeNew(true);
        return;
    }
    if (isModified()) {
        // Only typed edits are undone; nothing is read again.
        m_values = m_original;
        emit currentChanged();
    }
}

Status RecordSource::saveEdits()
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    return saveIfEdited();
}

Status RecordSource::saveIfEdited()
{
    Status saved;
    if (m_newPending) {
        if (!isModified()) {
            // An untouched new row is dropped without reading the former record again or
            // signalling.
            restoreBeforeNew(false);
            return {};
        }
        saved = writeNew();
    } else if (hasCurrent() && isModified()) {
        saved = writeChanges();
        // Deleted meanwhile: nothing typed is lost, the record comes back as a new row.
        if (saved.error() == RecordError::RecordGone)
            saved = writeBack();
    }
    // A busy file clears up, so the edit waits for a later save; a read-only
    // one never does, and keeping the edit would hold the sheet on this record.
    if (saved.error() == RecordError::WriteFailed && m_refusedForGood) {
        revert();
        return {};
    }
    return saved;
}

Status RecordSource::writeChanges()
{
    const TableDef& table = *m_cursor->table;
    QStringList assignments;
    QVariantList values; // a null value writes NULL
    for (size_t i = 0; i < m_values.size(); ++i) {
        // Only fields that differ from what was read are written, so a column another desk changed
        // keeps that change unless this one was edited too.
        if (m_values[i] == m_original[i])
            continue;
        assignments << m_connection->escape(table.fields[i].name) + QStringLiteral(" = ?");
        values << m_values[i];
    }
    if (assignments.isEmpty()) {
        // No field differs: nothing is written, yet the record still counts as the last modified.
        m_lastModified = Bookmark{m_id};
        return {};
    }
    QSqlQuery q(m_connection->db);
    q.prepare(QStringLiteral("UPDATE ") +
              m_connection->db.driver()->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName) +
              QStringLiteral(" SET ") + assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") +
              m_connection->escape(kIdColumn) + QStringLiteral(" = ?"));
    int at = 0;
    for (const QVariant& value : values)
        q.bindValue(at++, value);
    // The id is bound last, for the WHERE placeholder after the SET ones.
    q.bindValue(at, m_id);
    if (!q.exec())
        return refused(q);
    // No row has this id any more; saveIfEdited() then writes the values back as a new row.
    if (q.numRowsAffected() == 0)
        return fail(RecordError::RecordGone);
    m_original = m_values;
    m_lastModified = Bookmark{m_id};
    return {};
}

Status RecordSource::writeNew()
{
    qint64 id = 0;
    if (Status added = insertValues(id); !added)
        return added;
    m_lastModified = Bookmark{id};
    // Back to the record shown before New, read again so that it shows what the database now
    // holds.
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
    m_original = m_values;
    m_lastModified = Bookmark{id};
    return {};
}

Status RecordSource::insertValues(qint64& id)
{
    const TableDef& table = *m_cursor->table;
    QStringList columns;
    QVariantList values;
    for (size_t i = 0; i < m_values.size(); ++i) {
        // Null fields are left out of the insert; with none set, the row is made with DEFAULT
        // VALUES.
        if (m_values[i].isNull())
            continue;
        columns << m_connection->escape(table.fields[i].name);
        values << m_values[i];
    }
    QSqlQuery q(m_connection->db);
    QString sql = QStringLiteral("INSERT INTO ") + m_connection->db.driver()->escapeIdentifier(
                                                       QLatin1String(table.name), QSqlDriver::TableName);
    if (columns.isEmpty())
        sql += QStringLiteral(" DEFAULT VALUES");
    else
        sql += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
               QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + QLatin1Char(')');
    q.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec())
        return refused(q);
    id = insertedId(q);
    return {};
}

void RecordSource::restoreBeforeNew(bool reload)
{
    m_newPending = false;
    m_position = m_beforeNewPosition;
    m_id = m_beforeNewId;
    m_rowDeleted = m_beforeNewDeleted;
    Row row;
    // Only a live record is read again; BeforeFirst, AfterLast or a deleted row show null values.
    if (reload && m_position == Position::OnRecord && !m_rowDeleted) {
        if (fetchById(m_id, row)) {
            showRow(row);
            return;
        }
        // The record shown before New is gone meanwhile: stand where it was.
        m_rowDeleted = true;
    }
    m_values.assign(m_cursor->table->fields.size(), QVariant());
    m_original = m_values;
    if (reload)
        emit currentChanged();
}

std::optional<Bookmark> RecordSource::bookmark() const
{
    // No bookmark for an unwritten new row, an end position or a deleted row: none of them names a
    // readable record.
    if (!isOpen() || m_newPending || m_position != Position::OnRecord || m_rowDeleted)
        return std::nullopt;
    return Bookmark{m_id};
}

Status RecordSource::setBookmark(Bookmark bookmark)
{
    if (!isOpen())
        return fail(RecordError::NotOpen);
    if (Status saved = saveIfEdited(); !saved)
        return saved;
    Row row;
    // A bookmark ignores the filter: ById finds the row whatever the query.
    if (Status found = fetchById(bookmark.id, row); !found)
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
        for (const FieldDef& f : m_cursor->table->fields)
            names << QLatin1String(f.name);
    return names;
}

int RecordSource::maxLength(const QString& field) const
{
    const std::optional<Query> parsed = query();
    // Before the source is open, the table is looked up from the query text, so a limit is known
    // without a connection.
    const TableDef* table = m_cursor ? m_cursor->table
                            : parsed ? findTable(m_tables, parsed->table)
                                     : nullptr;
    const FieldDef* def = table ? table->field(field) : nullptr;
    // 0 means no limit, and is also what an unknown field or table gives.
    return def ? def->max : 0;
}

QList<std::pair<QString, QVariant>> RecordSource::edits() const
{
    QList<std::pair<QString, QVariant>> changed;
    if (!m_cursor)
        return changed;
    for (size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i] != m_original[i])
            changed.append({QLatin1String(m_cursor->table->fields[i].name), m_values[i]});
    return changed;
}

int RecordSource::fieldIndex(const QString& field) const
{
    if (!m_cursor)
        return -1;
    const auto fields = m_cursor->table->fields;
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
    // Never more than the field takes, and never half of a surrogate pair.
    QString clipped = text;
    const int max = m_cursor->table->fields[size_t(index)].max;
    if (max > 0 && clipped.size() > max) {
        qsizetype cut = max;
        // With a limit of 5, where character 5 is the first half of a surrogate pair, only 4 are
        // kept.
        if (clipped[cut - 1].isHighSurrogate())
            --cut;
        clipped.truncate(cut);
    }
    // Empty text is stored as null, so clearing a field writes NULL, and insertValues() leaves the
    // field out.
    const QVariant value = clipped.isEmpty() ? QVariant() : QVariant(clipped);
    // Setting the value already held neither marks the record modified nor sends a signal.
    if (m_values[size_t(index)] == value)
        return {};
    m_values[size_t(index)] = value;
    emit valueChanged(QLatin1String(m_cursor->table->fields[size_t(index)].name));
    return {};
}

} // namespace Orvane
