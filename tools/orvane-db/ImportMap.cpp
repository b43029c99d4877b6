/*
 * Parses an import map file into MapEntry records, each pairing a source table and column with a
 * register table and field looked up through Orvane::findTable and TableDef::field. readImportMap
 * reads the whole file as UTF-8 and skips blank and # lines. For each other line it runs
 * parseLine, then, only if that passes, clash against the entries already in the vector. The first
 * refused line stops the read and puts the path, line number and reason in error. Entries accepted
 * before that line stay appended to the caller's vector.
 */
#include "ImportMap.h"

#include <QFile>

namespace OrvaneDb {

namespace {

// "Table.Column" -> the two names, trimmed and unbracketed. Access names hold
// no dots, so the one dot splits them.
bool splitName(QStringView text, QString& table, QString& column)
{
    // "[Clients].[Nom client]" gives two parts and passes; "a.b.c" gives three and "ab" gives one,
    // and both are refused.
    const auto parts = text.split(QLatin1Char('.'));
    if (parts.size() != 2)
        return false;
    auto clean = [](QStringView part) {
        part = part.trimmed();
        // Brackets are stripped only when both are present, so "[Nom" stays as written; the second
        // trim turns "[ Nom ]" into "Nom".
        if (part.size() >= 2 && part.front() == QLatin1Char('[') && part.back() == QLatin1Char(']'))
            part = part.mid(1, part.size() - 2).trimmed();
        return part.toString();
    };
    table = clean(parts[0]);
    column = clean(parts[1]);
    // Refuses halves that are empty once cleaned, such as "Clients." or "[].Nom".
    return !table.isEmpty() && !column.isEmpty();
}

// The registers' tables, as the map may name them.
QString tableNames()
{
    QStringList names;
    for (const Orvane::TableDef& table : Orvane::registerTables())
        names << QLatin1String(table.name);
    return names.join(QStringLiteral(", "));
}

// Reads one line of the map into `entry`, its line number aside. Empty on
// success, else why the line is refused.
QString parseLine(const QString& line, MapEntry& entry)
{
    // A line with a second '=' gives three sides and is refused. The source names are written
    // straight into entry, but the caller drops an entry whose line is refused.
    const auto sides = QStringView(line).split(QLatin1Char('='));
    QString tableName, fieldName;
    if (sides.size() != 2 || !splitName(sides[0], entry.sourceTable, entry.sourceColumn) ||
        !splitName(sides[1], tableName, fieldName))
        return QStringLiteral(
                   "\"%1\" is not of the form Source Table.Source Column = orvane_table.orvane_field")
            .arg(line);
    // Null when no register has that name; the message then lists every register's name.
    entry.table = Orvane::findTable(tableName);
    if (!entry.table)
        return QStringLiteral("\"%1\" is not an Orvane table (%2)").arg(tableName, tableNames());
    entry.field = entry.table->field(fieldName);
    if (!entry.field)
        return QStringLiteral("table %1 has no field \"%2\"")
            .arg(QLatin1String(entry.table->name), fieldName);
    return {};
}

// Why `entry` clashes with a line read before it; empty when it does not.
QString clash(const std::vector<MapEntry>& earlierEntries, const MapEntry& entry)
{
    // Dereferences entry.table and entry.field, which readImportMap calls only after parseLine has
    // set both.
    const QString table = QLatin1String(entry.table->name);
    for (const MapEntry& earlier : earlierEntries) {
        if (earlier.table != entry.table)
            continue;
        // Fields are compared by pointer, so the same register field named twice, in any spelling
        // findTable accepts, is refused.
        if (earlier.field == entry.field)
            return QStringLiteral("%1.%2 is already filled by line %3")
                .arg(table, QLatin1String(entry.field->name))
                .arg(earlier.line);
        // Case is ignored here, so "Clients" and "CLIENTS" count as one source table for a
        // register.
        if (earlier.sourceTable.compare(entry.sourceTable, Qt::CaseInsensitive) != 0)
            return QStringLiteral(
                       "%1 already takes its rows from \"%2\" (line %3); one source table per register")
                .arg(table, earlier.sourceTable)
                .arg(earlier.line);
    }
    return {};
}

} // namespace

bool readImportMap(const QString& path, std::vector<MapEntry>& entries, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read the map %1: %2").arg(path, file.errorString());
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // In Text mode the file's CRLF ends become '\n', and the trim below removes any stray '\r'.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // Counts every physical line, skipped ones included, so the number matches what an editor
        // shows.
        const int number = i + 1;
        const QString line = lines[i].trimmed();
        // Only a leading '#' marks a comment; a '#' later in a line stays part of it.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The line number is set before checking, so a later clash can cite this line as
        // earlier.line.
        MapEntry entry{{}, {}, nullptr, nullptr, number};
        QString why = parseLine(line, entry);
        if (why.isEmpty())
            why = clash(entries, entry);
        if (!why.isEmpty()) {
            *error = QStringLiteral("%1 line %2: %3").arg(path).arg(number).arg(why);
            return false;
        }
        entries.push_back(entry);
    }
    return true;
}

} // namespace OrvaneDb
