/*
 * Tells what stands at a path and whether an export may be written there, then commits a QSaveFile
 * whole. pathKind() asks stat(), which follows links as opening would. It asks lstat() only to
 * tell a dangling link from no name at all. checkOutput() turns that kind and the user's consent
 * to replace into a verdict.
 */
#include "data/OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvane {

PathKind pathKind(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0) {
        const int error = errno;
        // The name exists, but following its links goes round without end.
        if (error == ELOOP)
            return PathKind::LinkLoop;
        // Any other failure, such as EACCES on a folder on the way, leaves the name unknown.
        if (error != ENOENT && error != ENOTDIR)
            return PathKind::Unknown;
        // The name itself may be a link to nothing.
        struct stat link;
        // lstat() does not follow the last link, so it finds the name only when it is a dangling
        // link.
        return ::lstat(name.constData(), &link) == 0 ? PathKind::BrokenLink : PathKind::Nothing;
    }
    if (S_ISREG(info.st_mode))
        return PathKind::File;
    if (S_ISDIR(info.st_mode))
        return PathKind::Folder;
    if (S_ISFIFO(info.st_mode))
        return PathKind::Pipe;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return PathKind::Device;
    if (S_ISSOCK(info.st_mode))
        return PathKind::Socket;
    return PathKind::Unknown;
}

OutputCheck checkOutput(const QString& path, bool replace)
{
    const PathKind kind = pathKind(path);
    switch (kind) {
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
    // The bytes must reach the disk before commit renames the file over the name.
    if (::fsync(file.handle()) != 0)
        return failed(qt_error_string(errno));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace Orvane
