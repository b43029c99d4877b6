/*
 * Tests the table store, which inserts, reads, updates and deletes rows of one register table,
 * along with the location parsing, engine dialects, error classes and change history around it.
 * Most tests build a Store helper. It makes a fresh database (a file, or a schema on the
 * PostgreSQL test server when ORVANE_TEST_ENGINE is server), opens it the way the program does,
 * and puts a TableStore on the returns table. Plain SQL on the same connection then changes rows
 * behind the store's back and checks what the store wrote. Tests bound to one engine skip
 * themselves on the other. History tests switch journaling on with keepHistory before they write,
 * then read it back through historyRows or readHistory.
 */
#include "SideConnection.h"
#include "TestDatabase.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "TestServer.h"
#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/registers/SearchKey.h"
#include "data/store/History.h"
#include "data/store/Schema.h"
#include "data/store/TableStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace Orvane;

// Registers the error class enum with Qt's meta-type system so it can be held in a QVariant and
// used as test data.
Q_DECLARE_METATYPE(Orvane::Dialect::ErrorClass)

namespace {

// The table that every Store works on; the register is assumed to know this name.
const TableDef& returns()
{
    return *findTable(u"orvane2001");
}

// Turns a field name into its index in the table's field list by taking the pointer difference
// from the array's start; for example, the third field gives 2. The name must be one of the
// table's fields.
int fieldAt(const char* name)
{
    const FieldDef* field = returns().field(QString::fromLatin1(name));
    return int(field - returns().fields.data());
}

// The engine of this run: a file (SQLite), or the PostgreSQL test server when
// ORVANE_TEST_ENGINE=server (the ctest case tst_tablestore_server).
bool serverEngine()
{
    // Any other value, or no variable at all, means the file engine.
    return qEnvironmentVariable("ORVANE_TEST_ENGINE") == QLatin1String("server");
}

// A first database file (or a schema of its own on the test server), open
// through the dialect as the program opens it, with a store on the returns
// table and a side door of plain SQL.
class Store {
public:
    // m_location starts as a file in the environment's folder. On the server engine it is replaced
    // by the address of a fresh server schema, which is kept so it lives as long as the Store. The
    // connection that makes the schema is scoped so it closes before the store's own connection
    // opens. Any failure ends the whole run with qFatal, since no test can go on without a
    // database.
    Store()
        : m_location(Location::file(m_env.path(QStringLiteral("first.db"))))
    {
        if (serverEngine()) {
            m_schema = std::make_unique<Testing::ServerSchema>();
            m_location = Location::fromSetting(m_schema->address());
        }
        {
            Testing::SideConnection maker = Testing::SideConnection::maker(m_location);
            if (!maker.isOpen() || !createSchema(maker.db(), DatabaseFile::First))
                qFatal("cannot make the test database");
        }
        // 50 is the lock wait in milliseconds that serverErrorClasses relies on. Without it, a
        // held table would keep a write waiting instead of failing as busy.
        m_connection.emplace(m_location, 50);
        if (!m_connection->isOpen())
            qFatal("cannot open the test database");
        // The store is built last, on the open connection's database, once both checks have
        // passed.
        m_store.emplace(m_connection->db(), returns());
    }

    // These operators let a Store be used like a pointer to its TableStore, as in
    // store->insert(...).
    TableStore& operator*() { return *m_store; }
    TableStore* operator->() { return &*m_store; }
    QSqlDatabase& db() { return m_connection->db(); }
    const Location& location() const { return m_location; }

    // A row with `values` at the fields named.
    std::vector<QVariant> row(std::initializer_list<std::pair<const char*, QString>> values) const
    {
        // Every field starts as a null QVariant, so fields not named are written as no value; the
        // vector always has one entry per table field.
        std::vector<QVariant> all(returns().fields.size());
        for (const auto& [field, value] : values)
            all[size_t(fieldAt(field))] = value;
        return all;
    }
    // Reads one field of the row with that id through plain SQL, bypassing the store. The field
    // name goes into the statement text while the key is bound. Gives '<no row>' when the query
    // fails or finds no row, so a missing row compares unequal to any real value.
    QString text(qint64 key, const char* field)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT %1 FROM orvane2001 WHERE id = ?").arg(QLatin1String(field)));
        q.addBindValue(key);
        return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    }

private:
    // Declared first because members are built in declaration order and m_location's initializer
    // calls m_env.path. Being first, it is also destroyed last, after the connection and store.
    Testing::TestEnvironment m_env;
    std::unique_ptr<Testing::ServerSchema> m_schema;
    Location m_location;
    std::optional<Testing::SideConnection> m_connection; // the store's, opened as the program opens it
    // Members are destroyed in reverse order, so the store goes before the connection it uses.
    std::optional<TableStore> m_store;
};

