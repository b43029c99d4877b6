#pragma once

#include <QSqlDatabase>
#include <QString>

class QSqlError;
class QSqlQuery;

namespace Orvane {

// Everything that depends on the database engine lives behind these few
// functions; the record source and the tools otherwise speak plain SQL with
// placeholders.

// Adds a connection that opens an existing database file only: a missing path
// fails instead of creating an empty database. The file is shared with other
// connections and programs; a busy file is waited for up to `busyTimeoutMs`.
QSqlDatabase addExistingDatabase(const QString& connectionName, const QString& path,
                                 int busyTimeoutMs = 3000);

// The definition of a table's hidden key column `name`: an integer the engine
// gives each new row, larger than every key it ever gave in that table, so
// the key of a deleted row never comes back on another one.
QString keyColumnDefinition(const QString& name);

// Whether an error means the file itself is unusable (not a database, damaged,
// unreadable) rather than a table or field missing from a good database.
bool isFileError(const QSqlError& error);

// Whether a refused write can never succeed on this file, however long one
// waits: the file, its folder or the database is read-only. A busy file is not.
bool isReadOnlyError(const QSqlError& error);

// The key of the row an INSERT just added.
qint64 insertedId(const QSqlQuery& insert);

} // namespace Orvane
