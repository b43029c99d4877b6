// The register list's first screen (RegisterReader::next after setFilter)
// beside the raw statements that read the same rows, on returns tables of
// 10^3, 10^5 and 10^6 rows: unfiltered, a rare prefix (3 rows), a common
// prefix (11% of the rows), and a text found nowhere (the names that start
// with it, then every key read for those that contain it). SQLite through the
// sqlite3 C API; with ORVANE_TEST_PG set, PostgreSQL through libpq too. The
// floor also reads the common prefix in key order, the order the list does
// not use, to show why. Each pair is printed with the ratio reader / raw.
#include "BenchServer.h"
#include "RatioReporter.h"
#include "data/records/RegisterList.h"
#include "data/registers/RegisterTables.h"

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

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using namespace Orvane;

namespace {

// The returns table's definition, looked up on each call. The reader's field list and the raw
// statements' column list both come from it, so both sides read the same columns.
const TableDef& returnsTable()
{
    return *findTable(u"orvane2001");
}

// Field names in the table's definition order, given to RegisterReader as the columns it reads.
QStringList fieldNames()
{
    QStringList names;
    for (const FieldDef& f : returnsTable().fields)
        names << QLatin1String(f.name);
    return names;
}

// A few customers of their own among "Client 0" to "Client 999".
const char* const kRareName = "Éloïse Rarement";
// The client_key written with each rare customer. The RarePrefix range ["eloise", "eloisf") finds
// exactly these three rows.
const char* const kRareKey = "eloise rarement";

// The filters measured: the text typed, and the prefix range the floor reads.
struct Case {
    const char* name;
    const char* typed;
    const char* low;
    const char* high;
};
// Each `high` is `low` with its last character raised by one, so the half-open range holds every
// key that starts with `low`. For "client 5" that is "client 5", "client 50" to "client 59" and
// "client 500" to "client 599": 1 + 10 + 100 = 111 of the 1000 names, about 11%.
const Case kCases[] = {
    {"FirstScreen", "", nullptr, nullptr},
    {"RarePrefix", "ÉLOÏSE", "eloise", "eloisf"},
    {"CommonPrefix", "client 5", "client 5", "client 6"},
    {"NoMatch", "introuvable", "introuvable", "introuvablf"},
};

// Builds "id" followed by each field name in double quotes, so a table with fields a and b gives
// `id, "a", "b"`. The same text works as a select list in both SQLite and PostgreSQL.
std::string shownColumns()
{
    std::string list = "id";
    for (const FieldDef& f : returnsTable().fields)
        list += std::string(", \"") + f.name + "\"";
    return list;
}

// The raw statements of a case, `ordered` the key column as the range compares it.
struct RawStatements {
    // Declared in the order that RawSqlite and RawPostgres prepare them, so statement number 0 to
    // 3 picks window, prefix, prefixById, contains.
    std::string window, prefix, prefixById, contains;
};
// `first` and `second` are the engine's placeholder texts spliced into the SQL, not values. Each
// statement stops at 200 rows, one first screen. `prefix` orders by key then id; `prefixById`
// reads the same range in id order.
RawStatements rawStatements(const std::string& ordered, const std::string& contains, const char* first,
                            const char* second)
{
    const std::string select = "SELECT " + shownColumns() + " FROM orvane2001 WHERE ";
    // Half-open range: `ordered` >= first AND `ordered` < second.
    const std::string range = ordered + " >= " + first + " AND " + ordered + " < " + second;
    return {select + "id > 0 ORDER BY id LIMIT 200",
            select + range + " ORDER BY " + ordered + ", id LIMIT 200",
            select + range + " ORDER BY id LIMIT 200",
            select + "id > 0 AND " + contains + " ORDER BY id LIMIT 200"};
}

// ---------------------------------------------------------------------------
// The engines' floors: the statements run and every row's columns copied out.

class RawSqlite {
public:
    explicit RawSqlite(const QString& path)
    {
        // The path is made absolute and percent-encoded, keeping '/', because in a URI characters
        // such as '?' or '#' would otherwise end the file part.
        const QByteArray uri =
            "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + "?mode=ro";
        if (sqlite3_open_v2(uri.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
            SQLITE_OK)
            std::abort();
        // instr(...) > 1 matches keys that contain the text anywhere except at the start, so rows
        // the prefix read already found are not read again. ?1 serves as both the prefix's low
        // bound and the contained text.
        const RawStatements s = rawStatements("client_key", "instr(client_key, ?1) > 1", "?1", "?2");
        for (const std::string* sql : {&s.window, &s.prefix, &s.prefixById, &s.contains}) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(m_db, sql->c_str(), -1, &stmt, nullptr) != SQLITE_OK)
                std::abort();
            // Pushed in declaration order, so the vector index is the statement number that run
            // takes.
            m_statements.push_back(stmt);
        }
    }
    ~RawSqlite()
    {
        // Every statement is finalized before the connection is closed.
        for (sqlite3_stmt* stmt : m_statements)
            sqlite3_finalize(stmt);
        sqlite3_close(m_db);
    }
    // Statement 0 window, 1 prefix, 2 prefix by id, 3 contains; the rows read.
    int run(int statement, const std::vector<const char*>& params)
    {
        sqlite3_stmt* stmt = m_statements[size_t(statement)];
        for (size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(stmt, int(i + 1), params[i], -1, SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            // Every column is converted to text and copied into m_cell, so the floor pays for
            // copying values out as well as stepping. NULL becomes an empty string.
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                m_cell.assign(text ? reinterpret_cast<const char*>(text) : "");
            }
        }
        // Resetting lets the same prepared statement run again on the next iteration. Its bindings
        // stay until they are rebound.
        sqlite3_reset(stmt);
        return rows;
    }

private:
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
    std::string m_cell;
};

