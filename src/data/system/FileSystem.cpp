/*
 * Implements the file-system primitives twice, once over Win32 handles and once over POSIX stat,
 * open and rename, with the form chosen at compile time; the kind-naming helpers at the end are
 * shared. lookAt classifies what stands at a name without reading it, and its FileStatus carries
 * the identity that openRegularForReading later compares. So a caller looks first, then opens, and
 * gets -1 when the name has since come to lead to another file. On Windows, pipe and device names
 * are recognised by their prefix and are never passed to CreateFileW.
 */
#include "data/system/FileSystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Orvane {

#ifdef Q_OS_WIN

namespace {

// The wide-character Win32 calls below take the name in this form, with backslashes as separators.
std::wstring nativeName(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Closes the handle when it leaves scope, so the early returns in lookAt's error switch never leak
// one; INVALID_HANDLE_VALUE means there is nothing to close.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// Opens the name for its attributes only (no data access, every sharing mode
// allowed, so that a register another desk has open is looked at too).
HANDLE openForAttributes(const std::wstring& name, Links links)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS; // folders too
    // With Keep, the reparse point itself is opened rather than what it leads to, which lets
    // statusOf report Link and lets lookAt tell a broken link from a missing name.
    if (links == Links::Keep)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

// The pipe and device namespaces are never opened: connecting to a pipe is an action.
bool namesAPipe(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    // Both the "\\.\" and "\\?\" prefixes reach the pipe namespace; case is ignored because
    // Windows names are case-insensitive.
    return native.startsWith(QLatin1String("\\\\.\\pipe\\"), Qt::CaseInsensitive) ||
           native.startsWith(QLatin1String("\\\\?\\pipe\\"), Qt::CaseInsensitive);
}

bool namesADevice(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    // Any other "\\.\" name is taken for a device, because callers test namesAPipe first;
    // "\\?\GLOBALROOT" reaches the object namespace.
    return native.startsWith(QLatin1String("\\\\.\\")) ||
           native.startsWith(QLatin1String("\\\\?\\GLOBALROOT"), Qt::CaseInsensitive);
}

FileStatus statusOf(HANDLE handle, Links links)
{
    FileStatus status;
    // Consoles, NUL and COM ports give character handles and pipes give pipe handles; these are
    // classified before any file information is read, so only disk files get a size and an
    // identity.
    switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: status.kind = PathKind::Device; return status;
    case FILE_TYPE_PIPE: status.kind = PathKind::Pipe; return status;
    case FILE_TYPE_DISK: break;
    default: status.kind = PathKind::Unknown; return status;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        status.kind = PathKind::Unknown;
        return status;
    }
    // With Keep, the reparse flag wins over the folder flag, so a junction to a folder reads as
    // Link; with Follow the handle is already the target's.
    if (links == Links::Keep && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        status.kind = PathKind::Link;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        status.kind = PathKind::Folder;
    else
        status.kind = PathKind::File;
    // The two 32-bit halves are joined: high 1 and low 5 give 4294967301 bytes.
    status.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // The volume serial number plus the 64-bit file index is the same for every name of one file
    // on one volume.
    status.identity = {info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return status;
}

} // namespace

FileStatus lookAt(const QString& path, Links links)
{
    // Answered from the text alone, before any open, so nothing is connected to or read.
    if (namesAPipe(path))
        return {PathKind::Pipe, 0, {}};
    if (namesADevice(path))
        return {PathKind::Device, 0, {}};
    const std::wstring name = nativeName(path);
    Handle handle{openForAttributes(name, links)};
    if (handle.h == INVALID_HANDLE_VALUE) {
        // A missing name, a missing folder and a name Windows rejects all end as Nothing, once a
        // broken link has been ruled out.
        switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            if (links == Links::Follow) {
                // The name itself may be a link to nothing.
                Handle link{openForAttributes(name, Links::Keep)};
                // The open with Keep succeeds only when a reparse point stands at the name, so a
                // failed Follow with a successful Keep means its target is missing.
                if (link.h != INVALID_HANDLE_VALUE)
                    return {PathKind::BrokenLink, 0, {}};
            }
            return {PathKind::Nothing, 0, {}};
        // Windows reports a cycle of reparse points with this code.
        case ERROR_CANT_RESOLVE_FILENAME: return {PathKind::LinkLoop, 0, {}};
        default: return {PathKind::Unknown, 0, {}};
        }
    }
    return statusOf(handle.h, links);
}

int openRegularForReading(const QString& path, const FileStatus& seen, PathKind* found)
{
    *found = PathKind::Unknown;
    // `found` was set to Unknown first, so every early return leaves an answer; pipe and device
    // names are refused without being opened.
    if (namesAPipe(path) || namesADevice(path)) {
        *found = namesAPipe(path) ? PathKind::Pipe : PathKind::Device;
        return -1;
    }
    // The reparse point itself is opened, never what it leads to.
    HANDLE handle = CreateFileW(nativeName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only a missing name or folder becomes Nothing; sharing or permission failures stay
        // Unknown.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            *found = PathKind::Nothing;
        return -1;
    }
    const FileStatus opened = statusOf(handle, Links::Keep);
    *found = opened.kind;
    // A file replaced since lookAt has another identity and is refused, as is a reparse point,
    // which statusOf reports as Link; the handle is closed here because no descriptor owns it yet.
    if (opened.kind != PathKind::File || !(opened.identity == seen.identity)) {
        CloseHandle(handle);
        return -1;
    }
    // On success the C runtime descriptor owns the handle and closing it closes both; the handle
    // is closed separately only when the conversion fails.
    const int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        CloseHandle(handle);
    return fd;
}

bool renameName(const QString& from, const QString& to, QString* error)
{
    // Without flags MoveFileExW fails when `to` exists, which gives the no-replace rule in one
    // call.
    if (MoveFileExW(nativeName(from).c_str(), nativeName(to).c_str(), 0))
        return true;
    if (error)
        *error = qt_error_string(int(GetLastError()));
    return false;
}

bool replaceName(const QString& from, const QString& to, QString* error)
{
    // REPLACE_EXISTING lets it take an existing name; WRITE_THROUGH makes it return only once the
    // move has been flushed to disk.
    if (MoveFileExW(nativeName(from).c_str(), nativeName(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error)
        *error = qt_error_string(int(GetLastError()));
    return false;
}

bool secondName(const QString& existing, const QString& name)
{
    // CreateHardLinkW takes the new name first, the reverse of POSIX link().
    return CreateHardLinkW(nativeName(name).c_str(), nativeName(existing).c_str(), nullptr);
}

bool heldOpenElsewhere(const QString& path)
{
    // Opened sharing nothing: refused while any other handle is open on it.
    HANDLE handle = CreateFileW(nativeName(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // Any other failure, such as a missing file or denied access, counts as not held.
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return false;
}

bool namesMoveUnderOpenFiles()
{
    return false;
}

// Only the attribute bits are read: the read-only flag decides for a file, and access lists are
// not checked here.
bool mayWrite(const QString& path)
{
    const DWORD attributes =
        GetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // A folder's read-only flag means nothing to the files made in it.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) || !(attributes & FILE_ATTRIBUTE_READONLY);
}

bool syncToDisk(int fd, QString* error)
{
    // An invalid descriptor maps to INVALID_HANDLE_VALUE and fails with the system's last error.
    const auto handle = HANDLE(_get_osfhandle(fd));
    if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle))
        return true;
    if (error)
        *error = qt_error_string(int(GetLastError()));
    return false;
}

QString accountName()
{
    wchar_t name[257];
    DWORD size = 257;
    // `size` is in characters, terminator included; any failure gives an empty name.
    return GetUserNameW(name, &size) ? QString::fromWCharArray(name) : QString();
}

#else

namespace {

// Link can appear only from lstat, that is when links are kept.
PathKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return PathKind::File;
    if (S_ISDIR(mode))
        return PathKind::Folder;
    if (S_ISLNK(mode))
        return PathKind::Link;
    if (S_ISFIFO(mode))
        return PathKind::Pipe;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return PathKind::Device;
    if (S_ISSOCK(mode))
        return PathKind::Socket;
    return PathKind::Unknown;
}

FileStatus statusOf(const struct stat& info)
{
    // The device and inode numbers make up the identity.
    return {kindOf(info.st_mode), qint64(info.st_size), {quint64(info.st_dev), quint64(info.st_ino)}};
}

} // namespace

FileStatus lookAt(const QString& path, Links links)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // Follow uses stat and Keep uses lstat; neither opens the file, so a FIFO never blocks here.
    const int result =
        links == Links::Follow ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info);
    if (result == 0)
        return statusOf(info);
    const int error = errno;
    if (error == ELOOP)
        return {PathKind::LinkLoop, 0, {}};
    // ENOENT and ENOTDIR mean the name, or a folder on its path, is missing; any other error, such
    // as EACCES, becomes Unknown.
    if (error != ENOENT && error != ENOTDIR)
        return {PathKind::Unknown, 0, {}};
    // The name itself may be a link to nothing.
    struct stat link;
    // lstat succeeding where stat failed means the name itself exists and points nowhere.
    if (links == Links::Follow && ::lstat(name.constData(), &link) == 0)
        return {PathKind::BrokenLink, 0, {}};
    return {PathKind::Nothing, 0, {}};
}

