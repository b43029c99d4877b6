// orvane-db import, run as the administrator runs it, over our own Access
// fixtures (tests/fixtures/access, made by make_fixtures.py there), the two
// public sample files read in place when they are there, and damaged copies
// made in a temporary folder. What landed is read back with the sqlite3 program
// where the text matters.
#include "OrvaneDbTool.h"
#include "Posix.h"
#include "ProcessOutput.h"
#include "SideConnection.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <csignal>

using namespace Orvane;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Sales from the asset register of the ACE sample.
const char* const kAssetsMap = "# assets become sales\n"
                               "\n"
                               "Asset Items.Owner = vente.nomvente\n"
                               "  asset items . make = VENTE.matvendu  \n"
                               "[Asset Items].[Serial No] = vente.snvente\n"
                               "Asset Items.Acquired = vente.faitlevente\n"
                               "Asset Items.Cost = vente.tarifvente\n"
                               "Asset Items.Comments = vente.maintenance\n";

// Sales from the price list of our Jet 4 fixture.
const char* const kPricesMap = "Tarifs.Article = vente.nomvente\n"
                               "Tarifs.Prix = vente.tarifvente\n"
                               "Tarifs.Numero = vente.snvente\n";

// Both files from our Jet 4 fixture: returns and sales.
const char* const kOwnBothFilesMap = "Tarifs.Numero = orvane2001.naccord\n"
                                     "Tarifs.Article = orvane2001.client\n"
                                     "Tarifs.Article = vente.nomvente\n";

// Returns from the date table of the Jet 4 sample.
const char* const kDatesMap = "DateTest.IDCol = orvane2001.naccord\n"
                              "DateTest.DateTimeCol = orvane2001.dateaccord\n"
                              "DateTest.DateCol = orvane2001.daterecp\n"
                              "DateTest.TimeCol = orvane2001.dateretourclient\n"
                              "DateTest.ShortTextCol = orvane2001.client\n"
                              "DateTest.LongTextCol = orvane2001.motif\n";

QByteArray digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The byte at `offset` of a file with its lowest bit flipped.
QByteArray flippedByte(const QString& path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    const QByteArray byte = file.read(1);
    return byte.size() == 1 ? QByteArray(1, char(byte[0] ^ 1)) : QByteArray();
}

// The rows of a query as the sqlite3 program prints them, nulls as <null>.
QList<QStringList> sqlite3Rows(const QString& path, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"),
                  {QStringLiteral("-readonly"), QStringLiteral("-batch"), QStringLiteral("-noheader"),
                   QStringLiteral("-nullvalue"), QStringLiteral("<null>"), QStringLiteral("-separator"),
                   QStringLiteral("\x1f"), QStringLiteral("-newline"), QStringLiteral("\x1e"), path, sql});
    QList<QStringList> rows;
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return rows;
#ifdef Q_OS_WIN
    // sqlite3 on Windows writes in text mode: every LF of a value came out as CR LF.
    const QString out = Testing::outputText(process.readAllStandardOutput());
#else
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
#endif
    for (const QString& line : out.split(QChar(0x1e), Qt::SkipEmptyParts))
        rows << line.split(QChar(0x1f));
    return rows;
}

// The long memo of our fixtures: numbered
// paragraphs, accents throughout, lines ending in \r\n.
QString longMemo(int paragraphs)
{
    QString text;
    for (int n = 1; n <= paragraphs; ++n)
        text += QStringLiteral("Paragraphe %1 : révision complète de la pompe, joint d'étanchéité changé, "
                               "façade nettoyée, œillet remplacé.\r\n")
                    .arg(n, 3, 10, QLatin1Char('0'));
    return text;
}

const QString kNull = QStringLiteral("<null>");

} // namespace

// The cases that read the public sample files skip without them.
#define REQUIRE_SAMPLES()                                                                                    \
    do {                                                                                                     \
        if (!m_samples)                                                                                      \
            QSKIP(qPrintable(QStringLiteral("the Access sample files are not in ORVANE_ACCESS_SAMPLES (%1)") \
                                 .arg(qEnvironmentVariable("ORVANE_ACCESS_SAMPLES"))));                      \
    } while (false)

class ImportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void aceRegisterThroughMap();
    void jetDatesThroughMap();
    void timesOfDayAreKept();
    void emptyTextStaysEmpty();
    void longValuesAreClipped();
    void unreadableValueIsNamed_data();
    void unreadableValueIsNamed();
    void shapesLandInTheirFields_data();
    void shapesLandInTheirFields();
    void existingDestinationNeedsAppend();
    void appendRefusesForeignFile();
    void appendChangesBothFilesOrNeither();
    void interruptedImportLeavesNoNewFile();
    void pairStoppedBetweenRenamesIsCompleted_data();
    void pairStoppedBetweenRenamesIsCompleted();
    void interruptedPairNeverHidesItsRecords();
    void badInputLeavesNothing_data();
    void badInputLeavesNothing();
    void serverDestinationRefusedUpFront_data();
    void serverDestinationRefusedUpFront();
    // On the test server (ORVANE_TEST_ENGINE=server, the ctest case tst_import_server).
    void serverGetsValuesKeysAndAccents();
    void serverWithRecordsNeedsAppend();
    void serverRefusalLeavesNoRow_data();
    void serverRefusalLeavesNoRow();
    void serverImportInterrupted_data();
    void serverImportInterrupted();

private:
    Run import(const QStringList& args);
    QString write(const QString& name, const QByteArray& bytes);
    QString damagedCopy(const QString& fixture, qint64 size,
                        const QList<QPair<qint64, QByteArray>>& patches = {});
    QList<QStringList> rows(const QString& path, const QString& sql);
    QStringList partialFiles() const;
    Testing::ToolRun importToServer(const QStringList& args);

    QString m_tool;
    QString m_fixtures;
    QString m_jet4; // our own fixtures
    QString m_jet3;
    bool m_samples = false;
    QString m_assets; // the public samples, read in place
    QString m_dates;
    std::unique_ptr<Testing::TestEnvironment> m_env;
    int m_files = 0;
};

void ImportTest::initTestCase()
{
    m_tool = qEnvironmentVariable("ORVANE_DB_TOOL");
    QVERIFY2(QFileInfo(m_tool).isExecutable(), "ORVANE_DB_TOOL must name the orvane-db tool");
    m_fixtures = qEnvironmentVariable("ORVANE_FIXTURES") + QStringLiteral("/access");
    m_jet4 = m_fixtures + QStringLiteral("/OrvaneJet4.mdb");
    m_jet3 = m_fixtures + QStringLiteral("/OrvaneJet3.mdb");
    if (!QFileInfo::exists(m_jet4) || !QFileInfo::exists(m_jet3))
        QFAIL("our Access fixtures are not there (ORVANE_FIXTURES, tests/fixtures/access)");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(),
             "the sqlite3 program (package sqlite3, scripts/deps) is needed");
    const QString samples = qEnvironmentVariable("ORVANE_ACCESS_SAMPLES");
    m_assets = samples + QStringLiteral("/ASampleDatabase.accdb");
    m_dates = samples + QStringLiteral("/DateTestDatabase.mdb");
    m_samples = !samples.isEmpty() && QFileInfo::exists(m_assets) && QFileInfo::exists(m_dates);
}

void ImportTest::init()
{
    m_env = std::make_unique<Testing::TestEnvironment>();
    QVERIFY(m_env->valid());
}

Run ImportTest::import(const QStringList& args)
{
    QProcess process;
    process.start(m_tool, QStringList{QStringLiteral("import")} + args);
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = Testing::outputText(process.readAllStandardOutput());
    run.err = Testing::outputText(process.readAllStandardError());
    return run;
}

