#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QSqlError;
class QSqlQuery;

namespace Orvane {

class Location;

// What tells one database from another at the same location: a file's device
// and inode. A file renamed over, deleted or restored from a backup under an
// open connection has another one (or none) at its path.
struct DatabaseIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const DatabaseIdentity&) const = default;
};

// Every difference between database engines, one dialect per Qt driver. The
// record source, the table store and the tools otherwise speak plain SQL with
// bound values and driver-escaped names.
class Dialect {
public:
    // What a failed statement says about the database, for callers that decide
    // whether to wait, give up or blame the file.
    enum class ErrorClass {
        Other,
        File,     // the file itself is unusable: missing, not a database, damaged, unreadable
        ReadOnly, // a write that can never succeed, however long one waits
        Busy,     // another connection holds the database; a later try may succeed
        Full,     // no room left on the disk that holds the database; a try once room is made may succeed
        // The connection no longer reaches the database at its location (the
        // file was moved or replaced under it; a server's connection dropped):
        // reopen the location and try again.
        Lost,
    };

    virtual ~Dialect() = default;

    // The dialect of the engine that keeps `location`.
    static const Dialect& forLocation(const Location& location);
    // The dialect of the driver `db` was made with.
    static const Dialect& of(const QSqlDatabase& db);

    virtual QString driverName() const = 0;

    // Adds a connection that opens an existing database only: a missing one
    // fails instead of being created. The database is shared with other
    // connections and programs; a busy one is waited for up to `busyTimeoutMs`.
    // `statementTimeoutMs` > 0: the server ends any statement that runs longer
    // (a desk's connection; the tools' long writes have no such bound).
    virtual QSqlDatabase addExisting(const QString& connectionName, const Location& location,
                                     int busyTimeoutMs = 3000, int statementTimeoutMs = 0) const = 0;
    // What cuts `db`'s link to its server from another thread, so that a
    // statement waiting for a server that stopped answering fails at once
    // (data/Deadline.h); none for an engine inside this process.
    virtual std::function<void()> linkBreaker(const QSqlDatabase& db) const
    {
        Q_UNUSED(db);
        return {};
    }

    // The definition of a table's hidden key column `name`: an integer the engine
    // gives each new row, larger than every key it ever gave in that table, so
    // the key of a deleted row never comes back on another one.
    virtual QString keyColumnDefinition(const QString& name) const = 0;

    virtual ErrorClass classify(const QSqlError& error) const = 0;
    bool isFileError(const QSqlError& error) const { return classify(error) == ErrorClass::File; }
    bool isReadOnlyError(const QSqlError& error) const { return classify(error) == ErrorClass::ReadOnly; }
    bool isBusyError(const QSqlError& error) const { return classify(error) == ErrorClass::Busy; }
    // Whether a failed write may succeed on a connection opened afresh: the
    // connection was lost, or the file was refused or unusable and may be back
    // (or writable) by now. The record source then reopens and retries once.
    bool isWorthReconnecting(const QSqlError& error) const
    {
        const ErrorClass kind = classify(error);
        return kind == ErrorClass::Lost || kind == ErrorClass::ReadOnly || kind == ErrorClass::File;
    }

    // The database now at `location`, checked before every move and write
    // where it may change (so it must be cheap: a stat() for a file); none
    // when nothing is there.
    // A connection whose database is no longer the one at its location is
    // reopened. A server location gives one constant identity: its lost
    // connections show as Lost errors instead.
    virtual std::optional<DatabaseIdentity> identity(const Location& location) const = 0;
    // Whether the database an open connection holds may meanwhile stop being the
    // one at its location; when not, its identity needs no checking while open
    // (where looking costs more than a stat(): opening a handle on Windows).
    virtual bool replaceableWhileOpen() const = 0;

    // The comparison true when both sides are equal or both are NULL, between
    // a column and a bound value: standard SQL's unless the engine lacks it.
    virtual QString sameValueOperator() const { return QStringLiteral("IS NOT DISTINCT FROM"); }

    // The list's name filter on the folded search key. `expression` compared in
    // code point order: the order in which every text starting with a prefix
    // lies between the prefix and its successor, whatever the database's collation.
    virtual QString codePointOrder(const QString& expression) const { return expression; }
    // The condition true when the bound text occurs in `column` past its first character.
    virtual QString containsPastStart(const QString& column) const
    {
        return QStringLiteral("instr(%1, ?) > 1").arg(column);
    }
    // Whether the index `name` exists in `db`'s database (its schema on a server).
    virtual bool hasIndex(QSqlDatabase& db, const QString& name) const = 0;
    // Whether `probe`, a read of no rows, names tables and columns `db` has;
    // why not in `error`. Run: on a server one round trip, where preparing takes three.
    virtual bool accepts(const QSqlDatabase& db, const QString& probe, QSqlError* error = nullptr) const;

