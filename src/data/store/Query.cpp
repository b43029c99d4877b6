/*
 * Builds a readable SELECT text from the query's table and its optional single filter.
 */
#include "data/store/Query.h"

namespace Orvane {

QString Query::text() const
{
    if (table.isEmpty())
        return {};
    QString text = QStringLiteral("SELECT * FROM ") + table;
    if (!filter)
        return text + QLatin1Char(' ');
    text += QStringLiteral(" WHERE ") + filter->field;
    if (filter->kind == Filter::Kind::IsNull)
        return text + QStringLiteral(" IS NULL");
    QString value = filter->value;
    // Apostrophes are doubled in a copy of the value, so O'Neil reads f='O''Neil'.
    return text + QStringLiteral("='") + value.replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

} // namespace Orvane
