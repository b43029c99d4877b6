#pragma once

#include <QString>
#include <QtGlobal>

namespace Orvane {

// What the data floor asks of the file system beyond Qt: the kind of what
// stands at a name, a file's identity, a sync to the disk, the account the
// program runs as. One form for POSIX systems, one for Windows.

// What stands at a path, looked at without opening it.
enum class PathKind {
    // No such name (its folder may be missing too).
    Nothing,
    // A regular file (or, links followed, a link to one).
    File,
    Folder,
    // A named pipe (FIFO).
    Pipe,
    // A character or block device (on Windows also CON, NUL, COM1 and the like).
    Device,
    Socket,
    // A link or, on Windows, a junction or another reparse point; only when links are not followed.
    Link,
    // Links that lead back to themselves.
    LinkLoop,
    // A link to nothing.
    BrokenLink,
    // Cannot be looked at (no permission on its folder).
    Unknown,
};

// Which file a name leads to: two names with the same identity are the same file.
struct FileIdentity {
    quint64 device = 0;
    quint64 file = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileStatus {
    PathKind kind = PathKind::Nothing;
    qint64 size = 0;
    FileIdentity identity;
};

enum class Links { Follow, Keep };

// Looks at `path` without opening it for reading or writing: a named pipe
// is never waited on, a device never read.
FileStatus lookAt(const QString& path, Links links = Links::Follow);

// A link followed as opening it would.
inline PathKind pathKind(const QString& path)
{
    return lookAt(path).kind;
}

// What stands at a path, in an administrator's words ("a named pipe (FIFO)").
QString pathKindName(PathKind kind);

// Why `path` is not an ordinary file a program may read or write, looked at
// before anything opens it: a named pipe would block a reader for ever and a
// device such as /dev/zero never ends. Empty for a regular file.
QString notRegularFile(const QString& path);

// Opens for reading the regular file standing at `path` itself, never
// through a link and without waiting on a pipe, and checks it is the file
// `seen` described (it may have been replaced in between). Returns a file
// descriptor for QFile::open, or -1 with `found` saying what stands there
// instead (Nothing when it went, Unknown when it cannot be read).
int openRegularForReading(const QString& path, const FileStatus& seen, PathKind* found);

// Renames the name itself (a link stays a link, to where it pointed),
// replacing nothing: fails when `to` exists.
bool renameName(const QString& from, const QString& to, QString* error);

// Renames `from` to `to` in one step, replacing the file at `to` if any: a
// reader sees the one or the other, never part of either.
bool replaceName(const QString& from, const QString& to, QString* error);

// Gives the file at `existing` the second name `name` (a hard link), without
// copying it; false where the file system has no such links.
bool secondName(const QString& existing, const QString& name);

// Whether another program holds the file at `path` open, so that it can be
// neither replaced nor removed: so on Windows; never elsewhere, where a
// name can be given to another file under an open one.
bool heldOpenElsewhere(const QString& path);

// Whether the name of a file held open can meanwhile be given to another file
// (renamed over, or deleted and made again): yes on POSIX systems; no on
// Windows for a file opened without FILE_SHARE_DELETE, as the file engine opens its
// databases, so that there the file held is the one at its name.
bool namesMoveUnderOpenFiles();

// Whether this program may write the file at `path`, or make files in the
// folder at `path`: false when it may not or nothing is there.
bool mayWrite(const QString& path);

// Writes what the system holds of the open file `fd` to the disk.
bool syncToDisk(int fd, QString* error);

// The name of the account the program runs as, whatever the environment says.
QString accountName();

} // namespace Orvane
