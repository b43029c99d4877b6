#include "data/registers/Databases.h"

#include <QDir>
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
    const SettingKey* key = table.databaseKey.name ? &table.databaseKey : &database.path;
    return {key, table.usualPathByDefault ? database.usualPath : nullptr};
}

} // namespace Orvane
