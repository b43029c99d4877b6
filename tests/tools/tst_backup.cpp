// orvane-db backup and restore: a checked copy taken while another process
// writes, and a restore under a record source that stays open.
#include "FullDisk.h"
#include "OrvaneDbTool.h"
#include "Posix.h"
#include "ProcessOutput.h"
#include "SideConnection.h"
#include "TestDatabase.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/records/RecordSource.h"
#include "data/registers/RegisterTables.h"
#include "data/system/FileSystem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

#include <memory>

#ifndef Q_OS_WIN
#endif

using namespace Orvane;
using namespace Orvane::Testing;

namespace {

using Run = ToolRun;

// Whether SQLite finds the file sound, and the rows of `table` in it (-1 when unreadable).
qint64 checkedCount(const QString& path, const QString& table)
{
    // A connection that fails to open and a file that fails the dialect's integrity check both
    // give -1, so a caller can tell an unreadable copy from a sound one whose table is empty (0).
    Testing::SideConnection side(Location::file(path));
    QString error;
    if (!side.isOpen() || !Dialect::of(side.db()).checkIntegrity(side.db(), &error))
        return -1;
    // The count runs only once the integrity check has passed. A failed SELECT, for instance on a
    // table the file does not have, also gives -1, and so does a query that returns no row.
    QSqlQuery query(side.db());
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && query.next()
               ? query.value(0).toLongLong()
               : -1;
}

// A sound SQLite file that holds no register.
bool foreignDatabase(const QString& path)
{
    // The file gets one table, clients, which is not a register table. The result is false if the
    // connection does not open or if the CREATE statement fails.
    Testing::SideConnection side(path);
    return side.isOpen() && QSqlQuery(side.db()).exec(QStringLiteral("CREATE TABLE clients (nom TEXT)"));
}

// A missing or unreadable file gives an empty array, the same as an empty file does.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every regular file of a folder with its contents.
QMap<QString, QByteArray> folderContents(const QString& folder)
{
    // The map is keyed by file name, so two snapshots of a folder compare with QMap equality.
    // Symbolic links are left out even when they point at a regular file, and so are pipes,
    // because isFile() is false for them.
    QMap<QString, QByteArray> files;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        if (file.isFile() && !file.isSymLink())
            files.insert(file.fileName(), contents(file.filePath()));
    return files;
}

#ifndef Q_OS_WIN
// What the system's own programs answer: stat's owner, group and mode
// ("uid:gid:mode" in octal), and sqlite3's output for `sql` on a file.
QString ownerGroupMode(const QString& path)
{
    // This runs the system stat with a -c format string. It waits for QProcess's default 30
    // seconds and returns whatever stat printed, which is an empty string if stat never ran.
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%u:%g:%a"), path});
    stat.waitForFinished();
    return QString::fromUtf8(stat.readAllStandardOutput()).trimmed();
}
#endif

// -readonly keeps these checks from writing to the copy. Standard output and standard error are
// joined, so an error message becomes the compared text and fails a comparison with "ok" or with a
// count.
QString sqlite3(const QString& path, const QString& sql)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), path, sql});
    // It waits up to a minute. When sqlite3 hangs, the function returns a sentence that matches no
    // expected answer, so the comparison fails instead of the test hanging.
    if (!sqlite.waitForFinished(60000))
        return QStringLiteral("sqlite3 did not answer");
    return Testing::outputText(sqlite.readAllStandardOutput() + sqlite.readAllStandardError()).trimmed();
}

// The names in the folder of `path` beginning with its name and `infix`.
QStringList siblings(const QString& path, const QString& infix)
{
    const QFileInfo info(path);
    // The pattern is the file name, then the infix, then *. For example, busy-0.bak with
    // ".partial-" matches busy-0.bak.partial-anything. Only files are listed.
    return info.dir().entryList({info.fileName() + infix + QLatin1Char('*')}, QDir::Files);
}

} // namespace

