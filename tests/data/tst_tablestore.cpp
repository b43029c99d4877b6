#include "TestEnvironment.h"
#include "data/Dialect.h"
#include "data/Location.h"
#include "data/Schema.h"
#include "data/TableStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace Orvane;

Q_DECLARE_METATYPE(Orvane::Dialect::ErrorClass)

namespace {

const TableDef& returns()
{
    return *findTable(u"orvane2001");
}

int fieldAt(const char* name)
{
    const FieldDef* field = returns().field(QString::fromLatin1(name));
    return int(field - returns().fields.data());
}

// A first database file, open through the dialect as the program opens it,
// with a store on the returns table and a side door of plain SQL.
class Store {
public:
    Store()
        : m_location(Location::file(m_env.path(QStringLiteral("first.db"))))
    {
        {
            QSqlDatabase maker =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
            maker.setDatabaseName(m_location.filePath());
            if (!maker.open() || !createSchema(maker, DatabaseFile::First))
                qFatal("cannot make the test database");
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
        m_db = Dialect::forLocation(m_location).addExisting(QStringLiteral("store"), m_location, 50);
        if (!m_db.open())
            qFatal("cannot open the test database");
        m_store.emplace(m_db, returns());
    }
    ~Store()
    {
        m_store.reset();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("store"));
    }

    TableStore& operator*() { return *m_store; }
    TableStore* operator->() { return &*m_store; }
    QSqlDatabase& db() { return m_db; }
    const Location& location() const { return m_location; }

    // A row with `values` at the fields named.
    std::vector<QVariant> row(std::initializer_list<std::pair<const char*, QString>> values) const
    {
        std::vector<QVariant> all(returns().fields.size());
        for (const auto& [field, value] : values)
            all[size_t(fieldAt(field))] = value;
        return all;
    }
    QString text(qint64 key, const char* field)
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT %1 FROM orvane2001 WHERE id = ?").arg(QLatin1String(field)));
        q.addBindValue(key);
        return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    }

private:
    Testing::TestEnvironment m_env;
    Location m_location;
    QSqlDatabase m_db;
    std::optional<TableStore> m_store;
};

} // namespace

class TableStoreTest : public QObject {
    Q_OBJECT
private slots:
    void clipping_data();
    void clipping();
    void locations();
    void insertReadUpdateDelete();
    void updatesOfDifferentFieldsEachWriteTheirOwn();
    void keysAreNeverGivenTwice();
    void errorClasses();
    void attachReachesExistingFilesOnly();
};

void TableStoreTest::clipping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("expected");
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // two UTF-16 units
    QTest::newRow("shorter") << "abc" << 5 << "abc";
    QTest::newRow("exactly the maximum") << "abcde" << 5 << "abcde";
    QTest::newRow("longer") << "abcdefg" << 5 << "abcde";
    QTest::newRow("no limit") << "abcdefg" << 0 << "abcdefg";
    QTest::newRow("pair across the end") << "abcd" + clef << 5 << "abcd";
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
    const std::optional<qint64> key = store->insert(store.row({{"client", "Martin"}, {"motif", "Panne"}}));
    QVERIFY2(key, qPrintable(store->lastError().text()));
    const std::optional<std::vector<QVariant>> read = store->read(*key);
    QVERIFY(read);
    QCOMPARE(read->size(), returns().fields.size());
    QCOMPARE((*read)[size_t(fieldAt("client"))].toString(), QStringLiteral("Martin"));
    QVERIFY((*read)[size_t(fieldAt("materiel"))].isNull()); // no value stays no value

    // Someone else changes the customer: an update of the reason leaves it.
    QVERIFY(QSqlQuery(store.db()).exec(QStringLiteral("UPDATE orvane2001 SET client='Martin SA'")));
    std::vector<QVariant> values = store.row({{"client", "Martin"}, {"motif", "Ecran"}});
    std::vector<bool> changed(values.size());
    changed[size_t(fieldAt("motif"))] = true;
    QCOMPARE(store->update(*key, values, changed), 1);
    QCOMPARE(store.text(*key, "client"), QStringLiteral("Martin SA"));
    QCOMPARE(store.text(*key, "motif"), QStringLiteral("Ecran"));

    // Deleted: gone for read and update, and a second delete is no failure.
    QVERIFY(store->remove(*key));
    QVERIFY(!store->read(*key));
    QVERIFY(!store->lastError().isValid());
    QCOMPARE(store->update(*key, values, changed), 0);
    QVERIFY(store->remove(*key));
    QCOMPARE(store.text(*key, "client"), QStringLiteral("<no row>"));
}

