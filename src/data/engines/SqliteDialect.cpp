#include "data/engines/SqliteDialect.h"

#include "data/engines/Location.h"
#include "data/engines/WritePlan.h"
#include "data/system/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace Orvane {

namespace {

// The SQLite primary result code of an error (extended codes carry it in the low byte).
int primaryCode(const QSqlError& error)
{
    return error.nativeErrorCode().toInt() & 0xff;
}

// The extended code SQLite gives a write through a connection whose file was
// renamed or deleted under it (SQLITE_READONLY_DBMOVED).
constexpr int kReadOnlyDbMoved = 8 | (4 << 8);

// SQLite primary result codes.
constexpr int kBusy = 5;
constexpr int kLocked = 6;
constexpr int kReadOnly = 8;
constexpr int kIoError = 10;
constexpr int kCorrupt = 11;
constexpr int kFull = 13;
constexpr int kCannotOpen = 14;
constexpr int kNotADatabase = 26;

// The URI that opens the file at `location` read-write (read-only when the
// file is write-protected), never creating it.
QString existingFileUri(const Location& location)
{
    const QString absolute = QFileInfo(location.filePath()).absoluteFilePath();
    // An empty authority, then the path: /home/..., /C:/... (SQLite drops that
    // slash on Windows), or //serveur/partage/... for a Windows share, whose
    // server name must not be taken for the URI's authority.
    QString path = QString::fromUtf8(QUrl::toPercentEncoding(absolute, "/:"));
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return QStringLiteral("file://") + path + QStringLiteral("?mode=rw");
}

QString schemaName(const QSqlDatabase& db, const QString& alias)
{
    return db.driver()->escapeIdentifier(alias, QSqlDriver::TableName);
}

} // namespace

const SqliteDialect& SqliteDialect::instance()
{
    static const SqliteDialect dialect;
    return dialect;
}

QString SqliteDialect::driverName() const
{
    return QStringLiteral("QSQLITE");
}

QSqlDatabase SqliteDialect::addExisting(const QString& connectionName, const Location& location,
                                        int busyTimeoutMs, int) const
{
    // No statement bound: the engine runs in this process, and waits only for a busy file.
    QSqlDatabase db = QSqlDatabase::addDatabase(driverName(), connectionName);
    db.setDatabaseName(existingFileUri(location));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    return db;
}

QString SqliteDialect::keyColumnDefinition(const QString& name) const
{
    // Without AUTOINCREMENT SQLite gives a new row max(key) + 1: the key of the
    // last row again once that row is deleted, and a desk still showing the
    // deleted record would then write over the new one.
    return name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
}

Dialect::ErrorClass SqliteDialect::classify(const QSqlError& error) const
{
    if (!error.isValid())
        return ErrorClass::Other;
    if (error.nativeErrorCode().toInt() == kReadOnlyDbMoved)
        return ErrorClass::Lost;
    switch (primaryCode(error)) {
    case kIoError:
    case kCorrupt:
    case kCannotOpen:
    case kNotADatabase: return ErrorClass::File;
    // SQLITE_READONLY and its extended codes: read-only file or medium, folder
    // where no journal can be made, file moved or replaced, ...
    case kReadOnly: return ErrorClass::ReadOnly;
    case kBusy:
    case kLocked: return ErrorClass::Busy;
    // SQLITE_FULL: a write of the file or of its journal found the disk full.
    case kFull: return ErrorClass::Full;
    default: return ErrorClass::Other;
    }
}

bool SqliteDialect::isDuplicateKey(const QSqlError&) const
{
    // AUTOINCREMENT goes on past any key written by hand: no new key meets one.
    return false;
}

bool SqliteDialect::storesNulCharacter() const
{
    return true; // a text is stored with its length
}

bool SqliteDialect::keepKeysFromLogins(QSqlDatabase&, const QString&, QSqlError*) const
{
    return true; // a file has no logins: whoever may write it may write anything
}

