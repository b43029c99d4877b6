// The record source beside the raw SQLite statements that do the same work,
// on returns tables of 10^3, 10^5 and 10^6 rows. Each pair is printed with the
// ratio record source / raw, and the peak memory after each table size.
#include "HistoryCost.h"
#include "PeakMemory.h"
#include "data/records/RecordSource.h"
#include "data/registers/RegisterTables.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane;

namespace {

using Bench::HistoryCost;
using Bench::kHistoryCosts;

const char* const kTable = "orvane2001";
const TableDef& returnsTable()
{
    return *findTable(QString::fromLatin1(kTable));
}

// ---------------------------------------------------------------------------
// Raw SQLite: the statements the record source runs, without it.

class Raw {
public:
    // Opens read-write without SQLITE_OPEN_CREATE, so the file must already exist (registerOf
    // makes it). Any failure to open aborts the whole run rather than skipping one benchmark.
    explicit Raw(const QString& path)
    {
        // A plain file name (UTF-8), which SQLite takes as is on every system.
        const QByteArray name = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toUtf8();
        if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            std::abort();
        // On a locked database SQLite waits up to 3000 ms before a step returns SQLITE_BUSY,
        // instead of failing at once.
        sqlite3_busy_timeout(m_db, 3000);
    }
    ~Raw()
    {
        // Statements from kept() belong to the map and are finalized here, before the connection
        // closes. Statements from once() are finalized by their callers.
        for (auto& [sql, stmt] : m_statements)
            sqlite3_finalize(stmt);
        sqlite3_close(m_db);
    }