#ifdef ORVANE_BENCH_PG
// The server setting taken from ORVANE_TEST_PG. When it is empty, no PostgreSQL case is
// registered.
QString g_server;

// Each size has its own schema, e.g. benchlist_1000.
QString serverAddress(qint64 rows)
{
    return Bench::schemaAddress(g_server, QStringLiteral("benchlist_%1").arg(rows));
}

std::string rawServerAddress(qint64 rows)
{
    return Bench::rawSchemaAddress(g_server, QStringLiteral("benchlist_%1").arg(rows));
}

class RawPostgres {
public:
    explicit RawPostgres(qint64 rows)
        : m_conn(PQconnectdb(rawServerAddress(rows).c_str()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK)
            fail(PQerrorMessage(m_conn));
        const RawStatements s =
            rawStatements("client_key COLLATE \"C\"", "strpos(client_key, $1) > 1", "$1", "$2");
        int n = 0;
        for (const std::string* sql : {&s.window, &s.prefix, &s.prefixById, &s.contains}) {
            // Statements are named "0" to "3" in declaration order, the same numbers run receives.
            PGresult* result = PQprepare(m_conn, std::to_string(n++).c_str(), sql->c_str(), 0, nullptr);
            if (PQresultStatus(result) != PGRES_COMMAND_OK)
                fail(PQresultErrorMessage(result));
            PQclear(result);
        }
    }
    ~RawPostgres() { PQfinish(m_conn); }
    int run(int statement, const std::vector<const char*>& params)
    {
        // Parameters are sent as text (null lengths and formats), and results are asked for as
        // text (last argument 0).
        PGresult* result = PQexecPrepared(m_conn, std::to_string(statement).c_str(), int(params.size()),
                                          params.data(), nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK)
            fail(PQresultErrorMessage(result));
        const int rows = PQntuples(result);
        // Copies every cell, as RawSqlite::run does, so both floors do the same work per row.
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < PQnfields(result); ++i)
                m_cell.assign(PQgetvalue(result, r, i));
        PQclear(result);
        return rows;
    }

private:
    [[noreturn]] static void fail(const char* message)
    {
        std::fprintf(stderr, "libpq: %s\n", message);
        std::abort();
    }
    PGconn* m_conn;
    std::string m_cell;
};
#endif

// ---------------------------------------------------------------------------
// The registers: made by the administrators' tool (create, fill), the rare
// customers added with their folded key as the table store writes it.

