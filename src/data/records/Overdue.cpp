#include "data/records/Overdue.h"

#include "data/dates/DateCheck.h"
#include "data/records/RegisterList.h"
#include "data/registers/RegisterTables.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace Orvane {

namespace {

// Reads the open cases of one register into `cases`; the engine's message on failure.
QString readOpenCases(const OverdueSource& source, int index, std::vector<OpenCase>& cases)
{
    const TableDef& table = *source.table;
    if (source.location.isNull())
        return QStringLiteral("aucune base indiquée");
    ReadConnection connection(source.location);
    QString error;
    if (!connection.open(&error))
        return error;
    const StatementDeadline deadline = connection.bounded();
    QSqlDatabase& db = connection.database();
    const auto name = [&db](const char* field) {
        return db.driver()->escapeIdentifier(QLatin1String(field), QSqlDriver::FieldName);
    };
    // The open-items index answers the condition, in the order of the key
    // (without ORDER BY a server gives a row written again last): no scan of the table.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QString statement =
        QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5 IS NULL ORDER BY %1")
            .arg(name(kIdColumn), name(table.searchField), name(table.openedField),
                 db.driver()->escapeIdentifier(QLatin1String(table.name), QSqlDriver::TableName),
                 name(table.openItemsField));
    if (!query.exec(statement))
        return query.lastError().text();
    while (query.next())
        cases.push_back({index,
                         query.value(0).toLongLong(),
                         query.value(1).toString(),
                         query.value(2).toString(),
                         {},
                         0});
    // A read that fails part way is no shorter list: the register is named as unreadable.
    if (query.lastError().isValid())
        return query.lastError().text();
    return {};
}

} // namespace

std::optional<QDate> readSheetDate(const QString& text)
{
    const QString key = dateKey(text);
    // dateKey keeps text that is no date as typed: only eight digits are a date.
    if (key.size() != 8)
        return std::nullopt;
    // Read digit by digit: the lists read a date per open case, and a format
    // parser costs more than the rest of the row.
    int digits[8];
    for (int i = 0; i < 8; ++i) {
        const char16_t c = key.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        digits[i] = c - u'0';
    }
    const QDate date(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                     digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

OverdueReport findOverdue(std::span<const OverdueSource> sources, int days, QDate today)
{
    OverdueReport report;
    for (int i = 0; i < int(sources.size()); ++i) {
        const OverdueSource& source = sources[size_t(i)];
        if (!source.table->openedField)
            continue;
        std::vector<OpenCase> cases;
        if (const QString error = readOpenCases(source, i, cases); !error.isEmpty()) {
            report.failures << QStringLiteral("%1: %2").arg(QLatin1String(source.table->name), error);
            continue;
        }
        for (OpenCase& open : cases) {
            const std::optional<QDate> date = readSheetDate(open.openedText);
            if (!date) {
                report.unreadable.push_back(std::move(open));
                continue;
            }
            open.opened = *date;
            open.age = date->daysTo(today);
            if (open.age > days)
                report.overdue.push_back(std::move(open));
        }
    }
    std::stable_sort(report.overdue.begin(), report.overdue.end(),
                     [](const OpenCase& a, const OpenCase& b) { return a.age > b.age; });
    return report;
}

} // namespace Orvane
