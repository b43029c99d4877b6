// A desk saving through the real record source in a loop, for the tests to
// kill at random points. Each save is printed only once the record source
// said it is stored.
//
// records_writer DATABASE
//   Each round adds a record ("w<n>" as customer), then edits it ("m<n>" as
//   reason): "new <n>" and "edit <key> <n>".
//
// records_writer DATABASE chase
//   Chases the first record in a loop through the chase of "À relancer"
//   ("n<n>" as note): "chase <n>" once it said the chase is stored.
//
// records_writer DATABASE DESK SEED
//   One of several desks on one register, each with a name of its own and a
//   SEED of its own per run (values are then unique over runs and desks).
//   Drawn at random from SEED, each turn adds a record, edits the reason of
//   one of the last records, its own or another desk's (so that desks meet
//   on one field), or deletes one. Values read "<DESK>:<SEED>.<n>", the
//   customer telling whose record it is. Lines:
//     new <key> <customer>
//     edit <key> <reason> <edited key>   key differs: written back after a delete elsewhere
//     delete <key>
//     conflict <key>                     another desk changed the reason first; saved again over it
#include "data/desk/Chase.h"
#include "data/records/RecordSource.h"
#include "data/registers/RegisterTables.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

using namespace Orvane;

namespace {

const QString kClient = QStringLiteral("client");
const QString kMotif = QStringLiteral("motif");

int plainLoop(RecordSource& source)
{
    for (int n = 1;; ++n) {
        // Another desk saving flat out may hold the file past the busy wait
        // (SQLite's lock is not fair): the record not stored stays pending,
        // and the next round's New stores it first.
        if (!source.addNew())
            continue;
        if (!source.setValue(kClient, QStringLiteral("w%1").arg(n)))
            return 1;
        if (source.updateRecord())
            std::printf("new %d\n", n);
        const std::optional<Bookmark> added = source.lastModified();
        if (!added || !source.setBookmark(*added))
            continue;
        source.setValue(kMotif, QStringLiteral("m%1").arg(n));
        if (source.updateRecord())
            std::printf("edit %lld %d\n", added->id, n);
        std::fflush(stdout);
    }
}

class Desk {
public:
    Desk(RecordSource& source, const QString& name, quint32 seed)
        : m_source(source)
        , m_prefix(QStringLiteral("%1:%2.").arg(name).arg(seed))
        , m_own(name + QLatin1Char(':'))
        , m_random(seed ^ quint32(qHash(name)))
    {
    }

    [[noreturn]] void run()
    {
        for (;;) {
            const int pick = int(m_random.bounded(100));
            if (pick < 35)
                add();
            else if (pick < 85)
                edit(pick >= 60);
            else
                remove();
            // Nothing refused stays pending for a move to save silently.
            m_source.revert();
            std::fflush(stdout);
        }
    }

private:
    QString nextValue() { return m_prefix + QString::number(++m_count); }

    void add()
    {
        const QString value = nextValue();
        if (m_source.addNew() && m_source.setValue(kClient, value) && m_source.updateRecord())
            say(QStringLiteral("new %1 %2").arg(m_source.lastModified()->id).arg(value));
    }

    // Makes one of the last records current, another desk's or this desk's
    // own; its key, none when there is no such record near the end.
    std::optional<qint64> target(bool others)
    {
        if (!m_source.moveLast())
            return std::nullopt;
        int skip = int(m_random.bounded(8));
        for (int seen = 0; seen < 40 && m_source.hasCurrent(); ++seen) {
            if (m_source.text(kClient).startsWith(m_own) != others && skip-- == 0)
                return m_source.bookmark()->id;
            if (!m_source.movePrevious())
                break;
        }
        return std::nullopt;
    }

    void edit(bool others)
    {
        const std::optional<qint64> key = target(others);
        if (!key)
            return add();
        // The other desk may write the same field meanwhile.
        QThread::msleep(m_random.bounded(20));
        const QString value = nextValue();
        if (!m_source.setValue(kMotif, value))
            return;
        Status saved = m_source.updateRecord();
        // A conflict keeps the typed value; saving again writes it on purpose.
        for (int again = 0; again < 3 && saved.error() == RecordError::Conflict; ++again) {
            say(QStringLiteral("conflict %1").arg(*key));
            saved = m_source.updateRecord();
        }
        if (saved)
            say(QStringLiteral("edit %1 %2 %3").arg(m_source.lastModified()->id).arg(value).arg(*key));
    }

    void remove()
    {
        if (const std::optional<qint64> key = target(m_random.bounded(2) == 0);
            key && m_source.deleteCurrent())
            say(QStringLiteral("delete %1").arg(*key));
    }

    static void say(const QString& line) { std::printf("%s\n", qPrintable(line)); }

    RecordSource& m_source;
    QString m_prefix;
    QString m_own;
    QRandomGenerator m_random;
    int m_count = 0;
};

int chaseLoop(const QString& database)
{
    const Location location = Location::fromSetting(database);
    const TableDef& returns = *findTable(u"orvane2001");
    for (int n = 1;; ++n)
        if (recordChase(location, returns, 1, QStringLiteral("n%1").arg(n), HistoryAuthor::ofSession({}))
                .isEmpty()) {
            std::printf("chase %d\n", n);
            std::fflush(stdout);
        }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: records_writer DATABASE [DESK SEED | chase]\n");
        return 2;
    }
    if (argc == 3)
        return chaseLoop(QString::fromLocal8Bit(argv[1]));
    RecordSource source;
    source.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    source.setQuery({QStringLiteral("orvane2001"), std::nullopt});
    if (!source.open()) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(source.lastErrorText()));
        return 1;
    }
    if (argc == 2)
        return plainLoop(source);
    Desk(source, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toUInt()).run();
}
