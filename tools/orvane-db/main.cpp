// orvane-db: the administrators' tool that makes and fills Orvane's database
// files. The program itself keeps no command line; this tool does.
#include "Commands.h"
#include "Visible.h"

#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/registers/Databases.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <vector>
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace {

using OrvaneDb::Arguments;
using OrvaneDb::Output;

// One subcommand: its name, its own options, its positional argument names, its help text and the
// function that runs it.
struct Command {
    QString name;
    QList<QCommandLineOption> options;
    QStringList positional; // an optional one is written "[NAME]", after those required
    QString help;
    // Gets the parsed arguments and the output streams, and returns the process exit code.
    int (*run)(const Arguments&, Output&);
};

// The databases as the help names them: "the first file (returns, loans, calls) or the second (rentals,
// sales)".
QString databaseChoices()
{
    // With three databases a, b and c this yields "the a file (…), the b (…) or the c (…)": only
    // the first entry gets " file", since choices is still empty when it is built.
    QStringList choices;
    for (const Orvane::DatabaseDef& database : Orvane::databaseFiles())
        choices << QStringLiteral("the %1%2 (%3)")
                       .arg(QLatin1String(database.argument),
                            choices.isEmpty() ? QStringLiteral(" file") : QString(),
                            QLatin1String(database.holds));
    // With one database only its entry is returned, with no "or".
    const QString last = choices.takeLast();
    return choices.isEmpty() ? last : choices.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// The demo databases' file names: "orvane2001v3.mdb and orvane2001v3b.mdb".
QString databaseFileNames()
{
    QStringList names;
    for (const Orvane::DatabaseDef& database : Orvane::databaseFiles())
        names << QLatin1String(database.fileName);
    // Joined like databaseChoices, but with "and" before the last name.
    const QString last = names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// The list is built once, on first call, with its help strings formatted then. Its order is both
// the order printHelp shows and the order main searches for a name.
const std::vector<Command>& commands()
{
    // The forms of a server address, from the engines that have one.
    static const QString serverAddresses = Orvane::Dialect::addressHints();
    // Positional names drive runCommand's counting: a name starting with '[' is optional, and a
    // name ending in '…' lifts the upper limit on arguments.
    static const std::vector<Command> list{
        {QStringLiteral("create"),
         {},
         {Orvane::databaseArguments(), QStringLiteral("PATH")},
         QStringLiteral("Creates an empty database file with the tables and indexes of %1. Refuses to "
                        "overwrite a file. PATH may be %2: the tables are made in that existing database, "
                        "in the schema (made when missing).")
             .arg(databaseChoices(), serverAddresses),
         OrvaneDb::create},
        {QStringLiteral("demo"),
         {},
         {QStringLiteral("DIR")},
         QStringLiteral("Creates %1 in DIR, filled with a few dozen demo records per table. DIR may be a "
                        "server address: every database's tables are made there.")
             .arg(databaseFileNames()),
         OrvaneDb::demo},
        {QStringLiteral("fill"),
         {},
         {QStringLiteral("PATH"), QStringLiteral("TABLE"), QStringLiteral("N")},
         QStringLiteral(
             "Adds N synthetic records to TABLE of an existing database file or server address, in "
             "one transaction (for benchmarks)."),
         OrvaneDb::fill},
        {QStringLiteral("import"),
         {QCommandLineOption(QStringLiteral("append")),
          QCommandLineOption(QStringLiteral("map"), QString(), QStringLiteral("FILE"))},
         {QStringLiteral("SOURCE"), QStringLiteral("DEST_FIRST"), QStringLiteral("DEST_SECOND")},
         QStringLiteral(
             "Copies the registers of an Access file (.mdb or .accdb) into new Orvane database files; "
             "a destination of - is skipped. With --append, adds the records to existing files, to both or "
             "to "
             "neither. A new file is built as NAME.partial-XXXXXX beside its name and renamed once complete; "
             "such a file left by an interrupted run can be deleted. Two new files are placed through "
             "DEST_FIRST.import-journal, so that running the command again completes a run stopped between "
             "them. "
             "A destination may be a server address (both destinations, or one with - for the other; never a "
             "file and a server together): the tables are made when none are there, tables holding records "
             "are added to only with --append, and the rows go in one transaction per server database, keys "
             "kept in empty tables; a failure leaves the server as it was."),
         OrvaneDb::import},
        {QStringLiteral("use"),
         {},
         {Orvane::databaseArguments(), QStringLiteral("PATH_OR_URI")},
         QStringLiteral("Stores the database file, or %1, that the program opens as the "
                        "first or second database for the current user. An address with a password, however "
                        "spelt, with a parameter the server's client does not know or with a part after # "
                        "is refused, and the refusal says where the password goes instead.")
             .arg(serverAddresses),
         OrvaneDb::use},
        {QStringLiteral("copy"),
         {},
         {QStringLiteral("SRC"), QStringLiteral("DEST")},
         QStringLiteral("Copies the registers of a database (a file or a server address) into another, keys "
                        "included, in one transaction checked by row counts. A missing destination file is "
                        "created; on a server, create the tables first with orvane-db create. The "
                        "destination's tables must be empty."),
         OrvaneDb::copy},
        {QStringLiteral("first-run"),
         {},
         {QStringLiteral("[DATA_DIR]")},
         QStringLiteral(
             "Creates the demo database files in DATA_DIR (default: the user's data folder, orvane) where "
             "they are missing, and stores their paths in the settings unless paths are stored already."),
         OrvaneDb::firstRun},
        {QStringLiteral("export"),
         {QCommandLineOption(QStringLiteral("force"))},
         {QStringLiteral("PATH"), QStringLiteral("TABLE"), QStringLiteral("FILE")},
         QStringLiteral("Writes every record of TABLE to FILE as CSV for a spreadsheet: UTF-8 with a "
                        "byte-order mark, ';' "
                        "between fields, quoted where needed; a value that a spreadsheet would run as a "
                        "formula, even after "
                        "blanks, starts with an apostrophe. FILE is a new name in an existing folder, or "
                        "with --force an "
                        "existing file to replace; a device, a named pipe or a link to neither is refused. "
                        "The file takes "
                        "its name only once complete."),
         OrvaneDb::exportTable},
        {QStringLiteral("backup"),
         {},
         {QStringLiteral("LOCATION"), QStringLiteral("FILE")},
         QStringLiteral(
             "Copies the database file at LOCATION to the new file FILE while desks keep working: the copy "
             "is "
             "one committed state, checked for integrity and counted, table by table, before it takes its "
             "name. Refuses to overwrite a file. A database server is backed up with its engine's own tool "
             "(the command says which, and how)."),
         OrvaneDb::backup},
        {QStringLiteral("restore"),
         {QCommandLineOption(QStringLiteral("force"))},
         {QStringLiteral("FILE"), QStringLiteral("LOCATION")},
         QStringLiteral("Puts the register file FILE (a backup) in place at LOCATION, checked first. An "
                        "existing file at "
                        "LOCATION is replaced only with --force and by a backup of the same registers; it is "
                        "kept beside "
                        "it as LOCATION.before-restore-DATE-TIME, and the restored file takes its owner, "
                        "group and mode. "
                        "Open sheets reopen the restored file."),
         OrvaneDb::restore},
        {QStringLiteral("upgrade"),
         {},
         {QStringLiteral("LOCATION")},
         QStringLiteral(
             "Brings the database at LOCATION (a file or a server address) to the newest schema "
             "version this program knows, running every upgrade step it lacks in one short transaction, "
             "then folding the search keys in short transactions that desks' saves pass between "
             "(its progress on the error output), and says from which version to which; a fill "
             "left unfinished goes on at the next run. Desks do the same when they open a database "
             "they may change; this command is for a login that may (on a server, the tables' "
             "owner). A database of a newer program is refused and left as it is."),
         OrvaneDb::upgrade},
        {QStringLiteral("dossier"),
         {QCommandLineOption(QStringLiteral("serial"))},
         {QStringLiteral("LOCATION…"), QStringLiteral("NAME")},
         QStringLiteral(
             "Prints as CSV (the export's rules) every record, across the registers, whose customer name "
             "contains NAME without regard to case or accents, every spelling found: the register, the "
             "record's key, the name, the opening date, the equipment, the serial number, the state "
             "(open, overdue after the desk's number of days, closed), the closing date, the contact "
             "details and the maintenance contract; open cases first, then newest first. Each register "
             "is read from the first LOCATION (a file or a server address) that holds it. With --serial, "
             "NAME is a serial number and the story of that machine is printed the same way: the calls, "
             "rentals and sales whose serial number is NAME, blanks, separators (- . / _) and capitals "
             "aside, and the returns and loans whose equipment text holds it."),
         OrvaneDb::dossier},
        {QStringLiteral("relances"),
         {},
         {QStringLiteral("LOCATION…")},
         QStringLiteral(
             "Prints as CSV (the export's rules) what is to chase today across the registers, as the "
             "window \"À relancer\" lists it: rentals past their last day with the equipment not back, "
             "loans not sent back, returns received and not given back, calls not resolved, each after "
             "the desk's number of days for its register (relancelocation, relancepret, relanceretour, "
             "relanceappels); those chased today are left out. Cases most late first, then those whose "
             "date is no date. Each register is read from the first LOCATION that holds it."),
         OrvaneDb::relances},
    };
    // A reference to the static list; it stays valid for the whole run.
    return list;
}

// "import [--append] [--map FILE] SOURCE DEST_FIRST DEST_SECOND"
QString usageLine(const Command& command)
{
    // Each option shows as "[--name]", or "[--name VALUE]" when it takes a value; only its first
    // name is used.
    QStringList parts{command.name};
    for (const QCommandLineOption& option : command.options) {
        const QString value = option.valueName();
        parts << QStringLiteral("[--%1%2]")
                     .arg(option.names().constFirst(), value.isEmpty() ? value : QLatin1Char(' ') + value);
    }
    // The positional names follow the options as written, brackets and '…' included.
    return (parts + command.positional).join(QLatin1Char(' '));
}

void printHelp(QTextStream& out)
{
    // Lists every command with its usage line and help, indented under it.
    out << "Usage: orvane-db COMMAND ARGUMENTS\n\n";
    for (const Command& command : commands())
        out << "  orvane-db " << usageLine(command) << "\n      " << command.help << "\n\n";
}

// Registered under both "h" and "help"; isSet("help") is true when either form was given.
QCommandLineOption helpOption()
{
    return QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
}

// Reads the arguments after the command's name and runs it; --help anywhere
// among them shows the command's help instead.
int runCommand(const Command& command, const QStringList& args, Output& io)
{
    // Shown with a help request and with every usage error of this command.
    const QString usage = QStringLiteral("Usage: orvane-db ") + usageLine(command);
    QCommandLineParser parser;
    parser.addOption(helpOption());
    parser.addOptions(command.options);
    // The program name is put first because QCommandLineParser::parse treats the first element as
    // the application name, not as an argument.
    const bool parsed = parser.parse(QStringList{QStringLiteral("orvane-db")} + args);
    // Checked before the parse result, so "--help" still shows this command's help next to an
    // unknown option.
    if (parser.isSet(QStringLiteral("help"))) {
        io.out << usage << "\n" << command.help << "\n";
        return OrvaneDb::kSuccess;
    }
    // An unknown option, or one missing its value, ends here with a usage error.
    if (!parsed) {
        io.err << "orvane-db: " << parser.errorText() << "\n";
        io.err << usage << "\n";
        return OrvaneDb::kUsageError;
    }
    const QStringList positional = parser.positionalArguments();
    // For first-run, "[DATA_DIR]" makes required 0 with a maximum of 1. For dossier, "LOCATION…"
    // and "NAME" make required 2 and no maximum.
    const auto required =
        std::count_if(command.positional.begin(), command.positional.end(),
                      [](const QString& name) { return !name.startsWith(QLatin1Char('[')); });
    // "NAME…" takes one or more.
    const bool repeated = std::any_of(command.positional.begin(), command.positional.end(),
                                      [](const QString& name) { return name.endsWith(QChar(0x2026)); });
    // For example, create given three arguments exceeds its two names and is refused; dossier
    // given one argument is below its required two.
    if (positional.size() < required || (!repeated && positional.size() > command.positional.size())) {
        io.err << usage << "\n";
        return OrvaneDb::kUsageError;
    }
    // The parser travels with the arguments so that the command can read its own option values,
    // such as --map or --force.
    return command.run(Arguments{positional, parser, usage}, io);
}

// The tool's output on its way to the terminal: every message goes through
// it, so no name or value read from a file can reach the terminal raw, and
// no password given on the command line is repeated, whatever an argument
// was taken for. UTF-8 to pipes and files; a Windows console is given UTF-16
// (WriteConsoleW), as UTF-8 bytes would show in its code page ("Ã©" for "é").
class VisibleOutput : public QIODevice {
public:
    // Collects the secrets named in every argument, so a password is hidden even when the argument
    // holding it was taken for something else.
    VisibleOutput(FILE* stream, const QStringList& arguments)
    {
        for (const QString& argument : arguments)
            for (const QString& secret : Orvane::Location::secretsIn(argument))
                // Hidden wherever it shows, unless too short to tell from other text.
                if (secret.size() >= 4)
                    m_secrets << secret;
        // m_file wraps the stream without owning it; the device itself is opened unbuffered, so
        // each chunk QTextStream hands over goes straight to writeData.
        m_file.open(stream, QIODevice::WriteOnly | QIODevice::Unbuffered);
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
#ifdef Q_OS_WIN
        // GetConsoleMode succeeds only for a console handle. For a pipe or a file it fails,
        // m_console stays null and the UTF-8 path is used.
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        DWORD mode = 0;
        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode))
            m_console = handle;
#endif
    }

protected:
    // Write-only device: reading always fails.
    qint64 readData(char*, qint64) override
    {
        return -1;
    }
    // Secrets are removed before escaping: once visible has rewritten a control character, a
    // secret holding one would no longer match.
    qint64 writeData(const char* data, qint64 size) override
    {
        QString text = Orvane::Location::withoutSecrets(QString::fromUtf8(data, size));
        for (const QString& secret : m_secrets)
            text.replace(secret, QStringLiteral("***"));
        const QString shown = OrvaneDb::visible(text);
#ifdef Q_OS_WIN
        if (m_console) {
            DWORD written = 0;
            // The length is in UTF-16 code units, as WriteConsoleW expects. On success the
            // caller's byte count is returned, since the text written differs from the input.
            return WriteConsoleW(m_console, shown.utf16(), DWORD(shown.size()), &written, nullptr) ? size
                                                                                                   : -1;
        }
#endif
        const QByteArray bytes = shown.toUtf8();
        // Succeeds only when every converted byte was written; it then reports the caller's size,
        // not the converted byte count.
        return m_file.write(bytes) == bytes.size() ? size : -1;
    }

private:
    QFile m_file;
    // Secrets of four characters or more from the arguments, each replaced by "***" in every
    // write.
    QStringList m_secrets;
#ifdef Q_OS_WIN
    // Non-null only when the stream is a Windows console.
    HANDLE m_console = nullptr;
#endif
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both streams are built from all the arguments, so a secret in any argument is hidden on
    // standard output and error output alike.
    VisibleOutput standardOutput(stdout, app.arguments());
    VisibleOutput errorOutput(stderr, app.arguments());
    QTextStream out(&standardOutput);
    QTextStream err(&errorOutput);
    // Every message below goes through these two streams, so it passes through VisibleOutput's
    // masking and escaping.
    Output io{out, err};

    // Only --help comes before the command; what follows its name is the command's.
    QCommandLineParser parser;
    parser.addOption(helpOption());
    // Everything after the first positional argument, the command name, is kept as positional. A
    // command's options such as --append thus reach runCommand unparsed.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // An unknown option before the command name, as in "orvane-db --append import", makes this
    // fail.
    const bool parsed = parser.parse(app.arguments());
    QStringList args = parser.positionalArguments();
    // Both "--help" and "help" as the command print the full help to standard output and succeed.
    if (parser.isSet(QStringLiteral("help")) || args.value(0) == QLatin1String("help")) {
        printHelp(out);
        return OrvaneDb::kSuccess;
    }
    // A bad option or no command at all prints the full help to the error output, after the
    // parser's message when there is one.
    if (!parsed || args.isEmpty()) {
        if (!parsed)
            err << "orvane-db: " << parser.errorText() << "\n\n";
        printHelp(err);
        return OrvaneDb::kUsageError;
    }
    // The remaining arguments go to the command. Its name must match exactly, including case.
    const QString name = args.takeFirst();
    for (const Command& command : commands()) {
        if (name == command.name)
            return runCommand(command, args, io);
    }
    // No command matched, so the name is reported and followed by the full help.
    err << "orvane-db: unknown command \"" << name << "\"\n\n";
    printHelp(err);
    return OrvaneDb::kUsageError;
}
