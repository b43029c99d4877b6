#include "data/engines/Deadline.h"

#include "data/engines/Dialect.h"

#include <QLoggingCategory>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace Orvane {

namespace {

Q_LOGGING_CATEGORY(lcDeadline, "orvane.records")

using Clock = std::chrono::steady_clock;

// One thread for every armed deadline of the program; started at the first.
class Watchdog {
public:
    static Watchdog& instance()
    {
        static Watchdog watchdog;
        return watchdog;
    }

    quint64 arm(std::function<void()> cut, std::function<void()> tell, Clock::time_point when)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        const quint64 id = ++m_last;
        m_armed.emplace(id, Watch{std::move(cut), std::move(tell), when});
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
        std::function<void()> cut;
        std::function<void()> tell;
        Clock::time_point when;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            auto next = Clock::time_point::max();
            const auto now = Clock::now();
            std::vector<std::function<void()>> said;
            for (auto at = m_armed.begin(); at != m_armed.end();) {
                if (at->second.when <= now) {
                    // Under the lock: the connection can't be closed meanwhile,
                    // since its owner disarms before closing it.
                    at->second.cut();
                    said.push_back(std::move(at->second.tell));
                    m_fired.insert(at->first);
                    at = m_armed.erase(at);
                } else {
                    next = std::min(next, at->second.when);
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
    if (!db.isOpen())
        return;
    std::function<void()> cut = Dialect::of(db).linkBreaker(db);
    if (!cut)
        return;
    const QString name = db.connectionName();
    m_watch = Watchdog::instance().arm(
        std::move(cut),
        [name, limit] {
            qCWarning(lcDeadline) << "no answer from the server on" << name << "within" << limit.count()
                                  << "ms: the link is cut";
        },
        Clock::now() + limit);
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