// The history rows of record `key`, newest first, as the table holds them:
// "action|field|before|after|user", a null value as "<null>".
QStringList historyRows(const QSqlDatabase& db, qint64 key)
{
    QSqlQuery q(db);
    // Selects by register name and record id, and sorts by descending history id so the newest row
    // comes first.
    q.prepare(QStringLiteral("SELECT action, champ, ancien, nouveau, utilisateur FROM historique "
                             "WHERE registre = 'orvane2001' AND fiche = ? ORDER BY id DESC"));
    q.addBindValue(key);
    QStringList rows;
    // A failing query gives a one-element list holding the error text, so a comparison fails
    // visibly instead of matching an empty history.
    if (!q.exec())
        return {QStringLiteral("<cannot read: %1>").arg(q.lastError().text())};
    while (q.next()) {
        QStringList row;
        // The five columns follow the selected order: action, field, before, after, user.
        for (int i = 0; i < 5; ++i)
            row << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        rows << row.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

class TableStoreTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void clipping_data();
    void clipping();
    void locations();
    void insertReadUpdateDelete();
    void storeMadeWhileTheFileIsHeldKeepsTheSearchKey();
    void updatesOfDifferentFieldsEachWriteTheirOwn();
    void keysAreNeverGivenTwice();
    void errorClasses();
    void missingTableIsToldFromOtherFailures_data();
    void missingTableIsToldFromOtherFailures();
    void attachReachesExistingFilesOnly();
    void serverLocations_data();
    void serverLocations();
    void refusedAddressParameters_data();
    void refusedAddressParameters();
    void serverErrorClasses();
    void historyFollowsEveryWrite();
    void guardedUpdateJournalsOnlyWhatTook();
    void refusedHistoryLeavesTheRowAsItWas_data();
    void refusedHistoryLeavesTheRowAsItWas();
    void bulkWritesKeepNoHistory();
    void copiesAndBackFillsWriteThroughTheStore();
    void historyTableComesToOlderDatabases();
    void historyOfAHeldFileIsNoEmptyHistory();
};

void TableStoreTest::initTestCase()
{
    // QSKIP inside initTestCase skips every test function in the class, so the server run without
    // a configured test server reports skips rather than failures.
    if (serverEngine() && Testing::testServer().isEmpty())
        QSKIP(Testing::kNoTestServer);
}

void TableStoreTest::clipping_data()
{
    // clipToField cuts a text to at most max UTF-16 units without splitting a surrogate pair, and
    // max 0 means no limit.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("expected");
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // two UTF-16 units
    QTest::newRow("shorter") << "abc" << 5 << "abc";
    QTest::newRow("exactly the maximum") << "abcde" << 5 << "abcde";
    QTest::newRow("longer") << "abcdefg" << 5 << "abcde";
    QTest::newRow("no limit") << "abcdefg" << 0 << "abcdefg";
    // "abcd" plus the pair is 6 units. Cutting at 5 would fall inside the pair, so the whole pair
    // goes and "abcd" is left.
    QTest::newRow("pair across the end") << "abcd" + clef << 5 << "abcd";
    // "abc", the pair and "x" make 6 units; the first 5 hold "abc" and the whole pair, which are
    // kept.
    QTest::newRow("pair just inside") << "abc" + clef + "x" << 5 << "abc" + clef;
    QTest::newRow("pair alone, too long") << clef << 1 << "";
}

void TableStoreTest::clipping()
{
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, expected);
    QCOMPARE(clipToField(text, max), expected);
}

void TableStoreTest::locations()
{
    // A setting that is a plain path becomes a file location with that path. Locations compare
    // equal by path, so a different path is a different location.
    const Location a = Location::fromSetting(QStringLiteral("/srv/orvane/base.mdb"));
    QCOMPARE(a.kind(), Location::Kind::File);
    QCOMPARE(a.filePath(), QStringLiteral("/srv/orvane/base.mdb"));
    QCOMPARE(a, Location::file(QStringLiteral("/srv/orvane/base.mdb")));
    QVERIFY(a != Location::file(QStringLiteral("/srv/orvane/autre.mdb")));
    // No path is no database, whichever way it is given.
    QVERIFY(Location::fromSetting(QString()).isNull());
    QCOMPARE(Location::file(QString()), Location());
    QCOMPARE(Location().settingText(), QString());
}

void TableStoreTest::insertReadUpdateDelete()
{
    Store store;
    // insert returns the new key, or an empty optional with lastError set.
    const std::optional<qint64> key = store->insert(store.row({{"client", "Martin"}, {"motif", "Panne"}}));
    QVERIFY2(key, qPrintable(store->lastError().text()));
    // read gives one QVariant per table field, in the table's order.
    const std::optional<std::vector<QVariant>> read = store->read(*key);
    QVERIFY(read);
    QCOMPARE(read->size(), returns().fields.size());
    QCOMPARE((*read)[size_t(fieldAt("client"))].toString(), QStringLiteral("Martin"));
    QVERIFY((*read)[size_t(fieldAt("materiel"))].isNull()); // no value stays no value

    // Someone else changes the customer: an update of the reason leaves it.
    QVERIFY(QSqlQuery(store.db()).exec(QStringLiteral("UPDATE orvane2001 SET client='Martin SA'")));
    std::vector<QVariant> values = store.row({{"client", "Martin"}, {"motif", "Ecran"}});
    // changed marks the fields update writes. Only motif is marked, so the stale client text in
    // values must not overwrite the other desk's 'Martin SA'.
    std::vector<bool> changed(values.size());
    changed[size_t(fieldAt("motif"))] = true;
    // update returns the number of rows it changed.
    QCOMPARE(store->update(*key, values, changed), 1);
    QCOMPARE(store.text(*key, "client"), QStringLiteral("Martin SA"));
    QCOMPARE(store.text(*key, "motif"), QStringLiteral("Ecran"));

    // Deleted: gone for read and update, and a second delete is no failure.
    QVERIFY(store->remove(*key));
    // After the delete, read gives an empty optional while lastError stays invalid, so a missing
    // row is told apart from a failed read.
    QVERIFY(!store->read(*key));
    QVERIFY(!store->lastError().isValid());
    // An update of a missing row reports 0 rows rather than -1, the failure value.
    QCOMPARE(store->update(*key, values, changed), 0);
    QVERIFY(store->remove(*key));
    QCOMPARE(store.text(*key, "client"), QStringLiteral("<no row>"));
}