QTemporaryDir* g_dir = nullptr;
// Maps "file/N" or "server/N" to the built register, so each size is built once even though every
// benchmark of that size asks for it.
std::map<std::string, Location> g_made;

Location fileRegister(qint64 rows)
{
    const std::string id = "file/" + std::to_string(rows);
    if (auto it = g_made.find(id); it != g_made.end())
        return it->second;
    const QString path = g_dir->filePath(QStringLiteral("returns-%1.db").arg(rows));
    const QString tool = QStringLiteral(ORVANE_DB_TOOL);
    // The tool's create and then fill; if either step fails, the run aborts.
    if (QProcess::execute(tool, {"create", "first", path}) != 0 ||
        QProcess::execute(tool, {"fill", path, "orvane2001", QString::number(rows)}) != 0)
        std::abort();
    sqlite3* db = nullptr;
    const std::string insert = std::string("INSERT INTO orvane2001 (client, client_key) VALUES ('") +
                               kRareName + "', '" + kRareKey + "')";
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        std::abort();
    // Three rows, which is the count the RarePrefix case should report.
    for (int i = 0; i < 3; ++i)
        if (sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    sqlite3_close(db);
    return g_made[id] = Location::file(path);
}

#ifdef ORVANE_BENCH_PG
// Rows by one INSERT ... SELECT (a million single inserts would take minutes), the names as fill makes them.
Location serverRegister(qint64 rows)
{
    const std::string id = "server/" + std::to_string(rows);
    if (auto it = g_made.find(id); it != g_made.end())
        return it->second;
    const QString tool = QStringLiteral(ORVANE_DB_TOOL);
    if (QProcess::execute(tool, {"create", "first", serverAddress(rows)}) != 0)
        std::abort();
    PGconn* conn = PQconnectdb(rawServerAddress(rows).c_str());
    // `i % 1000` gives 1000 distinct names, each on rows/1000 rows; for example, i = 1000 gives
    // "Client 0". client_key is lower-cased here, as fill writes it.
    const std::string fill = "INSERT INTO orvane2001 (client, client_key, motif, materiel, dateaccord) "
                             "SELECT 'Client ' || (i % 1000), 'client ' || (i % 1000), 'Bourrage papier "
                             "répété dans le bac ' || i, "
                             "'Imprimante ' || i, '12/03/2024' FROM generate_series(1, " +
                             std::to_string(rows) + ") AS i";
    const std::string rare = std::string("INSERT INTO orvane2001 (client, client_key) SELECT '") + kRareName +
                             "', '" + kRareKey + "' FROM generate_series(1, 3)";
    // ANALYZE runs after both inserts, so the planner has statistics on the new rows before any
    // measure runs.
    for (const std::string& sql : {fill, rare, std::string("ANALYZE orvane2001")}) {
        PGresult* result = PQexec(conn, sql.c_str());
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "libpq: %s\n", PQresultErrorMessage(result));
            std::abort();
        }
        PQclear(result);
    }
    PQfinish(conn);
    return g_made[id] = Location::fromSetting(serverAddress(rows));
}
#endif

// ---------------------------------------------------------------------------
// The measures.

void readerFirstScreen(benchmark::State& state, const Location& location, const Case& c)
{
    // The reader is built and opened once, outside the timed loop.
    RegisterReader reader(location, returnsTable(), fieldNames());
    if (!reader.open()) {
        state.SkipWithError(reader.errorText().toStdString().c_str());
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        // Inside the loop, each timed round sets the filter and then reads one screen; `rows`
        // keeps the last round's count.
        reader.setFilter(QString::fromUtf8(c.typed));
        rows = reader.next().size();
    }
    state.counters["rows"] = double(rows);
}

// The same rows read as the reader reads them: a window along the key; or
// the prefix range in key order, then (when it falls short) the contains read.
template <typename Raw>
void rawFirstScreen(benchmark::State& state, Raw& raw, const Case& c, bool byId)
{
    int rows = 0;
    for (auto _ : state) {
        if (!c.low) {
            // Unfiltered: statement 0, the window by id.
            rows = raw.run(0, {});
            continue;
        }
        // By id, only the range is read, with no contains fallback.
        rows = raw.run(byId ? 2 : 1, {c.low, c.high});
        // The contains read runs only when the prefix found nothing. For NoMatch, "introuvable"
        // first reads 0 rows by prefix, then searches every key. RarePrefix's 3 rows skip this
        // read.
        if (rows == 0 && !byId)
            rows = raw.run(3, {c.low});
    }
    state.counters["rows"] = double(rows);
}