void TableStoreTest::updatesOfDifferentFieldsEachWriteTheirOwn()
{
    // Each set of changed fields has its statement: a later update of other
    // fields must not run the statement of an earlier one.
    Store store;
    const qint64 key = *store->insert(store.row({{"client", "Roux"}}));
    const QList<QStringList> steps{{"motif"}, {"materiel"}, {"motif", "materiel"}, {"client"}, {"motif"}};
    int round = 0;
    for (const QStringList& fields : steps) {
        ++round;
        std::vector<QVariant> values(returns().fields.size());
        std::vector<bool> changed(values.size());
        for (const QString& field : fields) {
            const int at = fieldAt(field.toLatin1().constData());
            values[size_t(at)] = QStringLiteral("%1 %2").arg(field).arg(round);
            changed[size_t(at)] = true;
        }
        QCOMPARE(store->update(key, values, changed), 1);
        for (const QString& field : fields)
            QCOMPARE(store.text(key, field.toLatin1().constData()),
                     QStringLiteral("%1 %2").arg(field).arg(round));
    }
    QCOMPARE(store.text(key, "client"), QStringLiteral("client 4"));
    QCOMPARE(store.text(key, "materiel"), QStringLiteral("materiel 3"));
    QCOMPARE(store.text(key, "motif"), QStringLiteral("motif 5"));
}

void TableStoreTest::keysAreNeverGivenTwice()
{
    Store store;
    const qint64 first = *store->insert(store.row({{"client", "Martin"}}));
    const qint64 last = *store->insert(store.row({{"client", "Dubois"}}));
    QVERIFY(last > first);
    QVERIFY(store->remove(last));
    QVERIFY(*store->insert(store.row({{"client", "Girard"}})) > last);
}

void TableStoreTest::errorClasses()
{
    Testing::TestEnvironment env;
    const Dialect& dialect = Dialect::forLocation(Location::file(env.path(QStringLiteral("x.db"))));

    // Not a database: the file is to blame.
    const QString text = env.path(QStringLiteral("text.mdb"));
    {
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Ceci n'est pas une base de données.\n");
    }
    {
        QSqlDatabase db = dialect.addExisting(QStringLiteral("text"), Location::file(text));
        QSqlQuery q(db);
        QVERIFY(!db.open() || !q.exec(QStringLiteral("SELECT * FROM orvane2001")));
        const QSqlError error = db.isOpen() ? q.lastError() : db.lastError();
        QCOMPARE(dialect.classify(error), Dialect::ErrorClass::File);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("text"));

    // A table that is not there is no fault of the file; another desk writing makes it busy.
    Store store;
    QCOMPARE(&Dialect::of(store.db()), &dialect);
    QSqlQuery missing(store.db());
    QVERIFY(!missing.exec(QStringLiteral("SELECT * FROM clients")));
    QCOMPARE(dialect.classify(missing.lastError()), Dialect::ErrorClass::Other);
    {
        QSqlDatabase holder = dialect.addExisting(QStringLiteral("holder"), store.location());
        QVERIFY(holder.open());
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(!store->insert(store.row({{"client", "Martin"}})));
        QCOMPARE(dialect.classify(store->lastError()), Dialect::ErrorClass::Busy);
        QVERIFY(!dialect.isReadOnlyError(store->lastError()));
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // Once the file is free the same store writes.
    QVERIFY(store->insert(store.row({{"client", "Martin"}})));
}

void TableStoreTest::attachReachesExistingFilesOnly()
{
    Store store;
    const Dialect& dialect = Dialect::of(store.db());
    // A second file whose name holds what URIs and SQL would misread.
    const QString odd =
        QFileInfo(store.location().filePath()).absolutePath() + QStringLiteral("/deux l'%23 #b?.db");
    {
        QSqlDatabase maker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("second"));
        maker.setDatabaseName(odd);
        QVERIFY(maker.open() && createSchema(maker, DatabaseFile::Second));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("second"));

    QString error;
    const QString missing = odd + QStringLiteral(".absent");
    QVERIFY(!dialect.attach(store.db(), Location::file(missing), QStringLiteral("absent"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(missing));

    QVERIFY2(dialect.attach(store.db(), Location::file(odd), QStringLiteral("second"), &error),
             qPrintable(error));
    TableStore rentals(store.db(), *findTable(u"location"), QStringLiteral("second"));
    std::vector<QVariant> values(rentals.table().fields.size());
    values[0] = QStringLiteral("Loueur");
    const std::optional<qint64> key = rentals.insert(values);
    QVERIFY2(key, qPrintable(rentals.lastError().text()));
    QCOMPARE(rentals.read(*key)->at(0).toString(), QStringLiteral("Loueur"));
}

QTEST_MAIN(TableStoreTest)
#include "tst_tablestore.moc"
