#include "data/store/History.h"

#include "data/engines/Dialect.h"
#include "data/registers/RegisterTables.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace Orvane {

namespace {

Q_LOGGING_CATEGORY(lcHistory, "orvane.records")

QString historyTableName(const QSqlDatabase& db)
{
    return db.driver()->escapeIdentifier(QLatin1String(kHistoryTable), QSqlDriver::TableName);
}

QDateTime storedTime(const QVariant& value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC();
}

// Whether `db` has the history table; none when the probe failed for another
// reason than its absence (a file another desk holds, a login without its
// grant, a dropped link), said in `error`.
std::optional<bool> probeHistoryTable(const QSqlDatabase& db, QString* error)
{
    QSqlError failure;
    const Dialect& dialect = Dialect::of(db);
    if (dialect.accepts(db, QStringLiteral("SELECT id FROM %1 LIMIT 0").arg(historyTableName(db)), &failure))
        return true;
    if (dialect.classify(failure) == Dialect::ErrorClass::Other)
        return false;
    if (error)
        *error = failure.text();
    return std::nullopt;
}

} // namespace

bool hasHistoryTable(const QSqlDatabase& db)
{
    return probeHistoryTable(db, nullptr).value_or(false);
}

QStringList historyStatements(const Dialect& dialect)
{
    const QString table = QLatin1String(kHistoryTable);
    // Made where missing only: both databases' registers may share one schema
    // on a server (orvane-db demo), and with it one history.
    return QStringList{
               QStringLiteral(
                   "CREATE TABLE IF NOT EXISTS \"%1\" (%2, \"registre\" TEXT NOT NULL, \"fiche\" BIGINT NOT "
                   "NULL, "
                   "\"action\" TEXT NOT NULL, \"champ\" TEXT NOT NULL, \"ancien\" TEXT, \"nouveau\" TEXT, "
                   "\"utilisateur\" TEXT, \"poste\" TEXT, \"moment\" TEXT NOT NULL)")
                   .arg(table, dialect.keyColumnDefinition(QLatin1String(kIdColumn))),
               // A record's history, newest first; a register's deletions, in an
               // index that only deletions write (every save adds lines, each line
               // costs its indexes, and many desks add them at once).
               QStringLiteral(
                   "CREATE INDEX IF NOT EXISTS \"%1_fiche\" ON \"%1\" (\"registre\", \"fiche\", id)")
                   .arg(table),
               QStringLiteral(
                   "CREATE INDEX IF NOT EXISTS \"%1_suppressions\" ON \"%1\" (\"registre\", \"fiche\") "
                   "WHERE \"action\" = '%2'")
                   .arg(table, historyActionToken(HistoryAction::Deleted)),
           } +
           dialect.historyExtras(table);
}

// A history table made before the engine's extras (a server's login column)
// gets them where this login may add them; where it may not, lines are still
// written, without them, and the log says so.
static void completeHistoryTable(QSqlDatabase& db)
{
    const Dialect& dialect = Dialect::of(db);
    const QString table = QLatin1String(kHistoryTable);
    const QString probe = dialect.historyExtrasProbe(table);
    if (probe.isEmpty() || dialect.accepts(db, probe))
        return;
    QString why;
    if (db.transaction()) {
        QSqlQuery make(db);
        bool made = true;
        for (const QString& statement : dialect.historyExtras(table)) {
            if (!make.exec(statement)) {
                why = make.lastError().text();
                made = false;
                break;
            }
        }
        if (made && db.commit())
            return;
        if (why.isEmpty())
            why = db.lastError().text();
        db.rollback();
    } else {
        why = db.lastError().text();
    }
    qCWarning(lcHistory) << "the change history's login column could not be added:" << why;
}