// One line per case and size with the ratio.
void printRatios(const Bench::RatioReporter& measured)
{
    std::printf("\n%-7s %-16s %8s %14s %14s %7s %14s\n", "engine", "first screen", "rows", "reader us",
                "raw us", "ratio", "raw by id us");
    for (const char* engine : {"SQLite", "PostgreSQL"})
        for (const Case& c : kCases)
            for (const char* rows : {"1000", "100000", "1000000"}) {
                const std::string tail = std::string(engine) + "/" + c.name + "/" + rows;
                const std::string reader = "Reader/" + tail, raw = "Raw/" + tail, byId = "RawById/" + tail;
                // Pairs that were not run, such as PostgreSQL without a server or a filtered run,
                // print nothing.
                if (!measured.has(reader, raw))
                    continue;
                std::printf("%-7s %-16s %8s %14.1f %14.1f %6.2fx", engine, c.name, rows,
                            measured[reader].real, measured[raw].real,
                            measured[reader].real / measured[raw].real);
                // The by-id time is shown only for the prefix cases, the only ones registered with
                // it.
                if (measured.has(byId))
                    std::printf(" %14.1f", measured[byId].real);
                std::printf("\n");
            }
}

// Registers Reader and Raw for every case, plus RawById for RarePrefix and CommonPrefix. `make`
// runs inside each benchmark, so a register is built when a benchmark of its size first runs, not
// at registration. `c` is captured by reference, which holds because kCases lives for the whole
// program.
template <typename Raw, typename Make>
void registerEngine(const char* engine, qint64 rows, Make make)
{
    for (const Case& c : kCases) {
        const std::string tail = std::string(engine) + "/" + c.name + "/" + std::to_string(rows);
        benchmark::RegisterBenchmark(("Reader/" + tail).c_str(), [make, rows, &c](benchmark::State& s) {
            readerFirstScreen(s, make(rows), c);
        })->Unit(benchmark::kMicrosecond);
        for (const bool byId : {false, true}) {
            // FirstScreen has no range, and for NoMatch the by-id read would only repeat an empty
            // range.
            if (byId && (!c.low || std::string(c.name) == "NoMatch"))
                continue;
            benchmark::RegisterBenchmark(((byId ? "RawById/" : "Raw/") + tail).c_str(),
                                         [make, rows, &c, byId](benchmark::State& s) {
                                             const Location location = make(rows);
                                             // The SQLite floor opens the register's file; the
                                             // PostgreSQL floor connects to the schema named by
                                             // the row count.
                                             if constexpr (std::is_same_v<Raw, RawSqlite>) {
                                                 RawSqlite raw(location.filePath());
                                                 rawFirstScreen(s, raw, c, byId);
                                             } else {
                                                 Raw raw(rows);
                                                 rawFirstScreen(s, raw, c, byId);
                                             }
                                         })
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Holds the SQLite files and removes them when main returns. g_dir must be set before any
    // benchmark runs fileRegister.
    QTemporaryDir dir;
    g_dir = &dir;
    // Called before registering, so the library's own command-line flags are taken out of argv.
    benchmark::Initialize(&argc, argv);
    for (const qint64 rows : {qint64(1000), qint64(100000), qint64(1000000)})
        registerEngine<RawSqlite>("SQLite", rows, fileRegister);
#ifdef ORVANE_BENCH_PG
    g_server = qEnvironmentVariable("ORVANE_TEST_PG");
    // PostgreSQL cases are added only when a server is named.
    if (!g_server.isEmpty())
        for (const qint64 rows : {qint64(1000), qint64(100000), qint64(1000000)})
            registerEngine<RawPostgres>("PostgreSQL", rows, serverRegister);
#endif
    // After the runs, the reporter hands the collected times to printRatios.
    Bench::RatioReporter reporter(printRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
