#include "CsvReading.h"
#include "OrvaneDbTool.h"
#include "Posix.h"
#include "SideConnection.h"
#include "StoredKeys.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "TestServer.h"
#include "data/desk/Chase.h"
#include "data/engines/Location.h"
#include "data/registers/RegisterTables.h"
#include "data/settings/SettingsStore.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUrl>

using namespace Orvane;
using namespace Orvane::Testing;

namespace {

using Run = ToolRun;

// Rows of `sql` on the file at `path`, each row's columns joined by '|'; null shows as "<null>".
QStringList rows(const QString& path, const QString& sql)
{
    QStringList result;
    Testing::SideConnection side(path);
    if (!side.isOpen())
        return result;
    QSqlQuery q(side.db());
    q.exec(sql);
    while (q.next()) {
        QStringList columns;
        for (int i = 0; i < q.record().count(); ++i)
            columns << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        result << columns.join(QLatin1Char('|'));
    }
    return result;
}

// Rows of `sql` on the server database at `address`, as rows() gives them.
QStringList serverRows(const QString& address, const QString& sql)
{
    QStringList result;
    Testing::onServer(address, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            result << QStringLiteral("<error> ") + q.lastError().text();
        while (q.next()) {
            QStringList columns;
            for (int i = 0; i < q.record().count(); ++i)
                columns << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            result << columns.join(QLatin1Char('|'));
        }
    });
    return result;
}

// The tool's environment with its settings in `folder`.
QProcessEnvironment withConfig(const QString& folder)
{
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    vars.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
    vars.insert(QStringLiteral("APPDATA"), folder); // Windows
    return vars;
}

QString ymd(const QString& date)
{
    return date.isEmpty() ? QString()
                          : QDate::fromString(date, QStringLiteral("dd/MM/yyyy")).toString(u"yyyyMMdd");
}

} // namespace

class OrvaneDbTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void badInput_data();
    void badInput();
    void helpExplainsEveryCommand();
    void createMakesEmptyRegisters();
    void createNeverWritesThroughATakenName_data();
    void createNeverWritesThroughATakenName();
    void demoFillsBothFiles();
    void dossierListsEveryRecordOfTheName();
    void relancesListWhatPlainSqlFinds();
    void fillAddsSyntheticRecords();
    void firstRunStoresPathsOnlyWhenAbsent();
    void useStoresLocationsButNeverAPassword();
    void useWritesNothingIntoADamagedSettingsFile();
    void addressesAreReadWhateverTheirSpellingAndNoPasswordIsRepeated_data();
    void addressesAreReadWhateverTheirSpellingAndNoPasswordIsRepeated();
    void useWarnsWhenTheRegistersCannotBeRead();
    void serverCreateDemoFill();
    void copyBetweenEnginesKeepsKeys();
};

void OrvaneDbTest::initTestCase()
{
    QVERIFY2(QFileInfo(qEnvironmentVariable("ORVANE_DB_TOOL")).isExecutable(),
             "ORVANE_DB_TOOL names no program");
}

void OrvaneDbTest::badInput_data()
{
    QTest::addColumn<QStringList>("args"); // "@" stands for the temporary folder
    QTest::addColumn<QString>("message");  // part of what stderr must say
    QTest::addColumn<int>("code");         // 2 for a usage error, 1 for a failure
    QTest::newRow("no command") << QStringList{} << "Usage" << 2;
    QTest::newRow("unknown command") << QStringList{"destroy"} << "unknown command" << 2;
    QTest::newRow("unknown option") << QStringList{"--force", "create"} << "Unknown option 'force'" << 2;
    QTest::newRow("create, no path") << QStringList{"create", "first"} << "Usage" << 2;
    QTest::newRow("create, bad kind") << QStringList{"create", "third", "@/x.mdb"} << "Usage" << 2;
    QTest::newRow("create, extra") << QStringList{"create", "first", "@/x.mdb", "y"} << "Usage" << 2;
    QTest::newRow("create, unknown option")
        << QStringList{"create", "--force", "first", "@/x.mdb"} << "Unknown option 'force'" << 2;
    QTest::newRow("create, existing")
        << QStringList{"create", "first", "@/existing.mdb"} << "already exists" << 1;
    QTest::newRow("create, no folder")
        << QStringList{"create", "second", "@/nowhere/x.mdb"} << "does not exist" << 1;
    QTest::newRow("demo, no dir") << QStringList{"demo"} << "Usage" << 2;
    QTest::newRow("demo, unwritable")
        << QStringList{"demo", "@/existing.mdb/sub"} << "cannot create the folder" << 1;
    QTest::newRow("fill, missing N") << QStringList{"fill", "@/existing.mdb", "tablep"} << "Usage" << 2;
    QTest::newRow("fill, unknown table")
        << QStringList{"fill", "@/first.mdb", "clients", "5"} << "unknown table" << 2;
    QTest::newRow("fill, bad N") << QStringList{"fill", "@/first.mdb", "tablep", "cinq"} << "whole number"
                                 << 2;
    QTest::newRow("fill, zero") << QStringList{"fill", "@/first.mdb", "tablep", "0"} << "whole number" << 2;
    QTest::newRow("fill, missing file")
        << QStringList{"fill", "@/missing.mdb", "tablep", "5"} << "does not exist" << 1;
    QTest::newRow("fill, not a database")
        << QStringList{"fill", "@/existing.mdb", "tablep", "5"} << "not a database" << 1;
    QTest::newRow("fill, table of other file")
        << QStringList{"fill", "@/first.mdb", "vente", "5"} << "no such table" << 1;
    // A named pipe, a device or a folder is refused before anything reads
    // it: a pipe would block for ever, /dev/zero never ends.
    QTest::newRow("fill, folder") << QStringList{"fill", "@/folder", "tablep", "5"} << "is a folder" << 1;
    QTest::newRow("fill, pipe") << QStringList{"fill", "@/pipe", "tablep", "5"} << "is a named pipe" << 1;
    QTest::newRow("fill, device") << QStringList{"fill", "/dev/zero", "tablep", "5"} << "is a device" << 1;
    QTest::newRow("import, map a pipe")
        << QStringList{"import", "--map", "@/pipe", "@/existing.mdb", "@/a.mdb", "-"} << "is a named pipe"
        << 1;
    QTest::newRow("import, map a device")
        << QStringList{"import", "--map", "/dev/zero", "@/existing.mdb", "@/a.mdb", "-"} << "is a device"
        << 1;
    QTest::newRow("import, map a folder")
        << QStringList{"import", "--map", "@/folder", "@/existing.mdb", "@/a.mdb", "-"} << "is a folder" << 1;
    QTest::newRow("import, huge map")
        << QStringList{"import", "--map", "@/huge.map", "@/existing.mdb", "@/a.mdb", "-"}
        << "a map is a short text file of at most 1048576 bytes" << 1;
    QTest::newRow("import, source a pipe")
        << QStringList{"import", "@/pipe", "@/a.mdb", "-"} << "is a named pipe" << 1;
    QTest::newRow("import, source a device")
        << QStringList{"import", "/dev/zero", "@/a.mdb", "-"} << "is a device" << 1;
    QTest::newRow("import, destination a pipe")
        << QStringList{"import", "@/existing.mdb", "@/pipe", "-"} << "is a named pipe" << 1;
    // Control characters from a map come out visible, never raw.
    QTest::newRow("import, escapes in a map")
        << QStringList{"import", "--map", "@/escape.map", "@/existing.mdb", "@/a.mdb", "-"}
        << "\\x1b]0;title\\x07\\x1b[2J" << 1;
    QTest::newRow("first-run, extra") << QStringList{"first-run", "a", "b"} << "Usage" << 2;
    // The import refuses its command line before it looks at any file.
    QTest::newRow("import, missing destination")
        << QStringList{"import", "@/existing.mdb", "@/a.mdb"} << "Usage: orvane-db import [--append]" << 2;
    QTest::newRow("import, map without its file")
        << QStringList{"import", "@/existing.mdb", "@/a.mdb", "-", "--map"} << "Missing value after '--map'"
        << 2;
    QTest::newRow("import, unknown option")
        << QStringList{"import", "--replace", "@/existing.mdb", "@/a.mdb", "-"} << "Unknown option 'replace'"
        << 2;
    // Server addresses: a password is refused and never repeated (badInput checks for "s3cr3t";
    // the form with user:password@ is in useStoresLocationsButNeverAPassword, "@" is the folder here).
    const QString secret = QStringLiteral("postgresql://db.example/orvane?password=s3cr3t");
    QTest::newRow("import, password")
        << QStringList{"import", "@/existing.mdb", secret, "-"} << ".pgpass" << 1;
    QTest::newRow("demo, password") << QStringList{"demo", secret} << ".pgpass" << 1;
    QTest::newRow("fill, password") << QStringList{"fill", secret, "tablep", "5"} << ".pgpass" << 1;
    QTest::newRow("use, no location") << QStringList{"use", "first"} << "Usage" << 2;
    QTest::newRow("copy, password") << QStringList{"copy", "@/first.mdb", secret} << ".pgpass" << 1;
    QTest::newRow("export, password")
        << QStringList{"export", secret, "tablep", "@/out.csv"} << ".pgpass" << 1;
    QTest::newRow("copy, missing source")
        << QStringList{"copy", "@/missing.mdb", "@/x.mdb"} << "existing database" << 1;
    QTest::newRow("copy, onto itself") << QStringList{"copy", "@/first.mdb", "@/first.mdb"} << "another" << 1;
    QTest::newRow("copy, no registers")
        << QStringList{"copy", "@/existing.mdb", "@/x.mdb"} << "nothing was written" << 1;
}

