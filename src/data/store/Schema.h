#pragma once

#include "data/registers/RegisterTables.h"

#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace Orvane {

class Dialect;

// The statements that create one table and its indexes.
QStringList tableStatements(const Dialect& dialect, const TableDef& table);
// The statement that makes the new records' tokens unique in `table` (kTokenColumn).
QString tokenIndexStatement(const TableDef& table);
// The statements that create a file's tables and indexes.
QStringList schemaStatements(const Dialect& dialect, DatabaseFile file);
// Creates the tables and indexes of `file` in an open, empty database, in one transaction.
bool createSchema(QSqlDatabase& db, DatabaseFile file, QString* error = nullptr);
// In one transaction, by the tables' owner: the logins that may add or change
// the rows of the register tables and of the history may do so on every
// column but the key (Dialect::keepKeysFromLogins()), so that no login can
// take the keys the others will be given. Run after granting a login its rights.
bool keepKeysFromLogins(QSqlDatabase& db, QString* error = nullptr);

} // namespace Orvane
