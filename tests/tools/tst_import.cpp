// orvane-db import, run as the administrator runs it, over the two sample
// Access files (read in place) and damaged copies made in a temporary folder.
#include "OrvaneDbTool.h"
#include "TestEnvironment.h"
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
#include <QTest>
#include <QtEndian>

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

// Returns from the date table of the Jet 4 sample.
// Both files from the Jet 4 sample: returns and sales.
const char* const kBothFilesMap = "DateTest.IDCol = orvane2001.naccord\n"
                                  "DateTest.ShortTextCol = orvane2001.client\n"
                                  "DateTest.ShortTextCol = vente.nomvente\n";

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

} // namespace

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
    void unreadableValueIsNamed();
    void existingDestinationNeedsAppend();
    void appendRefusesForeignFile();
    void appendChangesBothFilesOrNeither();
    void interruptedImportLeavesNoNewFile();
    void pairStoppedBetweenRenamesIsCompleted_data();
    void pairStoppedBetweenRenamesIsCompleted();
    void interruptedPairNeverHidesItsRecords();
    void readerStackOverflowEndsWithItsMessage();
    void badInputLeavesNothing_data();
    void badInputLeavesNothing();
    void serverDestinationRefusedUpFront_data();
    void serverDestinationRefusedUpFront();
    // On the test server (ORVANE_TEST_ENGINE=server, the ctest case tst_import_server).
    void serverGetsValuesKeysAndAccents();
    void serverWithRecordsNeedsAppend();
    void serverRefusalLeavesNoRow_data();
    void serverRefusalLeavesNoRow();

private:
    Run import(const QStringList& args, const QString& preload = {});
    QString write(const QString& name, const QByteArray& bytes);
    QString damagedCopy(const QString& fixture, qint64 size,
                        const QList<QPair<qint64, QByteArray>>& patches = {});
    QList<QStringList> rows(const QString& path, const QString& sql);
    QStringList partialFiles() const;
    Testing::ToolRun importToServer(const QStringList& args);
    QString accentedDates();

    QString m_tool;
    QString m_fixtures;
    QString m_assets;
    QString m_dates;
    std::unique_ptr<Testing::TestEnvironment> m_env;
    int m_files = 0;
};

void ImportTest::initTestCase()
{
    m_tool = qEnvironmentVariable("ORVANE_DB_TOOL");
    QVERIFY2(QFileInfo(m_tool).isExecutable(), "ORVANE_DB_TOOL must name the orvane-db tool");
    m_fixtures = qEnvironmentVariable("ORVANE_FIXTURES") + QStringLiteral("/access");
    m_assets = m_fixtures + QStringLiteral("/ASampleDatabase.accdb");
    m_dates = m_fixtures + QStringLiteral("/DateTestDatabase.mdb");
    if (!QFileInfo::exists(m_assets) || !QFileInfo::exists(m_dates))
        QFAIL("the Access sample files are not there (ORVANE_FIXTURES, tests/fixtures/access)");
}

void ImportTest::init()
{
    m_env = std::make_unique<Testing::TestEnvironment>();
    QVERIFY(m_env->valid());
}

// Runs the tool; `preload` names a library loaded into it ahead of libmdb.
Run ImportTest::import(const QStringList& args, const QString& preload)
{
    QProcess process;
    if (!preload.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), preload);
        process.setProcessEnvironment(environment);
    }
    process.start(m_tool, QStringList{QStringLiteral("import")} + args);
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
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
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(sql, db);
            while (query.next()) {
                QStringList row;
                for (int c = 0; c < query.record().count(); ++c)
                    row << (query.isNull(c) ? QStringLiteral("<null>") : query.value(c).toString());
                result << row;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return result;
}

// Temporary files of new destinations left in the test's folder.
QStringList ImportTest::partialFiles() const
{
    return QDir(m_env->path(QString())).entryList({QStringLiteral("*.partial-*")}, QDir::Files);
}

