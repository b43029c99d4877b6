// orvane-db import: brings the registers of an Access file over into new
// Orvane database files. Everything is read from the Access file first; only
// then are the destinations written, both in one transaction, so a damaged
// source leaves nothing behind and the two files change together or not at all.
#include "AccessReader.h"
#include "Commands.h"
#include "ImportMap.h"

#include "data/Dialect.h"
#include "data/Location.h"
#include "data/Schema.h"
#include "data/TableStore.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvaneDb {

namespace {

using Orvane::DatabaseFile;
using Orvane::FieldDef;
using Orvane::TableDef;

// Tables with fewer rows than this go by too fast for a progress bar.
constexpr unsigned kProgressFrom = 2000;

// How one register is filled: from which source table, which column per field.
struct Plan {
    const TableDef* table = nullptr;
    const SourceTable* source = nullptr;
    QString absence;          // why there is no source table
    std::vector<int> columns; // per field: index of its source column, or -1
    QStringList missing;      // fields no column fills (left empty)
    QStringList ignored;      // source columns not copied
    std::vector<Row> rows;
    std::vector<int> clipped; // per field: values cut to the field's length
};

struct Destination {
    DatabaseFile file;
    QString path;    // where the file is once the import is done
    QString writing; // the file written: `path` itself, or a temporary file beside a new one
    QString alias;   // its name on the import connection
    bool created = false;
    bool wal = false; // its journal was in WAL mode, set back after the import
};

const QString kConnection = QStringLiteral("orvane-db-import");
// How long the import waits for a destination the program is busy writing.
constexpr int kBusyTimeoutMs = 3000;

// A bar on the terminal while a large table is read or written; nothing when
// the tool's error output is not a terminal. It writes to its own copy of the
// error output, which stays on the terminal while the reader silences libmdb.
class ProgressBar {
public:
    ProgressBar()
        : m_fd(::dup(2))
    {
        m_on = m_fd >= 0 && ::isatty(m_fd);
    }
    ~ProgressBar()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void show(const QString& label, unsigned done, unsigned total)
    {
        if (!m_on || total < kProgressFrom)
            return;
        const unsigned percent = done >= total ? 100 : done * 100 / total;
        if (label == m_label && percent == m_percent)
            return;
        constexpr unsigned kWidth = 30;
        const unsigned filled = percent * kWidth / 100;
        const QByteArray line = "\r" + label.leftJustified(28).toLocal8Bit() + " [" +
                                QByteArray(filled, '#') + QByteArray(kWidth - filled, ' ') + "] " +
                                QByteArray::number(percent) + " %";
        put(line);
        m_label = label;
        m_percent = percent;
        if (percent == 100) {
            put("\n");
            m_label.clear();
        }
    }

private:
    void put(const QByteArray& bytes)
    {
        const ssize_t written = ::write(m_fd, bytes.constData(), bytes.size());
        (void)written;
    }

