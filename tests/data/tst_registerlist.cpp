// The register list's reader and filter, the overdue cases and the export of
// a list, on a file or (ORVANE_TEST_ENGINE=server) on the PostgreSQL test server.
#include "CsvReading.h"
#include "EngineDatabase.h"
#include "Posix.h"
#include "StallingRelay.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "data/desk/Dossier.h"
#include "data/exchange/Csv.h"
#include "data/records/Overdue.h"
#include "data/records/RegisterList.h"
#include "data/registers/RegisterTables.h"
#include "data/store/History.h"
#include "data/store/SearchKeyColumn.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include <functional>

using namespace Orvane;
using namespace Orvane::Testing;

namespace {

const TableDef& returns()
{
    return *findTable(u"orvane2001");
}

// How the fixture's rows keep their folded search key.
enum class SearchKeys {
    Complete, // as the table store writes them
    Missing,  // one row written by an older program, without its key
    NoColumn, // a file of an older program, without the key column
};

// Every row the reader gives for `filter`, in windows of `window` rows.
QStringList readAll(RegisterReader& reader, const QString& filter, int window = 2)
{
    reader.setFilter(filter);
    QStringList found;
    while (!reader.atEnd())
        for (const ListRow& row : reader.next(window))
            found << row.values.value(0);
    return found;
}

// `statement` with its `?` replaced, in order, by `values` written as SQL literals.
QString withValues(QString statement, const QVariantList& values)
{
    for (const QVariant& value : values) {
        const QString literal =
            value.typeId() == QMetaType::QString
                ? QLatin1Char('\'') + value.toString().replace('\'', "''") + QLatin1Char('\'')
                : value.toString();
        statement.replace(statement.indexOf(QLatin1Char('?')), 1, literal);
    }
    return statement;
}

} // namespace

class RegisterListTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void prefixSuccessor_data();
    void prefixSuccessor();
    void filterIgnoresCaseAndAccents_data();
    void filterIgnoresCaseAndAccents();
    void prefixFirstThenContains_data();
    void prefixFirstThenContains();
    void prefixSeeksTheIndex();
    void unusableAddressNeverTried_data();
    void unusableAddressNeverTried();
    void overdueOldestFirstUnreadableApart();
    void exportWritesTheListAsShown();
    void formulasNeutralisedAfterBlanks_data();
    void formulasNeutralisedAfterBlanks();
    void stalledServerEndsTheListNotTheDesk();
    void stalledLinkEndsListsAndHistoryWithinTheBound_data();
    void stalledLinkEndsListsAndHistoryWithinTheBound();

private:
    // A first database holding returns with the customers `names`, in this order.
    std::unique_ptr<EngineDatabase> returnsWith(const QStringList& names, SearchKeys keys);

    TestEnvironment m_env;
    int m_made = 0;
};

void RegisterListTest::initTestCase()
{
    if (serverEngine() && testServer().isEmpty())
        QSKIP(kNoTestServer);
}

std::unique_ptr<EngineDatabase> RegisterListTest::returnsWith(const QStringList& names, SearchKeys keys)
{
    auto db =
        std::make_unique<EngineDatabase>(m_env, DatabaseFile::First, QStringLiteral("first%1").arg(++m_made));
    if (!db->made())
        return nullptr;
    for (int i = 0; i < names.size(); ++i)
        if (!db->insert(returns(), {{"client", names[i]}, {"materiel", QStringLiteral("mat %1").arg(i)}},
                        keys == SearchKeys::Complete || i != names.size() / 2))
            return nullptr;
    // An older program's file: the column and its index are not there.
    if (keys == SearchKeys::NoColumn &&
        !db->execute({QStringLiteral("DROP INDEX \"orvane2001_client_key\""),
                      QStringLiteral("ALTER TABLE orvane2001 DROP COLUMN client_key")}))
        return nullptr;
    return db;
}