void OrvaneDbTest::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QFETCH(int, code);
    Testing::TestEnvironment env;
    QFile existing(env.path(QStringLiteral("existing.mdb")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("pas une base\n");
    existing.close();
    QCOMPARE(orvaneDb({"create", "first", env.path(QStringLiteral("first.mdb"))}).code, 0);
    QVERIFY(QDir().mkdir(env.path(QStringLiteral("folder"))));
#ifdef Q_OS_WIN
    if (args.join(u' ').contains(QLatin1String("pipe")))
        QSKIP("Windows has no named pipe in a folder");
#else
    QVERIFY(Testing::makeFifo(env.path(QStringLiteral("pipe"))));
#endif
    QFile huge(env.path(QStringLiteral("huge.map")));
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(2 * 1024 * 1024));
    huge.close();
    QFile escape(env.path(QStringLiteral("escape.map")));
    QVERIFY(escape.open(QIODevice::WriteOnly));
    escape.write("\x1b]0;title\x07\x1b[2J = nothing\n");
    escape.close();
    const QStringList before = QDir(env.path(QString())).entryList(QDir::Files);

    for (QString& arg : args)
        arg.replace(QLatin1Char('@'), env.path(QString()));
    const Run run = orvaneDb(args);
    QVERIFY2(run.code > 0, qPrintable(run.err));
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(message, Qt::CaseInsensitive), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QChar(0x1b)) && !run.err.contains(QChar(0x07)), qPrintable(run.err));
    QVERIFY(!(run.out + run.err).contains(QLatin1String("s3cr3t")));
    QCOMPARE(QDir(env.path(QString())).entryList(QDir::Files), before);
    QFile check(env.path(QStringLiteral("existing.mdb")));
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("pas une base\n"));
    QCOMPARE(rows(env.path(QStringLiteral("first.mdb")), QStringLiteral("SELECT COUNT(*) FROM tablep")),
             QStringList{"0"});
}

void OrvaneDbTest::helpExplainsEveryCommand()
{
    const Run run = orvaneDb({"--help"});
    QCOMPARE(run.code, 0);
    for (const char* command : {"create first|second PATH", "demo DIR", "fill PATH TABLE N", "first-run",
                                "orvane-db first-run [DATA_DIR]\n",
                                "orvane-db import [--append] [--map FILE] SOURCE DEST_FIRST DEST_SECOND\n"})
        QVERIFY2(run.out.contains(QLatin1String(command)), command);
    // "-h" and "help" say the same.
    QCOMPARE(orvaneDb({"-h"}).out, run.out);
    QCOMPARE(orvaneDb({"help"}).out, run.out);
    const Run one = orvaneDb({"fill", "--help"});
    QCOMPARE(one.code, 0);
    QVERIFY(one.out.contains(QStringLiteral("one transaction")));
    // A command's help wins over arguments it would refuse, and nothing is done.
    Testing::TestEnvironment env;
    const QString path = env.path(QStringLiteral("x.mdb"));
    const Run create = orvaneDb({"create", "first", path, "--bogus", "-h"});
    QCOMPARE(create.code, 0);
    QVERIFY(create.out.startsWith(QStringLiteral("Usage: orvane-db create first|second PATH\n")));
    QVERIFY(!QFileInfo::exists(path));
}

