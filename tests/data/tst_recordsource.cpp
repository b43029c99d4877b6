#include "AnswerCutter.h"
#include "Posix.h"
#include "SideConnection.h"
#include "StallingRelay.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "TestServer.h"
#include "data/engines/Dialect.h"
#include "data/records/RecordSource.h"
#include "data/registers/RegisterTables.h"
#include "data/store/Notices.h"
#include "data/store/Schema.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Orvane;

Q_DECLARE_METATYPE(Orvane::RecordError)
Q_DECLARE_METATYPE(Orvane::Query)
Q_DECLARE_METATYPE(std::optional<Orvane::Filter>)

namespace {

// The engine of this run: a file (SQLite), or the PostgreSQL test server when
// ORVANE_TEST_ENGINE=server (the ctest cases *_server). The same tests run on both.
bool serverEngine()
{
    static const bool server = qEnvironmentVariable("ORVANE_TEST_ENGINE") == QLatin1String("server");
    return server;
}

QByteArray fileHash(const QString& path);

// Every message logged while it lives, with its category.
class LogCapture {
public:
    LogCapture()
        : m_previous(qInstallMessageHandler(&LogCapture::keep))
    {
        s_lines.clear();
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString text() const { return s_lines.join(QLatin1Char('\n')); }

private:
    static void keep(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        s_lines << QLatin1String(context.category ? context.category : "") + QStringLiteral(": ") + message;
    }
    inline static QStringList s_lines;
    QtMessageHandler m_previous;
};

// A first database in a temporary folder (or a schema of its own on the test
// server), with returns rows whose customers and closing dates the test
// gives, and a side door of plain SQL to see what really landed in it.
class Register {
public:
    explicit Register(const QList<std::pair<QString, QString>>& rows = {})
        : m_path(m_env.path(QStringLiteral("first.db")))
    {
        if (serverEngine())
            m_schema = std::make_unique<Testing::ServerSchema>();
        exec([](QSqlDatabase& db) { QVERIFY(createSchema(db, DatabaseFile::First)); });
        for (const auto& [client, closing] : rows)
            add(client, closing);
    }

    // The file (file engine only).
    QString path() const { return m_path; }
    // Another desk's program running `statements` (plain SQL on the register's
    // own tables) in one transaction: sqlite3 on a file, psql on the server.
    // `statements` may pause with pause(), a statement of either program.
    static QString otherDeskName()
    {
        return QStringLiteral("orvane-other-desk-%1").arg(QCoreApplication::applicationPid());
    }
    // A statement that makes the other desk wait about `seconds` (whole ones
    // under Windows, which has no sleep program: ping waits a second between
    // its tries).
    QString pause(double seconds) const
    {
        if (m_schema)
            return QStringLiteral("SELECT pg_sleep(%1);").arg(seconds);
#ifdef Q_OS_WIN
        return QStringLiteral(".system ping -n %1 127.0.0.1 > NUL").arg(int(std::ceil(seconds)) + 1);
#else
        return QStringLiteral(".system sleep %1").arg(seconds);
#endif
    }
    void startOtherDesk(QProcess& desk, const QString& statements) const
    {
        if (!m_schema) {
            desk.start(QStringLiteral("sqlite3"), {m_path});
            // Like a desk, it waits for a lock another holds for a moment.
            desk.write(".timeout 5000\nBEGIN IMMEDIATE;\n" + statements.toUtf8() + "\nCOMMIT;\n");
        } else {
            // Named, so that the test sees when it holds the record.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PGAPPNAME"), otherDeskName());
            desk.setProcessEnvironment(environment);
            desk.start(QStringLiteral("psql"), {QStringLiteral("-qX"), QStringLiteral("-v"),
                                                QStringLiteral("ON_ERROR_STOP=1"), Testing::testServer()});
            desk.write("SET search_path TO " + m_schema->name().toUtf8() + ";\nBEGIN;\n" +
                       statements.toUtf8() + "\nCOMMIT;\n");
        }
        desk.closeWriteChannel();
    }
    // Whether the other desk holds the register, in the middle of its
    // transaction: the file's journal is there, or it sleeps on the server.
    bool otherDeskHolds()
    {
        if (!m_schema)
            return QFileInfo::exists(m_path + QStringLiteral("-journal"));
        return scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep' "
                                     "AND application_name = '%1'")
                          .arg(otherDeskName()))
                   .toInt() > 0;
    }
    // What the settings hold to name this register: the file path or the server address.
    QString setting() const
    {
        return m_schema ? m_schema->address() : m_path;
    }
    Testing::TestEnvironment& env()
    {
        return m_env;
    }

    // What the register holds, to tell that nothing changed: the file's bytes,
    // or every row on the server.
    QByteArray fingerprint()
    {
        if (!m_schema)
            return fileHash(m_path);
        QByteArray all;
        exec([&](QSqlDatabase& db) {
            QSqlQuery q(QStringLiteral("SELECT * FROM orvane2001 ORDER BY id"), db);
            while (q.next())
                for (int i = 0; i < 40 && q.value(i).isValid(); ++i)
                    all += q.value(i).toString().toUtf8() + '|';
        });
        return all;
    }

    // Runs `work` while another desk holds the register so that neither
    // reading nor writing gets through (an exclusive transaction on a file, a
    // table lock on the server).
    template <typename Work>
    void whileHeld(Work work)
    {
        exec([&](QSqlDatabase& db) {
            QSqlQuery hold(db);
            if (m_schema) {
                QVERIFY(db.transaction());
                QVERIFY(hold.exec(QStringLiteral("LOCK TABLE orvane2001 IN ACCESS EXCLUSIVE MODE")));
            } else {
                QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            }
            work();
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        });
    }

    // Adds a row; an empty closing date is stored as no value.
    qint64 add(const QString& client, const QString& closing = {})
    {
        qint64 id = 0;
        exec([&](QSqlDatabase& db) {
            QSqlQuery q(db);
            // RETURNING: both engines tell the new key so; Qt's lastInsertId() does only on a file.
            q.prepare(QStringLiteral(
                "INSERT INTO orvane2001 (client, dateretourclient) VALUES (?, ?) RETURNING id"));
            q.addBindValue(client.isNull() ? QVariant()
                                           : QVariant(client.isEmpty() ? QStringLiteral("") : client));
            q.addBindValue(closing.isEmpty() ? QVariant() : QVariant(closing));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QVERIFY(q.next());
            id = q.value(0).toLongLong();
            q.finish();
        });
        return id;
    }

    // The first column of the first row of `sql`, null when there is none.
    QVariant scalar(const QString& sql)
    {
        QVariant result;
        exec([&](QSqlDatabase& db) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
            if (q.next())
                result = q.value(0);
        });
        return result;
    }
    qint64 count()
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM orvane2001")).toLongLong();
    }
    QStringList clients()
    {
        QStringList names;
        exec([&](QSqlDatabase& db) {
            QSqlQuery q(QStringLiteral("SELECT client FROM orvane2001 ORDER BY id"), db);
            while (q.next())
                names << q.value(0).toString();
        });
        return names;
    }

    // Runs `work` on a connection of its own, closed afterwards.
    template <typename Work>
    void exec(Work work)
    {
        if (m_schema) {
            bool reached = false;
            Testing::onServer(m_schema->address(), [&](QSqlDatabase& db) {
                reached = true;
                work(db);
            });
            QVERIFY(reached);
            return;
        }
        Testing::SideConnection side(m_path);
        QVERIFY(side.isOpen());
        work(side.db());
    }

private:
    Testing::TestEnvironment m_env;
    QString m_path;
    std::unique_ptr<Testing::ServerSchema> m_schema;
};

QList<std::pair<QString, QString>> threeRows()
{
    return {{QStringLiteral("Martin"), QStringLiteral("02/03/2023")},
            {QStringLiteral("Dubois"), QString()},
            {QStringLiteral("Roux"), QStringLiteral("05/03/2023")}};
}

Query whole(const char* table)
{
    return Query{QLatin1String(table), std::nullopt};
}

Query where(const char* table, Filter filter)
{
    return Query{QLatin1String(table), std::move(filter)};
}

Query returnsWhere(Filter filter)
{
    return where("orvane2001", std::move(filter));
}

// A record source over the register that `setting` names on the whole returns table, opened.
std::unique_ptr<RecordSource> openSource(const QString& setting, const Query& query = whole("orvane2001"))
{
    auto source = std::make_unique<RecordSource>();
    source->setDatabaseName(setting);
    source->setQuery(query);
    const Status opened = source->open();
    if (!opened)
        qWarning() << "open failed" << int(opened.error()) << source->lastErrorText();
    return source;
}

std::unique_ptr<RecordSource> openSource(Register& reg, const Query& query = whole("orvane2001"))
{
    return openSource(reg.setting(), query);
}

QString client(const RecordSource& source)
{
    return source.text(QStringLiteral("client"));
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class RecordSourceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void openFailures_data();
    void openFailures();
    void failedRefreshLeavesSourceAsItWas();
    void refreshOnBusyFileKeepsFormerSearch_data();
    void refreshOnBusyFileKeepsFormerSearch();

    void movesAndBothEnds();
    void everyMoveFailsOnEmptySet();
    void searchAndOpenItems();
    void queriesTakenUpAgainFindTheirOwnRows();
    void searchMatchesOnlyItsOwnText_data();
    void searchMatchesOnlyItsOwnText();
    void refreshWithFilterOnAnotherField_data();
    void refreshWithFilterOnAnotherField();
    void searchIgnoresCaseAndAccents_data();
    void searchIgnoresCaseAndAccents();
    void searchKeyFollowsEveryWrite();
    void searchIsOneIndexedSeek();
    void fileWithoutSearchKey_data();
    void fileWithoutSearchKey();

    void emptyTextStoresNull();
    void editIsSavedBeforeMove();
    void onlyChangedFieldsAreWritten();
    void textIsClippedToFieldMaximum();
    void newRecordUntouchedIsDroppedEditedIsKept();
    void saveShowsNewRecordAtTheEnd();
    void secondAddNewAndDeleteOfPendingRecord();
    void deleteThenMovePrevious_data();
    void deleteThenMovePrevious();
    void deleteWithoutCurrentRecordFails();
    void bookmarkOfVanishedRecordFails();

    void twoSourcesOnOneFile();
    void keyOfDeletedRecordIsNeverReused();
    void editOfDeletedRecordIsWrittenBackAsNewRow_data();
    void editOfDeletedRecordIsWrittenBackAsNewRow();
    void writeMeanwhileAtAnotherDeskIsNotJournaledAsOurs_data();
    void writeMeanwhileAtAnotherDeskIsNotJournaledAsOurs();
    void saveBetweenAnotherDesksWriteAndDeleteIsNeverToldStored();
    void failedWriteKeepsTheEdit();
    void nulCharacterStoredOrRefusedOnce();
    void readOnlyFileShowsRowsAndRefusesWrites();

    void serverOpenFailures_data();
    void serverOpenFailures();
    void deskWithTheServersGrantsSaves_data();
    void deskWithTheServersGrantsSaves();
    void lostConnectionIsMadeAnewAndTheEditSaved_data();
    void lostConnectionIsMadeAnewAndTheEditSaved();
    void serverRestartFailsWithinTimeoutThenReconnects();
    void stalledServerProcessIsLeftWithinItsBound();
    void stalledServerLeavesSearchAndOpenItemsWithinTheBound_data();
    void stalledServerLeavesSearchAndOpenItemsWithinTheBound();
    void stalledLinkEndsEachStepWithinTheBound_data();
    void stalledLinkEndsEachStepWithinTheBound();
    void deskCannotTakeTheKeysOfTheOthers();
    void newRecordAddedOnceWhenItsAnswerIsLost();
};

