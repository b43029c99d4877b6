// orvane-db import: brings the registers of an Access file over into new
// Orvane database files. Everything is read from the Access file first; only
// then are the destinations written, both in one transaction, so a damaged
// source leaves nothing behind and the two files change together or not at all.
// A server destination gets a file of its own in a private temporary folder,
// whose rows then go to the server in one transaction per server database.
#include "Commands.h"
#include "FileKind.h"
#include "ImportMap.h"
#include "Visible.h"
#include "access/AccessReader.h"

#include "data/engines/Deadline.h"
#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/registers/Databases.h"
#include "data/store/Schema.h"
#include "data/store/SchemaVersion.h"
#include "data/store/TableStore.h"
#include "data/system/OutputFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace OrvaneDb {

using namespace Orvane::Access;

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
    // A server's database: the file at `path` is then built in a temporary
    // folder and its rows moved to the server.
    Orvane::Location server;
    bool makeTables = false; // the server has none of the file's tables yet
    QString path;            // where the file is once the import is done
    QString writing;         // the file written: `path` itself, or a temporary file beside a new one
    QString alias;           // its name on the import connection
    bool created = false;
    bool wal = false; // its journal was in WAL mode, set back after the import
};

const QString kConnection = QStringLiteral("orvane-db-import");
// How long the import waits for a destination the program is busy writing.
constexpr int kBusyTimeoutMs = 3000;

// A bar on the terminal while a large table is read or written; nothing when
// the tool's error output is not a terminal.
class ProgressBar {
public:
    ProgressBar()
        : m_on(::isatty(kErrorOutput))
    {
    }

    void show(const QString& label, unsigned done, unsigned total)
    {
        if (!m_on || total < kProgressFrom)
            return;
        const unsigned percent = done >= total ? 100 : done * 100 / total;
        if (label == m_label && percent == m_percent)
            return;
        constexpr unsigned kWidth = 30;
        const unsigned filled = percent * kWidth / 100;
        const QByteArray line = "\r" + visible(label).leftJustified(28).toLocal8Bit() + " [" +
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
        const auto written = ::write(kErrorOutput, bytes.constData(), unsigned(bytes.size()));
        (void)written;
    }

    static constexpr int kErrorOutput = 2;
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
    return QLatin1String(Orvane::databaseDef(file).argument);
}

// The source columns the map gives `plan`'s register; false with why when the
// map names a table, or a column, the source does not have as text.
bool planFromMap(const AccessReader& reader, const std::vector<const MapEntry*>& entries, Plan& plan,
                 QString* error)
{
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
            *error = QStringLiteral(
                         "the map names column \"%1\" of table \"%2\" (line %3), which has no such column")
                         .arg(entry->sourceColumn, plan.source->name)
                         .arg(entry->line);
            return false;
        }
        if (!plan.source->columns[column].text) {
            *error = QStringLiteral("column \"%1\" of table \"%2\" (map line %3) holds pictures or other "
                                    "binary data, which cannot become text")
                         .arg(plan.source->columns[column].name, plan.source->name)
                         .arg(entry->line);
            return false;
        }
        plan.columns[entry->field - plan.table->fields.data()] = column;
    }
    return true;
}

// Fields the map leaves out take the column of the same name, if any; the
// source columns nobody takes are listed as left behind.
void matchByName(Plan& plan)
{
    const TableDef& table = *plan.table;
    for (size_t f = 0; f < table.fields.size(); ++f) {
        if (plan.columns[f] >= 0)
            continue;
        const int column = plan.source->column(QLatin1String(table.fields[f].name));
        if (column >= 0 && plan.source->columns[column].text)
            plan.columns[f] = column;
        else
            plan.missing << QLatin1String(table.fields[f].name);
    }
    for (size_t c = 0; c < plan.source->columns.size(); ++c) {
        const SourceColumn& column = plan.source->columns[c];
        if (std::find(plan.columns.begin(), plan.columns.end(), int(c)) == plan.columns.end())
            plan.ignored << (column.text ? column.name
                                         : column.name + QStringLiteral(" (picture, attachment or "
                                                                        "other binary data)"));
    }
}