void OrvaneDbTest::createMakesEmptyRegisters()
{
    Testing::TestEnvironment env;
    const QString second = env.path(QStringLiteral("b.mdb"));
    QCOMPARE(orvaneDb({"create", "second", second}).code, 0);
    // The engine's own tables (the key counter) aside.
    QCOMPARE(rows(second, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                         "AND name NOT LIKE 'sqlite%' ORDER BY name")),
             (QStringList{"historique", "location", "orvane_schema", "vente"}));
    // The search and open-items fields are indexed, with id, and so is the
    // folded customer name the search seeks on, and the folded serial number; the
    // history by record and by action.
    QCOMPARE(
        rows(second, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name")),
        (QStringList{"historique_fiche", "historique_suppressions", "location_faitleloc", "location_jeton",
                     "location_nomloc", "location_nomloc_key", "location_serie", "vente_envoyele",
                     "vente_jeton", "vente_nomvente", "vente_nomvente_key", "vente_serie"}));
    QCOMPARE(rows(second, QStringLiteral("SELECT COUNT(*) FROM vente")), QStringList{"0"});
    const Run again = orvaneDb({"create", "second", second});
    QCOMPARE(again.code, 1);
}

// A link that points nowhere takes the name as much as a file does: the
// database is not created at the link's target, and demo, which has made its
// first file by then, removes that one and nothing else.
void OrvaneDbTest::createNeverWritesThroughATakenName_data()
{
    QTest::addColumn<QStringList>("args"); // "@" stands for the temporary folder
    QTest::addColumn<QString>("link");
    QTest::newRow("create") << QStringList{"create", "first", "@/a.mdb"} << "a.mdb";
    QTest::newRow("demo, second file") << QStringList{"demo", "@"} << "orvane2001v3b.mdb";
}

void OrvaneDbTest::createNeverWritesThroughATakenName()
{
    QFETCH(QStringList, args);
    QFETCH(QString, link);
    Testing::TestEnvironment env;
    const QString target = env.path(QStringLiteral("elsewhere.mdb"));
    QVERIFY(QFile::link(target, env.path(link)));
    const QStringList before =
        QDir(env.path(QString())).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

    for (QString& arg : args)
        arg.replace(QLatin1Char('@'), env.path(QString()));
    const Run run = orvaneDb(args);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("already exists")), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(QDir(env.path(QString())).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             before);
}

// The dossier of a name over both files of a desk: the records whose name
// holds it in any case, as the engine itself selects them, each with its state.
void OrvaneDbTest::dossierListsEveryRecordOfTheName()
{
    Testing::TestEnvironment env;
    const QString dir = env.path(QStringLiteral("demo"));
    QCOMPARE(orvaneDb({"demo", dir}).code, 0);
    const QString first = dir + QStringLiteral("/orvane2001v3.mdb");
    const QString second = dir + QStringLiteral("/orvane2001v3b.mdb");

    const Run run = orvaneDb({"dossier", first, second, "GARAGE"});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const std::optional<QList<QStringList>> csv = readCsvFile(run.bytes);
    QVERIFY(csv && csv->size() > 1);
    QCOMPARE(csv->first().mid(0, 3), (QStringList{"registre", "fiche", "client"}));
    QStringList listed, closed;
    for (const QStringList& row : csv->mid(1)) {
        listed << row[0] + QLatin1Char(' ') + row[1];
        if (row[6] == QLatin1String("Clos"))
            closed << row[0] + QLatin1Char(' ') + row[1];
    }
    QStringList expected, expectedClosed;
    for (const TableDef& table : registerTables()) {
        const QString path = table.file == DatabaseFile::First ? first : second;
        const QString select = QStringLiteral("SELECT '%1 ' || id FROM %1 WHERE lower(%2) LIKE '%garage%'")
                                   .arg(QLatin1String(table.name), QLatin1String(table.searchField));
        expected << rows(path, select);
        expectedClosed << rows(path,
                               select + QStringLiteral(" AND %1 IS NOT NULL").arg(table.openItemsField));
    }
    for (QStringList* list : {&listed, &closed, &expected, &expectedClosed})
        list->sort();
    QCOMPARE(listed, expected);
    QCOMPARE(closed, expectedClosed);
    QVERIFY2(run.err.contains(QStringLiteral("%1 records").arg(expected.size())), qPrintable(run.err));

    // One file: the registers of the other are named as left out.
    const Run half = orvaneDb({"dossier", first, "garage"});
    QCOMPARE(half.code, 0);
    QVERIFY2(half.err.contains(QLatin1String("left out: location, vente")), qPrintable(half.err));
    // A machine's story: every record whose serial number, folded here
    // apart from the program's own folding, is the one a sale carries.
    const QString sold =
        rows(second, QStringLiteral("SELECT snvente FROM vente ORDER BY id LIMIT 1")).value(0);
    QVERIFY(!sold.isEmpty());
    const auto folded = [](QString serial) {
        return serial.remove(QRegularExpression(QStringLiteral("[ ./_-]"))).toUpper();
    };
    {
        Testing::SideConnection side(first);
        QSqlQuery insert(side.db());
        QVERIFY(insert.exec(
            QStringLiteral("INSERT INTO appels (nomclientAp, numdeserieAp) VALUES ('Appel', '%1')")
                .arg(sold.toLower().replace(u'-', u' '))));
        QVERIFY(insert.exec(
            QStringLiteral("INSERT INTO orvane2001 (client, materiel) VALUES ('Retour', 'Copieur %1')")
                .arg(sold)));
    }
    const Run story = orvaneDb({"dossier", "--serial", first, second, sold.toLower()});
    QVERIFY2(story.code == 0, qPrintable(story.err));
    const std::optional<QList<QStringList>> storyCsv = readCsvFile(story.bytes);
    QVERIFY(storyCsv);
    QStringList told, same;
    for (const QStringList& row : storyCsv->mid(1))
        told << row[0] + QLatin1Char(' ') + row[1];
    for (const auto& [table, field, path] :
         {std::tuple{"appels", "numdeserieAp", first}, std::tuple{"location", "snloc", second},
          std::tuple{"vente", "snvente", second}})
        for (const QString& row : rows(path, QStringLiteral("SELECT id, %1 FROM %2").arg(field, table)))
            if (folded(row.section(u'|', 1)) == folded(sold))
                same << QLatin1String(table) + QLatin1Char(' ') + row.section(u'|', 0, 0);
    same << rows(first, QStringLiteral("SELECT 'orvane2001 ' || id FROM orvane2001 WHERE client = 'Retour'"));
    told.sort();
    same.sort();
    QCOMPARE(told, same);
    QVERIFY(told.size() >= 3);

    // Nothing to look for.
    QCOMPARE(orvaneDb({"dossier", "--serial", first, second, " -/ "}).code, 2);
    QCOMPARE(orvaneDb({"dossier", first, second, " - "}).code, 2);
    QCOMPARE(orvaneDb({"dossier", "garage"}).code, 2);
}