void RecordSourceTest::openFailures_data()
{
    if (serverEngine())
        QSKIP("file locations only; the server's are in serverOpenFailures");
    QTest::addColumn<QString>("file");    // what the path names
    QTest::addColumn<QString>("content"); // "schema", "empty db", "text" or "" (no file)
    QTest::addColumn<Query>("query");
    QTest::addColumn<RecordError>("error");
    const Query returns = whole("orvane2001");
    QTest::newRow("empty path") << ""
                                << "" << returns << RecordError::NoDatabase;
    QTest::newRow("missing file") << "missing.mdb"
                                  << "" << returns << RecordError::CannotOpen;
    QTest::newRow("missing folder") << "nowhere/missing.mdb"
                                    << "" << returns << RecordError::CannotOpen;
    QTest::newRow("not a database") << "text.mdb"
                                    << "text" << returns << RecordError::CannotOpen;
    QTest::newRow("folder") << "."
                            << "" << returns << RecordError::CannotOpen;
    QTest::newRow("no such table") << "empty.mdb"
                                   << "empty db" << returns << RecordError::MissingTable;
    QTest::newRow("table of the other file") << "first.mdb"
                                             << "schema" << whole("location") << RecordError::MissingTable;
    QTest::newRow("unknown table") << "first.mdb"
                                   << "schema" << whole("clients") << RecordError::BadQuery;
    QTest::newRow("no table") << "first.mdb"
                              << "schema" << Query() << RecordError::BadQuery;
    QTest::newRow("unknown field") << "first.mdb"
                                   << "schema"
                                   << returnsWhere(Filter::equals(QStringLiteral("nom"), QStringLiteral("x")))
                                   << RecordError::BadQuery;
    QTest::newRow("open items of an unknown field")
        << "first.mdb"
        << "schema" << returnsWhere(Filter::isNull(QStringLiteral("cloture"))) << RecordError::BadQuery;
    QTest::newRow("field of another table")
        << "first.mdb"
        << "schema" << returnsWhere(Filter::equals(QStringLiteral("clientp"), QStringLiteral("x")))
        << RecordError::BadQuery;
}

void RecordSourceTest::openFailures()
{
    QFETCH(QString, file);
    QFETCH(QString, content);
    QFETCH(Query, query);
    QFETCH(RecordError, error);

    Testing::TestEnvironment env;
    const QString path = file.isEmpty() ? QString() : env.path(file);
    if (content == QLatin1String("text")) {
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Ceci n'est pas une base de données.\n");
    } else if (!content.isEmpty()) {
        Testing::SideConnection maker(path);
        QVERIFY(maker.isOpen());
        if (content == QLatin1String("schema"))
            QVERIFY(createSchema(maker.db(), DatabaseFile::First));
        else
            QVERIFY(QSqlQuery(maker.db()).exec(QStringLiteral("CREATE TABLE other (x TEXT)")));
    }
    const bool existed = !path.isEmpty() && QFileInfo::exists(path);
    const QByteArray before = fileHash(path);

    RecordSource source;
    source.setDatabaseName(path);
    source.setQuery(query);
    QCOMPARE(source.open().error(), error);
    QCOMPARE(source.refresh().error(), error);
    QVERIFY(!source.isOpen());
    QVERIFY(!source.hasCurrent());
    QCOMPARE(source.moveNext().error(), RecordError::NotOpen);
    QCOMPARE(source.addNew().error(), RecordError::NotOpen);
    QCOMPARE(source.updateRecord().error(), RecordError::NotOpen);
    QCOMPARE(source.deleteCurrent().error(), RecordError::NotOpen);
    if (!path.isEmpty()) {
        QCOMPARE(QFileInfo::exists(path), existed); // nothing created
        QCOMPARE(fileHash(path), before);           // nothing changed
    }
}

void RecordSourceTest::failedRefreshLeavesSourceAsItWas()
{
    Register reg(threeRows());
    auto source = openSource(reg);
    QVERIFY(source->moveNext());
    QVERIFY(source->setValue(QStringLiteral("materiel"), QStringLiteral("Onduleur")));

    // A field the schema does not know.
    source->setQuery(returnsWhere(Filter::equals(QStringLiteral("nom"), QStringLiteral("O'Brien"))));
    QCOMPARE(source->refresh().error(), RecordError::BadQuery);
    source->setQuery(whole("orvane2001"));
    source->setDatabaseName(reg.env().path(QStringLiteral("missing.mdb")));
    QCOMPARE(source->refresh().error(), RecordError::CannotOpen);
    QVERIFY(!QFileInfo::exists(reg.env().path(QStringLiteral("missing.mdb"))));

    // Same record, edit still pending, moves still work on the former file.
    QCOMPARE(client(*source), QStringLiteral("Dubois"));
    QCOMPARE(source->text(QStringLiteral("materiel")), QStringLiteral("Onduleur"));
    QVERIFY(source->moveNext());
    QCOMPARE(client(*source), QStringLiteral("Roux"));
    QCOMPARE(reg.scalar(QStringLiteral("SELECT materiel FROM orvane2001 WHERE client='Dubois'")).toString(),
             QStringLiteral("Onduleur"));
}

void RecordSourceTest::refreshOnBusyFileKeepsFormerSearch_data()
{
    QTest::addColumn<Query>("query");
    QTest::addColumn<QString>("first");
    // Another name runs the former statements with a new value; open items prepare new ones.
    QTest::newRow("another name") << returnsWhere(
                                         Filter::equals(QStringLiteral("client"), QStringLiteral("Roux")))
                                  << "Roux";
    QTest::newRow("open items") << returnsWhere(Filter::isNull(QStringLiteral("dateretourclient")))
                                << "Dubois";
}

void RecordSourceTest::refreshOnBusyFileKeepsFormerSearch()
{
    QFETCH(Query, query);
    QFETCH(QString, first);
    Register reg(threeRows());
    reg.add(QStringLiteral("Dubois"), QStringLiteral("09/03/2023"));
    RecordSource source;
    source.setBusyTimeout(50);
    source.setDatabaseName(reg.setting());
    source.setQuery(returnsWhere(Filter::equals(QStringLiteral("client"), QStringLiteral("Dubois"))));
    QVERIFY(source.open());
    QCOMPARE(*source.bookmark(), Bookmark{2});

    // Another desk holds the file, so that not even reading gets through.
    reg.whileHeld([&] {
        source.setQuery(query);
        QVERIFY(!source.refresh());
    });

    // Still the former search, on the same record.
    QCOMPARE(*source.bookmark(), Bookmark{2});
    QVERIFY(source.moveNext());
    QCOMPARE(*source.bookmark(), Bookmark{4});
    QCOMPARE(client(source), QStringLiteral("Dubois"));

    // Once the file is free the new query opens, and holds only its own rows.
    QVERIFY2(source.refresh(), qPrintable(source.lastErrorText()));
    QCOMPARE(client(source), first);
    QVERIFY(source.moveNext());
    QVERIFY(source.isAfterLast());
}

void RecordSourceTest::movesAndBothEnds()
{
    Register reg(threeRows());
    auto source = openSource(reg);
    QSignalSpy changed(source.get(), &RecordSource::currentChanged);
    QCOMPARE(client(*source), QStringLiteral("Martin"));

    QVERIFY(source->moveLast());
    QCOMPARE(client(*source), QStringLiteral("Roux"));
    // Past the last: no current record, every value empty; once more fails.
    QVERIFY(source->moveNext());
    QVERIFY(source->isAfterLast());
    QVERIFY(!source->hasCurrent());
    QVERIFY(source->value(QStringLiteral("client")).isNull());
    QCOMPARE(source->moveNext().error(), RecordError::PastEnd);
    QVERIFY(source->isAfterLast());
    QVERIFY(source->movePrevious());
    QCOMPARE(client(*source), QStringLiteral("Roux"));

    QVERIFY(source->moveFirst());
    QVERIFY(source->movePrevious());
    QVERIFY(source->isBeforeFirst());
    QCOMPARE(source->movePrevious().error(), RecordError::PastEnd);
    QVERIFY(source->moveNext());
    QCOMPARE(client(*source), QStringLiteral("Martin"));
    QVERIFY(source->moveNext());
    QCOMPARE(client(*source), QStringLiteral("Dubois"));

    // From after the last, MoveLast and MoveFirst come back too.
    QVERIFY(source->moveLast());
    QVERIFY(source->moveNext());
    QVERIFY(source->moveLast());
    QCOMPARE(client(*source), QStringLiteral("Roux"));
    QVERIFY(source->moveNext());
    QVERIFY(source->moveFirst());
    QCOMPARE(client(*source), QStringLiteral("Martin"));
    QVERIFY(changed.count() >= 12);
}

void RecordSourceTest::everyMoveFailsOnEmptySet()
{
    Register reg;
    auto source = openSource(reg);
    QVERIFY(source->isOpen());
    QVERIFY(!source->hasCurrent());
    QCOMPARE(source->moveFirst().error(), RecordError::EmptySet);
    QCOMPARE(source->moveLast().error(), RecordError::EmptySet);
    QCOMPARE(source->moveNext().error(), RecordError::EmptySet);
    QVERIFY(!source->movePrevious());
    QCOMPARE(source->deleteCurrent().error(), RecordError::NoCurrentRecord);
    QCOMPARE(source->updateRecord().error(), RecordError::NoCurrentRecord);
    QCOMPARE(source->setValue(QStringLiteral("client"), QStringLiteral("x")).error(),
             RecordError::NoCurrentRecord);
    QCOMPARE(source->setBookmark(Bookmark{1}).error(), RecordError::NotFound);
    QVERIFY(!source->lastModified());
    QCOMPARE(reg.count(), 0);
}

void RecordSourceTest::searchAndOpenItems()
{
    Register reg(threeRows());
    reg.add(QStringLiteral("Dubois"), QStringLiteral("09/03/2023"));
    reg.add(QStringLiteral("Martin"), QString());
    auto source = openSource(reg);

    source->setQuery(Query{QStringLiteral("orvane2001"), Filter::equals(QStringLiteral("client"), "Dubois")});
    QCOMPARE(source->recordSource(), QStringLiteral("SELECT * FROM orvane2001 WHERE client='Dubois'"));
    QVERIFY(source->refresh());
    QStringList seen{source->text(QStringLiteral("dateretourclient"))};
    while (source->moveNext() && source->hasCurrent())
        seen << source->text(QStringLiteral("dateretourclient"));
    QCOMPARE(seen, (QStringList{QString(), QStringLiteral("09/03/2023")}));

    // Open items: the rows without closing date, in insertion order, from either end.
    source->setQuery(returnsWhere(Filter::isNull(QStringLiteral("dateretourclient"))));
    QVERIFY(source->refresh());
    QCOMPARE(client(*source), QStringLiteral("Dubois"));
    QVERIFY(source->moveLast());
    QCOMPARE(client(*source), QStringLiteral("Martin"));
    QVERIFY(source->movePrevious());
    QCOMPARE(client(*source), QStringLiteral("Dubois"));

    // A name nobody has: an empty set. The whole table comes back.
    source->setQuery(returnsWhere(Filter::equals(QStringLiteral("client"), QStringLiteral("Personne"))));
    QVERIFY(source->refresh());
    QVERIFY(!source->hasCurrent());
    QCOMPARE(source->moveFirst().error(), RecordError::EmptySet);
    source->setQuery(whole("orvane2001"));
    QVERIFY(source->refresh());
    QVERIFY(source->moveLast());
    QCOMPARE(*source->bookmark(), Bookmark{5});
}