int openRegularForReading(const QString& path, const FileStatus& seen, PathKind* found)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *found = errno == ENOENT ? PathKind::Nothing : errno == ELOOP ? PathKind::Link : PathKind::Unknown;
        return -1;
    }
    struct stat info;
    // fstat examines the very file opened, not whatever the name leads to now, so a differing
    // identity means it was replaced after lookAt.
    const FileStatus opened = ::fstat(fd, &info) == 0 ? statusOf(info) : FileStatus{PathKind::Unknown, 0, {}};
    *found = opened.kind;
    if (opened.kind != PathKind::File || !(opened.identity == seen.identity)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool renameName(const QString& from, const QString& to, QString* error)
{
    // renameat2's RENAME_NOREPLACE is not everywhere; link() refuses an
    // existing name but not a folder, so look first.
    if (lookAt(to, Links::Keep).kind != PathKind::Nothing) {
        if (error)
            *error = qt_error_string(EEXIST);
        return false;
    }
    // std::rename would replace `to` silently, so the no-replace rule rests on the lookAt above,
    // which also counts a dangling link at `to` as taken.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = qt_error_string(errno);
    return false;
}

bool replaceName(const QString& from, const QString& to, QString* error)
{
    // POSIX rename swaps the name in one step, replacing any file already there.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = qt_error_string(errno);
    return false;
}

bool secondName(const QString& existing, const QString& name)
{
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(name).constData()) == 0;
}

