// "À relancer": the cases to chase across registers and the chase itself, on
// a file or (ORVANE_TEST_ENGINE=server) on the PostgreSQL test server.
#include "EngineDatabase.h"
#include "Posix.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "data/desk/Chase.h"
#include "data/registers/RegisterTables.h"
#include "data/store/History.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace Orvane;
using namespace Orvane::Testing;

namespace {

// Dereferences what findTable returns; every caller here passes the name of a register table such
// as "tablep" or "appels".
const TableDef& table(const char* name)
{
    return *findTable(QString::fromLatin1(name));
}

// "register id customer late phone" per case, in the list's order.
QString describe(const std::vector<ChaseCase>& cases)
{
    // Each case becomes register, id, customer, late and phone. The register is named by indexing
    // registerTables() with c.source. The late count shows only when c.from is set, and an empty
    // phone shows as "-". An empty list joins to an empty string.
    QStringList lines;
    for (const ChaseCase& c : cases)
        lines << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(QLatin1String(registerTables()[size_t(c.source)].name))
                     .arg(c.id)
                     .arg(c.customer)
                     .arg(c.from ? QString::number(c.late) : QStringLiteral("-"))
                     .arg(c.phone.isEmpty() ? QStringLiteral("-") : c.phone);
    return lines.join(QStringLiteral(" | "));
}

// The first value `sql` gives, read beside the program.
QVariant scalar(const EngineDatabase& db, const QString& sql)
{
    // The callback returns true whatever the query gave, so a failed query or one with no row
    // comes back as an invalid QVariant. That reads as an empty string through toString and as 0
    // through toInt.
    QVariant value;
    db.with([&](QSqlDatabase& d) {
        QSqlQuery query(d);
        if (query.exec(sql) && query.next())
            value = query.value(0);
        return true;
    });
    return value;
}

// A fixed day, so the expected lists never move. Late counts are the days past the case's date,
// less the register's days: MARTIN's loan of 20/01/2024 is 41 days before it, so 41 − 30 = 11; the
// call of 01/02/2024 is 29 − 7 = 22; the return received 10/02/2024 is 20 − 15 = 5.
const QDate kToday(2024, 3, 1);

// Each register's cases around its default days (rentals 0, loans 30,
// returns 15, calls 7) on kToday, with their telephones elsewhere.
const QList<QStringList> kCases{
    // Rentals: due the day after the last one, unless the equipment is back.
    {"location", "nomloc", "Dupont", "dureeauloc", "29/02/2024", "telloc", "04 11", "dureeduloc",
     "01/01/2024"},
    {"location", "nomloc", "Durand", "dureeauloc", "01/03/2024"},
    {"location", "nomloc", "Roux", "dureeauloc", "01/01/2024", "faitleloc", "05/01/2024"},
    {"location", "nomloc", "Bois", "dureeauloc", "fin mars"},
    // Loans: open more than 30 days.
    {"tablep", "clientp", "MARTIN", "dateaccordp", "20/01/2024"},
    {"tablep", "clientp", "Petit", "dateaccordp", "31/01/2024"},
    {"tablep", "clientp", "Lenoir", "dateaccordp", "01/01/2024", "dateenvoip", "02/01/2024"},
    {"tablep", "clientp", "Blanc", "dateaccordp", ""},
    // Returns: received, not back with the customer, after 15 days.
    {"orvane2001", "client", "Dupont", "daterecp", "10/02/2024", "dateaccord", "01/02/2024"},
    {"orvane2001", "client", "Faure", "daterecp", "20/02/2024"},
    {"orvane2001", "client", "Garnier", "dateaccord", "01/01/2024"},
    {"orvane2001", "client", "Henry", "daterecp", "32/01/2024"},
    // Calls: unresolved after 7 days.
    {"appels", "nomclientAp", "Dupont", "dateappelG", "01/02/2024", "telephoneAp", "04 22"},
    {"appels", "nomclientAp", "Ibert", "dateappelG", "22/02/2024"},
    {"appels", "nomclientAp", "Jacob", "dateappelG", "01/01/2024", "dateresolutiong", "03/01/2024"},
    // Telephones of the loans' customer: the newest sale, under another spelling.
    {"vente", "nomvente", "Martin", "telvente", "05 old", "faitlevente", "01/01/2020"},
    {"vente", "nomvente", "Martin", "telvente", "05 33", "faitlevente", "01/06/2023"},
    {"vente", "nomvente", "Martin", "telvente", "", "faitlevente", "01/01/2024"},
};

} // namespace