// Decides, for each register of the files being written, where its rows come from.
bool makePlans(const AccessReader& reader, const std::vector<MapEntry>& map,
               const std::vector<Destination>& destinations, std::vector<Plan>& plans, QString* error)
{
    for (const TableDef& table : Orvane::registerTables()) {
        const bool wanted = std::any_of(destinations.begin(), destinations.end(),
                                        [&table](const Destination& d) { return d.file == table.file; });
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
            if (!planFromMap(reader, entries, plan, error))
                return false;
        } else {
            plan.source = reader.table(tableName(&table));
            if (!plan.source)
                plan.absence = reader.linkedTables().contains(tableName(&table), Qt::CaseInsensitive)
                                   ? QStringLiteral("linked to another Access file: import that file")
                                   : QStringLiteral("not in the source");
        }
        if (plan.source)
            matchByName(plan);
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
    // (On Windows a new file takes its folder's access rules.)
#ifndef Q_OS_WIN
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(QFile::encodeName(d.writing).constData(), 0666 & ~mask) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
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
        if (d.created) {
            if (!startNewFile(d, &why))
                return fail(d, why);
            continue;
        }
        d.writing = QFileInfo(d.path).absoluteFilePath();
        // Records are added to a register of this program's version only: an
        // older one is upgraded first, a newer one is never written.
        why = withConnection(Orvane::Location::file(d.writing), QStringLiteral("orvane-db-import-schema"),
                             upToDateSchema);
        if (!why.isEmpty())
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

// Tests stop the tool at a named step of placing two new files
// (ORVANE_DB_STOP_AT), as a power cut would.
void stopPoint(const char* step)
{
    if (qgetenv("ORVANE_DB_STOP_AT") == step) {
#ifdef Q_OS_WIN
        TerminateProcess(GetCurrentProcess(), 9);
#else
        std::raise(SIGKILL);
#endif
    }
}

QString journalPath(const QString& first)
{
    return QFileInfo(first).absoluteFilePath() + QStringLiteral(".import-journal");
}

// Two new files take their names by two renames. Before the first, a journal
// beside the first file names both, so that a run stopped between them is
// completed by the next run instead of leaving one file without the other.
bool writeJournal(const QString& source, const std::vector<Destination>& destinations, QString* why)
{
    QJsonArray files;
    for (const Destination& d : destinations)
        files.append(QJsonObject{{QStringLiteral("partial"), d.writing},
                                 {QStringLiteral("path"), QFileInfo(d.path).absoluteFilePath()}});
    const QJsonObject journal{{QStringLiteral("source"), QFileInfo(source).absoluteFilePath()},
                              {QStringLiteral("files"), files}};
    QSaveFile file(journalPath(destinations.front().path));
    // Whole or not at all: a journal cut short by a full disk would finish no interrupted import.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(journal).toJson()) < 0) {
        *why = file.errorString();
        return false;
    }
    return Orvane::commitWhole(file, why);
}

// Completes the renames of an import stopped between them, as its journal
// beside `first` lists them. Returns false when there was no journal;
// `source` then names the file that import read.
bool completeInterrupted(const QString& first, QString& source, QTextStream& out, QString* error)
{
    QStringList placed;
    const QString path = journalPath(first);
    if (!QFileInfo::exists(path))
        return false;
    QFile file(path);
    const QJsonObject journal =
        notRegularFile(path).isEmpty() && file.size() < 64 * 1024 && file.open(QIODevice::ReadOnly)
            ? QJsonDocument::fromJson(file.readAll()).object()
            : QJsonObject();
    // Closed before it is removed: Windows removes no file that is open.
    file.close();
    source = journal.value(QStringLiteral("source")).toString();
    for (const QJsonValue& entry : journal.value(QStringLiteral("files")).toArray()) {
        const QString partial = entry[QStringLiteral("partial")].toString();
        const QString target = entry[QStringLiteral("path")].toString();
        // Only ever a ".partial-" file beside its own name.
        if (!partial.startsWith(target + QStringLiteral(".partial-")))
            continue;
        // In place only once renamed, or when its partial file is gone and the
        // target is there; a target made meanwhile never hides the partial records.
        if (QFileInfo::exists(partial)) {
            if (QFileInfo::exists(target) || !QFile::rename(partial, target)) {
                *error = QStringLiteral("cannot rename %1 to %2 to complete an interrupted import; the "
                                        "journal %3 stays until it is done by hand")
                             .arg(partial, target, path);
                return true;
            }
        } else if (!QFileInfo::exists(target)) {
            *error = QStringLiteral("%1 names %2, which is neither there nor in its partial file %3; look at "
                                    "it, then remove it")
                         .arg(path, target, partial);
            return true;
        }
        placed << target;
    }
    if (source.isEmpty() || placed.isEmpty())
        *error = QStringLiteral("%1 is not an import journal; look at it, then remove it").arg(path);
    else if (!QFile::remove(path))
        *error = QStringLiteral("cannot remove %1").arg(path);
    else
        out << "Completed the import of " << source
            << " that was interrupted: " << placed.join(QStringLiteral(" and ")) << " are in place\n";
    return true;
}

