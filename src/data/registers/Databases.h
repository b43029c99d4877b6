#pragma once

#include "data/registers/RegisterTables.h"
#include "data/settings/Settings.h"

#include <QStringList>
#include <QStringView>

#include <span>

namespace Orvane {

class SettingsStore;

// One database the registers live in. The settings key, the options dialog's
// chooser, first-run and init and orvane-db's arguments are all made from the
// list of these.
struct DatabaseDef {
    DatabaseFile file;
    const char* argument; // orvane-db's name for it
    SettingKey path;      // where the program reads its location
    // Where the desks have always kept it on Windows; the returns sheet falls back on the first's.
    const char* usualPath;
    const char* fileName; // the name the options dialog offers and first-run gives it
    const char* holds;    // what orvane-db's help says it holds
};

// Every database, in order: the first, then the second.
std::span<const DatabaseDef> databaseFiles();
const DatabaseDef& databaseDef(DatabaseFile file);
// A database by orvane-db's name for it; nullptr if none has that name.
const DatabaseDef* findDatabase(QStringView argument);
// orvane-db's names for the databases, as its usage shows them: "first|second".
QString databaseArguments();

// The user's own folder for registers, where first-run puts the demo ones:
// the local data folder (on Windows %LOCALAPPDATA%, which stays on the desk),
// in a folder of Orvane's.
QString userDataFolder();

// The read a register's sheet, lists and overdue list make of its database's path.
SettingRead databasePathRead(const TableDef& table);

// Whether the databases are chosen already, so that a first start asks
// nothing: a database path is stored (even an empty one), or a database is
// where the desks have always kept it.
bool databasesChosen(const SettingsStore& settings);

// New database files for every database in `folder`, in the list's order,
// under the names the desks' own have always had ("orvane2001.mdb", ...), or
// those names numbered ("orvane2001-2.mdb", ...) when one of them is taken:
// never a file that is there already.
QStringList newDatabasePaths(const QString& folder);

} // namespace Orvane