// Each slot runs the orvane-db tool on files inside m_env, then checks its exit code, what it
// printed and what it left on disk.
class BackupTest : public QObject {
    Q_OBJECT
private slots:
    void backupWhileAnotherProcessWrites();
    void backupWhileDesksSaveFlatOut();
    void restoreUnderAnOpenRecordSource();
    void restoreKeepsTheReplacedFilesOwnerAndMode();
    void restoreIntoANewLocation();
    void restoreWaitsForAWriteUnderWay();
    void refusals_data();
    void refusals();
    void backupOnAFullDiskIsAFailure();

private:
    // Makes a first-kind database under name, with rows numbered records in orvane2001. An empty
    // result means the creation or the fill failed, and every caller checks for it with QVERIFY.
    QString registerFile(const QString& name, int rows);
    // The refusals' files, in a folder of their own.
    QString at(const QString& name) const { return m_env.path(QStringLiteral("refusals/") + name); }
    // Every path the slots use is built through this environment.
    TestEnvironment m_env;
};

QString BackupTest::registerFile(const QString& name, int rows)
{
    const QString path = m_env.path(name);
    // One TestDatabase creates the file and a second one fills it. The || stops at the first
    // failure, so a failed create skips the fill.
    if (!TestDatabase(path).create(DatabaseFile::First) ||
        !TestDatabase(path).fillNumbered(*findTable(u"orvane2001"), rows))
        return {};
    return path;
}

void BackupTest::backupWhileAnotherProcessWrites()
{
    // The table starts empty, so a copy taken before the writer's commit counts 0.
    const QString db = registerFile(QStringLiteral("busy.mdb"), 0);
    QVERIFY(!db.isEmpty());
    constexpr qint64 kRows = 50000;
    QProcess writer;
    // The writer is the orvane-db tool itself, found through ORVANE_DB_TOOL, running its fill
    // command on the same file.
    writer.start(qEnvironmentVariable("ORVANE_DB_TOOL"), {"fill", db, "orvane2001", QString::number(kRows)});
    QVERIFY(writer.waitForStarted());
    // Copies taken while the writer works: each is whole, before or after its one commit.
    QList<qint64> seen;
    bool finished = false;
    // At least three copies are taken, and the loop stops once the writer has been seen to finish,
    // with 100 copies as a cap. If the fill ends during copy 1, copies 0, 1 and 2 are still taken,
    // and the loop stops at n = 3.
    for (int n = 0; n < 100 && (n < 3 || !finished); ++n) {
        // Each copy gets a new name, because a backup over an existing file is refused.
        const QString copy = m_env.path(QStringLiteral("busy-%1.bak").arg(n));
        const Run run = orvaneDb({"backup", db, copy});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        // The output must begin with the fixed phrase and both paths. What follows the ": " is not
        // checked here.
        QVERIFY(run.out.startsWith(QStringLiteral("backed up %1 to %2: ").arg(db, copy)));
        const qint64 count = checkedCount(copy, QStringLiteral("orvane2001"));
        // With a single commit, any count other than 0 or kRows, -1 included, means a copy caught
        // a state in between or a damaged file.
        QVERIFY2(count == 0 || count == kRows, qPrintable(QString::number(count)));
        seen << count;
        // No name made of the copy's name followed by .partial- may remain beside it after a
        // successful backup.
        QCOMPARE(siblings(copy, QStringLiteral(".partial-")), QStringList());
        // waitForFinished(1) only polls for a millisecond, so copies keep being taken while the
        // writer runs. Once finished is true it stays true.
        finished = finished || writer.waitForFinished(1);
    }
    // If the loop stopped at 100 copies before the writer ended, this waits up to two more minutes
    // for it.
    QVERIFY(finished || writer.waitForFinished(120000));
    QCOMPARE(writer.exitCode(), 0);
    const QString last = m_env.path(QStringLiteral("busy-last.bak"));
    QCOMPARE(orvaneDb({"backup", db, last}).code, 0);
    // A copy taken after the writer exited must hold every row, which shows that the fill's commit
    // landed.
    QCOMPARE(checkedCount(last, QStringLiteral("orvane2001")), kRows);
    // The counts are only printed: timing decides whether any copy saw 0 rows or all of them.
    qInfo() << "rows in the copies taken during the fill:" << seen;
}