void ImportTest::aceRegisterThroughMap()
{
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

// A memo whose header libmdb cannot follow (here flags no Access version
// writes) costs that one value, named by table, row and column; the file
// still comes over.
void ImportTest::unreadableValueIsNamed()
{
    constexpr qint64 kHelloMemoFlags = 0x14fe0; // row 1's LongTextCol: 7 bytes, inline (0x80)
    QFile sample(m_dates);
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QVERIFY(sample.seek(kHelloMemoFlags - 3));
    QCOMPARE(sample.read(4), QByteArray("\x07\x00\x00\x80", 4));
    const QString damaged = damagedCopy(m_dates, -1, {{kHelloMemoFlags, QByteArray(1, '\x20')}});
    const QString map = write(QStringLiteral("dates.map"), kDatesMap);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const Run run = import({QStringLiteral("--map"), map, damaged, first, QStringLiteral("-")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(
                 QStringLiteral("values that could not be read (imported empty):\n  table \"DateTest\", "
                                "row 1, column \"LongTextCol\": its long text of 7 bytes")),
             qPrintable(run.out));
    QCOMPARE(rows(first, QStringLiteral("SELECT motif FROM orvane2001 ORDER BY id LIMIT 2")),
             (QList<QStringList>{{"<null>"}, {"Year 9999"}}));
}

void ImportTest::existingDestinationNeedsAppend()
{
    const QString map = write(QStringLiteral("assets.map"), kAssetsMap);
    const QString second = m_env->path(QStringLiteral("append.db"));
    QCOMPARE(import({QStringLiteral("--map"), map, m_assets, QStringLiteral("-"), second}).exitCode, 0);
    const QByteArray once = digest(second);

    const Run refused = import({QStringLiteral("--map"), map, m_assets, QStringLiteral("-"), second});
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
        {QStringLiteral("--append"), QStringLiteral("--map"), map, m_assets, QStringLiteral("-"), second});
    QCOMPARE(appended.exitCode, 0);
    QVERIFY(appended.out.contains(QStringLiteral("(records added)")));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*), max(id) FROM vente")),
             (QList<QStringList>{{"130", "130"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT matvendu FROM vente WHERE id IN (1, 66) ORDER BY id")),
             (QList<QStringList>{{"GEO Rocket"}, {"GEO Rocket"}}));
}

void ImportTest::appendRefusesForeignFile()
{
    // The first file would be new: it is not left behind, under its name or another.
    const QString map = write(QStringLiteral("both.map"), kBothFilesMap);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString notes = write(QStringLiteral("notes.db"), "not a database\n");
    const Run run = import({QStringLiteral("--append"), QStringLiteral("--map"), map, m_dates, first, notes});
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
    const QString map = write(QStringLiteral("both.map"), kBothFilesMap);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString second = m_env->path(QStringLiteral("second.db"));
    const QStringList args{QStringLiteral("--append"), QStringLiteral("--map"), map, m_dates, first, second};
    QCOMPARE(import(args).exitCode, 0);
    QCOMPARE(rows(first, QStringLiteral("SELECT count(*) FROM orvane2001")), (QList<QStringList>{{"6"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*) FROM vente")), (QList<QStringList>{{"6"}}));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal"));
        db.setDatabaseName(first);
        QVERIFY(db.open());
        QSqlQuery wal(QStringLiteral("PRAGMA journal_mode = WAL"), db);
        QVERIFY(wal.next());
        QCOMPARE(wal.value(0).toString(), QStringLiteral("wal"));
        wal.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wal"));

    {
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        reader.setDatabaseName(second);
        QVERIFY(reader.open());
        QVERIFY(reader.transaction());
        QSqlQuery reading(QStringLiteral("SELECT count(*) FROM vente"), reader);
        QVERIFY(reading.next());

        const Run refused = import(args);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("nothing was written")), qPrintable(refused.err));
        reading.finish();
        reader.rollback();
        reader.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    QCOMPARE(rows(first, QStringLiteral("SELECT count(*) FROM orvane2001")), (QList<QStringList>{{"6"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*) FROM vente")), (QList<QStringList>{{"6"}}));

    QCOMPARE(import(args).exitCode, 0);
    QCOMPARE(rows(first, QStringLiteral("SELECT count(*) FROM orvane2001")), (QList<QStringList>{{"12"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*) FROM vente")), (QList<QStringList>{{"12"}}));
    QCOMPARE(rows(first, QStringLiteral("PRAGMA journal_mode")), (QList<QStringList>{{"wal"}}));
}

// A run killed while it writes a new file leaves nothing under the file's
// name, so the next run is not refused; only its ".partial-" file stays.
void ImportTest::interruptedImportLeavesNoNewFile()
{
    const QString map = write(QStringLiteral("both.map"), kBothFilesMap);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString second = m_env->path(QStringLiteral("second.db"));
    QCOMPARE(import({QStringLiteral("--map"), map, m_dates, QStringLiteral("-"), second}).exitCode, 0);
    const QStringList args{QStringLiteral("--append"), QStringLiteral("--map"), map, m_dates, first, second};

    {
        // Held by another program, the second file keeps the import waiting
        // while the new first file is being made.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(second);
        QVERIFY(holder.open());
        QSqlQuery lock(holder);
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
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    QCOMPARE(partialFiles().size(), 1);

    QCOMPARE(import(args).exitCode, 0);
    QCOMPARE(rows(first, QStringLiteral("SELECT count(*) FROM orvane2001")), (QList<QStringList>{{"6"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*) FROM vente")), (QList<QStringList>{{"12"}}));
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
    const QString map = write(QStringLiteral("both.map"), kBothFilesMap);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString second = m_env->path(QStringLiteral("second.db"));
    const QStringList args{QStringLiteral("import"), QStringLiteral("--map"), map, m_dates, first, second};

    QProcess stopped;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_DB_STOP_AT"), step);
    stopped.setProcessEnvironment(environment);
    stopped.start(m_tool, args);
    QVERIFY(stopped.waitForFinished(60000));
    QCOMPARE(stopped.exitStatus(), QProcess::CrashExit);
    QCOMPARE(int(QFileInfo::exists(first)) + int(QFileInfo::exists(second)), placed);

    QProcess rerun;
    rerun.start(m_tool, args);
    QVERIFY(rerun.waitForFinished(60000));
    QCOMPARE(rerun.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(rerun.readAllStandardOutput());
    QCOMPARE(said.contains(QStringLiteral("that was interrupted")), step != QLatin1String("before-journal"));
    QCOMPARE(rows(first, QStringLiteral("SELECT count(*) FROM orvane2001")), (QList<QStringList>{{"6"}}));
    QCOMPARE(rows(second, QStringLiteral("SELECT count(*) FROM vente")), (QList<QStringList>{{"6"}}));
    QVERIFY(!QFileInfo::exists(first + QStringLiteral(".import-journal")));
    // Stopped before its journal, a run leaves both files unnamed: the rerun
    // imports afresh and the two leftovers are the run's to delete.
    QCOMPARE(partialFiles().size(), step == QLatin1String("before-journal") ? 2 : 0);
}

// A file put at a destination's name after the run was stopped is never taken
// for the imported one: the rerun says so and the journal stays.
void ImportTest::interruptedPairNeverHidesItsRecords()
{
    const QString map = write(QStringLiteral("both.map"), kBothFilesMap);
    const QString first = m_env->path(QStringLiteral("first.db"));
    const QString second = m_env->path(QStringLiteral("second.db"));
    const QStringList args{QStringLiteral("import"), QStringLiteral("--map"), map, m_dates, first, second};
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
    const QString said = QString::fromLocal8Bit(rerun.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("cannot rename")), qPrintable(said));
    QVERIFY(!said.contains(QStringLiteral("nothing was written")));
    QVERIFY(QFileInfo::exists(first + QStringLiteral(".import-journal")));
    QCOMPARE(partialFiles().size(), 2);
    QCOMPARE(QFileInfo(first).size(), 0);
}

// libmdb trusts what it reads and can recurse without end on a damaged file;
// the crash handler, on a stack of its own, still says what happened.
void ImportTest::readerStackOverflowEndsWithItsMessage()
{
    const QString overflow = qEnvironmentVariable("ORVANE_MDB_OVERFLOW");
    if (overflow.isEmpty())
        QSKIP("no stack-overflowing stand-in for libmdb in this build");
    const QString first = m_env->path(QStringLiteral("first.db"));
    const Run run = import({m_dates, first, QStringLiteral("-")}, overflow);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(
        run.err.contains(QStringLiteral("is damaged: the Access reader failed on it; nothing was written")),
        qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(first));
}

void ImportTest::badInputLeavesNothing_data()
{
    QTest::addColumn<QString>("source"); // a fixture name, or a kind of damaged copy
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QString>("message");

    const QByteArray dates = kDatesMap;
    QTest::newRow("text file") << "text" << dates << "is not an Access database";
    QTest::newRow("missing file") << "missing" << dates << "does not exist";
    QTest::newRow("folder") << "folder" << dates << "is not a file";
    QTest::newRow("cut mid-page") << "cut:137000" << dates << "is truncated: 137000 bytes";
    QTest::newRow("cut on a page boundary") << "cut:163840" << dates << "is truncated: table";
    QTest::newRow("cut before the catalog") << "cut:8192" << dates << "ends before its table catalog";
    QTest::newRow("password") << "password" << dates << "is password-protected";
    QTest::newRow("ACE encryption") << "encrypted" << QByteArray(kAssetsMap) << "is encrypted";
    QTest::newRow("no register table")
        << "DateTestDatabase.mdb" << QByteArray()
        << "holds none of the tables orvane2001, tablep, appels, location, vente (its tables: \"DateTest\")";
    QTest::newRow("map line without =")
        << "DateTestDatabase.mdb" << QByteArray("# ok\nDateTest.IDCol orvane2001.naccord\n")
        << "line 2: \"DateTest.IDCol orvane2001.naccord\" is not of the form";
    QTest::newRow("map unknown table")
        << "DateTestDatabase.mdb" << QByteArray("DateTest.IDCol = retours.naccord\n")
        << "line 1: \"retours\" is not an Orvane table";
    QTest::newRow("map unknown field")
        << "DateTestDatabase.mdb" << QByteArray("DateTest.IDCol = orvane2001.accord\n")
        << "table orvane2001 has no field \"accord\"";
    QTest::newRow("map field twice") << "DateTestDatabase.mdb"
                                     << QByteArray("DateTest.IDCol = orvane2001.naccord\nDateTest.DateCol = "
                                                   "orvane2001.NACCORD\n")
                                     << "line 2: orvane2001.naccord is already filled by line 1";
    QTest::newRow("map unknown source table")
        << "DateTestDatabase.mdb" << QByteArray("Dates.IDCol = orvane2001.naccord\n")
        << "the map names table \"Dates\" (line 1), which is not in the source";
    QTest::newRow("map unknown source column")
        << "DateTestDatabase.mdb"
        << QByteArray("DateTest.IDCol = orvane2001.naccord\nDateTest.DateCol = orvane2001.daterecp\n"
                      "DateTest.Identifier = orvane2001.emetteur\n")
        << "column \"Identifier\" of table \"DateTest\" (line 3)";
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
        path = damagedCopy(m_dates, source.mid(4).toLongLong());
    else if (source == QLatin1String("password")) // any byte of the password area set
        path = damagedCopy(m_dates, -1, {{0x43, QByteArray(1, '\x01')}});
    else if (source == QLatin1String("encrypted")) // the encoding key of an ACE file marks encryption
        path = damagedCopy(m_assets, -1, {{0x3e, QByteArray(1, '\x01')}});
    else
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

const char* const kServerMap = "DateTest.IDCol = orvane2001.naccord\n"
                               "DateTest.DateTimeCol = orvane2001.dateaccord\n"
                               "DateTest.ShortTextCol = orvane2001.client\n"
                               "DateTest.LongTextCol = orvane2001.motif\n"
                               "DateTest.ShortTextCol = vente.nomvente\n";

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

// The Jet sample with its first row's two "Hello" texts (compressed Unicode,
// one byte a character) made "Héllo", checked with mdb-export.
QString ImportTest::accentedDates()
{
    QFile sample(m_dates);
    if (!sample.open(QIODevice::ReadOnly))
        return {};
    const QByteArray hello("\xff\xfeHello", 7);
    const qint64 at = sample.readAll().indexOf(hello + hello);
    const QByteArray accented("\xff\xfeH\xe9llo", 7);
    const QString copy = damagedCopy(m_dates, -1, {{at, accented + accented}});
    QProcess exported;
    exported.start(QStringLiteral("mdb-export"), {copy, QStringLiteral("DateTest")});
    if (!exported.waitForFinished(30000) ||
        !QString::fromUtf8(exported.readAllStandardOutput()).contains(QStringLiteral("\"Héllo\"")))
        return {};
    return copy;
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
        importToServer({QStringLiteral("--map"), map, m_dates, local(first), local(second)});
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
    const QString source = accentedDates();
    QVERIFY(!source.isEmpty());
    const Testing::ServerSchema schema;
    const QString map = write(QStringLiteral("server.map"), kServerMap);
    const Testing::ToolRun run =
        importToServer({QStringLiteral("--map"), map, source, schema.address(), schema.address()});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("orvane2001 <- \"DateTest\": 6 rows")), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("(tables made)")));
    QVERIFY(!run.out.contains(m_env->path(QStringLiteral("tmp"))));
    QVERIFY(QDir(m_env->path(QStringLiteral("tmp"))).isEmpty());

    const QString s = schema.name();
    QCOMPARE(psql(QStringLiteral("SELECT id, naccord, client, client_key, dateaccord FROM %1.orvane2001 "
                                 "WHERE id IN (1, 3) ORDER BY id")
                      .arg(s)),
             (QStringList{"1|1|Héllo|hello|02/12/2021", "3|3|Pre-1900 years|pre-1900 years|01/01/1898"}));
    QCOMPARE(psql(QStringLiteral("SELECT motif FROM %1.orvane2001 WHERE id IN (1, 6) ORDER BY id").arg(s)),
             (QStringList{"Héllo", "New line\r", "in field"}));
    QCOMPARE(psql(QStringLiteral("SELECT count(*), max(id) FROM %1.orvane2001").arg(s)), QStringList{"6|6"});
    QCOMPARE(
        psql(QStringLiteral("SELECT count(*), min(nomvente COLLATE \"C\"), max(nomvente_key COLLATE \"C\") "
                            "FROM %1.vente")
                 .arg(s)),
        QStringList{"6|Escaped new line \\r\\n in field|year 1999"});
    QCOMPARE(
        psql(QStringLiteral("SELECT (SELECT count(*) FROM %1.tablep) + (SELECT count(*) FROM %1.appels) + "
                            "(SELECT count(*) FROM %1.location)")
                 .arg(s)),
        QStringList{"0"});
    QCOMPARE(psql(QStringLiteral("INSERT INTO %1.vente (nomvente) VALUES ('next') RETURNING id").arg(s)),
             QStringList{"7"});
}

// As a file that exists: a server whose tables hold records is added to only
// with --append, and then with new keys after the records there.
void ImportTest::serverWithRecordsNeedsAppend()
{
    if (!onTestServer())
        QSKIP(Testing::kNoTestServer);
    const Testing::ServerSchema schema;
    const QString map = write(QStringLiteral("server.map"), kServerMap);
    const QStringList args{QStringLiteral("--map"), map, m_dates, schema.address(), QStringLiteral("-")};
    QCOMPARE(importToServer(args).code, 0);

    const Testing::ToolRun refused = importToServer(args);
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("holds records already; give --append")),
             qPrintable(refused.err));
    QVERIFY(refused.err.endsWith(QStringLiteral("nothing was written\n")));
    QCOMPARE(psql(QStringLiteral("SELECT count(*) FROM %1.orvane2001").arg(schema.name())), QStringList{"6"});

    const Testing::ToolRun appended = importToServer(QStringList{QStringLiteral("--append")} + args);
    QVERIFY2(appended.code == 0, qPrintable(appended.err));
    QVERIFY(appended.out.contains(QStringLiteral("(records added)")));
    QCOMPARE(psql(QStringLiteral(
                      "SELECT count(*), count(DISTINCT id), max(id), count(client_key) FROM %1.orvane2001")
                      .arg(schema.name())),
             QStringList{"12|12|12|12"});
    QCOMPARE(psql(QStringLiteral("SELECT naccord FROM %1.orvane2001 WHERE id IN (6, 7) ORDER BY id")
                      .arg(schema.name())),
             (QStringList{"6", "1"}));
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
    const QString map = write(QStringLiteral("calls.map"), "DateTest.ShortTextCol = orvane2001.client\n"
                                                           "DateTest.ShortTextCol = appels.nomclientAp\n");
    const Testing::ToolRun run =
        importToServer({QStringLiteral("--map"), map, m_dates, address, QStringLiteral("-")});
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

QTEST_GUILESS_MAIN(ImportTest)
#include "tst_import.moc"
