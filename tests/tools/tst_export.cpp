// orvane-db export: a register to CSV from the command line.
#include "CsvReading.h"
#include "EngineDatabase.h"
#include "FullDisk.h"
#include "OrvaneDbTool.h"
#include "Posix.h"
#include "SideConnection.h"
#include "TestDatabase.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "data/registers/RegisterTables.h"
#include "data/system/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace Orvane;
using namespace Orvane::Testing;

namespace {

using Run = ToolRun;

// What stands at a path, without following a link: its type bits, and where a link points.
QString entryAt(const QString& path)
{
    // Links::Keep looks at the link itself, not at its target.
    const PathKind kind = lookAt(path, Links::Keep).kind;
    if (kind == PathKind::Nothing)
        return QStringLiteral("nothing");
    // The kind's number, a space, then the link target. For anything that is not a link the target
    // is empty: a device gives its number followed by a single space.
    return QString::number(int(kind)) + QLatin1Char(' ') + QFileInfo(path).symLinkTarget();
}

} // namespace

// Each slot runs orvane-db export and checks its exit code, what it printed and what it left at
// the output path.
class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void exportsEveryField();
    void refusals_data();
    void refusals();
    void damagedRegisterIsNoShorterExport();
    void onlyANewNameOrAFileTakesTheExport_data();
    void onlyANewNameOrAFileTakesTheExport();
    void fullDiskIsAFailure();

private:
    TestEnvironment m_env;
};

// From a file, or from a server address with ORVANE_TEST_ENGINE=server (the ctest case tst_export_server).
void ExportTest::exportsEveryField()
{
    // The server engine without a configured test server skips the test.
    if (serverEngine() && testServer().isEmpty())
        QSKIP(kNoTestServer);
    // A second-kind database in a file or on the server. address() gives the location that is
    // passed to the tool.
    const EngineDatabase second(m_env, DatabaseFile::Second, QStringLiteral("second"));
    QVERIFY(second.made());
    const TableDef& sales = *findTable(u"vente");
    // These values begin with = and -, and they must come out with a leading apostrophe, as
    // checked below.
    QVERIFY(second.insert(sales, {{"nomvente", "=HYPERLINK(\"x\")"}, {"tarifvente", "-15;5"}}));
    QVERIFY(second.insert(sales, {{"nomvente", "Café \"Le Zinc\""}, {"adressevente", "1 rue\nBas"}}));
    // A row in another table, which must not appear in the vente export: the count stays 2.
    QVERIFY(second.insert(*findTable(u"location"), {{"nomloc", "pas une vente"}}));
    const QString db = second.address();
    const QString csv = m_env.path(QStringLiteral("vente.csv"));

    // The table is given as "VENTE" but reported as "vente".
    const Run run = orvaneDb({"export", db, "VENTE", csv});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QStringLiteral("exported 2 records of vente to %1\n").arg(csv));

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // readCsvFile gives an empty optional for text it cannot parse as CSV.
    const std::optional<QList<QStringList>> records = readCsvFile(file.readAll());
    QVERIFY(records);
    // A header line plus 2 records.
    QCOMPARE(records->size(), 3);
    // Every field of the table, in its order, the author field too where there is one.
    QStringList header;
    // The expected header is every field of the table definition, in its order.
    for (const FieldDef& field : sales.fields)
        header << QLatin1String(field.name);
    QCOMPARE(records->at(0), header);
    const int name = int(header.indexOf("nomvente"));
    // A value starting with = or - gets an apostrophe in front. Quotes and a newline come back
    // unchanged through CSV quoting.
    QCOMPARE(records->at(1).value(name), QStringLiteral("'=HYPERLINK(\"x\")"));
    QCOMPARE(records->at(1).value(int(header.indexOf("tarifvente"))), QStringLiteral("'-15;5"));
    QCOMPARE(records->at(2).value(name), QStringLiteral("Café \"Le Zinc\""));
    QCOMPARE(records->at(2).value(int(header.indexOf("adressevente"))), QStringLiteral("1 rue\nBas"));
    // A field never set reads back as an empty string.
    QCOMPARE(records->at(2).value(int(header.indexOf("faxvente"))), QString());

    // An existing file is replaced with --force only.
    QVERIFY(second.insert(sales, {{"nomvente", "Troisième"}}));
    // Without --force the tool exits 1, and the file still has 3 lines, without the third record.
    const Run kept = orvaneDb({"export", db, "vente", csv});
    QCOMPARE(kept.code, 1);
    QVERIFY2(kept.err.contains(QStringLiteral("%1 already exists; add --force").arg(csv)),
             qPrintable(kept.err));
    file.close();
    // The file is closed and opened again so that it is read afresh.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(readCsvFile(file.readAll())->size(), 3);
    file.close(); // Windows replaces no file that is open
    // With --force the file is replaced: the header plus 3 records is 4.
    QCOMPARE(orvaneDb({"export", "--force", db, "vente", csv}).code, 0);
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(readCsvFile(file.readAll())->size(), 4);

    // A register the database does not hold: said, the file left as it was.
    const Run missing = orvaneDb({"export", "--force", db, "orvane2001", csv});
    // The first database has no orvane2001 table, so the export exits 1 and the file keeps its 4
    // lines.
    QCOMPARE(missing.code, 1);
    QVERIFY2(missing.err.startsWith(QStringLiteral("orvane-db: cannot export orvane2001 from ")),
             qPrintable(missing.err));
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(readCsvFile(file.readAll())->size(), 4);
}

