/*
 * Times what keeping change history adds to three kinds of write: saving one edited field, adding
 * a row, and deleting a row. Each is measured on a TableStore over the same table definition.
 * StoreBench opens its own named connection through the location's Dialect and builds the store.
 * When asked for history, it first ensures the history table exists and then switches history on,
 * so the bool passed to each write body is the only thing that differs between a pair of runs.
 * kHistoryCosts lists the bodies by name. printHistoryCost afterwards pairs each History run with
 * its Plain run, using the names the RatioReporter kept.
 */
#pragma once
// What the change history adds to a write, on either engine: the same table
// store with and without it, so that nothing else differs (the record source
// does the same around both). Registered as History/<write>/<rows> and
// Plain/<write>/<rows>.

#include "RatioReporter.h"
#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/registers/RegisterTables.h"
#include "data/store/History.h"
#include "data/store/TableStore.h"

#include <benchmark/benchmark.h>

#include <QSqlDatabase>

#include <cstdlib>
#include <optional>
#include <vector>

namespace Orvane::Bench {

inline const TableDef& historyTable()
{
    // Every StoreBench works on this one table definition; row() sizes its vectors from it and
    // field() indexes into it.
    return *findTable(u"orvane2001");
}

inline void checked(bool ok, benchmark::State& state)
{
    // A skipped run is flagged as an error, so RatioReporter drops it and its line is missing from
    // the printed table.
    if (!ok)
        state.SkipWithError("operation failed");
}

class StoreBench {
public:
    // The static counter gives each instance its own Qt connection name, such as bench-store-1 and
    // then bench-store-2, so two stores never share a registered connection.
    StoreBench(const Location& location, bool history)
        : m_name(QStringLiteral("bench-store-%1").arg(++s_count))
    {
        m_db = Dialect::forLocation(location).addExisting(m_name, location);
        if (!m_db.open() || (history && !ensureHistoryTable(m_db)))
            std::abort();
        // The store is built only after the connection is open, and history is switched on before
        // any timed write.
        m_store.emplace(m_db, historyTable());
        if (history)
            m_store->keepHistory(HistoryAuthor::ofSession(QStringLiteral("bench")));
    }
    // The teardown order matters for Qt: the store goes first, then the connection is closed, and
    // the last handle is dropped before removeDatabase, which expects no copy of the connection to
    // remain in use.
    ~StoreBench()
    {
        m_store.reset();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    TableStore& operator*() { return *m_store; }
    TableStore* operator->() { return &*m_store; }
    std::vector<QVariant> row() const { return std::vector<QVariant>(historyTable().fields.size()); }
    static size_t field(const char* name)
    {
        // The pointer difference from the start of fields gives the column's index into a row
        // vector; the name must be one of the table's fields.
        return size_t(historyTable().field(QString::fromLatin1(name)) - historyTable().fields.data());
    }

private:
    inline static int s_count = 0;
    QString m_name;
    QSqlDatabase m_db;
    std::optional<TableStore> m_store;
};

// One row is inserted outside the timed loop, and each iteration then edits only the motif field.
// The previous values are passed as the expected old values, with only motif marked changed, and
// exactly one updated row must come back. The edited row then becomes the baseline, so iteration 2
// expects "Panne 1" and writes "Panne 2".
inline void storeSave(benchmark::State& state, const Location& location, bool history)
{
    StoreBench store(location, history);
    std::vector<QVariant> values = store.row();
    values[StoreBench::field("client")] = QStringLiteral("Client historique");
    const std::optional<qint64> key = store->insert(values);
    std::vector<bool> changed(values.size());
    changed[StoreBench::field("motif")] = true;
    qint64 n = 0;
    for (auto _ : state) {
        std::vector<QVariant> edited = values;
        edited[StoreBench::field("motif")] = QStringLiteral("Panne %1").arg(++n);
        checked(key && store->updateIfUnchanged(*key, edited, values, changed) == 1, state);
        values = std::move(edited);
    }
}

// The same values are inserted on every iteration, so the table grows by one row per iteration.
inline void storeAddNew(benchmark::State& state, const Location& location, bool history)
{
    StoreBench store(location, history);
    std::vector<QVariant> values = store.row();
    values[StoreBench::field("client")] = QStringLiteral("Nouveau client");
    values[StoreBench::field("nomauteur")] = QStringLiteral("bench");
    for (auto _ : state)
        checked(store->insert(values).has_value(), state);
}

inline void storeDelete(benchmark::State& state, const Location& location, bool history)
{
    StoreBench store(location, history);
    std::vector<QVariant> values = store.row();
    values[StoreBench::field("client")] = QStringLiteral("A effacer");
    for (auto _ : state) {
        // The insert is kept out of the timing, so only remove() is measured, always on a row that
        // exists.
        state.PauseTiming();
        const std::optional<qint64> key = store->insert(values);
        state.ResumeTiming();
        checked(key && store->remove(*key), state);
    }
}

// name is the middle part of the benchmark name and the first column of the table; run receives
// the history flag.
struct HistoryCost {
    const char* name;
    void (*run)(benchmark::State&, const Location&, bool history);
};

inline const HistoryCost kHistoryCosts[] = {
    {"Save", storeSave},
    {"AddNew", storeAddNew},
    {"Delete", storeDelete},
};

// Prints "| write | rows | with history | without | ratio |" from the wall-clock times measured.
inline void printHistoryCost(const RatioReporter& measured, const char* unit)
{
    std::printf("\n| write | rows | with history (%s) | without (%s) | ratio |\n|---|---:|---:|---:|---:|\n",
                unit, unit);
    for (const HistoryCost& cost : kHistoryCosts) {
        // Only these row counts are looked up; names must match the registered ones exactly.
        for (const char* rows : {"1000", "100000", "1000000"}) {
            const std::string with = std::string("History/") + cost.name + "/" + rows;
            const std::string without = std::string("Plain/") + cost.name + "/" + rows;
            // The ratio is wall-clock time with history over time without, so 3.0 against 1.5
            // prints 2.00x.
            if (measured.has(with, without))
                std::printf("| %s | %s | %.1f | %.1f | %.2fx |\n", cost.name, rows, measured[with].real,
                            measured[without].real, measured[with].real / measured[without].real);
        }
    }
}

} // namespace Orvane::Bench
