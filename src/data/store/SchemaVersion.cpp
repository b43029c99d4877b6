#include "data/store/SchemaVersion.h"

#include "data/registers/RegisterTables.h"
#include "data/store/History.h"
#include "data/store/SearchKeyColumn.h"
#include "data/store/TableStore.h"

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <optional>
#include <vector>

namespace Orvane {

namespace {

Q_LOGGING_CATEGORY(lcSchema, "orvane.schema")

// What a database holds, looked at before the upgrade's transaction: a probe
// that fails would end a server's transaction.
struct Survey {
    std::vector<const TableDef*> tables;     // the register tables it has
    std::vector<const TableDef*> withoutKey; // those of them with a search field but no key column
    bool history = false;
    bool historyExtras = false; // what the engine adds to the history table
    // A look the database did not answer within the lock wait (another
    // connection holds it, an upgrade under way): nothing can be told.
    std::optional<QSqlError> busy;
};

QString escapedTable(const QSqlDatabase& db, const TableDef& table)
{
    return db.driver()->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName);
}

bool hasTable(const QSqlDatabase& db, const TableDef& table, QSqlError* error = nullptr)
{
    return Dialect::of(db).accepts(
        db,
        QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(QLatin1String(kIdColumn), escapedTable(db, table)),
        error);
}

Survey survey(QSqlDatabase& db)
{
    Survey found;
    const Dialect& dialect = Dialect::of(db);
    for (const TableDef& table : registerTables()) {
        QSqlError error;
        if (!hasTable(db, table, &error)) {
            if (dialect.isBusyError(error)) {
                found.busy = error;
                return found;
            }
            continue;
        }
        found.tables.push_back(&table);
        if (table.searchField && !hasSearchKey(db, table, escapedTable(db, table)))
            found.withoutKey.push_back(&table);
    }
    found.history = hasHistoryTable(db);
    const QString extras = dialect.historyExtrasProbe(QLatin1String(kHistoryTable));
    found.historyExtras = found.history && (extras.isEmpty() || dialect.accepts(db, extras));
    return found;
}

// 1 -> 2: the search key column of every search field, with its indexes.
// Filling it from the values there is the long part: it runs after the
// version is stored, in short transactions (fillSearchKeys()).
bool addSearchKeys(QSqlDatabase& db, const Survey& survey, QSqlError* error)
{
    for (const TableDef* table : survey.tables) {
        if (!table->searchField)
            continue;
        const bool lacking =
            std::find(survey.withoutKey.begin(), survey.withoutKey.end(), table) != survey.withoutKey.end();
        if ((lacking && !addSearchKeyColumn(db, *table, error)) || !addOrderIndex(db, *table, error))
            return false;
    }
    return true;
}

// Folds the keys the register tables lack, each table in short transactions.
// What a refusal leaves is completed by the next opening or upgrade.
void fillSearchKeys(QSqlDatabase& db, const Survey& survey, const FillProgress& progress,
                    SchemaUpgrade& result)
{
    for (const TableDef* table : survey.tables) {
        if (!table->searchField)
            continue;
        QSqlError failure;
        if (!fillSearchKey(db, *table, progress, &failure)) {
            result.keysComplete = false;
            result.error = failure.text();
            qCWarning(lcSchema) << "the search keys of" << table->name
                                << "were left incomplete:" << failure.text();
            return;
        }
    }
}

// 2 -> 3: the change history table, or what the engine adds to one made before.
bool addHistory(QSqlDatabase& db, const Survey& survey, QSqlError* error)
{
    const Dialect& dialect = Dialect::of(db);
    QStringList statements;
    if (!survey.history)
        statements = historyStatements(dialect);
    else if (!survey.historyExtras)
        statements = dialect.historyExtras(QLatin1String(kHistoryTable));
    QSqlQuery make(db);
    for (const QString& statement : statements) {
        if (!make.exec(statement)) {
            *error = make.lastError();
            return false;
        }
    }
    return true;
}

struct Step {
    UpgradeStep step;
    bool (*run)(QSqlDatabase&, const Survey&, QSqlError*);
};

// In order; the last one's number is kNewestSchemaVersion.
const Step kSteps[] = {
    {{2, "search keys: the folded customer names the search seeks on"}, addSearchKeys},
    {{3, "change history: a line per field each desk adds, changes or deletes"}, addHistory},
};
static_assert(std::size(kSteps) == kNewestSchemaVersion - kOldestSchemaVersion);

const std::vector<UpgradeStep>& stepList()
{
    static const std::vector<UpgradeStep> list = [] {
        std::vector<UpgradeStep> steps;
        for (const Step& s : kSteps)
            steps.push_back(s.step);
        return steps;
    }();
    return list;
}

SchemaUpgrade refused(QSqlDatabase& db, int from, const QSqlError& error, bool rollBack)
{
    if (rollBack)
        db.rollback();
    SchemaUpgrade result;
    result.outcome = SchemaUpgrade::Outcome::Refused;
    result.from = from;
    result.to = from;
    result.error = error.text();
    result.kind = Dialect::of(db).classify(error);
    return result;
}

SchemaUpgrade settled(SchemaUpgrade::Outcome outcome, int version)
{
    SchemaUpgrade result;
    result.outcome = outcome;
    result.from = version;
    result.to = version;
    return result;
}

// Runs the steps past `from` and records the newest version, in the open transaction.
bool runSteps(QSqlDatabase& db, int from, const Survey& found, QSqlError* error)
{
    for (const Step& s : kSteps) {
        if (s.step.version <= from)
            continue;
        if (!s.run(db, found, error)) {
            qCWarning(lcSchema) << "upgrade step" << s.step.version << "failed:" << error->text();
            return false;
        }
    }
    return Dialect::of(db).storeSchemaVersion(db, kNewestSchemaVersion, error);
}

} // namespace