// Another desk holding the file while a store is made (a sheet's query, the
// tool's fill) is no reason to write rows without their search key: the
// customer search would miss them once the file is free again.
void TableStoreTest::storeMadeWhileTheFileIsHeldKeepsTheSearchKey()
{
    if (serverEngine())
        QSKIP("a file held by another desk");
    Store store;
    // late is built inside the scope where the file is held. It must still find the search key
    // column then, so its rows carry the key after the hold ends.
    std::optional<TableStore> late;
    {
        const Testing::HeldFile otherDesk(store.location().filePath());
        late.emplace(store.db(), returns());
    }
    QCOMPARE(late->searchKeyName(), store->searchKeyName());
    const std::optional<qint64> key = late->insert(store.row({{"client", "Müller"}}));
    QVERIFY2(key, qPrintable(late->lastError().text()));
    // The search key column holds the folded form of the client name, as foldForSearch gives it.
    QCOMPARE(store.text(*key, "client_key"), foldForSearch(QStringLiteral("Müller")));
}

void TableStoreTest::updatesOfDifferentFieldsEachWriteTheirOwn()
{
    // Each set of changed fields has its statement: a later update of other
    // fields must not run the statement of an earlier one.
    Store store;
    const qint64 key = *store->insert(store.row({{"client", "Roux"}}));
    // The fifth step repeats the first field set after three others, so each set's statement must
    // be found again by its own fields rather than by the last one used.
    const QList<QStringList> steps{{"motif"}, {"materiel"}, {"motif", "materiel"}, {"client"}, {"motif"}};
    int round = 0;
    for (const QStringList& fields : steps) {
        ++round;
        std::vector<QVariant> values(returns().fields.size());
        std::vector<bool> changed(values.size());
        for (const QString& field : fields) {
            const int at = fieldAt(field.toLatin1().constData());
            // Each value names its field and round, so round 3 writes 'motif 3' and 'materiel 3'.
            values[size_t(at)] = QStringLiteral("%1 %2").arg(field).arg(round);
            changed[size_t(at)] = true;
        }
        QCOMPARE(store->update(key, values, changed), 1);
        for (const QString& field : fields)
            QCOMPARE(store.text(key, field.toLatin1().constData()),
                     QStringLiteral("%1 %2").arg(field).arg(round));
    }
    // The final values trace the last round in which each field was written: client in round 4,
    // materiel in round 3, motif in round 5.
    QCOMPARE(store.text(key, "client"), QStringLiteral("client 4"));
    QCOMPARE(store.text(key, "materiel"), QStringLiteral("materiel 3"));
    QCOMPARE(store.text(key, "motif"), QStringLiteral("motif 5"));
}

void TableStoreTest::keysAreNeverGivenTwice()
{
    Store store;
    const qint64 first = *store->insert(store.row({{"client", "Martin"}}));
    const qint64 last = *store->insert(store.row({{"client", "Dubois"}}));
    // Keys rise with each insert.
    QVERIFY(last > first);
    QVERIFY(store->remove(last));
    // Removing the highest key and inserting again gives a larger key; the freed key is not
    // reused.
    QVERIFY(*store->insert(store.row({{"client", "Girard"}})) > last);
}

void TableStoreTest::errorClasses()
{
    if (serverEngine())
        QSKIP("a file's errors; the server's are in serverErrorClasses");
    Testing::TestEnvironment env;
    // The dialect is looked up from a file location alone, so the file need not exist. The check
    // below shows the store's connection uses the very same dialect object.
    const Dialect& dialect = Dialect::forLocation(Location::file(env.path(QStringLiteral("x.db"))));

    // Not a database: the file is to blame.
    const QString text = env.path(QStringLiteral("text.mdb"));
    {
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Ceci n'est pas une base de données.\n");
    }
    {
        Testing::SideConnection side(Location::file(text));
        QSqlQuery q(side.db());
        // Either the open already fails, or the open succeeds and the first query fails. Whichever
        // error occurs is the one classified, and it must blame the file.
        QVERIFY(!side.isOpen() || !q.exec(QStringLiteral("SELECT * FROM orvane2001")));
        const QSqlError error = side.isOpen() ? q.lastError() : side.db().lastError();
        QCOMPARE(dialect.classify(error), Dialect::ErrorClass::File);
    }

    // A table that is not there is no fault of the file; another desk writing makes it busy.
    Store store;
    QCOMPARE(&Dialect::of(store.db()), &dialect);
    QSqlQuery missing(store.db());
    QVERIFY(!missing.exec(QStringLiteral("SELECT * FROM clients")));
    // A missing table is classed Other, not File, so it is not taken as a damaged file.
    QCOMPARE(dialect.classify(missing.lastError()), Dialect::ErrorClass::Other);
    {
        Testing::SideConnection holder(store.location());
        QVERIFY(holder.isOpen());
        // BEGIN EXCLUSIVE on a second connection locks the file against writes. The store's insert
        // must then fail as Busy, which is no read-only error.
        QVERIFY(QSqlQuery(holder.db()).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(!store->insert(store.row({{"client", "Martin"}})));
        QCOMPARE(dialect.classify(store->lastError()), Dialect::ErrorClass::Busy);
        QVERIFY(!dialect.isReadOnlyError(store->lastError()));
        // Rolling back frees the file for the insert that follows.
        QVERIFY(QSqlQuery(holder.db()).exec(QStringLiteral("ROLLBACK")));
    }
    // Once the file is free the same store writes.
    QVERIFY(store->insert(store.row({{"client", "Martin"}})));
}

// What the import asks of a server before writing it: a table that is not
// there yet is made; any other failure stops the import.
void TableStoreTest::missingTableIsToldFromOtherFailures_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("missingTable");
    // Only the first statement names an absent table; the other two fail for an absent column and
    // for bad syntax.
    QTest::newRow("missing table") << "SELECT COUNT(*) FROM clients" << true;
    QTest::newRow("missing column") << "SELECT COUNT(nulle_part) FROM orvane2001" << false;
    QTest::newRow("syntax") << "SELECT COUNT(*) FROM" << false;
}

