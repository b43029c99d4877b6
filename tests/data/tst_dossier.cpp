// A customer's dossier across the five registers, on a file or
// (ORVANE_TEST_ENGINE=server) on the PostgreSQL test server.
#include "EngineDatabase.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "data/desk/Dossier.h"
#include "data/registers/RegisterTables.h"

#include <QTest>

using namespace Orvane;
using namespace Orvane::Testing;

namespace {

// Looks up a register table by the Latin-1 name that opens each row of kCustomers, kMachines and
// the inline fills, and returns it by reference.
const TableDef& table(const char* name)
{
    return *findTable(QString::fromLatin1(name));
}

// Renders spellings the way the data rows spell them: name, space, record count, then " *" when
// likely, joined by " | ". For example {Dupont, 2, likely} and {Dupontel, 1, not} give "Dupont 2 *
// | Dupontel 1". An empty vector gives an empty string, which is what the "nobody" row expects.
QString describe(const std::vector<Spelling>& spellings)
{
    QStringList lines;
    for (const Spelling& s : spellings)
        lines << QStringLiteral("%1 %2%3").arg(s.name).arg(s.records).arg(s.likely ? QStringLiteral(" *")
                                                                                   : QString());
    return lines.join(QStringLiteral(" | "));
}

} // namespace

// Each test first builds a fresh pair of databases with fill. It then reads them through
// DossierReader, or through readMachineStory, over the sources that sources() pairs with them.
class DossierTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void spellingsAcrossRegisters_data();
    void spellingsAcrossRegisters();
    void recordsOpenFirstThenNewest();
    void namesThatStartFirstThenThoseThatContain();
    void patternCharactersFindExactlyWhatTheySay_data();
    void patternCharactersFindExactlyWhatTheySay();
    void unreadableRegisterIsNamedTheOthersRead();
    void longListsStopAtTheBound();
    void machineStoryJoinsTheRegistersBySerial_data();
    void machineStoryJoinsTheRegistersBySerial();

private:
    // Both databases of a desk, the records of `rows` in them: each row names
    // its table, then field/value pairs.
    bool fill(const QList<QStringList>& rows);
    std::vector<DossierSource> sources() const;

    TestEnvironment m_env;
    // The two databases of the desk; a table's file field decides which one holds its rows. Each
    // fill replaces both, so no test sees an earlier test's rows.
    std::unique_ptr<EngineDatabase> m_first, m_second;
    // Counts fills so that every pair gets new names (un1/deux1, then un2/deux2, and so on).
    // Data-driven rows therefore never reuse a database.
    int m_made = 0;
};

void DossierTest::initTestCase()
{
    // In server mode without a configured test server, every test of the class is skipped here
    // rather than failing on connection.
    if (serverEngine() && testServer().isEmpty())
        QSKIP(kNoTestServer);
}

bool DossierTest::fill(const QList<QStringList>& rows)
{
    ++m_made;
    m_first =
        std::make_unique<EngineDatabase>(m_env, DatabaseFile::First, QStringLiteral("un%1").arg(m_made));
    m_second =
        std::make_unique<EngineDatabase>(m_env, DatabaseFile::Second, QStringLiteral("deux%1").arg(m_made));
    // A database that could not be made stops the fill before any row is written.
    if (!m_first->made() || !m_second->made())
        return false;
    for (const QStringList& row : rows) {
        const TableDef& t = table(row[0].toLatin1().constData());
        QVariantMap values;
        // Takes field/value pairs from index 1. The bound i + 1 < size drops a trailing field that
        // has no value: a row of 4 entries yields only the pair at 1 and 2.
        for (int i = 1; i + 1 < row.size(); i += 2)
            values.insert(row[i], row[i + 1]);
        // Writes to the database the table's file names. The first failed insert returns false,
        // and the rows already written stay.
        if (!(t.file == DatabaseFile::First ? *m_first : *m_second).insert(t, values))
            return false;
    }
    return true;
}

std::vector<DossierSource> DossierTest::sources() const
{
    std::vector<DossierSource> all;
    // One source per register table, in registerTables() order. The indices of that vector are
    // what DossierRecord::source and the all[3] and all[4] of
    // unreadableRegisterIsNamedTheOthersRead refer to.
    for (const TableDef& t : registerTables())
        all.push_back({&t, t.file == DatabaseFile::First ? m_first->location() : m_second->location()});
    return all;
}