std::span<const UpgradeStep> upgradeSteps()
{
    return stepList();
}

bool holdsRegisterTables(QSqlDatabase& db)
{
    const auto tables = registerTables();
    return std::any_of(tables.begin(), tables.end(), [&db](const TableDef& t) { return hasTable(db, t); });
}

std::optional<int> schemaVersion(QSqlDatabase& db, QString* error)
{
    QSqlError failure;
    const std::optional<int> stored = Dialect::of(db).storedSchemaVersion(db, &failure);
    if (!stored) {
        if (error)
            *error = failure.text();
        return std::nullopt;
    }
    if (*stored != 0)
        return stored;
    return holdsRegisterTables(db) ? kOldestSchemaVersion : 0;
}

SchemaUpgrade upgradeSchema(QSqlDatabase& db, const FillProgress& progress)
{
    using Outcome = SchemaUpgrade::Outcome;
    const Dialect& dialect = Dialect::of(db);
    QSqlError failure;
    std::optional<int> stored = dialect.storedSchemaVersion(db, &failure);
    if (!stored) {
        SchemaUpgrade result = refused(db, 0, failure, false);
        result.outcome = Outcome::Unreadable;
        return result;
    }
    if (*stored > kNewestSchemaVersion)
        return settled(Outcome::Newer, *stored);
    if (*stored == kNewestSchemaVersion)
        return settled(Outcome::Current, *stored);
    const Survey found = survey(db);
    if (found.busy)
        return refused(db, std::max(*stored, kOldestSchemaVersion), *found.busy, false);
    if (found.tables.empty())
        return settled(Outcome::Current, 0);
    const int guessed = std::max(*stored, kOldestSchemaVersion);
    if (!dialect.beginWrite(db, &failure))
        return refused(db, guessed, failure, false);
    // Read again under the lock: another program may have upgraded meanwhile.
    if (!dialect.lockSchema(db, &failure) || !(stored = dialect.storedSchemaVersion(db, &failure)))
        return refused(db, guessed, failure, true);
    if (*stored >= kNewestSchemaVersion) {
        db.rollback();
        return settled(*stored > kNewestSchemaVersion ? Outcome::Newer : Outcome::Current, *stored);
    }
    const int from = std::max(*stored, kOldestSchemaVersion);
    if (!runSteps(db, from, found, &failure))
        return refused(db, from, failure, true);
    if (!db.commit())
        return refused(db, from, db.lastError(), true);
    qCInfo(lcSchema) << "upgraded" << db.databaseName() << "from version" << from << "to"
                     << kNewestSchemaVersion;
    SchemaUpgrade result = settled(Outcome::Upgraded, from);
    result.to = kNewestSchemaVersion;
    if (from < 2)
        fillSearchKeys(db, found, progress, result);
    return result;
}

bool completeSearchKeys(QSqlDatabase& db, const FillProgress& progress, QString* error)
{
    for (const TableDef& table : registerTables()) {
        if (!table.searchField || !hasTable(db, table) || !hasSearchKey(db, table, escapedTable(db, table)))
            continue;
        QSqlError failure;
        if (!fillSearchKey(db, table, progress, &failure)) {
            if (error)
                *error = failure.text();
            return false;
        }
    }
    return true;
}

bool storeNewestVersion(QSqlDatabase& db, bool hadTables, QString* error)
{
    if (hadTables)
        return true;
    QSqlError failure;
    if (Dialect::of(db).storeSchemaVersion(db, kNewestSchemaVersion, &failure))
        return true;
    if (error)
        *error = failure.text();
    return false;
}

} // namespace Orvane
