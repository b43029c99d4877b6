/*
 * Creates the tables of a register database, either as a new file or inside an existing server
 * database, optionally filled with demo records, and checks a location before it is stored. Every
 * database task runs through withConnection, which opens a connection under a given name, bounds
 * how long it waits on a silent server, and closes and removes that connection before returning.
 * createDatabase chooses between building in place on a server and first claiming a new file; both
 * paths end in makeTables, which creates the schema and then inserts the demo records in one
 * transaction. Throughout, an empty text means success and any other text is the reason for
 * failure.
 */
#include "data/store/DatabaseSetup.h"

#include "data/engines/Deadline.h"
#include "data/engines/Dialect.h"
#include "data/registers/DemoData.h"
#include "data/store/Schema.h"
#include "data/store/TableStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace Orvane {

QString withConnection(const Location& location, const QString& name,
                       const std::function<QString(QSqlDatabase&)>& work)
{
    QString error;
    {
        // The handle lives in its own block so that it is destroyed before removeDatabase runs; Qt
        // treats a connection whose handle still exists as in use.
        QSqlDatabase db = Dialect::forLocation(location).addExisting(name, location);
        {
            // The deadline is scoped inside so that it ends before close. When it has expired, the
            // engine's text is kept after the timeout message: with kServerSilence at 30, the
            // result reads "no answer from the server for 30 s, the link was cut: " followed by
            // that text.
            StatementDeadline deadline(db, kServerSilence);
            // work runs only on a connection that opened; otherwise the driver's open error is the
            // result.
            error = db.open() ? work(db) : db.lastError().text();
            if (deadline.expired())
                error = QStringLiteral("no answer from the server for %1 s, the link was cut: %2")
                            .arg(kServerSilence.count())
                            .arg(error);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

// recordAt refills the same list for each index from 0 to count-1, so it must clear the list
// first, as makeTables does. The first failed insert stops the loop and returns the store's error;
// rows already inserted are left to the caller's transaction.
QString insertRecords(QSqlDatabase& db, const TableDef& table, qint64 count,
                      const std::function<void(qint64, QVariantList&)>& recordAt)
{
    TableStore store(db, table);
    QVariantList values;
    for (qint64 i = 0; i < count; ++i) {
        recordAt(i, values);
        // The span views the list's own storage for this one insert.
        if (!store.insert(std::span<const QVariant>(values.constData(), size_t(values.size()))))
            return store.lastError().text();
    }
    return {};
}

namespace {

// Makes the tables of `file` on the open, empty database `db`; with `demo`,
// fills each table with its demo records.
QString makeTables(QSqlDatabase& db, DatabaseFile file, bool demo)
{
    QString failure;
    // createSchema may fail without giving a reason, so a generic text stands in for it.
    if (!createSchema(db, file, &failure))
        return failure.isEmpty() ? QStringLiteral("cannot create the tables") : failure;
    if (!demo)
        return QString();
    // All demo inserts for this file share one transaction, so a failure in any table rolls back
    // the records of every table.
    db.transaction();
    for (const TableDef& table : registerTables()) {
        // registerTables lists the registers of every database file; only the tables belonging to
        // `file` are filled.
        if (table.file != file)
            continue;
        const std::vector<DemoRecord> records = demoRecords(table);
        failure = insertRecords(db, table, qint64(records.size()), [&](qint64 i, QVariantList& values) {
            values.clear();
            for (const FieldDef& f : table.fields)
                values << records[size_t(i)].value(QLatin1String(f.name));
        });
        if (!failure.isEmpty()) {
            db.rollback();
            return failure;
        }
    }
    return db.commit() ? QString() : db.lastError().text();
}

// Makes the tables of `file` in the existing server database at `location`
// (in its schema, made when missing); tables there already are never touched.
QString createInPlace(const Location& location, DatabaseFile file, bool demo)
{
    // A location that reports a problem is refused before any connection is tried.
    if (const QString problem = location.problem(); !problem.isEmpty())
        return problem;
    return withConnection(location, QStringLiteral("orvane-db-create"),
                          [&](QSqlDatabase& db) { return makeTables(db, file, demo); });
}

// Why the registers of `file` cannot be read on `db`; empty when they can.
QString registersUnreadable(QSqlDatabase& db, DatabaseFile file)
{
    for (const TableDef& table : registerTables()) {
        if (table.file != file)
            continue;
        QSqlQuery probe(db);
        // The driver escapes the name, so its quoting matches the engine. LIMIT 0 reads no rows
        // but still needs the table to exist and the login to hold its SELECT grant.
        const QString name = db.driver()->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName);
        // Only the first line of the engine's text is kept, so a multi-line server message is
        // reduced to its headline.
        if (!probe.exec(QStringLiteral("SELECT id FROM %1 LIMIT 0").arg(name)))
            return QStringLiteral("the table %1 cannot be read: %2 (is the schema right, and may this login "
                                  "use the schema and read its tables?)")
                .arg(QLatin1String(table.name),
                     probe.lastError().databaseText().section(QLatin1Char('\n'), 0, 0));
    }
    return {};
}

} // namespace

QString createDatabase(const QString& target, DatabaseFile file, bool demo)
{
    // Engines that do not make a new database as a file get their tables in the existing database
    // that `target` names; for every other engine, `target` is taken as a file path.
    if (const Location location = Location::fromSetting(target);
        !Dialect::forLocation(location).makesNewDatabaseAsFile())
        return createInPlace(location, file, demo);
    const QString& path = target;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("the folder %1 does not exist").arg(folder);
    // The name is claimed in one step before the engine opens it: a file that
    // is there already, or appears meanwhile, is never opened, and a failure
    // removes only the file this run made.
    QFile claim(path);
    if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // exists follows links, so a link whose target is missing is also reported as already
        // there. Any other open failure returns Qt's reason.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            return QStringLiteral("%1 already exists; it is left as it is").arg(path);
        return claim.errorString();
    }
    // Closed at once: only the empty file is needed, and the engine opens it again by its path.
    claim.close();
    const Location location = Location::file(path);
    QString error = withConnection(location, QStringLiteral("orvane-db-create"),
                                   [&](QSqlDatabase& db) { return makeTables(db, file, demo); });
    if (!error.isEmpty()) {
        // Removes only the file this run claimed, since the claim succeeded before anything was
        // written.
        Dialect::forLocation(location).removeAbandoned(location);
        // An error made only of spaces is replaced with a readable message.
        if (error.trimmed().isEmpty())
            error = QStringLiteral("cannot write the file");
    }
    return error;
}

UseRefusal refusalToUse(const Location& location)
{
    // The checks run in this order, so a location that carries a password reports Password even
    // when it also has a problem or is missing.
    if (location.carriesPassword())
        return UseRefusal::Password;
    if (!location.problem().isEmpty())
        return UseRefusal::Unusable;
    if (!Dialect::forLocation(location).identity(location))
        return UseRefusal::Missing;
    return UseRefusal::None;
}

QString unreachableRegisters(const Location& location, DatabaseFile file, bool* connected)
{
    *connected = false;
    return withConnection(location, QStringLiteral("orvane-db-use"), [&](QSqlDatabase& db) {
        *connected = true;
        return registersUnreadable(db, file);
    });
}

} // namespace Orvane