// Closes the import connection. After a failure, rolls back and removes the
// temporary files; after success, renames each new file into place. False,
// with `error` set, when a complete new file cannot take its name.
bool closeDestinations(const QString& source, std::vector<Destination>& destinations, bool failed,
                       QString* error)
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

    const bool pair =
        !failed && destinations.size() == 2 && destinations[0].created && destinations[1].created;
    if (pair) {
        stopPoint("before-journal");
        QString why;
        if (!writeJournal(source, destinations, &why)) {
            *error = QStringLiteral("cannot write the import journal %1: %2; the records are in %3 and %4")
                         .arg(journalPath(destinations[0].path), why, destinations[0].writing,
                              destinations[1].writing);
            return false;
        }
        stopPoint("after-journal");
    }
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
        stopPoint(qPrintable(QStringLiteral("after-%1-rename").arg(fileLabel(d.file))));
    }
    if (pair && stranded.isEmpty())
        QFile::remove(journalPath(destinations[0].path));
    if (stranded.isEmpty())
        return true;
    *error = stranded.join(QStringLiteral("; "));
    return false;
}

// The values the reader met but could not read, imported empty.
void printUnreadable(QTextStream& out, const AccessReader& reader)
{
    if (reader.unreadable().empty())
        return;
    out << "\nvalues that could not be read (imported empty):\n";
    for (const Unreadable& u : reader.unreadable()) {
        out << "  table \"" << u.table << "\", row " << u.row;
        if (!u.column.isEmpty())
            out << ", column \"" << u.column << "\"";
        out << ": " << u.why << "\n";
    }
}

void printSummary(QTextStream& out, const QString& source, const AccessReader& reader,
                  const std::vector<Destination>& destinations, const std::vector<Plan>& plans)
{
    out << "Imported " << source << " (" << reader.format() << ")\n";
    for (const Destination& d : destinations) {
        if (!d.server.isNull())
            out << "\n"
                << d.server.displayName() << (d.makeTables ? " (tables made)" : " (records added)") << ":\n";
        else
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
    printUnreadable(out, reader);
}

bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo one(a), other(b);
    return one.absoluteFilePath() == other.absoluteFilePath() ||
           (one.exists() && other.exists() && one.canonicalFilePath() == other.canonicalFilePath());
}

