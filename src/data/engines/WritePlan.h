#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QSqlQuery;

namespace Orvane {

// The names a table's statements use, escaped by the driver.
struct StoreNames {
    QString table; // perhaps "alias"."table"
    QString key;
    QStringList fields;   // in the table's order
    QStringList labels;   // the fields' own names, as history lines name them
    QString searchKey;    // empty: the table has none
    QString token;        // the new records' token (kTokenColumn); empty: the table has none
    int searchIndex = -1; // the search field among the fields
    QString historyTable;
    QStringList historyColumns; // kHistoryColumns, escaped
};

// How one engine writes a register's rows, given by its dialect: the
// statements that differ between engines. TableStore runs them and keeps only
// statements every engine speaks (bound values, driver-escaped names).
//
// A write that keeps history goes one of two ways:
// - a transaction (historyInOneStatement() false): Dialect::beginWrite(),
//   lockedRead() of the row before, the write, then one INSERT per history
//   line as HistoryComposer makes them, commit;
// - one statement that writes the row and its history lines together: one
//   round trip to a server instead of four or more.
class WritePlan {
public:
    explicit WritePlan(StoreNames names);
    virtual ~WritePlan() = default;
    WritePlan(const WritePlan&) = delete;
    WritePlan& operator=(const WritePlan&) = delete;

    const StoreNames& names() const { return m_names; }

    // Adds a row: one placeholder per field, then the search key where
    // `searchKey`, then the token where the table has one; it ends so that insertedKey() can tell the new
    // row's key.
    virtual QString insert(bool searchKey) const = 0;
    // The key of the row insert() just added.
    virtual qint64 insertedKey(QSqlQuery& insert) const = 0;
    // Writes each field flagged in `changed` only where it still holds the
    // value read: placeholders per flagged field its original then its value,
    // the search field's original and the new search key where `searchKey`,
    // then the row's key. It answers the row's fields as this very write left
    // them (no row: no row has that key).
    virtual QString guardedUpdate(const std::vector<bool>& changed, bool searchKey) const = 0;

    virtual bool historyInOneStatement() const = 0;
    // The transaction's read of the row before its write ("SELECT key,
    // fields ... WHERE key = ?"): another desk's write to the row either ended
    // before or waits for the commit.
    virtual QString lockedRead() const = 0;
    // The one statement of each write, with its history lines (empty where
    // historyInOneStatement() is false). The five values of every line
    // (historyValues()) are bound after the write's own.
    // Insert: the fields, the search key where `searchKey`, the token where
    // the table has one; answers the new key.
    virtual QString insertWithHistory(bool searchKey) const = 0;
    // Update: the key, then as guardedUpdate() without its key, then each
    // flagged field's original again, last field first. Answers as guardedUpdate().
    virtual QString updateWithHistory(const std::vector<bool>& changed, bool searchKey) const = 0;
    // Delete: the key.
    virtual QString removeWithHistory() const = 0;

protected:
    // "f = CASE WHEN <row>f <same> ? THEN ? ELSE <row>f END" for each flagged
    // field, then the search key under its field's guard: the conflict check,
    // where `row` names the row being written ("t." or nothing).
    QStringList guardedAssignments(const std::vector<bool>& changed, bool searchKey, const QString& row,
                                   const QString& same) const;
    // "SELECT key, field, ... FROM table WHERE key = ?"
    QString selectByKey() const;

private:
    StoreNames m_names;
};

} // namespace Orvane
