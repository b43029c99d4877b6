// The desk's views across the five registers, beside the raw statements that
// read the same rows, on registers of 10^5 and 10^6 records in each table:
// a customer's dossier, its first screen (DossierReader::seek then
// readStartingWith, a rare name); a machine's story by its serial number
// (the indexed part alone, then with the equipment texts read whole); and
// "À relancer" (findChases over the registers the window gives it). SQLite
// through the sqlite3 C API; with ORVANE_TEST_PG set, PostgreSQL through
// libpq too. Each pair is printed with the ratio ours / raw, then the peak
// memory after each size.
#include "BenchServer.h"
#include "PeakMemory.h"
#include "RatioReporter.h"
#include "data/desk/Chase.h"
#include "data/desk/Dossier.h"
#include "data/registers/RegisterTables.h"
#include "data/registers/SearchKey.h"
#include "data/store/SerialKey.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#ifdef ORVANE_BENCH_PG
#include <libpq-fe.h>
#endif

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Orvane;

namespace {

// A few records of a customer of their own among "Client 0" to "Client 999",
// and one machine of its own among "SN-1" to "SN-<rows>".
const char* const kRareName = "Éloïse Rarement";
// This is the folded form of kRareName, in the same way that the fill writes "client 42" beside
// "Client 42" in the key column.
const char* const kRareKey = "eloise rarement";
// A serial of a different shape from the generated "SN-<i>" values, so the story search matches
// only the record written for it.
const char* const kRareSerial = "XR-77 01";
// The day the views are read: every case's date (2020 to 2024) lies long before it.
const QDate kToday(2025, 6, 2);
// Both readers and findChases receive these days together with kToday.
constexpr int kOverdueDays = 30;

// Double quotes make each name a quoted SQL identifier in both engines.
std::string quoted(const char* name)
{
    return std::string("\"") + name + "\"";
}

std::string keyColumn(const TableDef& table)
{
    return quoted(searchKeyColumn(table).toUtf8().constData());
}

// Pointers into registerTables(), in its order; the fill and every floor walk them in this order.
std::vector<const TableDef*> registers()
{
    std::vector<const TableDef*> tables;
    for (const TableDef& table : registerTables())
        tables.push_back(&table);
    return tables;
}

// Where a table is: its database file (0 the first, 1 the second).
int fileOf(const TableDef& table)
{
    // This index picks both the entry in Made's arrays and the SQLite file opened for a table.
    return table.file == DatabaseFile::First ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The registers' rows, written by one INSERT ... SELECT per table over a
// counter `i` (the engine's own), and the rare records.

struct Engine {
    // For example, with rows 100000 the SQLite counter's recursion stops when i reaches 100000.
    std::string counter; // the FROM clause that gives i = 1..rows, `%1` the rows
    // The value i % 1800 gives 0 to 1799 days after 01/01/2020: i = 1801 gives 02/01/2020, and the
    // last day falls in late 2024.
    std::string date;    // dd/MM/yyyy of a day between 2020 and 2024 from i
};

// Only the first "%1" is replaced, so "i < %1" becomes "i < 100000".
std::string withRows(std::string text, qint64 rows)
{
    const auto at = text.find("%1");
    return text.replace(at, 2, std::to_string(rows));
}

const Engine kSqliteRows{
    "(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) SELECT i FROM s)",
    "strftime('%d/%m/%Y', '2020-01-01', '+' || (i % 1800) || ' days')"};
const Engine kPostgresRows{"generate_series(1, %1) AS i",
                           "to_char(date '2020-01-01' + (i % 1800)::int, 'DD/MM/YYYY')"};

// Each column of `table` written, with its value.
std::vector<std::pair<std::string, std::string>> columnValues(const TableDef& table, const Engine& engine)
{
    // add() skips a role the table lacks (a null field) and any column already listed, so a column
    // shared by two roles is written once with its first value.
    std::vector<std::pair<std::string, std::string>> values;
    const auto add = [&values](const char* field, const std::string& value) {
        if (!field)
            return;
        for (const auto& [name, _] : values)
            if (name == quoted(field))
                return;
        values.emplace_back(quoted(field), value);
    };
    // i % 1000 spreads the rows over 1000 customers, about 100 each at 10^5 rows.
    add(table.searchField, "'Client ' || (i % 1000)");
    values.emplace_back(keyColumn(table), "'client ' || (i % 1000)");
    // About 1% of the cases open.
    add(table.openItemsField, "CASE WHEN i % 100 = 0 THEN NULL ELSE " + engine.date + " END");
    add(table.openedField, engine.date);
    add(table.desk.chaseFrom, engine.date);
    add(table.desk.equipment, "'Imprimante ' || i");
    add(table.desk.serial, "'SN-' || i");
    add(table.desk.phone, "'04 78 00 ' || (i % 1000)");
    add(table.desk.address, "i || ' rue des Lilas'");
    add(table.desk.town, "'Lyon'");
    add(table.desk.contract, "'Contrat annuel'");
    add(table.desk.contractStart, engine.date);
    add(table.desk.contractEnd, "'31/12/2027'");
    return values;
}

// The statements are the bulk INSERT ... SELECT, then three identical rare rows carrying the name,
// its key and an opened date where the table has one, then, on registers that keep a serial, one
// "Client 7" row carrying the rare serial.
std::vector<std::string> fillStatements(const TableDef& table, const Engine& engine, qint64 rows)
{
    std::string columns, selected;
    for (const auto& [name, value] : columnValues(table, engine)) {
        columns += (columns.empty() ? "" : ", ") + name;
        selected += (selected.empty() ? "" : ", ") + value;
    }
    const std::string into = "INSERT INTO " + quoted(table.name) + " (";
    std::vector<std::string> statements{into + columns + ") SELECT " + selected + " FROM " +
                                        withRows(engine.counter, rows)};
    std::string rare = into + quoted(table.searchField) + ", " + keyColumn(table);
    std::string rareValues = std::string("'") + kRareName + "', '" + kRareKey + "'";
    if (table.openedField) {
        rare += ", " + quoted(table.openedField);
        rareValues += ", '12/03/2024'";
    }
    for (int n = 0; n < 3; ++n)
        statements.push_back(rare + ") VALUES (" + rareValues + ")");
    if (table.desk.serial)
        statements.push_back(into + quoted(table.searchField) + ", " + keyColumn(table) + ", " +
                             quoted(table.desk.serial) + ") VALUES ('Client 7', 'client 7', '" + kRareSerial +
                             "')");
    return statements;
}

// ---------------------------------------------------------------------------
// The floors: each measure's raw statements, on the file (0 or 1) that holds
// their table, with their parameters; each run, every row's columns copied out.

struct Statement {
    // On SQLite this selects one of the two files; RawPostgres ignores it, because one schema
    // holds both files' tables.
    int file = 0;
    std::string sql; // `?` for a parameter, numbered for the engine
    std::vector<std::string> params;
};

// The columns a dossier reads of a register, its key first.
std::string dossierColumns(const TableDef& table)
{
    // The key comes first, null roles are skipped, and the set keeps a column shared by several
    // roles from being selected twice.
    std::string list = "id";
    std::set<std::string> seen;
    const DeskFields& d = table.desk;
    for (const char* field :
         {table.searchField, table.openedField, table.openItemsField, d.equipment, d.serial, d.address,
          d.town, d.phone, d.fax, d.contract, d.contractStart, d.contractEnd})
        if (field && seen.insert(field).second)
            list += ", " + quoted(field);
    return list;
}

// The first screen of a dossier: the prefix range on each register's folded
// name, in name order as the list reads it. `ordered` turns the key column
// into what the range compares (PostgreSQL: code point order).
std::vector<Statement> dossierFloor(const std::string& collate)
{
    // The bounds "eloise" and "eloisf" form a half-open range that holds exactly the keys
    // beginning with "eloise", because the last letter is raised by one. The collate suffix is
    // added to every mention of the key, so the comparison and the ORDER BY use the same order.
    // LIMIT 200 caps the screen.
    std::vector<Statement> statements;
    for (const TableDef* table : registers()) {
        const std::string key = keyColumn(*table) + collate;
        statements.push_back({fileOf(*table),
                              "SELECT " + dossierColumns(*table) + " FROM " + quoted(table->name) +
                                  " WHERE " + key + " >= ? AND " + key + " < ? ORDER BY " + key +
                                  ", id LIMIT 200",
                              {"eloise", "eloisf"}});
    }
    return statements;
}

// A machine's story: one equality on the folded serial per register that
// keeps one; with the equipment texts, the folded text of the others matched.
std::vector<Statement> storyFloor(bool equipmentText)
{
    // The serial is folded once. Registers with a serial column get an equality test on the folded
    // column expression, those without get a LIKE on the equipment text wrapped in "%" when
    // equipmentText is set, and the rest are skipped.
    std::vector<Statement> statements;
    const std::string folded = foldSerial(QString::fromUtf8(kRareSerial)).toStdString();
    for (const TableDef* table : registers()) {
        const char* field = table->desk.serial ? table->desk.serial
                            : equipmentText    ? table->desk.equipment
                                               : nullptr;
        if (!field)
            continue;
        const std::string key = serialKeyExpression(QString::fromUtf8(quoted(field).c_str())).toStdString();
        statements.push_back({fileOf(*table),
                              "SELECT " + dossierColumns(*table) + " FROM " + quoted(table->name) +
                                  " WHERE " + key + (table->desk.serial ? " = ?" : " LIKE ? ESCAPE '!'") +
                                  " ORDER BY id",
                              {table->desk.serial ? folded : "%" + folded + "%"}});
    }
    return statements;
}

// "À relancer": the open cases of each chased register through its
// open-items index, with the fields the list shows.
std::vector<Statement> chaseFloor()
{
    // Only registers with a chaseFrom field are read; the others contribute no statement.
    std::vector<Statement> statements;
    for (const TableDef* table : registers()) {
        const DeskFields& d = table->desk;
        if (!d.chaseFrom)
            continue;
        std::string list = "id";
        for (const char* field : {table->searchField, d.chaseFrom, d.equipment, d.phone, d.address, d.town})
            if (field)
                list += ", " + quoted(field);
        statements.push_back({fileOf(*table),
                              "SELECT " + list + " FROM " + quoted(table->name) + " WHERE " +
                                  quoted(table->openItemsField) + " IS NULL ORDER BY id",
                              {}});
    }
    return statements;
}

// `sql` with its `?` numbered as `mark` numbers them ("?1", "$1").
std::string numbered(const std::string& sql, const char* mark)
{
    // Each '?' is numbered in order: "k >= ? AND k < ?" with "$" becomes "k >= $1 AND k < $2", and
    // with "?" it becomes "?1" and "?2".
    std::string out;
    int n = 0;
    for (const char c : sql)
        out += c == '?' ? mark + std::to_string(++n) : std::string(1, c);
    return out;
}

class RawSqlite {
public:
    // Both files are opened read-only through a URI. The absolute path is percent-encoded except
    // for '/', so characters such as spaces cannot break the URI. Every statement is prepared
    // here, once, so run() times only binding, stepping and copying.
    RawSqlite(const std::array<QString, 2>& paths, const std::vector<Statement>& statements)
    {
        for (size_t f = 0; f < paths.size(); ++f) {
            const QByteArray uri =
                "file:" + QUrl::toPercentEncoding(QFileInfo(paths[f]).absoluteFilePath(), "/") + "?mode=ro";
            if (sqlite3_open_v2(uri.constData(), &m_db[f], SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
                SQLITE_OK)
                std::abort();
        }
        for (const Statement& s : statements) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(m_db[size_t(s.file)], numbered(s.sql, "?").c_str(), -1, &stmt, nullptr) !=
                SQLITE_OK) {
                std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(m_db[size_t(s.file)]));
                std::abort();
            }
            m_statements.push_back({stmt, s.params});
        }
    }
    ~RawSqlite()
    {
        for (const auto& [stmt, _] : m_statements)
            sqlite3_finalize(stmt);
        for (sqlite3* db : m_db)
            sqlite3_close(db);
    }
    // Every statement run; the rows read.
    int run()
    {
        int rows = 0;
        for (const auto& [stmt, params] : m_statements) {
            for (size_t i = 0; i < params.size(); ++i)
                sqlite3_bind_text(stmt, int(i + 1), params[i].c_str(), -1, SQLITE_STATIC);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                ++rows;
                // Every cell is copied into m_cell, so the floor pays for reading each column, as
                // the readers do; a NULL is copied as an empty string.
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    const unsigned char* text = sqlite3_column_text(stmt, i);
                    m_cell.assign(text ? reinterpret_cast<const char*>(text) : "");
                }
            }
            // Resetting lets the next run() execute the same prepared statement again.
            sqlite3_reset(stmt);
        }
        return rows;
    }