bool SqliteDialect::beginWrite(QSqlDatabase& db, QSqlError* error) const
{
    // A deferred transaction that reads first must later upgrade its lock, and
    // SQLite refuses an upgrade another writer blocks at once, without the
    // busy wait; IMMEDIATE waits for the write lock first, then reads.
    QSqlQuery begin(db);
    if (begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    *error = begin.lastError();
    return false;
}

namespace {

// A file's writes: a transaction that holds the whole file (beginWrite())
// reads the row, writes it and its history lines through plain statements.
class SqliteWritePlan final : public WritePlan {
public:
    using WritePlan::WritePlan;

    QString insert(bool searchKey) const override
    {
        QStringList columns = names().fields;
        if (searchKey)
            columns << names().searchKey;
        if (!names().token.isEmpty())
            columns << names().token;
        return QStringLiteral("INSERT INTO ") + names().table + QStringLiteral(" (") +
               columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
               QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    qint64 insertedKey(QSqlQuery& insert) const override { return insert.lastInsertId().toLongLong(); }
    QString guardedUpdate(const std::vector<bool>& changed, bool searchKey) const override
    {
        // The row as the write left it comes back from the same statement: no
        // other desk's delete or write can come between the write and its reading.
        return QStringLiteral("UPDATE ") + names().table + QStringLiteral(" SET ") +
               guardedAssignments(changed, searchKey, {}, SqliteDialect::instance().sameValueOperator())
                   .join(QStringLiteral(", ")) +
               QStringLiteral(" WHERE ") + names().key + QStringLiteral(" = ? RETURNING ") +
               names().fields.join(QStringLiteral(", "));
    }
    bool historyInOneStatement() const override { return false; }
    // beginWrite() holds the whole file already.
    QString lockedRead() const override { return selectByKey(); }
    QString insertWithHistory(bool) const override { return {}; }
    QString updateWithHistory(const std::vector<bool>&, bool) const override { return {}; }
    QString removeWithHistory() const override { return {}; }
};

} // namespace

std::unique_ptr<WritePlan> SqliteDialect::writePlan(StoreNames names) const
{
    return std::make_unique<SqliteWritePlan>(std::move(names));
}

LinkBreaker SqliteDialect::linkBreaker(const QSqlDatabase&) const
{
    return {}; // the engine runs inside this process: no link to cut
}

QString SqliteDialect::codePointOrder(const QString& expression) const
{
    return expression; // the binary collation is code point order already
}

QString SqliteDialect::containsPastStart(const QString& column) const
{
    return QStringLiteral("instr(%1, ?) > 1").arg(column);
}

QStringList SqliteDialect::historyExtras(const QString&) const
{
    return {};
}

QString SqliteDialect::historyExtrasProbe(const QString&) const
{
    return {};
}

QString SqliteDialect::insertRightProbe(const QString&, const QString&) const
{
    // Who may write the file may write every table of it.
    return {};
}

bool SqliteDialect::prepareSchema(QSqlDatabase&, QString*) const
{
    return true; // the file is the schema
}

bool SqliteDialect::keysCopied(QSqlDatabase&, const QString&, QString*) const
{
    return true; // AUTOINCREMENT goes on from the largest key there is
}

bool SqliteDialect::hasIndex(QSqlDatabase& db, const QString& name) const
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"));
    query.addBindValue(name);
    return query.exec() && query.next();
}

// Compiled only, against the schema the connection has read: no lock taken, so
// a file another desk holds does not make a column seem missing.
bool SqliteDialect::accepts(const QSqlDatabase& db, const QString& probe, QSqlError* error) const
{
    QSqlQuery query(db);
    if (query.prepare(probe))
        return true;
    if (error)
        *error = query.lastError();
    return false;
}

std::optional<DatabaseIdentity> SqliteDialect::identity(const Location& location) const
{
    const FileStatus status = lookAt(location.filePath());
    if (status.kind != PathKind::File)
        return std::nullopt;
    return DatabaseIdentity{status.identity.device, status.identity.file};
}

bool SqliteDialect::replaceableWhileOpen() const
{
    return namesMoveUnderOpenFiles();
}

bool SqliteDialect::refusesWrites(QSqlDatabase&, const Location& location) const
{
    // A write needs the file, and its folder for the journal made beside it.
    const QFileInfo file(location.filePath());
    return !mayWrite(file.absoluteFilePath()) || !mayWrite(file.absolutePath());
}

QString SqliteDialect::sameValueOperator() const
{
    // SQLite's own spelling; IS NOT DISTINCT FROM came only with 3.39.
    return QStringLiteral("IS");
}

QString SqliteDialect::ownAlias() const
{
    return QStringLiteral("main");
}

bool SqliteDialect::attach(QSqlDatabase& db, const Location& other, const QString& alias,
                           QString* error) const
{
    QSqlQuery attach(db);
    // Bound, the name needs no quoting whatever it holds; the connection reads
    // it as a URI, so a file missing meanwhile is not made.
    attach.prepare(QStringLiteral("ATTACH DATABASE ? AS %1").arg(schemaName(db, alias)));
    attach.addBindValue(existingFileUri(other));
    if (attach.exec())
        return true;
    *error = attach.lastError().text();
    return false;
}

bool SqliteDialect::prepareJointCommit(QSqlDatabase& db, const QString& alias, bool* changed,
                                       QString* error) const
{
    // One commit covers every attached file only with a rollback journal; a
    // file kept in WAL mode is switched for the import and back afterwards.
    *changed = false;
    const QString pragma = QStringLiteral("PRAGMA %1.journal_mode").arg(schemaName(db, alias));
    QSqlQuery query(db);
    if (!query.exec(pragma) || !query.next()) {
        *error = query.lastError().text();
        return false;
    }
    if (query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return true;
    if (!query.exec(pragma + QStringLiteral(" = DELETE")) || !query.next() ||
        query.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("its WAL journal cannot be set aside for the import; is the file in use?");
        return false;
    }
    *changed = true;
    return true;
}

void SqliteDialect::restoreAfterJointCommit(QSqlDatabase& db, const QString& alias) const
{
    QSqlQuery(db).exec(QStringLiteral("PRAGMA %1.journal_mode = WAL").arg(schemaName(db, alias)));
}

void SqliteDialect::removeAbandoned(const Location& location) const
{
    // A transaction cut short leaves its rollback journal beside the file.
    QFile::remove(location.filePath());
    QFile::remove(location.filePath() + QStringLiteral("-journal"));
}

void SqliteDialect::prepareBulkWrite(QSqlDatabase& db) const
{
    // A large cache keeps the index pages in memory while millions of rows go in.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -262144"));
}

bool SqliteDialect::backupTo(QSqlDatabase& db, const QString& file, QString* error) const
{
    // VACUUM INTO reads the database in one read transaction, so the copy is
    // one committed state even while other connections write; the copy comes
    // out compact and without the journal of an unfinished write.
    QSqlQuery vacuum(db);
    vacuum.prepare(QStringLiteral("VACUUM INTO ?"));
    vacuum.addBindValue(QFileInfo(file).absoluteFilePath());
    if (vacuum.exec())
        return true;
    *error = vacuum.lastError().text();
    return false;
}

bool SqliteDialect::checkIntegrity(QSqlDatabase& db, QString* error) const
{
    // One row "ok" when sound; otherwise one row per problem found.
    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("PRAGMA integrity_check"))) {
        *error = check.lastError().text();
        return false;
    }
    QStringList problems;
    while (check.next())
        problems << check.value(0).toString();
    if (problems == QStringList{QStringLiteral("ok")})
        return true;
    *error =
        problems.isEmpty() ? QStringLiteral("the check gave no answer") : problems.join(QStringLiteral("; "));
    return false;
}

