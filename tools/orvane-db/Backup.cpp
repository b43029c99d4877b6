// orvane-db backup and restore: a checked copy of a register file taken while
// desks keep working, and that copy put back in place under them.
#include "Commands.h"
#include "FileKind.h"

#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/registers/Databases.h"
#include "data/registers/RegisterTables.h"
#include "data/store/SchemaVersion.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <optional>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace OrvaneDb {

namespace {

using Orvane::Dialect;
using Orvane::Location;

// A copy waits this long for a desk in the middle of a save.
constexpr int kBusyTimeoutMs = 30000;

bool isTaken(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// A connection of its own to the database at a location, removed with it.
class Connection {
public:
    Connection(const Location& location, const QString& name)
        : m_name(name)
        , m_db(Dialect::forLocation(location).addExisting(name, location, kBusyTimeoutMs))
    {
    }
    ~Connection()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open(QString* error)
    {
        if (m_db.open())
            return true;
        *error = m_db.lastError().text();
        return false;
    }
    QSqlDatabase& db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// The file a copy is written to beside its final name, removed unless kept.
struct PartialFile {
    QString path;
    bool kept = false;
    ~PartialFile()
    {
        if (!kept && !path.isEmpty())
            QFile::remove(path);
    }
};

// Claims a new empty NAME.partial-XXXXXX beside `path`; empty on failure.
QString claimPartial(const QString& path, QString* error)
{
    QTemporaryFile file(path + QStringLiteral(".partial-XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open()) {
        *error = file.errorString();
        return {};
    }
    return file.fileName();
}

using Counts = QMap<QString, qint64>;

// The number of rows of every table, all read in one transaction.
std::optional<Counts> rowCounts(QSqlDatabase& db, QString* error)
{
    if (!db.transaction()) {
        *error = db.lastError().text();
        return std::nullopt;
    }
    Counts counts;
    for (const QString& table : db.tables()) {
        QSqlQuery count(db);
        if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM ") +
                        db.driver()->escapeIdentifier(table, QSqlDriver::TableName)) ||
            !count.next()) {
            *error = count.lastError().text();
            db.rollback();
            return std::nullopt;
        }
        counts.insert(table, count.value(0).toLongLong());
    }
    db.commit();
    return counts;
}

qint64 total(const Counts& counts)
{
    qint64 sum = 0;
    for (qint64 count : counts)
        sum += count;
    return sum;
}

// Copies `source` into the empty file `partial` and checks the copy on its
// own; gives the rows of each table in it. The engine reads the source in one
// transaction, so the copy is one committed state however busily desks save
// meanwhile: it is compared with nothing that keeps moving, only found sound,
// holding every table of the source, and counted.
std::optional<Counts> checkedCopy(QSqlDatabase& source, const QString& partial, QString* error)
{
    const Dialect& dialect = Dialect::of(source);
    const QStringList tables = source.tables();
    if (!dialect.backupTo(source, partial, error))
        return std::nullopt;
    Connection copy(Location::file(partial), QStringLiteral("orvane-db-backup-copy"));
    if (!copy.open(error))
        return std::nullopt;
    if (!dialect.checkIntegrity(copy.db(), error)) {
        *error = QStringLiteral("the copy fails its integrity check: ") + *error;
        return std::nullopt;
    }
    const QStringList copied = copy.db().tables();
    for (const QString& table : tables) {
        if (!copied.contains(table)) {
            *error = QStringLiteral("the copy lacks the table %1").arg(table);
            return std::nullopt;
        }
    }
    return rowCounts(copy.db(), error);
}

// Why the database open on `db` is not an Orvane register file; empty when it is one:
// sound, and holding every register table of the first file or of the second.
QString notRegisterFile(QSqlDatabase& db)
{
    QString error;
    if (!Dialect::of(db).checkIntegrity(db, &error))
        return QStringLiteral("it fails its integrity check: ") + error;
    const QStringList tables = db.tables();
    for (const Orvane::DatabaseDef& database : Orvane::databaseFiles()) {
        bool complete = true;
        for (const Orvane::TableDef& table : Orvane::registerTables()) {
            if (table.file == database.file &&
                !tables.contains(QLatin1String(table.name), Qt::CaseInsensitive))
                complete = false;
        }
        if (complete)
            return {};
    }
    return QStringLiteral("it holds neither the registers of the first file nor those of the second");
}

// Why the register file `path` open on `db` is none this program may put in
// place or replace: a newer program's, or one whose version cannot be read.
QString notOfThisProgram(QSqlDatabase& db, const QString& path)
{
    QString unread;
    const std::optional<int> version = Orvane::schemaVersion(db, &unread);
    if (!version)
        return QStringLiteral("the schema version of %1 cannot be read: %2").arg(path, unread);
    if (*version > Orvane::kNewestSchemaVersion)
        return QStringLiteral("%1 is at schema version %2, newer than this program's %3; restore it with the "
                              "newer orvane-db")
            .arg(path)
            .arg(*version)
            .arg(Orvane::kNewestSchemaVersion);
    return {};
}

QString folderMissing(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    return QFileInfo(folder).isDir() ? QString() : QStringLiteral("the folder %1 does not exist").arg(folder);
}

} // namespace

int backup(const Arguments& arguments, Output& io)
{
    const QString& from = arguments.positional[0];
    const QString& to = arguments.positional[1];
    const Location location = Location::fromSetting(from);
    if (const QString problem = location.problem(); !problem.isEmpty()) {
        io.err << "orvane-db: " << problem << "\n";
        return kUsageError;
    }
    if (const QString own = Dialect::forLocation(location).ownToolBackup(location, to); !own.isEmpty()) {
        io.err << "orvane-db: " << location.displayName() << " is a database server; " << own << "\n";
        return kUsageError;
    }
    QString error = notRegularFile(from);
    if (error.isEmpty() && isTaken(to))
        error = QStringLiteral("%1 already exists; it is left as it is").arg(to);
    if (error.isEmpty())
        error = folderMissing(to);
    PartialFile partial;
    if (error.isEmpty())
        partial.path = claimPartial(to, &error);
    std::optional<Counts> copied;
    if (error.isEmpty()) {
        Connection source(Location::file(from), QStringLiteral("orvane-db-backup"));
        if (source.open(&error))
            copied = checkedCopy(source.db(), partial.path, &error);
    }
    // The copy takes its name only once checked, and never over a file that appeared meanwhile.
    if (copied && !QFile::rename(partial.path, to))
        error = QStringLiteral("%1 already exists or cannot be written; it is left as it is").arg(to);
    if (!copied || !error.isEmpty()) {
        io.err << "orvane-db: cannot back up " << from << " to " << to << ": " << error << "\n";
        return kFailure;
    }
    partial.kept = true;
    io.out << "backed up " << from << " to " << to << ": " << copied->size() << " tables, " << total(*copied)
           << " rows, integrity checked\n";
    return kSuccess;
}

namespace {

// The register tables `db` holds, in page order; none when it cannot be read.
QStringList registersIn(QSqlDatabase& db)
{
    const QStringList tables = db.tables();
    QStringList found;
    for (const Orvane::TableDef& table : Orvane::registerTables())
        if (tables.contains(QLatin1String(table.name), Qt::CaseInsensitive))
            found << QLatin1String(table.name);
    return found;
}

// Why the backup open on `source` may not replace the file at `to`: it holds
// other registers (the other database's, and the desks of the replaced
// registers would find them gone). Empty when both hold the same.
QString notSameRegisters(QSqlDatabase& source, const QString& from, const QString& to)
{
    const QStringList restored = registersIn(source);
    QString error;
    Connection target(Location::file(to), QStringLiteral("orvane-db-restore-target"));
    const QStringList replaced = target.open(&error) ? registersIn(target.db()) : QStringList();
    // A newer program's file is never written by this one, not even replaced.
    if (replaced == restored)
        return notOfThisProgram(target.db(), to);
    const QString separator = QStringLiteral(", ");
    if (replaced.isEmpty())
        return QStringLiteral("%1 holds no register or cannot be read, so nothing shows that the backup "
                              "belongs there; move it aside and restore into its place")
            .arg(to);
    return QStringLiteral("%1 holds the registers %2, but %3 holds %4: a backup goes back only over the "
                          "database it was taken from")
        .arg(from, restored.join(separator), to, replaced.join(separator));
}

// Gives the copy at `partial` the owner, group and mode the desks need: those
// of the file it replaces at `to`; for a new location, those of any new file
// (the umask's), where the copy's own 0600 would keep every other account out.
QString giveAccess(const QString& partial, const QString& to, bool replacing)
{
#ifdef Q_OS_WIN
    // A new file takes the access rules of its folder, those the desks have.
    Q_UNUSED(partial);
    Q_UNUSED(to);
    Q_UNUSED(replacing);
    return {};
#else
    struct stat replaced {};
    if (replacing && ::stat(QFile::encodeName(to).constData(), &replaced) != 0)
        return QStringLiteral("cannot read the owner and mode of %1: %2").arg(to, qt_error_string(errno));
    const int fd = ::open(QFile::encodeName(partial).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot open the copy %1: %2").arg(partial, qt_error_string(errno));
    mode_t mode = replaced.st_mode & 07777;
    if (!replacing) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    QString error;
    if (replacing && ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0)
        error =
            QStringLiteral("cannot give the restored file the owner and group of %1 (%2); run the restore "
                           "as root or as the owner of %1")
                .arg(to, qt_error_string(errno));
    else if (::fchmod(fd, mode) != 0)
        error = QStringLiteral("cannot give the restored file the mode of %1: %2")
                    .arg(to, qt_error_string(errno));
    ::close(fd);
    return error;
#endif
}

// Checks the register file `from` against the file it replaces, if any, and
// copies it into a new file beside `to`, owned and readable as the desks need.
QString preparedRestore(const QString& from, const QString& to, bool replacing, PartialFile* partial)
{
    if (const QString why = notRegularFile(from); !why.isEmpty())
        return why;
    QString error;
    Connection source(Location::file(from), QStringLiteral("orvane-db-restore"));
    if (!source.open(&error))
        return error;
    if (const QString why = notRegisterFile(source.db()); !why.isEmpty())
        return QStringLiteral("%1 is not an Orvane register file: %2").arg(from, why);
    if (const QString why = notOfThisProgram(source.db(), from); !why.isEmpty())
        return why;
    if (replacing)
        if (const QString why = notSameRegisters(source.db(), from, to); !why.isEmpty())
            return why;
    partial->path = claimPartial(to, &error);
    if (partial->path.isEmpty() || !checkedCopy(source.db(), partial->path, &error))
        return error;
    return giveAccess(partial->path, to, replacing);
}

// Why the file at `to` may not be replaced now; empty when it may.
QString notReplaceable(const QString& to, bool force)
{
    if (!isTaken(to))
        return folderMissing(to);
    if (const QString why = notRegularFile(to); !why.isEmpty())
        return why;
    if (!force)
        return QStringLiteral("%1 already exists; add --force to replace it (the replaced file is kept "
                              "beside it)")
            .arg(to);
    if (Orvane::heldOpenElsewhere(to))
        return QStringLiteral("%1 is open at a desk, and Windows replaces no file a program holds open; "
                              "close the desks' sheets on it and try again")
            .arg(to);
    // A journal beside the file belongs to a write under way or cut short: it
    // would be played back into the restored file.
    const Location location = Location::file(to);
    for (const QString& pending : Dialect::forLocation(location).pendingWriteFiles(location)) {
        if (QFileInfo::exists(pending))
            return QStringLiteral("%1 shows a write under way or interrupted; try again once the desks "
                                  "have saved")
                .arg(pending);
    }
    return {};
}

// Keeps the file at `to` as TO.before-restore-YYYYMMDD-HHMMSS: a second name
// for the same file, so that nothing is copied and nothing is lost.
QString keepReplaced(const QString& to, QString* kept)
{
    *kept = to + QStringLiteral(".before-restore-") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (isTaken(*kept))
        return QStringLiteral("%1 already exists; try again in a second").arg(*kept);
    if (Orvane::secondName(to, *kept) || QFile::copy(to, *kept))
        return {};
    return QStringLiteral("cannot keep the replaced file as %1").arg(*kept);
}

} // namespace

int restore(const Arguments& arguments, Output& io)
{
    const QString& from = arguments.positional[0];
    const QString& to = arguments.positional[1];
    const Location location = Location::fromSetting(to);
    if (const QString problem = location.problem(); !problem.isEmpty()) {
        io.err << "orvane-db: " << problem << "\n";
        return kUsageError;
    }
    if (const QString own = Dialect::forLocation(location).ownToolRestore(location, from); !own.isEmpty()) {
        io.err << "orvane-db: " << location.displayName() << " is a database server; " << own << "\n";
        return kUsageError;
    }
    const bool replacing = isTaken(to);
    QString error = notReplaceable(to, arguments.options.isSet(QStringLiteral("force")));
    PartialFile partial;
    if (error.isEmpty())
        error = preparedRestore(from, to, replacing, &partial);
    QString kept;
    if (error.isEmpty() && replacing)
        error = keepReplaced(to, &kept);
    // One rename puts the copy in place: a desk sees the former file or the
    // restored one, never part of either, and reopens the new one.
    if (QString why; error.isEmpty() && replacing && !Orvane::replaceName(partial.path, to, &why)) {
        // (Windows replaces no file a program holds open.) The file stays as
        // it was, under its one name.
        QFile::remove(kept);
        error = QStringLiteral("cannot put the copy in place of %1 (%2); a desk may still have it open")
                    .arg(to, why);
    }
    if (error.isEmpty() && !replacing && !QFile::rename(partial.path, to))
        error = QStringLiteral("%1 appeared meanwhile; it is left as it is").arg(to);
    if (!error.isEmpty()) {
        io.err << "orvane-db: cannot restore " << from << " to " << to << ": " << error << "\n";
        return kFailure;
    }
    partial.kept = true;
    io.out << "restored " << from << " to " << to << "\n";
    if (replacing)
        io.out << "the replaced file is kept as " << kept << "\n";
    return kSuccess;
}

} // namespace OrvaneDb
