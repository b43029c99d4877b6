#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSqlError;
class QSqlQuery;

namespace Orvane {

class Location;
class WritePlan;
struct StoreNames;

// What tells one database from another at the same location: a file's device
// and inode. A file renamed over, deleted or restored from a backup under an
// open connection has another one (or none) at its path.
struct DatabaseIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const DatabaseIdentity&) const = default;
};

// A connection's link to its server as a watch in another thread sees it.
struct LinkSight {
    // False while there is no link yet (still connecting) or none any more.
    bool present = false;
    // What the link received so far, as the system counts it: whether the
    // server still answers. None when the system does not say.
    std::optional<quint64> received;
};

// Looks at one connection's link and cuts it; both safe from another thread.
struct LinkBreaker {
    std::function<LinkSight()> look;
    std::function<void()> cut;
    explicit operator bool() const { return bool(look); }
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
    // What watches `db`'s link to its server from another thread and cuts it,
    // so that a statement waiting for a server that stopped answering fails at
    // once (data/engines/Deadline.h); none for an engine inside this process.
    // Made before `db` is opened: it finds the link each time it looks.
    virtual LinkBreaker linkBreaker(const QSqlDatabase& db) const = 0;

    // The definition of a table's hidden key column `name`: an integer the engine
    // gives each new row, larger than every key it ever gave in that table, so
    // the key of a deleted row never comes back on another one.
    virtual QString keyColumnDefinition(const QString& name) const = 0;

    virtual ErrorClass classify(const QSqlError& error) const = 0;
    // Whether the failed insert met a row holding the key the engine gave it
    // (a key written by hand past the engine's counter): a new try draws a fresh one.
    virtual bool isDuplicateKey(const QSqlError& error) const = 0;
    // Whether a text holding U+0000 is stored as it is.
    virtual bool storesNulCharacter() const = 0;
    // In the caller's transaction, by the table's owner: every login that may
    // insert or update rows of `table` may do so on every column but the key,
    // never on the key, so that keys come from the engine alone and no login
    // can take the keys the others will be given. Nothing where there are no logins.
    virtual bool keepKeysFromLogins(QSqlDatabase& db, const QString& table, QSqlError* error) const = 0;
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
    // Whether every write through `db`, just opened on `location`, will be
    // refused whatever the moment (a file or folder this account may not
    // write, a server session that is read only): told when a sheet opens.
    virtual bool refusesWrites(QSqlDatabase& db, const Location& location) const = 0;

    // The comparison true when both sides are equal or both are NULL, between
    // a column and a bound value.
    virtual QString sameValueOperator() const = 0;

    // The list's name filter on the folded search key. `expression` compared in
    // code point order: the order in which every text starting with a prefix
    // lies between the prefix and its successor, whatever the database's collation.
    virtual QString codePointOrder(const QString& expression) const = 0;
    // The condition true when the bound text occurs in `column` past its first character.
    virtual QString containsPastStart(const QString& column) const = 0;
    // Whether the index `name` exists in `db`'s database (its schema on a server).
    virtual bool hasIndex(QSqlDatabase& db, const QString& name) const = 0;
    // Whether `probe`, a read of no rows, names tables and columns `db` has;
    // why not in `error`. Run: on a server one round trip, where preparing takes three.
    virtual bool accepts(const QSqlDatabase& db, const QString& probe, QSqlError* error = nullptr) const = 0;

    // How rows of the table named in `names` are written (data/engines/WritePlan.h).
    virtual std::unique_ptr<WritePlan> writePlan(StoreNames names) const = 0;

    // Opens a transaction that reads a row, then writes (a save with its
    // history). It takes the write lock at once where the engine otherwise
    // takes it at the first write, which another desk could refuse without waiting.
    virtual bool beginWrite(QSqlDatabase& db, QSqlError* error) const = 0;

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
    virtual QStringList historyExtras(const QString& table) const = 0;
    // A read of no rows that names what historyExtras() adds; empty: nothing.
    virtual QString historyExtrasProbe(const QString& table) const = 0;
    // A statement that adds no row to `table` (its `column` named) but is
    // refused to a login that may not add rows to it; empty where the rights
    // are the whole database's (a file).
    virtual QString insertRightProbe(const QString& table, const QString& column) const = 0;

