/*
 * Builds the CREATE statements for the register tables and runs them. tableStatements gives one
 * table's CREATE TABLE followed by its indexes, and schemaStatements gathers these for one file's
 * tables, then the history's. createSchema checks the stored version, then runs the dialect's
 * preparation, every statement and the version record in one transaction. keepKeysFromLogins
 * likewise covers every register table and the history.
 */
#include "data/store/Schema.h"

#include "data/engines/Dialect.h"
#include "data/store/History.h"
#include "data/store/SchemaVersion.h"
#include "data/store/SearchKeyColumn.h"
#include "data/store/SerialKey.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace Orvane {

// Every column but the dialect's key is TEXT, in this order: key, fields, search key when there is
// a search field, then token. CREATE TABLE comes first because each index names the table.
QStringList tableStatements(const Dialect& dialect, const TableDef& table)
{
    QStringList columns{dialect.keyColumnDefinition(QLatin1String(kIdColumn))};
    for (const FieldDef& f : table.fields)
        columns << QStringLiteral("\"%1\" TEXT").arg(QLatin1String(f.name));
    // The folded customer name, kept by the table store, that the search seeks on.
    if (table.searchField)
        columns << QStringLiteral("\"%1\" TEXT").arg(searchKeyColumn(table));
    columns << QStringLiteral("\"%1\" TEXT").arg(QLatin1String(kTokenColumn));
    QStringList statements{QStringLiteral("CREATE TABLE \"%1\" (%2)")
                               .arg(QLatin1String(table.name), columns.join(QStringLiteral(", "))),
                           tokenIndexStatement(table)};
    // The name search and the open-items list each seek on their field, then on id.
    for (const char* indexed : {table.searchField, table.openItemsField})
        statements << QStringLiteral("CREATE INDEX \"%1_%2\" ON \"%1\" (\"%2\", %3)")
                          .arg(QLatin1String(table.name), QLatin1String(indexed), QLatin1String(kIdColumn));
    if (table.searchField)
        statements << searchKeyIndexStatement(table);
    // The list's prefix filter, where the engine's collation is not code point order.
    if (const QString order = searchKeyOrderIndexStatement(dialect, table); !order.isEmpty())
        statements << order;
    // A machine's story seeks on the folded serial number.
    if (const QString serial = serialIndexStatement(table); !serial.isEmpty())
        statements << serial;
    return statements;
}

// IF NOT EXISTS lets the upgrade that adds the token column run this again where the index already
// stands.
QString tokenIndexStatement(const TableDef& table)
{
    return QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS \"%1_%2\" ON \"%1\" (\"%2\")")
        .arg(QLatin1String(table.name), QLatin1String(kTokenColumn));
}

QStringList schemaStatements(const Dialect& dialect, DatabaseFile file)
{
    QStringList statements;
    // Only tables of the given file are included, and the history statements are appended once,
    // after all of them.
    for (const TableDef& table : registerTables())
        if (table.file == file)
            statements << tableStatements(dialect, table);
    return statements << historyStatements(dialect);
}

bool createSchema(QSqlDatabase& db, DatabaseFile file, QString* error)
{
    // The other database's registers may share a server schema: their version stays theirs.
    // One that cannot be read is never taken for an older one.
    QString unread;
    // A stored 0 is reported as 1 when register tables exist, so only a database without them
    // gives 0.
    const std::optional<int> version = schemaVersion(db, &unread);
    if (!version) {
        if (error)
            *error = QStringLiteral("its schema version cannot be read: ") + unread;
        return false;
    }
    if (*version > kNewestSchemaVersion) {
        if (error)
            *error = QStringLiteral("the database is at schema version %1, newer than this program's %2")
                         .arg(*version)
                         .arg(kNewestSchemaVersion);
        return false;
    }
    // Nonzero means register tables were already there, and storeNewestVersion then leaves the
    // version to the next upgrade.
    const bool hadTables = *version != 0;
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    // Inside the transaction, so its work is undone along with the tables if a later statement
    // fails.
    if (QString why; !Dialect::of(db).prepareSchema(db, &why)) {
        if (error)
            *error = why;
        db.rollback();
        return false;
    }
    QSqlQuery query(db);
    for (const QString& statement : schemaStatements(Dialect::of(db), file)) {
        if (!query.exec(statement)) {
            if (error)
                *error = query.lastError().text();
            db.rollback();
            return false;
        }
    }
    // Same transaction as the tables, so the version is never recorded without them.
    if (!storeNewestVersion(db, hadTables, error)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    return true;
}

bool keepKeysFromLogins(QSqlDatabase& db, QString* error)
{
    const Dialect& dialect = Dialect::of(db);
    QSqlError failure;
    // Each && stops at the first false: after a failure, later tables are skipped and commit is
    // not attempted.
    bool kept = db.transaction();
    for (const TableDef& table : registerTables())
        kept = kept && dialect.keepKeysFromLogins(db, QLatin1String(table.name), &failure);
    kept = kept && dialect.keepKeysFromLogins(db, QLatin1String(kHistoryTable), &failure) && db.commit();
    if (kept)
        return true;
    if (error)
        *error = failure.isValid() ? failure.text() : db.lastError().text();
    db.rollback();
    return false;
}

} // namespace Orvane