// Two desks saving without a pause: every backup taken meanwhile succeeds,
// and each copy is one committed state (sound, each record with its history).
void BackupTest::backupWhileDesksSaveFlatOut()
{
    const QString writer = qEnvironmentVariable("ORVANE_RECORDS_WRITER");
    // The program named here is started with the database path as its only argument. Without it
    // the test is skipped, not failed.
    if (writer.isEmpty())
        QSKIP("ORVANE_RECORDS_WRITER does not name the desk program");
    const QString db = registerFile(QStringLiteral("flat-out.mdb"), 0);
    QVERIFY(!db.isEmpty());
    std::unique_ptr<QProcess> desks[2];
    // On every way out of the slot, including the early return of a failed QVERIFY, both desks are
    // killed and waited for. A desk that was never started is a null pointer and is passed over.
    const auto stop = qScopeGuard([&] {
        for (auto& desk : desks) {
            if (desk) {
                desk->kill();
                desk->waitForFinished();
            }
        }
    });
    // Each desk prints a line per save acknowledged, into a file of its own.
    const auto output = [&](int desk, const char* kind) {
        // This gives flat-out-desk-<n>.out and flat-out-desk-<n>.err. Writing to files lets the
        // saves be counted at any time without reading pipes.
        return m_env.path(QStringLiteral("flat-out-desk-%1.%2").arg(desk).arg(QLatin1String(kind)));
    };
    // Newline characters are counted, so a last line that is only partly written does not count as
    // a save.
    const auto saves = [&](int desk) { return contents(output(desk, "out")).count('\n'); };
    const auto said = [&] {
        // Both desks' standard error together, used as the failure message so that a failed check
        // shows what the desks reported.
        return QString::fromUtf8(contents(output(0, "err")) + contents(output(1, "err")));
    };
    for (int n = 0; n < 2; ++n) {
        desks[n] = std::make_unique<QProcess>();
        desks[n]->setStandardOutputFile(output(n, "out"));
        desks[n]->setStandardErrorFile(output(n, "err"));
        desks[n]->start(writer, {db});
        QVERIFY2(desks[n]->waitForStarted(), qPrintable(desks[n]->errorString()));
    }
    // Both desks run; one may starve for a while (SQLite's busy wait is not
    // fair to a desk that saves without a pause), which is no matter here.
    QTRY_VERIFY2_WITH_TIMEOUT(saves(0) + saves(1) > 0, qPrintable(said()), 30000);

    // One minute is allowed for all three backups. After it runs out no further copy is taken, and
    // the last check then requires at least one.
    const QDeadlineTimer deadline(60000);
    // Saves counted before the first backup, compared at the end to show that the desks kept
    // saving while backups ran.
    const qsizetype savedBefore = saves(0) + saves(1);
    // The row count of the copy before. Each copy must count at least as many rows, and previous >
    // 0 after the loop shows that a copy was checked.
    qint64 previous = 0;
    for (int n = 0; n < 3 && !deadline.hasExpired(); ++n) {
        const QString copy = m_env.path(QStringLiteral("flat-out-%1.bak").arg(n));
        const Run run = orvaneDb({"backup", db, copy});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        // Both desks must still be running after each backup.
        for (auto& desk : desks)
            QVERIFY2(desk->state() == QProcess::Running, qPrintable(said()));
        // This check uses the system's sqlite3 in read-only mode, apart from the tool's own
        // integrity check, which the output reports.
        QCOMPARE(sqlite3(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        // toLongLong gives 0 for text that is not a number, which then fails rows > 0.
        const qint64 rows = sqlite3(copy, QStringLiteral("SELECT COUNT(*) FROM orvane2001")).toLongLong();
        QVERIFY2(rows >= previous && rows > 0, qPrintable(QString::number(rows)));
        QVERIFY2(run.out.contains(QStringLiteral(" rows, integrity checked")), qPrintable(run.out));
        // Counts the records that have no historique row for registre 'orvane2001' and their id.
        // "0" means every record in the copy came with its history.
        QCOMPARE(sqlite3(copy, QStringLiteral("SELECT COUNT(*) FROM orvane2001 r WHERE NOT EXISTS (SELECT 1 "
                                              "FROM historique h WHERE h.registre = 'orvane2001' AND "
                                              "h.fiche = r.id)")),
                 QStringLiteral("0"));
        previous = rows;
    }
    // The saves counted must have grown while the backups ran.
    QVERIFY2(saves(0) + saves(1) > savedBefore, "the desks stopped saving");
    QVERIFY2(previous > 0, "no backup was taken within the minute");
}

void BackupTest::restoreUnderAnOpenRecordSource()
{
    // Two numbered rows are backed up. The third row, added after the backup, lets the restore's
    // effect be seen.
    const QString db = registerFile(QStringLiteral("desk.mdb"), 2);
    QVERIFY(!db.isEmpty());
    const QString copy = m_env.path(QStringLiteral("desk.bak"));
    QCOMPARE(orvaneDb({"backup", db, copy}).code, 0);
    QVERIFY(TestDatabase(db).insert("orvane2001", {{"emetteur", "after the backup"}}));

    // A unique_ptr, so the Windows branch can drop the source and make a new one.
    auto source = std::make_unique<RecordSource>();
    source->setLocation(Location::file(db));
    source->setQuery(Query::whole(QStringLiteral("orvane2001")));
    QVERIFY(source->open());
    // Before the restore, the open source sees the row added after the backup.
    QVERIFY(source->moveLast());
    QCOMPARE(source->text(QStringLiteral("emetteur")), QStringLiteral("after the backup"));

    // Without --force, a restore over an existing file exits 1 and names --force, and the file
    // keeps its three rows.
    const Run refused = orvaneDb({"restore", copy, db});
    QCOMPARE(refused.code, 1);
    QVERIFY(refused.err.contains(QStringLiteral("--force")));
    QCOMPARE(TestDatabase(db).column("orvane2001", "emetteur").size(), 3);

#ifdef Q_OS_WIN
    // Windows replaces no file a program holds open: the restore says why and
    // leaves the file as it was, with nothing beside it; once the desk has
    // let go, it goes through.
    const Run held = orvaneDb({"restore", "--force", copy, db});
    QCOMPARE(held.code, 1);
    QVERIFY2(held.err.contains(QStringLiteral("is open at a desk")), qPrintable(held.err));
    QCOMPARE(TestDatabase(db).column("orvane2001", "emetteur").size(), 3);
    QCOMPARE(siblings(db, QStringLiteral(".before-restore-")), QStringList());
    QCOMPARE(siblings(db, QStringLiteral(".partial-")), QStringList());
    // Releasing the source lets go of the file, so the next restore can replace it.
    source.reset();
#endif
    // With --force the restore succeeds. The replaced file is kept beside it, under a name ending
    // in .before-restore- followed by eight digits, a dash and six digits.
    const Run run = orvaneDb({"restore", "--force", copy, db});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QStringList kept = siblings(db, QStringLiteral(".before-restore-"));
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept[0].contains(QRegularExpression(QStringLiteral("\\.before-restore-\\d{8}-\\d{6}$"))));
    // The tool's output names the kept file.
    QVERIFY(run.out.contains(kept[0]));
    const QString keptPath = QFileInfo(db).dir().filePath(kept[0]);
    // The kept file holds the state from before the restore, the row added after the backup
    // included.
    QCOMPARE(TestDatabase(keptPath).column("orvane2001", "emetteur").last(),
             QStringLiteral("after the backup"));
    QCOMPARE(siblings(db, QStringLiteral(".partial-")), QStringList());

    // The open source finds another file at its location and reopens it.
#ifdef Q_OS_WIN
    source = std::make_unique<RecordSource>();
    source->setLocation(Location::file(db));
    source->setQuery(Query::whole(QStringLiteral("orvane2001")));
    QVERIFY(source->open());
#endif
    // On POSIX this is the same source that was opened before the restore. Its last record is now
    // "orvane2001 2" from the restored file, not the row added after the backup.
    QVERIFY(source->moveFirst());
    QVERIFY(source->moveLast());
    QCOMPARE(source->text(QStringLiteral("emetteur")), QStringLiteral("orvane2001 2"));
    // A refresh still reads the restored file.
    QVERIFY(source->refresh());
    QVERIFY(source->moveLast());
    QCOMPARE(source->text(QStringLiteral("emetteur")), QStringLiteral("orvane2001 2"));
    // And writes go to the restored file.
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("emetteur"), QStringLiteral("after the restore")));
    QVERIFY(source->updateRecord());
    QCOMPARE(TestDatabase(db).column("orvane2001", "emetteur"),
             QStringList({"orvane2001 1", "orvane2001 2", "after the restore"}));
    QCOMPARE(TestDatabase(keptPath).column("orvane2001", "emetteur").size(), 3);
}

