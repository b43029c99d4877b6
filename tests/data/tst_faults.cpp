// What a desk survives: desks killed at any point, the file renamed over,
// deleted and restored, made read-only or held by another writer under an
// open sheet, two desks on one field, a record deleted at another desk, and
// text no engine stores as typed. Nothing acknowledged or typed is lost, and
// every refusal is told in the notice.
#include "EngineDatabase.h"
#include "FullDisk.h"
#include "Posix.h"
#include "SideConnection.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "TestServer.h"
#include "data/records/RecordSource.h"
#include "data/registers/RegisterTables.h"
#include "data/store/History.h"
#include "data/store/Notices.h"
#include "data/store/Schema.h"
#include "data/store/TableStore.h"
#include "data/system/FileSystem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvane;

namespace {

const QString kClient = QStringLiteral("client");
const QString kMotif = QStringLiteral("motif");

// Runs `work` on a connection of its own to `path`, closed afterwards.
template <typename Work>
void sideDoor(const QString& path, Work work)
{
    Testing::SideConnection side(path);
    QVERIFY(side.isOpen());
    work(side.db());
}

QVariant scalar(const QString& path, const QString& sql)
{
    QVariant result;
    sideDoor(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        if (q.next())
            result = q.value(0);
    });
    return result;
}

void exec(const QString& path, const QString& sql)
{
    sideDoor(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
    });
}

// A first file with three returns: Martin, Dubois, Roux (keys 1 to 3).
QString makeRegister(Testing::TestEnvironment& env, const QString& name = QStringLiteral("first.db"))
{
    const QString path = env.path(name);
    sideDoor(path, [](QSqlDatabase& db) {
        QVERIFY(createSchema(db, DatabaseFile::First));
        for (const char* client : {"Martin", "Dubois", "Roux"})
            QVERIFY(QSqlQuery(db).exec(
                QStringLiteral("INSERT INTO orvane2001 (client) VALUES ('%1')").arg(QLatin1String(client))));
    });
    return path;
}

std::unique_ptr<RecordSource> openSource(const QString& path, int busyMs = 3000)
{
    auto source = std::make_unique<RecordSource>();
    source->setBusyTimeout(busyMs);
    source->setDatabaseName(path);
    source->setQuery({QStringLiteral("orvane2001"), std::nullopt});
    if (!source->open())
        qWarning() << "open failed:" << source->lastErrorText();
    return source;
}

QString motifOf(const QString& path, qint64 id)
{
    return scalar(path, QStringLiteral("SELECT motif FROM orvane2001 WHERE id=%1").arg(id)).toString();
}

// A text of these UTF-16 code units, valid or not.
QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (const char16_t unit : list)
        text += QChar(unit);
    return text;
}

// A copy of `path` renamed into its place, as a restore from backup does;
// `change` runs on the copy first.
void renameCopyOver(const QString& path, const QString& change)
{
    const QString copy = path + QStringLiteral(".restored");
    QVERIFY(QFile::copy(path, copy));
    if (!change.isEmpty())
        exec(copy, change);
    QVERIFY(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) == 0);
}

// Another desk in the middle of a write: its transaction holds the file until it goes.
class Writer {
public:
    explicit Writer(const QString& path)
        : m_side(path)
    {
        if (!m_side.isOpen() || !QSqlQuery(m_side.db()).exec(QStringLiteral("BEGIN IMMEDIATE")) ||
            !QSqlQuery(m_side.db()).exec(QStringLiteral("UPDATE orvane2001 SET materiel = 'x' WHERE id = 3")))
            qFatal("cannot start the other desk's write");
    }
    ~Writer() { QSqlQuery(m_side.db()).exec(QStringLiteral("ROLLBACK")); }

private:
    Testing::SideConnection m_side;
};

// What the desks of a kill loop acknowledged, read from their output.
struct Acknowledged {
    QList<std::pair<qint64, QString>> added;  // key, customer
    QList<std::pair<qint64, QString>> edited; // key, reason
    QList<qint64> deleted;
    int conflicts = 0;
    int writtenBack = 0;

    // False on a line no desk prints.
    bool read(const QByteArray& output)
    {
        // A line cut short by the kill acknowledged nothing.
        const QList<QByteArray> lines = output.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            // A Windows desk ends its lines with CR LF.
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const QList<QByteArray> word = line.split(' ');
            const qsizetype expected = word[0] == "edit" ? 4 : word[0] == "new" ? 3 : 2;
            if (word.size() != expected)
                return false;
            if (word[0] == "new")
                added.append({word[1].toLongLong(), QString::fromUtf8(word[2])});
            else if (word[0] == "edit")
                edited.append({word[1].toLongLong(), QString::fromUtf8(word[2])});
            else if (word[0] == "delete")
                deleted << word[1].toLongLong();
            else if (word[0] == "conflict")
                ++conflicts;
            else
                return false;
            if (word[0] == "edit" && word[1] != word[3])
                ++writtenBack;
        }
        return true;
    }
};