// The destinations of the command line, each checked: an ordinary file that
// is not the source, new unless --append is given, in a folder that exists.
bool readDestinations(const QStringList& positional, bool append, std::vector<Destination>& destinations,
                      QString* error)
{
    auto fail = [&](const QString& why) {
        *error = why;
        return false;
    };
    const QString source = positional[0];
    const QString sourcePath = QFileInfo(source).absoluteFilePath();
    for (int i = 1; i <= 2; ++i) {
        if (positional[i] == QLatin1String("-"))
            continue;
        Destination d;
        d.file = Orvane::databaseFiles()[size_t(i - 1)].file;
        if (const Orvane::Location server = Orvane::Location::fromSetting(positional[i]);
            !Orvane::Dialect::forLocation(server).makesNewDatabaseAsFile()) {
            if (!server.problem().isEmpty())
                return fail(server.problem());
            d.server = server;
            d.created = true;
            destinations.push_back(d);
            continue;
        }
        d.path = positional[i];
        const QFileInfo info(d.path);
        if (const QString why = notRegularFile(d.path); info.exists() && !why.isEmpty())
            return fail(why);
        if (info.absoluteFilePath() == sourcePath ||
            (info.exists() && info.canonicalFilePath() == QFileInfo(source).canonicalFilePath()))
            return fail(QStringLiteral("%1 is the source itself; the source is only ever read").arg(d.path));
        if (info.exists() && !append)
            return fail(
                QStringLiteral("%1 already exists; give --append to add the records to it").arg(d.path));
        if (!info.exists() && !QFileInfo(info.absolutePath()).isDir())
            return fail(QStringLiteral("the folder of %1 does not exist").arg(d.path));
        d.created = !info.exists();
        destinations.push_back(d);
    }
    if (destinations.empty())
        return fail(QStringLiteral("both destinations are -"));
    // A file and a server have no commit in common.
    if (destinations.size() == 2 && destinations[0].server.isNull() != destinations[1].server.isNull())
        return fail(QStringLiteral("one destination is a server and the other a file, which cannot be "
                                   "written together; import them in two runs, with - for the other"));
    if (destinations.size() == 2 && destinations[0].server.isNull() &&
        sameFile(destinations[0].path, destinations[1].path))
        return fail(QStringLiteral("the two destinations are the same file; the registers of the first and "
                                   "second files go into separate files"));
    return true;
}

// What a server destination holds decides, as a file's existence does,
// whether it may be written: its tables are made when none are there, and
// tables holding records are added to only with --append.
QString checkServer(Destination& d, bool append)
{
    return withConnection(d.server, QStringLiteral("orvane-db-import-check"), [&](QSqlDatabase& db) {
        QStringList present;
        qint64 rows = 0;
        int tables = 0;
        QSqlQuery query(db);
        for (const TableDef& table : Orvane::registerTables()) {
            if (table.file != d.file)
                continue;
            ++tables;
            const QString name = db.driver()->escapeIdentifier(tableName(&table), QSqlDriver::TableName);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + name) && query.next()) {
                present << tableName(&table);
                rows += query.value(0).toLongLong();
            } else if (!Orvane::Dialect::of(db).isMissingTable(query.lastError())) {
                return query.lastError().text();
            }
        }
        d.makeTables = present.isEmpty();
        if (!d.makeTables && present.size() < tables)
            return QStringLiteral("it holds only some of the tables of the %1 file (%2)")
                .arg(fileLabel(d.file), present.join(QStringLiteral(", ")));
        if (rows > 0 && !append)
            return QStringLiteral("it holds records already; give --append to add the records to them");
        // Records are added only to tables of this program's version, and
        // tables made only where a newer program (or a version that cannot be
        // read) does not stand: an older one is upgraded first.
        return upToDateSchema(db);
    });
}

