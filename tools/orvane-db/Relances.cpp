/*
 * Lists as CSV what is to chase today in the registers found at the given locations. Only
 * registers whose desk definition has chaseFrom set go to findChases, each with its day count read
 * from the settings. Due cases are written before undated ones. Read failures and the two counts
 * then go to the error output, and any read failure makes the exit code kFailure.
 */
#include "Commands.h"

#include "data/desk/Chase.h"
#include "data/settings/SettingsStore.h"

#include <QDate>

namespace OrvaneDb {

int relances(const Arguments& arguments, Output& io)
{
    const std::optional<std::vector<RegisterAt>> found = registersIn(arguments.positional, io);
    if (!found)
        return kFailure;
    // Each register's days as the desk's settings keep them.
    const Orvane::SettingsStore settings;
    std::vector<Orvane::ChaseSource> sources;
    for (const RegisterAt& r : *found)
        if (r.table->desk.chaseFrom)
            sources.push_back({r.table, r.location, settings.read(Orvane::chaseDaysRead(*r.table)).toInt()});
    const Orvane::ChaseReport report = Orvane::findChases(sources, QDate::currentDate());
    QList<QStringList> lines{Orvane::chaseColumns()};
    for (const auto* cases : {&report.due, &report.undated})
        for (const Orvane::ChaseCase& c : *cases)
            lines << Orvane::chaseRow(c, QLatin1String(sources[size_t(c.source)].table->name));
    // A failed write returns before the read failures and counts are reported.
    if (!writeCsv(lines, io)) {
        io.err << "orvane-db: cannot write the list to the standard output\n";
        return kFailure;
    }
    for (const QString& failure : report.failures)
        io.err << "orvane-db: cannot read " << failure << "\n";
    io.err << report.due.size() << " cases to chase, " << report.undated.size() << " whose date is no date\n";
    return report.failures.isEmpty() ? kSuccess : kFailure;
}

} // namespace OrvaneDb