void RegisterListTest::prefixSuccessor_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("successor"); // null: none
    QTest::newRow("last letter up") << QStringLiteral("dup") << QStringLiteral("duq");
    QTest::newRow("accented") << QStringLiteral("caf\u00e9") << QStringLiteral("caf\u00ea");
    QTest::newRow("past the surrogates") << QStringLiteral("a\uD7FF") << QStringLiteral("a\uE000");
    QTest::newRow("beyond the BMP") << QString::fromUcs4(U"a\U0001F600", 2)
                                    << QString::fromUcs4(U"a\U0001F601", 2);
    QTest::newRow("last code point dropped") << QString::fromUcs4(U"ab\U0010FFFF", 3) << QStringLiteral("ac");
    QTest::newRow("nothing follows") << QString::fromUcs4(U"\U0010FFFF", 1) << QString();
}

void RegisterListTest::prefixSuccessor()
{
    QFETCH(QString, prefix);
    QFETCH(QString, successor);
    QCOMPARE(Orvane::prefixSuccessor(prefix).value_or(QString()), successor);
}

void RegisterListTest::filterIgnoresCaseAndAccents_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{"Éléonore Dupré", "ELEONORE MARTIN", "Léon Cœur", "Garage Müller", "Ångström SA"};
    QTest::newRow("no filter") << QString() << all;
    QTest::newRow("blank") << QStringLiteral("  ") << all;
    QTest::newRow("plain letters find accented") << QStringLiteral("eleo") << all.mid(0, 2);
    QTest::newRow("accents find plain") << QStringLiteral("ÉLÉONORE m") << all.mid(1, 1);
    QTest::newRow("inside the name") << QStringLiteral("dupre") << all.mid(0, 1);
    QTest::newRow("across accents") << QStringLiteral("MULLER") << all.mid(3, 1);
    QTest::newRow("ring and diaeresis") << QStringLiteral("angstrom") << all.mid(4, 1);
    QTest::newRow("ligature kept") << QStringLiteral("cœur") << all.mid(2, 1);
    QTest::newRow("nothing") << QStringLiteral("zoé") << QStringList{};
}

void RegisterListTest::filterIgnoresCaseAndAccents()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    const QStringList names{"Éléonore Dupré", "ELEONORE MARTIN", "Léon Cœur", "Garage Müller", "Ångström SA"};
    // The same rows whether the search key answers or the rows are scanned.
    for (const SearchKeys keys : {SearchKeys::Complete, SearchKeys::Missing, SearchKeys::NoColumn}) {
        const auto db = returnsWith(names, keys);
        QVERIFY(db);
        RegisterReader reader(db->location(), returns(), {"client"});
        QVERIFY(reader.open());
        // Windows of two: the filter carries on from one to the next.
        QCOMPARE(readAll(reader, filter), expected);
        QVERIFY(reader.errorText().isEmpty());
    }
}

void RegisterListTest::prefixFirstThenContains_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("keyed");   // with a complete search key
    QTest::addColumn<QStringList>("scanned"); // without: along the key
    QTest::addColumn<QString>("extra");       // one more customer, last
    // The names that start with the text in code point order ("-" before letters), then the others.
    QTest::newRow("start, then inside")
        << QStringLiteral("du")
        << QStringList{"Du-Pont Frères", "DUBOIS", "dupont", "Durand", "Hélène Dupré", "Le Du-Pont"}
        << QStringList{"Durand", "Hélène Dupré", "dupont", "DUBOIS", "Du-Pont Frères", "Le Du-Pont"}
        << QString();
    // Punctuation counts: a collation that skips it would find "dupont" too.
    QTest::newRow("punctuation") << QStringLiteral("du-p") << QStringList{"Du-Pont Frères", "Le Du-Pont"}
                                 << QStringList{"Du-Pont Frères", "Le Du-Pont"} << QString();
    QTest::newRow("a space") << QStringLiteral("le d") << QStringList{"Le Du-Pont"}
                             << QStringList{"Le Du-Pont"} << QString();
    QTest::newRow("start only") << QStringLiteral("hel") << QStringList{"Hélène Dupré"}
                                << QStringList{"Hélène Dupré"} << QString();
    QTest::newRow("inside only") << QStringLiteral("PONT")
                                 << QStringList{"dupont", "Du-Pont Frères", "Le Du-Pont"}
                                 << QStringList{"dupont", "Du-Pont Frères", "Le Du-Pont"} << QString();
    // SQL's own wildcards are letters like any other.
    QTest::newRow("wildcards") << QStringLiteral("d%") << QStringList{} << QStringList{} << QString();
    QTest::newRow("underscore") << QStringLiteral("_") << QStringList{"Dupont_SA"} << QStringList{"Dupont_SA"}
                                << QStringLiteral("Dupont_SA");
    // French collation puts "du-pont" and "du.a" between "du_" and "du`" too.
    QTest::newRow("underscore first") << QStringLiteral("du_") << QStringList{"Du_Pont SA"}
                                      << QStringList{"Du_Pont SA"} << QStringLiteral("Du_Pont SA");
}