QString ImportTest::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_env->path(QStringLiteral("%1-%2").arg(++m_files).arg(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// A copy of a sample file cut to `size` bytes (-1: whole) with bytes replaced.
QString ImportTest::damagedCopy(const QString& fixture, qint64 size,
                                const QList<QPair<qint64, QByteArray>>& patches)
{
    QFile file(fixture);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    for (const auto& [at, replacement] : patches)
        bytes.replace(at, replacement.size(), replacement);
    if (size >= 0)
        bytes.truncate(size);
    return write(QFileInfo(fixture).fileName(), bytes);
}

QList<QStringList> ImportTest::rows(const QString& path, const QString& sql)
{
    QList<QStringList> result;
    Testing::SideConnection side(path, QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!side.isOpen())
        return result;
    QSqlQuery query(sql, side.db());
    while (query.next()) {
        QStringList row;
        for (int c = 0; c < query.record().count(); ++c)
            row << (query.isNull(c) ? QStringLiteral("<null>") : query.value(c).toString());
        result << row;
    }
    return result;
}

// Temporary files of new destinations left in the test's folder.
QStringList ImportTest::partialFiles() const
{
    return QDir(m_env->path(QString())).entryList({QStringLiteral("*.partial-*")}, QDir::Files);
}

void ImportTest::aceRegisterThroughMap()
{
    REQUIRE_SAMPLES();
    const QString map = write(QStringLiteral("assets.map"), kAssetsMap);
    const QString first = m_env->path(QStringLiteral("returns.db"));
    const QString second = m_env->path(QStringLiteral("sales.db"));
    const QByteArray before = digest(m_assets);
    const QDateTime modified = QFileInfo(m_assets).lastModified();

    const Run run = import({QStringLiteral("--map"), map, m_assets, QStringLiteral("-"), second});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString()); // no progress bar off a terminal
    QVERIFY(!QFileInfo::exists(first));
    QVERIFY(run.out.contains(QStringLiteral("vente <- \"Asset Items\": 65 rows")));
    QVERIFY(run.out.contains(QStringLiteral("(left empty): adressevente, villevente")));
    QVERIFY(run.out.contains(QStringLiteral("source columns not copied: Asset No, Asset Category")));
    QVERIFY(run.out.contains(QStringLiteral("location: not in the source")));

    QCOMPARE(rows(second, QStringLiteral("SELECT count(*), min(id), max(id) FROM vente")),
             (QList<QStringList>{{"65", "1", "65"}}));
    // Ids follow the source's order; text, currency and dates as the sheets show them;
    // a null source value and a field no column fills both stay null.
    QCOMPARE(
        rows(second,
             QStringLiteral("SELECT nomvente, matvendu, snvente, faitlevente, tarifvente, maintenance, "
                            "adressevente FROM vente WHERE id IN (1, 2, 6) ORDER BY id")),
        (QList<QStringList>{
            {"Sales", "GEO Rocket", "344-667", "02/09/1997", "1995.50", "<null>", "<null>"},
            {"Sales", "GEO Blast", "345-556", "02/09/1997", "2450.00", "<null>", "<null>"},
            {"Admin & Accounts", "GEO Blast", "665-344-55", "12/12/1998", "5433.00", "<null>", "<null>"}}));
    QCOMPARE(rows(second,
                  QStringLiteral("SELECT count(*) FROM vente WHERE maintenance = '' OR adressevente = ''")),
             (QList<QStringList>{{"0"}}));
    // The second file's other register is there, empty.
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*) FROM location")), (QList<QStringList>{{"0"}}));

    QCOMPARE(digest(m_assets), before);
    QCOMPARE(QFileInfo(m_assets).lastModified(), modified);
}

