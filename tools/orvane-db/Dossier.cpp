/*
 * Implements the dossier command, which gathers every record about a name, or with `--serial`
 * about a machine's serial, across the register tables of the databases given, and prints them as
 * CSV. `registersIn` opens every location and assigns each register table to the first location
 * that holds it. `dossier` turns that into sources, reads through either `readMachineStory` or a
 * `DossierReader`, and writes through `writeCsv`. Only the CSV goes to standard output, and all
 * notes and counts go to the error stream.
 */
#include "Commands.h"

#include "data/desk/Dossier.h"
#include "data/engines/Location.h"
#include "data/exchange/Csv.h"
#include "data/records/RegisterList.h"
#include "data/registers/RegisterTables.h"
#include "data/settings/SettingsStore.h"
#include "data/store/SerialKey.h"

#include <QDate>
#include <QFile>
#include <QSqlDriver>
#include <QSqlQuery>

#include <cstdio>
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace OrvaneDb {

namespace {

// Whether the database at `location` holds `table`: the engine's answer to
// a statement that reads none of its rows.
bool holds(Orvane::ReadConnection& connection, const Orvane::TableDef& table)
{
    // The query selects no rows, so only the success of `exec` matters: it fails when the table or
    // its id column is absent. The deadline stays alive until the return, so it covers the `exec`.
    QSqlDatabase& db = connection.database();
    QSqlQuery probe(db);
    const Orvane::StatementDeadline deadline = connection.bounded();
    return probe.exec(
        QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0")
            .arg(db.driver()->escapeIdentifier(QLatin1String(Orvane::kIdColumn), QSqlDriver::FieldName),
                 db.driver()->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName)));
}

} // namespace