void RegisterListTest::prefixFirstThenContains()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, keyed);
    QFETCH(QStringList, scanned);
    QFETCH(QString, extra);
    const QStringList names{"Durand",  "Hélène Dupré", "dupont",         "DUBOIS",
                            "Édouard", QString(),      "Du-Pont Frères", "Le Du-Pont"};
    for (const SearchKeys keys : {SearchKeys::Complete, SearchKeys::NoColumn}) {
        const auto db = returnsWith(names, keys);
        QVERIFY(db);
        if (!extra.isNull())
            QVERIFY(db->insert(returns(), {{"client", extra}}, keys == SearchKeys::Complete));
        // A server whose databases compare in French: the key column as such a database makes it.
        if (serverEngine() && keys == SearchKeys::Complete)
            QVERIFY(db->execute({QStringLiteral(
                "ALTER TABLE orvane2001 ALTER COLUMN client_key TYPE text COLLATE \"fr-FR-x-icu\"")}));
        RegisterReader reader(db->location(), returns(), {"client"});
        QVERIFY(reader.open());
        QCOMPARE(readAll(reader, filter, 200), keys == SearchKeys::Complete ? keyed : scanned);
        QVERIFY(reader.errorText().isEmpty());
    }
}

void RegisterListTest::prefixSeeksTheIndex()
{
    constexpr int kRows = 20000;
    const auto db = returnsWith({}, SearchKeys::Complete);
    QVERIFY(db);
    // Every tenth customer starts with "martin"; "client 1234" names one.
    QVERIFY(db->execute(
        {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                        "INSERT INTO orvane2001 (client, client_key) SELECT c, lower(c) FROM "
                        "(SELECT CASE WHEN i % 10 = 0 THEN 'Martin ' ELSE 'Client ' END || i AS c FROM n) t")
             .arg(kRows),
         // This table only: a whole database's would wait on other tests' locks.
         QStringLiteral("ANALYZE orvane2001")}));
    RegisterReader reader(db->location(), returns(), {"client"});
    QVERIFY(reader.open());

    // A common prefix: its first window in name order, read by one seek.
    reader.setFilter(QStringLiteral("MARTIN"));
    QCOMPARE(reader.stage(), RegisterReader::Stage::Prefix);
    std::vector<ListRow> rows = reader.next();
    QCOMPARE(int(rows.size()), RegisterReader::kWindowRows);
    QCOMPARE(rows.front().values.value(0), QStringLiteral("Martin 10"));
    QCOMPARE(rows[1].values.value(0), QStringLiteral("Martin 100"));
    QCOMPARE(reader.rowsRead(), qint64(RegisterReader::kWindowRows));
    // The next window goes on from the last (search key, key) read.
    const QString last = rows.back().values.value(0);
    rows = reader.next();
    QVERIFY(rows.front().values.value(0) > last);
    // A rare prefix: its rows at once, the read of every key left for later.
    reader.setFilter(QStringLiteral("client 1234"));
    rows = reader.next();
    QCOMPARE(int(rows.size()), 10); // 1234 and 12341 to 12349
    QCOMPARE(reader.stage(), RegisterReader::Stage::Contains);
    QVERIFY(!reader.atEnd());
    QCOMPARE(reader.rowsRead(), qint64(10));

    // The plans: seeks on the search key's index, no scan of the table, no sort.
    const bool server = serverEngine();
    const QString index =
        server ? QStringLiteral("orvane2001_client_key_c") : QStringLiteral("orvane2001_client_key");
    const QList<QPair<QString, QVariantList>> statements{
        {reader.prefixStatement(true), {"martin", "martio", 200}},
        {reader.prefixStatement(false), {"martio", "martin 500", 5000, 200}},
    };
    for (const auto& [statement, values] : statements) {
        const QStringList plan = db->plan(withValues(statement, values));
        const QString text = plan.join(QStringLiteral(" / "));
        QVERIFY2(!plan.isEmpty() && text.contains(index), qPrintable(text));
        if (server) {
            QVERIFY2(text.contains(QStringLiteral("Index Scan using %1").arg(index)), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("Seq Scan")) && !text.contains(QStringLiteral("Sort")),
                     qPrintable(text));
        } else {
            QVERIFY2(plan.size() == 1 && plan[0].startsWith(QStringLiteral("SEARCH")), qPrintable(text));
        }
    }

    // A server database made before the list sought on the key gets its index when first completed.
    if (server) {
        QVERIFY(db->execute({QStringLiteral("DROP INDEX \"%1\"").arg(index)}));
        QVERIFY(db->with([&](QSqlDatabase& c) {
            return completeSearchKey(c, returns()) && Dialect::of(c).hasIndex(c, index);
        }));
    }
    // The index's name is a value, whatever its quotes.
    QVERIFY(db->with([&](QSqlDatabase& c) {
        return !Dialect::of(c).hasIndex(c, QStringLiteral("absent' OR '1' = '1")) &&
               !Dialect::of(c).hasIndex(c, QStringLiteral("absent\\' OR TRUE --")) &&
               Dialect::of(c).hasIndex(c, index);
    }));
}