// What to chase over both files of a desk, against the same rules written
// in plain SQL (the loans' days set to 20 in the settings).
void OrvaneDbTest::relancesListWhatPlainSqlFinds()
{
    Testing::TestEnvironment env;
    const QString first = env.path(QStringLiteral("un.mdb")), second = env.path(QStringLiteral("deux.mdb"));
    QCOMPARE(orvaneDb({"create", "first", first}).code, 0);
    QCOMPARE(orvaneDb({"create", "second", second}).code, 0);
    const QString config = env.path(QStringLiteral("config"));
    SettingsStore settings(config + QStringLiteral("/orvane"));
    QVERIFY(settings.write(optionKey("relancepret"), QStringLiteral("20")));
    // ISO dates, which the sheets' rules read whatever the machine's locale
    // (a day first or a month first: Wine here is set to the United States').
    const auto day = [](int ago) { return QDate::currentDate().addDays(-ago).toString(Qt::ISODate); };
    QStringList firstRows, secondRows;
    for (int ago : {0, 1, 6, 8, 14, 16, 19, 21, 29, 31, 60}) {
        const QString d = day(ago), n = QString::number(ago);
        firstRows
            << QStringLiteral("INSERT INTO orvane2001 (client, daterecp) VALUES ('R%1', '%2')").arg(n, d)
            << QStringLiteral(
                   "INSERT INTO orvane2001 (client, daterecp, dateretourclient) VALUES ('Rc%1', '%2', '%2')")
                   .arg(n, d)
            << QStringLiteral("INSERT INTO tablep (clientp, dateaccordp) VALUES ('P%1', '%2')").arg(n, d)
            << QStringLiteral("INSERT INTO appels (nomclientAp, dateappelG) VALUES ('A%1', '%2')").arg(n, d)
            << QStringLiteral("INSERT INTO appels (nomclientAp, dateappelG, dateresolutiong) VALUES ('Ac%1', "
                              "'%2', '%2')")
                   .arg(n, d);
        secondRows
            << QStringLiteral("INSERT INTO location (nomloc, dureeauloc) VALUES ('L%1', '%2')").arg(n, d)
            << QStringLiteral(
                   "INSERT INTO location (nomloc, dureeauloc, faitleloc) VALUES ('Lc%1', '%2', '%2')")
                   .arg(n, d);
    }
    firstRows << QStringLiteral("INSERT INTO tablep (clientp, dateaccordp) VALUES ('Pnodate', 'bientôt')")
              << QStringLiteral("INSERT INTO orvane2001 (client) VALUES ('Rnotreceived')");
    for (const auto& [path, statements] : {std::pair{first, firstRows}, std::pair{second, secondRows}}) {
        Testing::SideConnection side(path);
        QVERIFY(side.isOpen());
        for (const QString& statement : statements)
            QVERIFY2(QSqlQuery(side.db()).exec(statement), qPrintable(statement));
    }

    const Run run = orvaneDb({"relances", first, second}, withConfig(config));
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const std::optional<QList<QStringList>> csv = readCsvFile(run.bytes);
    QVERIFY(csv && csv->size() > 1);
    QCOMPARE(csv->first(), chaseColumns());
    QStringList listed, undated;
    for (const QStringList& row : csv->mid(1))
        (row[6].isEmpty() ? undated : listed)
            << row[0] + QLatin1Char(' ') + row[2] + QLatin1Char(' ') + row[6];

    // Days from each date to today, by SQLite's own calendar.
    const auto late = [](const char* field) {
        return QStringLiteral("CAST(julianday(date('now', 'localtime')) - julianday(%1) AS INTEGER)")
            .arg(QLatin1String(field));
    };
    const struct {
        const char* table;
        const char* name;
        const char* from;
        const char* done;
        int days;
        const QString* path;
    } rules[] = {{"orvane2001", "client", "daterecp", "dateretourclient", 15, &first},
                 {"tablep", "clientp", "dateaccordp", "dateenvoip", 20, &first},
                 {"appels", "nomclientAp", "dateappelG", "dateresolutiong", 7, &first},
                 {"location", "nomloc", "dureeauloc", "faitleloc", 0, &second}};
    QStringList expected;
    for (const auto& r : rules)
        expected << rows(
            *r.path, QStringLiteral("SELECT '%1 ' || %2 || ' ' || (%3 - %4) FROM %1 WHERE %5 IS NULL "
                                    "AND %6 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' AND %3 > %4")
                         .arg(QLatin1String(r.table), QLatin1String(r.name), late(r.from))
                         .arg(r.days)
                         .arg(QLatin1String(r.done), QLatin1String(r.from)));
    listed.sort();
    expected.sort();
    QCOMPARE(listed, expected);
    QCOMPARE(expected.size(), 6 + 4 + 8 + 10);
    QCOMPARE(undated, QStringList{QStringLiteral("tablep Pnodate ")});
    QVERIFY2(run.err.contains(QStringLiteral("28 cases to chase, 1 whose date is no date")),
             qPrintable(run.err));
}