bool ensureHistoryTable(QSqlDatabase& db, QString* error)
{
    if (hasHistoryTable(db)) {
        completeHistoryTable(db);
        return true;
    }
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    QSqlQuery make(db);
    for (const QString& statement : historyStatements(Dialect::of(db))) {
        if (!make.exec(statement)) {
            if (error)
                *error = make.lastError().text();
            db.rollback();
            // Another desk may have made it meanwhile.
            return hasHistoryTable(db);
        }
    }
    if (db.commit())
        return true;
    if (error)
        *error = db.lastError().text();
    db.rollback();
    return hasHistoryTable(db);
}

bool historyRefused(const QSqlDatabase& db, bool read, QString* error)
{
    QSqlError failure;
    const Dialect& dialect = Dialect::of(db);
    if (!read && !dialect.accepts(db, QStringLiteral("SELECT id FROM %1 LIMIT 0").arg(historyTableName(db)),
                                  &failure)) {
        if (error)
            *error = failure.text();
        return dialect.classify(failure) == Dialect::ErrorClass::ReadOnly;
    }
    const QString probe =
        dialect.insertRightProbe(QLatin1String(kHistoryTable), QLatin1String(kHistoryColumns[0]));
    if (probe.isEmpty() || dialect.accepts(db, probe, &failure))
        return false;
    if (error)
        *error = failure.text();
    return dialect.classify(failure) == Dialect::ErrorClass::ReadOnly;
}

std::optional<std::vector<HistoryEntry>> readHistory(const QSqlDatabase& db, const TableDef& table,
                                                     qint64 record, QString* error)
{
    std::vector<HistoryEntry> entries;
    const std::optional<bool> kept = probeHistoryTable(db, error);
    if (!kept)
        return std::nullopt;
    if (!*kept)
        return entries;
    QSqlQuery read(db);
    read.setForwardOnly(true);
    read.prepare(QStringLiteral("SELECT \"fiche\", \"action\", \"champ\", \"ancien\", \"nouveau\", "
                                "\"utilisateur\", \"poste\", \"moment\" FROM %1 "
                                "WHERE \"registre\" = ? AND \"fiche\" = ? ORDER BY id DESC")
                     .arg(historyTableName(db)));
    read.addBindValue(QString::fromLatin1(table.name));
    read.addBindValue(record);
    if (!read.exec()) {
        if (error)
            *error = read.lastError().text();
        return std::nullopt;
    }
    while (read.next()) {
        const QString token = read.value(1).toString();
        entries.push_back({read.value(0).toLongLong(), historyActionOf(token), read.value(2).toString(),
                           read.value(3), read.value(4), read.value(5).toString(), read.value(6).toString(),
                           storedTime(read.value(7)), token});
    }
    return entries;
}

std::optional<std::vector<DeletedRecord>> deletedRecords(const QSqlDatabase& db, const TableDef& table,
                                                         int limit, QString* error)
{
    std::vector<DeletedRecord> records;
    const std::optional<bool> kept = probeHistoryTable(db, error);
    if (!kept)
        return std::nullopt;
    if (!*kept)
        return records;
    QSqlQuery read(db);
    read.setForwardOnly(true);
    // One row per deleted record; its name is the search field's value when it went.
    read.prepare(QStringLiteral("SELECT \"fiche\", MAX(CASE WHEN \"champ\" = ? THEN \"ancien\" END), "
                                "MAX(\"utilisateur\"), MAX(\"moment\"), MAX(id) AS last FROM %1 "
                                "WHERE \"registre\" = ? AND \"action\" = '%2' GROUP BY \"fiche\" "
                                "ORDER BY last DESC LIMIT ?")
                     .arg(historyTableName(db), historyActionToken(HistoryAction::Deleted)));
    // The action written out, not bound: the engine then reads the deletions' own index.
    read.addBindValue(QString::fromLatin1(table.searchField ? table.searchField : ""));
    read.addBindValue(QString::fromLatin1(table.name));
    read.addBindValue(limit);
    if (!read.exec()) {
        if (error)
            *error = read.lastError().text();
        return std::nullopt;
    }
    while (read.next())
        records.push_back({read.value(0).toLongLong(), read.value(1).toString(), read.value(2).toString(),
                           storedTime(read.value(3))});
    return records;
}

} // namespace Orvane
