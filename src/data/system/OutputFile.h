#pragma once

#include "data/system/FileSystem.h"

#include <QString>

class QSaveFile;

namespace Orvane {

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
