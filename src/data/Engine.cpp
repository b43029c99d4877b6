#include "data/Engine.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace Orvane {

namespace {

constexpr const char* kDriver = "QSQLITE";

// The SQLite primary result code of an error (extended codes carry it in the low byte).
int primaryCode(const QSqlError& error)
{
    return error.nativeErrorCode().toInt() & 0xff;
}

} // namespace

QSqlDatabase addExistingDatabase(const QString& connectionName, const QString& path, int busyTimeoutMs)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(kDriver), connectionName);
    // mode=rw: read-write (read-only when the file is write-protected), never create.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    db.setDatabaseName(QStringLiteral("file:") + QString::fromUtf8(QUrl::toPercentEncoding(absolute, "/")) +
                       QStringLiteral("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    return db;
}

QString keyColumnDefinition(const QString& name)
{
    // Without AUTOINCREMENT SQLite gives a new row max(key) + 1: the key of the
    // last row again once that row is deleted, and a desk still showing the
    // deleted record would then write over the new one.
    return name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
}

bool isFileError(const QSqlError& error)
{
    // SQLite primary result codes: 10 I/O error, 11 damaged, 14 cannot open, 26 not a database.
    const int code = primaryCode(error);
    return code == 10 || code == 11 || code == 14 || code == 26;
}

bool isReadOnlyError(const QSqlError& error)
{
    // SQLITE_READONLY (8) and its extended codes: read-only file or medium,
    // folder where no journal can be made, file moved or replaced, ...
    return primaryCode(error) == 8;
}

qint64 insertedId(const QSqlQuery& insert)
{
    return insert.lastInsertId().toLongLong();
}

} // namespace Orvane