void TableStoreTest::missingTableIsToldFromOtherFailures()
{
    QFETCH(QString, statement);
    QFETCH(bool, missingTable);
    Store store;
    QSqlQuery query(store.db());
    QVERIFY(!query.exec(statement));
    // isMissingTable must be true only for an absent table, since that is the only failure the
    // import answers by creating the table.
    QCOMPARE(Dialect::of(store.db()).isMissingTable(query.lastError()), missingTable);
}

void TableStoreTest::attachReachesExistingFilesOnly()
{
    if (serverEngine())
        QSKIP("files only: the import writes files");
    Store store;
    const Dialect& dialect = Dialect::of(store.db());
    // A second file whose name holds what URIs and SQL would misread.
    // (Windows allows no '?' in a file name.)
#ifdef Q_OS_WIN
    const QString odd =
        QFileInfo(store.location().filePath()).absolutePath() + QStringLiteral("/deux l'%23 #b.db");
#else
    const QString odd =
        QFileInfo(store.location().filePath()).absolutePath() + QStringLiteral("/deux l'%23 #b?.db");
#endif
    {
        Testing::SideConnection maker(odd);
        // The second file is created with its own schema before it is attached.
        QVERIFY(maker.isOpen() && createSchema(maker.db(), DatabaseFile::Second));
    }

    QString error;
    const QString missing = odd + QStringLiteral(".absent");
    // Attaching a file that does not exist fails with an error text and leaves no file behind.
    QVERIFY(!dialect.attach(store.db(), Location::file(missing), QStringLiteral("absent"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(missing));

    // The odd name is attached under the schema name 'second'; the check confirms that the name's
    // special characters do not break the attach.
    QVERIFY2(dialect.attach(store.db(), Location::file(odd), QStringLiteral("second"), &error),
             qPrintable(error));
    // A TableStore given a schema name writes to the table of that attached file.
    TableStore rentals(store.db(), *findTable(u"location"), QStringLiteral("second"));
    std::vector<QVariant> values(rentals.table().fields.size());
    // Only the first field is set; all others stay null.
    values[0] = QStringLiteral("Loueur");
    const std::optional<qint64> key = rentals.insert(values);
    QVERIFY2(key, qPrintable(rentals.lastError().text()));
    QCOMPARE(rentals.read(*key)->at(0).toString(), QStringLiteral("Loueur"));
}

void TableStoreTest::serverLocations_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("schema");
    // Each expected parameter list is the row's list followed by the defaults that serverLocations
    // adds.
    QTest::addColumn<QStringList>("parameters"); // beside the defaults
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("usable");
    const QStringList none;
    QTest::newRow("full address") << "postgresql://desk1@db.example:5433/orvane?schema=first&sslmode=require"
                                  << "db.example" << 5433 << "orvane"
                                  << "desk1"
                                  << "first" << QStringList{"sslmode=require"}
                                  << "postgresql://desk1@db.example:5433/orvane?schema=first&sslmode=require"
                                  << true;
    // No port gives 0, and no user or schema gives empty text.
    QTest::newRow("short scheme, defaults") << "postgres://db.example/orvane"
                                            << "db.example" << 0 << "orvane"
                                            << ""
                                            << "" << none << "postgres://db.example/orvane" << true;
    // host, user and port given as query parameters fill the same fields as the address parts do,
    // and a host may be a socket directory.
    QTest::newRow("libpq parameters")
        << "postgresql:///orvane?host=/run/postgresql&user=desk2&port=5434"
        << "/run/postgresql" << 5434 << "orvane"
        << "desk2"
        << "" << none << "postgresql:///orvane?host=/run/postgresql&user=desk2&port=5434" << true;
    // A service entry alone is a server location whose only given parameter is that entry.
    QTest::newRow("service") << "service=orvane"
                             << "" << 0 << ""
                             << ""
                             << "" << QStringList{"service=orvane"} << "service=orvane" << true;
    // Given connect_timeout and application_name are kept and replace their defaults.
    QTest::newRow("own timeout and name")
        << "postgresql://h/d?connect_timeout=2&application_name=desk"
        << "h" << 0 << "d"
        << ""
        << "" << QStringList{"connect_timeout=2", "application_name=desk"}
        << "postgresql://h/d?connect_timeout=2&application_name=desk" << true;
    // A password in the user part is dropped from the shown name and makes the location unusable.
    QTest::newRow("password in the user part") << "postgresql://desk1:s3cr3t@h/d"
                                               << "h" << 0 << "d"
                                               << "desk1"
                                               << "" << none << "postgresql://desk1@h/d" << false;
    // A password parameter is dropped from the shown name and from the parameters, while the other
    // parameters stay.
    QTest::newRow("password parameter")
        << "postgresql://h/d?password=s3cr3t&sslmode=verify-full"
        << "h" << 0 << "d"
        << ""
        << "" << QStringList{"sslmode=verify-full"} << "postgresql://h/d?sslmode=verify-full" << false;
    // libpq's keyword form (pg_dump's --dbname) is no file name, and is never repeated.
    QTest::newRow("keyword form") << "host=h dbname=d user=desk1 password='s3cr3t and more'"
                                  << "" << 0 << ""
                                  << ""
                                  << "" << none << "host=..." << false;
    // Whatever keyword comes first, however a value is escaped or the keywords spelt.
    QTest::newRow("keyword form, another keyword first") << "sslrootcert=/etc/ca.pem host=h password=s3cr3t"
                                                         << "" << 0 << ""
                                                         << ""
                                                         << "" << none << "host=..." << false;
    QTest::newRow("keyword form, escaped space") << "host=h password=s3cr3t\\ more"
                                                 << "" << 0 << ""
                                                 << ""
                                                 << "" << none << "host=..." << false;
    QTest::newRow("keyword form, a password's space unescaped") << "host=h password=s3cr3t more"
                                                                << "" << 0 << ""
                                                                << ""
                                                                << "" << none << "host=..." << false;
    QTest::newRow("keyword form, upper case") << "HOST=h\tPASSWORD='s3cr3t'"
                                              << "" << 0 << ""
                                              << ""
                                              << "" << none << "host=..." << false;
    // A schema name with capitals is parsed but reported as a problem, so the row is not usable.
    QTest::newRow("schema to quote") << "postgresql://h/d?schema=First"
                                     << "h" << 0 << "d"
                                     << ""
                                     << "First" << none << "postgresql://h/d?schema=First" << false;
}

void TableStoreTest::serverLocations()
{
    QFETCH(QString, setting);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, schema);
    QFETCH(QStringList, parameters);
    QFETCH(QString, shown);
    QFETCH(bool, usable);
    const Location location = Location::fromSetting(setting);
    QCOMPARE(location.kind(), Location::Kind::Server);
    QCOMPARE(location.host(), host);
    QCOMPARE(location.port(), port);
    QCOMPARE(location.databaseName(), database);
    QCOMPARE(location.userName(), user);
    QCOMPARE(location.schema(), schema);
    // A stopped server or a dropped link fails within seconds; the server's
    // activity view names the program. Given values win.
    QStringList expected = parameters;
    // The expected list is the row's parameters followed by each default whose keyword appears
    // nowhere in the setting. With connect_timeout=2 given, connect_timeout=5 is left out and the
    // other five defaults follow.
    for (const char* fallback : {"connect_timeout=5", "application_name=orvane", "tcp_user_timeout=5000",
                                 "keepalives_idle=5", "keepalives_interval=2", "keepalives_count=2"})
        if (const QString entry = QLatin1String(fallback); !setting.contains(entry.section(u'=', 0, 0)))
            expected << entry;
    QCOMPARE(location.connectParameters(), expected);
    QCOMPARE(location.displayName(), shown);
    // A location is usable exactly when its problem text is empty.
    QCOMPARE(location.problem().isEmpty(), usable);
    for (const QString& said : {location.displayName(), location.settingText(), location.problem()})
        QVERIFY(!said.contains(QLatin1String("s3cr3t")));
    // The shown form resolves to the same dialect, so it still parses as a server location.
    QCOMPARE(&Dialect::forLocation(location), &Dialect::forLocation(Location::fromSetting(shown)));
    QCOMPARE(Dialect::forLocation(location).driverName(), QStringLiteral("QPSQL"));
    // Everything else is a file path, as before.
    for (const char* path : {"postgresql.mdb", "service.mdb", "/srv/postgres://x", "service=a b",
                             "c:/orvanev3/orvane2001.mdb", "./host=x.mdb", "/srv/host=x password=y.mdb",
                             "copie=2001.mdb", "copie=2001 avant=mars.mdb", "mes bases/orvane 2001.mdb"})
        QCOMPARE(Location::fromSetting(QLatin1String(path)).kind(), Location::Kind::File);
}