// A connection keeps the statements of queries left behind and takes them up
// again: each query, back in turn, finds its own rows with its own value.
void RecordSourceTest::queriesTakenUpAgainFindTheirOwnRows()
{
    Register reg(threeRows());
    reg.add(QStringLiteral("Dubois"), QStringLiteral("09/03/2023"));
    reg.add(QStringLiteral("Martin"), QString());
    auto source = openSource(reg);
    const auto byName = [](const char* name) {
        return returnsWhere(Filter::equals(QStringLiteral("client"), QString::fromLatin1(name)));
    };
    const auto rows = [&source](const Query& query) {
        source->setQuery(query);
        QStringList seen;
        if (!source->refresh())
            return QStringList{source->lastErrorText()};
        while (source->hasCurrent()) {
            seen << QStringLiteral("%1:%2").arg(source->bookmark()->id).arg(client(*source));
            source->moveNext();
        }
        return seen;
    };
    const QStringList all{"1:Martin", "2:Dubois", "3:Roux", "4:Dubois", "5:Martin"};
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(rows(whole("orvane2001")), all);
        QCOMPARE(rows(byName("Dubois")), (QStringList{"2:Dubois", "4:Dubois"}));
        QCOMPARE(rows(returnsWhere(Filter::isNull(QStringLiteral("dateretourclient")))),
                 (QStringList{"2:Dubois", "5:Martin"}));
        QCOMPARE(rows(whole("orvane2001")), all);
        QCOMPARE(rows(byName("Martin")), (QStringList{"1:Martin", "5:Martin"}));
        QVERIFY(source->moveLast());
        QVERIFY(source->movePrevious());
        QCOMPARE(client(*source), QStringLiteral("Martin"));
        QCOMPARE(source->bookmark()->id, 1);
        QCOMPARE(rows(byName("Roux")), QStringList{"3:Roux"});
    }
}

void RecordSourceTest::searchMatchesOnlyItsOwnText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("apostrophe") << "L'Écritoire";
    QTest::newRow("quote injection") << "x' OR '1'='1";
    QTest::newRow("statement injection") << "'; DROP TABLE orvane2001; --";
    QTest::newRow("wildcards") << "%";
    QTest::newRow("part of a name") << "Mart";
    QTest::newRow("empty") << "";
}

void RecordSourceTest::searchMatchesOnlyItsOwnText()
{
    QFETCH(QString, name);
    Register reg(threeRows());
    reg.add(name, QString());
    reg.add(QString(), QString()); // a customer without value is not the empty name
    auto source = openSource(reg);
    source->setQuery(Query{QStringLiteral("orvane2001"), Filter::equals(QStringLiteral("client"), name)});
    QVERIFY(source->refresh());
    QCOMPARE(source->bookmark(), std::optional<Bookmark>(Bookmark{4}));
    QCOMPARE(source->moveNext(), Status());
    QVERIFY(source->isAfterLast());
    // The same query again runs the statements already prepared, and finds the same row.
    source->setQuery(Query(source->query()));
    QVERIFY(source->refresh());
    QCOMPARE(source->bookmark(), std::optional<Bookmark>(Bookmark{4}));
    QCOMPARE(reg.count(), 5);
}

namespace {

// The keys of the rows a source visits: forward from the first, and backward
// from the last (given in forward order), which must agree.
QList<qint64> walk(RecordSource& source, bool backward)
{
    QList<qint64> keys;
    if (!(backward ? source.moveLast() : source.moveFirst()))
        return keys;
    while (source.hasCurrent()) {
        keys << source.bookmark()->id;
        if (!(backward ? source.movePrevious() : source.moveNext()))
            break;
    }
    if (backward)
        std::reverse(keys.begin(), keys.end());
    return keys;
}

} // namespace

void RecordSourceTest::refreshWithFilterOnAnotherField_data()
{
    QTest::addColumn<std::optional<Filter>>("first");
    QTest::addColumn<std::optional<Filter>>("second");
    QTest::addColumn<QList<qint64>>("expected");
    const auto is = [](const char* field, const char* value) {
        return std::optional<Filter>(Filter::equals(QLatin1String(field), QLatin1String(value)));
    };
    const auto open = [](const char* field) {
        return std::optional<Filter>(Filter::isNull(QLatin1String(field)));
    };
    const std::optional<Filter> all;
    // Equal kinds on different fields share no statement: the second filter alone decides.
    QTest::newRow("search, then search on another field")
        << is("client", "Dubois") << is("materiel", "Dubois") << QList<qint64>{1, 3};
    QTest::newRow("open items, then no value in another field")
        << open("dateretourclient") << open("daterecp") << QList<qint64>{2, 4, 5};
    QTest::newRow("search, then no value in the same field")
        << is("materiel", "Dubois") << open("materiel") << QList<qint64>{5};
    QTest::newRow("no value, then search in the same field")
        << open("materiel") << is("materiel", "Dubois") << QList<qint64>{1, 3};
    QTest::newRow("search, then open items")
        << is("client", "Dubois") << open("dateretourclient") << QList<qint64>{2, 3, 5};
    QTest::newRow("open items, then search")
        << open("dateretourclient") << is("client", "Dubois") << QList<qint64>{2, 4};
    QTest::newRow("search, then whole table")
        << is("client", "Dubois") << all << QList<qint64>{1, 2, 3, 4, 5};
    QTest::newRow("whole table, then search") << all << is("materiel", "Dubois") << QList<qint64>{1, 3};
    // The same field with another value reuses the statements, with the new value.
    QTest::newRow("search, then another name")
        << is("client", "Dubois") << is("client", "Roux") << QList<qint64>{3};
}

void RecordSourceTest::refreshWithFilterOnAnotherField()
{
    QFETCH(std::optional<Filter>, first);
    QFETCH(std::optional<Filter>, second);
    QFETCH(QList<qint64>, expected);
    Register reg;
    // client, materiel, closing date, date received; an empty text is no value.
    const QList<QStringList> rows{{"Martin", "Dubois", "02/03/2023", "01/03/2023"},
                                  {"Dubois", "Scanner", "", ""},
                                  {"Roux", "Dubois", "", "04/03/2023"},
                                  {"Dubois", "Ecran", "09/03/2023", ""},
                                  {"Girard", "", "", ""}};
    reg.exec([&](QSqlDatabase& db) {
        QSqlQuery insert(db);
        QVERIFY(insert.prepare(QStringLiteral(
            "INSERT INTO orvane2001 (client, materiel, dateretourclient, daterecp) VALUES (?, ?, ?, ?)")));
        for (const QStringList& row : rows) {
            for (int i = 0; i < row.size(); ++i)
                insert.bindValue(i, row[i].isEmpty() ? QVariant() : QVariant(row[i]));
            QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        }
    });

    auto source = openSource(reg);
    source->setQuery(Query{QStringLiteral("orvane2001"), first});
    QVERIFY2(source->refresh(), qPrintable(source->lastErrorText()));
    // Every statement of the first query has run before the second comes.
    const QList<qint64> before = walk(*source, false);
    QCOMPARE(walk(*source, true), before);

    source->setQuery(Query{QStringLiteral("orvane2001"), second});
    QVERIFY2(source->refresh(), qPrintable(source->lastErrorText()));
    QCOMPARE(source->bookmark(), std::optional<Bookmark>(Bookmark{expected.first()}));
    QCOMPARE(walk(*source, false), expected);
    QCOMPARE(walk(*source, true), expected);
}

namespace {

// The keys of the records a search for `name` visits, first to last.
QList<qint64> found(RecordSource& source, const QString& name)
{
    source.setQuery(returnsWhere(Filter::equals(QStringLiteral("client"), name)));
    QList<qint64> keys;
    if (!source.refresh())
        return {-1};
    while (source.hasCurrent()) {
        keys << source.bookmark()->id;
        source.moveNext();
    }
    return keys;
}

const QStringList kNames{QStringLiteral("Dupont"), QStringLiteral("Hélène"),     QStringLiteral("Café"),
                         QStringLiteral("Dupond"), QStringLiteral("Noe\u0308l"), // decomposed
                         QStringLiteral("martin"), QStringLiteral("Martin"),     QStringLiteral("")};

} // namespace

void RecordSourceTest::searchIgnoresCaseAndAccents_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<qint64>>("expected");
    QTest::newRow("lower case") << "dupont" << QList<qint64>{1};
    QTest::newRow("capitals") << "DUPONT" << QList<qint64>{1};
    QTest::newRow("without accents") << "Helene" << QList<qint64>{2};
    QTest::newRow("capitals without accent") << "CAFE" << QList<qint64>{3};
    QTest::newRow("accent typed, none stored") << "Dupônd" << QList<qint64>{4};
    QTest::newRow("composed finds decomposed") << "NOËL" << QList<qint64>{5};
    QTest::newRow("both cases stored") << "MARTIN" << QList<qint64>{6, 7};
    QTest::newRow("part of a name") << "dupon" << QList<qint64>{};
    QTest::newRow("trailing blank") << "dupont " << QList<qint64>{};
    QTest::newRow("empty") << "" << QList<qint64>{8};
}

// The whole field compared, without regard to case or accents; the query
// keeps the text as typed.
void RecordSourceTest::searchIgnoresCaseAndAccents()
{
    QFETCH(QString, typed);
    QFETCH(QList<qint64>, expected);
    Register reg;
    for (const QString& name : kNames)
        reg.add(name);
    reg.add(QString()); // no customer: never found
    auto source = openSource(reg);
    QCOMPARE(found(*source, typed), expected);
    QCOMPARE(source->query().filter->value, typed);
}

// What the program writes keeps the folded names: a new record, a changed
// customer, and a customer emptied.
void RecordSourceTest::searchKeyFollowsEveryWrite()
{
    Register reg(threeRows());
    auto source = openSource(reg);
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Éloïse Lefèvre")));
    QVERIFY(source->updateRecord());
    QVERIFY(source->setBookmark({1}));
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("ÇA Ira")));
    QVERIFY(source->updateRecord());
    QVERIFY(source->setBookmark({2}));
    QVERIFY(source->setValue(QStringLiteral("client"), QString()));
    QVERIFY(source->updateRecord());

    QCOMPARE(found(*source, QStringLiteral("eloise lefevre")), QList<qint64>{4});
    QCOMPARE(found(*source, QStringLiteral("ca ira")), QList<qint64>{1});
    QCOMPARE(found(*source, QStringLiteral("martin")), QList<qint64>{});
    QCOMPARE(found(*source, QStringLiteral("dubois")), QList<qint64>{});
    QCOMPARE(reg.scalar(QStringLiteral("SELECT client_key FROM orvane2001 WHERE id = 4")).toString(),
             QStringLiteral("eloise lefevre"));
    QVERIFY(reg.scalar(QStringLiteral("SELECT client_key FROM orvane2001 WHERE id = 2")).isNull());
    QCOMPARE(reg.clients().value(0), QStringLiteral("ÇA Ira")); // the name itself as typed
}