// The desks open the register under their own accounts: the restored file
// keeps the owner, group and mode of the file it replaces.
void BackupTest::restoreKeepsTheReplacedFilesOwnerAndMode()
{
#ifdef Q_OS_WIN
    QSKIP("owners, groups and modes are POSIX; on Windows a new file takes its folder's access rules");
#else
    const QString db = registerFile(QStringLiteral("shared.mdb"), 2);
    QVERIFY(!db.isEmpty());
    const QString copy = m_env.path(QStringLiteral("shared.bak"));
    QCOMPARE(orvaneDb({"backup", db, copy}).code, 0);
    QVERIFY(TestDatabase(db).insert("orvane2001", {{"emetteur", "after the backup"}}));
    // As root, another owner and group than the one restoring (nobody, users).
    const bool root = ::geteuid() == 0;
    // Owner and group are changed only as root. Otherwise they stay those of the account running
    // the test.
    if (root)
        QVERIFY(::chown(QFile::encodeName(db).constData(), 65534, 100) == 0);
    // The mode is set to 0664 in every case, so the mode part is checked even without root.
    QVERIFY(::chmod(QFile::encodeName(db).constData(), 0664) == 0);
    const QString access = ownerGroupMode(db);
    // section(':', 2) takes the third field: "65534:100:664" gives "664".
    QCOMPARE(access.section(u':', 2), QStringLiteral("664"));
    if (root)
        QCOMPARE(access, QStringLiteral("65534:100:664"));

    const Run run = orvaneDb({"restore", "--force", copy, db});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // After the restore, the whole owner:group:mode text must match what the replaced file had.
    QCOMPARE(ownerGroupMode(db), access);
    // Two rows: the backup's content, without the row added after it.
    QCOMPARE(TestDatabase(db).column("orvane2001", "emetteur").size(), 2);
#endif
}

