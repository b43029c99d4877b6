#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <thread>
#include <vector>

#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace Orvane::Testing {

// A relay of the test's own between a desk and the PostgreSQL test server
// (plain, unencrypted connections: sslmode=disable) that, once armed, lets the
// desk's next statement through, keeps the server's whole answer back and
// cuts the link as soon as the server said it is ready again: the statement
// ran and committed, and the desk never heard so. It then relays plainly.
// POSIX only: under Windows it is not listening (port() is 0) and the case skips.
class AnswerCutter {
public:
    explicit AnswerCutter(quint16 serverPort)
        : m_serverPort(serverPort)
    {
#ifndef Q_OS_WIN
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
#endif
    }
    ~AnswerCutter()
    {
        m_stop = true;
#ifndef Q_OS_WIN
        if (m_thread.joinable())
            m_thread.join();
        for (Link& link : m_links)
            closeLink(link);
        if (m_listener >= 0)
            ::close(m_listener);
#endif
    }
    AnswerCutter(const AnswerCutter&) = delete;
    AnswerCutter& operator=(const AnswerCutter&) = delete;

    quint16 port() const
    {
        return m_port;
    }
    // Between two statements of the desk (its link idle): the next answer is lost.
    void arm()
    {
        m_armed = true;
    }
    // How many links it cut.
    int cuts() const
    {
        return m_cuts;
    }

private:
#ifndef Q_OS_WIN
    struct Link {
        int desk = -1;
        int server = -1;
        QByteArray held; // the server's answer kept back while armed
    };

    static void closeLink(Link& link)
    {
        for (int* side : {&link.desk, &link.server})
            if (*side >= 0) {
                ::shutdown(*side, SHUT_RDWR);
                ::close(*side);
                *side = -1;
            }
    }

    // Whether `bytes`, read from the first message of an answer on, hold the
    // server's ReadyForQuery ('Z'): every message is its type and a length.
    static bool holdsReady(const QByteArray& bytes)
    {
        qsizetype at = 0;
        while (at + 5 <= bytes.size()) {
            const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at + 1);
            const quint32 length =
                (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
            if (at + 1 + qsizetype(length) > bytes.size())
                return false;
            if (bytes.at(at) == 'Z')
                return true;
            at += 1 + qsizetype(length);
        }
        return false;
    }

    void accept()
    {
        const int desk = ::accept(m_listener, nullptr, nullptr);
        if (desk < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_serverPort);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(desk);
            if (server >= 0)
                ::close(server);
            return;
        }
        m_links.push_back(Link{desk, server, {}});
    }

    // Moves what one side sent to the other; false when the link is done.
    bool forward(Link& link, bool fromServer)
    {
        char buffer[65536];
        const ssize_t got = ::recv(fromServer ? link.server : link.desk, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        if (fromServer && m_armed) {
            link.held.append(buffer, got);
            if (holdsReady(link.held)) {
                m_armed = false;
                ++m_cuts;
                return false;
            }
            return true;
        }
        const int to = fromServer ? link.desk : link.server;
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n = ::send(to, buffer + sent, size_t(got - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> watched{{m_listener, POLLIN, 0}};
            for (const Link& link : m_links) {
                watched.push_back({link.desk, POLLIN, 0});
                watched.push_back({link.server, POLLIN, 0});
            }
            if (::poll(watched.data(), nfds_t(watched.size()), 50) <= 0)
                continue;
            if (watched[0].revents & POLLIN)
                accept();
            // The links polled: not one accepted just now.
            for (size_t k = 0; 2 + 2 * k < watched.size(); ++k) {
                Link& link = m_links[k];
                const bool deskSaid = watched[1 + 2 * k].revents & (POLLIN | POLLHUP | POLLERR);
                const bool serverSaid = watched[2 + 2 * k].revents & (POLLIN | POLLHUP | POLLERR);
                if ((deskSaid && !forward(link, false)) || (serverSaid && !forward(link, true)))
                    closeLink(link);
            }
            std::erase_if(m_links, [](const Link& link) { return link.desk < 0; });
        }
    }

    int m_listener = -1;
    std::vector<Link> m_links;
    std::thread m_thread;
#endif
    quint16 m_serverPort = 0;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_cuts{0};
};

} // namespace Orvane::Testing
