/*
 * Keeps a case- and accent-free copy of each table's search field in a hidden, indexed key column.
 * completeSearchKey probes for the column with hasSearchKey. When any row lacks its key, it adds
 * the column and index if they are absent and fills the missing keys with foldForSearch in
 * batches, all in one transaction that commits or rolls back as a whole.
 */
#include "data/SearchKey.h"

#include "data/Schema.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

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

} // namespace

QString foldForSearch(const QString& text)
{
    if (text.isNull())
        return {};
    // Example: "Café" decomposes to "Cafe" plus U+0301, the loop below drops that mark, and case
    // folding gives "cafe"; compatibility forms such as ligatures split into plain letters here
    // too.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept = QStringLiteral("");
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
            category != QChar::Mark_Enclosing)
            kept.append(c);
    }
    QString folded = kept.toCaseFolded();
    // An empty name is the empty text, never "no value".
    return folded.isNull() ? QStringLiteral("") : folded;
}

QString searchKeyColumn(const TableDef& table)
{
    return QLatin1String(table.searchField) + QStringLiteral("_key");
}

QString searchKeyIndexStatement(const TableDef& table)
{
    const QString column = searchKeyColumn(table);
    return QStringLiteral("CREATE INDEX \"%1_%2\" ON \"%1\" (\"%2\", %3)")
        .arg(QLatin1String(table.name), column, QLatin1String(kIdColumn));
}

bool hasSearchKey(const QSqlDatabase& db, const TableDef& table, const QString& tableName)
{
    if (!table.searchField)
        return false;
    // Qualified: SQLite reads an unknown bare name in double quotes as a text.
    QSqlQuery probe(db);
    return probe.prepare(
        QStringLiteral("SELECT %2.%1 FROM %2 LIMIT 0").arg(fieldName(db, searchKeyColumn(table)), tableName));
}

bool completeSearchKey(QSqlDatabase& db, const TableDef& table)
{
    if (!table.searchField)
        return false;
    const QString tableName = db.driver()->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName);
    const QString key = fieldName(db, searchKeyColumn(table));
    const QString id = fieldName(db, QLatin1String(kIdColumn));
    // The limit stays as %5 for a later arg(): 1 tests whether any key is missing, kBatch reads a
    // batch. A row without a search value needs no key and is never selected.
    const QString missing =
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 IS NULL AND %2 IS NOT NULL LIMIT %5")
            .arg(id, fieldName(db, QLatin1String(table.searchField)), tableName, key);
    const bool present = hasSearchKey(db, table, tableName);
    QSqlQuery read(db);
    read.setForwardOnly(true);
    if (present) {
        // Usually complete: one indexed look, nothing written.
        if (!read.exec(missing.arg(1)))
            return false;
        const bool complete = !read.next();
        read.finish();
        if (complete)
            return true;
    }
    if (!db.transaction())
        return false;
    // Every failure after this point rolls back, so neither the new column nor any partly written
    // keys remain.
    const auto refused = [&db] {
        db.rollback();
        return false;
    };
    if (!present && (!read.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(tableName, key)) ||
                     !read.exec(searchKeyIndexStatement(table))))
        return refused();
    QSqlQuery write(db);
    if (!write.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(tableName, key, id)))
        return refused();
    for (;;) {
        // foldForSearch never returns null for a non-null value, so each written row leaves this
        // selection and the loop ends when a read finds none; a null key would reselect the same
        // rows forever.
        if (!read.exec(missing.arg(kBatch)))
            return refused();
        std::vector<std::pair<qint64, QString>> batch;
        while (read.next())
            batch.emplace_back(read.value(0).toLongLong(), read.value(1).toString());
        // The read is finished before any write, so no pending select stays open while its rows
        // are updated.
        read.finish();
        if (batch.empty())
            break;
        for (const auto& [row, value] : batch) {
            write.bindValue(0, foldForSearch(value));
            write.bindValue(1, row);
            if (!write.exec())
                return refused();
        }
    }
    // A failed commit still rolls back and returns false.
    return db.commit() || refused();
}

} // namespace Orvane
