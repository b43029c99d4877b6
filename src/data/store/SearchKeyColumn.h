#pragma once

#include "data/registers/SearchKey.h"

#include <QString>

#include <functional>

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

// How far a fill of folded keys has come, for a progress display: `done` of
// `total` (both along the table's key) of `table`'s rows looked at. Told
// after each transaction; `done` == `total` ends it, also when a refusal does.
using FillProgress = std::function<void(const TableDef& table, qint64 done, qint64 total)>;

// In the caller's transaction: gives the table its search key column and its
// index, empty. False when the database refuses (`error` says why).
bool addSearchKeyColumn(QSqlDatabase& db, const TableDef& table, QSqlError* error);

// Folds every search field value whose key is missing, among the rows there
// when it starts, in short write transactions of a range of the table's key
// each: another desk waits for one range at most, never for the whole table.
// Each range moves past the rows it looked at, whatever their value, so the
// fill always ends; a value that is no text (a number, a BLOB another program
// wrote) is folded as its text. Not in a transaction of the caller's. False
// when the database refuses a range (`error` says why): the ranges before it
// stay folded, and the next fill goes on from there.
bool fillSearchKey(QSqlDatabase& db, const TableDef& table, const FillProgress& progress, QSqlError* error);

// Adds the code point order index where the engine needs one and it is missing.
bool addOrderIndex(QSqlDatabase& db, const TableDef& table, QSqlError* error);

// Gives the table its search key column, with its index, if it lacks it, and
// folds every search field value whose key is missing (rows written by a
// program that kept no key), as fillSearchKey() does; adds the code point
// order index where the engine needs one and it is missing. False when the
// database refuses (read-only, busy) and the table is still incomplete: the
// search must then compare the search field itself.
bool completeSearchKey(QSqlDatabase& db, const TableDef& table, const FillProgress& progress = {});

} // namespace Orvane