void ExportTest::refusals_data()
{
    QTest::addColumn<QStringList>("args"); // "@" stands for the temporary folder
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    // Wrong argument counts and unknown table names give code 2. Problems with the database or the
    // output path give code 1.
    QTest::newRow("too few") << QStringList{"export", "@/first.mdb", "orvane2001"} << "Usage" << 2;
    QTest::newRow("too many") << QStringList{"export", "@/first.mdb", "orvane2001", "@/a.csv", "x"} << "Usage"
                              << 2;
    QTest::newRow("unknown table") << QStringList{"export", "@/first.mdb", "clients", "@/a.csv"}
                                   << "unknown table \"clients\"" << 2;
    QTest::newRow("no database") << QStringList{"export", "@/none.mdb", "orvane2001", "@/a.csv"}
                                 << "does not exist" << 1;
    // first.mdb is a first-kind database, which holds no vente table.
    QTest::newRow("table not in file")
        << QStringList{"export", "@/first.mdb", "vente", "@/a.csv"} << "cannot export vente" << 1;
    QTest::newRow("no folder") << QStringList{"export", "@/first.mdb", "orvane2001", "@/nowhere/a.csv"}
                               << "cannot export orvane2001" << 1;
}

void ExportTest::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QFETCH(int, code);
    // first.mdb is made by the first row that runs and reused by the rest.
    const QString first = m_env.path(QStringLiteral("first.mdb"));
    if (!QFile::exists(first))
        QVERIFY(TestDatabase(first).create(DatabaseFile::First));
    // "@/a.csv" becomes a.csv in the folder of first.mdb.
    for (QString& arg : args)
        arg.replace(QLatin1Char('@'), QFileInfo(first).absolutePath());
    const Run run = orvaneDb(args);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    // No row may leave a.csv behind.
    QVERIFY(!QFile::exists(m_env.path(QStringLiteral("a.csv"))));
}

// A page of the table lost in the middle: the rows after it cannot be read,
// and an export that stopped there would look complete.
void ExportTest::damagedRegisterIsNoShorterExport()
{
    const QString path = m_env.path(QStringLiteral("damaged.mdb"));
    // 20000 rows spread the table over many leaf pages.
    QCOMPARE(orvaneDb({QStringLiteral("create"), QStringLiteral("first"), path}).code, 0);
    QCOMPARE(
        orvaneDb({QStringLiteral("fill"), path, QStringLiteral("orvane2001"), QStringLiteral("20000")}).code,
        0);
    qint64 victim = 0, pageSize = 0;
    {
        Testing::SideConnection side(path);
        QVERIFY(side.isOpen());
        QSqlQuery pages(side.db());
        // dbstat lists each page of each table. Only the leaf pages of orvane2001 are taken, in
        // page order.
        if (!pages.exec(
                QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'orvane2001' AND pagetype = 'leaf' "
                               "ORDER BY pageno")))
            QSKIP("this SQLite has no dbstat table to find the register's pages");
        QList<qint64> leaves;
        while (pages.next())
            leaves << pages.value(0).toLongLong();
        // More than ten leaves, so the chosen page has leaves on both sides of it.
        QVERIFY(leaves.size() > 10);
        victim = leaves[leaves.size() / 2];
        QSqlQuery size(QStringLiteral("PRAGMA page_size"), side.db());
        QVERIFY(size.next());
        pageSize = size.value(0).toLongLong();
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // SQLite numbers pages from 1, so page n begins at (n - 1) * pageSize. For example, page 3
    // with 4096-byte pages starts at offset 8192.
    QVERIFY(file.seek((victim - 1) * pageSize));
    // The whole page is overwritten with 0xff bytes.
    QCOMPARE(file.write(QByteArray(int(pageSize), char(0xff))), pageSize);
    file.close();

    const QString csv = m_env.path(QStringLiteral("damaged.csv"));
    const Run run = orvaneDb({QStringLiteral("export"), path, QStringLiteral("orvane2001"), csv});
    // The export must fail and write no CSV, rather than stop at the damaged page and report
    // success.
    QVERIFY2(run.code != 0, qPrintable(run.out));
    QVERIFY(!QFile::exists(csv));
}