void OrvaneDbTest::demoFillsBothFiles()
{
    Testing::TestEnvironment env;
    const QString dir = env.path(QStringLiteral("demo"));
    QCOMPARE(orvaneDb({"demo", dir}).code, 0);
    const QString first = dir + QStringLiteral("/orvane2001v3.mdb");
    const QString second = dir + QStringLiteral("/orvane2001v3b.mdb");

    for (const TableDef& table : registerTables()) {
        const QString path = table.file == DatabaseFile::First ? first : second;
        const QString name = QLatin1String(table.name);
        const int count = rows(path, QStringLiteral("SELECT COUNT(*) FROM %1").arg(name)).value(0).toInt();
        QVERIFY2(count >= 20 && count <= 60, qPrintable(name));
        const int open =
            rows(path,
                 QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IS NULL").arg(name, table.openItemsField))
                .value(0)
                .toInt();
        QVERIFY2(open > 0 && open < count, qPrintable(name));
        // Every customer is named; nothing is stored as empty text.
        QCOMPARE(rows(path, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IS NULL OR %2 = ''")
                                .arg(name, table.searchField)),
                 QStringList{"0"});
    }

    // Dates read as dd/MM/yyyy, in order within each record, and grow with the records.
    const QStringList returns = rows(
        first, QStringLiteral("SELECT dateaccord, daterecp, dateretourclient FROM orvane2001 ORDER BY id"));
    QString previous;
    for (const QString& row : returns) {
        const QStringList dates = row.split(QLatin1Char('|'));
        const QString agreed = ymd(dates[0]);
        const QString received = ymd(dates[1]);
        QVERIFY2(!agreed.isEmpty() && agreed <= received, qPrintable(row));
        if (dates[2] != QLatin1String("<null>"))
            QVERIFY2(received <= ymd(dates[2]), qPrintable(row));
        QVERIFY(previous <= agreed);
        previous = agreed;
    }
    const QStringList rentals =
        rows(second, QStringLiteral("SELECT dureeduloc, dureeauloc, COALESCE(faitleloc, '') FROM location"));
    for (const QString& row : rentals) {
        const QStringList dates = row.split(QLatin1Char('|'));
        QVERIFY2(ymd(dates[0]) <= ymd(dates[1]), qPrintable(row));
        QVERIFY2(dates[2].isEmpty() || ymd(dates[0]) <= ymd(dates[2]), qPrintable(row));
    }

    // The same records on every run; an existing target is never overwritten.
    const QString again = env.path(QStringLiteral("again"));
    QCOMPARE(orvaneDb({"demo", again}).code, 0);
    QCOMPARE(rows(again + QStringLiteral("/orvane2001v3.mdb"), QStringLiteral("SELECT * FROM appels")),
             rows(first, QStringLiteral("SELECT * FROM appels")));
    const Run refused = orvaneDb({"demo", dir});
    QCOMPARE(refused.code, 1);
    QVERIFY(refused.err.contains(QStringLiteral("already exists")));
}

void OrvaneDbTest::fillAddsSyntheticRecords()
{
    Testing::TestEnvironment env;
    const QString path = env.path(QStringLiteral("first.mdb"));
    QCOMPARE(orvaneDb({"create", "first", path}).code, 0);
    const Run run = orvaneDb({"fill", path, "appels", "2500"});
    QCOMPARE(run.code, 0);
    QCOMPARE(rows(path, QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT nomclientAp), "
                                       "SUM(dateresolutiong IS NULL), MIN(id), MAX(id) FROM appels")),
             QStringList{"2500|1000|250|1|2500"});
    QCOMPARE(rows(path, QStringLiteral("SELECT COUNT(*) FROM appels WHERE nomclientAp = 'Client 7'")),
             QStringList{"3"});
    // Each record keeps its folded customer name for the search.
    QCOMPARE(rows(path, QStringLiteral("SELECT COUNT(*) FROM appels WHERE nomclientAp_key = 'client 7'")),
             QStringList{"3"});
    // A second fill appends.
    QCOMPARE(orvaneDb({"fill", path, "APPELS", "10"}).code, 0);
    QCOMPARE(rows(path, QStringLiteral("SELECT COUNT(*) FROM appels")), QStringList{"2510"});
}