// One customer written several ways across the five registers, and others
// whose names hold the same letters.
const QList<QStringList> kCustomers{
    {"orvane2001", "client", "Dupont SA", "materiel", "Imprimante", "dateaccord", "02/01/2024"},
    {"tablep", "clientp", "DUPONT s.a.", "materielp", "Portable", "dateaccordp", "10/01/2024", "dateenvoip",
     "20/01/2024"},
    {"appels", "nomclientAp", "Dupont", "produitAp", "Traceur", "numdeserieAp", "SN-77", "dateappelG",
     "15/02/2024", "adresseAp", "1 rue Neuve", "VilleAp", "Lyon", "telephoneAp", "04 00 00 00 01"},
    {"location", "nomloc", "Dupont", "materielloc", "Vidéoprojecteur", "snloc", "VP-1", "dureeduloc",
     "25/02/2024", "telloc", "04 99 99 99 99"},
    {"vente", "nomvente", "Dupont SA", "matvendu", "Copieur", "snvente", "CP-9", "faitlevente", "01/06/2023",
     "envoyele", "02/06/2023", "maintenance", "Oui, contrat annuel", "datedebmaintenance", "02/06/2023",
     "finmaintenance", "01/06/2025"},
    {"vente", "nomvente", "Dupônt", "matvendu", "Scanner", "faitlevente", "01/06/2020", "envoyele",
     "02/06/2020", "maintenance", "Oui", "finmaintenance", "01/06/2021"},
    {"orvane2001", "client", "Dupontel", "materiel", "Souris", "dateaccord", "01/03/2024"},
    {"appels", "nomclientAp", "Martin-Dupont", "dateappelG", "01/03/2024"},
    {"orvane2001", "client", "Durand", "dateaccord", "01/03/2024"},
};

void DossierTest::spellingsAcrossRegisters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("spellings"); // name, records, * when written alike
    // Dupont counts 2 from the appels and location rows, and Dupont SA counts 2 from the
    // orvane2001 and vente rows. Dupontel and Martin-Dupont hold the letters but carry no star.
    const QString dupont =
        QStringLiteral("Dupont 2 * | Dupônt 1 * | DUPONT s.a. 1 * | Dupont SA 2 * | Dupontel 1 "
                       "| Martin-Dupont 1");
    QTest::newRow("lower case") << QStringLiteral("dupont") << dupont;
    QTest::newRow("capitals and accent") << QStringLiteral("DUPÔNT") << dupont;
    QTest::newRow("blanks around") << QStringLiteral("  Dupont ") << dupont;
    // Typing the legal form narrows the result to the one spelling that holds "s.a"; "Dupont SA"
    // does not match it.
    QTest::newRow("with its legal form") << QStringLiteral("dupont s.a") << QStringLiteral("DUPONT s.a. 1 *");
    // Text found only inside the names: the same six spellings come back, none of them starred.
    QTest::newRow("part of a name") << QStringLiteral("pont")
                                    << QStringLiteral(
                                           "Dupont 2 | Dupônt 1 | DUPONT s.a. 1 | Dupont SA 2 | Dupontel 1 "
                                           "| Martin-Dupont 1");
    QTest::newRow("nobody") << QStringLiteral("Zorglub") << QString();
}

void DossierTest::spellingsAcrossRegisters()
{
    QFETCH(QString, typed);
    QFETCH(QString, spellings);
    QVERIFY(fill(kCustomers));
    // The 30 is the number of days after which an open record counts as overdue. Today is fixed so
    // that the states do not depend on the run date.
    DossierReader reader(sources(), 30, QDate(2024, 3, 1));
    QVERIFY(reader.seek(typed));
    reader.readStartingWith();
    reader.readContaining();
    QVERIFY2(reader.failures().isEmpty(), qPrintable(reader.failures().join(u'\n')));
    // complete() is expected only after both reads; namesThatStartFirstThenThoseThatContain checks
    // that it is false after the first.
    QVERIFY(reader.complete());
    QCOMPARE(describe(reader.spellings()), spellings);
}