void RegisterListTest::unusableAddressNeverTried_data()
{
    QTest::addColumn<QString>("setting"); // empty: the register's own address, with a password
    QTest::newRow("password in the address") << QString();
    QTest::newRow("keyword form") << QStringLiteral("host=127.0.0.1 port=1 dbname=orvane password=secret");
    QTest::newRow("not an address") << QStringLiteral("postgresql://desk@[127.0.0.1/orvane");
}

void RegisterListTest::unusableAddressNeverTried()
{
    QFETCH(QString, setting);
    std::unique_ptr<EngineDatabase> db;
    if (setting.isEmpty()) {
        // On a server the address names a real register on a server that trusts
        // every login: a reader that tried it would read the register.
        QUrl address(QStringLiteral("postgresql://desk@127.0.0.1:1/orvane"));
        if (serverEngine()) {
            db = returnsWith({QStringLiteral("Martin")}, SearchKeys::Complete);
            QVERIFY(db);
            address = QUrl(db->address());
        }
        address.setPassword(QStringLiteral("secret"));
        setting = address.toString();
    }
    const Location location = Location::fromSetting(setting);
    QVERIFY(!location.problem().isEmpty());
    RegisterReader reader(location, returns(), {QStringLiteral("client")});
    QVERIFY(!reader.open());
    QCOMPARE(reader.errorText(), location.problem());
    QVERIFY(!reader.errorText().contains(QLatin1String("secret")));
}

