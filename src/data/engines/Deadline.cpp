#include "data/engines/Deadline.h"

#include "data/engines/Dialect.h"

#include <QLoggingCategory>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace Orvane {

namespace {

Q_LOGGING_CATEGORY(lcDeadline, "orvane.records")

using Clock = std::chrono::steady_clock;

// How often a watch looks at its link: whether it is there yet, and whether
// the server still sends. A link is cut at most this long past its bound.
constexpr std::chrono::milliseconds kLookEvery{500};

// One thread for every armed deadline of the program; started at the first.
class Watchdog {
public:
    static Watchdog& instance()
    {
        static Watchdog watchdog;
        return watchdog;
    }

    quint64 arm(LinkBreaker breaker, std::function<void()> tell, std::chrono::milliseconds limit)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        const quint64 id = ++m_last;
        const auto now = Clock::now();
        m_armed.emplace(id, Watch{std::move(breaker), std::move(tell), limit, now, {}, now});
        m_wake.notify_one();
        return id;
    }

    // Whether the watch `id` had fired; it is gone either way.
    bool disarm(quint64 id)
    {
        std::lock_guard lock(m_mutex);
        m_armed.erase(id);
        return m_fired.erase(id) > 0;
    }

    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_wake.notify_one();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    struct Watch {
        LinkBreaker breaker;
        std::function<void()> tell;
        std::chrono::milliseconds limit;
        Clock::time_point heard;         // armed, or the server last seen sending
        std::optional<quint64> received; // as last seen
        Clock::time_point next;          // the next look
    };

    // Whether `watch`'s link is to be cut now; else when to look again.
    static bool due(Watch& watch, Clock::time_point now)
    {
        const LinkSight sight = watch.breaker.look();
        // A server that sends is answering, however long the whole operation
        // takes (a desk's opening that folds a large register): only silence
        // for the whole bound counts. The first count seen is the baseline.
        if (sight.received && watch.received && *sight.received != *watch.received)
            watch.heard = now;
        if (sight.present)
            watch.received = sight.received;
        if (sight.present && now - watch.heard >= watch.limit)
            return true;
        watch.next = now + kLookEvery;
        // Where the system counts nothing, cut at the bound itself.
        if (sight.present && !sight.received)
            watch.next = std::min(watch.next, watch.heard + watch.limit);
        return false;
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            auto next = Clock::time_point::max();
            const auto now = Clock::now();
            std::vector<std::function<void()>> said;
            for (auto at = m_armed.begin(); at != m_armed.end();) {
                // Under the lock: the connection can't be closed meanwhile,
                // since its owner disarms before closing it.
                if (at->second.next <= now && due(at->second, now)) {
                    at->second.breaker.cut();
                    said.push_back(std::move(at->second.tell));
                    m_fired.insert(at->first);
                    at = m_armed.erase(at);
                } else {
                    next = std::min(next, at->second.next);
                    ++at;
                }
            }
            // Told once the lock is let go: a log that blocks never holds up a desk's disarm.
            if (!said.empty()) {
                lock.unlock();
                for (const auto& tell : said)
                    tell();
                lock.lock();
                continue;
            }
            if (next == Clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<quint64, Watch> m_armed;
    std::set<quint64> m_fired;
    quint64 m_last = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

StatementDeadline::StatementDeadline(const QSqlDatabase& db, std::chrono::milliseconds limit)
{
    // Armed on a connection not yet open too: its opening (connecting, the
    // driver's own first statements) is bounded as well.
    if (!db.isValid())
        return;
    LinkBreaker breaker = Dialect::of(db).linkBreaker(db);
    if (!breaker)
        return;
    const QString name = db.connectionName();
    m_watch = Watchdog::instance().arm(
        std::move(breaker),
        [name, limit] {
            qCWarning(lcDeadline) << "no answer from the server on" << name << "within" << limit.count()
                                  << "ms: the link is cut";
        },
        limit);
}

StatementDeadline::~StatementDeadline()
{
    expired();
}

bool StatementDeadline::expired()
{
    if (m_watch) {
        m_expired = Watchdog::instance().disarm(m_watch);
        m_watch = 0;
    }
    return m_expired;
}

} // namespace Orvane