void DossierTest::recordsOpenFirstThenNewest()
{
    QVERIFY(fill(kCustomers));
    const QDate today(2024, 3, 1);
    DossierReader reader(sources(), 30, today);
    QVERIFY(reader.seek(QStringLiteral("dupont")));
    reader.readStartingWith();
    reader.readContaining();
    QStringList likely;
    for (const Spelling& s : reader.spellings())
        if (s.likely)
            likely << s.name;
    // dossierOf keeps only the records of the likely spellings. Of the eight Dupont records this
    // drops Dupontel and Martin-Dupont, leaving six.
    const std::vector<DossierRecord> dossier = dossierOf(reader.records(), likely);
    // Open records come first, newest first: location 25/02 and appels 15/02 are within 30 days of
    // 01/03/2024. orvane2001 02/01 is 59 days old and unclosed, so it is overdue. Closed records
    // follow, newest first; tablep is closed because it has a sending date.
    QStringList shown;
    for (const DossierRecord& r : dossier)
        shown << QStringLiteral("%1 %2 %3 %4 [%5]")
                     .arg(QLatin1String(reader.sources()[size_t(r.source)].table->name), r.openedText,
                          caseStateText(r.state), r.equipment, r.serial);
    // Opened more than 30 days before today and not closed: overdue.
    QCOMPARE(shown, (QStringList{"location 25/02/2024 Ouvert Vidéoprojecteur [VP-1]",
                                 "appels 15/02/2024 Ouvert Traceur [SN-77]",
                                 "orvane2001 02/01/2024 En retard Imprimante []",
                                 "tablep 10/01/2024 Clos Portable []", "vente 01/06/2023 Clos Copieur [CP-9]",
                                 "vente 01/06/2020 Clos Scanner []"}));
    // The newest record that has each detail gives it.
    const Contact contact = latestContact(dossier);
    // The phone comes from the location record (25/02), the newest one holding a phone. The
    // address and town come from appels (15/02), the newest one holding those.
    QCOMPARE(contact.phone, QStringLiteral("04 99 99 99 99"));
    QCOMPARE(contact.address, QStringLiteral("1 rue Neuve"));
    QCOMPARE(contact.town, QStringLiteral("Lyon"));
    // No register in kCustomers has a fax field filled, so the contact's fax stays empty.
    QVERIFY(contact.fax.isEmpty());
    // The contracts of the sales, in force or ended.
    QStringList contracts;
    for (const DossierRecord& r : dossier)
        if (const QString state = contractState(r, today); !state.isEmpty())
            contracts << state;
    // Only the two sales carry contracts: the 2023 sale ends 01/06/2025, after today, so it is in
    // force; the 2020 sale ended 01/06/2021.
    QCOMPARE(contracts, (QStringList{"sous contrat jusqu'au 01/06/2025", "contrat terminé le 01/06/2021"}));
    // The front record is the location one, which has no contract text, so no state is produced.
    QCOMPARE(contractState(dossier.front(), today), QString());
    DossierRecord said;
    said.contract = QStringLiteral("Non");
    QCOMPARE(contractState(said, today), QString());
    said.contract = QStringLiteral("Oui, contrat annuel");
    // A contract that is stated but has no end date is reported with the end marked as not given.
    QCOMPARE(contractState(said, today), QStringLiteral("sous contrat (fin non indiquée)"));
}

// The names that start with the text come with the first read, register by
// register; those that only contain it wait for the second.
void DossierTest::namesThatStartFirstThenThoseThatContain()
{
    QVERIFY(fill(kCustomers));
    DossierReader reader(sources(), 30, QDate(2024, 3, 1));
    QVERIFY(reader.seek(QStringLiteral("dupont")));
    // Seven names start with "dupont": Dupont SA and Dupontel in orvane2001, DUPONT s.a. in
    // tablep, Dupont in appels and in location, and Dupont SA and Dupônt in vente.
    QCOMPARE(reader.readStartingWith(), 7);
    QVERIFY(!reader.complete());
    for (const DossierRecord& r : reader.records())
        QVERIFY2(r.startsWith, qPrintable(r.customer));
    // The second read adds only Martin-Dupont, which contains the text without starting with it.
    QCOMPARE(reader.readContaining(), 1);
    QCOMPARE(reader.records().back().customer, QStringLiteral("Martin-Dupont"));
    QVERIFY(!reader.records().back().startsWith);
    // A new search starts afresh.
    QVERIFY(reader.seek(QStringLiteral("durand")));
    QCOMPARE(reader.readStartingWith(), 1);
    QCOMPARE(reader.readContaining(), 0);
}