std::optional<int> SqliteDialect::storedSchemaVersion(QSqlDatabase& db, QSqlError* error) const
{
    // The file's header keeps it: no table, readable on a read-only file.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        *error = query.lastError();
        return std::nullopt;
    }
    // A signed 32-bit number: another program may have written a negative one,
    // which is no version at all (SQLITE_MISMATCH, an error of no other class).
    const qint64 version = query.value(0).toLongLong();
    if (version >= 0 && version <= std::numeric_limits<int>::max())
        return int(version);
    *error = QSqlError(
        QString(),
        QStringLiteral("the file's header records %1 as its schema version, which is none").arg(version),
        QSqlError::StatementError, QStringLiteral("20"));
    return std::nullopt;
}

// The full version, where it is not the header's: a one-row table, which
// programs that read only the header never look at.
constexpr const char* kFullVersionTable = "orvane_schema";

std::optional<int> SqliteDialect::storedFullSchemaVersion(QSqlDatabase& db, QSqlError* error) const
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '%1'")
                        .arg(QLatin1String(kFullVersionTable))) ||
        !query.next()) {
        *error = query.lastError();
        return std::nullopt;
    }
    if (query.value(0).toInt() == 0)
        return 0;
    // Read as text: whatever another program stored there is read in full or not at all.
    if (!query.exec(
            QStringLiteral("SELECT CAST(version AS TEXT) FROM %1").arg(QLatin1String(kFullVersionTable)))) {
        *error = query.lastError();
        return std::nullopt;
    }
    std::optional<int> highest;
    while (query.next()) {
        bool number = false;
        const qint64 version = query.value(0).toString().trimmed().toLongLong(&number);
        if (query.isNull(0) || !number || version < 0 || version > std::numeric_limits<int>::max()) {
            *error = QSqlError(QString(),
                               QStringLiteral("the table %1 holds \"%2\", which is no schema version")
                                   .arg(QLatin1String(kFullVersionTable), query.value(0).toString().left(40)),
                               QSqlError::StatementError, QStringLiteral("20"));
            return std::nullopt;
        }
        highest = std::max(highest.value_or(0), int(version));
    }
    return highest.value_or(0);
}