// Moves the rows of the files built for the server destinations `group`, all
// on the server database of `db`, in its open transaction: tables made where
// there were none, keys kept in empty tables, new keys after existing records.
QString fillServer(QSqlDatabase& db, const std::vector<const Destination*>& group, bool append)
{
    const Orvane::Dialect& dialect = Orvane::Dialect::of(db);
    for (const Destination* d : group) {
        QString why;
        // Read again in this transaction: a newer program may have come meanwhile.
        if (d->makeTables) {
            QSqlError failure;
            const std::optional<int> stored = dialect.storedSchemaVersion(db, &failure);
            if (!stored)
                return QStringLiteral("its schema version cannot be read: ") + failure.text();
            if (*stored > Orvane::kNewestSchemaVersion)
                return QStringLiteral("its schema version %1 is newer than this program's %2")
                    .arg(*stored)
                    .arg(Orvane::kNewestSchemaVersion);
        }
        if (d->makeTables && !dialect.prepareSchema(db, &why))
            return why;
        QSqlQuery query(db);
        for (const QString& statement :
             d->makeTables ? Orvane::schemaStatements(dialect, d->file) : QStringList())
            if (!query.exec(statement))
                return query.lastError().text();
        // Tables made here are of the newest version; where another database's
        // registers share the schema, its version is kept.
        if (d->makeTables) {
            QSqlError failure;
            const std::optional<int> stored = dialect.storedSchemaVersion(db, &failure);
            if (!stored)
                return failure.text();
            if (!Orvane::storeNewestVersion(db, *stored != 0, &why))
                return why;
        }
        why = withConnection(Orvane::Location::file(d->path), QStringLiteral("orvane-db-import-staged"),
                             [&](QSqlDatabase& staged) {
                                 for (const TableDef& table : Orvane::registerTables()) {
                                     if (table.file != d->file)
                                         continue;
                                     const QString error = copyTable(staged, db, table,
                                                                     append ? CopyKeys::New : CopyKeys::Kept);
                                     if (!error.isEmpty())
                                         return error;
                                 }
                                 return QString();
                             });
        if (!why.isEmpty())
            return why;
    }
    return {};
}

// The rows of the server destinations, one transaction per server database
// (both destinations in one when they share it). Every server is written
// before any commits, so a failure up to the commits leaves them all as they were.
bool moveToServers(const std::vector<Destination>& destinations, bool append, QString* error, bool* partly)
{
    std::vector<std::vector<const Destination*>> groups;
    for (const Destination& d : destinations) {
        auto same = std::find_if(groups.begin(), groups.end(),
                                 [&d](const auto& group) { return group.front()->server == d.server; });
        if (same == groups.end())
            groups.push_back({&d});
        else
            same->push_back(&d);
    }
    QStringList names, committed;
    QString failure;
    // Each server's wait bounded from connecting to its commit (kServerSilence).
    std::vector<std::unique_ptr<Orvane::StatementDeadline>> bounds;
    for (size_t i = 0; i < groups.size() && failure.isEmpty(); ++i) {
        const Orvane::Location& server = groups[i].front()->server;
        names << QStringLiteral("orvane-db-import-server-%1").arg(i);
        QSqlDatabase db = Orvane::Dialect::forLocation(server).addExisting(names.back(), server);
        bounds.push_back(std::make_unique<Orvane::StatementDeadline>(db, kServerSilence));
        if (!db.open() || !db.transaction())
            failure = db.lastError().text();
        else
            failure = fillServer(db, groups[i], append);
        if (!failure.isEmpty())
            failure = QStringLiteral("cannot write %1: %2").arg(server.displayName(), failure);
    }
    for (size_t i = 0; i < size_t(names.size()); ++i) {
        QSqlDatabase db = QSqlDatabase::database(names[qsizetype(i)], false);
        const QString shown = groups[i].front()->server.displayName();
        if (!failure.isEmpty())
            db.rollback();
        else if (db.commit())
            committed << shown;
        else
            failure = QStringLiteral("cannot write %1: %2").arg(shown, db.lastError().text()) +
                      (committed.isEmpty() ? QString()
                                           : QStringLiteral("; the records are in %1 already")
                                                 .arg(committed.join(QStringLiteral(" and "))));
        // Disarmed before its connection closes (a cut link shows as the commit's failure).
        bounds[i].reset();
        db.close();
    }
    for (const QString& name : names)
        QSqlDatabase::removeDatabase(name);
    *error = failure;
    *partly = !committed.isEmpty();
    return failure.isEmpty();
}