// The search asks the engine for one seek on the folded key's index, never a scan.
void RecordSourceTest::searchIsOneIndexedSeek()
{
    if (serverEngine())
        QSKIP("a database file only: the server makes the key column with its tables");
    Register reg(threeRows());
    auto source =
        openSource(reg, returnsWhere(Filter::equals(QStringLiteral("client"), QStringLiteral("x"))));
    QVERIFY(source->isOpen());
    QString statement = source->firstRowStatement();
    QVERIFY(statement.contains(QStringLiteral("client_key")));
    QStringList plan;
    reg.exec([&](QSqlDatabase& db) {
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + statement.replace(u'?', u'0')),
                 qPrintable(q.lastError().text()));
        while (q.next())
            plan << q.value(3).toString();
    });
    QCOMPARE(plan.size(), 1);
    QVERIFY2(plan[0].startsWith(QStringLiteral("SEARCH")), qPrintable(plan[0]));
    QVERIFY2(plan[0].contains(QStringLiteral("INDEX orvane2001_client_key (client_key=?")),
             qPrintable(plan[0]));
}

void RecordSourceTest::fileWithoutSearchKey_data()
{
    QTest::addColumn<bool>("held"); // another desk writing: the column cannot be added now
    QTest::newRow("writable") << false;
    QTest::newRow("held by another desk") << true;
}

// A file made before the folded key existed: the first opening adds the column
// and fills it, in one transaction; while that cannot be done the search
// compares the names themselves, and a later opening completes the file.
void RecordSourceTest::fileWithoutSearchKey()
{
    if (serverEngine())
        QSKIP("a database file only: the server makes the key column with its tables");
    QFETCH(bool, held);
    Register reg(threeRows());
    reg.add(QStringLiteral("Hélène"));
    reg.exec([](QSqlDatabase& db) {
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DROP INDEX orvane2001_client_key")));
        QVERIFY(q.exec(QStringLiteral("ALTER TABLE orvane2001 DROP COLUMN client_key")));
    });
    const QString hasColumn =
        QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('orvane2001') WHERE name = 'client_key'");
    QCOMPARE(reg.scalar(hasColumn).toInt(), 0);
    {
        std::optional<Testing::SideConnection> holder;
        if (held) {
            holder.emplace(reg.path());
            QVERIFY(holder->isOpen());
            QVERIFY(QSqlQuery(holder->db()).exec(QStringLiteral("BEGIN IMMEDIATE")));
        }
        RecordSource source;
        source.setBusyTimeout(50);
        source.setDatabaseName(reg.path());
        source.setQuery(whole("orvane2001"));
        QVERIFY(source.open());
        QCOMPARE(found(source, QStringLiteral("helene")), held ? QList<qint64>{} : QList<qint64>{4});
        QCOMPARE(found(source, QStringLiteral("Hélène")), QList<qint64>{4});
        if (holder)
            QSqlQuery(holder->db()).exec(QStringLiteral("ROLLBACK"));
    }
    QCOMPARE(reg.scalar(hasColumn).toInt(), held ? 0 : 1);

    auto later = openSource(reg);
    QCOMPARE(found(*later, QStringLiteral("HELENE")), QList<qint64>{4});
    QCOMPARE(found(*later, QStringLiteral("roux")), QList<qint64>{3});
    QCOMPARE(reg.scalar(QStringLiteral("SELECT COUNT(*) FROM orvane2001 WHERE client_key IS NULL")).toInt(),
             0);
}

void RecordSourceTest::emptyTextStoresNull()
{
    Register reg(threeRows());
    auto source = openSource(reg);
    QVERIFY(source->setValue(QStringLiteral("dateretourclient"), QString()));
    QVERIFY(source->setValue(QStringLiteral("motif"), QStringLiteral("Ecran noir")));
    QVERIFY(source->value(QStringLiteral("dateretourclient")).isNull());
    QVERIFY(source->updateRecord());
    QVERIFY(source->setValue(QStringLiteral("motif"), QString()));
    QVERIFY(source->updateRecord());
    QCOMPARE(
        reg.scalar(QStringLiteral("SELECT COUNT(*) FROM orvane2001 WHERE id=1 AND dateretourclient IS NULL "
                                  "AND motif IS NULL"))
            .toInt(),
        1);
    // The first row, now without closing date, is an open item.
    source->setQuery(Query{QStringLiteral("orvane2001"), Filter::isNull(QStringLiteral("dateretourclient"))});
    QVERIFY(source->refresh());
    QCOMPARE(client(*source), QStringLiteral("Martin"));
    // An empty text, unlike no value, is not an open item.
    reg.exec([](QSqlDatabase& db) {
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE orvane2001 SET dateretourclient='' WHERE id=1")));
    });
    QVERIFY(source->refresh());
    QCOMPARE(client(*source), QStringLiteral("Dubois"));
}

void RecordSourceTest::editIsSavedBeforeMove()
{
    Register reg(threeRows());
    auto source = openSource(reg);
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Martin & Fils")));
    QVERIFY(source->isModified());
    QVERIFY(source->moveNext());
    QVERIFY(!source->isModified());
    QCOMPARE(reg.clients().first(), QStringLiteral("Martin & Fils"));
    QCOMPARE(source->lastModified(), std::optional<Bookmark>(Bookmark{1}));
    // Refresh saves too.
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Dubois SA")));
    QVERIFY(source->refresh());
    QCOMPARE(reg.clients()[1], QStringLiteral("Dubois SA"));
    // An edit taken back is no edit: nothing to write.
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Autre")));
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Martin & Fils")));
    QVERIFY(!source->isModified());
}

void RecordSourceTest::onlyChangedFieldsAreWritten()
{
    Register reg(threeRows());
    auto source = openSource(reg);
    // Someone else changes the customer after this source read the row.
    reg.exec([](QSqlDatabase& db) {
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE orvane2001 SET client='Martin SARL' WHERE id=1")));
    });
    QVERIFY(source->setValue(QStringLiteral("materiel"), QStringLiteral("Scanner")));
    QVERIFY(source->updateRecord());
    QCOMPARE(
        reg.scalar(QStringLiteral("SELECT client || '/' || materiel FROM orvane2001 WHERE id=1")).toString(),
        QStringLiteral("Martin SARL/Scanner"));
}

void RecordSourceTest::textIsClippedToFieldMaximum()
{
    Register reg(threeRows());
    auto source = openSource(reg);
    QCOMPARE(source->maxLength(QStringLiteral("emetteur")), 50);
    QCOMPARE(source->maxLength(QStringLiteral("CLIENT")), 255);
    QCOMPARE(source->maxLength(QStringLiteral("nosuchfield")), 0);
    QVERIFY(source->setValue(QStringLiteral("emetteur"), QString(80, u'é')));
    QCOMPARE(source->text(QStringLiteral("emetteur")), QString(50, u'é'));
    // A character outside the basic plane is never cut in half.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // musical G clef, two UTF-16 units
    QVERIFY(source->setValue(QStringLiteral("dateaccord"), QString(19, u'1') + clef));
    QCOMPARE(source->text(QStringLiteral("dateaccord")), QString(19, u'1'));
    QCOMPARE(source->setValue(QStringLiteral("nosuchfield"), QStringLiteral("x")).error(),
             RecordError::UnknownField);
    QVERIFY(source->updateRecord());
    QCOMPARE(reg.scalar(QStringLiteral("SELECT length(emetteur) FROM orvane2001 WHERE id=1")).toInt(), 50);
    // Known from the query alone, before any opening.
    RecordSource closed;
    closed.setQuery(where("appels", Filter::equals(QStringLiteral("nomclientAp"), QStringLiteral("x"))));
    QCOMPARE(closed.maxLength(QStringLiteral("telephoneAp")), 20);
}

void RecordSourceTest::newRecordUntouchedIsDroppedEditedIsKept()
{
    Register reg(threeRows());
    auto source = openSource(reg);
    QVERIFY(source->moveNext());
    QVERIFY(source->addNew());
    QVERIFY(source->isNewPending());
    QVERIFY(source->hasCurrent());
    QVERIFY(source->value(QStringLiteral("client")).isNull());
    QVERIFY(!source->bookmark());
    // Nothing changed: dropped. The move starts from the record shown before New.
    QVERIFY(source->moveNext());
    QCOMPARE(client(*source), QStringLiteral("Roux"));
    QCOMPARE(reg.count(), 3);

    // Only the author label filled: kept, at the end.
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("nomauteur"), QStringLiteral("sophie")));
    QVERIFY(source->movePrevious());
    QCOMPARE(client(*source), QStringLiteral("Dubois"));
    QCOMPARE(reg.count(), 4);
    QCOMPARE(reg.scalar(QStringLiteral("SELECT nomauteur FROM orvane2001 WHERE id=4")).toString(),
             QStringLiteral("sophie"));
    QCOMPARE(source->lastModified(), std::optional<Bookmark>(Bookmark{4}));
    QVERIFY(reg.scalar(QStringLiteral("SELECT client FROM orvane2001 WHERE id=4")).isNull());
}

void RecordSourceTest::saveShowsNewRecordAtTheEnd()
{
    Register reg(threeRows());
    auto source = openSource(reg);
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Girard")));
    // Save: UpdateRecord, then Bookmark = LastModified.
    QVERIFY(source->updateRecord());
    QCOMPARE(client(*source), QStringLiteral("Martin"));
    QVERIFY(source->setBookmark(*source->lastModified()));
    QCOMPARE(client(*source), QStringLiteral("Girard"));
    QVERIFY(source->moveNext());
    QVERIFY(source->isAfterLast());
    QVERIFY(source->moveFirst());
    QVERIFY(source->moveLast());
    QCOMPARE(client(*source), QStringLiteral("Girard"));
    QCOMPARE(reg.clients(), (QStringList{"Martin", "Dubois", "Roux", "Girard"}));

    // Save with nothing changed leaves everything as it was.
    QVERIFY(source->moveFirst());
    QVERIFY(source->updateRecord());
    QCOMPARE(client(*source), QStringLiteral("Martin"));
    QVERIFY(source->setBookmark(*source->lastModified()));
    QCOMPARE(client(*source), QStringLiteral("Martin"));

    // A fresh source has nothing modified yet.
    auto other = openSource(reg);
    QVERIFY(source->updateRecord());
    QVERIFY(!other->lastModified());
}

void RecordSourceTest::secondAddNewAndDeleteOfPendingRecord()
{
    Register reg(threeRows());
    auto source = openSource(reg);
    QVERIFY(source->moveNext());
    // A second New saves the first one, edited.
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Fournier")));
    QVERIFY(source->addNew());
    QVERIFY(source->isNewPending());
    QVERIFY(source->value(QStringLiteral("client")).isNull());
    QCOMPARE(reg.count(), 4);
    // Delete of the pending new record drops it; the record shown before New comes back.
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Chevalier")));
    QVERIFY(source->deleteCurrent());
    QVERIFY(!source->isNewPending());
    QCOMPARE(client(*source), QStringLiteral("Dubois"));
    QCOMPARE(reg.clients(), (QStringList{"Martin", "Dubois", "Roux", "Fournier"}));
    // revert() drops a pending record as well, and takes back edits.
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Chevalier")));
    source->revert();
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Dubois et Cie")));
    source->revert();
    QCOMPARE(client(*source), QStringLiteral("Dubois"));
    QVERIFY(source->moveNext());
    QCOMPARE(reg.count(), 4);
    QCOMPARE(reg.clients()[1], QStringLiteral("Dubois"));
}

void RecordSourceTest::deleteThenMovePrevious_data()
{
    QTest::addColumn<int>("moves");          // MoveNext calls from the first record
    QTest::addColumn<QString>("afterwards"); // current customer after MovePrevious, "" = before first
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("next"); // after a MoveNext from there, "" = after the last
    QTest::newRow("first") << 0 << "" << QStringList{"Dubois", "Roux"} << "Dubois";
    QTest::newRow("middle") << 1 << "Martin" << QStringList{"Martin", "Roux"} << "Roux";
    QTest::newRow("last") << 2 << "Dubois" << QStringList{"Martin", "Dubois"} << "";
}

