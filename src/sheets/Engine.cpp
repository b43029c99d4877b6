/*
 * Helpers over Qt's SQLite driver: registering a connection to an existing database file or to a
 * new one, classifying an error as a file-level failure, and reading the row id an insert
 * produced.
 */
#include "sheets/Engine.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace Orvane {

namespace {
constexpr const char* kDriver = "QSQLITE";
}

QSqlDatabase addExistingDatabase(const QString& connectionName, const QString& path, int busyTimeoutMs)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(kDriver), connectionName);
    // mode=rw: read-write (read-only when the file is write-protected), never create.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The path is percent-encoded with slashes kept, so characters such as ? or # in a folder name
    // are not read as URI parts.
    db.setDatabaseName(QStringLiteral("file:") + QString::fromUtf8(QUrl::toPercentEncoding(absolute, "/")) +
                       QStringLiteral("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    return db;
}

QSqlDatabase addNewDatabase(const QString& connectionName, const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(kDriver), connectionName);
    db.setDatabaseName(path);
    return db;
}

bool isFileError(const QSqlError& error)
{
    // SQLite primary result codes: 10 I/O error, 11 damaged, 14 cannot open, 26 not a database.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    // Masking with 0xff drops the extended-code bits, so an extended I/O code still reduces to 10.
    return code == 10 || code == 11 || code == 14 || code == 26;
}

qint64 insertedId(const QSqlQuery& insert)
{
    return insert.lastInsertId().toLongLong();
}

} // namespace Orvane
