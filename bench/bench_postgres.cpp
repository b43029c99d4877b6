// The record source on PostgreSQL (loopback) beside raw libpq prepared
// statements doing the same work, on returns tables of 10^3, 10^5 and 10^6
// rows, each pair printed with its ratio; then the desk load test: 1, 10 and
// 50 desks (threads, each with its own record source and connection) doing
// 90% moves and searches and 10% saves for a fixed time, with operations per
// second and p50/p99 latency per operation. The server is named by
// ORVANE_TEST_PG (scripts/bench starts a throw-away one).
#include "data/RecordSource.h"
#include "data/Schema.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

using namespace Orvane;

namespace {

const char* const kTable = "orvane2001";

QString g_server;

// The address of the schema holding the register of `rows` rows.
QString addressOf(qint64 rows)
{
    return g_server + (g_server.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
           QStringLiteral("schema=bench_%1").arg(rows);
}

// The same for libpq, which takes the search path as a server option.
std::string rawAddressOf(qint64 rows)
{
    return (g_server + (g_server.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
            QStringLiteral("options=-csearch_path%3Dbench_%1").arg(rows))
        .toStdString();
}

// ---------------------------------------------------------------------------
// Raw libpq: the statements the record source runs, without it.

class Raw {
public:
    explicit Raw(qint64 rows)
        : m_conn(PQconnectdb(rawAddressOf(rows).c_str()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(m_conn));
            std::abort();
        }
    }
    ~Raw() { PQfinish(m_conn); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    // Prepares `sql` once under `name`, as the record source keeps its statements.
    void prepare(const char* name, const std::string& sql)
    {
        PGresult* result = PQprepare(m_conn, name, sql.c_str(), 0, nullptr);
        check(result, PGRES_COMMAND_OK);
    }
    // Runs a prepared statement; copies the first row's columns out, as a move shows a record.
    bool run(const char* name, std::vector<std::string> params, std::vector<std::string>& row)
    {
        std::vector<const char*> values;
        for (const std::string& p : params)
            values.push_back(p.c_str());
        return read(PQexecPrepared(m_conn, name, int(values.size()), values.data(), nullptr, nullptr, 0),
                    row);
    }
    // Prepared for one use (unnamed statement), as a new search is.
    bool once(const std::string& sql, const char* param, std::vector<std::string>& row)
    {
        return read(PQexecParams(m_conn, sql.c_str(), param ? 1 : 0, nullptr, &param, nullptr, nullptr, 0),
                    row);
    }

private:
    bool read(PGresult* result, std::vector<std::string>& row)
    {
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "libpq: %s\n", PQresultErrorMessage(result));
            std::abort();
        }
        const bool found = PQntuples(result) > 0;
        if (found) {
            row.resize(size_t(PQnfields(result)));
            for (int i = 0; i < PQnfields(result); ++i)
                row[size_t(i)].assign(PQgetvalue(result, 0, i));
        }
        PQclear(result);
        return found;
    }
    void check(PGresult* result, ExecStatusType wanted)
    {
        if (PQresultStatus(result) != wanted) {
            std::fprintf(stderr, "libpq: %s\n", PQresultErrorMessage(result));
            std::abort();
        }
        PQclear(result);
    }

    PGconn* m_conn;
};

std::string columns()
{
    std::string list = "id";
    for (const FieldDef& f : findTable(QString::fromLatin1(kTable))->fields)
        list += std::string(", \"") + f.name + "\"";
    return list;
}

const std::string kSelect = "SELECT " + columns() + " FROM orvane2001";

// ---------------------------------------------------------------------------
// The registers: tables made by the administrators' tool, rows by one
// INSERT ... SELECT over generate_series (a million single inserts would take minutes).

void makeRegister(qint64 rows)
{
    const QString tool = QStringLiteral(ORVANE_DB_TOOL);
    if (QProcess::execute(tool, {QStringLiteral("create"), QStringLiteral("first"), addressOf(rows)}) != 0)
        std::abort();
    PGconn* conn = PQconnectdb(rawAddressOf(rows).c_str());
    const std::string fill = "INSERT INTO orvane2001 (client, nomauteur, motif, materiel, dateretourclient) "
                             "SELECT 'Client ' || (g % 1000), 'bench', 'Panne ' || g, 'Imprimante', "
                             "CASE WHEN g % 4 = 0 THEN NULL ELSE '02/03/2023' END FROM generate_series(1, " +
                             std::to_string(rows) + ") AS g; ANALYZE orvane2001";
    PGresult* result = PQexec(conn, fill.c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "cannot fill: %s\n", PQresultErrorMessage(result));
        std::abort();
    }
    PQclear(result);
    PQfinish(conn);
}

