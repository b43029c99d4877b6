/*
 * Declares the SQLite implementation of Dialect, through Qt's QSQLITE driver. Each override gives
 * the engine-specific SQL text or operation that shared code such as TableStore asks for, from
 * opening a file and beginning writes to attaching another file under an alias for a joint commit.
 */
#pragma once

#include "data/Dialect.h"

namespace Orvane {

// SQLite through Qt's QSQLITE driver: one file per database.
class SqliteDialect final : public Dialect {
public:
    static const SqliteDialect& instance();

    QString driverName() const override;
    QSqlDatabase addExisting(const QString& connectionName, const Location& location,
                             int busyTimeoutMs = 3000, int statementTimeoutMs = 0) const override;
    QString keyColumnDefinition(const QString& name) const override;
    bool beginWrite(QSqlDatabase& db, QSqlError* error) const override;
    // Returns no text: TableStore::readRow appends this after its key filter for the read taken
    // before a journaled write, so on SQLite that read adds no locking clause.
    QString lockedRead() const override { return {}; }
    ErrorClass classify(const QSqlError& error) const override;
    qint64 insertedKey(QSqlQuery& insert) const override;
    bool hasIndex(QSqlDatabase& db, const QString& name) const override;
    bool accepts(const QSqlDatabase& db, const QString& probe, QSqlError* error = nullptr) const override;
    std::optional<DatabaseIdentity> identity(const Location& location) const override;
    bool replaceableWhileOpen() const override;
    // TableStore's guarded update puts this operator between a field and its bound original value
    // inside CASE WHEN, which decides whether the new value is written or the stored one kept.
    QString sameValueOperator() const override;
    QString ownAlias() const override;
    bool attach(QSqlDatabase& db, const Location& other, const QString& alias, QString* error) const override;
    bool prepareJointCommit(QSqlDatabase& db, const QString& alias, bool* changed,
                            QString* error) const override;
    void restoreAfterJointCommit(QSqlDatabase& db, const QString& alias) const override;
    void removeAbandoned(const Location& location) const override;
    void prepareBulkWrite(QSqlDatabase& db) const override;
    bool backupTo(QSqlDatabase& db, const QString& file, QString* error) const override;
    bool checkIntegrity(QSqlDatabase& db, QString* error) const override;
    std::optional<int> storedSchemaVersion(QSqlDatabase& db, QSqlError* error) const override;
    bool storeSchemaVersion(QSqlDatabase& db, int version, QSqlError* error) const override;
    bool lockSchema(QSqlDatabase& db, QSqlError* error) const override;
};

} // namespace Orvane