private:
    std::array<sqlite3*, 2> m_db{};
    std::vector<std::pair<sqlite3_stmt*, std::vector<std::string>>> m_statements;
    std::string m_cell;
};

#ifdef ORVANE_BENCH_PG
// This stays empty when ORVANE_TEST_PG is unset, and then main registers no PostgreSQL benchmark.
QString g_server;

// Both files' tables in one schema, as a server keeps them.
QString schemaName(qint64 rows)
{
    // For example, benchdesk_100000 for the smaller registers, so each size has its own schema.
    return QStringLiteral("benchdesk_%1").arg(rows);
}

[[noreturn]] void pgFail(const char* message)
{
    std::fprintf(stderr, "libpq: %s\n", message);
    std::abort();
}

// The statements are prepared on the server under the names "0", "1" and so on, which equal their
// index in m_statements; run() executes them by that index.
class RawPostgres {
public:
    RawPostgres(qint64 rows, const std::vector<Statement>& statements)
        : m_conn(PQconnectdb(Bench::rawSchemaAddress(g_server, schemaName(rows)).c_str()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK)
            pgFail(PQerrorMessage(m_conn));
        for (const Statement& s : statements) {
            const std::string name = std::to_string(m_statements.size());
            PGresult* result = PQprepare(m_conn, name.c_str(), numbered(s.sql, "$").c_str(), 0, nullptr);
            if (PQresultStatus(result) != PGRES_COMMAND_OK)
                pgFail(PQresultErrorMessage(result));
            PQclear(result);
            m_statements.push_back(s.params);
        }
    }
    ~RawPostgres() { PQfinish(m_conn); }
    int run()
    {
        int rows = 0;
        for (size_t s = 0; s < m_statements.size(); ++s) {
            std::vector<const char*> params;
            for (const std::string& p : m_statements[s])
                params.push_back(p.c_str());
            PGresult* result = PQexecPrepared(m_conn, std::to_string(s).c_str(), int(params.size()),
                                              params.data(), nullptr, nullptr, 0);
            if (PQresultStatus(result) != PGRES_TUPLES_OK)
                pgFail(PQresultErrorMessage(result));
            const int n = PQntuples(result);
            // Every cell of the result is copied, as RawSqlite does, so both floors do the same
            // work per row.
            for (int r = 0; r < n; ++r)
                for (int i = 0; i < PQnfields(result); ++i)
                    m_cell.assign(PQgetvalue(result, r, i));
            PQclear(result);
            rows += n;
        }
        return rows;
    }

private:
    PGconn* m_conn;
    std::vector<std::vector<std::string>> m_statements;
    std::string m_cell;
};
#endif

