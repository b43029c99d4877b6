#pragma once

#include "data/Location.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Orvane {

struct TableDef;

// `text` as the list filter compares it: compatibility-decomposed (NFKD),
// accents and other combining marks dropped, case folded. "Éléonore" and
// "eleonore" fold alike.
QString foldText(QStringView text);

// A connection of its own to an existing database, closed and removed with it.
class ReadConnection {
public:
    explicit ReadConnection(const Location& location);
    ~ReadConnection();
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;

    // Opens the database; the engine's message on failure.
    bool open(QString* error = nullptr);
    QSqlDatabase& database() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// One row of a register list: its hidden key and the asked columns' texts.
struct ListRow {
    qint64 id = 0;
    QStringList values;
};

// Reads a register table a window at a time along its key `id`: each window
// is one indexed seek `WHERE id > ? ORDER BY id LIMIT n`, so the first screen
// costs the same on ten rows and on ten million, and the table is never
// counted. A filter keeps the rows whose search field contains the filter text,
// folded alike (foldText); it is tested here, row by row, so a filter that
// matches few rows reads on until it has a window or the table ends. That scan
// reads the key and the search field only; the rows that match are then read
// whole, each by its key.
class RegisterReader {
public:
    static constexpr int kWindowRows = 200;

    // The columns are fields of `table`, shown in the given order.
    RegisterReader(const Location& location, const TableDef& table, QStringList columns);
    ~RegisterReader();

    bool open();
    QString errorText() const { return m_error; }
    const TableDef& table() const { return m_table; }
    const QStringList& columns() const { return m_columns; }

    // Keeps the rows whose search field contains `text` (empty: every row), from the first row again.
    void setFilter(const QString& text);
    QString filter() const { return m_filter; }
    // Back to the first row.
    void restart();
    // The next rows that pass the filter, at most `count`; fewer only at the
    // table's end or on failure (errorText()).
    std::vector<ListRow> next(int count = kWindowRows);
    bool atEnd() const { return m_atEnd; }
    // Rows read since the last restart, matching or not: what a filter costs.
    qint64 rowsRead() const { return m_rowsRead; }

    // The statement of one window, for its query plan: binds the last key, then the row limit.
    QString windowStatement() const;

private:
    bool prepare(std::optional<QSqlQuery>& slot, const QString& statement);
    bool readWindow(int count, std::vector<ListRow>& rows);
    bool scanBatch(int limit, std::vector<ListRow>& rows, int count);
    bool readRow(qint64 id, std::vector<ListRow>& rows);
    bool passes(const QString& text) const;

    const TableDef& m_table;
    QStringList m_columns;
    ReadConnection m_connection;
    std::optional<QSqlQuery> m_window; // the shown columns of the rows after a key
    std::optional<QSqlQuery> m_scan;   // the search field of the rows after a key
    std::optional<QSqlQuery> m_row;    // the shown columns of one row
    QString m_statement;
    QString m_error;
    QString m_filter; // folded
    qint64 m_lastId = 0;
    qint64 m_rowsRead = 0;
    bool m_atEnd = false;
};

} // namespace Orvane