// One line of the change history, as stored.
struct SeenHistoryLine {
    QString action;
    QString field;
    QVariant after;
};

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT
private slots:
    void killedDesksLoseNoAcknowledgedSave();
    void killBetweenRecordAndHistoryLeavesNeither();
    void killedChaserLosesNoAcknowledgedChase();

private:
    void killBetweenRecordAndHistoryOnServer(const QString& writer);

private slots:
    void fileReplacedUnderTheSheet_data();
    void fileReplacedUnderTheSheet();
    void fileDeletedThenRestored();
    void readOnlyFileKeepsTheEditUntilWritable();
    void fileHeldByAnotherWriter();
    void twoDesksOnOneField_data();
    void twoDesksOnOneField();
    void saveOfRecordDeletedElsewhereShowsItAtOnce();
    void invalidUtf16IsReplacedOneForOne_data();
    void invalidUtf16IsReplacedOneForOne();
    void fullDiskIsToldAndTheEditKept();

private:
    void fullDiskOnServer();
};

// Two desks on one register, each adding records, editing the reason of the
// last ones, its own or the other's, and deleting some, are killed at random
// moments round after round. Checked by plain SQL afterwards: every save a
// desk acknowledged left its history line, which is written in the same
// transaction as the row; each row holds what its history ends on; no
// history without a creation, no row gone without a deletion. The file
// stays sound. ORVANE_KILL_ROUNDS asks for that many rounds (a measuring
// run) instead of the few seconds of a test run.
void FaultsTest::killedDesksLoseNoAcknowledgedSave()
{
    const QString writer = qEnvironmentVariable("ORVANE_RECORDS_WRITER");
    if (writer.isEmpty())
        QSKIP("ORVANE_RECORDS_WRITER does not name the writer program");
    const bool server = Testing::serverEngine();
    if (server && Testing::testServer().isEmpty())
        QSKIP(Testing::kNoTestServer);
    Testing::TestEnvironment env;
    const Testing::EngineDatabase database(env, DatabaseFile::First, QStringLiteral("desks"));
    QVERIFY(database.made());
    const int rounds = qEnvironmentVariableIntValue("ORVANE_KILL_ROUNDS");
    const quint32 seed = QRandomGenerator::global()->bounded(1000000u);
    Acknowledged saves;
    QElapsedTimer spent;
    spent.start();
    int round = 0;
    for (; rounds > 0 ? round < rounds : spent.elapsed() < 12000; ++round) {
        QProcess desks[2];
        int killAt[2];
        for (int n = 0; n < 2; ++n) {
            desks[n].start(writer, {database.address(), QStringLiteral("ab").mid(n, 1),
                                    QString::number(seed + quint32(round))});
            killAt[n] = QRandomGenerator::global()->bounded(100, 900);
        }
        for (QProcess& desk : desks)
            QVERIFY2(desk.waitForStarted(), qPrintable(desk.errorString()));
        const int first = killAt[0] < killAt[1] ? 0 : 1;
        QTest::qWait(killAt[first]);
        desks[first].kill(); // SIGKILL: no chance to finish anything
        QTest::qWait(killAt[1 - first] - killAt[first]);
        desks[1 - first].kill();
        for (QProcess& desk : desks) {
            // The first one killed may have ended during the wait for the second.
            QVERIFY(desk.state() == QProcess::NotRunning || desk.waitForFinished());
            QVERIFY2(desk.exitStatus() == QProcess::CrashExit, desk.readAllStandardError().constData());
            QVERIFY(saves.read(desk.readAllStandardOutput()));
        }
    }
    const qint64 looped = spent.elapsed();
    QVERIFY2(!saves.added.isEmpty() && !saves.edited.isEmpty() && !saves.deleted.isEmpty(),
             "the desks acknowledged too few saves");

    // Everything both desks left, read back by plain SQL.
    QHash<qint64, std::pair<QVariant, QVariant>> rows; // key -> customer, reason
    QHash<qint64, QList<SeenHistoryLine>> history;     // key -> lines, oldest first
    QString integrity = QStringLiteral("ok");
    QVERIFY(database.with([&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT id, client, motif FROM orvane2001")))
            return false;
        while (q.next())
            rows.insert(q.value(0).toLongLong(), {q.value(1), q.value(2)});
        if (!q.exec(QStringLiteral("SELECT fiche, action, champ, nouveau FROM historique "
                                   "WHERE registre = 'orvane2001' ORDER BY id")))
            return false;
        while (q.next())
            history[q.value(0).toLongLong()].append(
                {q.value(1).toString(), q.value(2).toString(), q.value(3)});
        if (!server && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
            integrity = q.value(0).toString();
        return true;
    }));
    QCOMPARE(integrity, QStringLiteral("ok"));
    const auto hasLine = [&](qint64 key, const QString& action, const QString& field, const QString& after) {
        const QList<SeenHistoryLine> lines = history.value(key);
        return std::any_of(lines.cbegin(), lines.cend(), [&](const SeenHistoryLine& line) {
            return (action.isEmpty() || line.action == action) && line.field == field &&
                   line.after.toString() == after;
        });
    };
    const QString created = historyActionToken(HistoryAction::Created);
    const QString deleted = historyActionToken(HistoryAction::Deleted);
    // (a) No acknowledged save lost: each left its line (an edit written back
    // after a delete elsewhere, its creation's).
    for (const auto& [key, customer] : std::as_const(saves.added))
        QVERIFY2(hasLine(key, created, kClient, customer), qPrintable(customer));
    for (const auto& [key, reason] : std::as_const(saves.edited))
        QVERIFY2(hasLine(key, {}, kMotif, reason), qPrintable(reason));
    for (const qint64 key : std::as_const(saves.deleted)) {
        QVERIFY2(!rows.contains(key), qPrintable(QString::number(key)));
        QVERIFY2(hasLine(key, deleted, kClient, QString()), qPrintable(QString::number(key)));
    }
    // (b) Each row's history ends on what the row holds, field by field: no
    // write without its history, no history of a write that did not take.
    for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
        const QList<SeenHistoryLine> lines = history.value(row.key());
        for (const auto& [field, held] : {std::pair(kClient, row->first), std::pair(kMotif, row->second)}) {
            QVariant last;
            for (const SeenHistoryLine& line : lines)
                if (line.field == field)
                    last = line.after;
            QVERIFY2(last.isNull() == held.isNull() && last.toString() == held.toString(),
                     qPrintable(QStringLiteral("%1 of %2: %3, history %4")
                                    .arg(field)
                                    .arg(row.key())
                                    .arg(held.toString(), last.toString())));
        }
    }
    // (c) No history line without its record's creation, and (e) no record
    // gone without its deletion.
    for (auto it = history.cbegin(); it != history.cend(); ++it) {
        const bool made = std::any_of(it->cbegin(), it->cend(),
                                      [&](const SeenHistoryLine& line) { return line.action == created; });
        const bool gone = std::any_of(it->cbegin(), it->cend(),
                                      [&](const SeenHistoryLine& line) { return line.action == deleted; });
        QVERIFY2(made, qPrintable(QString::number(it.key())));
        QVERIFY2(rows.contains(it.key()) != gone, qPrintable(QString::number(it.key())));
    }
    for (auto row = rows.cbegin(); row != rows.cend(); ++row)
        QVERIFY2(history.contains(row.key()), qPrintable(QString::number(row.key())));
    qInfo().noquote() << QStringLiteral("kill loop on the %1: %2 rounds in %3 ms, acknowledged %4 new, %5 "
                                        "edits, %6 deletes; %7 conflicts, %8 written back (seed %9)")
                             .arg(server ? QStringLiteral("server") : QStringLiteral("file"))
                             .arg(round)
                             .arg(looped)
                             .arg(saves.added.size())
                             .arg(saves.edited.size())
                             .arg(saves.deleted.size())
                             .arg(saves.conflicts)
                             .arg(saves.writtenBack)
                             .arg(seed);
}