void RecordSourceTest::deleteThenMovePrevious()
{
    QFETCH(int, moves);
    QFETCH(QString, afterwards);
    QFETCH(QStringList, left);
    QFETCH(QString, next);
    Register reg(threeRows());
    auto source = openSource(reg);
    for (int i = 0; i < moves; ++i)
        QVERIFY(source->moveNext());
    QVERIFY(source->setValue(QStringLiteral("motif"), QStringLiteral("edit that goes with the record")));
    QVERIFY(source->deleteCurrent());
    QVERIFY(!source->hasCurrent());
    QVERIFY(source->value(QStringLiteral("client")).isNull());
    QVERIFY(source->movePrevious());
    QCOMPARE(source->isBeforeFirst(), afterwards.isEmpty());
    QCOMPARE(client(*source), afterwards);
    QCOMPARE(reg.clients(), left);
    QVERIFY(source->moveNext());
    QCOMPARE(client(*source), next);
    QCOMPARE(source->isAfterLast(), next.isEmpty());
}

void RecordSourceTest::deleteWithoutCurrentRecordFails()
{
    Register reg({{QStringLiteral("Martin"), QString()}});
    auto source = openSource(reg);
    QVERIFY(source->deleteCurrent());
    QCOMPARE(source->deleteCurrent().error(), RecordError::NoCurrentRecord);
    // The only record deleted: MovePrevious stands before the first; the set is empty now.
    QVERIFY(source->movePrevious());
    QVERIFY(source->isBeforeFirst());
    QCOMPARE(source->moveNext().error(), RecordError::EmptySet);
    QCOMPARE(source->deleteCurrent().error(), RecordError::NoCurrentRecord);
    QCOMPARE(reg.count(), 0);
}

void RecordSourceTest::bookmarkOfVanishedRecordFails()
{
    Register reg(threeRows());
    auto source = openSource(reg);
    QVERIFY(source->moveLast());
    QVERIFY(source->setValue(QStringLiteral("motif"), QStringLiteral("Panne")));
    QVERIFY(source->updateRecord());
    QVERIFY(source->deleteCurrent());
    QCOMPARE(source->setBookmark(*source->lastModified()).error(), RecordError::NotFound);
    QVERIFY(!source->hasCurrent());
    QVERIFY(source->movePrevious());
    QCOMPARE(client(*source), QStringLiteral("Dubois"));
}

void RecordSourceTest::twoSourcesOnOneFile()
{
    Register reg(threeRows());
    auto desk1 = openSource(reg);
    auto desk2 = openSource(reg);

    // Rows added at one desk are seen at the other after Refresh (and by moves).
    QVERIFY(desk1->addNew());
    QVERIFY(desk1->setValue(QStringLiteral("client"), QStringLiteral("Lambert")));
    QVERIFY(desk1->updateRecord());
    QVERIFY(desk2->moveLast());
    QCOMPARE(client(*desk2), QStringLiteral("Lambert"));
    QVERIFY(desk2->refresh());
    QVERIFY(desk2->moveLast());
    QCOMPARE(client(*desk2), QStringLiteral("Lambert"));

    // Both edit the first record, different fields: both edits survive.
    QVERIFY(desk1->moveFirst());
    QVERIFY(desk2->moveFirst());
    QVERIFY(desk1->setValue(QStringLiteral("materiel"), QStringLiteral("Imprimante")));
    QVERIFY(desk2->setValue(QStringLiteral("motif"), QStringLiteral("Bourrage")));
    QVERIFY(desk1->moveNext());
    QVERIFY(desk2->moveNext());
    QCOMPARE(
        reg.scalar(QStringLiteral("SELECT materiel || '/' || motif FROM orvane2001 WHERE id=1")).toString(),
        QStringLiteral("Imprimante/Bourrage"));

    // A record deleted at one desk while edited at the other: Save writes it
    // back at once, as a new row, which is the record shown.
    QVERIFY(desk2->setValue(QStringLiteral("motif"), QStringLiteral("Panne")));
    QVERIFY(desk1->deleteCurrent());
    QVERIFY(desk2->updateRecord());
    QCOMPARE(desk2->text(QStringLiteral("motif")), QStringLiteral("Panne"));
    QCOMPARE(desk2->bookmark(), desk2->lastModified());
    QCOMPARE(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE id=%1").arg(desk2->bookmark()->id))
                 .toString(),
             QStringLiteral("Panne"));
}

void RecordSourceTest::keyOfDeletedRecordIsNeverReused()
{
    Register reg(threeRows());
    auto deskA = openSource(reg);
    auto deskB = openSource(reg);
    QVERIFY(deskA->moveLast());
    // Desk B deletes the last record and adds another.
    QVERIFY(deskB->moveLast());
    QVERIFY(deskB->deleteCurrent());
    QVERIFY(deskB->addNew());
    QVERIFY(deskB->setValue(QStringLiteral("client"), QStringLiteral("Girard")));
    QVERIFY(deskB->updateRecord());
    QCOMPARE(deskB->lastModified(), std::optional<Bookmark>(Bookmark{4}));
    // Desk A still shows the deleted record: its edit must not land on Girard's.
    // Saved, it comes back as a row of its own (the deleted record written back).
    QCOMPARE(client(*deskA), QStringLiteral("Roux"));
    QVERIFY(deskA->setValue(QStringLiteral("motif"), QStringLiteral("Panne")));
    QVERIFY(deskA->updateRecord());
    QCOMPARE(deskA->bookmark(), std::optional<Bookmark>(Bookmark{5}));
    QCOMPARE(reg.clients(), (QStringList{"Martin", "Dubois", "Girard", "Roux"}));
    QVERIFY(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE client='Girard'")).isNull());
    // A delete at desk A removes its own row and nothing else.
    QVERIFY(deskA->deleteCurrent());
    QCOMPARE(reg.clients(), (QStringList{"Martin", "Dubois", "Girard"}));
}

void RecordSourceTest::editOfDeletedRecordIsWrittenBackAsNewRow_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("afterwards"); // current customer once the operation went on
    // The written-back record is current before the operation goes on: moves start from it.
    QTest::newRow("next") << "next"
                          << "";
    QTest::newRow("previous") << "previous"
                              << "Roux";
    QTest::newRow("first") << "first"
                           << "Martin";
    QTest::newRow("last") << "last"
                          << "Dubois";
    QTest::newRow("refresh") << "refresh"
                             << "Martin";
    QTest::newRow("new") << "new"
                         << "";
    QTest::newRow("bookmark") << "bookmark"
                              << "Roux";
}

void RecordSourceTest::editOfDeletedRecordIsWrittenBackAsNewRow()
{
    QFETCH(QString, operation);
    QFETCH(QString, afterwards);
    Register reg(threeRows());
    auto deskA = openSource(reg);
    auto deskB = openSource(reg);
    QVERIFY(deskA->moveNext());
    QVERIFY(deskA->setValue(QStringLiteral("motif"), QStringLiteral("Panne")));
    QVERIFY(deskB->moveNext());
    QVERIFY(deskB->deleteCurrent());

    Status done;
    if (operation == QLatin1String("next"))
        done = deskA->moveNext();
    if (operation == QLatin1String("previous"))
        done = deskA->movePrevious();
    if (operation == QLatin1String("first"))
        done = deskA->moveFirst();
    if (operation == QLatin1String("last"))
        done = deskA->moveLast();
    if (operation == QLatin1String("refresh"))
        done = deskA->refresh();
    if (operation == QLatin1String("new"))
        done = deskA->addNew();
    if (operation == QLatin1String("bookmark"))
        done = deskA->setBookmark(Bookmark{3});
    QVERIFY2(done, qPrintable(deskA->lastErrorText()));
    QCOMPARE(client(*deskA), afterwards);
    QCOMPARE(deskA->isNewPending(), operation == QLatin1String("new"));
    QVERIFY(!deskA->isModified());

    // Everything the record held, typed or not, is in a new row at the end.
    QCOMPARE(reg.clients(), (QStringList{"Martin", "Roux", "Dubois"}));
    QCOMPARE(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE id=4")).toString(),
             QStringLiteral("Panne"));
    if (operation != QLatin1String("refresh")) // a reopened source forgets it
        QCOMPARE(deskA->lastModified(), std::optional<Bookmark>(Bookmark{4}));
    // Its history reads as a new record's: one creation line per value it holds.
    QCOMPARE(reg.scalar(QStringLiteral("SELECT COUNT(*) FROM historique WHERE fiche = 4")).toInt(), 2);
    QCOMPARE(
        reg.scalar(QStringLiteral("SELECT COUNT(*) FROM historique WHERE fiche = 4 AND action = 'création' "
                                  "AND ((champ = 'client' AND nouveau = 'Dubois') OR "
                                  "(champ = 'motif' AND nouveau = 'Panne'))"))
            .toInt(),
        2);
    // Once written back, nothing is written again.
    QVERIFY(deskA->moveFirst());
    QCOMPARE(reg.count(), 3);
}

void RecordSourceTest::writeMeanwhileAtAnotherDeskIsNotJournaledAsOurs_data()
{
    QTest::addColumn<bool>("remove"); // this desk deletes the record, else saves an edit of it
    QTest::newRow("save") << false;
    QTest::newRow("delete") << true;
}

// Another desk is writing the record when this desk saves or deletes it: this
// desk waits for it, and its history tells what it changed from what the
// other desk left, never from what it read before.
void RecordSourceTest::writeMeanwhileAtAnotherDeskIsNotJournaledAsOurs()
{
#ifdef Q_OS_WIN
    if (serverEngine())
        QSKIP("the other desk is the psql program, which has no Windows build here");
#endif
    QFETCH(bool, remove);
    Register reg(threeRows());
    auto source = openSource(reg);
    QVERIFY(source->isOpen());
    QVERIFY(source->setValue(QStringLiteral("motif"), QStringLiteral("Panne")));
    QVERIFY(source->setValue(QStringLiteral("materiel"), QStringLiteral("Imprimante")));
    QProcess otherDesk;
    reg.startOtherDesk(otherDesk, QStringLiteral("UPDATE orvane2001 SET motif = 'Bourrage' WHERE id = 1;\n") +
                                      reg.pause(0.8));
    // The other desk holds the record (its file) until its transaction ends.
    QTRY_VERIFY_WITH_TIMEOUT(reg.otherDeskHolds(), 10000);

    const Status done = remove ? source->deleteCurrent() : source->updateRecord();
    QVERIFY(otherDesk.waitForFinished());
    QCOMPARE(otherDesk.exitCode(), 0);
    const QString journal = QStringLiteral("SELECT %1 FROM historique WHERE fiche = 1 AND champ = '%2'");
    if (remove) {
        QVERIFY2(done, qPrintable(source->lastErrorText()));
        // The record's last values, the other desk's among them.
        QCOMPARE(reg.scalar(journal.arg(QStringLiteral("ancien"), QStringLiteral("motif"))).toString(),
                 QStringLiteral("Bourrage"));
        return;
    }
    // The field the other desk changed keeps its value, and no history from this desk.
    QCOMPARE(done.error(), RecordError::Conflict);
    QCOMPARE(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE id = 1")).toString(),
             QStringLiteral("Bourrage"));
    QCOMPARE(reg.scalar(journal.arg(QStringLiteral("COUNT(*)"), QStringLiteral("motif"))).toInt(), 0);
    QCOMPARE(reg.scalar(journal.arg(QStringLiteral("nouveau"), QStringLiteral("materiel"))).toString(),
             QStringLiteral("Imprimante"));
}

