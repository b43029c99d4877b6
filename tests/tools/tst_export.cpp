// orvane-db export: a register to CSV from the command line.
#include "CsvReading.h"
#include "EngineDatabase.h"
#include "OrvaneDbTool.h"
#include "TestDatabase.h"
#include "TestEnvironment.h"
#include "data/Schema.h"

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

} // namespace

class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void exportsEveryField();
    void refusals_data();
    void refusals();
    void damagedRegisterIsNoShorterExport();

private:
    TestEnvironment m_env;
};

// From a file, or from a server address with ORVANE_TEST_ENGINE=server (the ctest case tst_export_server).
void ExportTest::exportsEveryField()
{
    if (serverEngine() && testServer().isEmpty())
        QSKIP(kNoTestServer);
    const EngineDatabase second(m_env, DatabaseFile::Second, QStringLiteral("second"));
    QVERIFY(second.made());
    const TableDef& sales = *findTable(u"vente");
    QVERIFY(second.insert(sales, {{"nomvente", "=HYPERLINK(\"x\")"}, {"tarifvente", "-15;5"}}));
    QVERIFY(second.insert(sales, {{"nomvente", "Café \"Le Zinc\""}, {"adressevente", "1 rue\nBas"}}));
    QVERIFY(second.insert(*findTable(u"location"), {{"nomloc", "pas une vente"}}));
    const QString db = second.address();
    const QString csv = m_env.path(QStringLiteral("vente.csv"));

    const Run run = orvaneDb({"export", db, "VENTE", csv});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QStringLiteral("exported 2 records of vente to %1\n").arg(csv));

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<QList<QStringList>> records = readCsvFile(file.readAll());
    QVERIFY(records);
    QCOMPARE(records->size(), 3);
    // Every field of the table, in its order, the author field too where there is one.
    QStringList header;
    for (const FieldDef& field : sales.fields)
        header << QLatin1String(field.name);
    QCOMPARE(records->at(0), header);
    const int name = int(header.indexOf("nomvente"));
    QCOMPARE(records->at(1).value(name), QStringLiteral("'=HYPERLINK(\"x\")"));
    QCOMPARE(records->at(1).value(int(header.indexOf("tarifvente"))), QStringLiteral("'-15;5"));
    QCOMPARE(records->at(2).value(name), QStringLiteral("Café \"Le Zinc\""));
    QCOMPARE(records->at(2).value(int(header.indexOf("adressevente"))), QStringLiteral("1 rue\nBas"));
    QCOMPARE(records->at(2).value(int(header.indexOf("faxvente"))), QString());

    // An existing file is replaced.
    QVERIFY(second.insert(sales, {{"nomvente", "Troisième"}}));
    QCOMPARE(orvaneDb({"export", db, "vente", csv}).code, 0);
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(readCsvFile(file.readAll())->size(), 4);

    // A register the database does not hold: said, the file left as it was.
    const Run missing = orvaneDb({"export", db, "orvane2001", csv});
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
    QTest::newRow("too few") << QStringList{"export", "@/first.mdb", "orvane2001"} << "Usage" << 2;
    QTest::newRow("too many") << QStringList{"export", "@/first.mdb", "orvane2001", "@/a.csv", "x"} << "Usage"
                              << 2;
    QTest::newRow("unknown table") << QStringList{"export", "@/first.mdb", "clients", "@/a.csv"}
                                   << "unknown table \"clients\"" << 2;
    QTest::newRow("no database") << QStringList{"export", "@/none.mdb", "orvane2001", "@/a.csv"}
                                 << "does not exist" << 1;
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
    const QString first = m_env.path(QStringLiteral("first.mdb"));
    if (!QFile::exists(first))
        QVERIFY(TestDatabase(first).create(DatabaseFile::First));
    for (QString& arg : args)
        arg.replace(QLatin1Char('@'), QFileInfo(first).absolutePath());
    const Run run = orvaneDb(args);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QVERIFY(!QFile::exists(m_env.path(QStringLiteral("a.csv"))));
}

// A page of the table lost in the middle: the rows after it cannot be read,
// and an export that stopped there would look complete.
void ExportTest::damagedRegisterIsNoShorterExport()
{
    const QString path = m_env.path(QStringLiteral("damaged.mdb"));
    QCOMPARE(orvaneDb({QStringLiteral("create"), QStringLiteral("first"), path}).code, 0);
    QCOMPARE(
        orvaneDb({QStringLiteral("fill"), path, QStringLiteral("orvane2001"), QStringLiteral("20000")}).code,
        0);
    qint64 victim = 0, pageSize = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pages"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery pages(db);
        if (!pages.exec(
                QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'orvane2001' AND pagetype = 'leaf' "
                               "ORDER BY pageno")))
            QSKIP("this SQLite has no dbstat table to find the register's pages");
        QList<qint64> leaves;
        while (pages.next())
            leaves << pages.value(0).toLongLong();
        QVERIFY(leaves.size() > 10);
        victim = leaves[leaves.size() / 2];
        QSqlQuery size(QStringLiteral("PRAGMA page_size"), db);
        QVERIFY(size.next());
        pageSize = size.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pages"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek((victim - 1) * pageSize));
    QCOMPARE(file.write(QByteArray(int(pageSize), char(0xff))), pageSize);
    file.close();

    const QString csv = m_env.path(QStringLiteral("damaged.csv"));
    const Run run = orvaneDb({QStringLiteral("export"), path, QStringLiteral("orvane2001"), csv});
    QVERIFY2(run.code != 0, qPrintable(run.out));
    QVERIFY(!QFile::exists(csv));
}

QTEST_GUILESS_MAIN(ExportTest)
#include "tst_export.moc"