// ---------------------------------------------------------------------------
// The registers: both databases made by the administrators' tool (create),
// then filled by one INSERT ... SELECT per table.

QTemporaryDir* g_dir = nullptr;

// paths is filled only for SQLite; on a server both locations hold the same address.
struct Made {
    std::array<QString, 2> paths; // SQLite: the first and second files
    std::array<Location, 2> locations;
};
// The cache is keyed "file/<rows>" or "server/<rows>", so each size is built once even though
// every benchmark of that size calls make. References into a std::map stay valid as entries are
// added.
std::map<std::string, Made> g_made;

// The administrators' tool creates the file or schema; any non-zero exit aborts the bench.
void createWith(const QString& address, const char* file)
{
    if (QProcess::execute(QStringLiteral(ORVANE_DB_TOOL),
                          {QStringLiteral("create"), QLatin1String(file), address}) != 0)
        std::abort();
}

const Made& fileRegisters(qint64 rows)
{
    const std::string id = "file/" + std::to_string(rows);
    if (auto it = g_made.find(id); it != g_made.end())
        return it->second;
    Made made;
    const char* const files[] = {"first", "second"};
    sqlite3* db[2] = {};
    for (int f = 0; f < 2; ++f) {
        made.paths[size_t(f)] = g_dir->filePath(QStringLiteral("desk-%1-%2.db").arg(rows).arg(f + 1));
        createWith(made.paths[size_t(f)], files[f]);
        made.locations[size_t(f)] = Location::file(made.paths[size_t(f)]);
        if (sqlite3_open(QFile::encodeName(made.paths[size_t(f)]).constData(), &db[f]) != SQLITE_OK)
            std::abort();
        // A negative cache_size is in KiB, here 256 MiB of page cache, used only by this filling
        // connection.
        sqlite3_exec(db[f], "PRAGMA cache_size = -262144", nullptr, nullptr, nullptr);
    }
    for (const TableDef* table : registers())
        for (const std::string& sql : fillStatements(*table, kSqliteRows, rows))
            if (sqlite3_exec(db[fileOf(*table)], sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db[fileOf(*table)]));
                std::abort();
            }
    // The filling connections are closed before the benchmarks open the files themselves.
    for (sqlite3* d : db)
        sqlite3_close(d);
    return g_made[id] = made;
}