    int m_fd;
    bool m_on = false;
    QString m_label;
    unsigned m_percent = 0;
};

QString tableName(const TableDef* table)
{
    return QLatin1String(table->name);
}

QString fileLabel(DatabaseFile file)
{
    return file == DatabaseFile::First ? QStringLiteral("first") : QStringLiteral("second");
}

// Decides, for each register of the files being written, where its rows come from.
bool makePlans(const AccessReader& reader, const std::vector<MapEntry>& map,
               const std::vector<Destination>& destinations, std::vector<Plan>& plans, QString* error)
{
    for (const TableDef& table : Orvane::registerTables()) {
        bool wanted = false;
        for (const Destination& d : destinations)
            wanted = wanted || d.file == table.file;
        if (!wanted)
            continue;
        Plan plan;
        plan.table = &table;
        plan.columns.assign(table.fields.size(), -1);
        plan.clipped.assign(table.fields.size(), 0);

        std::vector<const MapEntry*> entries;
        for (const MapEntry& entry : map)
            if (entry.table == &table)
                entries.push_back(&entry);
        if (!entries.empty()) {
            plan.source = reader.table(entries.front()->sourceTable);
            if (!plan.source) {
                *error = QStringLiteral("the map names table \"%1\" (line %2), which is not in the source")
                             .arg(entries.front()->sourceTable)
                             .arg(entries.front()->line);
                return false;
            }
            for (const MapEntry* entry : entries) {
                const int column = plan.source->column(entry->sourceColumn);
                if (column < 0) {
                    *error =
                        QStringLiteral(
                            "the map names column \"%1\" of table \"%2\" (line %3), which has no such column")
                            .arg(entry->sourceColumn, plan.source->name)
                            .arg(entry->line);
                    return false;
                }
                if (!plan.source->columns[column].text) {
                    *error =
                        QStringLiteral("column \"%1\" of table \"%2\" (map line %3) holds pictures or other "
                                       "binary data, which cannot become text")
                            .arg(plan.source->columns[column].name, plan.source->name)
                            .arg(entry->line);
                    return false;
                }
                plan.columns[entry->field - table.fields.data()] = column;
            }
        } else {
            plan.source = reader.table(tableName(&table));
            if (!plan.source)
                plan.absence = reader.linkedTables().contains(tableName(&table), Qt::CaseInsensitive)
                                   ? QStringLiteral("linked to another Access file: import that file")
                                   : QStringLiteral("not in the source");
        }
        if (plan.source) {
            // Fields the map leaves out take the column of the same name, if any.
            for (size_t f = 0; f < table.fields.size(); ++f) {
                if (plan.columns[f] >= 0)
                    continue;
                const int column = plan.source->column(QLatin1String(table.fields[f].name));
                if (column >= 0 && plan.source->columns[column].text)
                    plan.columns[f] = column;
                else
                    plan.missing << QLatin1String(table.fields[f].name);
            }
            for (size_t c = 0; c < plan.source->columns.size(); ++c)
                if (std::find(plan.columns.begin(), plan.columns.end(), int(c)) == plan.columns.end())
                    plan.ignored << plan.source->columns[c].name;
        }
        plans.push_back(std::move(plan));
    }
    return true;
}

// A destination must hold the tables and fields of its file.
bool checkLayout(QSqlDatabase& db, const Destination& d, QString* error)
{
    QSqlQuery query(db);
    for (const TableDef& table : Orvane::registerTables()) {
        if (table.file != d.file)
            continue;
        if (!query.exec(Orvane::TableStore(db, table, d.alias).selectAll() + QStringLiteral(" LIMIT 0"))) {
            *error = QStringLiteral("it is not an Orvane database of the %1 file (%2)")
                         .arg(fileLabel(d.file), query.lastError().text());
            return false;
        }
    }
    return true;
}

// A new destination is built in a temporary file beside it and renamed into
// place only once complete, so that an interrupted run leaves a
// ".partial-" file that no later run trips over, never a half-made
// database under the destination's name.
bool startNewFile(Destination& d, QString* why)
{
    QTemporaryFile temp(QFileInfo(d.path).absoluteFilePath() + QStringLiteral(".partial-XXXXXX"));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        *why = temp.errorString();
        return false;
    }
    d.writing = QFileInfo(temp.fileName()).absoluteFilePath();
    temp.close();
    // Temporary files are private to their owner; the database gets the
    // permissions any new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(QFile::encodeName(d.writing).constData(), 0666 & ~mask) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QString connection = QStringLiteral("orvane-db-new-file");
    bool made = false;
    {
        const Orvane::Location location = Orvane::Location::file(d.writing);
        QSqlDatabase db = Orvane::Dialect::forLocation(location).addExisting(connection, location);
        made = db.open() && Orvane::createSchema(db, d.file, why);
        if (!made && why->isEmpty())
            *why = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return made;
}

// Writes the rows of one register into its destination, clipping texts to
// their field and counting the values cut.
bool writePlan(QSqlDatabase& db, const Destination& d, Plan& plan, ProgressBar& progress, QString* why)
{
    Orvane::TableStore store(db, *plan.table, d.alias);
    const auto& fields = plan.table->fields;
    const QString label = QStringLiteral("writing %1").arg(tableName(plan.table));
    std::vector<QVariant> values(fields.size());
    unsigned done = 0;
    for (const Row& row : plan.rows) {
        for (size_t f = 0; f < fields.size(); ++f) {
            const Cell& cell = row[f];
            if (!cell) {
                values[f] = QVariant(QMetaType::fromType<QString>());
                continue;
            }
            QString text = Orvane::clipToField(*cell, fields[f].max);
            if (text.size() != cell->size())
                ++plan.clipped[f];
            values[f] = std::move(text);
        }
        if (!store.insert(values)) {
            *why = store.lastError().text();
            return false;
        }
        if (++done % 256 == 0)
            progress.show(label, done, unsigned(plan.rows.size()));
    }
    progress.show(label, done, unsigned(plan.rows.size()));
    return true;
}

// Opens the import connection on the first destination, the second attached
// to it, each checked and ready for one commit over both.
bool openDestinations(std::vector<Destination>& destinations, QString* error)
{
    auto fail = [&](const Destination& d, const QString& why) {
        *error = QStringLiteral("cannot write %1: %2").arg(d.path, why);
        return false;
    };
    QString why;
    for (Destination& d : destinations) {
        if (!d.created)
            d.writing = QFileInfo(d.path).absoluteFilePath();
        else if (!startNewFile(d, &why))
            return fail(d, why);
    }
    const Orvane::Location first = Orvane::Location::file(destinations.front().writing);
    const Orvane::Dialect& dialect = Orvane::Dialect::forLocation(first);
    QSqlDatabase db = dialect.addExisting(kConnection, first, kBusyTimeoutMs);
    if (!db.open())
        return fail(destinations.front(), db.lastError().text());
    destinations.front().alias = dialect.ownAlias();
    if (destinations.size() > 1) {
        destinations[1].alias = QStringLiteral("second");
        if (!dialect.attach(db, Orvane::Location::file(destinations[1].writing), destinations[1].alias, &why))
            return fail(destinations[1], why);
    }
    for (Destination& d : destinations) {
        if (!dialect.prepareJointCommit(db, d.alias, &d.wal, &why) || !checkLayout(db, d, &why))
            return fail(d, why);
    }
    return true;
}

// Inserts every register on one connection, the second destination attached
// to the first, in one transaction: its commit adds the rows to both files or
// to neither.
bool writeDestinations(std::vector<Destination>& destinations, std::vector<Plan>& plans,
                       ProgressBar& progress, QString* error)
{
    if (!openDestinations(destinations, error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(kConnection, false);
    auto fail = [&](const Destination& d, const QString& why) {
        *error = QStringLiteral("cannot write %1: %2").arg(d.path, why);
        return false;
    };
    if (!db.transaction())
        return fail(destinations.front(), db.lastError().text());
    QString why;
    for (const Destination& d : destinations) {
        for (Plan& plan : plans) {
            if (plan.table->file == d.file && plan.source && !writePlan(db, d, plan, progress, &why))
                return fail(d, why);
        }
    }
    if (!db.commit()) {
        QStringList paths;
        for (const Destination& d : destinations)
            paths << d.path;
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(paths.join(QStringLiteral(" and ")), db.lastError().text());
        return false;
    }
    return true;
}

// Closes the import connection. After a failure, rolls back and removes the
// temporary files; after success, renames each new file into place. False,
// with `error` set, when a complete new file cannot take its name.
bool closeDestinations(std::vector<Destination>& destinations, bool failed, QString* error)
{
    {
        QSqlDatabase db = QSqlDatabase::database(kConnection, false);
        if (db.isOpen()) {
            if (failed)
                db.rollback();
            for (const Destination& d : destinations) {
                if (d.wal)
                    Orvane::Dialect::of(db).restoreAfterJointCommit(db, d.alias);
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(kConnection);

    QStringList stranded;
    for (const Destination& d : destinations) {
        if (!d.created || d.writing.isEmpty())
            continue;
        if (failed) {
            const Orvane::Location abandoned = Orvane::Location::file(d.writing);
            Orvane::Dialect::forLocation(abandoned).removeAbandoned(abandoned);
            continue;
        }
        // QFile::rename never replaces a file that took the name meanwhile.
        QFile file(d.writing);
        if (!file.rename(d.path))
            stranded << QStringLiteral(
                            "the records for %1 are in %2 (%3); rename it once %1 is out of the way")
                            .arg(d.path, d.writing, file.errorString());
    }
    if (stranded.isEmpty())
        return true;
    *error = stranded.join(QStringLiteral("; "));
    return false;
}

void printSummary(QTextStream& out, const QString& source, const AccessReader& reader,
                  const std::vector<Destination>& destinations, const std::vector<Plan>& plans)
{
    out << "Imported " << source << " (" << reader.format() << ")\n";
    for (const Destination& d : destinations) {
        out << "\n" << d.path << (d.created ? " (new)" : " (records added)") << ":\n";
        for (const Plan& plan : plans) {
            if (plan.table->file != d.file)
                continue;
            if (!plan.source) {
                out << "  " << tableName(plan.table) << ": " << plan.absence << ", left empty\n";
                continue;
            }
            out << "  " << tableName(plan.table) << " <- \"" << plan.source->name
                << "\": " << plan.rows.size() << (plan.rows.size() == 1 ? " row\n" : " rows\n");
            if (!plan.missing.isEmpty())
                out << "    fields with no source column (left empty): "
                    << plan.missing.join(QStringLiteral(", ")) << "\n";
            if (!plan.ignored.isEmpty())
                out << "    source columns not copied: " << plan.ignored.join(QStringLiteral(", ")) << "\n";
            QStringList clipped;
            for (size_t f = 0; f < plan.clipped.size(); ++f)
                if (plan.clipped[f] > 0)
                    clipped << QStringLiteral("%1 (%2, cut to %3 characters)")
                                   .arg(QLatin1String(plan.table->fields[f].name))
                                   .arg(plan.clipped[f])
                                   .arg(plan.table->fields[f].max);
            if (!clipped.isEmpty())
                out << "    values too long for their field: " << clipped.join(QStringLiteral(", ")) << "\n";
        }
    }
}

bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo one(a), other(b);
    return one.absoluteFilePath() == other.absoluteFilePath() ||
           (one.exists() && other.exists() && one.canonicalFilePath() == other.canonicalFilePath());
}

} // namespace

int import(const Arguments& arguments, Output& io)
{
    const bool append = arguments.options.isSet(QStringLiteral("append"));
    const QString mapPath = arguments.options.value(QStringLiteral("map"));
    const QStringList& positional = arguments.positional;
    const QString source = positional[0];
    auto fail = [&](const QString& why) {
        io.err << "orvane-db: " << why << "; nothing was written\n";
        return 1;
    };

    std::vector<Destination> destinations;
    const QString sourcePath = QFileInfo(source).absoluteFilePath();
    for (int i = 1; i <= 2; ++i) {
        if (positional[i] == QLatin1String("-"))
            continue;
        Destination d;
        d.file = i == 1 ? DatabaseFile::First : DatabaseFile::Second;
        d.path = positional[i];
        const QFileInfo info(d.path);
        if (info.absoluteFilePath() == sourcePath ||
            (info.exists() && info.canonicalFilePath() == QFileInfo(source).canonicalFilePath()))
            return fail(QStringLiteral("%1 is the source itself; the source is only ever read").arg(d.path));
        if (info.exists() && !append)
            return fail(
                QStringLiteral("%1 already exists; give --append to add the records to it").arg(d.path));
        if (info.exists() && !info.isFile())
            return fail(QStringLiteral("%1 is not a file").arg(d.path));
        if (!info.exists() && !QFileInfo(info.absolutePath()).isDir())
            return fail(QStringLiteral("the folder of %1 does not exist").arg(d.path));
        d.created = !info.exists();
        destinations.push_back(d);
    }
    if (destinations.empty())
        return fail(QStringLiteral("both destinations are -"));
    if (destinations.size() == 2 && sameFile(destinations[0].path, destinations[1].path))
        return fail(QStringLiteral("the two destinations are the same file; the registers of the first and "
                                   "second files go into separate files"));

    std::vector<MapEntry> map;
    QString error;
    if (!mapPath.isEmpty() && !readImportMap(mapPath, map, &error))
        return fail(error);

    AccessReader reader;
    if (!reader.open(source, &error))
        return fail(error);

    std::vector<Plan> plans;
    if (!makePlans(reader, map, destinations, plans, &error))
        return fail(error);
    if (std::none_of(plans.begin(), plans.end(), [](const Plan& p) { return p.source != nullptr; })) {
        QStringList names;
        for (const SourceTable& t : reader.tables())
            names << QStringLiteral("\"%1\"").arg(t.name);
        QStringList wanted;
        for (const Plan& p : plans)
            wanted << tableName(p.table);
        return fail(QStringLiteral("%1 holds none of the tables %2 (its tables: %3); a --map can name others")
                        .arg(source, wanted.join(QStringLiteral(", ")),
                             names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "))));
    }

    ProgressBar progress;
    for (Plan& plan : plans) {
        if (!plan.source)
            continue;
        const QString label = QStringLiteral("reading %1").arg(plan.source->name);
        auto report = [&](unsigned done, unsigned total) { progress.show(label, done, total); };
        if (!reader.read(*plan.source, plan.columns, plan.rows, report, &error))
            return fail(error);
    }

    const bool written = writeDestinations(destinations, plans, progress, &error);
    QString stranded;
    const bool placed = closeDestinations(destinations, !written, &stranded);
    if (!written)
        return fail(error);
    if (!placed) {
        io.err << "orvane-db: " << stranded << "\n";
        return 1;
    }
    printSummary(io.out, source, reader, destinations, plans);
    return 0;
}

} // namespace OrvaneDb
