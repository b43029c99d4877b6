#pragma once

#include "data/OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace OrvaneDb {

// What stands at a path, in the tool's words.
inline QString kindName(Orvane::PathKind kind)
{
    using Orvane::PathKind;
    switch (kind) {
    case PathKind::Folder: return QStringLiteral("a folder");
    case PathKind::Pipe: return QStringLiteral("a named pipe (FIFO)");
    case PathKind::Device: return QStringLiteral("a device");
    case PathKind::Socket: return QStringLiteral("a socket");
    case PathKind::LinkLoop: return QStringLiteral("a loop of symbolic links");
    case PathKind::BrokenLink: return QStringLiteral("a symbolic link to nothing");
    case PathKind::Unknown: return QStringLiteral("something that cannot be looked at");
    default: return QStringLiteral("a special file");
    }
}

// Why `path` is not an ordinary file the tool may read or write, looked at
// before anything opens it: a named pipe would block a reader for ever and a
// device such as /dev/zero never ends. Empty for a regular file.
inline QString notRegularFile(const QString& path)
{
    const Orvane::PathKind kind = Orvane::pathKind(path);
    if (kind == Orvane::PathKind::File)
        return {};
    if (kind == Orvane::PathKind::Nothing || kind == Orvane::PathKind::BrokenLink)
        return QStringLiteral("%1 does not exist").arg(path);
    return QStringLiteral("%1 is not a file: it is %2").arg(path, kindName(kind));
}

// Why an output may not be written at `path`, as `check` found; empty when it may.
inline QString outputRefusal(const QString& path, const Orvane::OutputCheck& check)
{
    using Orvane::OutputCheck;
    switch (check.verdict) {
    case OutputCheck::Writable: return {};
    case OutputCheck::Exists: return QStringLiteral("%1 already exists; add --force to replace it").arg(path);
    case OutputCheck::NoFolder:
        return QStringLiteral("the folder %1 does not exist").arg(QFileInfo(path).absolutePath());
    case OutputCheck::NotAFile: break;
    }
    const QString kind = kindName(check.kind);
    return QStringLiteral("%1 is not a file: it is %2; nothing was written").arg(path, kind);
}

} // namespace OrvaneDb
