// orvane-db backup and restore: a checked copy taken while another process
// writes, and a restore under a record source that stays open.
#include "OrvaneDbTool.h"
#include "TestDatabase.h"
#include "TestEnvironment.h"
#include "data/Dialect.h"
#include "data/Location.h"
#include "data/RecordSource.h"
#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

#include <sys/stat.h>

using namespace Orvane;
using namespace Orvane::Testing;

namespace {

using Run = ToolRun;

// Whether SQLite finds the file sound, and the rows of `table` in it (-1 when unreadable).
qint64 checkedCount(const QString& path, const QString& table)
{
    const Location location = Location::file(path);
    const QString name = QStringLiteral("tst-backup-check");
    qint64 count = -1;
    {
        QSqlDatabase db = Dialect::forLocation(location).addExisting(name, location);
        QString error;
        if (db.open() && Dialect::of(db).checkIntegrity(db, &error)) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && query.next())
                count = query.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

// A sound SQLite file that holds no register.
bool foreignDatabase(const QString& path)
{
    const QString name = QStringLiteral("tst-backup-foreign");
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        made = db.open() && QSqlQuery(db).exec(QStringLiteral("CREATE TABLE clients (nom TEXT)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return made;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names in the folder of `path` beginning with its name and `infix`.
QStringList siblings(const QString& path, const QString& infix)
{
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + infix + QLatin1Char('*')}, QDir::Files);
}

} // namespace

class BackupTest : public QObject {
    Q_OBJECT
private slots:
    void backupWhileAnotherProcessWrites();
    void restoreUnderAnOpenRecordSource();
    void restoreIntoANewLocation();
    void restoreWaitsForAWriteUnderWay();
    void refusals_data();
    void refusals();

private:
    QString registerFile(const QString& name, int rows);
    // The refusals' files, in a folder of their own.
    QString at(const QString& name) const { return m_env.path(QStringLiteral("refusals/") + name); }
    TestEnvironment m_env;
};

QString BackupTest::registerFile(const QString& name, int rows)
{
    const QString path = m_env.path(name);
    if (!TestDatabase(path).create(DatabaseFile::First) ||
        !TestDatabase(path).fillNumbered(*findTable(u"orvane2001"), rows))
        return {};
    return path;
}

void BackupTest::backupWhileAnotherProcessWrites()
{
    const QString db = registerFile(QStringLiteral("busy.mdb"), 0);
    QVERIFY(!db.isEmpty());
    constexpr qint64 kRows = 50000;
    QProcess writer;
    writer.start(qEnvironmentVariable("ORVANE_DB_TOOL"), {"fill", db, "orvane2001", QString::number(kRows)});
    QVERIFY(writer.waitForStarted());
    // Copies taken while the writer works: each is whole, before or after its one commit.
    QList<qint64> seen;
    bool finished = false;
    for (int n = 0; n < 100 && (n < 3 || !finished); ++n) {
        const QString copy = m_env.path(QStringLiteral("busy-%1.bak").arg(n));
        const Run run = orvaneDb({"backup", db, copy});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY(run.out.startsWith(QStringLiteral("backed up %1 to %2: ").arg(db, copy)));
        const qint64 count = checkedCount(copy, QStringLiteral("orvane2001"));
        QVERIFY2(count == 0 || count == kRows, qPrintable(QString::number(count)));
        seen << count;
        QCOMPARE(siblings(copy, QStringLiteral(".partial-")), QStringList());
        finished = finished || writer.waitForFinished(1);
    }
    QVERIFY(finished || writer.waitForFinished(120000));
    QCOMPARE(writer.exitCode(), 0);
    const QString last = m_env.path(QStringLiteral("busy-last.bak"));
    QCOMPARE(orvaneDb({"backup", db, last}).code, 0);
    QCOMPARE(checkedCount(last, QStringLiteral("orvane2001")), kRows);
    qInfo() << "rows in the copies taken during the fill:" << seen;
}

void BackupTest::restoreUnderAnOpenRecordSource()
{
    const QString db = registerFile(QStringLiteral("desk.mdb"), 2);
    QVERIFY(!db.isEmpty());
    const QString copy = m_env.path(QStringLiteral("desk.bak"));
    QCOMPARE(orvaneDb({"backup", db, copy}).code, 0);
    QVERIFY(TestDatabase(db).insert("orvane2001", {{"emetteur", "after the backup"}}));

    RecordSource source;
    source.setLocation(Location::file(db));
    source.setQuery(Query::whole(QStringLiteral("orvane2001")));
    QVERIFY(source.open());
    QVERIFY(source.moveLast());
    QCOMPARE(source.text(QStringLiteral("emetteur")), QStringLiteral("after the backup"));

    const Run refused = orvaneDb({"restore", copy, db});
    QCOMPARE(refused.code, 1);
    QVERIFY(refused.err.contains(QStringLiteral("--force")));
    QCOMPARE(TestDatabase(db).column("orvane2001", "emetteur").size(), 3);

    const Run run = orvaneDb({"restore", "--force", copy, db});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QStringList kept = siblings(db, QStringLiteral(".before-restore-"));
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept[0].contains(QRegularExpression(QStringLiteral("\\.before-restore-\\d{8}-\\d{6}$"))));
    QVERIFY(run.out.contains(kept[0]));
    const QString keptPath = QFileInfo(db).dir().filePath(kept[0]);
    QCOMPARE(TestDatabase(keptPath).column("orvane2001", "emetteur").last(),
             QStringLiteral("after the backup"));
    QCOMPARE(siblings(db, QStringLiteral(".partial-")), QStringList());

    // The open source finds another file at its location and reopens it.
    QVERIFY(source.moveFirst());
    QVERIFY(source.moveLast());
    QCOMPARE(source.text(QStringLiteral("emetteur")), QStringLiteral("orvane2001 2"));
    QVERIFY(source.refresh());
    QVERIFY(source.moveLast());
    QCOMPARE(source.text(QStringLiteral("emetteur")), QStringLiteral("orvane2001 2"));
    // And writes go to the restored file.
    QVERIFY(source.addNew());
    QVERIFY(source.setValue(QStringLiteral("emetteur"), QStringLiteral("after the restore")));
    QVERIFY(source.updateRecord());
    QCOMPARE(TestDatabase(db).column("orvane2001", "emetteur"),
             QStringList({"orvane2001 1", "orvane2001 2", "after the restore"}));
    QCOMPARE(TestDatabase(keptPath).column("orvane2001", "emetteur").size(), 3);
}

void BackupTest::restoreIntoANewLocation()
{
    const QString copy = registerFile(QStringLiteral("new-source.bak"), 4);
    QVERIFY(!copy.isEmpty());
    const QString db = m_env.path(QStringLiteral("new-location.mdb"));
    const Run run = orvaneDb({"restore", copy, db});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("restored %1 to %2\n").arg(copy, db));
    QCOMPARE(checkedCount(db, QStringLiteral("orvane2001")), 4);
    QCOMPARE(siblings(db, QStringLiteral(".before-restore-")), QStringList());
}

