#pragma once

#include "data/registers/RegisterTables.h"

#include <QVariantList>

#include <vector>

namespace Orvane {

// The demo records of a table: those it gives, or, when it gives none, thirty
// made from its field descriptions in the same way.
std::vector<DemoRecord> demoRecords(const TableDef& table);

// The records of a synthetic register for benchmarks: every field filled, the
// customer one of a thousand names ("Client 0" to "Client 999"), one case in
// ten open. Made for speed: millions of records are written in seconds.
class SyntheticRecords {
public:
    explicit SyntheticRecords(const TableDef& table);
    // The values of record number `index`, in the order of the table's fields.
    void values(qint64 index, QVariantList& out) const;

private:
    enum class Kind { Customer, Closing, Date, Text };
    std::vector<Kind> m_kinds;
    std::vector<QString> m_prefixes;
    std::vector<int> m_max;
};

} // namespace Orvane