void RegisterListTest::overdueOldestFirstUnreadableApart()
{
    const QDate today(2024, 3, 1);
    EngineDatabase first(m_env, DatabaseFile::First, QStringLiteral("overdue1"));
    EngineDatabase second(m_env, DatabaseFile::Second, QStringLiteral("overdue2"));
    QVERIFY(first.made() && second.made());
    const QList<QStringList> cases{{"Ancien", "15/12/2023"}, {"Fermé", "01/01/2020", "05/01/2020"},
                                   {"Récent", "20/02/2024"}, {"Limite", "31/01/2024"},
                                   {"Illisible", "demain"},  {"Sans date"}};
    for (const QStringList& c : cases) {
        QVariantMap values{{"client", c[0]}};
        if (c.size() > 1)
            values.insert("dateaccord", c[1]);
        if (c.size() > 2)
            values.insert("dateretourclient", c[2]);
        QVERIFY(first.insert(returns(), values));
    }
    // Most cases open, so that a server reads the whole table, and a row written
    // again, which a server then keeps last: the order of the key stays.
    QVERIFY(first.execute(
        {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                        "INSERT INTO orvane2001 (client, dateaccord) SELECT 'Ouvert', '20/02/2024' FROM n"),
         QStringLiteral("UPDATE orvane2001 SET motif = 'relu' WHERE client = 'Illisible'"),
         // This table only: a whole database's would wait on other tests' locks.
         QStringLiteral("ANALYZE orvane2001")}));
    QVERIFY(
        first.insert(*findTable(u"appels"), {{"nomclientAp", "Appel ISO"}, {"dateappelG", "2024-01-15"}}));
    QVERIFY(first.insert(*findTable(u"tablep"), {{"clientp", "Prêt"}, {"dateaccordp", "31/02/2024"}}));
    QVERIFY(second.insert(*findTable(u"vente"), {{"nomvente", "Vente courte"}, {"faitlevente", "1/12/23"}}));
    QVERIFY(second.insert(*findTable(u"location"),
                          {{"nomloc", "Location heure"}, {"dureeduloc", "10/01/2024 14:30"}}));

    std::vector<OverdueSource> sources;
    for (const TableDef& table : registerTables())
        sources.push_back({&table, table.file == DatabaseFile::First ? first.location() : second.location()});
    const OverdueReport report = findOverdue(sources, 30, today);
    QVERIFY2(report.failures.isEmpty(), qPrintable(report.failures.join("\n")));

    QStringList overdue;
    for (const OpenCase& open : report.overdue)
        overdue
            << QStringLiteral("%1 %2 %3").arg(open.customer, open.opened.toString(Qt::ISODate)).arg(open.age);
    // 31/01/2024 is 30 days old: not yet more than 30.
    QCOMPARE(overdue, (QStringList{"Vente courte 2023-12-01 91", "Ancien 2023-12-15 77",
                                   "Location heure 2024-01-10 51", "Appel ISO 2024-01-15 46"}));
    QStringList unreadable;
    for (const OpenCase& open : report.unreadable)
        unreadable << QStringLiteral("%1 %2 [%3]")
                          .arg(sources[size_t(open.source)].table->name, open.customer, open.openedText);
    QCOMPARE(unreadable, (QStringList{"orvane2001 Illisible [demain]", "orvane2001 Sans date []",
                                      "tablep Prêt [31/02/2024]"}));

    // A register that cannot be read is said, the others still listed.
    sources[3].location = serverEngine()
                              ? Location::fromSetting(withParameter(testServer(), QStringLiteral("schema"),
                                                                    QStringLiteral("absente")))
                              : Location::file(m_env.path(QStringLiteral("missing.mdb")));
    const OverdueReport partial = findOverdue(sources, 30, today);
    QCOMPARE(partial.failures.size(), 1);
    QVERIFY2(partial.failures[0].startsWith(QStringLiteral("location: ")), qPrintable(partial.failures[0]));
    QCOMPARE(partial.overdue.size(), size_t(3));
}

