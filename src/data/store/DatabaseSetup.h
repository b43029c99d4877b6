#pragma once

#include "data/engines/Location.h"
#include "data/registers/Databases.h"
#include "data/registers/RegisterTables.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>

namespace Orvane {

// Making new databases and looking at one before its location is stored:
// what orvane-db (create, demo, first-run, use) and the program's first steps share.

// How long a tool's connection waits for a server that has sent nothing
// before it cuts the link (data/engines/Deadline.h), from connecting on. The
// tools' statements have no timeout of the server's own, so that a long import
// or copy goes on; while the server answers each of them, it is never cut. A
// server that stopped answering fails the command, rolled back, instead of
// holding it for ever.
inline constexpr std::chrono::seconds kServerSilence{30};

// Runs `work` on a connection of its own to the existing database at
// `location`, then closes and removes the connection whatever happened. Every
// wait on a server is bounded (kServerSilence). Returns the error text, empty
// on success.
QString withConnection(const Location& location, const QString& name,
                       const std::function<QString(QSqlDatabase&)>& work);

// Adds `count` records to `table` in the current transaction, one prepared statement for all.
QString insertRecords(QSqlDatabase& db, const TableDef& table, qint64 count,
                      const std::function<void(qint64, QVariantList&)>& recordAt);

// Creates a new database file, or tables on a server, for `file`; with
// `demo`, fills each table with its demo records. A file there already is
// never opened. The error text, empty on success; nothing is left behind on failure.
QString createDatabase(const QString& target, DatabaseFile file, bool demo);

// Why `location` may not be stored as a database's location, as orvane-db use
// refuses it (a password in it, an address that cannot be used, a file that
// is not there); empty when it may.
enum class UseRefusal { None, Password, Unusable, Missing };
UseRefusal refusalToUse(const Location& location);

// Whether the registers of `file` can be reached and read at `location` now
// (a server that does not answer, a schema misspelt, a login without its
// grants). Empty when they can; `connected` says whether a connection was made.
QString unreachableRegisters(const Location& location, DatabaseFile file, bool* connected);

} // namespace Orvane
