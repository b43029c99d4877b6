#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <vector>

namespace Orvane {
struct TableDef;
}

namespace OrvaneDb {

// One record: field name -> text; a missing field holds no value.
using Record = QHash<QString, QVariant>;

// A few dozen believable records of a register, the same on every run. Dates
// are dd/MM/yyyy, grow from one record to the next and are in order within a
// record, so the sheets' date check lets every record be left; the most
// recent cases are still open (no closing date), the others closed.
std::vector<Record> demoRecords(const Orvane::TableDef& table);

// The records of a synthetic register for benchmarks: every field filled, the
// customer one of a thousand names ("Client 0" to "Client 999"), one case in
// ten open. Made for speed: millions of records are written in seconds.
class SyntheticRecords {
public:
    explicit SyntheticRecords(const Orvane::TableDef& table);
    // The values of record number `index`, in the order of the table's fields.
    void values(qint64 index, QVariantList& out) const;

private:
    enum class Kind { Customer, Closing, Date, Text };
    std::vector<Kind> m_kinds;
    std::vector<QString> m_prefixes;
    std::vector<int> m_max;
};

} // namespace OrvaneDb