void FaultsTest::killBetweenRecordAndHistoryLeavesNeither()
{
    const QString writer = qEnvironmentVariable("ORVANE_RECORDS_WRITER");
    if (writer.isEmpty())
        QSKIP("ORVANE_RECORDS_WRITER does not name the writer program");
    if (qEnvironmentVariable("ORVANE_TEST_ENGINE") == QLatin1String("server")) {
        killBetweenRecordAndHistoryOnServer(writer);
        return;
    }
    Testing::TestEnvironment env;
    const QString path = makeRegister(env);
    // Each history row first makes the engine count 2000^3 rows: the desk is
    // held between writing its record and writing that record's history.
    exec(path, QStringLiteral("CREATE TABLE spin (n INTEGER)"));
    exec(path,
         QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000) "
                        "INSERT INTO spin SELECT x FROM c"));
    exec(path, QStringLiteral("CREATE TRIGGER slow BEFORE INSERT ON historique "
                              "BEGIN SELECT COUNT(*) FROM spin a, spin b, spin c; END"));
    const QString journal = path + QStringLiteral("-journal");
    QProcess desk;
    desk.start(writer, {path});
    QVERIFY2(desk.waitForStarted(), qPrintable(desk.errorString()));
    // The rollback journal appears with the transaction's first written page: the record's.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(journal), 10000);
    QTest::qWait(100);
    desk.kill();
    QVERIFY(desk.waitForFinished());
    QVERIFY(!desk.readAllStandardOutput().contains("new"));
    QVERIFY2(QFileInfo::exists(journal), "the writer was not inside its transaction");
    // The next reader rolls the cut transaction back: neither the record nor its history.
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(scalar(path, QStringLiteral("SELECT COUNT(*) FROM orvane2001")).toInt(), 3);
    QCOMPARE(scalar(path, QStringLiteral("SELECT COUNT(*) FROM historique")).toInt(), 0);
}