#ifdef ORVANE_BENCH_PG
// The tool is run twice on one address, putting both files' tables in one schema. ANALYZE follows
// each table's fill, so the planner has statistics before either our reader or the floor runs.
const Made& serverRegisters(qint64 rows)
{
    const std::string id = "server/" + std::to_string(rows);
    if (auto it = g_made.find(id); it != g_made.end())
        return it->second;
    const QString address = Bench::schemaAddress(g_server, schemaName(rows));
    createWith(address, "first");
    createWith(address, "second");
    PGconn* conn = PQconnectdb(Bench::rawSchemaAddress(g_server, schemaName(rows)).c_str());
    if (PQstatus(conn) != CONNECTION_OK)
        pgFail(PQerrorMessage(conn));
    std::vector<std::string> statements;
    for (const TableDef* table : registers()) {
        for (std::string& sql : fillStatements(*table, kPostgresRows, rows))
            statements.push_back(std::move(sql));
        statements.push_back("ANALYZE " + quoted(table->name));
    }
    for (const std::string& sql : statements) {
        PGresult* result = PQexec(conn, sql.c_str());
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            pgFail(PQresultErrorMessage(result));
        PQclear(result);
    }
    PQfinish(conn);
    Made made;
    made.locations = {Location::fromSetting(address), Location::fromSetting(address)};
    return g_made[id] = made;
}
#endif

