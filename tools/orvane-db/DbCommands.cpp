/*
 * Implements the orvane-db commands that make, upgrade, fill and register databases, plus the
 * first-run setup of the demo files. Each command reads its positional arguments, writes results
 * to `io.out` and messages to `io.err`, and returns a status code. All database work runs inside
 * `withConnection`: it hands the lambda a `QSqlDatabase` and returns the lambda's text, where an
 * empty text means success. `upToDateSchema` turns an `upgradeSchema` outcome into a refusal text.
 * `fill` and the import call it before they add records.
 */
#include "Commands.h"
#include "FileKind.h"

#include "data/engines/Deadline.h"
#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/registers/Databases.h"
#include "data/registers/DemoData.h"
#include "data/registers/RegisterTables.h"
#include "data/settings/SettingsStore.h"
#include "data/store/DatabaseSetup.h"
#include "data/store/Schema.h"
#include "data/store/SchemaVersion.h"
#include "data/store/TableStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <functional>

namespace OrvaneDb {

namespace {

using Orvane::DatabaseFile;
using Orvane::SyntheticRecords;

} // namespace

namespace {

// The message for a stored schema version above `kNewestSchemaVersion`. Both `upToDateSchema` and
// `upgrade` build on it, and `upgrade` appends that the database is left unchanged.
QString newerText(int version)
{
    return QStringLiteral(
               "its schema version %1 is newer than this program's %2 (a newer orvane-db writes it)")
        .arg(version)
        .arg(Orvane::kNewestSchemaVersion);
}

} // namespace

// Returns empty when records may be written. That covers both a schema that was already current
// and one this call has just upgraded. Any other outcome returns the reason as text, so callers
// can return it straight out of their `withConnection` lambda.
QString upToDateSchema(QSqlDatabase& db)
{
    using Outcome = Orvane::SchemaUpgrade::Outcome;
    const Orvane::SchemaUpgrade upgrade = Orvane::upgradeSchema(db);
    switch (upgrade.outcome) {
    case Outcome::Current:
    case Outcome::Upgraded: return {};
    case Outcome::Newer: return newerText(upgrade.from);
    case Outcome::Refused:
        return QStringLiteral("its schema cannot be upgraded from version %1: %2")
            .arg(upgrade.from)
            .arg(upgrade.error);
    case Outcome::Unreadable: return QStringLiteral("its schema version cannot be read: ") + upgrade.error;
    }
    // Reached only for an outcome value outside the enum; it is treated as no refusal.
    return {};
}

// `positional[0]` is a setting text, either a file path or a server address. The file-kind and
// `problem()` checks both run before anything is opened.
int upgrade(const Arguments& arguments, Output& io)
{
    using Outcome = Orvane::SchemaUpgrade::Outcome;
    const QString& path = arguments.positional[0];
    const Orvane::Location location = Orvane::Location::fromSetting(path);
    // Where a database is a file, only an ordinary one is opened: a pipe would block.
    if (const QString why = notRegularFile(path);
        Orvane::Dialect::forLocation(location).makesNewDatabaseAsFile() && !why.isEmpty()) {
        io.err << "orvane-db: " << why << "\n";
        return kFailure;
    }
    // A location with a problem, such as an address it cannot use, stops the command before any
    // connection is made.
    if (const QString problem = location.problem(); !problem.isEmpty()) {
        io.err << "orvane-db: " << problem << "\n";
        return kFailure;
    }
    // The long part, folding the search keys, tells how far it has come: a
    // line a second per register, and one when a register is done.
    QElapsedTimer sinceLine;
    // Holds the table whose final line has already been printed. Later calls for that table with
    // `done` >= `total` then print nothing more.
    const Orvane::TableDef* ended = nullptr;
    const Orvane::FillProgress progress = [&](const Orvane::TableDef& table, qint64 done, qint64 total) {
        // Throttle: the first call always prints, because the timer is not yet valid. After that,
        // a call such as 500 of 2000 within 1000 ms of the last line is skipped. The call with
        // `done` equal to `total` prints at once, but only once per table.
        if ((done < total && sinceLine.isValid() && sinceLine.elapsed() < 1000) || ended == &table)
            return;
        if (done >= total)
            ended = &table;
        sinceLine.start();
        io.err << "orvane-db: " << table.name << ": search keys folded through " << done << " of " << total
               << " (" << (total > 0 ? done * 100 / total : 100) << " %)\n";
        // Flushed so each line appears while the fill is still running.
        io.err.flush();
    };
    const auto unfinished = [](const QString& why) {
        return QStringLiteral(
                   "the search keys were left incomplete (the next upgrade or a sheet's opening goes "
                   "on with them): ") +
               why;
    };
    const QString error =
        withConnection(location, QStringLiteral("orvane-db-upgrade"), [&](QSqlDatabase& db) {
            const Orvane::SchemaUpgrade upgrade = Orvane::upgradeSchema(db, progress);
            // Grants given since are kept off the key too (the README's, after create).
            if (upgrade.outcome == Outcome::Current && upgrade.to != 0) {
                if (QString why; !Orvane::keepKeysFromLogins(db, &why))
                    return QStringLiteral("the logins' grants could not be kept off the key: ") + why;
            }
            switch (upgrade.outcome) {
            case Outcome::Current: {
                // A current outcome with version 0 means no register table was found, which is
                // reported as an error.
                if (upgrade.to == 0)
                    return QStringLiteral("it holds no register table");
                // A fill an earlier upgrade left unfinished goes on.
                QString why;
                // Resumes the search-key folding that an earlier run left incomplete. The same
                // `progress` lambda reports it.
                if (!Orvane::completeSearchKeys(db, progress, &why))
                    return unfinished(why);
                io.out << location.displayName() << ": schema version " << upgrade.to
                       << ", the newest this program knows; nothing to do\n";
                return QString();
            }
            case Outcome::Upgraded:
                io.out << location.displayName() << ": upgraded from schema version " << upgrade.from
                       << " to " << upgrade.to << "\n";
                // The tables it made are the desks' to use as the registers were.
                for (const QString& line : upgrade.granted)
                    io.out << "  granted to " << line << "\n";
                // The version change is already printed above. An incomplete key fill still makes
                // the command fail, with `upgrade.error` as the reason.
                return upgrade.keysComplete ? QString() : unfinished(upgrade.error);
            case Outcome::Newer: return newerText(upgrade.from) + QStringLiteral("; it is left as it is");
            case Outcome::Refused:
                return QStringLiteral("the upgrade from schema version %1 was refused, nothing changed: %2")
                    .arg(upgrade.from)
                    .arg(upgrade.error);
            case Outcome::Unreadable:
                return QStringLiteral("its schema version cannot be read: ") + upgrade.error;
            }
            return QString();
        });
    // Any text returned from the lambda, or from `withConnection` itself, becomes `kFailure`.
    if (!error.isEmpty()) {
        io.err << "orvane-db: cannot upgrade " << location.displayName() << ": " << error << "\n";
        return kFailure;
    }
    return kSuccess;
}

// Looks up the database argument by name. `*file` is left unchanged when nothing matches, and the
// pointer's truth value is the result.
bool parseFile(const QString& text, DatabaseFile* file)
{
    const Orvane::DatabaseDef* database = Orvane::findDatabase(text);
    if (database)
        *file = database->file;
    return database;
}

// `args[0]` names which database file to create and `args[1]` is where it goes. An unknown name is
// a usage error.
int create(const Arguments& arguments, Output& io)
{
    const QStringList& args = arguments.positional;
    DatabaseFile file;
    if (!parseFile(args[0], &file))
        return usageError(arguments, io);
    if (const QString error = createDatabase(args[1], file, false); !error.isEmpty()) {
        io.err << "orvane-db: cannot create " << Orvane::Location::fromSetting(args[1]).displayName() << ": "
               << error << "\n";
        return 1;
    }
    return 0;
}

// `args[0]` is either a server address or a folder. On a server, each database's tables are made
// in turn at the same location, and the first failure stops the loop.
int demo(const Arguments& arguments, Output& io)
{
    const QStringList& args = arguments.positional;
    // The databases' tables have different names: on a server they share one schema.
    if (const Orvane::Location server = Orvane::Location::fromSetting(args[0]);
        !Orvane::Dialect::forLocation(server).makesNewDatabaseAsFile()) {
        for (const Orvane::DatabaseDef& demo : Orvane::databaseFiles()) {
            if (const QString error = createDatabase(args[0], demo.file, true); !error.isEmpty()) {
                io.err << "orvane-db: cannot create the demo registers in " << server.displayName() << ": "
                       << error << "\n";
                return 1;
            }
        }
        io.out << server.displayName() << "\n";
        return 0;
    }
    const QDir dir(args[0]);
    // `mkpath` also succeeds when the folder is already there.
    if (!QDir().mkpath(dir.absolutePath())) {
        io.err << "orvane-db: cannot create the folder " << args[0] << "\n";
        return 1;
    }
    // Every target is checked before any is written.
    for (const Orvane::DatabaseDef& demo : Orvane::databaseFiles()) {
        // Any entry at a target path refuses the whole demo, so no existing file is ever
        // overwritten.
        if (QFileInfo::exists(dir.filePath(QLatin1String(demo.fileName)))) {
            io.err << "orvane-db: " << dir.filePath(QLatin1String(demo.fileName))
                   << " already exists; nothing was written\n";
            return 1;
        }
    }
    for (const Orvane::DatabaseDef& demo : Orvane::databaseFiles()) {
        const QString path = dir.filePath(QLatin1String(demo.fileName));
        if (const QString error = createDatabase(path, demo.file, true); !error.isEmpty()) {
            io.err << "orvane-db: cannot create " << path << ": " << error << "\n";
            // Removes the files this run already wrote. It walks `databaseFiles()` in the same
            // order and stops at the one that failed, which relies on each call yielding the same
            // elements, since addresses are compared. With three databases and a failure on the
            // second, only the first is removed.
            for (const Orvane::DatabaseDef& written : Orvane::databaseFiles()) {
                if (&written == &demo)
                    break;
                QFile::remove(dir.filePath(QLatin1String(written.fileName)));
            }
            return 1;
        }
        io.out << path << "\n";
    }
    return 0;
}

// `args` are the location, the table name and N. Exit 2 marks a mistake in the arguments and exit
// 1 a database failure.
int fill(const Arguments& arguments, Output& io)
{
    const QStringList& args = arguments.positional;
    const QString& path = args[0];
    const Orvane::TableDef* table = Orvane::findTable(args[1]);
    if (!table) {
        QStringList names;
        for (const Orvane::TableDef& t : Orvane::registerTables())
            names << QLatin1String(t.name);
        io.err << "orvane-db: unknown table \"" << args[1] << "\"; the tables are "
               << names.join(QStringLiteral(", ")) << "\n";
        return 2;
    }
    bool isNumber = false;
    const qint64 count = args[2].toLongLong(&isNumber);
    // Refuses "0", "-5" and "abc"; "1000" gives 1000.
    if (!isNumber || count < 1) {
        io.err << "orvane-db: N must be a whole number of at least 1, not \"" << args[2] << "\"\n";
        return 2;
    }
    const Orvane::Location location = Orvane::Location::fromSetting(path);
    // Whether to go on depends only on the dialect's `identity` of the location. The
    // `notRegularFile` text serves only as the message, with the hint to create the file first
    // when nothing exists at the path.
    if (const QString why = notRegularFile(path);
        !Orvane::Dialect::forLocation(location).identity(location)) {
        io.err << "orvane-db: " << why
               << (QFileInfo::exists(path) ? "\n" : " (create it first with orvane-db create)\n");
        return 1;
    }
    if (const QString problem = location.problem(); !problem.isEmpty()) {
        io.err << "orvane-db: " << problem << "\n";
        return 1;
    }
    const QString connection = QStringLiteral("orvane-db-fill");
    // The schema check, every insert and the commit all share one connection. Either all N records
    // are added or, after a rollback, none.
    const QString error = withConnection(location, connection, [&](QSqlDatabase& db) {
        if (const QString refused = upToDateSchema(db); !refused.isEmpty())
            return refused;
        if (!db.transaction())
            return db.lastError().text();
        // Applied after the transaction has begun, on this connection.
        Orvane::Dialect::of(db).prepareBulkWrite(db);
        // `insertRecords` calls the lambda once per record index. `SyntheticRecords::values` fills
        // the values in the table's field order.
        const SyntheticRecords synthetic(*table);
        QString failure = Orvane::insertRecords(
            db, *table, count, [&](qint64 i, QVariantList& values) { synthetic.values(i, values); });
        if (failure.isEmpty() && !db.commit())
            failure = db.lastError().text();
        // A commit that fails is rolled back too, not only a failed insert.
        if (!failure.isEmpty())
            db.rollback();
        return failure;
    });
    if (!error.isEmpty()) {
        io.err << "orvane-db: cannot fill " << args[1] << " in " << location.displayName() << ": " << error
               << "\n";
        return 1;
    }
    io.out << count << " records added to " << table->name << "\n";
    return 0;
}

namespace {

// Warns when the server at `location` cannot be reached, or its registers read, now.
void warnUnlessReachable(const Orvane::Location& location, DatabaseFile file, Output& io)
{
    bool connected = false;
    // `connected` separates a server that answered but whose registers could not be read from one
    // that could not be reached at all.
    const QString error = Orvane::unreachableRegisters(location, file, &connected);
    if (error.isEmpty())
        return;
    if (connected)
        io.err << "orvane-db: warning: " << location.displayName() << ": " << error << "\n";
    else
        io.err << "orvane-db: warning: cannot connect to " << location.displayName() << " now: " << error
               << "\n";
}

} // namespace

// Stores the location under the chosen database's setting key. `refusalToUse` decides first, and a
// refused location leaves the settings untouched.
int use(const Arguments& arguments, Output& io)
{
    const QStringList& args = arguments.positional;
    DatabaseFile file;
    if (!parseFile(args[0], &file))
        return usageError(arguments, io);
    const Orvane::Location location = Orvane::Location::fromSetting(args[1]);
    const Orvane::Dialect& dialect = Orvane::Dialect::forLocation(location);
    switch (Orvane::refusalToUse(location)) {
    case Orvane::UseRefusal::None: break;
    // The password case adds the dialect's own advice on where the password belongs instead of the
    // address.
    case Orvane::UseRefusal::Password:
        io.err << "orvane-db: " << location.problem()
               << "; nothing was stored. Settings never hold a password: give the address without it and "
               << dialect.passwordAdvice() << "\n";
        return kFailure;
    case Orvane::UseRefusal::Unusable:
        io.err << "orvane-db: " << location.problem() << "; nothing was stored\n";
        return kFailure;
    case Orvane::UseRefusal::Missing:
        io.err << "orvane-db: " << location.displayName()
               << " does not exist (create it first with orvane-db create)\n";
        return kFailure;
    }
    // Made absolute, so a relative path given on the command line keeps working from any working
    // directory.
    const QString text = location.absolute().settingText();
    const Orvane::SettingKey& key = Orvane::databaseDef(file).path;
    Orvane::SettingsStore settings;
    if (!settings.write(key, text)) {
        io.err << "orvane-db: cannot write the settings in " << settings.folder() << "\n";
        return kFailure;
    }
    // The stored text is parsed again for display, so the line shows what a later read of the
    // setting would show.
    io.out << "Stored " << key.name << " = " << Orvane::Location::fromSetting(text).displayName() << "\n";
    // A server that cannot be reached, or whose registers cannot be read, now
    // is stored all the same, with a warning.
    if (dialect.mayBeOutOfReach())
        warnUnlessReachable(location, file, io);
    // A failed reachability check only warns. The setting stays stored and the status stays
    // success.
    return kSuccess;
}

// The folder defaults to `userDataFolder()`. One database's failure does not stop the others; the
// loop continues and the status becomes 1.
int firstRun(const Arguments& arguments, Output& io)
{
    const QStringList& args = arguments.positional;
    const QString folder = args.isEmpty() ? Orvane::userDataFolder() : args[0];
    const QDir dir(folder);
    if (!QDir().mkpath(dir.absolutePath())) {
        io.err << "orvane-db: cannot create the folder " << folder << "\n";
        return 1;
    }
    Orvane::SettingsStore settings;
    int status = 0;
    for (const Orvane::DatabaseDef& demo : Orvane::databaseFiles()) {
        QString path = dir.absoluteFilePath(QLatin1String(demo.fileName));
#ifdef Q_OS_WIN
        // Where the desks' registers have always been: used when there.
        if (const QString usual = QLatin1String(demo.usualPath); QFileInfo(usual).isFile())
            path = usual;
        // One form for every stored path, as Windows writes them: backslashes.
        path = QDir::toNativeSeparators(path);
#endif
        // An existing file is left as it is, and its path is still stored when no setting exists
        // yet.
        if (!QFileInfo::exists(path)) {
            if (const QString error = createDatabase(path, demo.file, true); !error.isEmpty()) {
                io.err << "orvane-db: cannot create " << path << ": " << error << "\n";
                status = 1;
                continue;
            }
            io.out << "Created " << path << "\n";
        }
        // A path the user already chose, even an empty one, is kept.
        if (settings.stored(demo.path))
            continue;
        // Reached only when no value is stored for this key, so a re-run never overwrites the
        // user's choice.
        if (!settings.write(demo.path, path)) {
            io.err << "orvane-db: cannot write the settings in " << settings.folder() << "\n";
            status = 1;
            continue;
        }
        io.out << "Stored " << demo.path.name << " = " << path << "\n";
    }
    return status;
}

} // namespace OrvaneDb