// A desk chasing a record in a loop is killed at a random moment: every chase
// it acknowledged is in the history, and none but the one under way when it
// died (committed, not yet told) is there unacknowledged.
void FaultsTest::killedChaserLosesNoAcknowledgedChase()
{
    const QString writer = qEnvironmentVariable("ORVANE_RECORDS_WRITER");
    if (writer.isEmpty())
        QSKIP("ORVANE_RECORDS_WRITER does not name the writer program");
    if (Testing::serverEngine() && Testing::testServer().isEmpty())
        QSKIP(Testing::kNoTestServer);
    Testing::TestEnvironment env;
    const Testing::EngineDatabase database(env, DatabaseFile::First, QStringLiteral("chases"));
    QVERIFY(database.made());
    QVERIFY(
        database.insert(*findTable(u"orvane2001"), {{QStringLiteral("client"), QStringLiteral("Martin")}}));
    QProcess desk;
    desk.start(writer, {database.address(), QStringLiteral("chase")});
    QVERIFY2(desk.waitForStarted(), qPrintable(desk.errorString()));
    // Killed at a random point once it chases (a program takes a second to
    // start under Wine): its first acknowledgement is in, the rest to come.
    QVERIFY2(desk.waitForReadyRead(30000), "the desk acknowledged no chase");
    QTest::qWait(QRandomGenerator::global()->bounded(0, 800));
    desk.kill();
    QVERIFY(desk.waitForFinished());
    int acknowledged = 0;
    // Lines as the desk ends them (CR LF under Windows).
    for (const QByteArray& line : desk.readAllStandardOutput().split('\n'))
        if (line.trimmed() == "chase " + QByteArray::number(acknowledged + 1))
            ++acknowledged;
    QVERIFY2(acknowledged > 0, "the desk stored no chase before it was killed");
    QStringList notes;
    database.with([&](QSqlDatabase& db) {
        QSqlQuery read(db);
        if (!read.exec(QStringLiteral("SELECT nouveau FROM historique WHERE action = 'relance' ORDER BY id")))
            return false;
        while (read.next())
            notes << read.value(0).toString();
        return true;
    });
    QVERIFY2(notes.size() == acknowledged || notes.size() == acknowledged + 1,
             qPrintable(QStringLiteral("%1 acknowledged, %2 stored").arg(acknowledged).arg(notes.size())));
    for (int n = 1; n <= int(notes.size()); ++n)
        QCOMPARE(notes[n - 1], QStringLiteral("n%1").arg(n));
}