// ---------------------------------------------------------------------------
// The measures.

using MakeRegisters = const Made& (*)(qint64);

std::vector<DossierSource> dossierSources(const Made& made)
{
    std::vector<DossierSource> sources;
    for (const TableDef* table : registers())
        sources.push_back({table, made.locations[size_t(fileOf(*table))]});
    return sources;
}

// The reader is built once, outside the timing. Each iteration times seek followed by
// readStartingWith, and the rows counter keeps the last iteration's count.
void oursDossier(benchmark::State& state, const Made& made)
{
    DossierReader reader(dossierSources(made), kOverdueDays, kToday);
    int rows = 0;
    for (auto _ : state) {
        reader.seek(QStringLiteral("ÉLOÏSE"));
        rows = reader.readStartingWith();
    }
    if (!reader.failures().isEmpty())
        state.SkipWithError(reader.failures().join(u'\n').toStdString().c_str());
    state.counters["rows"] = double(rows);
}

// The story is replaced on every iteration; only the last one's failures and record count are
// reported.
void oursStory(benchmark::State& state, const Made& made, bool equipmentText)
{
    // As the window reads: one reader, its connections kept from one search to the next.
    MachineStoryReader reader(dossierSources(made));
    MachineStory story;
    for (auto _ : state)
        story = reader.read(QStringLiteral("xr7701"), kOverdueDays, kToday, equipmentText);
    if (!story.failures.isEmpty())
        state.SkipWithError(story.failures.join(u'\n').toStdString().c_str());
    state.counters["rows"] = double(story.records.size());
}

// As the window gives them: every register that is chased or keeps telephones,
// each with its default days.
void oursChase(benchmark::State& state, const Made& made)
{
    // A register without a default gets 0, and so does a default whose text is not a number, since
    // toInt() returns 0 then.
    std::vector<ChaseSource> sources;
    for (const TableDef* table : registers())
        sources.push_back(
            {table, made.locations[size_t(fileOf(*table))],
             table->desk.chaseDaysDefault ? QString::fromLatin1(table->desk.chaseDaysDefault).toInt() : 0});
    ChaseReport report;
    for (auto _ : state)
        report = findChases(sources, kToday);
    if (!report.failures.isEmpty())
        state.SkipWithError(report.failures.join(u'\n').toStdString().c_str());
    state.counters["rows"] = double(report.due.size() + report.undated.size());
}

template <typename Raw>
void rawMeasure(benchmark::State& state, Raw& raw)
{
    int rows = 0;
    for (auto _ : state)
        rows = raw.run();
    state.counters["rows"] = double(rows);
}

// goal is only printed beside the ratio. floor receives the collate suffix, which only
// dossierFloor uses; the lambdas below drop it.
struct Measure {
    const char* name;
    const char* label; // in the table
    const char* goal;
    void (*ours)(benchmark::State&, const Made&);
    std::vector<Statement> (*floor)(const std::string& collate);
};

