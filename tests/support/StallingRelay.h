#pragma once

#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QtEndian>

#include <atomic>
#include <memory>

namespace Orvane::Testing {

// A relay of the test's own between a desk and the PostgreSQL test server that
// stops forwarding the desk's messages after the `forwarded`-th of each
// connection: from then on what the desk sends is dropped, while the link stays
// up and the server's answers still come through. The desk then waits for an
// answer that never comes, as behind a network path that drops packets.
// Messages are counted as the protocol frames them (the SSL request and the
// startup message first, untyped; then a type byte and a length each). Runs in
// a thread of its own, since the desk's calls block the test's thread.
class StallingRelay {
public:
    StallingRelay(const QUrl& server, int forwarded)
    {
        m_worker = new Worker(server, forwarded);
        m_worker->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    }
    ~StallingRelay()
    {
        QMetaObject::invokeMethod(
            m_worker, [this] { m_worker->stop(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    StallingRelay(const StallingRelay&) = delete;
    StallingRelay& operator=(const StallingRelay&) = delete;

    // `address` (a postgresql:// URL) through the relay.
    QString address(const QString& address) const
    {
        QUrl url(address);
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(m_port);
        return url.toString();
    }
    // The desk's messages held back so far, over every connection.
    int held() const { return m_worker->held.load(); }

private:
    class Worker : public QObject {
    public:
        Worker(const QUrl& server, int forwarded)
            : m_server(server)
            , m_forwarded(forwarded)
        {
        }
        std::atomic<int> held{0};

        quint16 listen()
        {
            m_listener = new QTcpServer(this);
            QObject::connect(m_listener, &QTcpServer::newConnection, this, [this] {
                while (QTcpSocket* desk = m_listener->nextPendingConnection())
                    relay(desk);
            });
            m_listener->listen(QHostAddress::LocalHost, 0);
            return m_listener->serverPort();
        }
        void stop()
        {
            for (QObject* child : children())
                if (auto* socket = qobject_cast<QTcpSocket*>(child))
                    socket->abort();
            if (m_listener)
                m_listener->close();
        }

    private:
        void relay(QTcpSocket* desk)
        {
            desk->setParent(this);
            auto* server = new QTcpSocket(this);
            server->connectToHost(m_server.host(), quint16(m_server.port(5432)));
            auto state = std::make_shared<Stream>();
            QObject::connect(server, &QTcpSocket::readyRead, this,
                             [desk, server] { desk->write(server->readAll()); });
            QObject::connect(desk, &QTcpSocket::readyRead, this, [this, desk, server, state] {
                state->pending += desk->readAll();
                forward(*state, *server);
            });
            QObject::connect(desk, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
            QObject::connect(server, &QTcpSocket::disconnected, desk, &QTcpSocket::disconnectFromHost);
        }

        struct Stream {
            QByteArray pending;
            bool started = false; // past the startup message: typed messages from now on
            int count = 0;
        };

        // Passes on each whole message of the desk's until the count is reached; drops the rest.
        void forward(Stream& stream, QTcpSocket& server)
        {
            for (;;) {
                qsizetype size = 0;
                bool startup = false;
                const auto* data = reinterpret_cast<const uchar*>(stream.pending.constData());
                if (!stream.started) {
                    if (stream.pending.size() < 8)
                        return;
                    size = qsizetype(qFromBigEndian<quint32>(data));
                    const quint32 code = qFromBigEndian<quint32>(data + 4);
                    // SSL and GSS encryption requests come before the startup message.
                    startup = code != 80877103 && code != 80877104;
                } else {
                    if (stream.pending.size() < 5)
                        return;
                    size = 1 + qsizetype(qFromBigEndian<quint32>(data + 1));
                }
                if (stream.pending.size() < size)
                    return;
                stream.started = stream.started || startup;
                if (stream.count < m_forwarded)
                    server.write(stream.pending.left(size));
                else
                    ++held;
                ++stream.count;
                stream.pending.remove(0, size);
            }
        }

        QUrl m_server;
        int m_forwarded;
        QPointer<QTcpServer> m_listener;
    };

    QThread m_thread;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
};

} // namespace Orvane::Testing