// Why no register can be filled from the source.
QString noRegisterTable(const QString& source, const AccessReader& reader, const std::vector<Plan>& plans)
{
    QStringList names;
    for (const SourceTable& t : reader.tables())
        names << QStringLiteral("\"%1\"").arg(t.name);
    QStringList wanted;
    for (const Plan& p : plans)
        wanted << tableName(p.table);
    return QStringLiteral("%1 holds none of the tables %2 (its tables: %3); a --map can name others")
        .arg(source, wanted.join(QStringLiteral(", ")),
             names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")));
}

// Reads every register the destinations take from the source (through the
// map at `mapPath`, if any), all of it before anything is written.
bool readSource(AccessReader& reader, const QString& source, const QString& mapPath,
                const std::vector<Destination>& destinations, std::vector<Plan>& plans, ProgressBar& progress,
                QString* error)
{
    std::vector<MapEntry> map;
    if (!mapPath.isEmpty() && !readImportMap(mapPath, map, error))
        return false;
    if (!reader.open(source, error) || !makePlans(reader, map, destinations, plans, error))
        return false;
    if (std::none_of(plans.begin(), plans.end(), [](const Plan& p) { return p.source != nullptr; })) {
        *error = noRegisterTable(source, reader, plans);
        return false;
    }
    for (Plan& plan : plans) {
        if (!plan.source)
            continue;
        const QString label = QStringLiteral("reading %1").arg(plan.source->name);
        auto report = [&](unsigned done, unsigned total) { progress.show(label, done, total); };
        if (!reader.read(*plan.source, plan.columns, plan.rows, report, error))
            return false;
    }
    return true;
}

#ifdef Q_OS_WIN
// While it lives, an interrupt (Ctrl-C, Ctrl-Break, a closed console window)
// removes the folder `path` before the tool ends: the files built there for a
// server hold every record read. Windows runs the handler on a thread of its
// own; the server rolls back the transaction of a connection that ends.
class RemovedOnInterrupt {
public:
    explicit RemovedOnInterrupt(QString path)
    {
        s_path = std::move(path);
        SetConsoleCtrlHandler(onControl, TRUE);
    }
    ~RemovedOnInterrupt() { SetConsoleCtrlHandler(onControl, FALSE); }
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

private:
    static BOOL WINAPI onControl(DWORD)
    {
        QDir(s_path).removeRecursively();
        return FALSE; // then the default: the tool ends
    }
    static inline QString s_path;
};
#else
// While it lives, an interrupt (Ctrl-C, kill, a closed terminal) removes the
// folder `path` before the tool ends as the signal asks: the files built there
// for a server hold every record read. A thread does the removal, outside the
// signal handler; the server rolls back the transaction of a connection that ends.
class RemovedOnInterrupt {
public:
    explicit RemovedOnInterrupt(QString path)
        : m_path(std::move(path))
    {
        if (::pipe(s_pipe) != 0)
            return;
        m_watcher = std::thread([this] { watch(); });
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // A signal ignored (nohup, a background job) stays so.
        for (size_t i = 0; i < std::size(kSignals); ++i)
            if (sigaction(kSignals[i], nullptr, &m_previous[i]) == 0 && m_previous[i].sa_handler != SIG_IGN)
                sigaction(kSignals[i], &action, nullptr);
    }
    ~RemovedOnInterrupt()
    {
        if (!m_watcher.joinable())
            return;
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &m_previous[i], nullptr);
        const char done = 0;
        const ssize_t written = ::write(s_pipe[1], &done, 1);
        (void)written;
        m_watcher.join();
        ::close(s_pipe[0]);
        ::close(s_pipe[1]);
    }
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static inline int s_pipe[2] = {-1, -1};

    // Async-signal-safe: only write().
    static void onSignal(int signal)
    {
        const char number = char(signal);
        const ssize_t written = ::write(s_pipe[1], &number, 1);
        (void)written;
    }

    void watch()
    {
        char number = 0;
        while (::read(s_pipe[0], &number, 1) < 0 && errno == EINTR) {
        }
        if (number == 0)
            return;
        QDir(m_path).removeRecursively();
        std::signal(number, SIG_DFL);
        std::raise(number);
    }

    QString m_path;
    std::thread m_watcher;
    struct sigaction m_previous[std::size(kSignals)] = {};
};
#endif

// The folder of a server import's files is named for the tool and holds a lock
// while the import runs: a folder whose lock no living process holds is what a
// killed import left (Windows removes no open file, and nothing runs on a
// TerminateProcess), and the next server import removes it.
constexpr QLatin1String kStagingPrefix("orvane-db-import-");
constexpr QLatin1String kStagingLock("owner.lock");