void DossierTest::patternCharactersFindExactlyWhatTheySay_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("spellings");
    // The quote is matched literally: ONeil is not found, and O'Neil has no star.
    QTest::newRow("quote") << QStringLiteral("o'n") << QStringLiteral("O'Neil 1");
    // % is not a wildcard here: 1000 Bio is not found. Likewise _ matches no other letter in the
    // next row, so AxB is absent.
    QTest::newRow("percent") << QStringLiteral("100%") << QStringLiteral("100% Bio 1 *");
    QTest::newRow("underscore") << QStringLiteral("a_b") << QStringLiteral("A_B 1 *");
    QTest::newRow("backslash") << QStringLiteral("c:\\d") << QStringLiteral("C:\\Dir 1");
    // "% b" occurs only inside "100% Bio", so that spelling comes back without a star.
    QTest::newRow("percent inside") << QStringLiteral("% b") << QStringLiteral("100% Bio 1");
}

void DossierTest::patternCharactersFindExactlyWhatTheySay()
{
    QFETCH(QString, typed);
    QFETCH(QString, spellings);
    QVERIFY(fill({{"orvane2001", "client", "O'Neil"},
                  {"orvane2001", "client", "ONeil"},
                  {"tablep", "clientp", "100% Bio"},
                  {"tablep", "clientp", "1000 Bio"},
                  {"appels", "nomclientAp", "A_B"},
                  {"appels", "nomclientAp", "AxB"},
                  {"vente", "nomvente", "C:\\Dir"},
                  {"vente", "nomvente", "C:Dir"}}));
    DossierReader reader(sources(), 30, QDate(2024, 3, 1));
    QVERIFY(reader.seek(typed));
    reader.readStartingWith();
    reader.readContaining();
    QVERIFY2(reader.failures().isEmpty(), qPrintable(reader.failures().join(u'\n')));
    QCOMPARE(describe(reader.spellings()), spellings);
    // Blanks and punctuation alone ask for more, and read nothing.
    for (const QString& nothing : {QStringLiteral(""), QStringLiteral("  "), QStringLiteral(" .-' ")}) {
        // seek returns false for text with no letters or digits, and neither read then returns any
        // record.
        QVERIFY(!reader.seek(nothing));
        QCOMPARE(reader.readStartingWith(), 0);
        QCOMPARE(reader.readContaining(), 0);
    }
}

void DossierTest::unreadableRegisterIsNamedTheOthersRead()
{
    QVERIFY(fill(kCustomers));
    std::vector<DossierSource> all = sources();
    // Register 3 (location) points to a schema or file that does not exist, and register 4 (vente)
    // to an empty Location. The failure messages below name them in that order.
    all[3].location = serverEngine() ? Location::fromSetting(withParameter(
                                           testServer(), QStringLiteral("schema"), QStringLiteral("absente")))
                                     : Location::file(m_env.path(QStringLiteral("absent.mdb")));
    all[4].location = Location();
    DossierReader reader(all, 30, QDate(2024, 3, 1));
    QVERIFY(reader.seek(QStringLiteral("dupont")));
    reader.readStartingWith();
    reader.readContaining();
    QStringList failures = reader.failures();
    // Sorted because the order in which the failures arrive is not what is under test.
    failures.sort();
    QCOMPARE(failures.size(), 2);
    QVERIFY2(failures[0].startsWith(QStringLiteral("location: ")), qPrintable(failures[0]));
    QCOMPARE(failures[1], QStringLiteral("vente: aucune base indiquée"));
    // The remaining registers still yield five records: Dupont SA and Dupontel from orvane2001,
    // DUPONT s.a. from tablep, and Dupont and Martin-Dupont from appels.
    QCOMPARE(reader.records().size(), size_t(5));
}

void DossierTest::longListsStopAtTheBound()
{
    QVERIFY(fill({}));
    const int many = DossierReader::kMostRecords + 10;
    // A recursive query inserts kMostRecords + 10 rows, "Dupont 1" up to "Dupont N", writing the
    // client_key column itself alongside the name.
    QVERIFY(m_first->execute({QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                             "WHERE i < %1) INSERT INTO orvane2001 (client, client_key) "
                                             "SELECT 'Dupont ' || i, 'dupont ' || i FROM n")
                                  .arg(many)}));
    DossierReader reader(sources(), 30, QDate(2024, 3, 1));
    QVERIFY(reader.seek(QStringLiteral("dupont")));
    // The first read stops at the bound even though ten more rows start with the text.
    QCOMPARE(reader.readStartingWith(), DossierReader::kMostRecords);
    QCOMPARE(reader.readContaining(), 0);
    // Expected to name orvane2001 alone, the only register filled beyond the bound.
    QCOMPARE(reader.reached(), QStringList{QStringLiteral("orvane2001")});
}