void BackupTest::restoreIntoANewLocation()
{
#ifdef Q_OS_WIN
    QSKIP("owners, groups and modes are POSIX; on Windows a new file takes its folder's access rules");
#else
    // A register file with 4 rows serves as the copy. Only its content matters, not the .bak name.
    const QString copy = registerFile(QStringLiteral("new-source.bak"), 4);
    QVERIFY(!copy.isEmpty());
    const QString db = m_env.path(QStringLiteral("new-location.mdb"));
    // No --force is needed, because nothing stands at the target.
    const Run run = orvaneDb({"restore", copy, db});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The output is exactly one line, with no mention of a kept file, since nothing was replaced.
    QCOMPARE(run.out, QStringLiteral("restored %1 to %2\n").arg(copy, db));
    QCOMPARE(checkedCount(db, QStringLiteral("orvane2001")), 4);
    QCOMPARE(siblings(db, QStringLiteral(".before-restore-")), QStringList());
    // Readable as any new file is, not only by the account that restored it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask can only be read by setting it, so it is set to 0 and put back at once. The expected
    // mode is 0666 less the mask, printed in octal as stat's %a prints it: a umask of 022 gives
    // "644".
    QCOMPARE(ownerGroupMode(db).section(u':', 2), QString::number(0666 & ~mask, 8));
#endif
}