// Another desk changes the field this desk is saving, then deletes the record
// the moment this desk's write lets go of it. The save took nothing: it is a
// conflict, never "stored", and the next save writes the record back as a new
// one, journaled with all its values.
void RecordSourceTest::saveBetweenAnotherDesksWriteAndDeleteIsNeverToldStored()
{
#ifdef Q_OS_WIN
    if (serverEngine())
        QSKIP("the other desk is the psql program, which has no Windows build here");
#endif
    Register reg(threeRows());
    auto source = openSource(reg);
    QVERIFY(source->isOpen());
    QVERIFY(source->setValue(QStringLiteral("motif"), QStringLiteral("Panne")));
    QProcess otherDesk;
    // On the server the delete is sent at once and waits for this desk's row
    // lock; sqlite3 waits a moment for this desk to take the file first.
    const QString sleep =
        reg.pause(0.8) + QStringLiteral("\nCOMMIT;\n") +
        (serverEngine() ? QString() : reg.pause(0.3) + QStringLiteral("\n.timeout 10000\n"));
    reg.startOtherDesk(otherDesk, QStringLiteral("UPDATE orvane2001 SET motif = 'Bourrage' WHERE id = 1;\n") +
                                      sleep + QStringLiteral("DELETE FROM orvane2001 WHERE id = 1;\nBEGIN;"));
    QTRY_VERIFY_WITH_TIMEOUT(reg.otherDeskHolds(), 10000);

    const Status saved = source->updateRecord();
    QVERIFY(otherDesk.waitForFinished());
    QVERIFY2(otherDesk.exitCode() == 0, otherDesk.readAllStandardError().constData());
    const QString stored = QStringLiteral("SELECT COUNT(*) FROM orvane2001 WHERE motif = 'Panne'");
    if (saved) {
        // The delete came first after all (the desks' order on a busy
        // machine): the edit was written back at once. Told stored, it is.
        QCOMPARE(reg.scalar(stored).toInt(), 1);
    } else {
        QCOMPARE(saved.error(), RecordError::Conflict);
        QCOMPARE(reg.count(), 2);
        QVERIFY(source->isModified());
        QCOMPARE(source->text(QStringLiteral("motif")), QStringLiteral("Panne"));
        QVERIFY2(source->updateRecord(), qPrintable(source->lastErrorText()));
    }
    QCOMPARE(reg.scalar(stored).toInt(), 1);
    QCOMPARE(reg.clients(), (QStringList{"Dubois", "Roux", "Martin"}));
    QCOMPARE(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE id = 4")).toString(),
             QStringLiteral("Panne"));
    // The record written back reads as a new one, every value it holds in its lines.
    const QString lines =
        serverEngine() ? QStringLiteral("SELECT string_agg(action || ' ' || champ || ' ' || nouveau, "
                                        "', ' ORDER BY champ) FROM historique WHERE fiche = 4")
                       : QStringLiteral("SELECT group_concat(line, ', ') FROM (SELECT action || ' ' || "
                                        "champ || ' ' || nouveau AS line FROM historique "
                                        "WHERE fiche = 4 ORDER BY champ)");
    QCOMPARE(
        reg.scalar(lines).toString(),
        QStringLiteral("création client Martin, création dateretourclient 02/03/2023, création motif Panne"));
}

void RecordSourceTest::failedWriteKeepsTheEdit()
{
    Register reg(threeRows());
    RecordSource source;
    source.setBusyTimeout(50);
    source.setDatabaseName(reg.setting());
    source.setQuery(whole("orvane2001"));
    QVERIFY(source.open());

    // Another desk holds the file for writing.
    reg.whileHeld([&] {
        QVERIFY(source.setValue(QStringLiteral("motif"), QStringLiteral("Panne secteur")));
        QCOMPARE(source.updateRecord().error(), RecordError::WriteFailed);
        QCOMPARE(source.moveNext().error(), RecordError::WriteFailed);
        QCOMPARE(source.addNew().error(), RecordError::WriteFailed);
        QCOMPARE(client(source), QStringLiteral("Martin"));
        QCOMPARE(source.text(QStringLiteral("motif")), QStringLiteral("Panne secteur"));
        QVERIFY(source.isModified());
        QVERIFY(!source.lastErrorText().isEmpty());
    });
    // Once the file is free the next move saves the edit.
    QVERIFY(source.moveNext());
    QCOMPARE(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE id=1")).toString(),
             QStringLiteral("Panne secteur"));
}

void RecordSourceTest::readOnlyFileShowsRowsAndRefusesWrites()
{
#ifdef Q_OS_WIN
    QSKIP(
        "under Wine a read-only file does not stop this machine's root, and root can't be left from Windows");
#endif
    Register reg(threeRows());
    // On a server: a connection whose transactions are read-only.
    const QString setting =
        serverEngine() ? Testing::withParameter(reg.setting(), QStringLiteral("options"),
                                                QStringLiteral("-c%20default_transaction_read_only%3Don"))
                       : reg.path();
    QFile::setPermissions(reg.path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // Permissions do not stop root: as root the test acts as nobody meanwhile
    // (its effective user only, taken back at the end).
    const bool root = !serverEngine() && Testing::runsAsRoot();
    if (root) {
        // Its group is root's, which the test stays in: the group may read too.
        const auto readAndEnter = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(QFileInfo(reg.path()).absolutePath(), readAndEnter);
        QVERIFY(Testing::actAs(65534));
    }
    const auto rootAgain = qScopeGuard([&] {
        if (root && !Testing::actAs(0))
            qFatal("cannot take root back");
    });
    const QByteArray before = reg.fingerprint();
    auto source = openSource(setting);
    QVERIFY(source->isOpen());
    QVERIFY(source->moveLast());
    QVERIFY(source->setValue(QStringLiteral("motif"), QStringLiteral("Panne")));
    QCOMPARE(source->updateRecord().error(), RecordError::WriteFailed);
    QCOMPARE(source->text(QStringLiteral("motif")), QStringLiteral("Panne"));
    // An edit the file refuses is never dropped: moves, bookmarks, New and
    // Refresh fail and keep it, until the user abandons it (revert()).
    QCOMPARE(source->movePrevious().error(), RecordError::WriteFailed);
    QCOMPARE(source->setBookmark(Bookmark{1}).error(), RecordError::WriteFailed);
    QCOMPARE(source->addNew().error(), RecordError::WriteFailed);
    QCOMPARE(source->refresh().error(), RecordError::WriteFailed);
    QCOMPARE(client(*source), QStringLiteral("Roux"));
    QCOMPARE(source->text(QStringLiteral("motif")), QStringLiteral("Panne"));
    source->revert();
    QVERIFY(source->movePrevious());
    QCOMPARE(client(*source), QStringLiteral("Dubois"));
    QVERIFY(source->setBookmark(Bookmark{3}));
    QCOMPARE(client(*source), QStringLiteral("Roux"));
    QVERIFY(source->text(QStringLiteral("motif")).isEmpty());
    QVERIFY(source->refresh());
    QCOMPARE(client(*source), QStringLiteral("Martin"));
    QVERIFY(!source->isModified());

    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("x")));
    QCOMPARE(source->updateRecord().error(), RecordError::WriteFailed);
    QVERIFY(source->deleteCurrent()); // drops the pending record
    QCOMPARE(source->deleteCurrent().error(), RecordError::WriteFailed);
    QVERIFY(source->movePrevious());
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("y")));
    QCOMPARE(source->addNew().error(), RecordError::WriteFailed); // the typed record stays
    QCOMPARE(client(*source), QStringLiteral("y"));
    QCOMPARE(source->moveNext().error(), RecordError::WriteFailed);
    source->revert();
    QVERIFY(source->moveNext());
    QVERIFY(!source->lastModified());
    source.reset();
    QCOMPARE(reg.fingerprint(), before);
}

void RecordSourceTest::initTestCase()
{
    if (serverEngine() && Testing::testServer().isEmpty())
        QSKIP(Testing::kNoTestServer);
}

void RecordSourceTest::serverOpenFailures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<RecordError>("error");
    const QString server = Testing::testServer();
    const QUrl url(server);
    QUrl withPassword = url;
    withPassword.setPassword(QStringLiteral("s3cr3t"));
    QUrl otherPort = url;
    otherPort.setPort(1);
    QUrl otherDatabase = url;
    otherDatabase.setPath(QStringLiteral("/orvane_missing"));
    QTest::newRow("password in the address") << withPassword.toString() << RecordError::CannotOpen;
    QTest::newRow("password parameter")
        << Testing::withParameter(server, QStringLiteral("password"), QStringLiteral("s3cr3t"))
        << RecordError::CannotOpen;
    // Spellings libpq itself would not take as a password, or would refuse.
    for (const char* key : {"sslpassword", "PASSWORD", "Password", "pasword"})
        QTest::newRow(key) << Testing::withParameter(server, QLatin1String(key), QStringLiteral("s3cr3t"))
                           << RecordError::CannotOpen;
    QTest::newRow("password in a fragment")
        << server + QStringLiteral("#password=s3cr3t") << RecordError::CannotOpen;
    QTest::newRow("no server there") << otherPort.toString() << RecordError::CannotOpen;
    QTest::newRow("no such database") << otherDatabase.toString() << RecordError::CannotOpen;
    QTest::newRow("schema without registers")
        << Testing::withParameter(server, QStringLiteral("schema"), QStringLiteral("nothing_here"))
        << RecordError::MissingTable;
    QTest::newRow("schema name to quote")
        << Testing::withParameter(server, QStringLiteral("schema"), QStringLiteral("Bad-Name"))
        << RecordError::CannotOpen;
}

