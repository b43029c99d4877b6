#pragma once

#include "data/registers/RegisterTables.h"

#include <QString>

#include <vector>

namespace OrvaneDb {

// One line of an import map: which column of which Access table fills which
// field of which register.
struct MapEntry {
    QString sourceTable;
    QString sourceColumn;
    const Orvane::TableDef* table;
    const Orvane::FieldDef* field;
    int line;
};

// Reads an import map: one `Source Table.Source Column = orvane_table.orvane_field`
// per line, names compared without regard to case, blanks inside names kept,
// [brackets] around a name allowed; blank lines and lines starting with # are
// skipped. A register takes its rows from one source table, and each field is
// filled from one column.
bool readImportMap(const QString& path, std::vector<MapEntry>& entries, QString* error);

} // namespace OrvaneDb
