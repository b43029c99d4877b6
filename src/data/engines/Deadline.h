#pragma once

#include <QSqlDatabase>

#include <chrono>

namespace Orvane {

// Bounds what a scope waits for a server on one connection. When the server
// has sent nothing for `limit`, the link is cut from another thread, so that a
// statement still waiting for an answer fails as a lost connection instead of
// waiting for ever: a server process that was stopped, or a network path that
// drops packets while the kernel still answers, never ends a statement itself,
// and neither the server's own timeout nor keepalives fire then. The server's
// timeout, set shorter, ends every statement that is merely slow; a scope
// whose statements keep being answered (a long fill) goes on. Armed before the
// connection is opened, it bounds the opening too: connecting (ended by the
// connect timeout of the address) and the driver's own first statements.
// Nothing is armed for an engine that runs inside this process.
class StatementDeadline {
public:
    StatementDeadline(const QSqlDatabase& db, std::chrono::milliseconds limit);
    ~StatementDeadline();
    StatementDeadline(const StatementDeadline&) = delete;
    StatementDeadline& operator=(const StatementDeadline&) = delete;

    // Whether the link was cut (ends the watch).
    bool expired();

private:
    quint64 m_watch = 0; // 0: nothing armed
    bool m_expired = false;
};

} // namespace Orvane
