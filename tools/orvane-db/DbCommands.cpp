#include "Commands.h"

#include "sheets/Schema.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>

namespace OrvaneDb {

int create(const QStringList& args, Output& io)
{
    if (args.size() != 2 || (args[0] != QLatin1String("first") && args[0] != QLatin1String("second"))) {
        io.err << "Usage: orvane-db create first|second PATH\n";
        return 2;
    }
    const QString path = args[1];
    if (QFileInfo::exists(path)) {
        io.err << "orvane-db: " << path << " already exists; it is left as it is\n";
        return 1;
    }
    const auto file = args[0] == QLatin1String("first") ? Orvane::DatabaseFile::First : Orvane::DatabaseFile::Second;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("create"));
        db.setDatabaseName(path);
        if (!db.open() || !Orvane::createSchema(db, file, &error)) {
            if (error.isEmpty())
                error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("create"));
    if (!error.isEmpty()) {
        QFile::remove(path);
        io.err << "orvane-db: cannot create " << path << ": " << error << "\n";
        return 1;
    }
    return 0;
}

int demo(const QStringList&, Output& io)
{
    io.err << "orvane-db: demo is not built yet\n";
    return 1;
}

int fill(const QStringList&, Output& io)
{
    io.err << "orvane-db: fill is not built yet\n";
    return 1;
}

} // namespace OrvaneDb
