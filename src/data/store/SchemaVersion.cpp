#include "data/store/SchemaVersion.h"

#include "data/registers/RegisterTables.h"
#include "data/store/History.h"
#include "data/store/Schema.h"
#include "data/store/SearchKeyColumn.h"
#include "data/store/SerialKey.h"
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
    std::vector<const TableDef*> tables;       // the register tables it has
    std::vector<const TableDef*> withoutKey;   // those of them with a search field but no key column
    std::vector<const TableDef*> withoutToken; // those of them without the new records' token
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
        if (!Dialect::of(db).accepts(db, QStringLiteral("SELECT %1 FROM %2 LIMIT 0")
                                             .arg(QLatin1String(kTokenColumn), escapedTable(db, table))))
            found.withoutToken.push_back(&table);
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

// 3 -> 4: each new record's token, unique, that a desk looks for before it
// adds the record again (its first answer lost); older programs write none.
// And the keys from the engine alone: logins that may add or change rows may
// do so on every column but the key.
bool addTokens(QSqlDatabase& db, const Survey& survey, QSqlError* error)
{
    QSqlQuery make(db);
    for (const TableDef* table : survey.withoutToken) {
        if (!make.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN \"%2\" TEXT")
                           .arg(escapedTable(db, *table), QLatin1String(kTokenColumn))) ||
            !make.exec(tokenIndexStatement(*table))) {
            *error = make.lastError();
            return false;
        }
    }
    const Dialect& dialect = Dialect::of(db);
    for (const TableDef* table : survey.tables)
        if (!dialect.keepKeysFromLogins(db, QLatin1String(table->name), error))
            return false;
    // Step 3 made the history table, if it was missing.
    return dialect.keepKeysFromLogins(db, QLatin1String(kHistoryTable), error);
}

// 4 -> 5: the folded serial numbers a machine's story seeks on, kept by the
// engine in an index over the serial field: older programs write as before,
// and the index follows their rows too.
bool addSerialIndexes(QSqlDatabase& db, const Survey& survey, QSqlError* error)
{
    QSqlQuery make(db);
    for (const TableDef* table : survey.tables)
        if (const QString statement = serialIndexStatement(*table);
            !statement.isEmpty() && !make.exec(statement)) {
            *error = make.lastError();
            return false;
        }
    return true;
}

struct Step {
    UpgradeStep step;
    bool (*run)(QSqlDatabase&, const Survey&, QSqlError*);
    // Whether a program that does not know the step writes the upgraded
    // database as well as before (the step only adds what it may leave out).
    bool olderProgramsWrite;
};

// In order; the last one's number is kNewestSchemaVersion.
constexpr Step kSteps[] = {
    {{2, "search keys: the folded customer names the search seeks on"}, addSearchKeys, false},
    {{3, "change history: a line per field each desk adds, changes or deletes"}, addHistory, false},
    // Older programs insert no token (an empty one is unique to none) and name no key.
    {{4, "new records' tokens, and keys given by the engine alone"}, addTokens, true},
    {{5, "serial numbers: the folded numbers a machine's story seeks on"}, addSerialIndexes, true},
};
static_assert(std::size(kSteps) == kNewestSchemaVersion - kOldestSchemaVersion);

// The version a program must know to write a database of the newest version:
// the last step older programs could not write past.
constexpr int writeVersionOfSteps()
{
    int version = kOldestSchemaVersion;
    for (const Step& s : kSteps)
        if (!s.olderProgramsWrite)
            version = s.step.version;
    return version;
}
static_assert(writeVersionOfSteps() == kWriteSchemaVersion);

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

// Records the newest version: the full one, and the one to write it, never
// lowered (`written`: the one it recorded before).
bool storeVersions(QSqlDatabase& db, int written, QSqlError* error)
{
    const Dialect& dialect = Dialect::of(db);
    const int toWrite = std::max(written, kWriteSchemaVersion);
    return dialect.storeSchemaVersion(db, toWrite, error) &&
           dialect.storeFullSchemaVersion(db, kNewestSchemaVersion, error);
}