void TableStoreTest::refusedAddressParameters_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("named"); // what the refusal names: the parameter, never its value
    QTest::addColumn<bool>("secret");
    QTest::addColumn<QString>("shown");
    // base ends with '&', so each row appends exactly one more parameter.
    const QString base = QStringLiteral("postgresql://desk1@h/d?sslmode=require&");
    const QString kept = QStringLiteral("postgresql://desk1@h/d?sslmode=require");
    QTest::newRow("the client key's password") << base + "sslpassword=s3cr3t"
                                               << "sslpassword" << true << kept;
    QTest::newRow("PASSWORD") << base + "PASSWORD=s3cr3t"
                              << "PASSWORD" << true << kept;
    QTest::newRow("Password") << base + "Password=s3cr3t"
                              << "Password" << true << kept;
    // The name is percent-decoded before it is checked, so the refusal names it as 'password'.
    QTest::newRow("percent-encoded name") << base + "pass%77ord=s3cr3t"
                                          << "password" << true << kept;
    QTest::newRow("a name with passwd") << base + "db_passwd=s3cr3t"
                                        << "db_passwd" << true << kept;
    QTest::newRow("a name with secret") << base + "client_Secret=s3cr3t"
                                        << "client_Secret" << true << kept;
    QTest::newRow("a password first, then kept parameters")
        << "postgresql://h/d?password=s3cr3t&sslmode=require&schema=first"
        << "password" << true << "postgresql://h/d?sslmode=require&schema=first";
    // Anything after '#' is refused as a whole and named 'after #'; it counts as carrying a
    // password only when it holds one.
    QTest::newRow("password in a fragment") << kept + "#password=s3cr3t"
                                            << "after #" << true << kept;
    QTest::newRow("another fragment") << kept + "#s3cr3t"
                                      << "after #" << false << kept;
    // libpq would refuse them too; a misspelt password is still one.
    QTest::newRow("misspelt password") << base + "pasword=s3cr3t"
                                       << "pasword" << false << kept;
    QTest::newRow("a known name in capitals") << base + "SSLMODE=s3cr3t"
                                              << "SSLMODE" << false << kept;
    // An unknown parameter without '=' is refused and dropped, which leaves no query at all.
    QTest::newRow("unknown without a value") << "postgresql://h/d?s3cr3tive"
                                             << "s3cr3tive" << false << "postgresql://h/d";
    // For the keyword form nothing particular is named; an empty string is contained in any text,
    // so the contains check always holds.
    QTest::newRow("keyword form, the client key's password") << "host=h sslpassword=s3cr3t more"
                                                             << "" << true << "host=...";
}

