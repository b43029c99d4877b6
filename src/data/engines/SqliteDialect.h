/*
 * Opens and drives a database kept in one SQLite file through the QSQLITE driver. Connections open
 * the file by URI with mode=rw, so a file that has gone missing is never silently recreated. Every
 * write starts with BEGIN IMMEDIATE, so the row read, the write and the schema lock need no
 * further locking. Duties a server would check through logins, grants or an address have nothing
 * to do here, because file permissions govern everything. The schema version is kept in the file
 * header, and a full version is kept in a one-row table.
 */
#pragma once

#include "data/engines/Dialect.h"

namespace Orvane {

// SQLite through Qt's QSQLITE driver: one file per database.
class SqliteDialect final : public Dialect {
public:
    // One shared instance; write plans call it for the same-value operator IS.
    static const SqliteDialect& instance();

    QString driverName() const override;
    // statementTimeoutMs is ignored; busyTimeoutMs becomes QSQLITE_BUSY_TIMEOUT, so by default a
    // locked file is waited on for up to 3000 ms.
    QSqlDatabase addExisting(const QString& connectionName, const Location& location,
                             int busyTimeoutMs = 3000, int statementTimeoutMs = 0) const override;
    LinkBreaker linkBreaker(const QSqlDatabase& db) const override;
    QString keyColumnDefinition(const QString& name) const override;
    bool beginWrite(QSqlDatabase& db, QSqlError* error) const override;
    // The moved-file code 8 | (4 << 8) = 1032 is tested first, because its low byte 8 would
    // otherwise classify it as ReadOnly instead of Lost.
    ErrorClass classify(const QSqlError& error) const override;
    bool isDuplicateKey(const QSqlError& error) const override;
    bool storesNulCharacter() const override;
    bool keepKeysFromLogins(QSqlDatabase& db, const QString& table, QSqlError* error) const override;
    std::unique_ptr<WritePlan> writePlan(StoreNames names) const override;
    bool hasIndex(QSqlDatabase& db, const QString& name) const override;
    bool accepts(const QSqlDatabase& db, const QString& probe, QSqlError* error = nullptr) const override;
    std::optional<DatabaseIdentity> identity(const Location& location) const override;
    bool replaceableWhileOpen() const override;
    // True when either the file or its folder, where the journal goes, is not writable; db is not
    // consulted.
    bool refusesWrites(QSqlDatabase& db, const Location& location) const override;
    QString sameValueOperator() const override;
    QString codePointOrder(const QString& expression) const override;
    QString containsPastStart(const QString& column) const override;
    QString ownAlias() const override;
    bool attach(QSqlDatabase& db, const Location& other, const QString& alias, QString* error) const override;
    // Sets *changed only after switching a WAL file to DELETE; restoreAfterJointCommit then
    // switches that alias back to WAL.
    bool prepareJointCommit(QSqlDatabase& db, const QString& alias, bool* changed,
                            QString* error) const override;
    void restoreAfterJointCommit(QSqlDatabase& db, const QString& alias) const override;
    void removeAbandoned(const Location& location) const override;
    void prepareBulkWrite(QSqlDatabase& db) const override;
    QStringList historyExtras(const QString& table) const override;
    QString historyExtrasProbe(const QString& table) const override;
    QString insertRightProbe(const QString& table, const QString& column) const override;
    bool prepareSchema(QSqlDatabase& db, QString* error) const override;
    bool keysCopied(QSqlDatabase& db, const QString& table, QString* error) const override;
    bool backupTo(QSqlDatabase& db, const QString& file, QString* error) const override;
    bool checkIntegrity(QSqlDatabase& db, QString* error) const override;
    // A file is named by its path: no address form, no password.
    bool readAddress(const QString&, Location*) const override { return false; }
    QString addressHint() const override { return {}; }
    QString passwordAdvice() const override { return {}; }
    bool isMissingTable(const QSqlError& error) const override;
    bool makesNewDatabaseAsFile() const override { return true; }
    bool mayBeOutOfReach() const override { return false; }
    QStringList pendingWriteFiles(const Location& location) const override;
    QString ownToolBackup(const Location& location, const QString& file) const override;
    QString ownToolRestore(const Location& location, const QString& file) const override;
    std::optional<int> storedSchemaVersion(QSqlDatabase& db, QSqlError* error) const override;
    // Returns 0 when the table is absent or empty, and the highest value when there are several
    // rows; any null, non-numeric or out-of-range row fails the whole read.
    std::optional<int> storedFullSchemaVersion(QSqlDatabase& db, QSqlError* error) const override;
    QString schemaVersionTable() const override;
    bool shareRegisterGrants(QSqlDatabase& db, const QStringList& registers, const QStringList& readable,
                             const QStringList& appendable, bool versionTableMade, QStringList* granted,
                             QSqlError* error) const override;
    bool storeSchemaVersion(QSqlDatabase& db, int version, QSqlError* error) const override;
    // Leaves the table empty for version 0, which storedFullSchemaVersion reads back as 0.
    bool storeFullSchemaVersion(QSqlDatabase& db, int version, QSqlError* error) const override;
    bool lockSchema(QSqlDatabase& db, QSqlError* error) const override;
};

} // namespace Orvane