void OrvaneDbTest::firstRunStoresPathsOnlyWhenAbsent()
{
    Testing::TestEnvironment env;
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    vars.insert(QStringLiteral("XDG_CONFIG_HOME"), env.path(QStringLiteral("config-home")));
    vars.insert(QStringLiteral("XDG_DATA_HOME"), env.path(QStringLiteral("data-home")));
    // Windows' own folders.
    vars.insert(QStringLiteral("APPDATA"), env.path(QStringLiteral("config-home")));
    vars.insert(QStringLiteral("LOCALAPPDATA"), env.path(QStringLiteral("data-home")));
    SettingsStore settings(env.path(QStringLiteral("config-home/orvane")));
    const QString data = env.path(QStringLiteral("data-home/orvane"));

    // A path the user stored is kept, even one with characters the INI form escapes.
    const QString chosen = QStringLiteral("C:\\Données\\registre; n°1=ok.mdb");
    QVERIFY(settings.write(Testing::Stored::cheminbaseb, chosen));
    const Run run = orvaneDb({"first-run"}, vars);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // One form, the system's own: backslashes on Windows.
    QCOMPARE(settings.read(Testing::Stored::firstDatabase),
             QDir::toNativeSeparators(data + QStringLiteral("/orvane2001v3.mdb")));
    QCOMPARE(settings.read(Testing::Stored::secondDatabase), chosen);
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/orvane2001v3b.mdb")));

    // A second run touches nothing: the files exist and the paths are stored.
    QVERIFY(settings.write(Testing::Stored::cheminbase, QString()));
    const QStringList before =
        rows(data + QStringLiteral("/orvane2001v3.mdb"), QStringLiteral("SELECT * FROM tablep"));
    QCOMPARE(orvaneDb({"first-run", data}, vars).code, 0);
    QCOMPARE(settings.read(Testing::Stored::firstDatabase), QString());
    QCOMPARE(settings.read(Testing::Stored::secondDatabase), chosen);
    QCOMPARE(rows(data + QStringLiteral("/orvane2001v3.mdb"), QStringLiteral("SELECT * FROM tablep")),
             before);

    // The script does the same with the user's folders.
#ifdef Q_OS_WIN
    QSKIP("scripts/first-run is a Linux script; the Windows installer runs the tool itself");
#endif
    const QString script = QFINDTESTDATA("../../scripts/first-run");
    QVERIFY(QFileInfo(script).isExecutable());
    {
        QDir(env.path(QStringLiteral("home"))).mkpath(QStringLiteral("."));
        vars.remove(QStringLiteral("XDG_DATA_HOME"));
        vars.insert(QStringLiteral("HOME"), env.path(QStringLiteral("home")));
        vars.insert(QStringLiteral("XDG_CONFIG_HOME"), env.path(QStringLiteral("other-config")));
        QProcess process;
        process.setProcessEnvironment(vars);
        process.start(script, {QFileInfo(qEnvironmentVariable("ORVANE_DB_TOOL")).absolutePath() +
                               QStringLiteral("/../..")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QString expected = env.path(QStringLiteral("home/.local/share/orvane/orvane2001v3.mdb"));
        QVERIFY(QFileInfo::exists(expected));
        QCOMPARE(SettingsStore(env.path(QStringLiteral("other-config/orvane")))
                     .read(Testing::Stored::firstDatabase),
                 expected);
    }
}

void OrvaneDbTest::useStoresLocationsButNeverAPassword()
{
    Testing::TestEnvironment env;
    const QProcessEnvironment vars = withConfig(env.path(QStringLiteral("config-home")));
    SettingsStore settings(env.path(QStringLiteral("config-home/orvane")));
    const QString file = env.path(QStringLiteral("first.mdb"));
    QCOMPARE(orvaneDb({"create", "first", file}).code, 0);

    // A file is stored by its absolute path.
    Run run = orvaneDb({"use", "first", file}, vars);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(settings.read(Testing::Stored::firstDatabase), QFileInfo(file).absoluteFilePath());
    QCOMPARE(orvaneDb({"use", "second", env.path(QStringLiteral("missing.mdb"))}, vars).code, 1);
    QCOMPARE(orvaneDb({"use", "third", file}, vars).code, 2);

    // A server address is stored as given, even when the server cannot be reached now.
    const QString address =
        QStringLiteral("postgresql://desk1@127.0.0.1:1/orvane?schema=first&sslmode=disable");
    run = orvaneDb({"use", "second", address}, vars);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(settings.read(Testing::Stored::secondDatabase), address);
    QVERIFY(run.err.contains(QLatin1String("warning")));

    // An address with a password is refused, says where passwords go, and never repeats it,
    // however the password is spelt; so is a parameter libpq does not know (a password misspelt?).
    for (const char* secret : {"postgresql://desk1:s3cr3t@db.example/orvane",
                               "postgresql://desk1@db.example/orvane?password=s3cr3t",
                               "postgresql://desk1@db.example/orvane?sslmode=require&sslpassword=s3cr3t",
                               "postgresql://desk1@db.example/orvane?PASSWORD=s3cr3t",
                               "postgresql://desk1@db.example/orvane?Password=s3cr3t",
                               "postgresql://desk1@db.example/orvane#password=s3cr3t",
                               "postgresql://desk1@db.example/orvane?pasword=s3cr3t"}) {
        run = orvaneDb({"use", "first", secret}, vars);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QLatin1String(".pgpass")) || run.err.contains(QLatin1String("pasword")),
                 qPrintable(run.err));
        QVERIFY2(!(run.out + run.err).contains(QLatin1String("s3cr3t")), qPrintable(run.out + run.err));
        QCOMPARE(settings.read(Testing::Stored::firstDatabase), QFileInfo(file).absoluteFilePath());
        // The other commands refuse it too, without repeating it.
        const Run create = orvaneDb({"create", "first", secret});
        QCOMPARE(create.code, 1);
        QVERIFY(!(create.out + create.err).contains(QLatin1String("s3cr3t")));
    }
    // libpq's keyword form, as pg_dump's --dbname takes it, is no file name:
    // refused by every command, its password never repeated, no file made of it.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(env.path(QString())));
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    const QString keywords = QStringLiteral("host=db.example dbname=orvane user=desk1");
    const QString withSecret = keywords + QStringLiteral(" password=s3cr3t");
    const QList<QStringList> commands{{"use", "first", withSecret},
                                      {"create", "first", withSecret},
                                      {"demo", withSecret},
                                      {"copy", file, withSecret},
                                      {"fill", withSecret, "tablep", "5"},
                                      {"export", withSecret, "tablep", "x.csv"},
                                      {"use", "second", keywords},
                                      {"backup", withSecret, "x.bak"},
                                      {"restore", file, withSecret}};
    for (const QStringList& command : commands) {
        run = orvaneDb(command, vars);
        QVERIFY2(run.code > 0, qPrintable(command.join(QLatin1Char(' '))));
        QVERIFY2(run.err.contains(QLatin1String(".pgpass")), qPrintable(run.err));
        QVERIFY2(!(run.out + run.err).contains(QLatin1String("s3cr3t")), qPrintable(run.err));
    }
    QCOMPARE(QDir().entryList({QStringLiteral("host=*"), QStringLiteral("x.*")}, QDir::AllEntries),
             QStringList());
    QCOMPARE(settings.read(Testing::Stored::secondDatabase), address);
    for (const QFileInfo& ini :
         QDir(settings.folder()).entryInfoList({QStringLiteral("*.ini")}, QDir::Files)) {
        QFile stored(ini.filePath());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(!stored.readAll().contains("s3cr3t"));
    }
}

// A settings file that does not read back whole is left as it is when the
// tool says it cannot write it: the setting is not slipped in regardless.
void OrvaneDbTest::useWritesNothingIntoADamagedSettingsFile()
{
    Testing::TestEnvironment env;
    const QProcessEnvironment vars = withConfig(env.path(QStringLiteral("config-home")));
    const QString file = env.path(QStringLiteral("first.mdb"));
    QCOMPARE(orvaneDb({"create", "first", file}).code, 0);
    QVERIFY(QDir().mkpath(env.path(QStringLiteral("config-home/orvane"))));
    QFile ini(env.path(QStringLiteral("config-home/orvane/option.ini")));
    const QByteArray damaged("\x01\xff[[[option\nutil\n=\n\0garbage", 24);
    QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write(damaged) == damaged.size());
    ini.close();

    const Run run = orvaneDb({"use", "first", file}, vars);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QLatin1String("cannot write the settings")), qPrintable(run.err));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), damaged);
}

void OrvaneDbTest::addressesAreReadWhateverTheirSpellingAndNoPasswordIsRepeated_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("server"); // read as a server address (else a file path)
    // Port 1 of this machine: a server that cannot be reached, refused at once.
    const QString rest = QStringLiteral("desk1:sekret@127.0.0.1:1/orvane?schema=first");
    QTest::newRow("leading blank") << QStringLiteral(" postgresql://") + rest << true;
    QTest::newRow("blanks and a tab around") << QStringLiteral("\t postgresql://%1  ").arg(rest) << true;
    QTest::newRow("capital in the scheme") << QStringLiteral("Postgresql://") + rest << true;
    QTest::newRow("scheme in capitals, short") << QStringLiteral("POSTGRES://") + rest << true;
    QTest::newRow("password parameter, capitals")
        << QStringLiteral(" PostgreSQL://desk1@127.0.0.1:1/orvane?Password=sekret") << true;
    QTest::newRow("one slash: a path") << QStringLiteral("postgresql:/") + rest << false;
    QTest::newRow("misspelt scheme: a path") << QStringLiteral("postgresq://") + rest << false;
    QTest::newRow("keyword form inside a path")
        << QStringLiteral("/no-such-folder/x host=127.0.0.1 password=sekret") << false;
}

