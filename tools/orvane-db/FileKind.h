#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace OrvaneDb {

// Why `path` is not an ordinary file the tool may read or write, looked at
// before anything opens it: a named pipe would block a reader for ever and a
// device such as /dev/zero never ends. Empty for a regular file.
inline QString notRegularFile(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("%1 does not exist").arg(path);
    if (S_ISREG(info.st_mode))
        return {};
    QString kind = QStringLiteral("a special file");
    if (S_ISDIR(info.st_mode))
        kind = QStringLiteral("a folder");
    else if (S_ISFIFO(info.st_mode))
        kind = QStringLiteral("a named pipe (FIFO)");
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        kind = QStringLiteral("a device");
    else if (S_ISSOCK(info.st_mode))
        kind = QStringLiteral("a socket");
    return QStringLiteral("%1 is not a file: it is %2").arg(path, kind);
}

} // namespace OrvaneDb
