#pragma once

#include <QSqlDatabase>
#include <QString>

class QSqlError;
class QSqlQuery;

namespace Orvane {

class Location;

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
    virtual QSqlDatabase addExisting(const QString& connectionName, const Location& location,
                                     int busyTimeoutMs = 3000) const = 0;

    // The definition of a table's hidden key column `name`: an integer the engine
    // gives each new row, larger than every key it ever gave in that table, so
    // the key of a deleted row never comes back on another one.
    virtual QString keyColumnDefinition(const QString& name) const = 0;

    virtual ErrorClass classify(const QSqlError& error) const = 0;
    bool isFileError(const QSqlError& error) const { return classify(error) == ErrorClass::File; }
    bool isReadOnlyError(const QSqlError& error) const { return classify(error) == ErrorClass::ReadOnly; }
    bool isBusyError(const QSqlError& error) const { return classify(error) == ErrorClass::Busy; }

    // The key of the row an INSERT just added.
    virtual qint64 insertedKey(const QSqlQuery& insert) const = 0;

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
};

} // namespace Orvane
