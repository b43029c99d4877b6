#include "TestEnvironment.h"
#include "data/Schema.h"
#include "data/SettingsStore.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace Orvane;

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs the orvane-db tool built beside the tests.
Run orvaneDb(const QStringList& args,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("ORVANE_DB_TOOL"), args);
    Run run;
    if (!process.waitForFinished(120000))
        return run;
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Rows of `sql` on the file at `path`, each row's columns joined by '|'; null shows as "<null>".
QStringList rows(const QString& path, const QString& sql)
{
    QStringList result;
    const QString name = QStringLiteral("reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(sql);
            while (q.next()) {
                QStringList columns;
                for (int i = 0; i < q.record().count(); ++i)
                    columns << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
                result << columns.join(QLatin1Char('|'));
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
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
    void fillAddsSyntheticRecords();
    void firstRunStoresPathsOnlyWhenAbsent();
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
    const QStringList before = QDir(env.path(QString())).entryList(QDir::Files);

    for (QString& arg : args)
        arg.replace(QLatin1Char('@'), env.path(QString()));
    const Run run = orvaneDb(args);
    QVERIFY2(run.code > 0, qPrintable(run.err));
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(message, Qt::CaseInsensitive), qPrintable(run.err));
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
             (QStringList{"location", "vente"}));
    // The search and open-items fields are indexed, with id, and so is the
    // folded customer name the search seeks on.
    QCOMPARE(rows(second, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name")),
             (QStringList{"location_faitleloc", "location_nomloc", "location_nomloc_key", "vente_envoyele",
                          "vente_nomvente", "vente_nomvente_key"}));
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
    SettingsStore settings(env.path(QStringLiteral("config-home/orvane")));
    const QString data = env.path(QStringLiteral("data-home/orvane"));

    // A path the user stored is kept, even one with characters the INI form escapes.
    const QString chosen = QStringLiteral("C:\\Données\\registre; n°1=ok.mdb");
    QVERIFY(settings.write(Keys::cheminbaseb, chosen));
    const Run run = orvaneDb({"first-run"}, vars);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(settings.read(Reads::firstDatabase), data + QStringLiteral("/orvane2001v3.mdb"));
    QCOMPARE(settings.read(Reads::secondDatabase), chosen);
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/orvane2001v3b.mdb")));

    // A second run touches nothing: the files exist and the paths are stored.
    QVERIFY(settings.write(Keys::cheminbase, QString()));
    const QStringList before =
        rows(data + QStringLiteral("/orvane2001v3.mdb"), QStringLiteral("SELECT * FROM tablep"));
    QCOMPARE(orvaneDb({"first-run", data}, vars).code, 0);
    QCOMPARE(settings.read(Reads::firstDatabase), QString());
    QCOMPARE(settings.read(Reads::secondDatabase), chosen);
    QCOMPARE(rows(data + QStringLiteral("/orvane2001v3.mdb"), QStringLiteral("SELECT * FROM tablep")),
             before);

    // The script does the same with the user's folders.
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
        QCOMPARE(SettingsStore(env.path(QStringLiteral("other-config/orvane"))).read(Reads::firstDatabase),
                 expected);
    }
}

QTEST_MAIN(OrvaneDbTest)
#include "tst_orvanedb.moc"