// The same on the server: the desk's history insert sleeps, the desk is
// killed, and its connection (its open transaction) ends with it.
void FaultsTest::killBetweenRecordAndHistoryOnServer(const QString& writer)
{
    if (Testing::testServer().isEmpty())
        QSKIP(Testing::kNoTestServer);
    Testing::ServerSchema schema;
    const auto count = [&](const QString& sql) {
        qint64 n = -1;
        Testing::onServer(schema.address(), [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                n = q.value(0).toLongLong();
        });
        return n;
    };
    Testing::onServer(schema.address(), [&](QSqlDatabase& db) {
        QVERIFY(createSchema(db, DatabaseFile::First));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                                      "$$BEGIN PERFORM pg_sleep(60); RETURN NEW; END$$")));
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER slow BEFORE INSERT ON historique "
                                      "FOR EACH ROW EXECUTE FUNCTION slow()")));
    });
    QProcess desk;
    desk.start(writer, {schema.address()});
    QVERIFY2(desk.waitForStarted(), qPrintable(desk.errorString()));
    // The desk's backend sleeps inside the trigger: its record is written, its history is not.
    const QString sleeping =
        QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep' "
                       "AND application_name = 'orvane'");
    QTRY_VERIFY_WITH_TIMEOUT(count(sleeping) == 1, 10000);
    desk.kill();
    QVERIFY(desk.waitForFinished());
    QVERIFY(!desk.readAllStandardOutput().contains("new"));
    // The server ends a dead client's session at once here, not after its sleep.
    count(QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                         "WHERE wait_event = 'PgSleep' AND application_name = 'orvane'"));
    const QString table = schema.name() + QStringLiteral(".");
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1orvane2001").arg(table)), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1historique").arg(table)), 0);
}

void FaultsTest::fileReplacedUnderTheSheet_data()
{
    QTest::addColumn<QString>("operation"); // what the user does after the file was replaced
    QTest::newRow("save") << "save";
    QTest::newRow("move") << "move";
    QTest::newRow("refresh") << "refresh";
}

void FaultsTest::fileReplacedUnderTheSheet()
{
    QFETCH(QString, operation);
    Testing::TestEnvironment env;
    const QString path = makeRegister(env);
    auto source = openSource(path);
    QVERIFY(source->setValue(kMotif, QStringLiteral("Panne")));
#ifdef Q_OS_WIN
    // Windows gives the name of a file a desk holds open to no other file (SQLite
    // opens it sharing no deletion), which is why a desk there never looks at
    // the name again: the restore and the removal are refused, the desk goes on.
    const QString copy = path + QStringLiteral(".restored");
    QVERIFY(QFile::copy(path, copy));
    QString error;
    QVERIFY(!replaceName(copy, path, &error));
    QVERIFY(!QFile::remove(path));
    QVERIFY2(source->updateRecord(), qPrintable(source->lastErrorText()));
    QCOMPARE(motifOf(path, 1), QStringLiteral("Panne"));
    return;
#endif
    // The restore brings a copy in which another desk renamed the second customer.
    renameCopyOver(path, QStringLiteral("UPDATE orvane2001 SET client = 'Restauré' WHERE id = 2"));

    if (operation == QLatin1String("save")) {
        QVERIFY2(source->updateRecord(), qPrintable(source->lastErrorText()));
        QVERIFY(source->moveNext());
    } else if (operation == QLatin1String("move")) {
        QVERIFY2(source->moveNext(), qPrintable(source->lastErrorText()));
    } else {
        QVERIFY2(source->refresh(), qPrintable(source->lastErrorText()));
        QVERIFY(source->moveNext());
    }
    // The edit landed in the file now at the path, and the rows shown are its own.
    QCOMPARE(motifOf(path, 1), QStringLiteral("Panne"));
    QCOMPARE(source->text(kClient), QStringLiteral("Restauré"));
    QVERIFY(source->notice().isEmpty());

    // "Voir" with nothing typed reopens too: a refresh never keeps the orphaned file.
    renameCopyOver(path, QStringLiteral("UPDATE orvane2001 SET client = 'Encore' WHERE id = 1"));
    QVERIFY(source->refresh());
    QCOMPARE(source->text(kClient), QStringLiteral("Encore"));
}

void FaultsTest::fileDeletedThenRestored()
{
#ifdef Q_OS_WIN
    QSKIP("Windows deletes no file a program holds open");
#endif
    Testing::TestEnvironment env;
    const QString path = makeRegister(env);
    const QString backup = env.path(QStringLiteral("backup.db"));
    QVERIFY(QFile::copy(path, backup));
    auto source = openSource(path);
    QSignalSpy told(source.get(), &RecordSource::noticeChanged);
    QVERIFY(source->moveNext()); // Dubois
    QVERIFY(source->setValue(kMotif, QStringLiteral("Panne")));
    QVERIFY(QFile::remove(path));

    // Nothing can be written, nothing is dropped, and the desk is told where the base was looked for.
    const QString notFound = QStringLiteral("Base introuvable : ") + path;
    QCOMPARE(source->updateRecord().error(), RecordError::CannotOpen);
    QCOMPARE(source->notice(), notFound);
    QCOMPARE(told.count(), 1);
    QCOMPARE(source->moveNext().error(), RecordError::CannotOpen);
    QCOMPARE(source->refresh().error(), RecordError::CannotOpen);
    QCOMPARE(source->text(kClient), QStringLiteral("Dubois"));
    QCOMPARE(source->text(kMotif), QStringLiteral("Panne"));
    QVERIFY(source->isModified());

    // Put back: the next move stores the edit, on the record it was typed on, and clears the notice.
    QVERIFY(QFile::copy(backup, path));
    QVERIFY2(source->moveNext(), qPrintable(source->lastErrorText()));
    QCOMPARE(source->text(kClient), QStringLiteral("Roux"));
    QCOMPARE(motifOf(path, 2), QStringLiteral("Panne"));
    QVERIFY(source->notice().isEmpty());
    QCOMPARE(told.count(), 2);
}