// Each test calls fill to get a fresh pair of databases, one per DatabaseFile. sources then pairs
// every register with the location of its own file and the days read from m_env's settings.
class ChaseTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rulesAcrossRegisters_data();
    void rulesAcrossRegisters();
    void chaseIsAHistoryLineAndLeavesTheListForTheDay();
    void unreadableRegisterIsNamedTheOthersListed();
    void refusedChaseSaysWhyAndWritesNothing();

private:
    // Row format: table name first, then field/value pairs, all as text; dates are dd/MM/yyyy
    // strings. A trailing unpaired element is skipped by the loop bound. Returns false at the
    // first failed insert, leaving the earlier rows in place.
    bool fill(const QList<QStringList>& rows);
    std::vector<ChaseSource> sources();
    const EngineDatabase& database(const TableDef& t) const
    {
        // Any file other than First maps to the second database.
        return t.file == DatabaseFile::First ? *m_first : *m_second;
    }

    TestEnvironment m_env;
    std::unique_ptr<EngineDatabase> m_first, m_second;
    // Numbers each fill's names ("un1", "deux1", "un2", …), so every call opens new databases.
    // Reassigning the unique_ptrs destroys the previous pair.
    int m_made = 0;
};

void ChaseTest::initTestCase()
{
    // The whole class is skipped when the server engine is chosen but no test server is
    // configured.
    if (serverEngine() && testServer().isEmpty())
        QSKIP(kNoTestServer);
}

bool ChaseTest::fill(const QList<QStringList>& rows)
{
    ++m_made;
    m_first =
        std::make_unique<EngineDatabase>(m_env, DatabaseFile::First, QStringLiteral("un%1").arg(m_made));
    m_second =
        std::make_unique<EngineDatabase>(m_env, DatabaseFile::Second, QStringLiteral("deux%1").arg(m_made));
    if (!m_first->made() || !m_second->made())
        return false;
    for (const QStringList& row : rows) {
        const TableDef& t = table(row[0].toLatin1().constData());
        QVariantMap values;
        // For {"tablep", "clientp", "Petit", "dateaccordp", "31/01/2024"}, i takes 1 then 3,
        // giving clientp → Petit and dateaccordp → 31/01/2024.
        for (int i = 1; i + 1 < row.size(); i += 2)
            values.insert(row[i], row[i + 1]);
        if (!database(t).insert(t, values))
            return false;
    }
    return true;
}

// Every register, its days as the settings say.
std::vector<ChaseSource> ChaseTest::sources()
{
    // Registers without desk.chaseFrom get 0 days. The others read their current setting, so a
    // value written by a test and not reset would leak into later ones.
    std::vector<ChaseSource> all;
    for (const TableDef& t : registerTables())
        all.push_back({&t, database(t).location(),
                       t.desk.chaseFrom ? m_env.settings().read(chaseDaysRead(t)).toInt() : 0});
    return all;
}

