// orvane-db: the administrators' tool that makes and fills Orvane's database
// files. The program itself keeps no command line; this tool does.
#include "Commands.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

struct Command {
    const char* name;
    const char* usage;
    const char* help;
    int (*run)(const QStringList&, OrvaneDb::Output&);
};

const Command kCommands[] = {
    {"create", "create first|second PATH",
     "Creates an empty database file with the tables and indexes of the first file "
     "(returns, loans, calls) or the second (rentals, sales). Refuses to overwrite a file.",
     OrvaneDb::create},
    {"demo", "demo DIR",
     "Creates orvane2001v3.mdb and orvane2001v3b.mdb in DIR, filled with a few dozen demo records per table.",
     OrvaneDb::demo},
    {"fill", "fill PATH TABLE N",
     "Adds N synthetic records to TABLE of an existing database file, in one transaction (for benchmarks).",
     OrvaneDb::fill},
    {"import", "import [--append] [--map FILE] SOURCE DEST_FIRST DEST_SECOND",
     "Copies the registers of an Access file (.mdb or .accdb) into new Orvane database files; "
     "a destination of - is skipped. With --append, adds the records to existing files, to both or to "
     "neither. A new file is built as NAME.partial-XXXXXX beside its name and renamed once complete; "
     "such a file left by an interrupted run can be deleted.",
     OrvaneDb::import},
    {"first-run", "first-run [DATA_DIR]",
     "Creates the two demo database files in DATA_DIR (default: the user's data folder, orvane) where they "
     "are missing, and stores their paths in the settings unless paths are stored already.",
     OrvaneDb::firstRun},
};

void printHelp(QTextStream& out)
{
    out << "Usage: orvane-db COMMAND ARGUMENTS\n\n";
    for (const Command& command : kCommands)
        out << "  orvane-db " << command.usage << "\n      " << command.help << "\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    OrvaneDb::Output io{out, err};

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        printHelp(err);
        return 2;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        printHelp(out);
        return 0;
    }
    for (const Command& command : kCommands) {
        if (name != QLatin1String(command.name))
            continue;
        if (args.contains(QStringLiteral("--help"))) {
            out << "Usage: orvane-db " << command.usage << "\n" << command.help << "\n";
            return 0;
        }
        return command.run(args, io);
    }
    err << "orvane-db: unknown command \"" << name << "\"\n\n";
    printHelp(err);
    return 2;
}
