#pragma once

#include "data/registers/SearchKey.h"

#include <QString>

class QSqlDatabase;
class QSqlError;

namespace Orvane {

class Dialect;
struct TableDef;

// The hidden search key column in a database: its indexes, whether it is
// there and complete, and its back-fill (data/registers/SearchKey.h says what it keeps).

// The statement that indexes it, with the key, for the search's seek.
QString searchKeyIndexStatement(const TableDef& table);

// The statement that indexes it in code point order, with the key, for the
// list's prefix filter; empty where the index above already has that order
// (a binary collation, Dialect::codePointOrder()). A collation that ignores
// punctuation and spaces makes a range on the key no prefix.
QString searchKeyOrderIndexStatement(const Dialect& dialect, const TableDef& table);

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
