// The record source on PostgreSQL (loopback) beside raw libpq prepared
// statements doing the same work, on returns tables of 10^3, 10^5 and 10^6
// rows, each pair printed with its ratio; then the desk load test: 1, 10 and
// 50 desks flat out, then 50 desks at a pace (threads, each with its own
// record source and connection) doing 90% moves and searches and 10% saves for
// a fixed time, with operations per second and p50/p99 latency per operation. The server is named by
// ORVANE_TEST_PG (scripts/bench starts a throw-away one).
#include "BenchServer.h"
#include "HistoryCost.h"
#include "data/records/RecordSource.h"
#include "data/registers/RegisterTables.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane;

namespace {

const char* const kTable = "orvane2001";

using Clock = std::chrono::steady_clock;

QString g_server;

// The address of the schema holding the register of `rows` rows, for us and for raw libpq.
QString addressOf(qint64 rows)
{
    return Bench::schemaAddress(g_server, QStringLiteral("bench_%1").arg(rows));
}

std::string rawAddressOf(qint64 rows)
{
    return Bench::rawSchemaAddress(g_server, QStringLiteral("bench_%1").arg(rows));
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
    // The folded name too, as the program writes it (lower() folds these ASCII
    // names alike): a register without it would be completed by the first
    // record source that opens it, a million updates in the middle of the
    // measures and a vacuum running under the ones after.
    const std::string fill =
        "INSERT INTO orvane2001 (client, client_key, nomauteur, motif, materiel, dateretourclient) "
        "SELECT 'Client ' || (g % 1000), 'client ' || (g % 1000), 'bench', 'Panne ' || g, 'Imprimante', "
        "CASE WHEN g % 4 = 0 THEN NULL ELSE '02/03/2023' END FROM generate_series(1, " +
        std::to_string(rows) + ") AS g";
    for (const std::string& statement : {fill, std::string("VACUUM ANALYZE orvane2001")}) {
        PGresult* result = PQexec(conn, statement.c_str());
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "cannot fill: %s\n", PQresultErrorMessage(result));
            std::abort();
        }
        PQclear(result);
    }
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

