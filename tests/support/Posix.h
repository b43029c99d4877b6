#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace Orvane::Testing {

// What the fault tests cause through POSIX itself: another account, a
// stopped process, a named pipe, a device node, a symbolic link. Windows (the
// build run under Wine) has no such thing, or not for a program's tests: each
// call then says it could not, and the case skips.

// Permissions do not stop root: as root a test acts as another account meanwhile.
inline bool runsAsRoot()
{
#ifdef Q_OS_WIN
    return false;
#else
    return ::geteuid() == 0;
#endif
}

// Changes the effective user only (root takes it back with actAs(0)).
inline bool actAs(unsigned user)
{
#ifdef Q_OS_WIN
    Q_UNUSED(user);
    return false;
#else
    return ::seteuid(uid_t(user)) == 0;
#endif
}

enum class ProcessSignal { Stop, Continue, Kill, Hangup, Interrupt, Terminate };

// Sends a signal to any process of this machine (a server's backend too).
inline bool signalProcess(qint64 pid, ProcessSignal signal)
{
#ifdef Q_OS_WIN
    Q_UNUSED(pid);
    Q_UNUSED(signal);
    return false;
#else
    int number = SIGTERM;
    switch (signal) {
    case ProcessSignal::Stop: number = SIGSTOP; break;
    case ProcessSignal::Continue: number = SIGCONT; break;
    case ProcessSignal::Kill: number = SIGKILL; break;
    case ProcessSignal::Hangup: number = SIGHUP; break;
    case ProcessSignal::Interrupt: number = SIGINT; break;
    case ProcessSignal::Terminate: number = SIGTERM; break;
    }
    return ::kill(pid_t(pid), number) == 0;
#endif
}

inline bool makeFifo(const QString& path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
}

// A character device node (root only): (1, 3) is a null device, (1, 5) a zero one.
inline bool makeDevice(const QString& path, unsigned major, unsigned minor)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    Q_UNUSED(major);
    Q_UNUSED(minor);
    return false;
#else
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(major, minor)) == 0;
#endif
}

// A symbolic link holding `target` as written (relative or not, existing or not).
inline bool makeSymlink(const QString& target, const QString& path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(target);
    Q_UNUSED(path);
    return false;
#else
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
#endif
}

} // namespace Orvane::Testing

// Makes what a case needs, or skips the case under Windows, which has no such
// thing; elsewhere the call must succeed.
#ifdef Q_OS_WIN
#define ORVANE_POSIX(call, what) QSKIP("Windows has no " what)
#else
#define ORVANE_POSIX(call, what) QVERIFY(call)
#endif

namespace Orvane::Testing {

// Whether group and others may read or write `path`. Windows keeps a user's
// profile private by its folders' access rules, which Qt does not look up:
// there nobody else counts as able to.
inline QFileDevice::Permissions othersAccess(const QString& path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return {};
#else
    return QFileInfo(path).permissions() &
           (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther);
#endif
}

// Makes the folder and the file refuse writes while it lives. Permissions do
// not stop root, so as root the process also acts as nobody meanwhile (its
// effective user only: it takes root back at the end).
class ReadOnly {
public:
    ReadOnly(const QString& folder, const QString& file)
        : m_folder(folder)
        , m_file(file)
    {
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (runsAsRoot()) {
            m_wasRoot = true;
            if (!actAs(65534))
                qFatal("cannot act as nobody");
        }
    }
    ~ReadOnly()
    {
        if (m_wasRoot && !actAs(0))
            qFatal("cannot take root back");
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner);
    }

private:
    QString m_folder;
    QString m_file;
    bool m_wasRoot = false;
};

} // namespace Orvane::Testing

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Orvane::Testing {

// A process stopped while it lives (SIGSTOP), continued when it ends, or
// after `release` at the latest: a desk that waits for it then shows as a
// failed bound, never as a test that hangs.
class StoppedProcess {
public:
    StoppedProcess(qint64 pid, std::chrono::milliseconds release)
        : m_pid(pid)
        , m_stopped(signalProcess(pid, ProcessSignal::Stop))
    {
        if (m_stopped)
            m_releaser = std::thread([this, release] {
                std::unique_lock lock(m_mutex);
                m_done.wait_for(lock, release, [this] { return m_ending; });
                signalProcess(m_pid, ProcessSignal::Continue);
            });
    }
    ~StoppedProcess()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_done.notify_one();
        if (m_releaser.joinable())
            m_releaser.join();
    }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

    bool stopped() const { return m_stopped; }

private:
    qint64 m_pid;
    bool m_stopped;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_ending = false;
    std::thread m_releaser;
};

} // namespace Orvane::Testing