const Measure kMeasures[] = {
    {"Dossier", "dossier, first screen", "50 ms", oursDossier, dossierFloor},
    {"Story", "machine story, indexed", "50 ms",
     [](benchmark::State& s, const Made& m) { oursStory(s, m, false); },
     [](const std::string&) { return storyFloor(false); }},
    {"StoryEquipment", "machine story, with texts", "-",
     [](benchmark::State& s, const Made& m) { oursStory(s, m, true); },
     [](const std::string&) { return storyFloor(true); }},
    {"Chase", "À relancer", "200 ms", oursChase, [](const std::string&) { return chaseFloor(); }},
};

// This runs a single iteration and only reads the process peak. Benchmarks run in registration
// order, so PeakMemory/100000 follows every 10^5 benchmark, while the 10^6 value also includes
// everything that ran before it.
void peakMemory(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
    state.counters["peak_rss_MB"] = Bench::peakMemoryMB();
}

// make is called inside each benchmark before its timed loop, so the registers are built the first
// time a benchmark of that size runs and are never timed. &m refers into the static kMeasures
// array, so it outlives every run.
void registerEngine(const char* engine, qint64 rows, MakeRegisters make)
{
    const bool server = std::string(engine) != "SQLite";
    for (const Measure& m : kMeasures) {
        const std::string tail = std::string(m.name) + "/" + engine + "/" + std::to_string(rows);
        benchmark::RegisterBenchmark(("Ours/" + tail).c_str(), [make, rows, &m](benchmark::State& s) {
            m.ours(s, make(rows));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Floor/" + tail).c_str(), [make, rows, &m,
                                                                 server](benchmark::State& s) {
            const Made& made = make(rows);
#ifdef ORVANE_BENCH_PG
            if (server) {
                // COLLATE "C" compares bytes, the code point order the comment on dossierFloor
                // names. SQLite's default BINARY order needs no suffix.
                RawPostgres raw(rows, m.floor(" COLLATE \"C\""));
                rawMeasure(s, raw);
                return;
            }
#endif
            (void)server;
            // The raw connection and its prepared statements are made per benchmark, outside the
            // timed loop.
            RawSqlite raw(made.paths, m.floor(""));
            rawMeasure(s, raw);
        })->Unit(benchmark::kMillisecond);
    }
}

void printRatios(const Bench::RatioReporter& measured)
{
    std::printf("\n%-27s %-10s %8s %11s %11s %8s %7s %7s\n", "measure", "engine", "rows", "ours ms",
                "floor ms", "ratio", "goal", "rows");
    for (const Measure& m : kMeasures)
        for (const char* engine : {"SQLite", "PostgreSQL"})
            for (const char* rows : {"100000", "1000000"}) {
                const std::string tail = std::string(m.name) + "/" + engine + "/" + rows;
                // Rows missing either measure are left out, including failed runs and PostgreSQL
                // when it was not set. An ours time of 12 ms against a floor of 4 ms prints 3.00x.
                if (!measured.has("Ours/" + tail, "Floor/" + tail))
                    continue;
                const Bench::Measure& ours = measured["Ours/" + tail];
                const Bench::Measure& floor = measured["Floor/" + tail];
                std::printf("%-27s %-10s %8s %11.2f %11.2f %7.2fx %7s %7.0f\n", m.label, engine, rows,
                            ours.realMs(), floor.realMs(), ours.real / floor.real, m.goal,
                            ours.counters.at("rows"));
            }
    // Only the PeakMemory runs carry this counter, so these lines come after the table, in run
    // order.
    for (const std::string& name : measured.names())
        if (const auto& counters = measured[name].counters; counters.count("peak_rss_MB"))
            std::printf("%-24s %8.1f MB\n", name.c_str(), counters.at("peak_rss_MB"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The temporary directory lives until main returns, so the SQLite files outlast every
    // benchmark and are removed afterwards.
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
#ifdef ORVANE_BENCH_PG
    g_server = qEnvironmentVariable("ORVANE_TEST_PG");
#endif
    for (const qint64 rows : {qint64(100000), qint64(1000000)}) {
        registerEngine("SQLite", rows, fileRegisters);
#ifdef ORVANE_BENCH_PG
        if (!g_server.isEmpty())
            registerEngine("PostgreSQL", rows, serverRegisters);
#endif
        benchmark::RegisterBenchmark(("PeakMemory/" + std::to_string(rows)).c_str(), peakMemory)
            ->Iterations(1);
    }
    // After the usual console table, the reporter calls printRatios once all runs are done.
    Bench::RatioReporter reporter(printRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