void removeAbandonedStaging()
{
    const QDir temp(QDir::tempPath());
    const QStringList names =
        temp.entryList({kStagingPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        QDir folder(temp.filePath(name));
        QLockFile lock(folder.filePath(kStagingLock));
        // Stale only when its process is gone, however old.
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        lock.unlock();
        folder.removeRecursively();
    }
}

// Writes what was read into the destination files; for servers, into files
// of their own in a folder only this user reads, whose rows then go to the
// servers. `untouched` tells whether a failure left every destination as it was.
bool writeAll(const QString& source, std::vector<Destination>& destinations, std::vector<Plan>& plans,
              bool append, ProgressBar& progress, QString* error, bool* untouched)
{
    *untouched = true;
    const bool toServers = !destinations.front().server.isNull();
    if (toServers)
        removeAbandonedStaging();
    QTemporaryDir staging(QDir::tempPath() + QLatin1Char('/') + kStagingPrefix + QStringLiteral("XXXXXX"));
    if (toServers && !staging.isValid()) {
        *error = QStringLiteral("cannot make a temporary folder: %1").arg(staging.errorString());
        return false;
    }
    // Released before the folder goes (declared after it).
    QLockFile owner(staging.filePath(kStagingLock));
    if (toServers && !owner.tryLock(0)) {
        *error = QStringLiteral("cannot lock the temporary folder %1").arg(staging.path());
        return false;
    }
    std::optional<RemovedOnInterrupt> removed;
    if (toServers)
        removed.emplace(staging.path());
    for (Destination& d : destinations) {
        if (!d.server.isNull())
            d.path = staging.filePath(fileLabel(d.file) + QStringLiteral(".db"));
    }
    const bool written = writeDestinations(destinations, plans, progress, error);
    QString stranded;
    const bool placed = closeDestinations(source, destinations, !written, &stranded);
    if (!written)
        return false;
    if (!placed) {
        *untouched = false;
        *error = stranded;
        return false;
    }
    bool partly = false;
    if (toServers && !moveToServers(destinations, append, error, &partly)) {
        *untouched = !partly;
        return false;
    }
    return true;
}

} // namespace

int import(const Arguments& arguments, Output& io)
{
    const bool append = arguments.options.isSet(QStringLiteral("append"));
    const QStringList& positional = arguments.positional;
    const QString source = positional[0];
    auto fail = [&](const QString& why) {
        io.err << "orvane-db: " << why << "; nothing was written\n";
        return 1;
    };

    // A run stopped between its two renames is completed first.
    if (QString earlier, why;
        positional[1] != QLatin1String("-") &&
        Orvane::Dialect::forLocation(Orvane::Location::fromSetting(positional[1])).makesNewDatabaseAsFile() &&
        completeInterrupted(positional[1], earlier, io.out, &why)) {
        // Part of the interrupted pair may be in place already: no "nothing was written".
        if (!why.isEmpty()) {
            io.err << "orvane-db: " << why << "\n";
            return 1;
        }
        if (QFileInfo(earlier) == QFileInfo(source))
            return 0;
    }

    std::vector<Destination> destinations;
    if (QString why; !readDestinations(positional, append, destinations, &why))
        return fail(why);
    // A server is asked before the source is read, as a file is looked at.
    for (Destination& d : destinations) {
        if (QString why; !d.server.isNull() && !(why = checkServer(d, append)).isEmpty())
            return fail(QStringLiteral("cannot write %1: %2").arg(d.server.displayName(), why));
    }

    AccessReader reader;
    std::vector<Plan> plans;
    ProgressBar progress;
    QString error;
    if (!readSource(reader, source, arguments.options.value(QStringLiteral("map")), destinations, plans,
                    progress, &error))
        return fail(error);
    if (bool untouched = true; !writeAll(source, destinations, plans, append, progress, &error, &untouched)) {
        if (untouched)
            return fail(error);
        io.err << "orvane-db: " << error << "\n";
        return 1;
    }
    printSummary(io.out, source, reader, destinations, plans);
    return 0;
}

} // namespace OrvaneDb