void TableStoreTest::refusedAddressParameters()
{
    QFETCH(QString, setting);
    QFETCH(QString, named);
    QFETCH(bool, secret);
    QFETCH(QString, shown);
    const Location location = Location::fromSetting(setting);
    QCOMPARE(location.kind(), Location::Kind::Server);
    QVERIFY(!location.problem().isEmpty());
    QVERIFY2(location.problem().contains(named), qPrintable(location.problem()));
    QCOMPARE(location.carriesPassword(), secret);
    QCOMPARE(location.displayName(), shown);
    // settingText gives the same text as displayName, so the refused parts are kept in neither.
    QCOMPARE(location.settingText(), shown);
    // A name may be shown (the refusal names it), a value never.
    for (const QString& said : {location.displayName(), location.settingText(), location.problem(),
                                location.connectParameters().join(u' ')})
        QVERIFY2(!said.contains(QLatin1String("=s3cr3t")) && !said.contains(QLatin1String("#s3cr3t")),
                 qPrintable(said));
}

void TableStoreTest::serverErrorClasses()
{
    if (!serverEngine())
        QSKIP("the server's errors");
    Store store;
    const Dialect& dialect = Dialect::of(store.db());
    QCOMPARE(dialect.driverName(), QStringLiteral("QPSQL"));
    QSqlQuery missing(store.db());
    QVERIFY(!missing.exec(QStringLiteral("SELECT * FROM clients")));
    QCOMPARE(dialect.classify(missing.lastError()), Dialect::ErrorClass::Other);

    // Another desk holds the table: busy once the lock wait (50 ms here) is over.
    Testing::onServer(store.location().settingText(), [&](QSqlDatabase& holder) {
        QVERIFY(holder.transaction());
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("LOCK TABLE orvane2001 IN ACCESS EXCLUSIVE MODE")));
        QVERIFY(!store->insert(store.row({{"client", "Martin"}})));
        QCOMPARE(dialect.classify(store->lastError()), Dialect::ErrorClass::Busy);
        // Rolling back releases the lock so the next insert succeeds.
        QVERIFY(holder.rollback());
    });
    QVERIFY(store->insert(store.row({{"client", "Martin"}})));

    // A read-only session refuses for good; a connection the server ended is lost.
    QVERIFY(QSqlQuery(store.db()).exec(QStringLiteral("SET default_transaction_read_only = on")));
    QVERIFY(!store->insert(store.row({{"client", "Dubois"}})));
    QVERIFY(dialect.isReadOnlyError(store->lastError()));
    // The session ends whatever the statement itself reports.
    QSqlQuery(store.db()).exec(QStringLiteral("SELECT pg_terminate_backend(pg_backend_pid())"));
    // After the session ends, a read fails and its error is classed Lost rather than Busy or
    // Other.
    QVERIFY(!store->read(1));
    QCOMPARE(dialect.classify(store->lastError()), Dialect::ErrorClass::Lost);
}

void TableStoreTest::historyFollowsEveryWrite()
{
    Store store;
    // keepHistory takes the user and the workstation that every following write records.
    store->keepHistory({QStringLiteral("Alice"), QStringLiteral("alice@poste1")});
    // start is taken one millisecond early so that a write within the same millisecond still falls
    // after it.
    const QDateTime start = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const std::optional<qint64> key =
        store->insert(store.row({{"client", "Dupont"}, {"motif", "Panne"}, {"materiel", "Acme"}}));
    QVERIFY2(key, qPrintable(store->lastError().text()));
    std::vector<QVariant> edited =
        store.row({{"client", "Dupont"}, {"motif", "Écran noir"}, {"materiel", ""}});
    // materiel is set to a null QVariant rather than empty text, so the history records <null> as
    // its after value.
    edited[size_t(fieldAt("materiel"))] = QVariant();
    std::vector<bool> changed(returns().fields.size());
    changed[size_t(fieldAt("motif"))] = changed[size_t(fieldAt("materiel"))] = true;
    // The expected old values match the stored row, so the guarded update writes and reports 1.
    QCOMPARE(store->updateIfUnchanged(
                 *key, edited, store.row({{"client", "Dupont"}, {"motif", "Panne"}, {"materiel", "Acme"}}),
                 changed),
             1);
    QVERIFY(store->remove(*key));
    // Newest first; fields in the table's order within one write. The deleted
    // record keeps its history, and its last values are in its deletion.
    QCOMPARE(
        historyRows(store.db(), *key),
        (QStringList{"suppression|client|Dupont|<null>|Alice", "suppression|motif|Écran noir|<null>|Alice",
                     "modification|materiel|Acme|<null>|Alice", "modification|motif|Panne|Écran noir|Alice",
                     "création|client|<null>|Dupont|Alice", "création|materiel|<null>|Acme|Alice",
                     "création|motif|<null>|Panne|Alice"}));
    const std::optional<std::vector<HistoryEntry>> entries = readHistory(store.db(), returns(), *key);
    // Seven entries: three from creation, two from the change, and two from deletion, since
    // materiel was already null by then and is not journaled.
    QVERIFY(entries && entries->size() == 7);
    QCOMPARE(entries->front().action, HistoryAction::Deleted);
    QCOMPARE(entries->front().workstation, QStringLiteral("alice@poste1"));
    // The entry's time lies between start and now and comes back in UTC.
    QVERIFY(entries->front().when >= start && entries->front().when <= QDateTime::currentDateTimeUtc());
    QCOMPARE(entries->front().when.timeSpec(), Qt::UTC);
    // A record added blank and deleted still shows both.
    const std::optional<qint64> blank = store->insert(store.row({}));
    QVERIFY(blank && store->remove(*blank));
    QCOMPARE(historyRows(store.db(), *blank),
             (QStringList{"suppression||<null>|<null>|Alice", "création||<null>|<null>|Alice"}));
    // deletedRecords lists newest first, so the blank record comes before the earlier one; its
    // name is empty, while the other's is its client value.
    const std::optional<std::vector<DeletedRecord>> deleted = deletedRecords(store.db(), returns());
    QVERIFY(deleted && deleted->size() == 2);
    QCOMPARE((*deleted)[0].record, *blank);
    QCOMPARE((*deleted)[0].name, QString());
    QCOMPARE((*deleted)[1].record, *key);
    QCOMPARE((*deleted)[1].name, QStringLiteral("Dupont"));
}

