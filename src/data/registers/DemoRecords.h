#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <vector>

namespace Orvane {

// One record as field name -> value; a field left out holds no value.
using DemoRecord = QHash<QString, QVariant>;

// Each register's demo records, which its TableDef carries: a few dozen
// believable records, the same on every run. Dates are dd/MM/yyyy, grow from
// one record to the next and are in order within a record, so the sheets'
// date check lets every record be left; the most recent cases are still open
// (no closing date), the others closed.
std::vector<DemoRecord> returnsDemo();
std::vector<DemoRecord> loansDemo();
std::vector<DemoRecord> callsDemo();
std::vector<DemoRecord> rentalsDemo();
std::vector<DemoRecord> salesDemo();

} // namespace Orvane
