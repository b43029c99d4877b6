#include "data/store/SearchKeyColumn.h"

#include "data/engines/Dialect.h"
#include "data/registers/RegisterTables.h"
#include "data/store/TableStore.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace Orvane {

namespace {

QString fieldName(const QSqlDatabase& db, const QString& name)
{
    return db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

// Rows folded per read while completing a table: bounded memory on any size.
constexpr int kBatch = 10000;

QString escapedTable(const QSqlDatabase& db, const TableDef& table)
{
    return db.driver()->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName);
}

// The rows, at most %5, whose search field has a value and whose key has none;
// with `upTo`, only those whose row key is at most that.
QString missingKeys(const QSqlDatabase& db, const TableDef& table, std::optional<qint64> upTo = std::nullopt)
{
    const QString id = fieldName(db, QLatin1String(kIdColumn));
    const QString bound = upTo ? QStringLiteral(" AND %1 <= %2").arg(id).arg(*upTo) : QString();
    return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 IS NULL AND %2 IS NOT NULL%6 LIMIT %5")
        .arg(id, fieldName(db, QLatin1String(table.searchField)), escapedTable(db, table),
             fieldName(db, searchKeyColumn(table)), QStringLiteral("%5"), bound);
}

QString orderIndexName(const TableDef& table)
{
    return QLatin1String(table.name) + QLatin1Char('_') + searchKeyColumn(table) + QStringLiteral("_c");
}

// Adds the code point order index to a table made before it existed. A
// refusal (read-only) only leaves the prefix filter without its seek.
void completeOrderIndex(QSqlDatabase& db, const TableDef& table)
{
    const Dialect& dialect = Dialect::of(db);
    const QString statement = searchKeyOrderIndexStatement(dialect, table);
    if (!statement.isEmpty() && !dialect.hasIndex(db, orderIndexName(table)))
        QSqlQuery(db).exec(statement);
}

// Whether no row lacks its key, the key column being there. One indexed look:
// the rows without key come first in the key's index.
bool noKeyMissing(const QSqlDatabase& db, const TableDef& table)
{
    QSqlQuery read(db);
    read.setForwardOnly(true);
    return read.exec(missingKeys(db, table).arg(1)) && !read.next();
}

} // namespace

QString searchKeyIndexStatement(const TableDef& table)
{
    const QString column = searchKeyColumn(table);
    return QStringLiteral("CREATE INDEX \"%1_%2\" ON \"%1\" (\"%2\", %3)")
        .arg(QLatin1String(table.name), column, QLatin1String(kIdColumn));
}

QString searchKeyOrderIndexStatement(const Dialect& dialect, const TableDef& table)
{
    const QString column = QLatin1Char('"') + searchKeyColumn(table) + QLatin1Char('"');
    if (!table.searchField || dialect.codePointOrder(column) == column)
        return {};
    return QStringLiteral("CREATE INDEX \"%1\" ON \"%2\" (%3, %4)")
        .arg(orderIndexName(table), QLatin1String(table.name), dialect.codePointOrder(column),
             QLatin1String(kIdColumn));
}

bool searchKeyComplete(const QSqlDatabase& db, const TableDef& table)
{
    return table.searchField && hasSearchKey(db, table, escapedTable(db, table)) && noKeyMissing(db, table);
}

bool fillSearchKey(QSqlDatabase& db, const TableDef& table, bool addColumn, QSqlError* error)
{
    const QString tableName = escapedTable(db, table);
    const QString key = fieldName(db, searchKeyColumn(table));
    QSqlQuery read(db);
    read.setForwardOnly(true);
    const auto refused = [error](const QSqlError& why) {
        if (error)
            *error = why;
        return false;
    };
    if (addColumn && (!read.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(tableName, key)) ||
                      !read.exec(searchKeyIndexStatement(table))))
        return refused(read.lastError());
    // The rows there now: an older program adding rows meanwhile (which leaves
    // their keys out) must not keep the fill chasing them; the next one folds them.
    if (!read.exec(QStringLiteral("SELECT MAX(%1) FROM %2")
                       .arg(fieldName(db, QLatin1String(kIdColumn)), tableName)) ||
        !read.next())
        return refused(read.lastError());
    const qint64 last = read.value(0).toLongLong();
    read.finish();
    const QString missing = missingKeys(db, table, last);
    // Made once the column is there: the store writes the key where the table has its column.
    TableStore write(db, table);
    for (;;) {
        if (!read.exec(missing.arg(kBatch)))
            return refused(read.lastError());
        std::vector<std::pair<qint64, QString>> batch;
        while (read.next())
            batch.emplace_back(read.value(0).toLongLong(), read.value(1).toString());
        read.finish();
        if (batch.empty())
            return true;
        for (const auto& [row, value] : batch)
            if (!write.writeSearchKey(row, value))
                return refused(write.lastError());
    }
}

bool addOrderIndex(QSqlDatabase& db, const TableDef& table, QSqlError* error)
{
    const Dialect& dialect = Dialect::of(db);
    const QString statement = searchKeyOrderIndexStatement(dialect, table);
    if (statement.isEmpty() || dialect.hasIndex(db, orderIndexName(table)))
        return true;
    QSqlQuery make(db);
    if (make.exec(statement))
        return true;
    if (error)
        *error = make.lastError();
    return false;
}

bool completeSearchKey(QSqlDatabase& db, const TableDef& table)
{
    if (!table.searchField)
        return false;
    const bool present = hasSearchKey(db, table, escapedTable(db, table));
    // Usually complete: one indexed look (on a server, one more for the order index), nothing written.
    if (present && noKeyMissing(db, table)) {
        completeOrderIndex(db, table);
        return true;
    }
    if (!db.transaction())
        return false;
    if (!fillSearchKey(db, table, !present, nullptr) || !db.commit()) {
        db.rollback();
        return false;
    }
    // Apart: a server lets only the table's owner index it, and a refusal
    // inside the transaction would undo the keys.
    completeOrderIndex(db, table);
    return true;
}

} // namespace Orvane
