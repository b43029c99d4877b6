#pragma once

#include <QString>

class QSqlDatabase;
class QSqlError;

namespace Orvane {

class Dialect;
struct TableDef;

// The customer search compares names without regard to case or accents:
// "dupont" finds "Dupont", "Helene" finds "Hélène", "CAFE" finds "Café". Each
// table keeps, beside its search field, a hidden column with the field's
// folded value, indexed with the key, so a search stays one indexed seek.
// The table store writes it with every value of the search field; files made
// before the column existed get it when a record source first opens them.

// The folded form of `text`: compatibility decomposition, combining marks
// dropped, then case folded. No value stays no value. The one folding, used
// both to write the hidden column and to search it.
QString foldForSearch(const QString& text);

// The name of the hidden column that keeps the folded search field ("client_key").
QString searchKeyColumn(const TableDef& table);
// The statement that indexes it, with the key, for the search's seek.
QString searchKeyIndexStatement(const TableDef& table);

// The statement that indexes it in code point order, with the key, for the
// list's prefix filter; empty where the index above already has that order
// (a binary collation, Dialect::codePointOrder()). A collation that ignores
// punctuation and spaces makes a range on the key no prefix.
QString searchKeyOrderIndexStatement(const Dialect& dialect, const TableDef& table);

// Whether the table `tableName` (escaped, perhaps "alias"."table") of `db` has its search key column.
bool hasSearchKey(const QSqlDatabase& db, const TableDef& table, const QString& tableName);

// Whether every row of the table with a search field value has its key: a
// read-only look, so that a reader of a file it may not complete can tell
// whether the key column answers a filter.
bool searchKeyComplete(const QSqlDatabase& db, const TableDef& table);

// In the caller's transaction: gives the table its search key column and
// its index when `addColumn`, then folds every search field value whose key is
// missing, read in batches so that memory stays bounded on any size. False
// when the database refuses (`error` says why).
bool fillSearchKey(QSqlDatabase& db, const TableDef& table, bool addColumn, QSqlError* error);

// Adds the code point order index where the engine needs one and it is missing.
bool addOrderIndex(QSqlDatabase& db, const TableDef& table, QSqlError* error);

// Gives the table its search key column, with its index, if it lacks it, and
// folds every search field value whose key is missing (rows written by a
// program that kept no key), in one transaction; adds the code point order
// index where the engine needs one and it is missing. False when the file refuses
// (read-only, busy) or the table is still incomplete: the search must then
// compare the search field itself.
bool completeSearchKey(QSqlDatabase& db, const TableDef& table);

} // namespace Orvane