bool heldOpenElsewhere(const QString&)
{
    return false;
}

bool namesMoveUnderOpenFiles()
{
    return true;
}

bool mayWrite(const QString& path)
{
    // As the effective account, the one that opens the files.
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

bool syncToDisk(int fd, QString* error)
{
    // fsync returns only once the file's data and metadata have reached the device.
    if (::fsync(fd) == 0)
        return true;
    if (error)
        *error = qt_error_string(errno);
    return false;
}

QString accountName()
{
    // Looked up by effective uid in the account database, not from environment variables; empty
    // when there is no entry.
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return {};
}

#endif

QString pathKindName(PathKind kind)
{
    // Kinds without a case of their own (File, Nothing, Link) get the default wording.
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

QString notRegularFile(const QString& path)
{
    // Links are followed, so a link to nothing reads as missing, as opening it would. Example:
    // "/dev/zero" gives "/dev/zero is not a file: it is a device".
    const PathKind kind = pathKind(path);
    if (kind == PathKind::File)
        return {};
    if (kind == PathKind::Nothing || kind == PathKind::BrokenLink)
        return QStringLiteral("%1 does not exist").arg(path);
    return QStringLiteral("%1 is not a file: it is %2").arg(path, pathKindName(kind));
}

} // namespace Orvane
