#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

namespace Orvane::Testing {

// A tiny tmpfs mounted on a folder (made when missing), to be filled until no
// byte is left: a full disk for a test. Mounting takes root; valid() is false
// elsewhere, and the test skips its case. Unmounted when the object goes.
class FullDisk {
public:
    explicit FullDisk(const QString& folder)
        : m_folder(folder)
    {
        const QByteArray name = QFile::encodeName(folder);
        m_mounted = QDir().mkpath(folder) && ::mount("tmpfs", name.constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool valid() const { return m_mounted; }
    // Takes every byte left, in a file named "filler"; whether it is full now.
    bool fill() const
    {
        QFile filler(path(QStringLiteral("filler")));
        if (!m_mounted || !filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(512, 'x');
        while (filler.write(block) > 0) {
        }
        return filler.error() != QFileDevice::NoError;
    }
    QString path(const QString& name) const { return QDir(m_folder).filePath(name); }

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace Orvane::Testing
