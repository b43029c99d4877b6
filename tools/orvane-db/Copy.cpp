// orvane-db copy: moves the registers of one database between engines (a
// file to a server when a desk grows, a server to a file for a laptop), keys
// included so that bookmarks and recovered edits still find their records.
#include "Commands.h"

#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/registers/Databases.h"
#include "data/store/History.h"
#include "data/store/SchemaVersion.h"
#include "data/store/TableStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <map>
#include <memory>
#include <optional>

namespace OrvaneDb {

namespace {

using Orvane::DatabaseFile;
using Orvane::TableDef;

std::optional<qint64> rowCount(QSqlDatabase& db, const TableDef& table)
{
    QSqlQuery query(db);
    const QString name = db.driver()->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + name) || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// Which database's registers `db` holds: the first whose tables all answer.
std::optional<DatabaseFile> registersIn(QSqlDatabase& db)
{
    for (const Orvane::DatabaseDef& database : Orvane::databaseFiles()) {
        bool all = true;
        for (const TableDef& table : Orvane::registerTables())
            if (table.file == database.file && !rowCount(db, table))
                all = false;
        if (all)
            return database.file;
    }
    return std::nullopt;
}

// Why a value cannot be copied: the one character the destination's engine
// does not store, named with its row and field so that it can be mended at the source.
QString unstorableText(const QString& table, qint64 key, const QString& field)
{
    return QStringLiteral("%1, the row of key %2, field %3: it holds a NUL character (U+0000), which the "
                          "destination cannot store; take it out at the source and copy again")
        .arg(table)
        .arg(key)
        .arg(field);
}

// Writes each row `read` gives into `dest`: with its key, or as a new record.
QString writeRows(QSqlQuery& read, Orvane::TableStore& dest, CopyKeys keys, qint64& copied)
{
    const int fields = int(dest.table().fields.size());
    std::vector<QVariant> values(static_cast<size_t>(fields));
    while (read.next()) {
        for (int i = 0; i < fields; ++i)
            values[size_t(i)] = read.value(i + 1);
        if (const int at = Orvane::unstorableValue(Orvane::Dialect::of(dest.database()), values); at >= 0)
            return unstorableText(QLatin1String(dest.table().name), read.value(0).toLongLong(),
                                  QLatin1String(dest.table().fields[size_t(at)].name));
        const bool written = keys == CopyKeys::New ? bool(dest.insert(values))
                                                   : dest.insertKeyed(read.value(0).toLongLong(), values);
        if (!written)
            return dest.lastError().text();
        ++copied;
    }
    return read.lastError().isValid() ? read.lastError().text() : QString();
}

} // namespace

QString copyTable(QSqlDatabase& src, QSqlDatabase& dest, const TableDef& table, CopyKeys keys)
{
    const std::optional<qint64> before = rowCount(dest, table);
    if (!before)
        return QStringLiteral("the destination has no table %1").arg(QLatin1String(table.name));
    if (keys == CopyKeys::Kept && *before != 0)
        return QStringLiteral("the destination's table %1 is not empty; copy only into new registers")
            .arg(QLatin1String(table.name));
    Orvane::TableStore source(src, table);
    Orvane::TableStore target(dest, table);
    QSqlQuery read(src);
    read.setForwardOnly(true);
    if (!read.exec(source.selectAll() + QStringLiteral(" ORDER BY ") + source.keyName()))
        return read.lastError().text();
    qint64 copied = 0;
    if (QString error = writeRows(read, target, keys, copied); !error.isEmpty())
        return error;
    QString error;
    if (keys == CopyKeys::Kept &&
        !Orvane::Dialect::of(dest).keysCopied(dest, QLatin1String(table.name), &error))
        return error;
    const std::optional<qint64> inSource = rowCount(src, table);
    const std::optional<qint64> inDest = rowCount(dest, table);
    if (inSource != copied || inDest != *before + copied)
        return QStringLiteral("%1: %2 rows read, %3 in the source, %4 written; is a desk still using it?")
            .arg(QLatin1String(table.name))
            .arg(copied)
            .arg(inSource.value_or(-1))
            .arg(inDest.value_or(-1) - *before);
    return {};
}

namespace {

// Copies the change history of the registers of `file` (the records keep
// their keys, so the lines still name them), in the current transaction of
// `dest`, oldest first so that they keep their order; the count of lines is
// checked. A source older than the history has none to copy.
QString copyHistory(QSqlDatabase& src, QSqlDatabase& dest, DatabaseFile file, qint64& copied)
{
    copied = 0;
    if (!Orvane::hasHistoryTable(src))
        return {};
    // Made where missing: a server tells of each part found there already.
    const Orvane::Dialect& dialect = Orvane::Dialect::of(dest);
    QSqlQuery make(dest);
    if (!dialect.hasIndex(dest, QLatin1String(Orvane::kHistoryTable) + QStringLiteral("_suppressions")))
        for (const QString& statement : Orvane::historyStatements(dialect))
            if (!make.exec(statement))
                return make.lastError().text();
    // Each register's lines written by its own store.
    std::map<QString, std::unique_ptr<Orvane::TableStore>> stores;
    QStringList registers;
    for (const TableDef& table : Orvane::registerTables()) {
        if (table.file != file)
            continue;
        registers << QStringLiteral("'%1'").arg(QLatin1String(table.name)); // names of our own schema
        stores[QLatin1String(table.name)] = std::make_unique<Orvane::TableStore>(dest, table);
    }
    QStringList names;
    for (const char* column : Orvane::kHistoryColumns)
        names << QLatin1String(column);
    const QString columns = names.join(QStringLiteral(", "));
    const QString where = QStringLiteral(" WHERE registre IN (%1)").arg(registers.join(QStringLiteral(", ")));
    QSqlQuery read(src);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1, id FROM historique%2 ORDER BY id").arg(columns, where)))
        return read.lastError().text();
    while (read.next()) {
        const Orvane::HistoryLine line{read.value(0).toString(),
                                       read.value(1).toLongLong(),
                                       read.value(2).toString(),
                                       read.value(3).toString(),
                                       read.value(4),
                                       read.value(5),
                                       read.value(6).toString(),
                                       read.value(7).toString(),
                                       read.value(8).toString()};
        const auto store = stores.find(line.table); // one of them: the read selects no other
        const QVariant values[] = {line.before, line.after};
        if (const int at = Orvane::unstorableValue(dialect, values); at >= 0)
            return unstorableText(QLatin1String(Orvane::kHistoryTable), read.value(9).toLongLong(),
                                  QLatin1String(at == 0 ? "ancien" : "nouveau"));
        if (store == stores.end() || !store->second->writeHistoryLine(line))
            return store == stores.end() ? QStringLiteral("historique: a line of another register")
                                         : store->second->lastError().text();
        ++copied;
    }
    if (read.lastError().isValid())
        return read.lastError().text();
    QSqlQuery count(src);
    if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM historique") + where) || !count.next() ||
        count.value(0).toLongLong() != copied)
        return QStringLiteral(
                   "historique: %1 lines read, not the count in the source; is a desk still using it?")
            .arg(copied);
    return {};
}

// Copies the registers of `file` from `src` to `dest` in one transaction of `dest`.
QString copyRegisters(QSqlDatabase& src, QSqlDatabase& dest, DatabaseFile file, QTextStream& out)
{
    if (!src.transaction() || !dest.transaction())
        return dest.lastError().text() + src.lastError().text();
    for (const TableDef& table : Orvane::registerTables()) {
        if (table.file != file)
            continue;
        if (const QString error = copyTable(src, dest, table, CopyKeys::Kept); !error.isEmpty()) {
            dest.rollback();
            src.rollback();
            return error;
        }
        out << table.name << ": " << rowCount(dest, table).value_or(0) << " records\n";
    }
    qint64 lines = 0;
    if (const QString error = copyHistory(src, dest, file, lines); !error.isEmpty()) {
        dest.rollback();
        src.rollback();
        return error;
    }
    out << Orvane::kHistoryTable << ": " << lines << " history lines\n";
    src.rollback(); // only read
    return dest.commit() ? QString() : dest.lastError().text();
}

} // namespace