void ChaseTest::rulesAcrossRegisters_data()
{
    // key is the option to write before listing, empty meaning the settings stay as they are; days
    // is the text written to it.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("days");
    QTest::addColumn<QString>("due");
    QTest::addColumn<QString>("undated");
    // The same in every row, since days do not touch them: Henry's "32/01/2024", Blanc's empty
    // date and Bois's "fin mars" are not dates.
    const QString undated =
        QStringLiteral("orvane2001 4 Henry - - | tablep 4 Blanc - - | location 4 Bois - -");
    // With the default days, Petit's loan of 31/01/2024 is exactly 30 days old, not more, and
    // Durand's rental ends on kToday itself, so both stay off; Faure's return is only 10 days old.
    // The expected string runs from most to least late.
    QTest::newRow("default days") << QString() << QString()
                                  << QStringLiteral("appels 1 Dupont 22 04 22 | tablep 1 MARTIN 11 05 33 | "
                                                    "orvane2001 1 Dupont 5 04 22 | appels 2 Ibert 1 - | "
                                                    "location 1 Dupont 1 04 11")
                                  << undated;
    // Loans chased after 29 days: the one of the 31st of January joins.
    QTest::newRow("loans' days set") << QStringLiteral("relancepret") << QStringLiteral("29")
                                     << QStringLiteral(
                                            "appels 1 Dupont 22 04 22 | tablep 1 MARTIN 12 05 33 | "
                                            "orvane2001 1 Dupont 5 04 22 | tablep 2 Petit 1 - | "
                                            "appels 2 Ibert 1 - | location 1 Dupont 1 04 11")
                                     << undated;
    // A register chased on its day itself: no day is "more than -1 before".
    QTest::newRow("rentals on their last day")
        << QStringLiteral("relancelocation") << QStringLiteral("-1")
        << QStringLiteral("appels 1 Dupont 22 04 22 | tablep 1 MARTIN 11 05 33 | "
                          "orvane2001 1 Dupont 5 04 22 | location 1 Dupont 2 04 11 | "
                          "appels 2 Ibert 1 - | location 2 Durand 1 -")
        << undated;
}

void ChaseTest::rulesAcrossRegisters()
{
    QFETCH(QString, key);
    QFETCH(QString, days);
    QFETCH(QString, due);
    QFETCH(QString, undated);
    QVERIFY(fill(kCases));
    // The returns' customer has the call's telephone (1st of February), newer
    // than the rental's (1st of January); the loans' the newest sale's with one.
    if (!key.isEmpty())
        QVERIFY(m_env.settings().write(optionKey(key.toLatin1().constData()), days));
    // Settings live in m_env across data rows and test functions, so every chased register gets
    // its default days written back even when a check fails.
    const auto reset = qScopeGuard([&] {
        for (const TableDef& t : registerTables())
            if (t.desk.chaseFrom)
                m_env.settings().write(t.desk.chaseDays, QString::fromLatin1(t.desk.chaseDaysDefault));
    });
    const std::vector<ChaseSource> all = sources();
    const ChaseReport report = findChases(all, kToday);
    // Failures are checked first, because a register that failed to read would silently shorten
    // the due list.
    QVERIFY2(report.failures.isEmpty(), qPrintable(report.failures.join(u'\n')));
    QCOMPARE(describe(report.due), due);
    QCOMPARE(describe(report.undated), undated);
}