    // Makes what must hold the tables before createSchema() makes them (a server's schema).
    virtual bool prepareSchema(QSqlDatabase& db, QString* error) const = 0;
    // After rows of `table` were written with their keys given (a copy between
    // engines): new rows must still get keys larger than every one.
    virtual bool keysCopied(QSqlDatabase& db, const QString& table, QString* error) const = 0;
    // The schema version (data/store/SchemaVersion.h). The version `db`'s database
    // records as the one a program must know to write it (what every Orvane
    // since versions were kept reads); 0 when it records none. None when it
    // cannot be read (`error`): no right to read it, or a value that is no
    // version (not a whole number, negative, beyond an int), which is never
    // taken for an older one.
    virtual std::optional<int> storedSchemaVersion(QSqlDatabase& db, QSqlError* error) const = 0;
    // The version of its tables, kept apart from the one above since steps
    // that only add what older programs may ignore leave that one as it was;
    // 0 when it records none (then the one above is the version). None when
    // it cannot be read, as above.
    virtual std::optional<int> storedFullSchemaVersion(QSqlDatabase& db, QSqlError* error) const = 0;
    // Where the version is kept, for a message naming the grant that reads it:
    // a table's name; empty where the database's own header keeps it.
    virtual QString schemaVersionTable() const = 0;
    // After an upgrade made tables beside the register tables `registers`:
    // every login that may read a register may read `readable` (and the
    // version table when `versionTableMade`), one that may write a register
    // may add rows to `appendable`, so that desks go on as before. What was
    // given, one line per login, in `granted`. Nothing where a file's rights
    // are the whole file's.
    virtual bool shareRegisterGrants(QSqlDatabase& db, const QStringList& registers,
                                     const QStringList& readable, const QStringList& appendable,
                                     bool versionTableMade, QStringList* granted, QSqlError* error) const = 0;
    // Records `version` in `db`'s database, in the caller's transaction: as
    // the version to write it, and as its full version (0: none apart).
    virtual bool storeSchemaVersion(QSqlDatabase& db, int version, QSqlError* error) const = 0;
    virtual bool storeFullSchemaVersion(QSqlDatabase& db, int version, QSqlError* error) const = 0;
    // In a transaction begun by beginWrite(): makes every other connection that
    // would upgrade the same database wait until it ends.
    virtual bool lockSchema(QSqlDatabase& db, QSqlError* error) const = 0;
    // Backups (the backup and restore commands). An engine without them
    // answers false with a sentence saying so.
    // Writes a consistent copy of `db`'s database to the new or empty file
    // `file`, read in one transaction while other connections keep writing.
    virtual bool backupTo(QSqlDatabase& db, const QString& file, QString* error) const = 0;
    // Whether the engine finds `db`'s database sound; `error` says what it found wrong.
    virtual bool checkIntegrity(QSqlDatabase& db, QString* error) const = 0;

    // What the tools ask of the engine behind a location (orvane-db).
    // Reads `text` as an address in this engine's own forms into `location`;
    // false when the text is not one (then it may be a file path).
    virtual bool readAddress(const QString& text, Location* location) const = 0;
    // How an address of this engine is written, for the tools' help ("a ...
    // address (scheme://...)"); empty where a database is named by its file path.
    virtual QString addressHint() const = 0;
    // Where a password for this engine's addresses is kept instead (the tools
    // refuse one in an address); empty where there is none.
    virtual QString passwordAdvice() const = 0;
    // Whether the failed statement named a table the database does not have.
    virtual bool isMissingTable(const QSqlError& error) const = 0;
    // Whether a new database is a file this program makes (claimed or built
    // under another name, then renamed into place, removed by
    // removeAbandoned() on failure); when not, its tables are made inside a
    // database that exists already (prepareSchema()).
    virtual bool makesNewDatabaseAsFile() const = 0;
    // Whether a database found at its location may still be out of reach
    // later (a server stopped, a login refused): a location stored for the
    // desks is tried at once, and a warning given.
    virtual bool mayBeOutOfReach() const = 0;
    // The files beside the database at `location` that show a write under
    // way or cut short, played back into the database at its next opening.
    virtual QStringList pendingWriteFiles(const Location& location) const = 0;
    // How the user backs up the database at `location` into `file`, or
    // restores it from `file`, with the engine's own tools (a sentence and its
    // command line); empty when this program copies the database itself
    // (backupTo(), checkIntegrity()).
    virtual QString ownToolBackup(const Location& location, const QString& file) const = 0;
    virtual QString ownToolRestore(const Location& location, const QString& file) const = 0;

    // Every dialect's address hint that is not empty, joined by " or ".
    static QString addressHints();
    // The location `text` names: an address one of the dialects reads, or else a file path.
    static Location locationOf(const QString& text);
};

} // namespace Orvane
