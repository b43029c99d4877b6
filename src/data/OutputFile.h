#pragma once

#include <QString>

class QSaveFile;

namespace Orvane {

// What stands at a path, looked at without opening it, a link followed as
// opening it would.
enum class PathKind {
    // No such name (its folder may be missing too).
    Nothing,
    // A regular file, or a link to one.
    File,
    Folder,
    // A named pipe (FIFO).
    Pipe,
    // A character or block device.
    Device,
    Socket,
    // Links that lead back to themselves.
    LinkLoop,
    // A link to nothing.
    BrokenLink,
    // Cannot be looked at (no permission on its folder).
    Unknown,
};
PathKind pathKind(const QString& path);

// Where a file the user names for an output (an export) may be
// written: a new name in an existing folder, or a regular file that the user
// agreed to replace. Anything else would be replaced by a file, or written
// into: a device, a pipe, a link that leads nowhere.
struct OutputCheck {
    enum Verdict {
        Writable,
        Exists,   // a regular file, not to be replaced
        NoFolder, // its folder does not exist
        NotAFile, // `kind` says what it is
    };
    Verdict verdict = Writable;
    PathKind kind = PathKind::Nothing;

    explicit operator bool() const { return verdict == Writable; }
};
OutputCheck checkOutput(const QString& path, bool replace);

// QSaveFile::commit that fails when the last bytes do not land: Qt 6.4's
// takes the write made as the file closes for granted (on a full disk an
// empty file took the name and commit said true). Flushed and synced first;
// on failure the new file is dropped, the name left as it was, and `error`
// says why.
bool commitWhole(QSaveFile& file, QString* error);

} // namespace Orvane