std::unique_ptr<RecordSource> openSource(qint64 rows,
                                         const Query& query = Query::whole(QLatin1String(kTable)))
{
    auto source = std::make_unique<RecordSource>();
    source->setDatabaseName(addressOf(rows));
    source->setQuery(query);
    if (!source->open()) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(source->lastErrorText()));
        std::abort();
    }
    return source;
}

void check(bool ok, benchmark::State& state)
{
    if (!ok)
        state.SkipWithError("operation failed");
}

const Query kSearch{QLatin1String(kTable),
                    Filter::equals(QStringLiteral("client"), QStringLiteral("Client 500"))};
const Query kOpenItems{QLatin1String(kTable), Filter::isNull(QStringLiteral("dateretourclient"))};

// ---------------------------------------------------------------------------
// The operations, each as the record source and as raw statements.

void rsOpenFirst(benchmark::State& state, qint64 rows)
{
    for (auto _ : state) {
        RecordSource source;
        source.setDatabaseName(addressOf(rows));
        source.setQuery(Query::whole(QLatin1String(kTable)));
        check(bool(source.open()), state);
    }
}

void rawOpenFirst(benchmark::State& state, qint64 rows)
{
    std::vector<std::string> row;
    for (auto _ : state) {
        Raw raw(rows);
        raw.prepare("first", kSelect + " ORDER BY id LIMIT 1");
        check(raw.run("first", {}, row), state);
    }
}

void rsMove(benchmark::State& state, qint64 rows, bool forward)
{
    auto source = openSource(rows);
    if (!forward)
        source->moveLast();
    for (auto _ : state) {
        if (forward ? !source->moveNext() || source->isAfterLast()
                    : !source->movePrevious() || source->isBeforeFirst())
            forward ? source->moveFirst() : source->moveLast();
    }
}

void rawMove(benchmark::State& state, qint64 rows, bool forward)
{
    Raw raw(rows);
    std::vector<std::string> row;
    raw.prepare("end", kSelect + (forward ? " ORDER BY id LIMIT 1" : " ORDER BY id DESC LIMIT 1"));
    raw.prepare("step", kSelect + (forward ? " WHERE id > $1 ORDER BY id LIMIT 1"
                                           : " WHERE id < $1 ORDER BY id DESC LIMIT 1"));
    raw.run("end", {}, row);
    for (auto _ : state)
        if (!raw.run("step", {row[0]}, row))
            raw.run("end", {}, row);
}

void rsMoveNext(benchmark::State& state, qint64 rows)
{
    rsMove(state, rows, true);
}
void rawMoveNext(benchmark::State& state, qint64 rows)
{
    rawMove(state, rows, true);
}
void rsMovePrevious(benchmark::State& state, qint64 rows)
{
    rsMove(state, rows, false);
}
void rawMovePrevious(benchmark::State& state, qint64 rows)
{
    rawMove(state, rows, false);
}

void rsMoveLast(benchmark::State& state, qint64 rows)
{
    auto source = openSource(rows);
    for (auto _ : state)
        check(bool(source->moveLast()), state);
}

void rawMoveLast(benchmark::State& state, qint64 rows)
{
    Raw raw(rows);
    std::vector<std::string> row;
    raw.prepare("last", kSelect + " ORDER BY id DESC LIMIT 1");
    for (auto _ : state)
        check(raw.run("last", {}, row), state);
}

void rsRefresh(benchmark::State& state, qint64 rows, const Query& query)
{
    auto source = openSource(rows);
    for (auto _ : state) {
        source->setQuery(query);
        check(bool(source->refresh()) && source->hasCurrent(), state);
    }
}