void FaultsTest::readOnlyFileKeepsTheEditUntilWritable()
{
#ifdef Q_OS_WIN
    QSKIP(
        "under Wine a read-only file does not stop this machine's root, and root can't be left from Windows");
#endif
    Testing::TestEnvironment env;
    const QString path = makeRegister(env);
    const QString folder = QFileInfo(path).absolutePath();
    std::unique_ptr<RecordSource> source;
    {
        const Testing::ReadOnly readOnly(folder, path);
        source = openSource(path);
        QVERIFY(source->isOpen());
        QVERIFY(source->moveLast());
        QVERIFY(source->setValue(kMotif, QStringLiteral("Panne")));
        QCOMPARE(source->updateRecord().error(), RecordError::WriteFailed);
        QCOMPARE(source->notice(),
                 QStringLiteral("Enregistrement impossible : la base est en lecture seule"));
        // Moves, New and bookmarks keep failing rather than drop what was typed.
        QCOMPARE(source->movePrevious().error(), RecordError::WriteFailed);
        QCOMPARE(source->addNew().error(), RecordError::WriteFailed);
        QCOMPARE(source->setBookmark({1}).error(), RecordError::WriteFailed);
        QCOMPARE(source->text(kClient), QStringLiteral("Roux"));
        QCOMPARE(source->text(kMotif), QStringLiteral("Panne"));
        // Only the user's own choice throws an edit away ("Abandonner la saisie").
        source->revert();
        QVERIFY(source->movePrevious());
        QCOMPARE(source->text(kClient), QStringLiteral("Dubois"));
        // Between failures the panel says what stands: the file is read only here.
        QCOMPARE(source->notice(), Notices::readOnly(source->location().displayName()));
        QVERIFY(source->setValue(kMotif, QStringLiteral("Bourrage")));
        QCOMPARE(source->moveNext().error(), RecordError::WriteFailed);
    }
    // Writable again: the next move stores the edit kept meanwhile.
    QVERIFY2(source->moveNext(), qPrintable(source->lastErrorText()));
    QCOMPARE(source->text(kClient), QStringLiteral("Roux"));
    QCOMPARE(motifOf(path, 2), QStringLiteral("Bourrage"));
    QVERIFY(motifOf(path, 3).isEmpty());
    QVERIFY(source->notice().isEmpty());
}

void FaultsTest::fileHeldByAnotherWriter()
{
    Testing::TestEnvironment env;
    const QString path = makeRegister(env);
    auto source = openSource(path, 200);
    QVERIFY(source->setValue(kMotif, QStringLiteral("Panne")));
    {
        const Writer otherDesk(path);
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(source->updateRecord().error(), RecordError::WriteFailed);
        QCOMPARE(source->moveNext().error(), RecordError::WriteFailed);
        // One busy timeout each, never a freeze.
        QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(source->notice(),
                 QStringLiteral("Enregistrement impossible : la base est occupée à un autre "
                                "poste, nouvel essai au prochain enregistrement"));
        QCOMPARE(source->text(kMotif), QStringLiteral("Panne"));
    }
    QVERIFY(source->moveNext());
    QCOMPARE(motifOf(path, 1), QStringLiteral("Panne"));
    QVERIFY(source->notice().isEmpty());
}

void FaultsTest::twoDesksOnOneField_data()
{
    QTest::addColumn<QString>("theirs"); // what the other desk saved first ("" empties the field)
    QTest::addColumn<bool>("conflict");
    QTest::newRow("another value") << "Bourrage" << true;
    QTest::newRow("field emptied") << "" << true;
    QTest::newRow("the same value") << "Panne" << false;
}

