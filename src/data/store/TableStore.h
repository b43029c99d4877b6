#pragma once

#include "data/registers/HistoryRule.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace Orvane {

class Dialect;
struct TableDef;
class WritePlan;
struct StoreNames;

// `text` cut to at most `max` characters (0: no limit), never between the two
// halves of a surrogate pair, with every half pair alone and U+FFFE, U+FFFF
// replaced by U+FFFD. Every text written to a field goes through it.
QString clipToField(QString text, int max);

// Whether the table `tableName` (escaped, perhaps "alias"."table") of `db` has
// its search key column (data/registers/SearchKey.h): a table made before it
// existed has none, and the store then writes none.
bool hasSearchKey(const QSqlDatabase& db, const TableDef& table, const QString& tableName);

// The first of `values` (texts or null) that `dialect`'s engine cannot store
// as it is (U+0000 on a server); -1 when there is none.
int unstorableValue(const Dialect& dialect, std::span<const QVariant> values);

// Why preparing `query` failed; also when the driver gave no reason (a closed connection).
QSqlError preparationError(const QSqlQuery& query);

// The one place rows of a register table are written, and read back by key.
// Values are always bound; table and field names come from the schema only
// and are escaped by the driver. Each statement is prepared on first use and
// kept, so a bulk insert prepares once. The store lives no longer than the
// connection it was made on. Values are written as given: callers clip texts
// with clipToField() first, so that what they show is what is stored. With
// every value of the search field it writes the field's folded form to the
// table's search key column (data/registers/SearchKey.h), where the table has one.
class TableStore {
public:
    // `alias`: the database of `db` that holds the table, when several are
    // attached to it; empty: the connection's own.
    TableStore(const QSqlDatabase& db, const TableDef& table, const QString& alias = {});
    ~TableStore();
    TableStore(const TableStore&) = delete;
    TableStore& operator=(const TableStore&) = delete;

    const TableDef& table() const { return m_table; }
    const QSqlDatabase& database() const { return m_db; }
    // Escaped names, for statements that read through the table.
    const QString& tableName() const;
    const QString& keyName() const;
    // "SELECT key, field, ... FROM table": each row's key, then its fields in order.
    const QString& selectAll() const { return m_selectAll; }
    // The escaped search key column; empty when the table has none (a file
    // made before it existed).
    const QString& searchKeyName() const;

    // Adds a row with one value per field, in the table's order (null: no
    // value), and `token` where the table keeps tokens (kTokenColumn). The new
    // row's key; none on failure.
    std::optional<qint64> insert(std::span<const QVariant> values, const QString& token = {});
    // Whether the table keeps the new records' tokens.
    bool keepsTokens() const;
    // The key of the row added with `token`; none when no row has it, or on
    // failure: lastError() is then valid.
    std::optional<qint64> findToken(const QString& token);
    // Adds a row with its key given (a copy between databases keeps its keys),
    // without history. New rows may then need Dialect::keysCopied().
    bool insertKeyed(qint64 key, std::span<const QVariant> values);
    // Writes the fields flagged in `changed` (one flag and value per field) of
    // the row `key`. The number of rows written: 0 when no row has that key
    // (deleted meanwhile); -1 on failure.
    int update(qint64 key, std::span<const QVariant> values, const std::vector<bool>& changed);
    // The same, but each flagged field only where the row still holds its value
    // in `originals` (null: no value); a field another desk changed meanwhile
    // keeps that desk's value. `stored` gets the row's fields as this very
    // write left them, read in the same statement: a field took where it holds
    // the value written. Another desk's delete coming just after the write
    // can't make it look as if it took.
    int updateIfUnchanged(qint64 key, std::span<const QVariant> values, std::span<const QVariant> originals,
                          const std::vector<bool>& changed, std::vector<QVariant>* stored = nullptr);
    // Deletes the row `key`; a row already gone is no failure.
    bool remove(qint64 key);
    // The fields of the row `key`, in the table's order. None when no row has
    // that key, or on failure: lastError() is then valid.
    std::optional<std::vector<QVariant>> read(qint64 key);

    // From now on every insert, update and delete also writes what it changed
    // to the change history (data/registers/HistoryRule.h), in one transaction with it.
    // Bulk writers (import, fill, copy) keep none. The database must have the
    // history table (ensureHistoryTable()).
    void keepHistory(const HistoryAuthor& author);
    bool keepsHistory() const { return m_history.has_value(); }
    // Adds a chase of the row `key` to its history (HistoryComposer::chase),
    // in a transaction of its own, the row locked meanwhile. Keeping history is
    // required. 1 once committed; 0 when no row has that key; -1 on failure.
    int recordChase(qint64 key, const QString& note);