void ImportTest::jetDatesThroughMap()
{
    REQUIRE_SAMPLES();
    const QString map = write(QStringLiteral("dates.map"), kDatesMap);
    const QString first = m_env->path(QStringLiteral("returns.db"));
    const Run run = import({QStringLiteral("--map=") + map, m_dates, first, QStringLiteral("-")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(QStringLiteral("orvane2001 <- \"DateTest\": 6 rows")));
    // Built beside its name and renamed into place, the file still gets the
    // permissions of any new file, not a temporary file's private ones.
    QCOMPARE(partialFiles(), QStringList());
    QFile plain(m_env->path(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QCOMPARE(QFileInfo(first).permissions(), plain.permissions());
    // Dates before 1900, before 1000 and in year 9999, day first.
    QCOMPARE(rows(first, QStringLiteral(
                             "SELECT naccord, dateaccord, daterecp, dateretourclient, client FROM orvane2001 "
                             "ORDER BY id")),
             (QList<QStringList>{
                 {"1", "02/12/2021", "02/12/2021", "02/12/2021", "Hello"},
                 {"2", "01/01/9999", "01/01/9999", "01/01/9999", "Year 1999"},
                 {"3", "01/01/1898", "01/01/1899", "01/01/1900", "Pre-1900 years"},
                 {"4", "01/01/0632", "01/01/0633", "01/01/0634", "Pre-1000 years"},
                 {"5", "02/12/2021", "02/12/2021", "02/12/2021", "Escaped new line \\r\\n in field"},
                 {"6", "02/12/2021", "02/12/2021", "02/12/2021", "No new line"}}));
    // A long-text (memo) column, line break included.
    QCOMPARE(rows(first, QStringLiteral("SELECT motif FROM orvane2001 WHERE id = 6")),
             (QList<QStringList>{{"New line\r\nin field"}}));
    QCOMPARE(rows(first, QStringLiteral("SELECT count(*) FROM tablep")), (QList<QStringList>{{"0"}}));
}

// The sample holds whole days only; a copy gets times of day written into the
// three date columns of its first row (the file is not encoded, so its data
// pages are plain).
void ImportTest::timesOfDayAreKept()
{
    REQUIRE_SAMPLES();
    QFile sample(m_dates);
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray bytes = sample.readAll();
    auto day = [](double value) {
        QByteArray raw(8, '\0');
        qToLittleEndian(value, raw.data());
        return raw;
    };
    const qint64 at = bytes.indexOf(day(44532) + day(44532) + day(44532));
    QVERIFY(at > 4096);
    const QString copy = damagedCopy(m_dates, -1, {{at, day(44532.5) + day(-1.25) + day(0.75)}});
    // 12:34:56 on a later row keeps its seconds.
    const qint64 next = bytes.indexOf(day(44532) + day(44532) + day(44532), at + 24);
    QVERIFY(next > at);
    const QString withSeconds =
        damagedCopy(copy, -1, {{next, day(44532.0 + (12 * 3600 + 34 * 60 + 56) / 86400.0)}});

    const QString map = write(QStringLiteral("dates.map"), kDatesMap);
    const QString first = m_env->path(QStringLiteral("times.db"));
    const Run run = import({QStringLiteral("--map"), map, withSeconds, first, QStringLiteral("-")});
    QCOMPARE(run.exitCode, 0);
    const QList<QStringList> got =
        rows(first, QStringLiteral("SELECT dateaccord, daterecp, dateretourclient FROM orvane2001 "
                                   "WHERE dateaccord LIKE '%:%' ORDER BY dateaccord"));
    QCOMPARE(got, (QList<QStringList>{{"02/12/2021 12:00", "29/12/1899 06:00", "18:00"},
                                      {"02/12/2021 12:34:56", "02/12/2021", "02/12/2021"}}));
}

// An empty text is a value, not a missing one: it stays "" where a null stays
// null. The sample has none; a copy gets one by ending its first row's
// variable-length data where its short text column starts (a Jet 4 row keeps
// the offsets of those columns, end first, right after them).
void ImportTest::emptyTextStaysEmpty()
{
    REQUIRE_SAMPLES();
    QFile sample(m_dates);
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray hello = QByteArray("\xff\xfeHello", 7); // compressed Unicode text
    const qint64 at = sample.readAll().indexOf(hello + hello);
    QVERIFY(at > 4096);
    // The long text (memo) runs 30..49 in the row, the short text 49..56.
    sample.seek(at + 14);
    QCOMPARE(sample.read(6), QByteArray("\x38\x00\x31\x00\x1e\x00", 6));
    const QString copy = damagedCopy(m_dates, -1, {{at + 14, QByteArray("\x31\x00", 2)}});

    const QString map = write(QStringLiteral("dates.map"), kDatesMap);
    const QString first = m_env->path(QStringLiteral("empty.db"));
    const Run run = import({QStringLiteral("--map"), map, copy, first, QStringLiteral("-")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(
        rows(first, QStringLiteral("SELECT naccord, client IS NULL, length(client), motif, emetteur IS NULL "
                                   "FROM orvane2001 WHERE client = '' OR client IS NULL")),
        (QList<QStringList>{{"1", "0", "0", "Hello", "1"}}));
}

void ImportTest::longValuesAreClipped()
{
    REQUIRE_SAMPLES();
    // The calls' telephone box takes 20 characters; one long text has 29.
    const QString map = write(QStringLiteral("phone.map"), "DateTest.LongTextCol = appels.telephoneAp\n"
                                                           "DateTest.ShortTextCol = appels.nomclientAp\n");
    const QString first = m_env->path(QStringLiteral("calls.db"));
    const Run run = import({QStringLiteral("--map"), map, m_dates, first, QStringLiteral("-")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(
                 QStringLiteral("values too long for their field: telephoneAp (1, cut to 20 characters)")),
             qPrintable(run.out));
    QCOMPARE(rows(first, QStringLiteral("SELECT telephoneAp FROM appels WHERE nomclientAp LIKE 'Escaped%'")),
             (QList<QStringList>{{"Escaped new line \\r\\"}}));
    QCOMPARE(rows(first, QStringLiteral("SELECT max(length(telephoneAp)) FROM appels")),
             (QList<QStringList>{{"20"}}));
}

void ImportTest::unreadableValueIsNamed_data()
{
    QTest::addColumn<bool>("sample");     // the public sample, else our Jet 4 fixture
    QTest::addColumn<QByteArray>("memo"); // the memo's bytes in its row: length, flags, ...
    QTest::addColumn<qint64>("flagsAt");  // where its flags are; -1: found by its bytes
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QList<QStringList>>("expected");

    // Row 1's Note: 21 bytes kept in the row (0x80), "Réglé..." in compressed Unicode.
    QTest::newRow("our fixture")
        << false
        << QByteArray("\x15\x00\x00\x80"
                      "\0\0\0\0\0\0\0\0"
                      "\xff\xfeR\xe9gl\xe9",
                      19)
        << qint64(-1) << QByteArray("Memos.Numero = orvane2001.naccord\nMemos.Note = orvane2001.motif\n")
        << "values that could not be read (imported empty):\n  table \"Memos\", row 1, column "
           "\"Note\": its long text of 21 bytes"
        << "SELECT naccord, motif IS NULL FROM orvane2001 ORDER BY id"
        << QList<QStringList>{{"1", "1"}, {"2", "0"}, {"3", "0"}, {"4", "1"}, {"5", "0"}};
    // Row 1's LongTextCol: 7 bytes, kept in the row (0x80).
    QTest::newRow("sample") << true << QByteArray("\x07\x00\x00\x80", 4) << qint64(0x14fe0)
                            << QByteArray(kDatesMap)
                            << "values that could not be read (imported empty):\n  table \"DateTest\", "
                               "row 1, column \"LongTextCol\": its long text of 7 bytes"
                            << "SELECT motif FROM orvane2001 ORDER BY id LIMIT 2"
                            << QList<QStringList>{{"<null>"}, {"Year 9999"}};
}

// A memo whose header libmdb cannot follow (here flags no Access version
// writes) costs that one value, named by table, row and column; the file
// still comes over.
void ImportTest::unreadableValueIsNamed()
{
    QFETCH(bool, sample);
    QFETCH(QByteArray, memo);
    QFETCH(qint64, flagsAt);
    QFETCH(QByteArray, map);
    QFETCH(QString, said);
    QFETCH(QString, sql);
    QFETCH(QList<QStringList>, expected);
    if (sample)
        REQUIRE_SAMPLES();
    const QString source = sample ? m_dates : m_jet4;
    QFile file(source);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    if (flagsAt < 0) {
        flagsAt = bytes.indexOf(memo) + 3;
        QCOMPARE(bytes.indexOf(memo, flagsAt), -1);
    }
    QCOMPARE(bytes.mid(flagsAt - 3, memo.size()), memo);
    const QString damaged = damagedCopy(source, -1, {{flagsAt, QByteArray(1, '\x20')}});
    const QString first = m_env->path(QStringLiteral("first.db"));
    const Run run = import({QStringLiteral("--map"), write(QStringLiteral("memo.map"), map), damaged, first,
                            QStringLiteral("-")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(said), qPrintable(run.out));
    QCOMPARE(rows(first, sql), expected);
}

void ImportTest::shapesLandInTheirFields_data()
{
    QTest::addColumn<QString>("file"); // in tests/fixtures/access
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QString>("registerTable"); // the register filled, in the first or second file
    QTest::addColumn<QString>("report");        // a line of what the tool says
    QTest::addColumn<QString>("sql");           // read back with sqlite3
    QTest::addColumn<QList<QStringList>>("expected");

    // Memos inline, on one LVAL page and over four; clipped to the field's
    // 255 characters (not bytes), accents and line breaks intact.
    const QString longOne = longMemo(60).left(255);
    const QString onePage =
        QStringLiteral("Pièce commandée chez le fabricant ; délai annoncé : trois semaines. ")
            .repeated(12)
            .left(255);
    // The shapes of years of use, in a Jet 4 file and in an ACE file.
    for (const QString& file : {QStringLiteral("OrvaneJet4.mdb"), QStringLiteral("OrvaneAce.accdb")}) {
        const QString format = file.endsWith(QLatin1String(".accdb")) ? QStringLiteral("ACE ") : QString();
        QTest::newRow(qPrintable(format + QStringLiteral("memos")))
            << file
            << QByteArray("Memos.Numero = orvane2001.naccord\nMemos.Titre = orvane2001.client\n"
                          "Memos.Note = orvane2001.motif\n")
            << "orvane2001"
            << "    values too long for their field: motif (2, cut to 255 characters)"
            << "SELECT naccord, client, length(motif), motif FROM orvane2001 ORDER BY id"
            << QList<QStringList>{{"1", "Court", "19", "Réglé au téléphone."},
                                  {"2", "Une page", "255", onePage},
                                  {"3", "Plusieurs pages", "255", longOne},
                                  {"4", "Sans note", kNull, kNull},
                                  {"5", "Note vide", "0", ""}};
        // Currency: negatives, fractions of a cent, the largest and smallest values.
        QTest::newRow(qPrintable(format + QStringLiteral("currency")))
            << file << QByteArray(kPricesMap) << "vente"
            << "vente <- \"Tarifs\": 9 rows"
            << "SELECT snvente, nomvente, tarifvente FROM vente ORDER BY id"
            << QList<QStringList>{{"1", "Pompe", "1995.50"},
                                  {"2", "Avoir", "-12.34"},
                                  {"3", "Vis", "0.0001"},
                                  {"4", "Remise", "-0.005"},
                                  {"5", "Centrale", "12345678901.2345"},
                                  {"6", "Maximum", "922337203685477.5807"},
                                  {"7", "Minimum", "-922337203685477.5808"},
                                  {"8", "Gratuit", "0.00"},
                                  {"9", "Inconnu", kNull}};
        // Columns added after rows 1 and 2 were written: those rows lack them.
        QTest::newRow(qPrintable(format + QStringLiteral("added columns")))
            << file
            << QByteArray("Ajouts.Numero = orvane2001.naccord\nAjouts.Solde = orvane2001.intervention\n"
                          "Ajouts.Client = orvane2001.client\nAjouts.Depuis = orvane2001.dateaccord\n"
                          "Ajouts.Ville = orvane2001.materiel\nAjouts.Quantite = orvane2001.parquirecep\n")
            << "orvane2001"
            << "orvane2001 <- \"Ajouts\": 4 rows"
            << "SELECT naccord, client, dateaccord, materiel, parquirecep, intervention FROM orvane2001 "
               "ORDER BY "
               "id"
            << QList<QStringList>{{"1", "Dupont", "04/03/2019", kNull, kNull, kNull},
                                  {"2", "Hervé", "30/11/2020 14:45", kNull, kNull, kNull},
                                  {"3", "Lefèvre", "02/01/2021", "Besançon", "7", "150.75"},
                                  {"4", "Zoë", kNull, kNull, "0", "-3.50"}};
        // Two columns deleted after rows 1 to 3 were written (their bytes still
        // there, the column numbers left with gaps), one added after them.
        QTest::newRow(qPrintable(format + QStringLiteral("deleted columns")))
            << file
            << QByteArray("Retraits.Remarque = vente.maintenance\nRetraits.Numero = vente.snvente\n"
                          "Retraits.Client = vente.nomvente\nRetraits.Montant = vente.tarifvente\n"
                          "Retraits.Ville = vente.villevente\n")
            << "vente"
            << "vente <- \"Retraits\": 4 rows"
            << "SELECT snvente, nomvente, tarifvente, villevente, maintenance FROM vente ORDER BY id"
            << QList<QStringList>{{"1", "Martin", "10.00", "Nîmes", kNull},
                                  {"2", "Bérénice", "20.50", "Orléans", kNull},
                                  {"3", kNull, kNull, "Sète", kNull},
                                  {"4", "Noël", "40.00", "Évry", "ajoutée après"}};
    }
    // Sixty columns of three types, taken by name from far apart.
    QTest::newRow("60 columns")
        << "OrvaneJet4.mdb"
        << QByteArray("Large.Champ60 = orvane2001.emetteur\nLarge.Champ01 = orvane2001.client\n"
                      "Large.Champ58 = orvane2001.naccord\nLarge.Champ33 = orvane2001.materiel\n"
                      "Large.Champ59 = orvane2001.motif\n")
        << "orvane2001"
        << "orvane2001 <- \"Large\": 3 rows"
        << "SELECT emetteur, client, naccord, materiel, motif FROM orvane2001 ORDER BY id"
        << QList<QStringList>{{"1060", "L1 C1 é", "15.5", "L1 C33 é", "L1 C59 é"},
                              {"2060", "L2 C1 é", "16.5", "L2 C33 é", "L2 C59 é"},
                              {"3060", "L3 C1 é", "17.5", "L3 C33 é", "L3 C59 é"}};
    QTest::newRow("empty table") << "OrvaneJet4.mdb"
                                 << QByteArray(
                                        "Vide.Numero = orvane2001.naccord\nVide.Nom = orvane2001.client\n")
                                 << "orvane2001"
                                 << "  orvane2001 <- \"Vide\": 0 rows\n"
                                 << "SELECT count(*) FROM orvane2001" << QList<QStringList>{{"0"}};
    // Rows Access deleted keep their bytes until the file is compacted; they
    // are not imported, whole table emptied or not.
    QTest::newRow("deleted rows")
        << "OrvaneJet4.mdb"
        << QByteArray("Effaces.Numero = orvane2001.naccord\nEffaces.Client = orvane2001.client\n"
                      "Effaces.Note = orvane2001.motif\n")
        << "orvane2001"
        << "orvane2001 <- \"Effaces\": 3 rows"
        << "SELECT naccord, client, motif FROM orvane2001 ORDER BY id"
        << QList<QStringList>{
               {"1", "Gardé", "premier"}, {"3", "Gardé aussi", kNull}, {"5", "Dernier", "gardé"}};
    // A row updated beyond its page's room moved to another page, a pointer
    // left in its place: it comes over once, updated, in its place.
    QTest::newRow("moved row")
        << "OrvaneJet4.mdb"
        << QByteArray("Deplaces.Numero = orvane2001.naccord\nDeplaces.Client = orvane2001.client\n"
                      "Deplaces.Note = orvane2001.motif\n")
        << "orvane2001"
        << "orvane2001 <- \"Deplaces\": 3 rows"
        << "SELECT naccord, client, substr(motif, 1, 40), length(motif) FROM orvane2001 ORDER BY id"
        << QList<QStringList>{{"1", "Premier", "court", "5"},
                              {"2", "Deuxième", kNull, kNull},
                              {"3", "Troisième", "Révisée : une note bien plus longue, faç", "255"}};
    QTest::newRow("Jet 3 table emptied")
        << "OrvaneJet3.mdb"
        << QByteArray("Vide97.Numero = appels.contactap\nVide97.Nom = appels.nomclientAp\n") << "appels"
        << "  appels <- \"Vide97\": 0 rows\n"
        << "SELECT count(*) FROM appels" << QList<QStringList>{{"0"}};
    // Jet 4 text stored in compressed Unicode (switching to two bytes for œ
    // and €) and not; an empty text stays empty, a null null.
    const QString accents = QStringLiteral("Hervé Müller, façade, œuvre, déjà vu à Noël ; 12 € TTC");
    QTest::newRow("Jet 4 text")
        << "OrvaneJet4.mdb"
        << QByteArray("Textes.Numero = orvane2001.naccord\nTextes.Compresse = orvane2001.client\n"
                      "Textes.Brut = orvane2001.materiel\nTextes.Actif = orvane2001.parquirecep\n")
        << "orvane2001"
        << "orvane2001 <- \"Textes\": 5 rows"
        << "SELECT naccord, client, materiel, parquirecep FROM orvane2001 ORDER BY id"
        << QList<QStringList>{{"1", accents, accents, "Oui"},
                              {"2", "plain ASCII", "plain ASCII", "Non"},
                              {"3", "œ€", "œ€", "Oui"},
                              {"4", "", "", "Non"},
                              {"5", kNull, kNull, "Oui"}};
    // Access 97: text in the file's code page (1252), a memo over three LVAL
    // pages, a column added after three rows.
    QTest::newRow("Jet 3 accents")
        << "OrvaneJet3.mdb"
        << QByteArray("Clients97.Numero = appels.contactap\nClients97.Nom = appels.nomclientAp\n"
                      "Clients97.Ville = appels.VilleAp\nClients97.Solde = appels.resolutionAp\n"
                      "Clients97.Depuis = appels.dateappelG\nClients97.Note = appels.motifAppel\n"
                      "Clients97.Remarque = appels.destinataireAp\n")
        << "appels"
        << "    values too long for their field: motifAppel (1, cut to 255 characters)"
        << "SELECT contactap, nomclientAp, VilleAp, resolutionAp, dateappelG, motifAppel, destinataireAp "
           "FROM appels ORDER BY id"
        << QList<QStringList>{
               {"1", "Hervé Müller", "Besançon", "1234.56", "17/05/1998", "façade, œuvre, 12 €", kNull},
               {"2", "Françoise Lœb", "Orléans", "-0.01", "31/12/1999 23:59", longMemo(40).left(255), kNull},
               {"3", "Zoë Ångström", kNull, kNull, kNull, "Pièce détachée : « joint torique » — réf. 42.",
                kNull},
               {"4", "Noël", "Sète", "5.00", "01/01/2000", kNull, "ajoutée après"}};
    // Byte, integer, single, decimal and GUID columns, as Access shows them.
    QTest::newRow("numbers")
        << "OrvaneJet4.mdb"
        << QByteArray("Nombres.Numero = vente.snvente\nNombres.Octet = vente.telvente\n"
                      "Nombres.Entier = vente.faxvente\nNombres.Simple = vente.nomvente\n"
                      "Nombres.Prix = vente.tarifvente\nNombres.Grand = vente.matvendu\n"
                      "Nombres.Ident = vente.maintenance\nNombres.Actif = vente.villevente\n")
        << "vente"
        << "vente <- \"Nombres\": 5 rows"
        << "SELECT snvente, telvente, faxvente, nomvente, tarifvente, matvendu, maintenance, villevente FROM "
           "vente "
           "ORDER BY id"
        << QList<QStringList>{
               {"1", "0", "0", "0", "0.0000", "0", "{00000000-0000-0000-0000-000000000000}", "Non"},
               {"2", "255", "-32768", "0.15625", "-12345678901234.5678", "9999999999999999999999999999",
                "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "Oui"},
               {"3", "7", "32767", "-2.5", "0.0001", "-1", "{12345678-9ABC-DEF0-0123-456789ABCDEF}", "Non"},
               {"4", kNull, kNull, kNull, kNull, kNull, kNull, "Non"},
               {"5", "128", "-1", "1048576", "-0.5000", "42", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
                "Oui"}};
    // Binary columns have no text; the text after them, in the row beside a
    // binary value kept there, on one LVAL page or on several, still comes.
    QTest::newRow("after binary columns")
        << "OrvaneJet4.mdb"
        << QByteArray("Binaires.Numero = orvane2001.naccord\nBinaires.Legende = orvane2001.client\n")
        << "orvane2001"
        << "source columns not copied: Brut (picture, attachment or other binary data), Objet (picture, "
           "attachment or other binary data)"
        << "SELECT naccord, client FROM orvane2001 ORDER BY id"
        << QList<QStringList>{
               {"1", "dans la ligne"}, {"2", "sur une page"}, {"3", "sur plusieurs pages"}, {"4", kNull}};
    // A definition over three pages, usage maps on map pages, rows on several pages.
    QTest::newRow("definition over three pages")
        << "OrvaneJet4.mdb"
        << QByteArray("Colonnes.Numero = orvane2001.naccord\n"
                      "[Colonnes].[Colonne numéro 003 du relevé annuel] = orvane2001.client\n"
                      "[Colonnes].[Colonne numéro 118 du relevé annuel] = orvane2001.emetteur\n"
                      "[Colonnes].[Colonne numéro 119 du relevé annuel] = orvane2001.materiel\n")
        << "orvane2001"
        << "orvane2001 <- \"Colonnes\": 30 rows"
        << "SELECT naccord, client, emetteur, materiel FROM orvane2001 WHERE id IN (1, 17, 30) ORDER BY id"
        << QList<QStringList>{{"1", "L1 C3 été", "1118", "15.875"},
                              {"17", "L17 C3 été", "17118", "31.875"},
                              {"30", "L30 C3 été", "30118", "44.875"}};
    // Every page but the header scrambled with the file's key.
    QTest::newRow("pages scrambled with a key")
        << "OrvaneJet4Cle.mdb"
        << QByteArray("Memos.Numero = orvane2001.naccord\nMemos.Titre = orvane2001.client\n"
                      "Memos.Note = orvane2001.motif\n")
        << "orvane2001"
        << "    values too long for their field: motif (2, cut to 255 characters)"
        << "SELECT naccord, client, length(motif), motif FROM orvane2001 ORDER BY id"
        << QList<QStringList>{{"1", "Court", "19", "Réglé au téléphone."},
                              {"2", "Une page", "255", onePage},
                              {"3", "Plusieurs pages", "255", longOne},
                              {"4", "Sans note", kNull, kNull},
                              {"5", "Note vide", "0", ""}};
    // Access 97 in code page 1250, as its header says.
    QTest::newRow("Jet 3 code page 1250")
        << "OrvaneJet3Cp1250.mdb"
        << QByteArray("Klienci.Numero = appels.contactap\nKlienci.Nom = appels.nomclientAp\n"
                      "Klienci.Miasto = appels.VilleAp\nKlienci.Uwagi = appels.motifAppel\n")
        << "appels"
        << "appels <- \"Klienci\": 3 rows"
        << "SELECT contactap, nomclientAp, VilleAp, motifAppel FROM appels ORDER BY id"
        << QList<QStringList>{{"1", "Łukasz Żółć", "Kraków", "Zażółć gęślą jaźń"},
                              {"2", "Tomáš Dvořák", "Brno",
                               QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy. ").repeated(3)},
                              {"3", "Őry Ödön", "Győr", kNull}};
    // Jet 3 rows past 256 bytes: their one-byte offsets take a jump table,
    // three of them ending in a dummy entry. The fixture's values: "ř" and
    // r + n % 4 times "ab" in field n of row r, none where r + n is a multiple of 5.
    QList<QStringList> longRows;
    const auto value = [](int r, int n) {
        return (r + n) % 5 ? QStringLiteral("ř") + QStringLiteral("ab").repeated(r + n % 4) : kNull;
    };
    for (int r = 1; r <= 12; ++r)
        longRows << QStringList{QString::number(r), value(r, 1), value(r, 30), value(r, 59)};
    QTest::newRow("Jet 3 jump tables")
        << "OrvaneJet3Cp1250.mdb"
        << QByteArray("Dlugie.Numero = appels.contactap\nDlugie.Pole_tekstowe_nr_01 = appels.nomclientAp\n"
                      "Dlugie.Pole_tekstowe_nr_30 = appels.VilleAp\nDlugie.Pole_tekstowe_nr_59 = "
                      "appels.motifAppel\n")
        << "appels"
        << "appels <- \"Dlugie\": 12 rows"
        << "SELECT contactap, nomclientAp, VilleAp, motifAppel FROM appels ORDER BY id" << longRows;
}

// Each shape of our fixtures imported through a map: every value lands in the
// field named for its column, as the sqlite3 program reads it back.
void ImportTest::shapesLandInTheirFields()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, map);
    QFETCH(QString, registerTable);
    QFETCH(QString, report);
    QFETCH(QString, sql);
    QFETCH(QList<QStringList>, expected);

    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString second = m_env->path(QStringLiteral("second.db"));
    const Run run = import({QStringLiteral("--map"), write(QStringLiteral("shape.map"), map),
                            m_fixtures + QLatin1Char('/') + file, first, second});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(report), qPrintable(run.out));
    QVERIFY2(!run.out.contains(QStringLiteral("could not be read")), qPrintable(run.out));
    const bool inSecond =
        registerTable == QLatin1String("vente") || registerTable == QLatin1String("location");
    QCOMPARE(sqlite3Rows(inSecond ? second : first, sql), expected);
}

void ImportTest::existingDestinationNeedsAppend()
{
    const QString map = write(QStringLiteral("prices.map"), kPricesMap);
    const QString second = m_env->path(QStringLiteral("append.db"));
    QCOMPARE(import({QStringLiteral("--map"), map, m_jet4, QStringLiteral("-"), second}).exitCode, 0);
    const QByteArray once = digest(second);

    const Run refused = import({QStringLiteral("--map"), map, m_jet4, QStringLiteral("-"), second});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY(refused.err.contains(QStringLiteral("already exists; give --append")));
    QCOMPARE(digest(second), once);

    // A failing run with --append leaves the file as it was.
    const QString garbage = write(QStringLiteral("garbage.mdb"), QByteArray(8192, 'x'));
    QCOMPARE(import({QStringLiteral("--append"), QStringLiteral("--map"), map, garbage, QStringLiteral("-"),
                     second})
                 .exitCode,
             1);
    QCOMPARE(digest(second), once);

    const Run appended = import(
        {QStringLiteral("--append"), QStringLiteral("--map"), map, m_jet4, QStringLiteral("-"), second});
    QCOMPARE(appended.exitCode, 0);
    QVERIFY(appended.out.contains(QStringLiteral("(records added)")));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*), max(id) FROM vente")),
             (QList<QStringList>{{"18", "18"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT nomvente FROM vente WHERE id IN (1, 10) ORDER BY id")),
             (QList<QStringList>{{"Pompe"}, {"Pompe"}}));
}

void ImportTest::appendRefusesForeignFile()
{
    // The first file would be new: it is not left behind, under its name or another.
    const QString map = write(QStringLiteral("both.map"), kOwnBothFilesMap);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString notes = write(QStringLiteral("notes.db"), "not a database\n");
    const Run run = import({QStringLiteral("--append"), QStringLiteral("--map"), map, m_jet4, first, notes});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cannot write")), qPrintable(run.err));
    QCOMPARE(digest(notes), QCryptographicHash::hash("not a database\n", QCryptographicHash::Sha256));
    QVERIFY(!QFileInfo::exists(first));
    QCOMPARE(partialFiles(), QStringList());
}

// Appending to both files is one commit: when the second file cannot take
// its rows (here another program is reading it), the first does not either.
// A file kept in WAL mode stays so.
void ImportTest::appendChangesBothFilesOrNeither()
{
    const QString map = write(QStringLiteral("both.map"), kOwnBothFilesMap);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString second = m_env->path(QStringLiteral("second.db"));
    const QStringList args{QStringLiteral("--append"), QStringLiteral("--map"), map, m_jet4, first, second};
    QCOMPARE(import(args).exitCode, 0);
    QCOMPARE(rows(first, QStringLiteral("SELECT count(*) FROM orvane2001")), (QList<QStringList>{{"9"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*) FROM vente")), (QList<QStringList>{{"9"}}));
    {
        Testing::SideConnection side(first);
        QVERIFY(side.isOpen());
        QSqlQuery wal(QStringLiteral("PRAGMA journal_mode = WAL"), side.db());
        QVERIFY(wal.next());
        QCOMPARE(wal.value(0).toString(), QStringLiteral("wal"));
    }

    {
        Testing::SideConnection reader(second);
        QVERIFY(reader.isOpen());
        QVERIFY(reader.db().transaction());
        QSqlQuery reading(QStringLiteral("SELECT count(*) FROM vente"), reader.db());
        QVERIFY(reading.next());

        const Run refused = import(args);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("nothing was written")), qPrintable(refused.err));
        reading.finish();
        reader.db().rollback();
    }
    QCOMPARE(rows(first, QStringLiteral("SELECT count(*) FROM orvane2001")), (QList<QStringList>{{"9"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*) FROM vente")), (QList<QStringList>{{"9"}}));

    QCOMPARE(import(args).exitCode, 0);
    QCOMPARE(rows(first, QStringLiteral("SELECT count(*) FROM orvane2001")), (QList<QStringList>{{"18"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*) FROM vente")), (QList<QStringList>{{"18"}}));
    QCOMPARE(rows(first, QStringLiteral("PRAGMA journal_mode")), (QList<QStringList>{{"wal"}}));
}

// A run killed while it writes a new file leaves nothing under the file's
// name, so the next run is not refused; only its ".partial-" file stays.
void ImportTest::interruptedImportLeavesNoNewFile()
{
    const QString map = write(QStringLiteral("both.map"), kOwnBothFilesMap);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString second = m_env->path(QStringLiteral("second.db"));
    QCOMPARE(import({QStringLiteral("--map"), map, m_jet4, QStringLiteral("-"), second}).exitCode, 0);
    const QStringList args{QStringLiteral("--append"), QStringLiteral("--map"), map, m_jet4, first, second};

    {
        // Held by another program, the second file keeps the import waiting
        // while the new first file is being made.
        Testing::SideConnection holder(second);
        QVERIFY(holder.isOpen());
        QSqlQuery lock(holder.db());
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        QProcess process;
        process.start(m_tool, QStringList{QStringLiteral("import")} + args);
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!partialFiles().isEmpty(), 20000);
        QTest::qWait(300);
        QCOMPARE(process.state(), QProcess::Running);
        process.kill();
        QVERIFY(process.waitForFinished());
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QCOMPARE(partialFiles().size(), 1);

    QCOMPARE(import(args).exitCode, 0);
    QCOMPARE(rows(first, QStringLiteral("SELECT count(*) FROM orvane2001")), (QList<QStringList>{{"9"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*) FROM vente")), (QList<QStringList>{{"18"}}));
}

void ImportTest::pairStoppedBetweenRenamesIsCompleted_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("placed"); // files under their names once the tool is stopped
    QTest::newRow("before the journal") << "before-journal" << 0;
    QTest::newRow("after the journal") << "after-journal" << 0;
    QTest::newRow("after the first rename") << "after-first-rename" << 1;
    QTest::newRow("after the second rename") << "after-second-rename" << 2;
}

// Two new files take their names one after the other. Stopped between the
// two, a run leaves a journal; the same command run again puts both in
// place and adds nothing, so no register gets its rows twice.
void ImportTest::pairStoppedBetweenRenamesIsCompleted()
{
    QFETCH(QString, step);
    QFETCH(int, placed);
    const QString map = write(QStringLiteral("both.map"), kOwnBothFilesMap);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString second = m_env->path(QStringLiteral("second.db"));
    const QStringList args{QStringLiteral("import"), QStringLiteral("--map"), map, m_jet4, first, second};

    QProcess stopped;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_DB_STOP_AT"), step);
    stopped.setProcessEnvironment(environment);
    stopped.start(m_tool, args);
    QVERIFY(stopped.waitForFinished(60000));
#ifdef Q_OS_WIN
    // Ended at once from within (TerminateProcess), with the code a SIGKILL has.
    QCOMPARE(stopped.exitCode(), 9);
#else
    QCOMPARE(stopped.exitStatus(), QProcess::CrashExit);
#endif
    QCOMPARE(int(QFileInfo::exists(first)) + int(QFileInfo::exists(second)), placed);

    QProcess rerun;
    rerun.start(m_tool, args);
    QVERIFY(rerun.waitForFinished(60000));
    QVERIFY2(rerun.exitCode() == 0, qPrintable(Testing::outputText(rerun.readAllStandardError())));
    const QString said = Testing::outputText(rerun.readAllStandardOutput());
    QCOMPARE(said.contains(QStringLiteral("that was interrupted")), step != QLatin1String("before-journal"));
    QCOMPARE(rows(first, QStringLiteral("SELECT count(*) FROM orvane2001")), (QList<QStringList>{{"9"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*) FROM vente")), (QList<QStringList>{{"9"}}));
    QVERIFY(!QFileInfo::exists(first + QStringLiteral(".import-journal")));
    // Stopped before its journal, a run leaves both files unnamed: the rerun
    // imports afresh and the two leftovers are the run's to delete.
    QCOMPARE(partialFiles().size(), step == QLatin1String("before-journal") ? 2 : 0);
}

// A file put at a destination's name after the run was stopped is never taken
// for the imported one: the rerun says so and the journal stays.
void ImportTest::interruptedPairNeverHidesItsRecords()
{
    const QString map = write(QStringLiteral("both.map"), kOwnBothFilesMap);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString second = m_env->path(QStringLiteral("second.db"));
    const QStringList args{QStringLiteral("import"), QStringLiteral("--map"), map, m_jet4, first, second};
    QProcess stopped;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_DB_STOP_AT"), QStringLiteral("after-journal"));
    stopped.setProcessEnvironment(environment);
    stopped.start(m_tool, args);
    QVERIFY(stopped.waitForFinished(60000));
    QFile other(first);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();

    QProcess rerun;
    rerun.start(m_tool, args);
    QVERIFY(rerun.waitForFinished(60000));
    QCOMPARE(rerun.exitCode(), 1);
    const QString said = Testing::outputText(rerun.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("cannot rename")), qPrintable(said));
    QVERIFY(!said.contains(QStringLiteral("nothing was written")));
    QVERIFY(QFileInfo::exists(first + QStringLiteral(".import-journal")));
    QCOMPARE(partialFiles().size(), 2);
    QCOMPARE(QFileInfo(first).size(), 0);
}

void ImportTest::badInputLeavesNothing_data()
{
    QTest::addColumn<QString>("source"); // a fixture name, or a kind of damaged copy
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QString>("message");

    const QByteArray prices = kPricesMap;
    QTest::newRow("text file") << "text" << prices << "is not an Access database";
    QTest::newRow("missing file") << "missing" << prices << "does not exist";
    QTest::newRow("folder") << "folder" << prices << "is not a file";
    QTest::newRow("cut mid-page") << "cut:50000" << prices << "is truncated: 50000 bytes";
    // After the first table's pages: the second table's definition is missing.
    QTest::newRow("cut on a page boundary") << "cut:45056" << prices << "is truncated: table \"Tarifs\"";
    QTest::newRow("cut before the catalog") << "cut:8192" << prices << "ends before its table catalog";
    QTest::newRow("password") << "password" << prices << "is password-protected";
    QTest::newRow("ACE encryption") << "encrypted" << prices << "is encrypted";
    // The first table's definition (page 4) names itself as the page it goes on on.
    QTest::newRow("definition that loops")
        << "loop" << prices
        << "is damaged: table \"Memos\" cannot be read: its definition goes back to its page 4";
    // Pages scrambled with a key, read with another: nothing makes sense.
    QTest::newRow("pages read with the wrong key")
        << "wrong key" << prices << "is damaged: its table catalog";
    QTest::newRow("no register table")
        << "OrvaneJet3.mdb" << QByteArray()
        << "holds none of the tables orvane2001, tablep, appels, location, vente (its tables: \"Clients97\", "
           "\"Vide97\")";
    QTest::newRow("map line without =")
        << "OrvaneJet4.mdb" << QByteArray("# ok\nTarifs.Numero orvane2001.naccord\n")
        << "line 2: \"Tarifs.Numero orvane2001.naccord\" is not of the form";
    QTest::newRow("map unknown table") << "OrvaneJet4.mdb" << QByteArray("Tarifs.Numero = retours.naccord\n")
                                       << "line 1: \"retours\" is not an Orvane table";
    QTest::newRow("map unknown field")
        << "OrvaneJet4.mdb" << QByteArray("Tarifs.Numero = orvane2001.accord\n")
        << "table orvane2001 has no field \"accord\"";
    QTest::newRow("map field twice") << "OrvaneJet4.mdb"
                                     << QByteArray("Tarifs.Numero = orvane2001.naccord\nTarifs.Prix = "
                                                   "orvane2001.NACCORD\n")
                                     << "line 2: orvane2001.naccord is already filled by line 1";
    QTest::newRow("map unknown source table")
        << "OrvaneJet4.mdb" << QByteArray("Prices.Numero = orvane2001.naccord\n")
        << "the map names table \"Prices\" (line 1), which is not in the source";
    QTest::newRow("map unknown source column")
        << "OrvaneJet4.mdb"
        << QByteArray("Tarifs.Numero = orvane2001.naccord\nTarifs.Prix = orvane2001.daterecp\n"
                      "Tarifs.Identifier = orvane2001.emetteur\n")
        << "column \"Identifier\" of table \"Tarifs\" (line 3)";
    QTest::newRow("map binary column")
        << "OrvaneJet4.mdb"
        << QByteArray("Binaires.Numero = orvane2001.naccord\nBinaires.Objet = orvane2001.motif\n")
        << "column \"Objet\" of table \"Binaires\" (map line 2) holds pictures or other binary data";
    // A deleted column keeps its bytes in the older rows, not its name.
    QTest::newRow("map deleted column")
        << "OrvaneJet4.mdb"
        << QByteArray("Retraits.Numero = orvane2001.naccord\nRetraits.Ancien = orvane2001.emetteur\n")
        << "column \"Ancien\" of table \"Retraits\" (line 2)";
}

void ImportTest::badInputLeavesNothing()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, map);
    QFETCH(QString, message);

    QString path;
    if (source == QLatin1String("text"))
        path = write(QStringLiteral("notes.mdb"), "Standard Jet DB? no, a letter.\n");
    else if (source == QLatin1String("missing"))
        path = m_env->path(QStringLiteral("absent.mdb"));
    else if (source == QLatin1String("folder") && QDir().mkdir(m_env->path(QStringLiteral("folder.mdb"))))
        path = m_env->path(QStringLiteral("folder.mdb"));
    else if (source.startsWith(QLatin1String("cut:")))
        path = damagedCopy(m_jet4, source.mid(4).toLongLong());
    else if (source == QLatin1String("password")) // any byte of the password area changed
        path = damagedCopy(m_jet4, -1, {{0x43, flippedByte(m_jet4, 0x43)}});
    else if (source == QLatin1String("encrypted")) // an ACE file whose encoding key is set
        path = damagedCopy(m_jet4, -1, {{0x14, QByteArray(1, '\x02')}, {0x3e, flippedByte(m_jet4, 0x3e)}});
    else if (source == QLatin1String("loop"))
        path = damagedCopy(m_jet4, -1, {{4 * 4096 + 4, QByteArray("\x04\x00\x00\x00", 4)}});
    else if (source == QLatin1String("wrong key")) {
        const QString keyed = m_fixtures + QStringLiteral("/OrvaneJet4Cle.mdb");
        path = damagedCopy(keyed, -1, {{0x3e, flippedByte(keyed, 0x3e)}});
    } else
        path = m_fixtures + QLatin1Char('/') + source;

    QStringList args;
    if (!map.isEmpty())
        args << QStringLiteral("--map") << write(QStringLiteral("bad.map"), map);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString second = m_env->path(QStringLiteral("second.db"));
    const Run run = import(args << path << first << second);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY2(run.err.endsWith(QStringLiteral("nothing was written\n")), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(first));
    QVERIFY(!QFileInfo::exists(second));
}

// ---------------------------------------------------------------------------
// Server destinations

namespace {

const char* const kServerMap = "Textes.Numero = orvane2001.naccord\n"
                               "Textes.Compresse = orvane2001.client\n"
                               "Textes.Brut = orvane2001.motif\n"
                               "Tarifs.Article = vente.nomvente\n"
                               "Tarifs.Prix = vente.tarifvente\n";

bool onTestServer()
{
    return qEnvironmentVariable("ORVANE_TEST_ENGINE") == QLatin1String("server") &&
           !Testing::testServer().isEmpty();
}

// What psql, not our code, reads from the test server: one line per row, "|" between values.
QStringList psql(const QString& sql)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-qAt"), QStringLiteral("-v"),
                                           QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                                           Testing::testServer(), QStringLiteral("-c"), sql});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {QStringLiteral("psql failed: ") + QString::fromUtf8(process.readAllStandardError())};
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// The tool with a temporary folder of the test's own, to see that it cleans it up.
Testing::ToolRun ImportTest::importToServer(const QStringList& args)
{
    QDir().mkpath(m_env->path(QStringLiteral("tmp")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), m_env->path(QStringLiteral("tmp")));
    return Testing::orvaneDb(QStringList{QStringLiteral("import")} + args, environment);
}

void ImportTest::serverDestinationRefusedUpFront_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("message");
    const QString server = QStringLiteral("postgresql://orvane@127.0.0.1:1/orvane?schema=s");
    QTest::newRow("a file and a server")
        << "first.db" << server << "one destination is a server and the other a file";
    QTest::newRow("a server and a file") << server << "second.db"
                                         << "one destination is a server and the other a file";
    QTest::newRow("a password in the address") << "postgresql://orvane:Secret42@127.0.0.1:1/orvane"
                                               << "-"
                                               << "password";
    QTest::newRow("no server there") << server << "-"
                                     << "cannot write postgresql://orvane@127.0.0.1:1/orvane";
}

// Refused before the source is read, with no file left behind and no password shown.
void ImportTest::serverDestinationRefusedUpFront()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, message);
    const auto local = [this](const QString& name) {
        return name.endsWith(QLatin1String(".db")) ? m_env->path(name) : name;
    };
    const QString map = write(QStringLiteral("server.map"), kServerMap);
    const Testing::ToolRun run =
        importToServer({QStringLiteral("--map"), map, m_jet4, local(first), local(second)});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY2(run.err.endsWith(QStringLiteral("nothing was written\n")), qPrintable(run.err));
    QVERIFY(!run.err.contains(QStringLiteral("Secret42")));
    QVERIFY(!QFileInfo::exists(m_env->path(QStringLiteral("first.db"))));
    QVERIFY(!QFileInfo::exists(m_env->path(QStringLiteral("second.db"))));
    QCOMPARE(QDir(m_env->path(QStringLiteral("tmp"))).isEmpty(), true);
}

// Both destinations in one schema: the tables are made, the values (accents,
// dates, a memo with its line break) stored as the files get them, the keys
// kept from 1 with the identity past them and the folded name written.
void ImportTest::serverGetsValuesKeysAndAccents()
{
    if (!onTestServer())
        QSKIP(Testing::kNoTestServer);
    const Testing::ServerSchema schema;
    const QString map = write(QStringLiteral("server.map"), kServerMap);
    const Testing::ToolRun run =
        importToServer({QStringLiteral("--map"), map, m_jet4, schema.address(), schema.address()});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("orvane2001 <- \"Textes\": 5 rows")), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("(tables made)")));
    QVERIFY(!run.out.contains(m_env->path(QStringLiteral("tmp"))));
    QVERIFY(QDir(m_env->path(QStringLiteral("tmp"))).isEmpty());

    const QString s = schema.name();
    const QString accents = QStringLiteral("Hervé Müller, façade, œuvre, déjà vu à Noël ; 12 € TTC");
    QCOMPARE(
        psql(QStringLiteral("SELECT id, naccord, client, motif, client_key FROM %1.orvane2001 "
                            "WHERE id IN (1, 2, 3) ORDER BY id")
                 .arg(s)),
        (QStringList{
            QStringLiteral("1|1|%1|%1|herve muller, facade, œuvre, deja vu a noel ; 12 € ttc").arg(accents),
            "2|2|plain ASCII|plain ASCII|plain ascii", "3|3|œ€|œ€|œ€"}));
    // An empty text stays empty, no value stays none.
    QCOMPARE(
        psql(QStringLiteral("SELECT count(*) FILTER (WHERE client = ''), count(*) FILTER (WHERE client IS "
                            "NULL), count(*), max(id) FROM %1.orvane2001")
                 .arg(s)),
        QStringList{"1|1|5|5"});
    QCOMPARE(psql(QStringLiteral("SELECT nomvente, tarifvente FROM %1.vente WHERE id IN (2, 6) ORDER BY id")
                      .arg(s)),
             (QStringList{"Avoir|-12.34", "Maximum|922337203685477.5807"}));
    QCOMPARE(
        psql(QStringLiteral("SELECT (SELECT count(*) FROM %1.tablep) + (SELECT count(*) FROM %1.appels) + "
                            "(SELECT count(*) FROM %1.location)")
                 .arg(s)),
        QStringList{"0"});
    QCOMPARE(psql(QStringLiteral("INSERT INTO %1.vente (nomvente) VALUES ('next') RETURNING id").arg(s)),
             QStringList{"10"});
}

// As a file that exists: a server whose tables hold records is added to only
// with --append, and then with new keys after the records there.
void ImportTest::serverWithRecordsNeedsAppend()
{
    if (!onTestServer())
        QSKIP(Testing::kNoTestServer);
    const Testing::ServerSchema schema;
    const QString map = write(QStringLiteral("server.map"), kServerMap);
    const QStringList args{QStringLiteral("--map"), map, m_jet4, schema.address(), QStringLiteral("-")};
    QCOMPARE(importToServer(args).code, 0);

    const Testing::ToolRun refused = importToServer(args);
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("holds records already; give --append")),
             qPrintable(refused.err));
    QVERIFY(refused.err.endsWith(QStringLiteral("nothing was written\n")));
    QCOMPARE(psql(QStringLiteral("SELECT count(*) FROM %1.orvane2001").arg(schema.name())), QStringList{"5"});

    const Testing::ToolRun appended = importToServer(QStringList{QStringLiteral("--append")} + args);
    QVERIFY2(appended.code == 0, qPrintable(appended.err));
    QVERIFY(appended.out.contains(QStringLiteral("(records added)")));
    QCOMPARE(psql(QStringLiteral(
                      "SELECT count(*), count(DISTINCT id), max(id), count(client_key) FROM %1.orvane2001")
                      .arg(schema.name())),
             QStringList{"10|10|10|8"});
    QCOMPARE(psql(QStringLiteral("SELECT naccord FROM %1.orvane2001 WHERE id IN (5, 6) ORDER BY id")
                      .arg(schema.name())),
             (QStringList{"5", "1"}));
}

void ImportTest::serverRefusalLeavesNoRow_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    // The calls come after the returns in the one transaction: the returns written first go too.
    QTest::newRow("no right to add calls") << "grant"
                                           << "permission denied";
    QTest::newRow("a table missing") << "missing"
                                     << "holds only some of the tables of the first file";
}

// A server that refuses part of the import keeps none of it.
void ImportTest::serverRefusalLeavesNoRow()
{
    if (!onTestServer())
        QSKIP(Testing::kNoTestServer);
    QFETCH(QString, how);
    QFETCH(QString, message);
    const Testing::ServerSchema schema;
    const QString s = schema.name();
    QCOMPARE(Testing::orvaneDb({QStringLiteral("create"), QStringLiteral("first"), schema.address()}).code,
             0);
    QString address = schema.address();
    const QString clerk = s + QStringLiteral("_clerk");
    if (how == QLatin1String("grant")) {
        psql(QStringLiteral("CREATE ROLE %1 LOGIN; GRANT USAGE ON SCHEMA %2 TO %1; "
                            "GRANT SELECT, INSERT ON %2.orvane2001, %2.tablep TO %1; "
                            "GRANT SELECT ON %2.appels TO %1; GRANT ALL ON ALL SEQUENCES IN SCHEMA %2 TO %1")
                 .arg(clerk, s));
        address.replace(QStringLiteral("orvane@"), clerk + QLatin1Char('@'));
    } else {
        psql(QStringLiteral("DROP TABLE %1.appels").arg(s));
    }
    const QString map = write(QStringLiteral("calls.map"), "Textes.Compresse = orvane2001.client\n"
                                                           "Textes.Compresse = appels.nomclientAp\n");
    const Testing::ToolRun run =
        importToServer({QStringLiteral("--map"), map, m_jet4, address, QStringLiteral("-")});
    if (how == QLatin1String("grant"))
        psql(QStringLiteral("DROP OWNED BY %1; DROP ROLE %1").arg(clerk));
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY2(run.err.endsWith(QStringLiteral("nothing was written\n")), qPrintable(run.err));
    QCOMPARE(
        psql(QStringLiteral("SELECT (SELECT count(*) FROM %1.orvane2001) + (SELECT count(*) FROM %1.tablep)")
                 .arg(s)),
        QStringList{"0"});
    QVERIFY(QDir(m_env->path(QStringLiteral("tmp"))).isEmpty());
}

void ImportTest::serverImportInterrupted_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("leftBehind");
    QTest::newRow("Ctrl-C") << int(Testing::ProcessSignal::Interrupt) << false;
    QTest::newRow("kill") << int(Testing::ProcessSignal::Terminate) << false;
    QTest::newRow("terminal closed") << int(Testing::ProcessSignal::Hangup) << false;
    // As Windows ends a process (TerminateProcess): nothing of the tool runs.
    QTest::newRow("killed outright") << int(Testing::ProcessSignal::Kill) << true;
}

// Stopped while it waits on the server with every record read: the server
// keeps what it had and the private folder holding the records goes with the
// tool, or, when the tool could not run at all, with the next server import.
void ImportTest::serverImportInterrupted()
{
    if (!onTestServer())
        QSKIP(Testing::kNoTestServer);
#ifdef Q_OS_WIN
    QSKIP("no console here to send the tool an interrupt");
#endif
    QFETCH(int, signal);
    QFETCH(bool, leftBehind);
    const Testing::ServerSchema schema;
    const QString map = write(QStringLiteral("server.map"), kServerMap);
    QCOMPARE(
        importToServer({QStringLiteral("--map"), map, m_jet4, schema.address(), QStringLiteral("-")}).code,
        0);
    const QString table = schema.name() + QStringLiteral(".orvane2001");

    // Another session holds the returns against writes until it ends.
    QProcess holder;
    holder.start(QStringLiteral("psql"),
                 {QStringLiteral("-X"), QStringLiteral("-qAt"), QStringLiteral("-d"), Testing::testServer()});
    QVERIFY(holder.waitForStarted());
    holder.write(QStringLiteral("BEGIN; LOCK TABLE %1 IN EXCLUSIVE MODE;\n").arg(table).toUtf8());
    const auto locks = [&table](const char* state) {
        return psql(QStringLiteral("SELECT count(*) FROM pg_locks WHERE %1 AND relation = '%2'::regclass")
                        .arg(QLatin1String(state), table));
    };
    QTRY_COMPARE_WITH_TIMEOUT(locks("granted AND mode = 'ExclusiveLock'"), QStringList{"1"}, 10000);

    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), m_env->path(QStringLiteral("tmp")));
    tool.setProcessEnvironment(environment);
    // No lock timeout: the tool waits until it is stopped.
    const QString waiting = Testing::withParameter(schema.address(), QStringLiteral("options"),
                                                   QStringLiteral("-c%20lock_timeout%3D0"));
    tool.start(qEnvironmentVariable("ORVANE_DB_TOOL"),
               {QStringLiteral("import"), QStringLiteral("--append"), QStringLiteral("--map"), map, m_jet4,
                waiting, QStringLiteral("-")});
    QVERIFY(tool.waitForStarted());
    // Reading the Access file comes first: slow under the sanitizers on a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(locks("NOT granted"), QStringList{"1"}, 90000);
    QVERIFY(!QDir(m_env->path(QStringLiteral("tmp"))).isEmpty());
    QVERIFY(Testing::signalProcess(tool.processId(), Testing::ProcessSignal(signal)));
    QVERIFY(tool.waitForFinished(20000));
    QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
    QCOMPARE(QDir(m_env->path(QStringLiteral("tmp"))).isEmpty(), !leftBehind);

    holder.write("ROLLBACK;\n");
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(psql(QStringLiteral("SELECT count(*), max(id) FROM %1").arg(table)), QStringList{"5|5"});

    // The next server import leaves the temporary folder as it found it: empty.
    QCOMPARE(importToServer({QStringLiteral("--append"), QStringLiteral("--map"), map, m_jet4,
                             schema.address(), QStringLiteral("-")})
                 .code,
             0);
    QVERIFY(QDir(m_env->path(QStringLiteral("tmp"))).isEmpty());
}

ORVANE_GUILESS_TEST_MAIN(ImportTest)
#include "tst_import.moc"