// Writes `lines` as CSV: to a file or a pipe by the export's rules, byte for
// byte (its line ends and byte-order mark included); to a terminal as text to
// read, through the tool's output, which shows control characters.
bool writeCsv(const QList<QStringList>& lines, Output& io)
{
#ifdef Q_OS_WIN
    // Only standard output's kind is tested, so a pipe or file gets exact bytes even when the
    // error stream is a terminal.
    const bool terminal = _isatty(_fileno(stdout));
#else
    const bool terminal = isatty(STDOUT_FILENO);
#endif
    if (terminal) {
        for (const QStringList& line : lines)
            io.out << QString::fromUtf8(Orvane::csvRecord(line))
                          .replace(QLatin1String("\r\n"), QLatin1String("\n"));
        io.out.flush();
        return true;
    }
    // Flushes the text stream first, so anything already queued through `io.out` reaches standard
    // output before the raw bytes.
    io.out.flush();
#ifdef Q_OS_WIN
    // CR LF as written, never CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QFile raw;
    // An unbuffered `QFile` on `stdout` writes all bytes at once, byte-order mark first. True only
    // when every byte was written and flushed.
    if (!raw.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    QByteArray bytes = Orvane::csvBom();
    for (const QStringList& line : lines)
        bytes += Orvane::csvRecord(line);
    return raw.write(bytes) == bytes.size() && raw.flush();
}

// Returns `nullopt` when any location has a problem or cannot be opened; nothing is read then. The
// connections stay open for the whole table loop. A missing table is only a warning, not a
// failure.
std::optional<std::vector<RegisterAt>> registersIn(const QStringList& locations, Output& io)
{
    // Each register from the first database given that holds it.
    std::vector<RegisterAt> found;
    QStringList missing;
    std::vector<std::unique_ptr<Orvane::ReadConnection>> connections;
    for (const QString& text : locations) {
        const Orvane::Location location = Orvane::Location::fromSetting(text);
        if (const QString problem = location.problem(); !problem.isEmpty()) {
            io.err << "orvane-db: " << problem << "\n";
            return std::nullopt;
        }
        auto connection = std::make_unique<Orvane::ReadConnection>(location);
        QString error;
        if (!connection->open(&error)) {
            io.err << "orvane-db: cannot open " << location.displayName() << ": " << error << "\n";
            return std::nullopt;
        }
        connections.push_back(std::move(connection));
    }
    for (const Orvane::TableDef& table : Orvane::registerTables()) {
        bool held = false;
        // The earliest location wins. With A then B both holding a table, the table is read from
        // A.
        for (size_t i = 0; i < connections.size() && !held; ++i)
            if (holds(*connections[i], table)) {
                // Index `i` of `connections` matches `locations`, because a connection is pushed
                // for every location in order.
                found.push_back({&table, Orvane::Location::fromSetting(locations[qsizetype(i)])});
                held = true;
            }
        if (!held)
            missing << QLatin1String(table.name);
    }
    if (!missing.isEmpty())
        io.err << "orvane-db: not in the databases given, left out: " << missing.join(QStringLiteral(", "))
               << "\n";
    return found;
}

// The last positional is the name or serial, and every one before it is a location.
int dossier(const Arguments& arguments, Output& io)
{
    const QStringList& args = arguments.positional;
    const QString name = args.constLast();
    const std::optional<std::vector<RegisterAt>> found = registersIn(args.mid(0, args.size() - 1), io);
    if (!found)
        return kFailure;
    std::vector<Orvane::DossierSource> sources;
    for (const RegisterAt& r : *found)
        sources.push_back({r.table, r.location});

    const Orvane::SettingsStore settings;
    const QDate today = QDate::currentDate();
    const int overdueDays = settings.read(Orvane::Reads::overdueDays).toInt();
    // `r.source` indexes `sources`, which is built in the same order as `found`.
    const auto registerName = [&sources](int source) {
        return QLatin1String(sources[size_t(source)].table->name);
    };
    if (arguments.options.isSet(QStringLiteral("serial"))) {
        // A serial that folds to nothing is refused before any database is read.
        if (Orvane::foldSerial(name.trimmed()).isEmpty()) {
            io.err << "orvane-db: \"" << name << "\" holds no serial number to look for\n";
            return kUsageError;
        }
        const Orvane::MachineStory story = Orvane::readMachineStory(sources, name, overdueDays, today);
        QList<QStringList> lines{Orvane::dossierColumns()};
        for (const Orvane::DossierRecord& r : story.records)
            lines << Orvane::dossierRow(r, registerName(r.source), today);
        if (!writeCsv(lines, io)) {
            io.err << "orvane-db: cannot write the story to the standard output\n";
            return kFailure;
        }
        for (const QString& failure : story.failures)
            io.err << "orvane-db: cannot read " << failure << "\n";
        io.err << story.records.size() << " records\n";
        // The CSV is written even when some reads failed, but the status is then `kFailure`.
        return story.failures.isEmpty() ? kSuccess : kFailure;
    }
    Orvane::DossierReader reader(sources, overdueDays, today);
    // `seek` is false when the name holds no letter or digit to search for.
    if (!reader.seek(name)) {
        io.err << "orvane-db: \"" << name << "\" holds no letter or digit to look for\n";
        return kUsageError;
    }
    reader.readStartingWith();
    reader.readContaining();
    QStringList names;
    for (const Orvane::Spelling& spelling : reader.spellings())
        names << spelling.name;
    // Every spelling found: the records of each, open cases first, then newest first.
    const std::vector<Orvane::DossierRecord> records = Orvane::dossierOf(reader.records(), names);
    QList<QStringList> lines{Orvane::dossierColumns()};
    for (const Orvane::DossierRecord& r : records)
        lines << Orvane::dossierRow(r, registerName(r.source), today);
    if (!writeCsv(lines, io)) {
        io.err << "orvane-db: cannot write the dossier to the standard output\n";
        return kFailure;
    }
    // Each table listed reached the `kMostRecords` cap, so its records are cut short. This is a
    // note, not a failure.
    for (const QString& table : reader.reached())
        io.err << "orvane-db: more than " << Orvane::DossierReader::kMostRecords << " records in " << table
               << ": the first only; give more of the name\n";
    for (const QString& failure : reader.failures())
        io.err << "orvane-db: cannot read " << failure << "\n";
    // The counts go to the error stream, so standard output holds the CSV alone.
    io.err << records.size() << " records, " << names.size() << " spellings\n";
    return reader.failures().isEmpty() ? kSuccess : kFailure;
}

} // namespace OrvaneDb