void rsSearch(benchmark::State& state, qint64 rows)
{
    rsRefresh(state, rows, kSearch);
}
void rawSearch(benchmark::State& state, qint64 rows)
{
    Raw raw(rows);
    std::vector<std::string> row;
    for (auto _ : state)
        check(raw.once(kSelect + " WHERE \"client\" = $1 ORDER BY id LIMIT 1", "Client 500", row), state);
}
void rsOpenItems(benchmark::State& state, qint64 rows)
{
    rsRefresh(state, rows, kOpenItems);
}
void rawOpenItems(benchmark::State& state, qint64 rows)
{
    Raw raw(rows);
    std::vector<std::string> row;
    for (auto _ : state)
        check(raw.once(kSelect + " WHERE \"dateretourclient\" IS NULL ORDER BY id LIMIT 1", nullptr, row),
              state);
}

void rsUpdate(benchmark::State& state, qint64 rows)
{
    auto source = openSource(rows);
    source->moveLast();
    qint64 n = 0;
    for (auto _ : state) {
        source->setValue(QStringLiteral("motif"), QStringLiteral("Panne %1").arg(++n));
        check(bool(source->updateRecord()), state);
    }
}

void rawUpdate(benchmark::State& state, qint64 rows)
{
    Raw raw(rows);
    std::vector<std::string> row;
    raw.prepare("last", kSelect + " ORDER BY id DESC LIMIT 1");
    raw.run("last", {}, row);
    const std::string id = row[0];
    raw.prepare("update", "UPDATE orvane2001 SET \"motif\" = $1 WHERE id = $2");
    qint64 n = 0;
    for (auto _ : state)
        raw.run("update", {"Panne " + std::to_string(++n), id}, row);
}

void rsAddNew(benchmark::State& state, qint64 rows)
{
    auto source = openSource(rows);
    for (auto _ : state) {
        source->addNew();
        source->setValue(QStringLiteral("client"), QStringLiteral("Nouveau client"));
        source->setValue(QStringLiteral("nomauteur"), QStringLiteral("bench"));
        check(bool(source->updateRecord()), state);
    }
}

void rawAddNew(benchmark::State& state, qint64 rows)
{
    Raw raw(rows);
    std::vector<std::string> row;
    raw.prepare("insert", "INSERT INTO orvane2001 (\"client\", \"nomauteur\") VALUES ($1, $2) RETURNING id");
    for (auto _ : state)
        check(raw.run("insert", {"Nouveau client", "bench"}, row), state);
}

struct Operation {
    const char* name;
    void (*recordSource)(benchmark::State&, qint64);
    void (*raw)(benchmark::State&, qint64);
    bool write;
};

const Operation kOperations[] = {
    {"OpenFirst", rsOpenFirst, rawOpenFirst, false},
    {"MoveNext", rsMoveNext, rawMoveNext, false},
    {"MovePrevious", rsMovePrevious, rawMovePrevious, false},
    {"MoveLast", rsMoveLast, rawMoveLast, false},
    {"Search", rsSearch, rawSearch, false},
    {"OpenItems", rsOpenItems, rawOpenItems, false},
    {"UpdateRecord", rsUpdate, rawUpdate, true},
    {"AddNewUpdate", rsAddNew, rawAddNew, true},
};

// Prints, after the usual report, one line per operation and size with the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n| operation | rows | RecordSource (us) | raw libpq (us) | ratio "
                    "|\n|---|---:|---:|---:|---:|\n");
        for (const Operation& op : kOperations) {
            for (const char* rows : {"1000", "100000", "1000000"}) {
                const std::string rs = std::string("PG-RS/") + op.name + "/" + rows;
                const std::string raw = std::string("PG-Raw/") + op.name + "/" + rows;
                if (m_times.count(rs) && m_times.count(raw))
                    std::printf("| %s | %s | %.1f | %.1f | %.2fx |\n", op.name, rows, m_times[rs],
                                m_times[raw], m_times[rs] / m_times[raw]);
            }
        }
    }

private:
    std::map<std::string, double> m_times;
};

// ---------------------------------------------------------------------------
// The desk load test.

enum Kind { Next, Previous, Search, Save, KindCount };
const char* const kKindNames[KindCount] = {"move next", "move previous", "search", "save"};

struct Latencies {
    std::vector<double> ms[KindCount];
    long failures = 0;
};