void FaultsTest::twoDesksOnOneField()
{
    QFETCH(QString, theirs);
    QFETCH(bool, conflict);
    Testing::TestEnvironment env;
    const QString path = makeRegister(env);
    exec(path, QStringLiteral("UPDATE orvane2001 SET motif = 'Ancien' WHERE id = 1"));
    auto first = openSource(path);
    auto second = openSource(path);
    QVERIFY(first->setValue(kMotif, theirs));
    QVERIFY(second->setValue(kMotif, QStringLiteral("Panne")));
    QVERIFY(second->setValue(QStringLiteral("materiel"), QStringLiteral("Imprimante")));
    QVERIFY(first->updateRecord());

    const Status saved = second->updateRecord();
    // The other field merges whatever happens to the contested one.
    QCOMPARE(scalar(path, QStringLiteral("SELECT materiel FROM orvane2001 WHERE id=1")).toString(),
             QStringLiteral("Imprimante"));
    if (!conflict) {
        QVERIFY(saved);
        QCOMPARE(motifOf(path, 1), QStringLiteral("Panne"));
        return;
    }
    QCOMPARE(saved.error(), RecordError::Conflict);
    QCOMPARE(motifOf(path, 1), theirs);
    QCOMPARE(second->text(kMotif), QStringLiteral("Panne"));
    QVERIFY(second->isModified());
    QCOMPARE(second->conflicts().size(), 1);
    QCOMPARE(second->conflicts().first().field, kMotif);
    QCOMPARE(second->notice(),
             QStringLiteral("Le champ « Motif » a été modifié à un autre poste (valeur : « %1 ») : "
                            "Enregistrer de nouveau pour garder votre saisie")
                 .arg(theirs));
    // A move keeps the text on screen too; the second save overwrites on purpose.
    QCOMPARE(second->text(kMotif), QStringLiteral("Panne"));
    QVERIFY(second->updateRecord());
    QCOMPARE(motifOf(path, 1), QStringLiteral("Panne"));
    QVERIFY(second->notice().isEmpty());
    QVERIFY(!second->isModified());
}

void FaultsTest::saveOfRecordDeletedElsewhereShowsItAtOnce()
{
    Testing::TestEnvironment env;
    const QString path = makeRegister(env);
    auto desk = openSource(path);
    auto other = openSource(path);
    // An earlier write at this desk, then an edit of a record the other desk deletes.
    QVERIFY(desk->setValue(kMotif, QStringLiteral("Vu")));
    QVERIFY(desk->updateRecord());
    QVERIFY(desk->moveNext());
    QVERIFY(desk->setValue(kMotif, QStringLiteral("Panne")));
    QVERIFY(other->moveNext());
    QVERIFY(other->deleteCurrent());

    QVERIFY2(desk->updateRecord(), qPrintable(desk->lastErrorText()));
    // Written back at once as a new row, which is the record shown and the last modified.
    QCOMPARE(scalar(path, QStringLiteral("SELECT COUNT(*) FROM orvane2001 WHERE client='Dubois'")).toInt(),
             1);
    QCOMPARE(motifOf(path, 4), QStringLiteral("Panne"));
    QCOMPARE(desk->lastModified(), std::optional<Bookmark>(Bookmark{4}));
    QCOMPARE(desk->bookmark(), std::optional<Bookmark>(Bookmark{4}));
    QVERIFY(!desk->isModified());
}

void FaultsTest::invalidUtf16IsReplacedOneForOne_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    const char16_t r = QChar::ReplacementCharacter;
    QTest::newRow("lone high surrogate") << units({'a', 0xD83D, 'b'}) << units({'a', r, 'b'});
    QTest::newRow("lone high surrogate at the end") << units({'a', 0xD83D}) << units({'a', r});
    QTest::newRow("lone low surrogate") << units({'a', 0xDC62, 'b'}) << units({'a', r, 'b'});
    QTest::newRow("pair reversed") << units({0xDC62, 0xD83D}) << units({r, r});
    QTest::newRow("U+FFFE and U+FFFF") << units({'x', 0xFFFE, 0xFFFF}) << units({'x', r, r});
    QTest::newRow("a whole pair stays") << units({'a', 0xD83D, 0xDC62}) << units({'a', 0xD83D, 0xDC62});
}

void FaultsTest::invalidUtf16IsReplacedOneForOne()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(clipToField(typed, 0), stored);
    // What the record source writes is what the file gives back.
    Testing::TestEnvironment env;
    const QString path = makeRegister(env);
    auto source = openSource(path);
    QVERIFY(source->setValue(kMotif, typed));
    QCOMPARE(source->text(kMotif), stored);
    QVERIFY(source->updateRecord());
    QCOMPARE(motifOf(path, 1), stored);
}