    // What ends an INSERT so that insertedKey() can tell the new row's key `keyName`.
    virtual QString insertReturning(const QString& keyName) const
    {
        Q_UNUSED(keyName);
        return {};
    }
    // The key of the row an INSERT just added.
    virtual qint64 insertedKey(QSqlQuery& insert) const = 0;

    // Opens a transaction that reads a row, then writes (a save with its
    // history). It takes the write lock at once where the engine otherwise
    // takes it at the first write, which another desk could refuse without waiting.
    virtual bool beginWrite(QSqlDatabase& db, QSqlError* error) const;
    // What ends the SELECT of a row inside such a transaction so that no other
    // desk changes the row between this read and the write: standard SQL's row
    // lock, unless beginWrite() holds the whole database already.
    virtual QString lockedRead() const { return QStringLiteral(" FOR UPDATE"); }
    // Whether one statement can write a row and its history lines (data-
    // modifying WITH queries): a save then costs one round trip to a server
    // instead of a transaction of four or more.
    virtual bool writesHistoryInOneStatement() const { return false; }

    // Several databases on one connection, written in one transaction (the import).
    // The name under which a connection reaches its own database beside attached ones.
    virtual QString ownAlias() const = 0;
    // Makes the database at `other` reachable as `alias` on `db`.
    virtual bool attach(QSqlDatabase& db, const Location& other, const QString& alias,
                        QString* error) const = 0;
    // Makes one commit on `db` cover the database `alias` together with the
    // others. `changed` tells whether restoreAfterJointCommit() must undo it.
    virtual bool prepareJointCommit(QSqlDatabase& db, const QString& alias, bool* changed,
                                    QString* error) const = 0;
    virtual void restoreAfterJointCommit(QSqlDatabase& db, const QString& alias) const = 0;

    // Removes a database this program was building and gave up, with whatever
    // the engine kept beside it. Never call it on a database in use.
    virtual void removeAbandoned(const Location& location) const = 0;

    // Settings for one transaction writing a great many rows (the fill command).
    virtual void prepareBulkWrite(QSqlDatabase& db) const = 0;

    // What the change history table gets beyond the columns every engine has,
    // run after it is made, and again on a history table made without them:
    // statements that may run more than once.
    virtual QStringList historyExtras(const QString& table) const
    {
        Q_UNUSED(table);
        return {};
    }
    // A read of no rows that names what historyExtras() adds; empty: nothing.
    virtual QString historyExtrasProbe(const QString& table) const
    {
        Q_UNUSED(table);
        return {};
    }

    // Makes what must hold the tables before createSchema() makes them (a server's schema).
    virtual bool prepareSchema(QSqlDatabase& db, QString* error) const
    {
        Q_UNUSED(db);
        Q_UNUSED(error);
        return true;
    }
    // After rows of `table` were written with their keys given (a copy between
    // engines): new rows must still get keys larger than every one.
    virtual bool keysCopied(QSqlDatabase& db, const QString& table, QString* error) const
    {
        Q_UNUSED(db);
        Q_UNUSED(table);
        Q_UNUSED(error);
        return true;
    }
    // The schema version (data/SchemaVersion.h). The version `db`'s database
    // records; 0 when it records none. None when it cannot be read (`error`).
    virtual std::optional<int> storedSchemaVersion(QSqlDatabase& db, QSqlError* error) const = 0;
    // Records `version` in `db`'s database, in the caller's transaction.
    virtual bool storeSchemaVersion(QSqlDatabase& db, int version, QSqlError* error) const = 0;
    // In a transaction begun by beginWrite(): makes every other connection that
    // would upgrade the same database wait until it ends.
    virtual bool lockSchema(QSqlDatabase& db, QSqlError* error) const = 0;
    // Backups (the backup and restore commands). An engine without them
    // answers false with a sentence saying so.
    // Writes a consistent copy of `db`'s database to the new or empty file
    // `file`, read in one transaction while other connections keep writing.
    virtual bool backupTo(QSqlDatabase& db, const QString& file, QString* error) const;
    // Whether the engine finds `db`'s database sound; `error` says what it found wrong.
    virtual bool checkIntegrity(QSqlDatabase& db, QString* error) const;
};

} // namespace Orvane