// Runs the steps past `from` and records the newest version, in the open transaction.
bool runSteps(QSqlDatabase& db, int from, int written, const Survey& found, QSqlError* error)
{
    for (const Step& s : kSteps) {
        if (s.step.version <= from)
            continue;
        if (!s.run(db, found, error)) {
            qCWarning(lcSchema) << "upgrade step" << s.step.version << "failed:" << error->text();
            return false;
        }
    }
    return storeVersions(db, written, error);
}

// The version of the tables: the full one where the database keeps one apart
// from the one to write it (`written`), else that one. None when unreadable.
std::optional<int> fullVersion(QSqlDatabase& db, int written, QSqlError* error)
{
    const std::optional<int> full = Dialect::of(db).storedFullSchemaVersion(db, error);
    if (!full)
        return std::nullopt;
    return std::max(*full, written);
}

// The tables an upgrade made, usable by the logins that use the registers as
// they were before it: a desk that could save saves with its history after.
bool shareGrants(QSqlDatabase& db, const Survey& found, bool versionTableMade, QStringList* granted,
                 QSqlError* error)
{
    QStringList registers, made;
    for (const TableDef* table : found.tables)
        registers << QLatin1String(table->name);
    if (!found.history)
        made << QLatin1String(kHistoryTable);
    return Dialect::of(db).shareRegisterGrants(db, registers, made, made, versionTableMade, granted, error);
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
    const auto unreadable = [&db](const QSqlError& error, bool rollBack) {
        SchemaUpgrade result = refused(db, 0, error, rollBack);
        result.outcome = Outcome::Unreadable;
        return result;
    };
    QSqlError failure;
    // The version to write it decides whether this program may; the full one
    // which steps it lacks (a newer program's steps that this one may write
    // past leave nothing to do).
    std::optional<int> written = dialect.storedSchemaVersion(db, &failure);
    if (!written)
        return unreadable(failure, false);
    if (*written > kNewestSchemaVersion)
        return settled(Outcome::Newer, *written);
    std::optional<int> full = fullVersion(db, *written, &failure);
    if (!full)
        return unreadable(failure, false);
    if (*full >= kNewestSchemaVersion)
        return settled(Outcome::Current, *full);
    const Survey found = survey(db);
    if (found.busy)
        return refused(db, std::max(*full, kOldestSchemaVersion), *found.busy, false);
    if (found.tables.empty())
        return settled(Outcome::Current, 0);
    const int guessed = std::max(*full, kOldestSchemaVersion);
    if (!dialect.beginWrite(db, &failure))
        return refused(db, guessed, failure, false);
    // Read again under the lock: another program may have upgraded meanwhile.
    if (!dialect.lockSchema(db, &failure) || !(written = dialect.storedSchemaVersion(db, &failure)) ||
        (*written <= kNewestSchemaVersion && !(full = fullVersion(db, *written, &failure))))
        return refused(db, guessed, failure, true);
    if (*written > kNewestSchemaVersion || *full >= kNewestSchemaVersion) {
        db.rollback();
        return *written > kNewestSchemaVersion ? settled(Outcome::Newer, *written)
                                               : settled(Outcome::Current, *full);
    }
    const int from = std::max(*full, kOldestSchemaVersion);
    QStringList granted;
    // A history table made now is given to the logins as the registers are,
    // then kept off its key as theirs are.
    if (!runSteps(db, from, *written, found, &failure) ||
        !shareGrants(db, found, *written == 0, &granted, &failure) ||
        (!found.history && !dialect.keepKeysFromLogins(db, QLatin1String(kHistoryTable), &failure)))
        return refused(db, from, failure, true);
    if (!db.commit())
        return refused(db, from, db.lastError(), true);
    qCInfo(lcSchema) << "upgraded" << db.databaseName() << "from version" << from << "to"
                     << kNewestSchemaVersion;
    for (const QString& line : granted)
        qCInfo(lcSchema) << "granted" << line;
    SchemaUpgrade result = settled(Outcome::Upgraded, from);
    result.to = kNewestSchemaVersion;
    result.granted = granted;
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
    if (storeVersions(db, 0, &failure))
        return true;
    if (error)
        *error = failure.text();
    return false;
}

} // namespace Orvane
