#pragma once

#include "data/OutputFile.h"

#include <QFile>
#include <QFileInfo>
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

// Why an output may not be written at `path`, as `check` found; empty when it may.
inline QString outputRefusal(const QString& path, const Orvane::OutputCheck& check)
{
    using Orvane::OutputCheck;
    using Orvane::PathKind;
    switch (check.verdict) {
    case OutputCheck::Writable: return {};
    case OutputCheck::Exists: return QStringLiteral("%1 already exists; add --force to replace it").arg(path);
    case OutputCheck::NoFolder:
        return QStringLiteral("the folder %1 does not exist").arg(QFileInfo(path).absolutePath());
    case OutputCheck::NotAFile: break;
    }
    QString kind = QStringLiteral("something that cannot be looked at");
    switch (check.kind) {
    case PathKind::Folder: kind = QStringLiteral("a folder"); break;
    case PathKind::Pipe: kind = QStringLiteral("a named pipe (FIFO)"); break;
    case PathKind::Device: kind = QStringLiteral("a device"); break;
    case PathKind::Socket: kind = QStringLiteral("a socket"); break;
    case PathKind::LinkLoop: kind = QStringLiteral("a loop of symbolic links"); break;
    case PathKind::BrokenLink: kind = QStringLiteral("a symbolic link to nothing"); break;
    default: break;
    }
    return QStringLiteral("%1 is not a file: it is %2; nothing was written").arg(path, kind);
}

} // namespace OrvaneDb
