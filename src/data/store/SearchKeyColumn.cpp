#include "data/store/SearchKeyColumn.h"

#include "data/engines/Dialect.h"
#include "data/registers/RegisterTables.h"
#include "data/store/TableStore.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace Orvane {

namespace {

QString fieldName(const QSqlDatabase& db, const QString& name)
{
    return db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

// Rows folded per write transaction while completing a table: bounded
// memory on any size, and a short hold of the write lock (a few tens of
// milliseconds) that other desks' saves wait for at most.
constexpr int kBatch = 2000;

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

// A value of the search field as text: another program may have stored a
// number or a BLOB (an empty one included) in the text column.
QString storedText(const QVariant& value)
{
    const QString text =
        value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray()) : value.toString();
    return text.isNull() ? QStringLiteral("") : text;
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

bool addSearchKeyColumn(QSqlDatabase& db, const TableDef& table, QSqlError* error)
{
    QSqlQuery make(db);
    if (make.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT")
                      .arg(escapedTable(db, table), fieldName(db, searchKeyColumn(table)))) &&
        make.exec(searchKeyIndexStatement(table)))
        return true;
    if (error)
        *error = make.lastError();
    return false;
}

bool fillSearchKey(QSqlDatabase& db, const TableDef& table, const FillProgress& progress, QSqlError* error)
{
    const Dialect& dialect = Dialect::of(db);
    const QString tableName = escapedTable(db, table);
    const QString id = fieldName(db, QLatin1String(kIdColumn));
    QSqlQuery read(db);
    read.setForwardOnly(true);
    const auto refused = [&](const QSqlError& why, bool rollBack) {
        if (rollBack)
            db.rollback();
        if (error)
            *error = why;
        return false;
    };
    // The rows there now: an older program adding rows meanwhile (which leaves
    // their keys out) must not keep the fill chasing them; the next one folds them.
    if (!read.exec(QStringLiteral("SELECT MIN(%1), MAX(%1) FROM %2").arg(id, tableName)) || !read.next())
        return refused(read.lastError(), false);
    if (read.isNull(1))
        return true;
    const qint64 before = read.value(0).toLongLong() - 1;
    const qint64 last = read.value(1).toLongLong();
    read.finish();
    if (!read.prepare(
            QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 IS NULL AND %2 IS NOT NULL AND %1 > ? AND "
                           "%1 <= %5 ORDER BY %1 LIMIT %6")
                .arg(id, fieldName(db, QLatin1String(table.searchField)), tableName,
                     fieldName(db, searchKeyColumn(table)))
                .arg(last)
                .arg(kBatch)))
        return refused(preparationError(read), false);
    TableStore write(db, table);
    std::vector<std::pair<qint64, QString>> batch;
    batch.reserve(kBatch);
    // A refusal ends the fill: the display is told it is over all the same.
    const auto stopped = [&](const QSqlError& why, bool rollBack) {
        if (progress)
            progress(table, last - before, last - before);
        return refused(why, rollBack);
    };
    for (qint64 after = before;;) {
        QElapsedTimer held;
        held.start();
        QSqlError failure;
        if (!dialect.beginWrite(db, &failure))
            return stopped(failure, false);
        read.bindValue(0, after);
        if (!read.exec())
            return stopped(read.lastError(), true);
        batch.clear();
        while (read.next())
            batch.emplace_back(read.value(0).toLongLong(), storedText(read.value(1)));
        read.finish();
        if (!write.writeSearchKeys(batch))
            return stopped(write.lastError(), true);
        if (!db.commit())
            return stopped(db.lastError(), true);
        // Room for other desks between two ranges, a third of the time: a
        // writer that polls for the lock (a file's) would otherwise keep
        // finding it taken again, and give up.
        QThread::msleep(std::max<unsigned long>(2, static_cast<unsigned long>(held.elapsed() / 2)));
        // The next range starts past this one's last row, folded or not.
        const bool done = batch.size() < size_t(kBatch);
        if (!done)
            after = batch.back().first;
        if (progress)
            progress(table, (done ? last : after) - before, last - before);
        if (done)
            return true;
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

bool completeSearchKey(QSqlDatabase& db, const TableDef& table, const FillProgress& progress)
{
    if (!table.searchField)
        return false;
    const bool present = hasSearchKey(db, table, escapedTable(db, table));
    // Usually complete: one indexed look (on a server, one more for the order index), nothing written.
    if (present && noKeyMissing(db, table)) {
        completeOrderIndex(db, table);
        return true;
    }
    QSqlError failure;
    if (!present) {
        if (!Dialect::of(db).beginWrite(db, &failure))
            return false;
        if (!addSearchKeyColumn(db, table, &failure) || !db.commit()) {
            db.rollback();
            return false;
        }
    }
    const bool filled = fillSearchKey(db, table, progress, &failure);
    // Apart: a server lets only the table's owner index it, and a refusal
    // inside a transaction would undo what it holds.
    completeOrderIndex(db, table);
    return filled;
}

} // namespace Orvane
