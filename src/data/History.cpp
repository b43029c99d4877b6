#include "data/History.h"

#include "data/Dialect.h"
#include "data/FileSystem.h"
#include "data/Schema.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSysInfo>

namespace Orvane {

namespace {

Q_LOGGING_CATEGORY(lcHistory, "orvane.records")

// The actions as stored: readable in the table itself, by any SQL tool.
constexpr const char* kActionTokens[] = {"création", "modification", "suppression"};

QString actionToken(HistoryAction action)
{
    return QString::fromUtf8(kActionTokens[int(action)]);
}

HistoryAction actionOf(const QString& token)
{
    for (int i = 0; i < 3; ++i)
        if (token == QString::fromUtf8(kActionTokens[i]))
            return HistoryAction(i);
    return HistoryAction::Changed;
}

QVariant textOrNull(const QVariant& value)
{
    return value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value.toString());
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    return a.isNull() == b.isNull() && (a.isNull() || a.toString() == b.toString());
}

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

HistoryAuthor HistoryAuthor::ofSession(const QString& user)
{
    // The account the program runs as, whatever the environment says.
    return {user, accountName() + QLatin1Char('@') + QSysInfo::machineHostName()};
}

QString historyActionToken(HistoryAction action)
{
    return actionToken(action);
}

QString historyTimeNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString historyActionText(HistoryAction action)
{
    switch (action) {
    case HistoryAction::Created: return QStringLiteral("Création");
    case HistoryAction::Changed: return QStringLiteral("Modification");
    case HistoryAction::Deleted: return QStringLiteral("Suppression");
    }
    return {};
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
                   .arg(table, actionToken(HistoryAction::Deleted)),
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

std::vector<size_t> historyLineOrder(size_t fields)
{
    std::vector<size_t> order(fields);
    for (size_t i = 0; i < fields; ++i)
        order[i] = fields - 1 - i;
    return order;
}

bool historyValuesDiffer(const QVariant& before, const QVariant& after)
{
    return !sameValue(before, after);
}

std::vector<QVariant> HistoryLine::values() const
{
    return {table, record, action, field, textOrNull(before), textOrNull(after), user, workstation, when};
}

HistoryComposer::HistoryComposer(const TableDef& table, HistoryAuthor author)
    : m_table(table)
    , m_author(std::move(author))
{
}

std::vector<HistoryLine> HistoryComposer::lines(HistoryAction action, qint64 record,
                                                std::span<const QVariant> before,
                                                std::span<const QVariant> after,
                                                const std::vector<bool>* written) const
{
    // One time for the whole write: its lines read as one change.
    const QString when = historyTimeNow();
    const QString table = QString::fromLatin1(m_table.name);
    const QString token = actionToken(action);
    std::vector<HistoryLine> lines;
    for (const size_t i : historyLineOrder(m_table.fields.size())) {
        const QVariant was = before.empty() ? QVariant() : before[i];
        const QVariant now = after.empty() ? QVariant() : after[i];
        if ((written && !(*written)[i]) || !historyValuesDiffer(was, now))
            continue;
        lines.push_back({table, record, token, QLatin1String(m_table.fields[i].name), was, now, m_author.user,
                         m_author.workstation, when});
    }
    // A record added or deleted without any value still leaves its trace.
    if (lines.empty() && action != HistoryAction::Changed)
        lines.push_back({table, record, token, QLatin1String(kNoValueField), QVariant(), QVariant(),
                         m_author.user, m_author.workstation, when});
    return lines;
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
    while (read.next())
        entries.push_back({read.value(0).toLongLong(), actionOf(read.value(1).toString()),
                           read.value(2).toString(), read.value(3), read.value(4), read.value(5).toString(),
                           read.value(6).toString(), storedTime(read.value(7))});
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
                     .arg(historyTableName(db), actionToken(HistoryAction::Deleted)));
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