// One machine sold with a contract, then called about, rented, returned and
// lent, its number typed a different way each time; another machine whose
// number only starts alike.
const QList<QStringList> kMachines{
    {"vente", "nomvente", "Dupont SA", "matvendu", "Copieur", "snvente", "CP-9 12", "faitlevente",
     "01/06/2023", "envoyele", "02/06/2023", "finmaintenance", "01/06/2025"},
    {"vente", "nomvente", "Martin", "matvendu", "Copieur", "snvente", "CP-9123", "faitlevente", "01/07/2023"},
    {"appels", "nomclientAp", "Dupont", "produitAp", "Copieur", "numdeserieAp", "cp9 12", "dateappelG",
     "15/02/2024"},
    {"location", "nomloc", "Garage Roux", "materielloc", "Copieur", "snloc", "CP.9/12", "dureeduloc",
     "01/09/2023", "faitleloc", "30/09/2023"},
    {"orvane2001", "client", "Dupont SA", "materiel", "Copieur cp_9-12, bourrage", "dateaccord",
     "20/02/2024"},
    {"tablep", "clientp", "Dupont SA", "materielp", "Copieur de prêt (le cp912 part en réparation)",
     "dateaccordp", "20/02/2024"},
    {"orvane2001", "client", "Autre", "materiel", "Imprimante CPX912", "dateaccord", "20/02/2024"},
    {"tablep", "clientp", "Autre", "materielp", "Unité 100%_B", "dateaccordp", "20/02/2024"},
};

void DossierTest::machineStoryJoinsTheRegistersBySerial_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("story"); // table, customer, state
    // The same serial is typed differently in each register. orvane2001 and tablep reach the
    // machine only through its serial written inside the equipment text. "Imprimante CPX912" and
    // Martin's CP-9123 stay out.
    const QStringList copier{"orvane2001 Dupont SA En retard", "tablep Dupont SA En retard",
                             "appels Dupont En retard", "location Garage Roux Clos", "vente Dupont SA Clos"};
    QTest::newRow("as sold") << QStringLiteral("CP-9 12") << copier;
    QTest::newRow("run together, lower case") << QStringLiteral("cp912") << copier;
    QTest::newRow("other separators") << QStringLiteral(" CP/9.12 ") << copier;
    // The longer number finds only Martin's sale: an unsold 01/07/2023 sale more than 30 days old
    // is overdue.
    QTest::newRow("the other machine") << QStringLiteral("CP9123") << QStringList{"vente Martin En retard"};
    // % and _ are matched literally, so only tablep's "Unité 100%_B" is found.
    QTest::newRow("pattern characters") << QStringLiteral("100%_b") << QStringList{"tablep Autre En retard"};
    // Text made only of separators finds nothing.
    QTest::newRow("separators only") << QStringLiteral(" -./ ") << QStringList{};
}

void DossierTest::machineStoryJoinsTheRegistersBySerial()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, story);
    QVERIFY(fill(kMachines));
    // On 25/03/2024 the orvane2001 and tablep records (20/02, 34 days) and appels (15/02, 39 days)
    // are past the 30 days, and so overdue.
    const QDate today(2024, 3, 25);
    const std::vector<DossierSource> all = sources();
    const MachineStory found = readMachineStory(all, typed, 30, today);
    QVERIFY2(found.failures.isEmpty(), qPrintable(found.failures.join(u'\n')));
    QStringList shown;
    for (const DossierRecord& r : found.records)
        shown << QStringLiteral("%1 %2 %3")
                     .arg(QLatin1String(all[size_t(r.source)].table->name), r.customer,
                          caseStateText(r.state));
    QCOMPARE(shown, story);
    // Only the copier rows expect five records, and only they have a sale with a contract to
    // check.
    if (story.size() == 5) {
        // The copier has a single sale, the Dupont SA one of 01/06/2023, whose contract ends
        // 01/06/2025.
        const DossierRecord* sale = latestSale(found.records, all);
        QVERIFY(sale);
        QCOMPARE(sale->openedText, QStringLiteral("01/06/2023"));
        QCOMPARE(contractState(*sale, today), QStringLiteral("sous contrat jusqu'au 01/06/2025"));
        // Without the equipment texts: the registers that keep the number only.
        QCOMPARE(readMachineStory(all, typed, 30, today, false).records.size(), size_t(3));
    }
}

ORVANE_GUILESS_TEST_MAIN(DossierTest)

#include "tst_dossier.moc"
