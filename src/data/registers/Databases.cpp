/*
 * Holds the fixed table of the two databases and answers lookups on it, by enum value, by
 * command-line name, or as a "|"-joined list of those names. From the same table it works out
 * which settings key a register's sheet reads its database path from, whether a first start can
 * skip asking for paths, and a set of new file names in a folder that clash with nothing on disk.
 * userDataFolder picks the per-user data location and does not use the table.
 */
#include "data/registers/Databases.h"

#include "data/settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace Orvane {

namespace {

const DatabaseDef kDatabases[] = {
    {DatabaseFile::First, "first", optionKey("cheminbase"), "c:\\orvanev3\\orvane2001.mdb",
     "orvane2001v3.mdb", "returns, loans, calls"},
    {DatabaseFile::Second, "second", optionKey("cheminbaseb"), "c:\\orvanev3\\orvane2001b.mdb",
     "orvane2001v3b.mdb", "rentals, sales"},
};

} // namespace

std::span<const DatabaseDef> databaseFiles()
{
    return kDatabases;
}

const DatabaseDef& databaseDef(DatabaseFile file)
{
    for (const DatabaseDef& database : kDatabases)
        if (database.file == file)
            return database;
    // Reached only for a DatabaseFile value with no entry in kDatabases; each value is expected to
    // have one.
    Q_UNREACHABLE();
}

const DatabaseDef* findDatabase(QStringView argument)
{
    for (const DatabaseDef& database : kDatabases)
        if (argument == QLatin1String(database.argument))
            return &database;
    return nullptr;
}

QString userDataFolder()
{
#ifdef Q_OS_WIN
    // An unset or empty LOCALAPPDATA falls through to Qt's generic data location. Its backslashes
    // become forward slashes before the folder name is added.
    if (const QString local = qEnvironmentVariable("LOCALAPPDATA"); !local.isEmpty())
        return QDir::fromNativeSeparators(local) + QStringLiteral("/orvane");
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/orvane");
}

QString databaseArguments()
{
    QStringList names;
    for (const DatabaseDef& database : kDatabases)
        names << QLatin1String(database.argument);
    return names.join(QLatin1Char('|'));
}

SettingRead databasePathRead(const TableDef& table)
{
    const DatabaseDef& database = databaseDef(table.file);
    // A table whose own key has a non-null name reads that key; otherwise it shares its database's
    // key. The usual path is offered as the default only for tables that ask for it.
    const SettingKey* key = table.databaseKey.name ? &table.databaseKey : &database.path;
    return {key, table.usualPathByDefault ? database.usualPath : nullptr};
}

bool databasesChosen(const SettingsStore& settings)
{
    for (const DatabaseDef& database : kDatabases)
        if (settings.stored(database.path) || QFileInfo(QLatin1String(database.usualPath)).isFile())
            return true;
    return false;
}

QStringList newDatabasePaths(const QString& folder)
{
    const QDir dir(folder);
    // Tries number 1 (the plain names), then 2, 3 and so on. There is no upper bound, so the loop
    // ends only when a whole set is free.
    for (int number = 1;; ++number) {
        QStringList paths;
        bool taken = false;
        for (const DatabaseDef& database : kDatabases) {
            // The usual path is a Windows one: its name follows the last backslash.
            const QString name = QString(QLatin1String(database.usualPath)).section(QLatin1Char('\\'), -1);
            const QString numbered = number == 1 ? name
                                                 : name.section(QLatin1Char('.'), 0, -2) +
                                                       QStringLiteral("-%1.").arg(number) +
                                                       name.section(QLatin1Char('.'), -1);
            const QString path = dir.absoluteFilePath(numbered);
            // A dangling link makes exists() false, so isSymLink is checked as well. One taken
            // name renumbers the whole set, so the databases' names keep the same number.
            taken = taken || QFileInfo::exists(path) || QFileInfo(path).isSymLink();
            paths << path;
        }
        if (!taken)
            return paths;
    }
}

} // namespace Orvane