// The record source's work: the update guarded by the value read (a field
// another desk changed meanwhile keeps that desk's value), then the row read
// back to see which fields took.
void rawUpdate(benchmark::State& state, qint64 rows)
{
    Raw raw(rows);
    std::vector<std::string> row;
    raw.prepare("last", kSelect + " ORDER BY id DESC LIMIT 1");
    raw.run("last", {}, row);
    const std::string id = row[0];
    raw.prepare("update",
                "UPDATE orvane2001 SET \"motif\" = CASE WHEN \"motif\" IS NOT DISTINCT FROM $1 THEN $2 "
                "ELSE \"motif\" END WHERE id = $3");
    raw.prepare("read", kSelect + " WHERE id = $1");
    qint64 n = 0;
    for (auto _ : state) {
        std::vector<std::string> written;
        const std::string motif = "Panne " + std::to_string(++n);
        raw.run("update", {row[6], motif, id}, written);
        check(raw.run("read", {id}, row) && row[6] == motif, state);
    }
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

// Raw libpq adding a record as the record source does: the new row with its
// folded name, then the record shown before New read back, as the sheet shows
// it again (another desk may have changed or deleted it meanwhile).
class RawAdds {
public:
    explicit RawAdds(qint64 rows)
        : m_raw(rows)
    {
        m_raw.prepare("first", kSelect + " ORDER BY id LIMIT 1");
        m_raw.run("first", {}, m_row);
        m_shown = m_row[0];
        m_raw.prepare("insert",
                      "INSERT INTO orvane2001 (\"client\", \"nomauteur\", \"client_key\") VALUES ($1, $2, "
                      "$3) RETURNING id");
        m_raw.prepare("read", kSelect + " WHERE id = $1");
    }

    bool add()
    {
        return m_raw.run("insert", {"Nouveau client", "bench", "nouveau client"}, m_row) &&
               m_raw.run("read", {m_shown}, m_row);
    }

private:
    Raw m_raw;
    std::vector<std::string> m_row;
    std::string m_shown;
};

void rawAddNew(benchmark::State& state, qint64 rows)
{
    RawAdds raw(rows);
    for (auto _ : state)
        check(raw.add(), state);
}

// AddNew + save once more, the record source and raw libpq taking turns one
// add at a time on the same register, so that both meet the same load on a
// shared machine: the median of the ratios of 40 rounds of 50 pairs, and the
// mean times. Turns of 50 adds each were unfair: this machine serves a burst of
// adds that follows a pause several times faster than a steady stream (50 raw
// adds after a 17 ms sleep: 66 us each; after 17 ms of spinning: 250 us), and
// the raw side's burst always followed the record source's.
void interleavedAddNew(qint64 rows)
{
    auto source = openSource(rows);
    RawAdds raw(rows);
    constexpr int kRounds = 40;
    constexpr int kPerRound = 50;
    using Micro = std::chrono::duration<double, std::micro>;
    std::vector<double> ratios;
    double rsTotal = 0;
    double rawTotal = 0;
    for (int round = 0; round < kRounds; ++round) {
        double rs = 0;
        double direct = 0;
        for (int i = 0; i < kPerRound; ++i) {
            const auto start = Clock::now();
            source->addNew();
            source->setValue(QStringLiteral("client"), QStringLiteral("Nouveau client"));
            source->setValue(QStringLiteral("nomauteur"), QStringLiteral("bench"));
            source->updateRecord();
            const auto middle = Clock::now();
            raw.add();
            rs += Micro(middle - start).count();
            direct += Micro(Clock::now() - middle).count();
        }
        rsTotal += rs;
        rawTotal += direct;
        ratios.push_back(rs / direct);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("| AddNewUpdate, alternating | %lld | %.1f | %.1f | %.2fx |\n", rows,
                rsTotal / (kRounds * kPerRound), rawTotal / (kRounds * kPerRound), ratios[ratios.size() / 2]);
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

// One line per operation and size with the ratio (of the medians: every
// benchmark here runs five times).
void printRatios(const Bench::RatioReporter& measured)
{
    std::printf("\n| operation | rows | RecordSource (us) | raw libpq (us) | ratio "
                "|\n|---|---:|---:|---:|---:|\n");
    for (const Operation& op : kOperations) {
        for (const char* rows : {"1000", "100000", "1000000"}) {
            const std::string rs = std::string("PG-RS/") + op.name + "/" + rows;
            const std::string raw = std::string("PG-Raw/") + op.name + "/" + rows;
            if (measured.has(rs, raw))
                std::printf("| %s | %s | %.1f | %.1f | %.2fx |\n", op.name, rows, measured[rs].real,
                            measured[raw].real, measured[rs].real / measured[raw].real);
        }
    }
    Bench::printHistoryCost(measured, "us");
}

// ---------------------------------------------------------------------------
// The desk load test.

enum Kind { Next, Previous, Search, Save, KindCount };
const char* const kKindNames[KindCount] = {"move next", "move previous", "search", "save"};

struct Latencies {
    std::vector<double> ms[KindCount];
    long failures = 0;
    long conflicts = 0; // saves that met another desk's save of the same field: no failure
};

// One level's desks: they all connect first, then start together when the
// clock starts, so that no desk's measures meet the others' connecting.
struct Level {
    explicit Level(int desks)
        : connected(desks + 1)
    {
    }
    std::latch connected; // the desks and the clock
    std::atomic<bool> stop{false};
};

// When a desk's next operation is due. Flat out (no pace): as soon as the last
// one ended, which measures how much the machine can take. At a pace: arrivals
// at random, `perSecond` on average (a Poisson process, as people click
// independently); the latency then counts from when the operation was due, so a
// desk that fell behind pays for the wait and a slow server cannot hide its
// queue by making the desks click less often.
class Pacer {
public:
    Pacer(double perSecond, unsigned seed)
        : m_gap(perSecond > 0 ? perSecond : 1.0)
        , m_paced(perSecond > 0)
        , m_random(seed * 7919u)
        , m_due(Clock::now())
    {
    }

    // The time the next operation is due, waited for; none once `stop` is set.
    std::optional<Clock::time_point> next(const std::atomic<bool>& stop)
    {
        if (!m_paced)
            return stop.load() ? std::nullopt : std::optional(Clock::now());
        m_due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_gap(m_random)));
        // In short naps, so that the end of a level is not held up by a desk's long pause.
        while (Clock::now() < m_due) {
            if (stop.load())
                return std::nullopt;
            std::this_thread::sleep_until(std::min(m_due, Clock::now() + std::chrono::milliseconds(20)));
        }
        return stop.load() ? std::nullopt : std::optional(m_due);
    }

private:
    std::exponential_distribution<double> m_gap;
    bool m_paced;
    std::mt19937 m_random;
    Clock::time_point m_due;
};

Kind drawKind(std::mt19937& random)
{
    const unsigned draw = random() % 100;
    return draw < 45 ? Next : draw < 70 ? Previous : draw < 90 ? Search : Save;
}

// One desk: its own record source and connection, a realistic mix until `stop`.
void desk(qint64 rows, unsigned seed, double pace, Level& level, Latencies& out)
{
    std::mt19937 random(seed);
    auto source = openSource(rows);
    source->setBookmark(Bookmark{qint64(random() % quint64(rows)) + 1});
    qint64 n = 0;
    level.connected.arrive_and_wait();
    Pacer pacer(pace, seed);
    while (const auto due = pacer.next(level.stop)) {
        const Kind kind = drawKind(random);
        const Clock::time_point start = *due;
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
        const std::chrono::duration<double, std::milli> took = Clock::now() - start;
        out.ms[kind].push_back(took.count());
        // Another desk saved the same field first: this desk lets its edit go
        // and stays, or its next move would save the edit again before moving.
        if (done.error() == RecordError::Conflict) {
            ++out.conflicts;
            source->revert();
            continue;
        }
        // An end reached or an empty search: start over on the whole register.
        if (!done || source->isAfterLast() || source->isBeforeFirst()) {
            if (!done && done.error() != RecordError::PastEnd && done.error() != RecordError::EmptySet)
                ++out.failures;
            source->setQuery(Query::whole(QLatin1String(kTable)));
            source->refresh();
        }
    }
}

// The same desk on raw libpq: the statements the record source runs once its
// queries are prepared (one round trip a move or search, two a save: the
// guarded update and the row read back), each prepared once. What 50 such
// desks get is the floor this machine sets.
class RawDesk {
public:
    RawDesk(qint64 rows, unsigned seed)
        : m_raw(rows)
        , m_random(seed)
    {
        const std::string ascending = " ORDER BY id LIMIT 1";
        const std::string descending = " ORDER BY id DESC LIMIT 1";
        m_raw.prepare("first", kSelect + ascending);
        m_raw.prepare("next", kSelect + " WHERE id > $1" + ascending);
        m_raw.prepare("previous", kSelect + " WHERE id < $1" + descending);
        m_raw.prepare("search", kSelect + " WHERE client_key = $1" + ascending);
        m_raw.prepare("search-next", kSelect + " WHERE client_key = $1 AND id > $2" + ascending);
        m_raw.prepare("search-previous", kSelect + " WHERE client_key = $1 AND id < $2" + descending);
        m_raw.prepare("save", "UPDATE orvane2001 SET motif = CASE WHEN motif IS NOT DISTINCT FROM $1 THEN $2 "
                              "ELSE motif END WHERE id = $3");
        m_raw.prepare("read", kSelect + " WHERE id = $1");
        m_raw.run("read", {std::to_string(m_random() % quint64(rows) + 1)}, m_row);
    }

    std::mt19937& random() { return m_random; }

    bool step(Kind kind)
    {
        const std::string& id = m_row[0];
        switch (kind) {
        case Next:
            return m_key.empty() ? m_raw.run("next", {id}, m_row)
                                 : m_raw.run("search-next", {m_key, id}, m_row);
        case Previous:
            return m_key.empty() ? m_raw.run("previous", {id}, m_row)
                                 : m_raw.run("search-previous", {m_key, id}, m_row);
        case Search:
            m_key = "client " + std::to_string(m_random() % 1000);
            return m_raw.run("search", {m_key}, m_row);
        case Save: {
            std::vector<std::string> read;
            m_raw.run("save", {m_row[6], "Raw save " + std::to_string(++m_saves), id}, read);
            return m_raw.run("read", {id}, m_row);
        }
        case KindCount: break;
        }
        return false;
    }
    // An end reached or an empty search: the whole register again.
    void startOver()
    {
        m_key.clear();
        m_raw.run("first", {}, m_row);
    }

private:
    Raw m_raw;
    std::mt19937 m_random;
    std::vector<std::string> m_row;
    std::string m_key; // the folded name searched; empty: the whole register
    qint64 m_saves = 0;
};

void rawDesk(qint64 rows, unsigned seed, double pace, Level& level, Latencies& out)
{
    RawDesk desk(rows, seed);
    level.connected.arrive_and_wait();
    Pacer pacer(pace, seed);
    while (const auto due = pacer.next(level.stop)) {
        const Kind kind = drawKind(desk.random());
        const bool found = desk.step(kind);
        const std::chrono::duration<double, std::milli> took = Clock::now() - *due;
        out.ms[kind].push_back(took.count());
        if (!found)
            desk.startOver();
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

std::string paceName(double pace)
{
    return pace > 0 ? std::to_string(int(pace)) + "/s" : "flat out";
}

using Desk = void (*)(qint64, unsigned, double, Level&, Latencies&);

// `desks` threads running `desk` for `seconds` (each at `pace` operations a
// second, or flat out when 0); one line per operation.
void loadLevel(qint64 rows, int seconds, int desks, double pace, Desk desk, const char* client)
{
    std::vector<Latencies> results(static_cast<size_t>(desks));
    Level level(desks);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < desks; ++i) {
        threads.emplace_back(QThread::create(desk, rows, unsigned(i + 1), pace, std::ref(level),
                                             std::ref(results[size_t(i)])));
        threads.back()->start();
    }
    level.connected.arrive_and_wait();
    QThread::sleep(unsigned(seconds));
    level.stop = true;
    for (auto& thread : threads)
        thread->wait();
    long failures = 0;
    double total = 0;
    for (int kind = 0; kind < KindCount; ++kind) {
        std::vector<double> all;
        for (Latencies& r : results)
            all.insert(all.end(), r.ms[kind].begin(), r.ms[kind].end());
        total += double(all.size());
        std::printf("| %d | %s | %s | %s | %.0f | %.2f | %.2f |\n", desks, paceName(pace).c_str(), client,
                    kKindNames[kind], double(all.size()) / seconds, percentile(all, 0.5),
                    percentile(all, 0.99));
    }
    long conflicts = 0;
    for (const Latencies& r : results) {
        failures += r.failures;
        conflicts += r.conflicts;
    }
    std::printf("| %d | %s | %s | all | %.0f | | | (%ld failed, %ld conflicts)\n", desks,
                paceName(pace).c_str(), client, total / seconds, failures, conflicts);
}

// Each level twice in a row: the record source's desks, then raw libpq desks
// doing the same statements, so that both meet the same machine. First flat
// out (every desk clicking again the moment its screen shows the result: what
// the machine can take), then 50 desks at a pace: 2 operations a second is a
// busy clerk, 30 everyone holding ">" down (a key's repeat rate), 60 to 200
// beyond any person, to show where the waiting for a core begins.
void loadTest(qint64 rows, int seconds)
{
    // A conflict is counted in the table; its notice on stderr would only break the table's lines.
    QLoggingCategory::setFilterRules(QStringLiteral("orvane.records.warning=false"));
    std::printf(
        "\nDesk load test: %lld rows, %d s per level, 45%% next, 25%% previous, 20%% search, 10%% save\n",
        rows, seconds);
    std::printf("| desks | each desk | client | operation | ops/s | p50 (ms) | p99 (ms) |\n"
                "|---:|---|---|---|---:|---:|---:|\n");
    const std::pair<int, double> levels[] = {{1, 0},   {10, 0},  {50, 0},   {50, 2},
                                             {50, 30}, {50, 60}, {50, 100}, {50, 200}};
    for (const auto& [desks, pace] : levels) {
        loadLevel(rows, seconds, desks, pace, desk, "RecordSource");
        loadLevel(rows, seconds, desks, pace, rawDesk, "raw libpq");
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
    // The interleaved AddNew runs with the AddNewUpdate benchmarks (no filter, or one naming them).
    bool interleaved = true;
    for (int i = 1; i < argc; ++i)
        if (const QString arg = QString::fromLocal8Bit(argv[i]);
            arg.startsWith(QLatin1String("--benchmark_filter=")))
            interleaved = arg.contains(QLatin1String("AddNew"));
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
                b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
                if (op.write)
                    b->Iterations(1000);
            }
        }
    }
    for (const qint64 rows : sizes) {
        for (const Bench::HistoryCost& cost : Bench::kHistoryCosts) {
            const std::string suffix = std::string(cost.name) + "/" + std::to_string(rows);
            for (const bool history : {true, false})
                benchmark::RegisterBenchmark(((history ? "History/" : "Plain/") + suffix).c_str(),
                                             [run = cost.run, rows, history](benchmark::State& s) {
                                                 run(s, Location::fromSetting(addressOf(rows)), history);
                                             })
                    ->Unit(benchmark::kMicrosecond)
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true)
                    ->Iterations(1000);
        }
    }
    Bench::RatioReporter reporter(printRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (interleaved) {
        std::printf("\n| operation | rows | RecordSource (us) | raw libpq (us) | median ratio of 40 rounds "
                    "|\n|---|---:|---:|---:|---:|\n");
        for (const qint64 rows : sizes)
            interleavedAddNew(rows);
    }
    loadTest(100000, qEnvironmentVariableIntValue("ORVANE_LOAD_SECONDS") > 0
                         ? qEnvironmentVariableIntValue("ORVANE_LOAD_SECONDS")
                         : 5);
    return 0;
}