// An address is an address with blanks around it or capitals in its scheme,
// and refused for its password; whatever a text was taken for, no message
// repeats the password in it.
void OrvaneDbTest::addressesAreReadWhateverTheirSpellingAndNoPasswordIsRepeated()
{
    QFETCH(QString, address);
    QFETCH(bool, server);
    Testing::TestEnvironment env;
    const QProcessEnvironment vars = withConfig(env.path(QStringLiteral("config-home")));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(env.path(QString())));
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    const QString file = env.path(QStringLiteral("first.mdb"));
    QCOMPARE(orvaneDb({"create", "first", file}).code, 0);
    const QList<QStringList> commands{
        {"use", "first", address},    {"create", "first", address}, {"fill", address, "tablep", "5"},
        {"copy", file, address},      {"upgrade", address},         {"export", address, "tablep", "x.csv"},
        {"backup", address, "x.bak"}, {"restore", file, address}};
    for (const QStringList& command : commands) {
        const Run run = orvaneDb(command, vars);
        QVERIFY2(run.code > 0, qPrintable(command.join(QLatin1Char(' '))));
        QVERIFY2(!(run.out + run.err).contains(QLatin1String("sekret")), qPrintable(run.out + run.err));
        if (server)
            QVERIFY2(run.err.contains(QLatin1String("password")), qPrintable(run.err));
    }
    QCOMPARE(Location::fromSetting(address).kind(), server ? Location::Kind::Server : Location::Kind::File);
    QVERIFY(!Location::fromSetting(address).displayName().contains(QLatin1String("sekret")));
    QCOMPARE(QDir().entryList({QStringLiteral("x.*")}, QDir::AllEntries), QStringList());

    // Without its password, it is stored as the address it is.
    if (server && !address.contains(QLatin1String("Password"))) {
        const QString plain = QString(address).replace(QLatin1String(":sekret"), QString());
        const Run run = orvaneDb({"use", "first", plain}, vars);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        SettingsStore settings(env.path(QStringLiteral("config-home/orvane")));
        const QString trimmed = plain.trimmed();
        const qsizetype scheme = trimmed.indexOf(QLatin1String("://"));
        QCOMPARE(settings.read(Testing::Stored::firstDatabase),
                 trimmed.left(scheme).toLower() + trimmed.mid(scheme));
        QCOMPARE(Location::fromSetting(plain).userName(), QStringLiteral("desk1"));
    }
}

// What the server guide (docs/server.md) gives a desk's login: its use of the registers is stored
// quietly; a schema misspelt or a login not granted them yet is stored with a
// warning that says so, before a sheet fails to open at the desk.
void OrvaneDbTest::useWarnsWhenTheRegistersCannotBeRead()
{
    if (Testing::testServer().isEmpty())
        QSKIP(Testing::kNoTestServer);
    const Testing::ServerSchema schema;
    QCOMPARE(orvaneDb({"create", "first", schema.address()}).code, 0);
    const QString desk = QStringLiteral("desk_%1").arg(QCoreApplication::applicationPid());
    const auto administer = [&](const QString& sql) {
        QStringList answer =
            serverRows(schema.address(), QString(sql)
                                             .replace(QStringLiteral("{schema}"), schema.name())
                                             .replace(QStringLiteral("{desk}"), desk));
        QVERIFY2(answer.isEmpty(), qPrintable(answer.join(QLatin1Char('\n'))));
    };
    administer(QStringLiteral("CREATE ROLE {desk} LOGIN"));
    const auto dropDesk =
        qScopeGuard([&] { administer(QStringLiteral("DROP OWNED BY {desk}; DROP ROLE {desk}")); });
    QUrl url(schema.address());
    url.setUserName(desk);
    const QString deskAddress = url.toString();
    Testing::TestEnvironment env;
    const QProcessEnvironment vars = withConfig(env.path(QStringLiteral("config-home")));
    SettingsStore settings(env.path(QStringLiteral("config-home/orvane")));

    const auto use = [&](const QString& address, const char* warning) {
        const Run run = orvaneDb({"use", "first", address}, vars);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(settings.read(Testing::Stored::firstDatabase), address);
        if (warning)
            QVERIFY2(run.err.contains(QLatin1String("warning")) && run.err.contains(QLatin1String(warning)),
                     qPrintable(run.err));
        else
            QCOMPARE(run.err, QString());
    };
    use(withParameter(testServer(), QStringLiteral("schema"), schema.name() + QStringLiteral("_typo")),
        "orvane2001");
    use(deskAddress, "orvane2001");
    administer(QStringLiteral("GRANT USAGE ON SCHEMA {schema} TO {desk}"));
    administer(QStringLiteral(
        "GRANT SELECT, INSERT, UPDATE, DELETE ON {schema}.orvane2001, {schema}.tablep TO {desk}"));
    use(deskAddress, "appels");
    administer(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON {schema}.appels TO {desk}"));
    use(deskAddress, nullptr);
}

void OrvaneDbTest::serverCreateDemoFill()
{
    if (Testing::testServer().isEmpty())
        QSKIP(Testing::kNoTestServer);
    const Testing::ServerSchema schema;
    const QString address = schema.address();
    Run run = orvaneDb({"create", "first", address});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // Keys are identities; both indexes seek on their field, then on id.
    QCOMPARE(
        serverRows(address, QStringLiteral("SELECT is_identity, data_type FROM information_schema.columns "
                                           "WHERE table_schema = current_schema() AND table_name = "
                                           "'appels' AND column_name = 'id'")),
        QStringList{"YES|bigint"});
    QCOMPARE(
        serverRows(address, QStringLiteral("SELECT indexdef LIKE '%(\"nomclientAp\", id)' FROM pg_indexes "
                                           "WHERE schemaname = current_schema() AND indexname = "
                                           "'appels_nomclientAp'")),
        QStringList{"true"});
    // Tables that exist are never made again or touched.
    run = orvaneDb({"create", "first", address});
    QCOMPARE(run.code, 1);
    QVERIFY(run.err.contains(QLatin1String("already exists")));

    QCOMPARE(orvaneDb({"fill", address, "appels", "250"}).code, 0);
    QCOMPARE(serverRows(address, QStringLiteral("SELECT COUNT(*), MIN(id), MAX(id) FROM appels")),
             QStringList{"250|1|250"});

    // The demo puts both databases' tables in one schema, and one change
    // history for both, made once and without a word about it.
    const Testing::ServerSchema demo;
    run = orvaneDb({"demo", demo.address()});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(run.err, QString());
    QCOMPARE(serverRows(demo.address(), QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = "
                                                       "current_schema() AND tablename = 'historique'")),
             QStringList{"3"});
    for (const TableDef& table : registerTables()) {
        const int count = serverRows(demo.address(),
                                     QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table.name)))
                              .value(0)
                              .toInt();
        QVERIFY2(count >= 20 && count <= 60, table.name);
    }
}