// One desk: its own record source and connection, a realistic mix until `stop`.
void desk(qint64 rows, unsigned seed, const std::atomic<bool>& stop, Latencies& out)
{
    std::mt19937 random(seed);
    auto source = openSource(rows);
    source->setBookmark(Bookmark{qint64(random() % quint64(rows)) + 1});
    qint64 n = 0;
    while (!stop.load()) {
        const unsigned draw = random() % 100;
        const Kind kind = draw < 45 ? Next : draw < 70 ? Previous : draw < 90 ? Search : Save;
        const auto start = std::chrono::steady_clock::now();
        Status done;
        switch (kind) {
        case Next: done = source->moveNext(); break;
        case Previous: done = source->movePrevious(); break;
        case Search:
            source->setQuery(Query{
                QLatin1String(kTable),
                Filter::equals(QStringLiteral("client"), QStringLiteral("Client %1").arg(random() % 1000))});
            done = source->refresh();
            break;
        case Save:
            if (!source->hasCurrent())
                source->moveFirst();
            source->setValue(QStringLiteral("motif"), QStringLiteral("Desk %1 save %2").arg(seed).arg(++n));
            done = source->updateRecord();
            break;
        case KindCount: break;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        out.ms[kind].push_back(took.count());
        // An end reached or an empty search: start over on the whole register.
        if (!done || source->isAfterLast() || source->isBeforeFirst()) {
            if (!done && done.error() != RecordError::PastEnd && done.error() != RecordError::EmptySet)
                ++out.failures;
            source->setQuery(Query::whole(QLatin1String(kTable)));
            source->refresh();
        }
    }
}

double percentile(std::vector<double>& values, double p)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(at), values.end());
    return values[at];
}

void loadTest(qint64 rows, int seconds)
{
    std::printf(
        "\nDesk load test: %lld rows, %d s per level, 45%% next, 25%% previous, 20%% search, 10%% save\n",
        rows, seconds);
    std::printf("| desks | operation | ops/s | p50 (ms) | p99 (ms) |\n|---:|---|---:|---:|---:|\n");
    for (const int desks : {1, 10, 50}) {
        std::vector<Latencies> results(static_cast<size_t>(desks));
        std::atomic<bool> stop{false};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < desks; ++i) {
            threads.emplace_back(
                QThread::create(desk, rows, unsigned(i + 1), std::cref(stop), std::ref(results[size_t(i)])));
            threads.back()->start();
        }
        QThread::sleep(unsigned(seconds));
        stop = true;
        for (auto& thread : threads)
            thread->wait();
        long failures = 0;
        double total = 0;
        for (int kind = 0; kind < KindCount; ++kind) {
            std::vector<double> all;
            for (Latencies& r : results)
                all.insert(all.end(), r.ms[kind].begin(), r.ms[kind].end());
            total += double(all.size());
            std::printf("| %d | %s | %.0f | %.2f | %.2f |\n", desks, kKindNames[kind],
                        double(all.size()) / seconds, percentile(all, 0.5), percentile(all, 0.99));
        }
        for (const Latencies& r : results)
            failures += r.failures;
        std::printf("| %d | all | %.0f | | | (%ld failed)\n", desks, total / seconds, failures);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_server = qEnvironmentVariable("ORVANE_TEST_PG");
    if (g_server.isEmpty()) {
        std::fprintf(stderr, "orvane-bench-pg: ORVANE_TEST_PG names no server (run it through "
                             "scripts/with-postgres, as scripts/bench does)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    const qint64 sizes[] = {1000, 100000, 1000000};
    for (const qint64 rows : sizes)
        makeRegister(rows);
    for (const qint64 rows : sizes) {
        for (const Operation& op : kOperations) {
            const std::string suffix = std::string(op.name) + "/" + std::to_string(rows);
            for (const auto& [prefix, run] :
                 {std::pair{"PG-RS/", op.recordSource}, std::pair{"PG-Raw/", op.raw}}) {
                auto* b = benchmark::RegisterBenchmark(
                    (prefix + suffix).c_str(), [run = run, rows](benchmark::State& s) { run(s, rows); });
                b->Unit(benchmark::kMicrosecond);
                if (op.write)
                    b->Iterations(500);
            }
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    loadTest(100000, qEnvironmentVariableIntValue("ORVANE_LOAD_SECONDS") > 0
                         ? qEnvironmentVariableIntValue("ORVANE_LOAD_SECONDS")
                         : 5);
    return 0;
}
