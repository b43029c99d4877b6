#pragma once

#include "data/registers/HistoryRule.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Orvane {

class Dialect;
struct TableDef;

// The statements that make the history table and its indexes.
QStringList historyStatements(const Dialect& dialect);
// Whether `db` has the history table (a database made before it has none).
bool hasHistoryTable(const QSqlDatabase& db);
// Whether `db` has the history table; makes it when not (a database made
// before it existed). False when it is missing and cannot be made.
bool ensureHistoryTable(QSqlDatabase& db, QString* error = nullptr);
// Whether this login is refused the history table: reading it (where one
// missing is no refusal; not asked when `read`: it was just read), or adding
// lines to it where the engine grants that table by table. `error` says why.
bool historyRefused(const QSqlDatabase& db, bool read, QString* error = nullptr);

// The history of record `record` of `table`, newest first. None on failure
// (`error` says why); an empty list when the database keeps no history yet.
std::optional<std::vector<HistoryEntry>> readHistory(const QSqlDatabase& db, const TableDef& table,
                                                     qint64 record, QString* error = nullptr);

// A record deleted from a register, found through its history.
struct DeletedRecord {
    qint64 record = 0;
    QString name; // its search field's last value; empty: none
    QString user;
    QDateTime when; // UTC
};

// The records deleted from `table`, most recently deleted first, at most `limit`.
std::optional<std::vector<DeletedRecord>> deletedRecords(const QSqlDatabase& db, const TableDef& table,
                                                         int limit = 1000, QString* error = nullptr);

} // namespace Orvane