    // Writes the search key column of each row `first` from its search
    // field's value as text `second` (rows written by a program that kept no
    // key), without history, in one statement. A row whose key was written
    // meanwhile, or whose field lost its value, is left as it is.
    bool writeSearchKeys(std::span<const std::pair<qint64, QString>> rows);
    // Adds one line to the change history as it is (a copy between databases
    // keeps every line's author and time); the caller owns the transaction.
    bool writeHistoryLine(const HistoryLine& line);

    // Why the last operation failed (invalid after a success).
    QSqlError lastError() const { return m_error; }

private:
    QSqlQuery* prepared(std::optional<QSqlQuery>& slot, const QString& sql);
    const StoreNames& names() const;
    QString updateStatement(const std::vector<bool>& changed) const;
    // Whether a write of the fields `changed` (all of them: nullptr) also writes the search key.
    bool writesSearchKey(const std::vector<bool>* changed) const;
    bool run(QSqlQuery& query);
    std::optional<qint64> insertRow(std::span<const QVariant> values, const QString& token);
    int updateRow(qint64 key, std::span<const QVariant> values, const std::vector<bool>& changed);
    int guardedUpdateRow(qint64 key, std::span<const QVariant> values, std::span<const QVariant> originals,
                         const std::vector<bool>& changed, std::vector<QVariant>* stored);
    // The rows a write returned, the last one's fields in `stored`; -1 on failure.
    int writtenRows(QSqlQuery& query, std::vector<QVariant>* stored);
    bool removeRow(qint64 key);
    // Runs `write` and, when keeping history, its history rows in one transaction.
    template <typename Write>
    bool journaled(Write write);
    // The row `key` before a write, when keeping history; false on failure.
    bool readBefore(qint64 key, std::optional<std::vector<QVariant>>& before);
    // The fields of the row `key` through the statement in `slot`: `sql`, a
    // select of the key and fields by key, prepared on first use.
    std::optional<std::vector<QVariant>> readRow(std::optional<QSqlQuery>& slot, const QString& sql,
                                                 qint64 key);
    // The history lines of one write (fields flagged in `written`; none: all).
    bool writeHistory(HistoryAction action, qint64 key, std::span<const QVariant> before,
                      std::span<const QVariant> after, const std::vector<bool>* written = nullptr);
    // The same writes with their history lines in one statement, where the
    // write plan says so.
    bool historyInOneStatement() const;
    void bindHistory(QSqlQuery& query, int& at, HistoryAction action) const;
    std::optional<qint64> insertWithHistory(std::span<const QVariant> values, const QString& token);
    int updateWithHistory(qint64 key, std::span<const QVariant> values, std::span<const QVariant> originals,
                          const std::vector<bool>& changed, std::vector<QVariant>* stored);
    bool removeWithHistory(qint64 key);

    QSqlDatabase m_db;
    const Dialect& m_dialect;
    const TableDef& m_table;
    std::unique_ptr<const WritePlan> m_plan; // with the escaped names
    QString m_selectAll;
    QSqlError m_error;
    std::optional<QSqlQuery> m_insert;
    std::optional<QSqlQuery> m_insertKeyed;
    std::optional<QSqlQuery> m_searchKeyUpdate;
    qsizetype m_searchKeyUpdateRows = 0; // the rows m_searchKeyUpdate writes
    std::optional<QSqlQuery> m_historyInsert;
    std::optional<QSqlQuery> m_remove;
    std::optional<QSqlQuery> m_read;
    std::optional<QSqlQuery> m_findToken;
    std::optional<QSqlQuery> m_readBefore; // the row before a write, locked until its commit
    std::map<std::vector<bool>, std::optional<QSqlQuery>> m_updates; // one per set of changed fields
    std::map<std::vector<bool>, std::optional<QSqlQuery>> m_guardedUpdates;
    std::optional<HistoryComposer> m_history;
    std::optional<QSqlQuery> m_insertWithHistory;
    std::optional<QSqlQuery> m_removeWithHistory;
    std::map<std::vector<bool>, std::optional<QSqlQuery>> m_updatesWithHistory;
};

} // namespace Orvane
