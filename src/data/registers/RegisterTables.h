#pragma once

#include "data/registers/DemoRecords.h"
#include "data/settings/Settings.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <span>
#include <vector>

namespace Orvane {

enum class DatabaseFile { First, Second };

// One field of a register table. Every field is text; `max` is the most
// characters its box accepts and the record source ever writes.
struct FieldDef {
    const char* name;
    int max;
};

// What the desk's views across registers (a customer's dossier) read of a
// register, by role; nullptr: the register keeps no such field.
struct DeskFields {
    const char* equipment = nullptr;
    const char* serial = nullptr;
    const char* address = nullptr;
    const char* town = nullptr;
    const char* phone = nullptr;
    const char* fax = nullptr;
    // The maintenance contract sold with the equipment, and its first and last day.
    const char* contract = nullptr;
    const char* contractStart = nullptr;
    const char* contractEnd = nullptr;
    // What "À relancer" chases: open cases (open-items field empty) whose
    // `chaseFrom` date lies more than the register's days (`chaseDays`, its
    // default `chaseDaysDefault`) before today. nullptr: never chased.
    const char* chaseFrom = nullptr;
    // A blank `chaseFrom` means nothing to chase yet (a return not yet
    // received); otherwise a blank date is listed apart, as no date.
    bool chaseNeedsFrom = false;
    SettingKey chaseDays = {};
    const char* chaseDaysDefault = nullptr;
};

// One register table, all the data floor knows of a register. Besides these
// fields every table has a hidden integer key `id`, never shown or bound, that
// gives rows their insertion order.
struct TableDef {
    const char* name;
    DatabaseFile file;
    std::span<const FieldDef> fields;
    const char* searchField;    // compared with the typed customer name
    const char* openItemsField; // null while the case is open
    const char* authorField;    // shown in the sheet's author label; nullptr: the table keeps no author
    // The register's demo records, the same on every run (data/registers/DemoData.h);
    // nullptr: made from its field descriptions.
    std::vector<DemoRecord> (*demo)() = nullptr;
    // The date a case opens on, for the overdue list; nullptr: the register has none.
    const char* openedField = nullptr;
    // The register's own settings: whether its sheet shows its title, whether
    // its button is offered (data/registers/Databases.h reads its database path).
    SettingKey titleKey = {};
    SettingKey useKey = {};
    // A register in a file of its own names that file's setting; otherwise its
    // database's setting is read.
    SettingKey databaseKey = {};
    // Whether its sheet falls back on its database's usual path when none is stored.
    bool usualPathByDefault = false;
    DeskFields desk = {};

    const FieldDef* field(QStringView name) const;
};

inline constexpr const char* kIdColumn = "id";
// The token a desk makes for each new record and writes with it, unique in its
// table (no value: a row an older program or a tool added): an insert whose
// answer was lost is looked for by its token before it is tried again.
inline constexpr const char* kTokenColumn = "jeton";

// Every register's table, in page order: the first file's, then the second's.
std::span<const TableDef> registerTables();
// A table by its name, without regard to case, among `tables` or every register's; nullptr if unknown.
const TableDef* findTable(std::span<const TableDef> tables, QStringView name);
const TableDef* findTable(QStringView name);

} // namespace Orvane