void TableStoreTest::guardedUpdateJournalsOnlyWhatTook()
{
    Store store;
    // This history has a user but no workstation.
    store->keepHistory({QStringLiteral("Bruno"), {}});
    const std::vector<QVariant> read = store.row({{"client", "Martin"}, {"motif", "Bruit"}});
    const std::optional<qint64> key = store->insert(read);
    QVERIFY(key);
    // Another desk, which keeps its own history, changes the reason first.
    QVERIFY(QSqlQuery(store.db())
                .exec(QStringLiteral("UPDATE orvane2001 SET motif = 'Fumée' WHERE id = %1").arg(*key)));
    std::vector<bool> changed(returns().fields.size());
    changed[size_t(fieldAt("client"))] = changed[size_t(fieldAt("motif"))] = true;
    // Each changed field is compared with the value read. client still matches and is written,
    // while motif was changed by the other desk and is left; the row still counts as 1.
    QCOMPARE(store->updateIfUnchanged(*key, store.row({{"client", "Martin SA"}, {"motif", "Odeur"}}), read,
                                      changed),
             1);
    QCOMPARE(store.text(*key, "motif"), QStringLiteral("Fumée"));
    QCOMPARE(historyRows(store.db(), *key).first(),
             QStringLiteral("modification|client|Martin|Martin SA|Bruno"));
    // Three rows in all: two from creation (client and motif) and the one modification of client.
    QCOMPARE(historyRows(store.db(), *key).size(), 3);
    // A record deleted meanwhile: nothing written, nothing journaled.
    QVERIFY(QSqlQuery(store.db()).exec(QStringLiteral("DELETE FROM orvane2001 WHERE id = %1").arg(*key)));
    // Both updates of the deleted row return 0, and remove still returns true, yet no history row
    // is added, so there are still 3.
    QCOMPARE(store->updateIfUnchanged(*key, store.row({{"client", "X"}}), read, changed), 0);
    QCOMPARE(store->update(*key, store.row({{"client", "X"}}), changed), 0);
    QVERIFY(store->remove(*key));
    QCOMPARE(historyRows(store.db(), *key).size(), 3);
}

void TableStoreTest::refusedHistoryLeavesTheRowAsItWas_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("insert") << "insert";
    QTest::newRow("update") << "update";
    QTest::newRow("guarded update") << "guarded";
    QTest::newRow("delete") << "delete";
}

void TableStoreTest::refusedHistoryLeavesTheRowAsItWas()
{
    QFETCH(QString, write);
    Store store;
    const std::vector<QVariant> read = store.row({{"client", "Leroy"}, {"motif", "Chute"}});
    const std::optional<qint64> key = store->insert(read);
    QVERIFY(key);
    // The engine itself refuses every history row from now on.
    QSqlQuery side(store.db());
    // The server needs a trigger function that raises, while the file engine raises within the
    // trigger itself; either way every history insert fails.
    if (serverEngine()) {
        QVERIFY(side.exec(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                         "$$BEGIN RAISE EXCEPTION 'historique refusé'; END$$")));
        QVERIFY(side.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON historique "
                                         "FOR EACH ROW EXECUTE FUNCTION refuse()")));
    } else {
        QVERIFY(side.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON historique "
                                         "BEGIN SELECT RAISE(ABORT, 'historique refusé'); END")));
    }
    // History starts only now, so the first insert above left no history rows.
    store->keepHistory({QStringLiteral("Chloé"), {}});
    std::vector<bool> changed(returns().fields.size());
    changed[size_t(fieldAt("motif"))] = true;
    const std::vector<QVariant> edited = store.row({{"client", "Leroy"}, {"motif", "Écran"}});
    bool failed = false;
    if (write == QLatin1String("insert"))
        failed = !store->insert(edited);
    else if (write == QLatin1String("update"))
        failed = store->update(*key, edited, changed) == -1;
    else if (write == QLatin1String("guarded"))
        failed = store->updateIfUnchanged(*key, edited, read, changed) == -1;
    else
        failed = !store->remove(*key);
    QVERIFY(failed);
    // The failing write's error carries the trigger's message.
    QVERIFY(store->lastError().text().contains(QStringLiteral("historique refusé")));
    QSqlQuery count(QStringLiteral("SELECT COUNT(*) FROM orvane2001"), store.db());
    QVERIFY(count.next());
    // The write was rolled back with its history: still one row, motif unchanged, and no history
    // rows.
    QCOMPARE(count.value(0).toInt(), 1);
    QCOMPARE(store.text(*key, "motif"), QStringLiteral("Chute"));
    QVERIFY(historyRows(store.db(), *key).isEmpty());
    // The connection is usable afterwards: the transaction was ended.
    QVERIFY(side.exec(QStringLiteral("DROP TRIGGER refuse") +
                      (serverEngine() ? QStringLiteral(" ON historique") : QString())));
    QCOMPARE(store->update(*key, edited, changed), 1);
    // Only this update appears in the history, since the first insert was made before keepHistory.
    QCOMPARE(historyRows(store.db(), *key), (QStringList{"modification|motif|Chute|Écran|Chloé"}));
}