void BackupTest::restoreWaitsForAWriteUnderWay()
{
    // A journal left beside the file would be played back into the restored one.
    const QString copy = registerFile(QStringLiteral("journal-source.bak"), 1);
    // Both files are sound registers. Only the journal beside db should make the restore refuse.
    const QString db = registerFile(QStringLiteral("journal.mdb"), 2);
    QVERIFY(!copy.isEmpty() && !db.isEmpty());
    // An empty file named db + "-journal" is enough for the tool to refuse.
    QFile journal(db + QStringLiteral("-journal"));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.close();
    // The bytes of db before the restore, so the check can show the restore wrote nothing.
    const QByteArray before = contents(db);

    const Run run = orvaneDb({"restore", "--force", copy, db});
    // Even with --force the restore exits 1, and the message names the -journal file.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("-journal shows a write under way")), qPrintable(run.err));
    QCOMPARE(contents(db), before);
    // "." matches the db name followed by a dot and anything, such as journal.mdb.partial-… or
    // journal.mdb.before-restore-…. The -journal file has no dot after the name, so it does not
    // match, and the list must be empty.
    QCOMPARE(siblings(db, QStringLiteral(".")), QStringList());
}

void BackupTest::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // Every path is under refusals/. The files themselves are made in refusals() when its first
    // row runs.
    const QString db = at(QStringLiteral("refusals.mdb"));
    const QString existing = at(QStringLiteral("existing.bak"));
    const QString text = at(QStringLiteral("notes.txt"));
    const QString foreign = at(QStringLiteral("foreign.sqlite"));
    const QString fifo = at(QStringLiteral("pipe"));
    const QString fresh = at(QStringLiteral("fresh.bak"));
    const QString second = at(QStringLiteral("second.bak"));
    const QString secondDb = at(QStringLiteral("second.mdb"));
    // The server address is only parsed. Its rows expect code 2 and a message naming pg_dump or
    // pg_restore.
    const QString server = QStringLiteral("postgresql://desk@server/orvane");

    // existing.bak is a register file, so a backup onto it is refused.
    QTest::newRow("backup over a file") << QStringList{"backup", db, existing} << 1 << "already exists";
    QTest::newRow("backup of a missing file")
        << QStringList{"backup", at("missing.mdb"), fresh} << 1 << "does not exist";
    QTest::newRow("backup of a folder") << QStringList{"backup", at("."), fresh} << 1 << "a folder";
    QTest::newRow("backup of a named pipe") << QStringList{"backup", fifo, fresh} << 1 << "named pipe";
    // A named pipe, a link to a pipe and a link loop are all refused as targets with "already
    // exists", the same as a file.
    QTest::newRow("backup into a named pipe") << QStringList{"backup", db, fifo} << 1 << "already exists";
    QTest::newRow("backup into a link to a pipe")
        << QStringList{"backup", db, at("to-pipe")} << 1 << "already exists";
    QTest::newRow("backup into a link loop")
        << QStringList{"backup", db, at("loop")} << 1 << "already exists";
    QTest::newRow("backup into a missing folder")
        << QStringList{"backup", db, at("nowhere/x.bak")} << 1 << "does not exist";
    // Code 2 goes with server addresses and a missing argument. Code 1 goes with what stands at
    // the paths.
    QTest::newRow("backup of a server")
        << QStringList{"backup", server, fresh} << 2 << "pg_dump --format=custom";
    QTest::newRow("backup of service=") << QStringList{"backup", "service=orvane", fresh} << 2 << "pg_dump";
    QTest::newRow("restore over a file") << QStringList{"restore", existing, db} << 1 << "--force";
    QTest::newRow("restore of a text file")
        << QStringList{"restore", "--force", text, fresh} << 1 << "not an Orvane register file";
    QTest::newRow("restore of another database")
        << QStringList{"restore", "--force", foreign, fresh} << 1 << "neither the registers";
    // second.bak is made as a second-kind database, which holds location and vente. The message
    // lists the registers the source holds.
    QTest::newRow("restore of the second database over the first")
        << QStringList{"restore", "--force", second, db} << 1 << "holds the registers location, vente, but";
    QTest::newRow("restore of the first database over the second")
        << QStringList{"restore", "--force", existing, secondDb} << 1
        << "holds the registers orvane2001, tablep, appels, but";
    // foreign.sqlite is a sound SQLite file whose only table is clients.
    QTest::newRow("restore over a database of no register")
        << QStringList{"restore", "--force", existing, foreign} << 1 << "holds no register";
    QTest::newRow("restore of a named pipe") << QStringList{"restore", fifo, fresh} << 1 << "named pipe";
    QTest::newRow("restore over a folder")
        << QStringList{"restore", "--force", existing, at(".")} << 1 << "a folder";
    QTest::newRow("restore to a server") << QStringList{"restore", existing, server} << 2 << "pg_restore";
    // Only one path is given, so there is no place to restore to.
    QTest::newRow("restore without a location") << QStringList{"restore", existing} << 2 << "Usage:";
}

