#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#include <sys/types.h>
#endif

namespace Orvane::Testing {

// A tiny tmpfs mounted on a folder (made when missing), to be filled until no
// byte is left: a full disk for a test. Mounting takes root; valid() is false
// elsewhere, and the test skips its case. Unmounted when the object goes.
// `owner` and `group` own its root (a server writing to it runs as another user).
// Windows has no such file system: there the case skips too.
class FullDisk {
public:
    explicit FullDisk(const QString& folder, const QByteArray& size = "64k", unsigned owner = 0,
                      unsigned group = 0)
        : m_folder(folder)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(size);
        Q_UNUSED(owner);
        Q_UNUSED(group);
#else
        const QByteArray name = QFile::encodeName(folder);
        const QByteArray options = "size=" + size + ",mode=0755,uid=" + QByteArray::number(owner) +
                                   ",gid=" + QByteArray::number(group);
        m_mounted = QDir().mkpath(folder) && ::mount("tmpfs", name.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                                                     options.constData()) == 0;
#endif
    }
    ~FullDisk()
    {
#ifndef Q_OS_WIN
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
#endif
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool valid() const
    {
        return m_mounted;
    }
    // Takes every byte left, in a file named "filler"; whether it is full now.
    bool fill() const
    {
        QFile filler(path(QStringLiteral("filler")));
        if (!m_mounted || !filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        // The last pages may take less than a block: halve it down to a byte.
        for (QByteArray block(4096, 'x'); !block.isEmpty();)
            if (filler.write(block) < 0)
                block.truncate(block.size() / 2);
        return filler.error() != QFileDevice::NoError;
    }
    // Makes room again.
    bool empty() const
    {
        return QFile::remove(path(QStringLiteral("filler")));
    }
    QString path(const QString& name) const
    {
        return QDir(m_folder).filePath(name);
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace Orvane::Testing