void TableStoreTest::bulkWritesKeepNoHistory()
{
    // Import, fill and copy write through stores that keep no history.
    Store store;
    const std::optional<qint64> key = store->insert(store.row({{"client", "Bulk"}}));
    QVERIFY(key && store->remove(*key));
    // No keepHistory call was made, so the store keeps none and the insert and delete leave no
    // rows.
    QVERIFY(!store->keepsHistory());
    QVERIFY(historyRows(store.db(), *key).isEmpty());
}

// The copy between databases and the search key's back-fill write through the
// store too: rows with their keys, folded names, history lines as they were.
void TableStoreTest::copiesAndBackFillsWriteThroughTheStore()
{
    Store store;
    // insertKeyed writes the row under the given key instead of a new one, and fills the search
    // key from the client name.
    QVERIFY2(store->insertKeyed(4242, store.row({{"client", "Émile"}, {"motif", "Bruit"}})),
             qPrintable(store->lastError().text()));
    QCOMPARE(store.text(4242, "client"), QStringLiteral("Émile"));
    // Folding lowercases the name and drops its accent.
    QCOMPARE(store.text(4242, "client_key"), QStringLiteral("emile"));
    // A key taken already is refused, and said.
    QVERIFY(!store->insertKeyed(4242, store.row({{"client", "Autre"}})));
    QVERIFY(store->lastError().isValid());
    QCOMPARE(store.text(4242, "client"), QStringLiteral("Émile"));
    // The next row the store adds comes after the copied key, once the dialect says so.
    QString why;
    // keysCopied brings the engine's key counter past the copied keys, so the next insert gives a
    // key above 4242.
    QVERIFY2(Dialect::of(store.db()).keysCopied(store.db(), QStringLiteral("orvane2001"), &why),
             qPrintable(why));
    const qint64 next = store->insert(store.row({{"client", "Neuf"}})).value_or(0);
    QVERIFY(next > 4242);

    // A row an older program wrote without its key gets it, its field untouched.
    QVERIFY(QSqlQuery(store.db())
                .exec(QStringLiteral("UPDATE orvane2001 SET client_key = NULL WHERE id = 4242")));
    // A key a desk wrote meanwhile is newer than the value the fill read: kept.
    const std::pair<qint64, QString> keys[] = {{4242, QStringLiteral("Émile")},
                                               {next, QStringLiteral("Vieux")}};
    QVERIFY2(store->writeSearchKeys(keys), qPrintable(store->lastError().text()));
    QCOMPARE(store.text(4242, "client_key"), QStringLiteral("emile"));
    QCOMPARE(store.text(4242, "client"), QStringLiteral("Émile"));
    QCOMPARE(store.text(next, "client_key"), QStringLiteral("neuf"));

    // A history line copied keeps its author and time.
    const HistoryLine line{QStringLiteral("orvane2001"),
                           4242,
                           historyActionToken(HistoryAction::Changed),
                           QStringLiteral("motif"),
                           QStringLiteral("Avant"),
                           QVariant(),
                           QStringLiteral("Agnès"),
                           QStringLiteral("a@p1"),
                           QStringLiteral("2026-12-01T10:00:00.000Z")};
    QVERIFY2(store->writeHistoryLine(line), qPrintable(store->lastError().text()));
    QCOMPARE(historyRows(store.db(), 4242), (QStringList{"modification|motif|Avant|<null>|Agnès"}));
    const std::optional<std::vector<HistoryEntry>> entries = readHistory(store.db(), returns(), 4242);
    QVERIFY(entries && entries->size() == 1);
    // The stored time is read back as the same instant in UTC.
    QCOMPARE(entries->front().when, QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC));
    QCOMPARE(entries->front().workstation, QStringLiteral("a@p1"));
}

void TableStoreTest::historyTableComesToOlderDatabases()
{
    Store store;
    // Dropping the history table makes the database look like one made before history existed.
    QVERIFY(QSqlQuery(store.db()).exec(QStringLiteral("DROP TABLE historique")));
    // readHistory without the table gives an empty list, not a failure; a failure would make
    // value_or give one default entry, so size 1.
    QCOMPARE(readHistory(store.db(), returns(), 1).value_or(std::vector<HistoryEntry>{{}}).size(), size_t(0));
    QString why;
    QVERIFY2(ensureHistoryTable(store.db(), &why), qPrintable(why));
    QVERIFY2(ensureHistoryTable(store.db(), &why), qPrintable(why)); // once made, left as it is
    store->keepHistory({QStringLiteral("Denis"), {}});
    const std::optional<qint64> key = store->insert(store.row({{"client", "Petit"}}));
    QVERIFY(key);
    // The new table records the next insert like any other.
    QCOMPARE(historyRows(store.db(), *key), (QStringList{"création|client|<null>|Petit|Denis"}));
}

// The history window reads through a connection of its own: a file another
// desk holds is a failure to say, not a record without history.
void TableStoreTest::historyOfAHeldFileIsNoEmptyHistory()
{
    if (serverEngine())
        QSKIP("a file held by another desk");
    Store store;
    store->keepHistory({QStringLiteral("Denis"), {}});
    const std::optional<qint64> key = store->insert(store.row({{"client", "Petit"}}));
    QVERIFY(key);
    const Testing::HeldFile otherDesk(store.location().filePath());
    // A separate reader with a 50 ms lock wait stands in for the history window's own connection.
    Testing::SideConnection reader(store.location(), 50);
    QVERIFY(reader.isOpen());
    QString error;
    // Reading history fails with an error text instead of giving an empty history.
    QVERIFY(!readHistory(reader.db(), returns(), *key, &error));
    QVERIFY(!error.isEmpty());
    // The list of deleted records (here with a limit of 10) also fails, rather than reporting
    // none.
    QVERIFY(!deletedRecords(reader.db(), returns(), 10, &error));
}

ORVANE_TEST_MAIN(TableStoreTest)
#include "tst_tablestore.moc"
