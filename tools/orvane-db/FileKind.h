#pragma once

#include "data/system/FileSystem.h"
#include "data/system/OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace OrvaneDb {

using Orvane::notRegularFile;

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
    const QString kind = Orvane::pathKindName(check.kind);
    return QStringLiteral("%1 is not a file: it is %2; nothing was written").arg(path, kind);
}

} // namespace OrvaneDb
