#pragma once

#include "data/engines/Deadline.h"
#include "data/engines/Location.h"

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

    // Opens the database; the engine's message on failure, or why the location
    // cannot be used (an address with a password...) without trying it.
    bool open(QString* error = nullptr);
    QSqlDatabase& database() { return m_db; }
    // Bounds what the statements run while it lives wait for a server
    // (data/engines/Deadline.h): a list never freezes the desk.
    StatementDeadline bounded() const;

private:
    QString m_name;
    QString m_problem;
    QSqlDatabase m_db;
};

// One row of a register list: its hidden key and the asked columns' texts.
struct ListRow {
    qint64 id = 0;
    QStringList values;
};

// The text that follows every text starting with `prefix` in code point order:
// its last code point one higher, after dropping trailing U+10FFFF (a surrogate
// code point skipped). None when nothing follows (a prefix of U+10FFFF only).
std::optional<QString> prefixSuccessor(const QString& prefix);

// Reads a register table a window at a time along its key `id`: each window
// is one indexed seek `WHERE id > ? ORDER BY id LIMIT n`, so the first screen
// costs the same on ten rows and on ten million, and the table is never
// counted.
//
// A filter keeps the rows whose search field contains the filter text, folded
// alike (foldText). Where the table's folded search key is complete, it reads
// in two stages: first the names that start with the text, in name order, each
// window one seek on the key's index (`key >= text AND key < successor`, then
// on from the last (key, id) read); then the names that contain it further on,
// in key order, which the engine finds by reading every key. A window that
// reaches the end of the first stage with rows in it stops there, so the
// names that start with the text show without waiting for that read.
// Without a complete key (a file of an older program, read-only) the filter is
// tested here, row by row, along the key: a filter that matches few rows reads
// on until it has a window or the table ends, reading the key and the search
// field only; the rows that match are then read whole, each by its key.
class RegisterReader {
public:
    static constexpr int kWindowRows = 200;

    // How the rows in course are read.
    enum class Stage { Window, Prefix, Contains, Scan };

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
    // The next rows that pass the filter, at most `count`; fewer at the end
    // of the names that start with the filter, at the table's end or on
    // failure (errorText()).
    std::vector<ListRow> next(int count = kWindowRows);
    bool atEnd() const { return m_atEnd; }
    Stage stage() const { return m_stage; }
    // Whether next() stops at the end of the names that start with the filter
    // even with no row to give: the caller then reads them from every
    // register before any register's names that only contain the filter.
    void setPauseBeforeContains(bool pause) { m_pauseBeforeContains = pause; }
    // Rows read since the last restart, matching or not: what a filter costs.
    qint64 rowsRead() const { return m_rowsRead; }

    // The statements of a window, for their query plans. Unfiltered: binds the
    // last key, then the row limit. Prefix, first window: the prefix, its
    // successor, the limit; further windows: the successor, the last search
    // key, the last key, the limit. Contains: the last key, the filter, the limit.
    QString windowStatement() const;
    QString prefixStatement(bool first) const;
    QString containsStatement() const;

private:
    bool prepare(std::optional<QSqlQuery>& slot, const QString& statement);
    bool prepareFilters(const QString& shown, const QString& table, const QString& key);
    bool readWindow(int count, std::vector<ListRow>& rows);
    bool readPrefix(int count, std::vector<ListRow>& rows);
    bool readContains(int count, std::vector<ListRow>& rows);
    int readRows(QSqlQuery& query, std::vector<ListRow>& rows, bool withSearchKey);
    bool scanBatch(int limit, std::vector<ListRow>& rows, int count);
    bool readRow(qint64 id, std::vector<ListRow>& rows);
    bool passes(const QString& text) const;
    bool failed(QSqlQuery& query);

    const TableDef& m_table;
    QStringList m_columns;
    ReadConnection m_connection;
    std::optional<QSqlQuery> m_window;      // the shown columns of the rows after a key
    std::optional<QSqlQuery> m_firstPrefix; // ... of the first rows whose search key starts with the filter
    std::optional<QSqlQuery> m_prefix;      // ... of those after a (search key, key)
    std::optional<QSqlQuery> m_contains; // ... of the rows after a key whose search key contains the filter
    std::optional<QSqlQuery> m_scan;     // the search field of the rows after a key
    std::optional<QSqlQuery> m_row;      // the shown columns of one row
    QString m_statement;
    QString m_prefixStatements[2];
    QString m_containsStatement;
    QString m_error;
    QString m_filter; // folded
    std::optional<QString> m_successor;
    bool m_keyed = false; // the search key is complete: the filter seeks on it
    Stage m_stage = Stage::Window;
    qint64 m_lastId = 0;
    QString m_lastKey; // the last search key of the prefix stage
    qint64 m_rowsRead = 0;
    bool m_atEnd = false;
    bool m_pauseBeforeContains = false;
};

} // namespace Orvane
