// What a desk survives: a writer killed at any point, the file renamed over,
// deleted and restored, made read-only or held by another writer under an
// open sheet, two desks on one field, a record deleted at another desk, and
// text no engine stores as typed. Nothing acknowledged or typed is lost, and
// every refusal is told in the notice.
#include "FullDisk.h"
#include "TestEnvironment.h"
#include "TestServer.h"
#include "data/RecordSource.h"
#include "data/Schema.h"
#include "data/TableStore.h"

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
    const QString name = QStringLiteral("faults-side-door");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        work(db);
    }
    QSqlDatabase::removeDatabase(name);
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

// Makes the folder and the file refuse writes while it lives. Permissions do
// not stop root, so as root the process also acts as nobody meanwhile (its
// effective user only: it takes root back at the end).
class ReadOnly {
public:
    ReadOnly(const QString& folder, const QString& file)
        : m_folder(folder)
        , m_file(file)
    {
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (::geteuid() == 0) {
            m_wasRoot = true;
            if (::seteuid(65534) != 0)
                qFatal("cannot act as nobody");
        }
    }
    ~ReadOnly()
    {
        if (m_wasRoot && ::seteuid(0) != 0)
            qFatal("cannot take root back");
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner);
    }

private:
    QString m_folder;
    QString m_file;
    bool m_wasRoot = false;
};

// Another desk in the middle of a write: its transaction holds the file until it goes.
class Writer {
public:
    explicit Writer(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(path);
        if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")) ||
            !QSqlQuery(db).exec(QStringLiteral("UPDATE orvane2001 SET materiel = 'x' WHERE id = 3")))
            qFatal("cannot start the other desk's write");
    }
    ~Writer()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("writer"));
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    }
};

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT
private slots:
    void killedWriterLosesNoAcknowledgedSave();
    void killBetweenRecordAndHistoryLeavesNeither();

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

void FaultsTest::killedWriterLosesNoAcknowledgedSave()
{
    const QString writer = qEnvironmentVariable("ORVANE_RECORDS_WRITER");
    if (writer.isEmpty())
        QSKIP("ORVANE_RECORDS_WRITER does not name the writer program");
    Testing::TestEnvironment env;
    const QString path = makeRegister(env);
    QSet<int> added;
    QHash<qint64, int> edited; // key -> the last edit acknowledged
    QElapsedTimer spent;
    spent.start();
    for (int round = 0; round < 15 && spent.elapsed() < 20000; ++round) {
        QProcess desk;
        desk.start(writer, {path});
        QVERIFY2(desk.waitForStarted(), qPrintable(desk.errorString()));
        QTest::qWait(QRandomGenerator::global()->bounded(40, 300));
        desk.kill(); // SIGKILL: no chance to finish anything
        QVERIFY(desk.waitForFinished());
        QCOMPARE(desk.exitStatus(), QProcess::CrashExit);
        // A line cut short by the kill acknowledged nothing.
        const QList<QByteArray> lines = desk.readAllStandardOutput().split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QList<QByteArray> word = lines[i].split(' ');
            if (word[0] == "new")
                added << (round * 1000000 + word[1].toInt());
            else if (word[0] == "edit")
                edited[word[1].toLongLong()] = word[2].toInt();
        }
        // Each round starts its numbering afresh: tell the rounds' rows apart.
        exec(path,
             QStringLiteral("UPDATE orvane2001 SET nomauteur = '%1' WHERE nomauteur IS NULL").arg(round));
    }
    QVERIFY2(!added.isEmpty(), "the writer acknowledged no save");
    QCOMPARE(scalar(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    for (const int save : std::as_const(added)) {
        const QString sql =
            QStringLiteral("SELECT COUNT(*) FROM orvane2001 WHERE client = 'w%1' AND nomauteur = '%2'")
                .arg(save % 1000000)
                .arg(save / 1000000);
        QVERIFY2(scalar(path, sql).toInt() == 1, qPrintable(sql));
    }
    for (auto it = edited.cbegin(); it != edited.cend(); ++it)
        QCOMPARE(motifOf(path, it.key()), QStringLiteral("m%1").arg(it.value()));
    // Each row's history ends on what the row holds: no write without its
    // history, no history of a write that did not take.
    for (const char* field : {"client", "motif"}) {
        const QString sql =
            QStringLiteral("SELECT COUNT(*) FROM orvane2001 r WHERE r.id > 3 AND r.%1 IS NOT "
                           "(SELECT nouveau FROM historique h WHERE h.registre = 'orvane2001' "
                           "AND h.fiche = r.id AND h.champ = '%1' ORDER BY h.id DESC LIMIT 1)")
                .arg(QLatin1String(field));
        QVERIFY2(scalar(path, sql).toInt() == 0, qPrintable(sql));
    }
    QCOMPARE(scalar(path, QStringLiteral("SELECT COUNT(*) FROM historique h WHERE NOT EXISTS "
                                         "(SELECT 1 FROM orvane2001 r WHERE r.id = h.fiche)"))
                 .toInt(),
             0);
    qInfo() << added.size() << "acknowledged new records and" << edited.size() << "edits in"
            << spent.elapsed() << "ms";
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
    Testing::TestEnvironment env;
    const QString path = makeRegister(env);
    const QString folder = QFileInfo(path).absolutePath();
    std::unique_ptr<RecordSource> source;
    {
        const ReadOnly readOnly(folder, path);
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
        QVERIFY(source->notice().isEmpty());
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

QTEST_GUILESS_MAIN(FaultsTest)
#include "tst_faults.moc"