void BackupTest::restoreWaitsForAWriteUnderWay()
{
    // A journal left beside the file would be played back into the restored one.
    const QString copy = registerFile(QStringLiteral("journal-source.bak"), 1);
    const QString db = registerFile(QStringLiteral("journal.mdb"), 2);
    QVERIFY(!copy.isEmpty() && !db.isEmpty());
    QFile journal(db + QStringLiteral("-journal"));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.close();
    const QByteArray before = contents(db);

    const Run run = orvaneDb({"restore", "--force", copy, db});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("-journal shows a write under way")), qPrintable(run.err));
    QCOMPARE(contents(db), before);
    QCOMPARE(siblings(db, QStringLiteral(".")), QStringList());
}

void BackupTest::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const QString db = at(QStringLiteral("refusals.mdb"));
    const QString existing = at(QStringLiteral("existing.bak"));
    const QString text = at(QStringLiteral("notes.txt"));
    const QString foreign = at(QStringLiteral("foreign.sqlite"));
    const QString fifo = at(QStringLiteral("pipe"));
    const QString fresh = at(QStringLiteral("fresh.bak"));
    const QString server = QStringLiteral("postgresql://desk@server/orvane");

    QTest::newRow("backup over a file") << QStringList{"backup", db, existing} << 1 << "already exists";
    QTest::newRow("backup of a missing file")
        << QStringList{"backup", at("missing.mdb"), fresh} << 1 << "does not exist";
    QTest::newRow("backup of a folder") << QStringList{"backup", at("."), fresh} << 1 << "a folder";
    QTest::newRow("backup of a named pipe") << QStringList{"backup", fifo, fresh} << 1 << "named pipe";
    QTest::newRow("backup into a missing folder")
        << QStringList{"backup", db, at("nowhere/x.bak")} << 1 << "does not exist";
    QTest::newRow("backup of a server")
        << QStringList{"backup", server, fresh} << 2 << "pg_dump --format=custom";
    QTest::newRow("backup of service=") << QStringList{"backup", "service=orvane", fresh} << 2 << "pg_dump";
    QTest::newRow("restore over a file") << QStringList{"restore", existing, db} << 1 << "--force";
    QTest::newRow("restore of a text file")
        << QStringList{"restore", "--force", text, fresh} << 1 << "not an Orvane register file";
    QTest::newRow("restore of another database")
        << QStringList{"restore", "--force", foreign, fresh} << 1 << "neither the registers";
    QTest::newRow("restore of a named pipe") << QStringList{"restore", fifo, fresh} << 1 << "named pipe";
    QTest::newRow("restore over a folder")
        << QStringList{"restore", "--force", existing, at(".")} << 1 << "a folder";
    QTest::newRow("restore to a server") << QStringList{"restore", existing, server} << 2 << "pg_restore";
    QTest::newRow("restore without a location") << QStringList{"restore", existing} << 2 << "Usage:";
}

void BackupTest::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);

    const QString db = at(QStringLiteral("refusals.mdb"));
    const QString existing = at(QStringLiteral("existing.bak"));
    if (!QFileInfo::exists(db)) {
        QVERIFY(QDir().mkpath(at(QStringLiteral("."))));
        QVERIFY(!registerFile(QStringLiteral("refusals/refusals.mdb"), 3).isEmpty());
        QVERIFY(!registerFile(QStringLiteral("refusals/existing.bak"), 1).isEmpty());
        QFile text(at(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("not a database at all, though long enough to look like one ").repeated(80));
        text.close();
        QVERIFY(foreignDatabase(at(QStringLiteral("foreign.sqlite"))));
        QVERIFY(::mkfifo(QFile::encodeName(at(QStringLiteral("pipe"))).constData(), 0600) == 0);
    }
    const QByteArray before = contents(db);
    const QByteArray existingBefore = contents(existing);

    const Run run = orvaneDb(args);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QCOMPARE(contents(db), before);
    QCOMPARE(contents(existing), existingBefore);
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("fresh.bak"))));
    QCOMPARE(QDir(at(".")).entryList({"*.partial-*", "*.before-restore-*"}, QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(BackupTest)
#include "tst_backup.moc"
