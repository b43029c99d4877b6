#pragma once

#include "data/engines/Location.h"
#include "data/registers/RegisterTables.h"
#include "data/store/DatabaseSetup.h"

#include <QCommandLineParser>
#include <QSqlDatabase>
#include <QStringList>
#include <QTextStream>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace OrvaneDb {

// The exit codes of every command.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// Where a command writes: its normal output and its error messages.
struct Output {
    QTextStream& out;
    QTextStream& err;
};

// A command's arguments once main has read them: --help is answered and an
// unknown option or a count of positional arguments that the usage does not
// allow is refused before the command runs.
struct Arguments {
    QStringList positional;
    const QCommandLineParser& options;
    QString usage; // "Usage: orvane-db COMMAND ...", for an argument the command refuses itself
};

// Prints the command's usage line to the error output; returns kUsageError.
inline int usageError(const Arguments& args, Output& io)
{
    io.err << args.usage << "\n";
    return kUsageError;
}

using Orvane::kServerSilence;
using Orvane::withConnection;
// Brings the database of `db` to this program's schema version before a
// command writes it (data/store/SchemaVersion.h). The error text, empty when it is
// there now: a database of a newer program is refused, never written.
QString upToDateSchema(QSqlDatabase& db);
// "first" or "second".
bool parseFile(const QString& text, Orvane::DatabaseFile* file);
using Orvane::createDatabase;

// How copyTable() writes the rows: with their keys, into an empty table (the
// identity then set past them); or as new records after those there.
enum class CopyKeys { Kept, New };
// Copies every row of `table` from `src` into `dest`, in the current
// transaction of `dest`, and checks the row counts on both sides. The error
// text, empty on success.
QString copyTable(QSqlDatabase& src, QSqlDatabase& dest, const Orvane::TableDef& table, CopyKeys keys);

// Each command returns its exit code.
int create(const Arguments& arguments, Output& io);
int demo(const Arguments& arguments, Output& io);
int fill(const Arguments& arguments, Output& io);
int import(const Arguments& arguments, Output& io);
int firstRun(const Arguments& arguments, Output& io);
int exportTable(const Arguments& arguments, Output& io);
int use(const Arguments& arguments, Output& io);
int copy(const Arguments& arguments, Output& io);
int backup(const Arguments& arguments, Output& io);
int restore(const Arguments& arguments, Output& io);
int upgrade(const Arguments& arguments, Output& io);
int dossier(const Arguments& arguments, Output& io);
int relances(const Arguments& arguments, Output& io);

// A register and the database given that holds it.
struct RegisterAt {
    const Orvane::TableDef* table;
    Orvane::Location location;
};
// Each register from the first of `locations` (files or server addresses)
// that holds it; those none holds are named on the error output. None, said
// there, when a location is refused or cannot be opened.
std::optional<std::vector<RegisterAt>> registersIn(const QStringList& locations, Output& io);
// Writes `lines` as CSV: to a file or a pipe by the export's rules, byte for
// byte; to a terminal as text to read.
bool writeCsv(const QList<QStringList>& lines, Output& io);

} // namespace OrvaneDb
