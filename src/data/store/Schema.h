#pragma once

#include "data/registers/RegisterTables.h"

#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace Orvane {

class Dialect;

// The statements that create one table and its indexes.
QStringList tableStatements(const Dialect& dialect, const TableDef& table);
// The statements that create a file's tables and indexes.
QStringList schemaStatements(const Dialect& dialect, DatabaseFile file);
// Creates the tables and indexes of `file` in an open, empty database, in one transaction.
bool createSchema(QSqlDatabase& db, DatabaseFile file, QString* error = nullptr);

} // namespace Orvane