void BackupTest::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
#ifdef Q_OS_WIN
    // Rows are skipped by looking for "pipe" or "loop" anywhere in the joined arguments.
    const QString line = args.join(u' ');
    if (line.contains(QLatin1String("pipe")) || line.contains(QLatin1String("loop")))
        QSKIP("Windows has no named pipe or link loop in a folder");
#endif

    // The files are built once, by whichever row runs first, and later rows reuse them. Every row
    // must leave them unchanged, which the folder comparison below checks.
    if (!QFileInfo::exists(at(QStringLiteral("refusals.mdb")))) {
        QVERIFY(QDir().mkpath(at(QStringLiteral("."))));
        QVERIFY(!registerFile(QStringLiteral("refusals/refusals.mdb"), 3).isEmpty());
        QVERIFY(!registerFile(QStringLiteral("refusals/existing.bak"), 1).isEmpty());
        QFile text(at(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // The 59-character phrase repeated 80 times gives 4720 bytes of plain text.
        text.write(QByteArray("not a database at all, though long enough to look like one ").repeated(80));
        text.close();
        QVERIFY(foreignDatabase(at(QStringLiteral("foreign.sqlite"))));
        for (const char* name : {"second.bak", "second.mdb"}) {
            const TestDatabase second(at(QLatin1String(name)));
            // second.bak and second.mdb are both second-kind databases, each with 2 vente rows.
            QVERIFY(second.create(DatabaseFile::Second) && second.fillNumbered(*findTable(u"vente"), 2));
        }
#ifndef Q_OS_WIN
        // A pipe, a link to it and a link to itself. folderContents skips all three, so they are
        // checked one by one below.
        QVERIFY(Testing::makeFifo(at(QStringLiteral("pipe"))));
        QVERIFY(QFile::link(at(QStringLiteral("pipe")), at(QStringLiteral("to-pipe"))));
        QVERIFY(QFile::link(at(QStringLiteral("loop")), at(QStringLiteral("loop"))));
#endif
    }
    // A snapshot of every regular file and its bytes. It must include both databases, so a run
    // that deleted one would show.
    const QMap<QString, QByteArray> before = folderContents(at(QStringLiteral(".")));
    QVERIFY(before.contains(QStringLiteral("refusals.mdb")) && before.contains(QStringLiteral("second.mdb")));

    const Run run = orvaneDb(args);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // A refusal prints nothing on standard output.
    QCOMPARE(run.out, QString());
    // Nothing made, nothing replaced, nothing left beside.
    QCOMPARE(folderContents(at(QStringLiteral("."))), before);
#ifndef Q_OS_WIN
    // The pipe is still a pipe, and the link still points at it.
    QCOMPARE(lookAt(at(QStringLiteral("pipe")), Links::Keep).kind, PathKind::Pipe);
    QCOMPARE(QFileInfo(at(QStringLiteral("to-pipe"))).symLinkTarget(), at(QStringLiteral("pipe")));
#endif
}

void BackupTest::backupOnAFullDiskIsAFailure()
{
    // Fifty rows, so the copy needs space on the full disk.
    const QString db = registerFile(QStringLiteral("full.mdb"), 50);
    QVERIFY(!db.isEmpty());
    // The full disk is a tmpfs under the environment. valid() is false when it cannot be mounted,
    // and the test is then skipped.
    const FullDisk disk(m_env.path(QStringLiteral("full")));
    if (!disk.valid())
        QSKIP("a tmpfs can be mounted by root only");
    QVERIFY(disk.fill());
    const QString copy = disk.path(QStringLiteral("full.bak"));
    const Run run = orvaneDb({"backup", db, copy});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("full")), qPrintable(run.err));
    // Only the filler remains, so the failed backup left no copy and no partial file.
    QCOMPARE(QDir(disk.path(".")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"filler"});
}

ORVANE_GUILESS_TEST_MAIN(BackupTest)
#include "tst_backup.moc"