int copy(const Arguments& arguments, Output& io)
{
    const Orvane::Location src = Orvane::Location::fromSetting(arguments.positional[0]);
    const Orvane::Location dest = Orvane::Location::fromSetting(arguments.positional[1]);
    for (const Orvane::Location* location : {&src, &dest}) {
        if (!location->problem().isEmpty()) {
            io.err << "orvane-db: " << location->problem() << "\n";
            return kFailure;
        }
    }
    if (src == dest || !Orvane::Dialect::forLocation(src).identity(src)) {
        io.err << "orvane-db: the source must be another, existing database\n";
        return kFailure;
    }
    QString error;
    bool created = false;
    const QString failure =
        withConnection(src, QStringLiteral("orvane-db-copy-from"), [&](QSqlDatabase& from) {
            const std::optional<DatabaseFile> file = registersIn(from);
            if (!file)
                return QStringLiteral("%1 holds no registers").arg(src.displayName());
            // A newer program's registers may hold what this one cannot carry.
            QString unread;
            if (const std::optional<int> version = Orvane::schemaVersion(from, &unread); !version)
                return QStringLiteral("the schema version of %1 cannot be read: %2")
                    .arg(src.displayName(), unread);
            else if (*version > Orvane::kNewestSchemaVersion)
                return QStringLiteral("%1 is at schema version %2, newer than this program's %3")
                    .arg(src.displayName())
                    .arg(*version)
                    .arg(Orvane::kNewestSchemaVersion);
            // A missing destination file is made; a server's tables must be made first.
            if (Orvane::Dialect::forLocation(dest).makesNewDatabaseAsFile() &&
                !QFileInfo::exists(dest.filePath())) {
                if (QString made = createDatabase(dest.filePath(), *file, false); !made.isEmpty())
                    return made;
                created = true;
            }
            return withConnection(dest, QStringLiteral("orvane-db-copy-to"), [&](QSqlDatabase& to) {
                // Never into a newer program's database; an older one is upgraded first.
                if (QString why = upToDateSchema(to); !why.isEmpty())
                    return why;
                return copyRegisters(from, to, *file, io.out);
            });
        });
    if (!failure.isEmpty()) {
        if (created)
            Orvane::Dialect::forLocation(dest).removeAbandoned(dest);
        io.err << "orvane-db: cannot copy " << src.displayName() << " to " << dest.displayName() << ": "
               << failure << "; nothing was written\n";
        return kFailure;
    }
    return kSuccess;
}

} // namespace OrvaneDb