void ExportTest::onlyANewNameOrAFileTakesTheExport_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("message");
    QTest::newRow("named pipe") << "fifo" << false << "is not a file: it is a named pipe (FIFO)";
    QTest::newRow("link to a null device") << "device" << false << "is not a file: it is a device";
    QTest::newRow("link to a null device, --force") << "device" << true << "is not a file: it is a device";
    QTest::newRow("link loop") << "loop" << false << "is not a file: it is a loop of symbolic links";
    QTest::newRow("link to nothing, --force")
        << "dangling" << true << "is not a file: it is a symbolic link to nothing";
    QTest::newRow("folder") << "folder" << false << "is not a file: it is a folder";
    QTest::newRow("file, no --force") << "file" << false << "already exists; add --force to replace it";
}

// Run as root, an export replaced a device or a pipe by a file of its own and
// said it had exported. Only a new name, or a file the user asked to replace,
// takes the export; anything else stays as it was.
void ExportTest::onlyANewNameOrAFileTakesTheExport()
{
    QFETCH(QString, what);
    QFETCH(bool, force);
    QFETCH(QString, message);
    const QString db = m_env.path(QStringLiteral("outputs.mdb"));
    if (!QFile::exists(db))
        QVERIFY(TestDatabase(db).create(DatabaseFile::First));
    // Each row gets its own folder, named after its data tag with spaces turned into dashes, such
    // as outputs-link-loop.
    const QString folder = m_env.path(QStringLiteral("outputs-") +
                                      QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(folder));
    const QString out = QDir(folder).filePath(QStringLiteral("out.csv"));
    if (what == QLatin1String("fifo")) {
        ORVANE_POSIX(Testing::makeFifo(out), "named pipe in a folder");
    } else if (what == QLatin1String("device")) {
        // A null device of the test's own, never the system's.
        const QString null = QDir(folder).filePath(QStringLiteral("null"));
        if (!Testing::makeDevice(null, 1, 3))
            QSKIP("a device node can be made by root only");
        // out.csv is a link to the test's own device node.
        QVERIFY(Testing::makeSymlink(null, out));
    } else if (what == QLatin1String("loop")) {
        // A relative link from out.csv to "out.csv" points at itself.
        ORVANE_POSIX(Testing::makeSymlink(QStringLiteral("out.csv"), out), "symbolic link for a test");
    } else if (what == QLatin1String("dangling")) {
        // A link to a name that does not exist in the folder.
        ORVANE_POSIX(Testing::makeSymlink(QStringLiteral("gone.csv"), out), "symbolic link for a test");
    } else if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(out));
    } else {
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    // QDir::System is included so that pipes, devices and broken links are listed too.
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    const QString entry = entryAt(out);

    QStringList args{"export", db, "orvane2001", out};
    // --force goes right after "export".
    if (force)
        args.insert(1, QStringLiteral("--force"));
    const Run run = orvaneDb(args);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    // The same kind, and the same link target, as before the export.
    QCOMPARE(entryAt(out), entry);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
    // The device node is still a device and not a link, so its target is empty.
    if (what == QLatin1String("device"))
        QCOMPARE(entryAt(QDir(folder).filePath(QStringLiteral("null"))),
                 QString::number(int(PathKind::Device)) + u' ');
    // The ordinary file keeps its content.
    if (what == QLatin1String("file")) {
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept\n"));
    }
}

// Qt's QSaveFile wrote its last bytes as it closed and took them for
// written: a full disk left an empty file and "exported 50 records".
void ExportTest::fullDiskIsAFailure()
{
    const QString db = m_env.path(QStringLiteral("full.mdb"));
    QVERIFY(TestDatabase(db).create(DatabaseFile::First));
    // One TestDatabase creates the file and a second one fills it with 50 rows.
    QVERIFY(TestDatabase(db).fillNumbered(*findTable(u"orvane2001"), 50));
    const FullDisk disk(m_env.path(QStringLiteral("full")));
    if (!disk.valid())
        QSKIP("a tmpfs can be mounted by root only");
    // The tmpfs is filled before the export runs.
    QVERIFY(disk.fill());
    const QString out = disk.path(QStringLiteral("out.csv"));
    const Run run = orvaneDb({"export", db, "orvane2001", out});
    QCOMPARE(run.code, 1);
    // The message must name the export and carry the system's "No space left on device".
    QVERIFY2(run.err.startsWith(QStringLiteral("orvane-db: cannot export orvane2001")) &&
                 run.err.contains(QStringLiteral("No space left on device")),
             qPrintable(run.err));
    QCOMPARE(run.out, QString());
    // Only the filler remains: no out.csv and no temporary file.
    QCOMPARE(QDir(disk.path(".")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"filler"});
}

ORVANE_GUILESS_TEST_MAIN(ExportTest)
#include "tst_export.moc"