    // A statement prepared once and kept, as the record source keeps its seeks.
    sqlite3_stmt* kept(const std::string& sql)
    {
        // operator[] inserts a null pointer the first time a SQL text is seen, and the prepare
        // below writes into that slot by reference. Later calls with the same text return the same
        // prepared statement.
        sqlite3_stmt*& stmt = m_statements[sql];
        if (!stmt && sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            std::abort();
        return stmt;
    }
    // A statement prepared for one use.
    sqlite3_stmt* once(const std::string& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            std::abort();
        return stmt;
    }

    // Steps once and copies the row's columns out, as a move shows a record.
    bool readRow(sqlite3_stmt* stmt, std::vector<std::string>& row)
    {
        // Reads at most one row per call, then resets, so the next call runs the statement from
        // the start with its bindings still in place.
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        if (found) {
            const int n = sqlite3_column_count(stmt);
            row.resize(size_t(n));
            for (int i = 0; i < n; ++i) {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                // A NULL column gives a null pointer and is stored as an empty string, so NULL and
                // '' look the same in the copied row.
                row[size_t(i)].assign(text ? reinterpret_cast<const char*>(text) : "");
            }
        }
        sqlite3_reset(stmt);
        return found;
    }

    void exec(sqlite3_stmt* stmt)
    {
        // Any result other than SQLITE_DONE aborts, including SQLITE_ROW from a statement that
        // returns data.
        if (sqlite3_step(stmt) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(stmt);
    }

    // The rowid of the latest successful INSERT on this connection; rawDelete uses it to find the
    // row it has just added.
    qint64 lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
    sqlite3* db() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_statements;
};

// Builds "id" followed by each field name in double quotes, e.g. for fields client and motif: id,
// "client", "motif". Because id always comes first, row[0] is the id in every raw read.
std::string columns()
{
    std::string list = "id";
    for (const FieldDef& f : returnsTable().fields)
        list += std::string(", \"") + f.name + "\"";
    return list;
}

// Computed once during static initialization, before main runs; the raw benchmarks append WHERE,
// ORDER BY and LIMIT to it. Its table name must match kTable.
const std::string kSelect = "SELECT " + columns() + " FROM orvane2001";

// ---------------------------------------------------------------------------
// The registers, made by the orvane-db tool.

struct Files {
    // The temporary folder is removed when Files is destroyed at the end of main, taking every
    // register file with it.
    QTemporaryDir dir;
    // Register path per row count; an empty entry means that register has not been made yet.
    std::map<qint64, QString> paths;
};
Files* g_files = nullptr;

QString registerOf(qint64 rows)
{
    // operator[] creates an empty entry on first use, and the path is stored in it below. Each
    // size is therefore made once and shared by every benchmark of that size, including repeated
    // runs of one benchmark body.
    QString& path = g_files->paths[rows];
    if (!path.isEmpty())
        return path;
    // For example, 100000 rows gives returns-100000.mdb inside the temporary folder.
    path = g_files->dir.filePath(QStringLiteral("returns-%1.mdb").arg(rows));
    // ORVANE_DB_TOOL must be defined at build time as a string literal, since QStringLiteral needs
    // one.
    const QString tool = QStringLiteral(ORVANE_DB_TOOL);
    // The tool runs twice, first create and then fill. QProcess::execute returns the exit code, or
    // -2 or -1 when the tool cannot start or crashes, so any nonzero result aborts.
    if (QProcess::execute(tool, {QStringLiteral("create"), QStringLiteral("first"), path}) != 0 ||
        QProcess::execute(
            tool, {QStringLiteral("fill"), path, QLatin1String(kTable), QString::number(rows)}) != 0) {
        std::fprintf(stderr, "cannot make the register of %lld rows\n", rows);
        std::abort();
    }
    return path;
}

// Opens a source on the whole returns table once, outside the timed loop, for the benchmarks that
// time work on an already open source.
std::unique_ptr<RecordSource> openSource(const QString& path)
{
    auto source = std::make_unique<RecordSource>();
    source->setDatabaseName(path);
    source->setQuery(Query::whole(QLatin1String(kTable)));
    if (!source->open())
        std::abort();
    return source;
}

// SkipWithError marks the benchmark as failed in the report, so a failure shows instead of a
// misleading time.
void check(bool ok, benchmark::State& state)
{
    if (!ok)
        state.SkipWithError("operation failed");
}

// ---------------------------------------------------------------------------
// The operations, each as the record source and as raw statements.

void rsOpenFirst(benchmark::State& state, const QString& path)
{
    // A fresh source is built and opened in each iteration. The timing includes the connection,
    // the query set-up, reaching the first record and destroying the source.
    for (auto _ : state) {
        RecordSource source;
        source.setDatabaseName(path);
        source.setQuery(Query::whole(QLatin1String(kTable)));
        check(bool(source.open()), state);
    }
}

// The counterpart times the connection, a one-use prepare, reading the first row by id, the
// finalize and the close in the Raw destructor.
void rawOpenFirst(benchmark::State& state, const QString& path)
{
    std::vector<std::string> row;
    for (auto _ : state) {
        Raw raw(path);
        sqlite3_stmt* first = raw.once(kSelect + " ORDER BY id LIMIT 1");
        check(raw.readRow(first, row), state);
        sqlite3_finalize(first);
    }
}

void rsMoveNext(benchmark::State& state, const QString& path)
{
    auto source = openSource(path);
    for (auto _ : state) {
        // Wraps to the first record after passing the last, so the loop can run any number of
        // iterations on any table size.
        source->moveNext();
        if (source->isAfterLast())
            source->moveFirst();
    }
}

void rawMoveNext(benchmark::State& state, const QString& path)
{
    Raw raw(path);
    std::vector<std::string> row;
    // Keyset walk: the next row is the one with the smallest id above the current one, so each
    // step is a fresh seek by id rather than an offset.
    sqlite3_stmt* first = raw.kept(kSelect + " ORDER BY id LIMIT 1");
    sqlite3_stmt* next = raw.kept(kSelect + " WHERE id > ? ORDER BY id LIMIT 1");
    raw.readRow(first, row);
    qint64 id = std::stoll(row[0]);
    for (auto _ : state) {
        sqlite3_bind_int64(next, 1, id);
        // When no row lies past the last id, the first row is read again, wrapping as rsMoveNext
        // does. For example, with ids 1 to 1000, the step after 1000 finds nothing and returns to
        // 1.
        if (!raw.readRow(next, row))
            raw.readRow(first, row);
        id = std::stoll(row[0]);
    }
}

void rsMovePrevious(benchmark::State& state, const QString& path)
{
    auto source = openSource(path);
    // Starts on the last record so the walk runs backwards, and isBeforeFirst triggers the wrap
    // back to the last.
    source->moveLast();
    for (auto _ : state) {
        source->movePrevious();
        if (source->isBeforeFirst())
            source->moveLast();
    }
}

void rawMovePrevious(benchmark::State& state, const QString& path)
{
    Raw raw(path);
    std::vector<std::string> row;
    sqlite3_stmt* last = raw.kept(kSelect + " ORDER BY id DESC LIMIT 1");
    // Mirrors rawMoveNext: the largest id below the current one, wrapping to the last row when
    // none is found.
    sqlite3_stmt* previous = raw.kept(kSelect + " WHERE id < ? ORDER BY id DESC LIMIT 1");
    raw.readRow(last, row);
    qint64 id = std::stoll(row[0]);
    for (auto _ : state) {
        sqlite3_bind_int64(previous, 1, id);
        if (!raw.readRow(previous, row))
            raw.readRow(last, row);
        id = std::stoll(row[0]);
    }
}

void rsMoveLast(benchmark::State& state, const QString& path)
{
    auto source = openSource(path);
    // The source is opened once, so every iteration after the first calls moveLast while already
    // on the last record.
    for (auto _ : state)
        check(bool(source->moveLast()), state);
}

void rawMoveLast(benchmark::State& state, const QString& path)
{
    Raw raw(path);
    std::vector<std::string> row;
    sqlite3_stmt* last = raw.kept(kSelect + " ORDER BY id DESC LIMIT 1");
    for (auto _ : state)
        check(raw.readRow(last, row), state);
}

// Search and open items: a new query, refreshed; the first matching row shown.
void rsRefresh(benchmark::State& state, const QString& path, const Query& query)
{
    auto source = openSource(path);
    for (auto _ : state) {
        // The query is set and refreshed in each iteration, so the time covers running the
        // filtered query again. check also needs a current record, meaning at least one row
        // matched.
        source->setQuery(query);
        check(bool(source->refresh()) && source->hasCurrent(), state);
    }
}

void rawRefresh(benchmark::State& state, const QString& path, const std::string& where, const char* value)
{
    Raw raw(path);
    std::vector<std::string> row;
    for (auto _ : state) {
        // Prepared and finalized inside the loop, just as the record source is given a new query
        // each time. The WHERE text holds at most one placeholder, bound only when value is given.
        sqlite3_stmt* first = raw.once(kSelect + " WHERE " + where + " ORDER BY id LIMIT 1");
        if (value)
            sqlite3_bind_text(first, 1, value, -1, SQLITE_STATIC);
        check(raw.readRow(first, row), state);
        sqlite3_finalize(first);
    }
}

// These filters match the WHERE texts in rawSearch and rawOpenItems. If the filled table has no
// such row, check marks both benchmarks as failed.
const Query kSearch{QLatin1String(kTable),
                    Filter::equals(QStringLiteral("client"), QStringLiteral("Client 500"))};
const Query kOpenItems{QLatin1String(kTable), Filter::isNull(QStringLiteral("dateretourclient"))};

void rsSearch(benchmark::State& state, const QString& path)
{
    rsRefresh(state, path, kSearch);
}
void rawSearch(benchmark::State& state, const QString& path)
{
    rawRefresh(state, path, "\"client\" = ?", "Client 500");
}
void rsOpenItems(benchmark::State& state, const QString& path)
{
    rsRefresh(state, path, kOpenItems);
}
void rawOpenItems(benchmark::State& state, const QString& path)
{
    rawRefresh(state, path, "\"dateretourclient\" IS NULL", nullptr);
}

void rsUpdate(benchmark::State& state, const QString& path)
{
    auto source = openSource(path);
    source->moveLast();
    // n numbers the writes so each one stores a new value, e.g. "Panne 1", then "Panne 2", always
    // on the same last record.
    qint64 n = 0;
    for (auto _ : state) {
        source->setValue(QStringLiteral("motif"), QStringLiteral("Panne %1").arg(++n));
        check(bool(source->updateRecord()), state);
    }
}

void rawUpdate(benchmark::State& state, const QString& path)
{
    Raw raw(path);
    std::vector<std::string> row;
    // The last row's id is read once before the timed loop, and every iteration updates that one
    // row.
    raw.readRow(raw.kept(kSelect + " ORDER BY id DESC LIMIT 1"), row);
    const qint64 id = std::stoll(row[0]);
    sqlite3_stmt* update = raw.kept("UPDATE orvane2001 SET \"motif\" = ? WHERE id = ?");
    qint64 n = 0;
    for (auto _ : state) {
        const std::string text = "Panne " + std::to_string(++n);
        // SQLITE_TRANSIENT makes SQLite copy the text, because text ends with each iteration while
        // the binding stays on the kept statement.
        sqlite3_bind_text(update, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 2, id);
        raw.exec(update);
    }
}

void rsAddNew(benchmark::State& state, const QString& path)
{
    auto source = openSource(path);
    for (auto _ : state) {
        source->addNew();
        source->setValue(QStringLiteral("client"), QStringLiteral("Nouveau client"));
        source->setValue(QStringLiteral("nomauteur"), QStringLiteral("bench"));
        check(bool(source->updateRecord()), state);
    }
}

void rawAddNew(benchmark::State& state, const QString& path)
{
    Raw raw(path);
    // Sets the same two columns as rsAddNew and leaves the others to their defaults.
    sqlite3_stmt* insert = raw.kept("INSERT INTO orvane2001 (\"client\", \"nomauteur\") VALUES (?, ?)");
    for (auto _ : state) {
        sqlite3_bind_text(insert, 1, "Nouveau client", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, "bench", -1, SQLITE_STATIC);
        raw.exec(insert);
        // Keeps reading the new rowid inside the timed work so it is not optimized away.
        benchmark::DoNotOptimize(raw.lastInsertId());
    }
}

// Each deletion removes a row added just before, untimed.
void rsDelete(benchmark::State& state, const QString& path)
{
    auto source = openSource(path);
    for (auto _ : state) {
        // Adding and saving the row to delete are paused, so only deleteCurrent is timed.
        // setBookmark moves to the record reported by lastModified after updateRecord.
        state.PauseTiming();
        source->addNew();
        source->setValue(QStringLiteral("client"), QStringLiteral("A effacer"));
        source->updateRecord();
        source->setBookmark(*source->lastModified());
        state.ResumeTiming();
        check(bool(source->deleteCurrent()), state);
    }
}

void rawDelete(benchmark::State& state, const QString& path)
{
    Raw raw(path);
    sqlite3_stmt* insert = raw.kept("INSERT INTO orvane2001 (\"client\") VALUES ('A effacer')");
    sqlite3_stmt* erase = raw.kept("DELETE FROM orvane2001 WHERE id = ?");
    for (auto _ : state) {
        state.PauseTiming();
        // The insert is untimed, and lastInsertId gives the id of the row the timed DELETE
        // removes.
        raw.exec(insert);
        const qint64 id = raw.lastInsertId();
        state.ResumeTiming();
        sqlite3_bind_int64(erase, 1, id);
        raw.exec(erase);
    }
}

// Nothing is measured in the loop. Because it is registered after each size's benchmarks, the
// counter holds what Bench::peakMemoryMB reports at that point in the run.
void peakMemory(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
    state.counters["peak_rss_MB"] = Bench::peakMemoryMB();
}

// The name goes into the benchmark names "RS/<name>/<rows>" and "Raw/<name>/<rows>"; write selects
// a fixed count of 200 iterations in main.
struct Operation {
    const char* name;
    void (*recordSource)(benchmark::State&, const QString&);
    void (*raw)(benchmark::State&, const QString&);
    bool write;
};

// This order sets both the registration order within each size and the order of lines in
// printRatios.
const Operation kOperations[] = {
    {"OpenFirst", rsOpenFirst, rawOpenFirst, false},
    {"MoveNext", rsMoveNext, rawMoveNext, false},
    {"MovePrevious", rsMovePrevious, rawMovePrevious, false},
    {"MoveLast", rsMoveLast, rawMoveLast, false},
    {"Search", rsSearch, rawSearch, false},
    {"OpenItems", rsOpenItems, rawOpenItems, false},
    {"UpdateRecord", rsUpdate, rawUpdate, true},
    {"AddNewUpdate", rsAddNew, rawAddNew, true},
    {"Delete", rsDelete, rawDelete, true},
};

// One line of `program` beside `floor`: both wall-clock times, their ratio, and
// the CPU-time ratio, less disturbed by other work on the machine but blind to
// the wait for the disk.
void printLine(const Bench::RatioReporter& measured, const char* what, const char* rows,
               const std::string& program, const std::string& floor)
{
    // A line is skipped when either name is missing from the results, e.g. when the benchmark was
    // filtered out on the command line.
    if (!measured.has(program, floor))
        return;
    const Bench::Measure& p = measured[program];
    const Bench::Measure& f = measured[floor];
    // For example, 30.0 µs against 20.0 µs prints 1.50x; a ratio above 1 means the record source
    // is slower than raw SQLite.
    std::printf("%-13s %8s %12.1f %-2s %12.1f %-2s %6.2fx %6.2fx\n", what, rows, p.real, p.unitName(), f.real,
                f.unitName(), p.real / f.real, p.cpu / f.cpu);
}

// One line per operation and size with the ratio, the same for the history's
// cost, then the peak memory.
void printRatios(const Bench::RatioReporter& measured)
{
    std::printf("\n%-13s %8s %15s %15s %7s %7s\n", "operation", "rows", "RecordSource", "raw SQLite", "ratio",
                "cpu");
    // The row strings must match std::to_string in main, e.g. "100000"; otherwise no name matches
    // and nothing is printed.
    for (const Operation& op : kOperations)
        for (const char* rows : {"1000", "100000", "1000000"})
            printLine(measured, op.name, rows, std::string("RS/") + op.name + "/" + rows,
                      std::string("Raw/") + op.name + "/" + rows);
    std::printf("\n%-13s %8s %15s %15s %7s %7s\n", "history cost", "rows", "with history", "without", "ratio",
                "cpu");
    for (const HistoryCost& cost : kHistoryCosts)
        for (const char* rows : {"1000", "100000", "1000000"})
            printLine(measured, cost.name, rows, std::string("History/") + cost.name + "/" + rows,
                      std::string("Plain/") + cost.name + "/" + rows);
    // Only benchmarks that carry the peak_rss_MB counter print here, which means the
    // PeakMemory/<rows> entries.
    for (const std::string& name : measured.names())
        if (const auto& counters = measured[name].counters; counters.count("peak_rss_MB"))
            std::printf("%-24s %8.1f MB\n", name.c_str(), counters.at("peak_rss_MB"));
}

} // namespace

int main(int argc, char** argv)
{
    // The core application must exist before registerOf starts the tool through QProcess.
    QCoreApplication app(argc, argv);
    // Files lives until main returns, so the registers outlive every benchmark; g_files gives
    // registerOf access to it.
    Files files;
    g_files = &files;
    benchmark::Initialize(&argc, argv);

    for (const qint64 rows : {qint64(1000), qint64(100000), qint64(1000000)}) {
        for (const Operation& op : kOperations) {
            const std::string suffix = std::string(op.name) + "/" + std::to_string(rows);
            for (const auto& [prefix, run] : {std::pair{"RS/", op.recordSource}, std::pair{"Raw/", op.raw}}) {
                auto* b = benchmark::RegisterBenchmark(
                    (prefix + suffix).c_str(),
                    [run = run, rows](benchmark::State& s) { run(s, registerOf(rows)); });
                b->Unit(benchmark::kMicrosecond);
                // Writes wait for the disk; fewer of them say as much.
                if (op.write)
                    b->Iterations(200);
            }
        }
        for (const HistoryCost& cost : kHistoryCosts) {
            const std::string suffix = std::string(cost.name) + "/" + std::to_string(rows);
            for (const bool history : {true, false})
                benchmark::RegisterBenchmark(((history ? "History/" : "Plain/") + suffix).c_str(),
                                             [run = cost.run, rows, history](benchmark::State& s) {
                                                 run(s, Location::file(registerOf(rows)), history);
                                             })
                    ->Unit(benchmark::kMicrosecond)
                    ->Iterations(200);
        }
        benchmark::RegisterBenchmark(("PeakMemory/" + std::to_string(rows)).c_str(), peakMemory)
            ->Iterations(1);
    }

    // printRatios finds results by the names registered above, so changing a prefix or suffix here
    // needs the same change there.
    Bench::RatioReporter reporter(printRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