void RecordSourceTest::serverOpenFailures()
{
    if (!serverEngine())
        QSKIP("server addresses only");
    QFETCH(QString, address);
    QFETCH(RecordError, error);
    RecordSource source;
    const LogCapture log;
    source.setDatabaseName(address);
    source.setQuery(whole("orvane2001"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(source.open().error(), error);
    // Within the connect timeout, and no password in anything said about it:
    // the notice, the log, the address shown.
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(!source.notice().isEmpty());
    QVERIFY2(log.text().contains(QLatin1String("orvane.records: ")), qPrintable(log.text()));
    for (const QString& said : {source.lastErrorText(), source.notice(), log.text(),
                                source.location().displayName(), source.databaseName()})
        QVERIFY2(!said.contains(QLatin1String("s3cr3t")), qPrintable(said));
    QVERIFY(!source.isOpen());
}

void RecordSourceTest::deskWithTheServersGrantsSaves_data()
{
    QTest::addColumn<bool>("olderDatabase"); // made before the change history existed
    QTest::newRow("with its history") << false;
    QTest::newRow("older database") << true;
}

// A desk's login with the grants the server guide (docs/server.md) gives it: the rows, and adding
// to the history. It saves, adds and deletes, journaled; on a database made
// before the history, which it may not give one, it saves all the same.
void RecordSourceTest::deskWithTheServersGrantsSaves()
{
    if (!serverEngine())
        QSKIP("a server's logins only");
    QFETCH(bool, olderDatabase);
    Register reg(threeRows());
    const QString schema = QUrlQuery(QUrl(reg.setting())).queryItemValue(QStringLiteral("schema"));
    const QString desk = QStringLiteral("desk_%1").arg(QCoreApplication::applicationPid());
    const auto administer = [&](const QString& sql) {
        reg.exec([&](QSqlDatabase& db) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(QString(sql)
                                .replace(QStringLiteral("{schema}"), schema)
                                .replace(QStringLiteral("{desk}"), desk)),
                     qPrintable(q.lastError().text()));
        });
    };
    administer(QStringLiteral("CREATE ROLE {desk} LOGIN"));
    const auto dropDesk = qScopeGuard([&] {
        administer(QStringLiteral("DROP OWNED BY {desk}"));
        administer(QStringLiteral("DROP ROLE {desk}"));
    });
    administer(QStringLiteral("GRANT USAGE ON SCHEMA {schema} TO {desk}"));
    administer(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON {schema}.orvane2001, {schema}.tablep, "
                              "{schema}.appels TO {desk}"));
    administer(QStringLiteral("GRANT SELECT ON {schema}.orvane_schema TO {desk}"));
    administer(olderDatabase ? QStringLiteral("DROP TABLE {schema}.historique")
                             : QStringLiteral("GRANT SELECT, INSERT ON {schema}.historique TO {desk}"));

    QUrl address(reg.setting());
    address.setUserName(desk);
    auto source = openSource(address.toString());
    QVERIFY2(source->isOpen(), qPrintable(source->lastErrorText()));
    QVERIFY(source->setValue(QStringLiteral("motif"), QStringLiteral("Panne")));
    QVERIFY2(source->updateRecord(), qPrintable(source->lastErrorText()));
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Lambert")));
    QVERIFY2(source->updateRecord(), qPrintable(source->lastErrorText()));
    QVERIFY(source->moveLast());
    QVERIFY2(source->deleteCurrent(), qPrintable(source->lastErrorText()));
    QCOMPARE(reg.clients(), (QStringList{"Martin", "Dubois", "Roux"}));
    QCOMPARE(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE id = 1")).toString(),
             QStringLiteral("Panne"));
    if (olderDatabase) {
        QVERIFY(reg.scalar(QStringLiteral("SELECT to_regclass('historique')")).isNull());
        return;
    }
    QCOMPARE(reg.scalar(QStringLiteral(
                            "SELECT string_agg(fiche || ' ' || action || ' ' || champ, ', ' ORDER BY id) "
                            "FROM historique"))
                 .toString(),
             QStringLiteral("1 modification motif, 4 création client, 4 suppression client"));

    // Each line names the login the server authenticated, whatever the desk
    // sends; the desk can add lines, never change or delete one.
    bool reached = false;
    Testing::onServer(address.toString(), [&](QSqlDatabase& db) {
        reached = true;
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral(
                     "INSERT INTO historique (registre, fiche, action, champ, moment, connexion) "
                     "VALUES ('orvane2001', 1, 'modification', 'motif', 'now', 'orvane')")),
                 qPrintable(q.lastError().text()));
        for (const char* change : {"UPDATE historique SET utilisateur = 'quelqu''un'",
                                   "DELETE FROM historique", "UPDATE historique SET connexion = 'orvane'"}) {
            QVERIFY2(!q.exec(QLatin1String(change)), change);
            QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("42501"));
        }
    });
    QVERIFY(reached);
    QCOMPARE(
        reg.scalar(QStringLiteral("SELECT string_agg(DISTINCT connexion, ', ') FROM historique")).toString(),
        desk);
    QCOMPARE(reg.scalar(QStringLiteral("SELECT COUNT(*) FROM historique")).toInt(), 4);
}

void RecordSourceTest::lostConnectionIsMadeAnewAndTheEditSaved_data()
{
    QTest::addColumn<bool>("refresh"); // the operation after the break: Refresh, else the next record
    QTest::addColumn<QString>("afterwards");
    QTest::newRow("move") << false << "Dubois";
    QTest::newRow("refresh") << true << "Martin";
}

// An edit, saved across a broken connection: the record source reconnects and retries once.
void RecordSourceTest::lostConnectionIsMadeAnewAndTheEditSaved()
{
    if (!serverEngine())
        QSKIP("a server connection only");
    QFETCH(bool, refresh);
    QFETCH(QString, afterwards);
    Register reg(threeRows());
    const QString name = QStringLiteral("orvane-test-%1").arg(QCoreApplication::applicationPid());
    auto source = openSource(Testing::withParameter(reg.setting(), QStringLiteral("application_name"), name));
    QVERIFY(source->isOpen());
    QVERIFY(source->setValue(QStringLiteral("motif"), QStringLiteral("Panne")));
    // The server ends the desk's session, as at a restart.
    reg.exec([&](QSqlDatabase& db) {
        QSqlQuery kill(db);
        kill.prepare(QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                    "WHERE application_name = ?"));
        kill.addBindValue(name);
        QVERIFY(kill.exec() && kill.next());
        QCOMPARE(kill.value(0).toInt(), 1);
    });
    // The operation finds the connection broken, connects anew once, saves
    // the edit and goes on: the desk sees nothing of the restart.
    QVERIFY2(refresh ? source->refresh() : source->moveNext(), qPrintable(source->lastErrorText()));
    QCOMPARE(client(*source), afterwards);
    QCOMPARE(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE id=1")).toString(),
             QStringLiteral("Panne"));
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Lambert")));
    QVERIFY(source->updateRecord());
    QCOMPARE(source->lastModified(), std::optional<Bookmark>(Bookmark{4}));
    // Each write journaled once, the one retried on the new connection too.
    QCOMPARE(reg.scalar(QStringLiteral(
                            "SELECT string_agg(fiche || ' ' || champ || ' ' || nouveau, ', ' ORDER BY id) "
                            "FROM historique"))
                 .toString(),
             QStringLiteral("1 motif Panne, 4 client Lambert"));
}

// Run alone (ctest case tst_recordsource_restart): it stops the shared test server.
void RecordSourceTest::serverRestartFailsWithinTimeoutThenReconnects()
{
    const QString control = qEnvironmentVariable("ORVANE_TEST_PG_CTL");
    if (!serverEngine() || control.isEmpty() ||
        qEnvironmentVariable("ORVANE_TEST_RESTART") != QLatin1String("1"))
        QSKIP("stops the test server: runs alone as the ctest case tst_recordsource_restart");
    Register reg(threeRows());
    auto source = openSource(reg);
    QVERIFY(source->moveNext());
    QVERIFY(source->setValue(QStringLiteral("motif"), QStringLiteral("Panne")));

    QCOMPARE(QProcess::execute(control, {QStringLiteral("stop")}), 0);
    auto restart = qScopeGuard([&] { QProcess::execute(control, {QStringLiteral("start")}); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!source->moveNext());
    QVERIFY(!source->moveNext()); // the server is still away: reconnecting fails too, quickly
    QVERIFY(clock.elapsed() < 10000);
    QCOMPARE(source->text(QStringLiteral("motif")), QStringLiteral("Panne"));
    QCOMPARE(client(*source), QStringLiteral("Dubois"));

    restart.dismiss();
    QCOMPARE(QProcess::execute(control, {QStringLiteral("start")}), 0);
    QVERIFY2(source->moveNext(), qPrintable(source->lastErrorText()));
    QCOMPARE(client(*source), QStringLiteral("Roux"));
    QCOMPARE(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE id=2")).toString(),
             QStringLiteral("Panne"));
}

// The server process of this desk stops answering (stopped with SIGSTOP,
// as a hung machine or a network path that drops packets would leave it):
// the save gives up waiting within the connection's bound, keeping the edit;
// the next operation connects anew and stores it.
void RecordSourceTest::stalledServerProcessIsLeftWithinItsBound()
{
    if (!serverEngine())
        QSKIP("a server connection only");
    Register reg(threeRows());
    const QString name = QStringLiteral("orvane-stalled-%1").arg(QCoreApplication::applicationPid());
    RecordSource source;
    source.setBusyTimeout(500);
    source.setDatabaseName(Testing::withParameter(reg.setting(), QStringLiteral("application_name"), name));
    source.setQuery(whole("orvane2001"));
    QVERIFY(source.open());
    QVERIFY(source.setValue(QStringLiteral("motif"), QStringLiteral("Panne")));
    const qint64 backend =
        reg.scalar(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE application_name = '%1'").arg(name))
            .toLongLong();
    QVERIFY(backend > 0);
    if (!Testing::signalProcess(backend, Testing::ProcessSignal::Stop))
        QSKIP("the server's processes can't be signalled from this account");
    auto resume = qScopeGuard([&] { Testing::signalProcess(backend, Testing::ProcessSignal::Continue); });

    QElapsedTimer clock;
    clock.start();
    // The bound (500 ms of lock wait and two margins of 2 s of silence): the
    // save fails with its notice, the edit kept; no new connection is waited
    // for in the same breath, which might wait as long again.
    QVERIFY(!source.moveNext());
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(source.notice().contains(QStringLiteral("n'est plus accessible")));
    QCOMPARE(source.text(QStringLiteral("motif")), QStringLiteral("Panne"));
    // The next move connects anew and stores it.
    QVERIFY2(source.moveNext(), qPrintable(source.lastErrorText()));
    QCOMPARE(client(source), QStringLiteral("Dubois"));
    QCOMPARE(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE id=1")).toString(),
             QStringLiteral("Panne"));
    // The stopped process never wrote the edit twice, once let go.
    resume.dismiss();
    Testing::signalProcess(backend, Testing::ProcessSignal::Continue);
    QVERIFY(source.moveNext());
    QCOMPARE(reg.scalar(QStringLiteral("SELECT COUNT(*) FROM historique WHERE champ = 'motif'")).toInt(), 1);
}

namespace {

// What "Rechercher" and "En Cours" ask of the returns sheet.
Query searchQuery(const QString& name)
{
    const TableDef& table = *findTable(u"orvane2001");
    return Query::where(QLatin1String(table.name), Filter::equals(QLatin1String(table.searchField), name));
}

Query openItemsQuery()
{
    const TableDef& table = *findTable(u"orvane2001");
    return Query::where(QLatin1String(table.name), Filter::isNull(QLatin1String(table.openItemsField)));
}

// The stall cases wait for their bound again and again: run as the ctest case tst_recordsource_stall.
bool stallCasesRun()
{
    return serverEngine() && qEnvironmentVariable("ORVANE_TEST_STALL") == QLatin1String("1");
}

} // namespace

void RecordSourceTest::stalledServerLeavesSearchAndOpenItemsWithinTheBound_data()
{
    QTest::addColumn<bool>("openItems");
    QTest::addColumn<bool>("edited");
    QTest::newRow("Rechercher") << false << false;
    QTest::newRow("Rechercher, an edit on screen") << false << true;
    QTest::newRow("En Cours") << true << false;
}

// "Rechercher" and "En Cours" while this desk's server process is stopped:
// making the new query's statements talks to the server before any row is
// read. The desk is free again within the bound (the default lock wait), with
// a notice and the edit kept; the next try connects anew and goes on.
void RecordSourceTest::stalledServerLeavesSearchAndOpenItemsWithinTheBound()
{
    if (!stallCasesRun())
        QSKIP("waits for the bound: runs as the ctest case tst_recordsource_stall, on a server");
    QFETCH(bool, openItems);
    QFETCH(bool, edited);
    Register reg(threeRows());
    const QString name = QStringLiteral("orvane-search-%1").arg(QCoreApplication::applicationPid());
    RecordSource source;
    source.setDatabaseName(Testing::withParameter(reg.setting(), QStringLiteral("application_name"), name));
    source.setQuery(whole("orvane2001"));
    QVERIFY(source.open());
    if (edited)
        QVERIFY(source.setValue(QStringLiteral("motif"), QStringLiteral("Panne")));
    const qint64 backend =
        reg.scalar(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE application_name = '%1'").arg(name))
            .toLongLong();
    QVERIFY(backend > 0);
    {
        const Testing::StoppedProcess stopped(backend, std::chrono::seconds(30));
        if (!stopped.stopped())
            QSKIP("the server's processes can't be signalled from this account");
        source.setQuery(openItems ? openItemsQuery() : searchQuery(QStringLiteral("Dubois")));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!source.refresh());
        const qint64 waited = clock.elapsed();
        qInfo("%s with the server process stopped: free again after %lld ms", QTest::currentDataTag(),
              waited);
        QVERIFY2(waited < 10000, qPrintable(QString::number(waited)));
        QVERIFY(!source.notice().isEmpty());
        QCOMPARE(source.isModified(), edited);
        QCOMPARE(client(source), QStringLiteral("Martin"));
        if (edited)
            QCOMPARE(source.text(QStringLiteral("motif")), QStringLiteral("Panne"));

        // The stopped process is left aside: a new connection stores the edit and finds the rows.
        QVERIFY2(source.refresh(), qPrintable(source.lastErrorText()));
        QCOMPARE(client(source), QStringLiteral("Dubois"));
        QVERIFY(source.notice().isEmpty());
    }
    if (edited)
        QCOMPARE(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE id=1")).toString(),
                 QStringLiteral("Panne"));
}

void RecordSourceTest::stalledLinkEndsEachStepWithinTheBound_data()
{
    QTest::addColumn<int>("forwarded");
    for (int forwarded : {1, 4, 8, 12})
        QTest::addRow("after the desk's message %d", forwarded) << forwarded;
}

// A network path that stops carrying the desk's messages after the Nth of
// each connection (a relay of the test's own): connecting, the driver's own
// opening statements, the version, search-key and history checks, the first
// read. Opening the sheet, "Rechercher" and "En Cours" each end within the bound.
void RecordSourceTest::stalledLinkEndsEachStepWithinTheBound()
{
    if (!stallCasesRun())
        QSKIP("waits for the bound: runs as the ctest case tst_recordsource_stall, on a server");
    QFETCH(int, forwarded);
    Register reg(threeRows());
    const Testing::StallingRelay relay(QUrl(Testing::testServer()), forwarded);
    RecordSource source;
    source.setDatabaseName(relay.address(reg.setting()));
    const std::pair<const char*, Query> steps[] = {{"opening", whole("orvane2001")},
                                                   {"Rechercher", searchQuery(QStringLiteral("Dubois"))},
                                                   {"En Cours", openItemsQuery()}};
    for (const auto& [step, query] : steps) {
        source.setQuery(query);
        QElapsedTimer clock;
        clock.start();
        const Status status = source.refresh();
        const qint64 waited = clock.elapsed();
        qInfo("relay stalling after message %d, %s: %s after %lld ms", forwarded, step,
              status ? "done" : qPrintable(source.notice()), waited);
        QVERIFY2(waited < 10000, qPrintable(QString::number(waited)));
        QVERIFY(status || !source.notice().isEmpty());
    }
    QVERIFY(relay.held() > 0);
}

// A text holding U+0000: a file stores it as typed; a server's text cannot
// hold it, so the save is refused once, naming the field, and the edit stays
// (never an engine's message, never "tried again" at each save).
void RecordSourceTest::nulCharacterStoredOrRefusedOnce()
{
    Register reg(threeRows());
    const QString typed = QStringLiteral("Panne") + QChar(u'\0') + QStringLiteral("secteur");
    auto source = openSource(reg);
    QVERIFY(source->isOpen());
    const LogCapture log;
    QVERIFY(source->setValue(QStringLiteral("motif"), typed));
    const Status saved = source->updateRecord();
    if (!serverEngine()) {
        QVERIFY2(saved, qPrintable(source->lastErrorText()));
        source.reset();
        // Read back by the sqlite3 program itself.
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {reg.path(), QStringLiteral("SELECT hex(motif) FROM orvane2001 "
                                                 "WHERE id = 1")});
        QVERIFY(sqlite.waitForFinished());
        QCOMPARE(sqlite.readAllStandardOutput().trimmed(), typed.toUtf8().toHex().toUpper());
        return;
    }
    QCOMPARE(saved.error(), RecordError::WriteFailed);
    QCOMPARE(source->notice(), Notices::unstorableCharacter(QStringLiteral("motif")));
    QVERIFY(source->notice().contains(QStringLiteral("« Motif »")));
    QVERIFY(!source->notice().contains(QLatin1String("nouvel essai")));
    QCOMPARE(source->text(QStringLiteral("motif")), typed);
    // Refused before the server was asked: no new connection, no syntax error.
    QVERIFY2(!log.text().contains(QLatin1String("reopening")), qPrintable(log.text()));
    QVERIFY(!source->lastErrorText().contains(QLatin1String("syntax")));
    QCOMPARE(source->moveNext().error(), RecordError::WriteFailed);
    QCOMPARE(source->text(QStringLiteral("motif")), typed);
    // A new record holding one, the same; once taken out, the edit is saved.
    QVERIFY(source->setValue(QStringLiteral("motif"), QStringLiteral("Panne secteur")));
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), typed));
    QCOMPARE(source->updateRecord().error(), RecordError::WriteFailed);
    QCOMPARE(source->notice(), Notices::unstorableCharacter(QStringLiteral("client")));
    source->revert();
    QCOMPARE(reg.scalar(QStringLiteral("SELECT motif FROM orvane2001 WHERE id = 1")).toString(),
             QStringLiteral("Panne secteur"));
    QCOMPARE(reg.count(), 3);
}