void ChaseTest::chaseIsAHistoryLineAndLeavesTheListForTheDay()
{
    // Uses the real date rather than kToday because the chase is stamped with the current time.
    // Loans 40 days old are 40 − 30 = 10 days late today and 11 tomorrow.
    const QDate today = QDate::currentDate();
    const QString longAgo = today.addDays(-40).toString(QStringLiteral("dd/MM/yyyy"));
    QVERIFY(fill({{"tablep", "clientp", "Martin", "dateaccordp", longAgo},
                  {"tablep", "clientp", "Petit", "dateaccordp", longAgo}}));
    const TableDef& loans = table("tablep");
    const Location& where = m_first->location();
    // Record 1 is Martin, the first row inserted. An empty return means the chase was stored; any
    // other text is the message to show.
    const QString error = recordChase(where, loans, 1, QStringLiteral("message laissé"),
                                      HistoryAuthor{QStringLiteral("Marie"), QStringLiteral("marie@poste")});
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Read back as any history line, its action known.
    std::optional<std::vector<HistoryEntry>> lines;
    m_first->with([&](QSqlDatabase& db) {
        lines = readHistory(db, loans, 1);
        return true;
    });
    QVERIFY(lines);
    QCOMPARE(lines->size(), size_t(1));
    const HistoryEntry& line = lines->front();
    QCOMPARE(line.action, HistoryAction::Chased);
    QCOMPARE(historyActionText(line), QStringLiteral("Relance"));
    QCOMPARE(line.field, QString());
    QVERIFY(line.before.isNull());
    QCOMPARE(line.after.toString(), QStringLiteral("message laissé"));
    QCOMPARE(line.user, QStringLiteral("Marie"));
    QCOMPARE(line.workstation, QStringLiteral("marie@poste"));
    // Allows a minute between the stamp and now for a slow run.
    QVERIFY(qAbs(line.when.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // Read directly from the table, the action is stored as the lowercase token, while
    // historyActionText gives "Relance".
    QCOMPARE(scalar(*m_first, QStringLiteral("SELECT action FROM historique")).toString(),
             QStringLiteral("relance"));
    // Compares on the server side, so the stored login is the one the connection authenticated as,
    // whatever the author passed.
    if (serverEngine()) // the login the server authenticated, as on every line
        QCOMPARE(scalar(*m_first, QStringLiteral("SELECT connexion = session_user FROM historique")).toBool(),
                 true);

    // Chased today: off the list until tomorrow, when it shows its last chase.
    std::vector<ChaseSource> all = sources();
    // Only Petit is left today. Tomorrow Martin returns, carrying the note and user of its last
    // chase, while Petit has no last chase.
    QCOMPARE(describe(findChases(all, today).due), QStringLiteral("tablep 2 Petit 10 -"));
    const ChaseReport tomorrow = findChases(all, today.addDays(1));
    QCOMPARE(describe(tomorrow.due), QStringLiteral("tablep 1 Martin 11 - | tablep 2 Petit 11 -"));
    QVERIFY(tomorrow.due[0].last);
    QCOMPARE(tomorrow.due[0].last->note, QStringLiteral("message laissé"));
    QCOMPARE(tomorrow.due[0].last->user, QStringLiteral("Marie"));
    QVERIFY(!tomorrow.due[1].last);

    // A record deleted meanwhile gets no chase.
    QCOMPARE(recordChase(where, loans, 99, QStringLiteral("x"), HistoryAuthor{}),
             QStringLiteral("Relance non enregistrée : la fiche n° 99 a été supprimée"));

    // A token this program does not know reads as stored, not as another action.
    QVERIFY(
        m_first->execute({QStringLiteral("INSERT INTO historique (registre, fiche, action, champ, moment) "
                                         "VALUES ('tablep', 2, 'rappel', '', '2030-01-01T00:00:00.000Z')")}));
    // The row carries the token 'rappel' and a future moment. readHistory still returns it, as
    // Other, with the token capitalised for display.
    m_first->with([&](QSqlDatabase& db) {
        lines = readHistory(db, loans, 2);
        return true;
    });
    QVERIFY(lines && lines->size() == 1);
    QCOMPARE(lines->front().action, HistoryAction::Other);
    QCOMPARE(historyActionText(lines->front()), QStringLiteral("Rappel"));
}

void ChaseTest::unreadableRegisterIsNamedTheOthersListed()
{
    QVERIFY(fill(kCases));
    std::vector<ChaseSource> all = sources();
    // Register 0 is pointed at a schema or a file that does not exist, and register 3 gets an
    // empty Location. The expected failures show these as location and orvane2001.
    all[0].location = serverEngine() ? Location::fromSetting(withParameter(
                                           testServer(), QStringLiteral("schema"), QStringLiteral("absente")))
                                     : Location::file(m_env.path(QStringLiteral("absent.mdb")));
    all[3].location = Location();
    const ChaseReport report = findChases(all, kToday);
    QStringList failures = report.failures;
    // Sorted, so the check does not depend on the order the registers were read in.
    failures.sort();
    QCOMPARE(failures.size(), 2);
    QVERIFY2(failures[0].startsWith(QStringLiteral("location: ")), qPrintable(failures[0]));
    QVERIFY2(failures[1].startsWith(QStringLiteral("orvane2001: ")), qPrintable(failures[1]));
    // The unreadable registers' cases drop out, the others stay. MARTIN still takes his phone from
    // the sales, and Dupont's call keeps its own.
    QCOMPARE(describe(report.due),
             QStringLiteral("appels 1 Dupont 22 04 22 | tablep 1 MARTIN 11 05 33 | appels 2 Ibert 1 -"));
}

void ChaseTest::refusedChaseSaysWhyAndWritesNothing()
{
    QVERIFY(fill({{"appels", "nomclientAp", "Dupont", "dateappelG", "01/02/2024"}}));
    const TableDef& calls = table("appels");
    QString error;
    if (serverEngine()) {
        // A desk's login may read and write the registers, but not add to the history.
        const QString desk = QStringLiteral("chase_%1").arg(QCoreApplication::applicationPid());
        // The schema is read from the "schema" query item of the first database's address.
        const QString schema = QUrlQuery(QUrl(m_first->address())).queryItemValue(QStringLiteral("schema"));
        // Runs as the first database's own login, with {schema} and {desk} replaced in the
        // statement.
        const auto administer = [&](const QString& sql) {
            return m_first->execute({QString(sql)
                                         .replace(QStringLiteral("{schema}"), schema)
                                         .replace(QStringLiteral("{desk}"), desk)});
        };
        QVERIFY(administer(QStringLiteral("CREATE ROLE {desk} LOGIN")));
        // Set up right after the role exists, so it is dropped even if a later QVERIFY returns
        // early. DROP OWNED BY comes first because PostgreSQL refuses to drop a role that still
        // holds privileges.
        const auto drop = qScopeGuard([&] {
            administer(QStringLiteral("DROP OWNED BY {desk}"));
            administer(QStringLiteral("DROP ROLE {desk}"));
        });
        QVERIFY(administer(QStringLiteral("GRANT USAGE ON SCHEMA {schema} TO {desk}")));
        QVERIFY(
            administer(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON {schema}.appels TO {desk}")));
        // Read-only on orvane_schema and historique, so opening and reading work but adding the
        // history line is refused.
        QVERIFY(administer(
            QStringLiteral("GRANT SELECT ON {schema}.orvane_schema, {schema}.historique TO {desk}")));
        QUrl address(m_first->address());
        address.setUserName(desk);
        error =
            recordChase(Location::fromSetting(address.toString()), calls, 1,
                        QStringLiteral("rappelle demain"), HistoryAuthor::ofSession(QStringLiteral("Marie")));
    } else {
#ifdef Q_OS_WIN
        QSKIP("under Wine a read-only file does not stop this machine's root");
#endif
        const QString path = m_first->location().filePath();
        // The chase is attempted while readOnly is alive, with both the file and its directory
        // passed to it.
        const ReadOnly readOnly(QFileInfo(path).absolutePath(), path);
        error = recordChase(m_first->location(), calls, 1, QStringLiteral("rappelle demain"),
                            HistoryAuthor::ofSession(QStringLiteral("Marie")));
    }
    QCOMPARE(error, serverEngine()
                        ? QStringLiteral("Relance non enregistrée : ce poste n'a pas le droit "
                                         "d'écrire dans la table historique")
                        : QStringLiteral("Relance non enregistrée : la base est en lecture seule"));
    // Counted through the first database's own login, which can read historique: a refused chase
    // must leave no row behind.
    QCOMPARE(scalar(*m_first, QStringLiteral("SELECT COUNT(*) FROM historique")).toInt(), 0);
}

ORVANE_GUILESS_TEST_MAIN(ChaseTest)

#include "tst_chase.moc"