// The disk that holds the register fills up under a desk: the notice says so
// (not a refusal of the database), the edit stays, and the next save once
// room is made stores it.
void FaultsTest::fullDiskIsToldAndTheEditKept()
{
    if (qEnvironmentVariable("ORVANE_TEST_ENGINE") == QLatin1String("server")) {
        fullDiskOnServer();
        return;
    }
    Testing::TestEnvironment env;
    const Testing::FullDisk disk(env.path(QStringLiteral("disk")), "512k");
    if (!disk.valid())
        QSKIP("mounting a tmpfs is refused here (root only)");
    const QString path = makeRegister(env, QStringLiteral("disk/first.db"));
    auto source = openSource(path);
    QVERIFY(source->isOpen());
    const QString text = QStringLiteral("Panne de l'alimentation ").repeated(10);
    QVERIFY(source->setValue(kMotif, text));
    QVERIFY(disk.fill());

    QCOMPARE(source->updateRecord().error(), RecordError::WriteFailed);
    QCOMPARE(source->notice(), QStringLiteral("Enregistrement impossible : le disque de la base est plein, "
                                              "nouvel essai au prochain enregistrement"));
    QCOMPARE(source->moveNext().error(), RecordError::WriteFailed);
    QCOMPARE(source->text(kMotif), text);
    QVERIFY(source->isModified());

    QVERIFY(disk.empty());
    QVERIFY2(source->updateRecord(), qPrintable(source->lastErrorText()));
    QVERIFY(source->notice().isEmpty());
    QCOMPARE(motifOf(path, 1), text);
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// The same on the server, whose disk fills under the register's table: the
// table is moved to a tablespace on a tiny disk, which is then filled.
void FaultsTest::fullDiskOnServer()
{
    if (Testing::testServer().isEmpty())
        QSKIP(Testing::kNoTestServer);
    // The server's account owns the tablespace's folder.
    QString dataFolder;
    Testing::onServer(Testing::testServer(), [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SHOW data_directory")) && q.next())
            dataFolder = q.value(0).toString();
    });
    struct stat server {};
    QVERIFY2(::stat(QFile::encodeName(dataFolder).constData(), &server) == 0, qPrintable(dataFolder));
    Testing::TestEnvironment env;
    QVERIFY(QFile::setPermissions(env.path(QString()), QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ExeGroup |
                                                           QFile::ExeOther));
    const Testing::FullDisk disk(env.path(QStringLiteral("disk")), "512k", server.st_uid, server.st_gid);
    if (!disk.valid())
        QSKIP("mounting a tmpfs is refused here (root only)");
    const QString space = QStringLiteral("tiny_%1").arg(QCoreApplication::applicationPid());
    const auto run = [](const QString& address, const QString& sql) {
        Testing::onServer(address, [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
        });
    };
    run(Testing::testServer(),
        QStringLiteral("CREATE TABLESPACE %1 LOCATION '%2'").arg(space, env.path(QStringLiteral("disk"))));
    const auto dropSpace = qScopeGuard(
        [&] { run(Testing::testServer(), QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(space)); });
    {
        const Testing::ServerSchema schema;
        Testing::onServer(schema.address(),
                          [&](QSqlDatabase& db) { QVERIFY(createSchema(db, DatabaseFile::First)); });
        run(schema.address(), QStringLiteral("ALTER TABLE orvane2001 SET TABLESPACE %1").arg(space));
        RecordSource source;
        source.setDatabaseName(schema.address());
        source.setQuery({QStringLiteral("orvane2001"), std::nullopt});
        QVERIFY2(source.open(), qPrintable(source.lastErrorText()));
        QVERIFY(source.addNew());
        QVERIFY(source.setValue(kClient, QStringLiteral("Martin")));
        QVERIFY(disk.fill());

        QCOMPARE(source.updateRecord().error(), RecordError::WriteFailed);
        QCOMPARE(source.notice(),
                 QStringLiteral("Enregistrement impossible : le disque de la base est plein, "
                                "nouvel essai au prochain enregistrement"));
        QCOMPARE(source.text(kClient), QStringLiteral("Martin"));
        QVERIFY(source.isModified());

        QVERIFY(disk.empty());
        QVERIFY2(source.updateRecord(), qPrintable(source.lastErrorText()));
        QVERIFY(source.notice().isEmpty());
        qint64 stored = -1;
        Testing::onServer(schema.address(), [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM orvane2001 WHERE client = 'Martin'")) && q.next())
                stored = q.value(0).toLongLong();
        });
        QCOMPARE(stored, 1);
    }
}

ORVANE_GUILESS_TEST_MAIN(FaultsTest)
#include "tst_faults.moc"
