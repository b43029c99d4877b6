#include "ImportMap.h"

#include <QFile>

namespace OrvaneDb {

namespace {

// "Table.Column" -> the two names, trimmed and unbracketed. Access names hold
// no dots, so the one dot splits them.
bool splitName(QStringView text, QString& table, QString& column)
{
    const auto parts = text.split(QLatin1Char('.'));
    if (parts.size() != 2)
        return false;
    auto clean = [](QStringView part) {
        part = part.trimmed();
        if (part.size() >= 2 && part.front() == QLatin1Char('[') && part.back() == QLatin1Char(']'))
            part = part.mid(1, part.size() - 2).trimmed();
        return part.toString();
    };
    table = clean(parts[0]);
    column = clean(parts[1]);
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

} // namespace

bool readImportMap(const QString& path, std::vector<MapEntry>& entries, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read the map %1: %2").arg(path, file.errorString());
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        auto fail = [&](const QString& why) {
            *error = QStringLiteral("%1 line %2: %3").arg(path).arg(number).arg(why);
            return false;
        };
        const auto sides = QStringView(line).split(QLatin1Char('='));
        QString sourceTable, sourceColumn, tableName, fieldName;
        if (sides.size() != 2 || !splitName(sides[0], sourceTable, sourceColumn) ||
            !splitName(sides[1], tableName, fieldName))
            return fail(
                QStringLiteral(
                    "\"%1\" is not of the form Source Table.Source Column = orvane_table.orvane_field")
                    .arg(line));
        const Orvane::TableDef* table = Orvane::findTable(tableName);
        if (!table)
            return fail(QStringLiteral("\"%1\" is not an Orvane table (%2)").arg(tableName, tableNames()));
        const Orvane::FieldDef* field = table->field(fieldName);
        if (!field)
            return fail(
                QStringLiteral("table %1 has no field \"%2\"").arg(QLatin1String(table->name), fieldName));
        for (const MapEntry& earlier : entries) {
            if (earlier.table != table)
                continue;
            if (earlier.field == field)
                return fail(QStringLiteral("%1.%2 is already filled by line %3")
                                .arg(QLatin1String(table->name), QLatin1String(field->name))
                                .arg(earlier.line));
            if (earlier.sourceTable.compare(sourceTable, Qt::CaseInsensitive) != 0)
                return fail(
                    QStringLiteral(
                        "%1 already takes its rows from \"%2\" (line %3); one source table per register")
                        .arg(QLatin1String(table->name), earlier.sourceTable)
                        .arg(earlier.line));
        }
        entries.push_back({sourceTable, sourceColumn, table, field, number});
    }
    return true;
}

} // namespace OrvaneDb
