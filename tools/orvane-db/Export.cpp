/*
 * Exports every field of one register table from a database location to a CSV file. It refuses an
 * unknown table (`kUsageError`), a location with a problem and a location that is not there
 * (`kFailure`). After that, `exportCsv` does the reading and writing.
 */
#include "Commands.h"
#include "FileKind.h"

#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/exchange/Csv.h"
#include "data/records/RegisterList.h"
#include "data/registers/RegisterTables.h"

#include <QFileInfo>

namespace OrvaneDb {

int exportTable(const Arguments& arguments, Output& io)
{
    const QStringList& args = arguments.positional;
    const Orvane::TableDef* table = Orvane::findTable(args[1]);
    if (!table) {
        QStringList names;
        for (const Orvane::TableDef& t : Orvane::registerTables())
            names << QLatin1String(t.name);
        io.err << "orvane-db: unknown table \"" << args[1] << "\"; the tables are "
               << names.join(QStringLiteral(", ")) << "\n";
        return kUsageError;
    }
    const Orvane::Location location = Orvane::Location::fromSetting(args[0]);
    if (const QString problem = location.problem(); !problem.isEmpty()) {
        io.err << "orvane-db: " << problem << "\n";
        return kFailure;
    }
    // Nothing there (a server is always there: the reader says whether it can be reached).
    if (!Orvane::Dialect::forLocation(location).identity(location)) {
        io.err << "orvane-db: " << args[0] << " does not exist\n";
        return kFailure;
    }
    QStringList columns;
    for (const Orvane::FieldDef& field : table->fields)
        columns << QLatin1String(field.name);
    // The column list is every field of the table in its defined order, so the CSV's columns
    // follow the table definition.
    Orvane::RegisterReader reader(location, *table, columns);
    QString error;
    Orvane::OutputCheck refused;
    // `--force` lets `exportCsv` replace an existing output. A negative count means failure, with
    // `error` and `refused` filled in.
    const qint64 rows = Orvane::exportCsv(reader, args[2], arguments.options.isSet(QStringLiteral("force")),
                                          &error, &refused);
    if (rows < 0) {
        io.err << "orvane-db: cannot export " << table->name << " from " << location.displayName() << " to "
               << args[2] << ": " << (refused ? error : outputRefusal(args[2], refused)) << "\n";
        return kFailure;
    }
    io.out << "exported " << rows << " records of " << table->name << " to " << args[2] << "\n";
    return kSuccess;
}

} // namespace OrvaneDb