bool SqliteDialect::storeFullSchemaVersion(QSqlDatabase& db, int version, QSqlError* error) const
{
    const QString table = QLatin1String(kFullVersionTable);
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (version INTEGER NOT NULL)").arg(table)) &&
        query.exec(QStringLiteral("DELETE FROM %1").arg(table)) &&
        (version == 0 ||
         query.exec(QStringLiteral("INSERT INTO %1 (version) VALUES (%2)").arg(table).arg(version))))
        return true;
    *error = query.lastError();
    return false;
}

QString SqliteDialect::schemaVersionTable() const
{
    return {};
}

bool SqliteDialect::shareRegisterGrants(QSqlDatabase&, const QStringList&, const QStringList&,
                                        const QStringList&, bool, QStringList*, QSqlError*) const
{
    // Who may open the file may use every table of it.
    return true;
}

bool SqliteDialect::storeSchemaVersion(QSqlDatabase& db, int version, QSqlError* error) const
{
    // Written in the header with the transaction: rolled back with it.
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)))
        return true;
    *error = query.lastError();
    return false;
}

bool SqliteDialect::lockSchema(QSqlDatabase&, QSqlError*) const
{
    // beginWrite() holds the file's write lock already.
    return true;
}

} // namespace Orvane

namespace Orvane {

bool SqliteDialect::isMissingTable(const QSqlError& error) const
{
    // SQLite gives a missing table no code of its own: SQLITE_ERROR with its message.
    return primaryCode(error) == 1 && error.databaseText().startsWith(QLatin1String("no such table"));
}

QStringList SqliteDialect::pendingWriteFiles(const Location& location) const
{
    // The rollback journal, or the write-ahead log, of a write under way or cut short.
    return {location.filePath() + QStringLiteral("-journal"), location.filePath() + QStringLiteral("-wal")};
}

QString SqliteDialect::ownToolBackup(const Location&, const QString&) const
{
    return {};
}

QString SqliteDialect::ownToolRestore(const Location&, const QString&) const
{
    return {};
}

} // namespace Orvane