void RegisterListTest::exportWritesTheListAsShown()
{
    QStringList names{"Garage Müller", "=SOMME(A1:A9)", "Le \"Grand\" garage", "Dupont", "GARAGE du Port"};
    const auto db = returnsWith(names, SearchKeys::Complete);
    QVERIFY(db);
    // Enough rows for several windows of the export.
    QStringList many;
    for (int i = 0; i < 2 * 5 * RegisterReader::kWindowRows + 7; ++i)
        many << QStringLiteral(
                    "insert into orvane2001 (client, client_key) values ('Garage %1', 'garage %1')")
                    .arg(i, 4, 10, QLatin1Char('0'));
    QVERIFY(db->execute(many));

    RegisterReader shown(db->location(), returns(), {"client", "materiel"});
    QVERIFY(shown.open());
    const QStringList expected = readAll(shown, QStringLiteral("garage"), RegisterReader::kWindowRows);
    QCOMPARE(expected.size(), 2007 + 3);
    QCOMPARE(expected.mid(0, 2), (QStringList{"Garage 0000", "Garage 0001"}));
    QCOMPARE(expected.mid(2007), (QStringList{"GARAGE du Port", "Garage Müller", "Le \"Grand\" garage"}));

    RegisterReader reader(db->location(), returns(), {"client", "materiel"});
    reader.setFilter(QStringLiteral("garage"));
    const QString path = m_env.path(QStringLiteral("liste.csv"));
    QString error;
    QCOMPARE(exportCsv(reader, path, false, &error, nullptr), qint64(expected.size()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<QList<QStringList>> records = readCsvFile(file.readAll());
    QVERIFY(records);
    QCOMPARE(records->at(0), (QStringList{"client", "materiel"}));
    QStringList written;
    for (const QStringList& record : records->mid(1))
        written << record.value(0);
    QCOMPARE(written, expected);
    QCOMPARE(records->constLast().value(1), QStringLiteral("mat 2"));
}

void RegisterListTest::formulasNeutralisedAfterBlanks_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("neutralised");
    QTest::newRow("formula") << QStringLiteral("=1+1") << true;
    QTest::newRow("spaces, =") << QStringLiteral("  =1+1") << true;
    QTest::newRow("space, tab, @") << QStringLiteral(" \t@SUM(A1)") << true;
    QTest::newRow("line feed, =") << QStringLiteral("\n=1+1") << true;
    QTest::newRow("CR LF, -") << QStringLiteral("\r\n-2+3") << true;
    QTest::newRow("U+FEFF, =") << QStringLiteral("\uFEFF=1+1") << true;
    QTest::newRow("no-break space, +") << QStringLiteral("\u00A0+33 1 23") << true;
    QTest::newRow("ideographic space, =") << QStringLiteral("\u3000=A1") << true;
    QTest::newRow("zero-width space, @") << QStringLiteral("\u200B@cmd") << true;
    QTest::newRow("tab first") << QStringLiteral("\tTab") << true;
    QTest::newRow("spaces, text") << QStringLiteral("  Dupont") << false;
    QTest::newRow("blanks only") << QStringLiteral(" \t\n") << false;
    QTest::newRow("= inside") << QStringLiteral("a=b") << false;
    QTest::newRow("- inside") << QStringLiteral("Durand - fils") << false;
    QTest::newRow("empty") << QString() << false;
}

// Spreadsheets trim blanks before looking for a formula: the apostrophe goes
// before the whole value, which is kept as typed.
void RegisterListTest::formulasNeutralisedAfterBlanks()
{
    QFETCH(QString, value);
    QFETCH(bool, neutralised);
    const std::optional<QList<QStringList>> records =
        readCsvFile(csvBom() + csvRecord({value, QStringLiteral("next")}));
    QVERIFY(records && records->size() == 1);
    QCOMPARE(records->at(0), (QStringList{neutralised ? QLatin1Char('\'') + value : value, "next"}));
}

// The list's server process stops answering in the middle of the list: the
// next window gives up within the bound and the list ends, with the reason;
// the desk goes on.
void RegisterListTest::stalledServerEndsTheListNotTheDesk()
{
    if (!serverEngine())
        QSKIP("a server connection only");
    const auto db = returnsWith({QStringLiteral("Martin"), QStringLiteral("Dubois"), QStringLiteral("Roux")},
                                SearchKeys::Complete);
    QVERIFY(db);
    const QString name = QStringLiteral("orvane-list-%1").arg(QCoreApplication::applicationPid());
    const Location location =
        Location::fromSetting(withParameter(db->address(), QStringLiteral("application_name"), name));
    RegisterReader reader(location, returns(), {QStringLiteral("client")});
    QVERIFY(reader.open());
    QCOMPARE(int(reader.next(1).size()), 1);
    qint64 backend = 0;
    db->with([&](QSqlDatabase& side) {
        QSqlQuery q(side);
        q.prepare(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE application_name = ?"));
        q.addBindValue(name);
        if (q.exec() && q.next())
            backend = q.value(0).toLongLong();
        return true;
    });
    QVERIFY(backend > 0);
    if (!signalProcess(backend, ProcessSignal::Stop))
        QSKIP("the server's processes can't be signalled from this account");
    const auto resume = qScopeGuard([&] { signalProcess(backend, ProcessSignal::Continue); });

    QElapsedTimer clock;
    clock.start();
    QVERIFY(reader.next(2).empty());
    QVERIFY2(clock.elapsed() < 12000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(reader.atEnd());
    QVERIFY(!reader.errorText().isEmpty());
}

void RegisterListTest::stalledLinkEndsListsAndHistoryWithinTheBound_data()
{
    QTest::addColumn<int>("forwarded");
    for (int forwarded : {1, 4, 8, 12})
        QTest::addRow("after the desk's message %d", forwarded) << forwarded;
}

// A network path that stops carrying the desk's messages after the Nth of
// each connection (a relay of the test's own): the list window, the overdue
// cases, a customer's dossier, a machine's story and the history window each
// open a connection of their own and end
// within the bound, with the reason, however far their opening got.
void RegisterListTest::stalledLinkEndsListsAndHistoryWithinTheBound()
{
    if (!serverEngine() || qEnvironmentVariable("ORVANE_TEST_STALL") != QLatin1String("1"))
        QSKIP("waits for the bound: runs as the ctest case tst_registerlist_stall, on a server");
    QFETCH(int, forwarded);
    const auto db = returnsWith({QStringLiteral("Martin"), QStringLiteral("Dubois")}, SearchKeys::Complete);
    QVERIFY(db);
    const StallingRelay relay(QUrl(testServer()), forwarded);
    const Location location = Location::fromSetting(relay.address(db->address()));
    const auto measured = [&](const char* step, const std::function<QString()> read) {
        QElapsedTimer clock;
        clock.start();
        const QString error = read();
        const qint64 waited = clock.elapsed();
        qInfo("relay stalling after message %d, %s: %s after %lld ms", forwarded, step,
              error.isEmpty() ? "done" : qPrintable(error), waited);
        QVERIFY2(waited < 10000, qPrintable(QString::number(waited)));
    };
    measured("list", [&] {
        RegisterReader reader(location, returns(), {QStringLiteral("client")});
        if (!reader.open())
            return reader.errorText();
        const size_t rows = reader.next(10).size();
        return rows == 2 ? QString() : reader.errorText() + QStringLiteral(" (rows: %1)").arg(rows);
    });
    measured("overdue cases", [&] {
        const OverdueSource sources[] = {{&returns(), location}};
        return findOverdue(sources, 30, QDate(2030, 1, 1)).failures.join(QLatin1Char(' '));
    });
    measured("dossier", [&] {
        const DossierSource sources[] = {{&returns(), location}};
        DossierReader reader({sources[0]}, 30, QDate(2030, 1, 1));
        reader.seek(QStringLiteral("martin"));
        reader.readStartingWith();
        reader.readContaining();
        return reader.failures().join(QLatin1Char(' '));
    });
    measured("machine's story", [&] {
        const DossierSource sources[] = {{&returns(), location}};
        return readMachineStory(sources, QStringLiteral("SN-1"), 30, QDate(2030, 1, 1)).failures.join(u' ');
    });
    measured("history", [&] {
        ReadConnection connection(location);
        QString error;
        if (!connection.open(&error))
            return error;
        const StatementDeadline deadline = connection.bounded();
        return readHistory(connection.database(), returns(), 1, &error) ? QString() : error;
    });
    QVERIFY(relay.held() > 0);
}

ORVANE_GUILESS_TEST_MAIN(RegisterListTest)

#include "tst_registerlist.moc"