void OrvaneDbTest::copyBetweenEnginesKeepsKeys()
{
    if (Testing::testServer().isEmpty())
        QSKIP(Testing::kNoTestServer);
    Testing::TestEnvironment env;
    QCOMPARE(orvaneDb({"demo", env.path(QStringLiteral("demo"))}).code, 0);
    const QString file = env.path(QStringLiteral("demo/orvane2001v3.mdb"));
    // Gaps in the keys, as deleted records leave them.
    rows(file, QStringLiteral("DELETE FROM tablep WHERE id IN (2, 5)"));
    const QString sql = QStringLiteral("SELECT id, clientp, dateenvoip FROM tablep ORDER BY id");
    const QStringList before = rows(file, sql);
    QVERIFY(before.size() > 10);
    // Two history lines of a loan, and one of another database's register
    // (a schema may hold both), which stays behind.
    rows(file, QStringLiteral(
                   "INSERT INTO historique (registre, fiche, action, champ, ancien, nouveau, utilisateur, "
                   "poste, moment) VALUES "
                   "('tablep', 3, 'modification', 'clientp', 'Avant', 'Après', 'Agnès', 'a@p1', "
                   "'2026-12-01T10:00:00.000Z'), "
                   "('tablep', 2, 'suppression', 'clientp', 'Effacé', NULL, 'Bruno', 'b@p2', "
                   "'2026-12-02T11:00:00.000Z'), "
                   "('vente', 1, 'création', 'nomvente', NULL, 'X', 'Chloé', 'c@p3', "
                   "'2026-12-03T12:00:00.000Z')"));
    const QString history =
        QStringLiteral("SELECT registre, fiche, action, ancien, COALESCE(nouveau, '-'), utilisateur, moment "
                       "FROM historique ORDER BY id");
    const QStringList lines{"tablep|3|modification|Avant|Après|Agnès|2026-12-01T10:00:00.000Z",
                            "tablep|2|suppression|Effacé|-|Bruno|2026-12-02T11:00:00.000Z"};

    // A value a server cannot hold (U+0000, which a file keeps): the copy is
    // refused, naming its row and field, and nothing is written.
    const Testing::ServerSchema refused;
    QCOMPARE(orvaneDb({"create", "first", refused.address()}).code, 0);
    rows(file, QStringLiteral("UPDATE tablep SET motifp = 'a' || char(0) || 'b' WHERE id = 4"));
    Run nul = orvaneDb({"copy", file, refused.address()});
    QCOMPARE(nul.code, 1);
    QVERIFY2(
        nul.err.contains(QLatin1String("tablep, the row of key 4, field motifp: it holds a NUL character")),
        qPrintable(nul.err));
    QVERIFY2(!nul.err.contains(QLatin1String("syntax")), qPrintable(nul.err));
    QCOMPARE(serverRows(refused.address(), QStringLiteral("SELECT COUNT(*) FROM tablep")), QStringList{"0"});
    rows(file, QStringLiteral("UPDATE tablep SET motifp = 'ab' WHERE id = 4"));

    // File to server: the tables must be made first, and copying twice is refused.
    const Testing::ServerSchema schema;
    QCOMPARE(orvaneDb({"copy", file, schema.address()}).code, 1);
    QCOMPARE(orvaneDb({"create", "first", schema.address()}).code, 0);
    Run run = orvaneDb({"copy", file, schema.address()});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The history that create made is used without a word about it.
    QCOMPARE(run.err, QString());
    QCOMPARE(serverRows(schema.address(), sql), before);
    // Each copied row gets its folded name, as a desk's save writes it.
    const QString keys = QStringLiteral("SELECT id, clientp_key FROM tablep ORDER BY id");
    QCOMPARE(serverRows(schema.address(), keys), rows(file, keys));
    QCOMPARE(serverRows(schema.address(), history), lines);
    QVERIFY(run.out.contains(QStringLiteral("historique: 2 history lines")));
    run = orvaneDb({"copy", file, schema.address()});
    QCOMPARE(run.code, 1);
    QVERIFY(run.err.contains(QLatin1String("not empty")));
    QCOMPARE(serverRows(schema.address(), QStringLiteral("SELECT COUNT(*) FROM tablep")),
             QStringList{QString::number(before.size())});
    // A new row on the server gets a key past every copied one.
    const QString last = before.constLast().section(QLatin1Char('|'), 0, 0);
    QCOMPARE(serverRows(schema.address(),
                        QStringLiteral(
                            "INSERT INTO tablep (clientp, clientp_key) VALUES ('x', 'x') RETURNING id > %1")
                            .arg(last)),
             QStringList{"true"});

    // Server to a new file: the same rows under the same keys.
    const QString back = env.path(QStringLiteral("back.mdb"));
    run = orvaneDb({"copy", schema.address(), back});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(rows(back, sql), serverRows(schema.address(), sql));
    QCOMPARE(rows(back, keys), serverRows(schema.address(), keys));
    QCOMPARE(rows(back, history), lines);
    QCOMPARE(rows(back, QStringLiteral("SELECT COUNT(*) FROM appels")),
             rows(file, QStringLiteral("SELECT COUNT(*) FROM appels")));
    // A source without registers leaves no destination behind.
    const Testing::ServerSchema empty;
    const QString none = env.path(QStringLiteral("none.mdb"));
    QCOMPARE(orvaneDb({"copy", empty.address(), none}).code, 1);
    QVERIFY(!QFileInfo::exists(none));
}

ORVANE_TEST_MAIN(OrvaneDbTest)
#include "tst_orvanedb.moc"
