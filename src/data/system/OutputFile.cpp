/*
 * checkOutput judges an export target by what lookAt finds at its name, and commitWhole lets a
 * QSaveFile take its name only after its bytes have been flushed and synced.
 */
#include "data/system/OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Orvane {

OutputCheck checkOutput(const QString& path, bool replace)
{
    const PathKind kind = pathKind(path);
    switch (kind) {
    // An existing regular file is Writable only when the caller passed `replace`.
    case PathKind::File: return {replace ? OutputCheck::Writable : OutputCheck::Exists, kind};
    case PathKind::Nothing:
        // A name ending in a separator names a folder, never a new file.
        if (path.endsWith(QLatin1Char('/')) || !QFileInfo(QFileInfo(path).absolutePath()).isDir())
            return {OutputCheck::NoFolder, kind};
        return {OutputCheck::Writable, kind};
    default: return {OutputCheck::NotAFile, kind};
    }
}

bool commitWhole(QSaveFile& file, QString* error)
{
    const auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        // The file is dropped when it goes.
        file.cancelWriting();
        return false;
    };
    if (file.error() != QFileDevice::NoError || !file.flush())
        return failed(file.errorString());
    // The sync runs on the still-open temporary file before commit moves it to its name.
    if (QString why; !syncToDisk(file.handle(), &why))
        return failed(why);
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace Orvane
