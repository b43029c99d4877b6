#pragma once

#include "data/engines/Dialect.h"
#include "data/store/SearchKeyColumn.h"

#include <QString>
#include <QStringList>

#include <span>

class QSqlDatabase;

namespace Orvane {

// Each database of the registers carries the version of its schema (the
// dialect keeps it: a file's header, a server schema's one-row table). The
// versions:
//  0  no register table at all: nothing to upgrade (createSchema() makes the newest);
//  1  the tables as the first Orvane made them: no search key, no change history;
//  2  every search field with its folded search key column, indexed (filled
//     after the version is stored: rows may lack their key, as an older
//     program's rows do, until an opening completes them);
//  3  the change history table, with what the engine adds to it;
//  4  each register's unique token of new records (kTokenColumn), and the
//     logins' inserts and updates kept off the key (Dialect::keepKeysFromLogins());
//  5  an index over each serial number field, folded (data/store/SerialKey.h).
// A database with tables that records no version was made before versions
// were kept: it is taken as version 1, and the steps make only what it lacks
// (an older program may have added a search key or a history already).
inline constexpr int kOldestSchemaVersion = 1;
inline constexpr int kNewestSchemaVersion = 5;
// Beside its version, a database records the oldest version a program must
// know to write it, in the place programs before this one read their version
// from (a program knowing less opens it read only). A step that only adds what
// older programs may leave out (a nullable column, an index, a grant) leaves
// it as it was, so that desks not yet upgraded keep writing; this one's is the
// last step that did not.
inline constexpr int kWriteSchemaVersion = 3;

// One numbered upgrade step: what takes a database from `version` - 1 to `version`.
struct UpgradeStep {
    int version;
    const char* what;
};
std::span<const UpgradeStep> upgradeSteps();

// What an upgrade did, or why not.
struct SchemaUpgrade {
    enum class Outcome {
        Current,  // at the newest version already, or no register table: nothing done
        Upgraded, // the steps from `from` to `to` ran, in one transaction
        Newer,    // written by a newer program: never to be written by this one
        Refused,  // the database refused (read-only, no right, busy): nothing changed
        // The version cannot be read (a login without its grant, a value that is
        // no version): never taken for an older one, nothing done.
        Unreadable,
    };
    Outcome outcome = Outcome::Current;
    int from = 0;
    int to = 0;
    QString error; // the engine's text, for the log
    Dialect::ErrorClass kind = Dialect::ErrorClass::Other;
    // Upgraded: the rights on the tables it made given to the logins that use
    // the registers, one line per login ("desk1: SELECT on ...").
    QStringList granted;
    // Upgraded: whether the search keys were all folded after the schema's
    // transaction; when not, `error` says why and the next opening goes on.
    bool keysComplete = true;
};

// The version a program must know to write `db`'s database (what decides
// whether it is a newer program's): the one it records, else 1 when it holds a
// register table, else 0. None when it cannot be read (`error` says why).
std::optional<int> schemaVersion(QSqlDatabase& db, QString* error = nullptr);

// Runs every step the database lacks, once, in one short write transaction
// with the new version, while other connections that would upgrade it wait;
// then folds the search keys a step added, in short transactions that other
// desks' saves pass between (`progress` tells how far). A database at a
// version newer than this program knows is left untouched.
SchemaUpgrade upgradeSchema(QSqlDatabase& db, const FillProgress& progress = {});

// Folds the search keys the register tables of `db` lack (a fill an upgrade
// left unfinished, rows an older program wrote), in short transactions.
// False when the database refused (`error` says why).
bool completeSearchKeys(QSqlDatabase& db, const FillProgress& progress, QString* error);

// Records the newest version in a database createSchema() has just made the
// tables of, in its transaction, when it held no register table before
// (`hadTables`): one that did is left for the next upgrade to complete.
bool storeNewestVersion(QSqlDatabase& db, bool hadTables, QString* error);

// Whether `db`'s database holds any register table.
bool holdsRegisterTables(QSqlDatabase& db);

} // namespace Orvane