// A desk's login given its rights as the README says, trying what they
// allow: new rows, and history lines, under keys the other desks will be
// given. The engine alone gives keys, so the other desks go on saving; and a
// key written by hand (by the tables' owner) is passed by a fresh one.
void RecordSourceTest::deskCannotTakeTheKeysOfTheOthers()
{
    if (!serverEngine())
        QSKIP("a server's logins only");
    Register reg(threeRows());
    const QString schema = QUrlQuery(QUrl(reg.setting())).queryItemValue(QStringLiteral("schema"));
    const QString desk = QStringLiteral("squat_%1").arg(QCoreApplication::applicationPid());
    const auto administer = [&](const QString& sql) {
        reg.exec([&](QSqlDatabase& db) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(QString(sql)
                                .replace(QStringLiteral("{schema}"), schema)
                                .replace(QStringLiteral("{desk}"), desk)),
                     qPrintable(q.lastError().text()));
        });
    };
    administer(QStringLiteral("CREATE ROLE {desk} LOGIN"));
    const auto dropDesk = qScopeGuard([&] {
        administer(QStringLiteral("DROP OWNED BY {desk}"));
        administer(QStringLiteral("DROP ROLE {desk}"));
    });
    administer(QStringLiteral("GRANT USAGE ON SCHEMA {schema} TO {desk}"));
    administer(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON {schema}.orvane2001, {schema}.tablep, "
                              "{schema}.appels TO {desk}"));
    administer(QStringLiteral("GRANT SELECT, INSERT ON {schema}.historique TO {desk}"));
    administer(QStringLiteral("GRANT SELECT ON {schema}.orvane_schema TO {desk}"));
    reg.exec([](QSqlDatabase& db) {
        QString why;
        QVERIFY2(keepKeysFromLogins(db, &why), qPrintable(why));
    });

    QUrl address(reg.setting());
    address.setUserName(desk);
    Testing::onServer(address.toString(), [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        for (const char* squat :
             {"INSERT INTO historique (id, registre, fiche, action, champ, moment) SELECT g, 'orvane2001', "
              "1, "
              "'modification', 'motif', 'now' FROM generate_series(5, 100000) g",
              "INSERT INTO historique (id, registre, fiche, action, champ, moment) OVERRIDING SYSTEM VALUE "
              "SELECT g, 'orvane2001', 1, 'modification', 'motif', 'now' FROM generate_series(5, 100000) g",
              "INSERT INTO orvane2001 (id, client) SELECT g, 'x' FROM generate_series(5, 1000) g",
              "UPDATE orvane2001 SET id = id + 1000"}) {
            QVERIFY2(!q.exec(QLatin1String(squat)), squat);
            QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("42501"));
        }
        // What a desk does stays allowed.
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO orvane2001 (client) VALUES ('Lambert')")),
                 qPrintable(q.lastError().text()));
        QVERIFY2(q.exec(QStringLiteral("UPDATE orvane2001 SET motif = 'Panne' WHERE client = 'Lambert'")),
                 qPrintable(q.lastError().text()));
    });
    // The owner writes keys by hand where the engine's counter stands.
    administer(
        QStringLiteral("INSERT INTO orvane2001 (id, client) SELECT g, 'main' FROM generate_series("
                       "(SELECT MAX(id) + 1 FROM orvane2001), (SELECT MAX(id) + 5 FROM orvane2001)) g"));

    auto source = openSource(address.toString());
    QVERIFY2(source->isOpen(), qPrintable(source->lastErrorText()));
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Fournier")));
    QVERIFY2(source->updateRecord(), qPrintable(source->lastErrorText()));
    QVERIFY(source->notice().isEmpty());
    QCOMPARE(reg.scalar(QStringLiteral("SELECT COUNT(*) FROM orvane2001 WHERE client = 'Fournier'")).toInt(),
             1);
    QCOMPARE(source->lastModified()->id,
             reg.scalar(QStringLiteral("SELECT MAX(id) FROM orvane2001")).toLongLong());
    QCOMPARE(reg.scalar(QStringLiteral("SELECT COUNT(*) FROM historique WHERE nouveau = 'Fournier'")).toInt(),
             1);
}

// The link cut once the server committed a new record, before its answer
// reached the desk: the desk reconnects and tries again, and finds the record
// by its token instead of adding it a second time.
void RecordSourceTest::newRecordAddedOnceWhenItsAnswerIsLost()
{
    if (!serverEngine())
        QSKIP("a server connection only");
    Register reg(threeRows());
    QUrl server(reg.setting());
    Testing::AnswerCutter cutter(quint16(server.port(5432)));
    if (cutter.port() == 0)
        QSKIP("the relay is POSIX only");
    server.setHost(QStringLiteral("127.0.0.1"));
    server.setPort(cutter.port());
    auto source = openSource(
        Testing::withParameter(server.toString(), QStringLiteral("sslmode"), QStringLiteral("disable")));
    QVERIFY2(source->isOpen(), qPrintable(source->lastErrorText()));
    // A first new record, saved as usual (its statement is then ready).
    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Lambert")));
    QVERIFY(source->updateRecord());

    QVERIFY(source->addNew());
    QVERIFY(source->setValue(QStringLiteral("client"), QStringLiteral("Fournier")));
    cutter.arm();
    QVERIFY2(source->updateRecord(), qPrintable(source->lastErrorText()));
    QCOMPARE(cutter.cuts(), 1);
    QCOMPARE(reg.clients(), (QStringList{"Martin", "Dubois", "Roux", "Lambert", "Fournier"}));
    QCOMPARE(source->lastModified()->id,
             reg.scalar(QStringLiteral("SELECT id FROM orvane2001 WHERE client = 'Fournier'")).toLongLong());
    QCOMPARE(reg.scalar(QStringLiteral("SELECT COUNT(*) FROM historique WHERE nouveau = 'Fournier'")).toInt(),
             1);
    QVERIFY(source->notice().isEmpty());
}

ORVANE_TEST_MAIN(RecordSourceTest)
#include "tst_recordsource.moc"
