/*
 * Builds the SQL text that each engine's write plan shares: column assignments that write a field
 * only while it still holds the value read, and a SELECT of one row's key and fields by key. Both
 * use the escaped names kept at construction.
 */
#include "data/engines/WritePlan.h"

namespace Orvane {

WritePlan::WritePlan(StoreNames names)
    : m_names(std::move(names))
{
}

QStringList WritePlan::guardedAssignments(const std::vector<bool>& changed, bool searchKey,
                                          const QString& row, const QString& same) const
{
    QStringList assignments;
    const auto guarded = [&](const QString& column, const QString& guard) {
        // With row "t." and same "=", field f gives "f = CASE WHEN t.f = ? THEN ? ELSE t.f END":
        // the original binds first, then the new value.
        return column + QStringLiteral(" = CASE WHEN ") + row + guard + QLatin1Char(' ') + same +
               QStringLiteral(" ? THEN ? ELSE ") + row + column + QStringLiteral(" END");
    };
    // changed[i] flags fields[i], so changed must not be longer than fields.
    for (size_t i = 0; i < changed.size(); ++i)
        if (changed[i])
            assignments << guarded(m_names.fields[qsizetype(i)], m_names.fields[qsizetype(i)]);
    // The search key follows its field: written under the same guard, it
    // stays the other desk's when the field does.
    if (searchKey)
        assignments << guarded(m_names.searchKey, m_names.fields[m_names.searchIndex]);
    return assignments;
}

QString WritePlan::selectByKey() const
{
    return QStringLiteral("SELECT ") + m_names.key + QStringLiteral(", ") +
           m_names.fields.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + m_names.table +
           QStringLiteral(" WHERE ") + m_names.key + QStringLiteral(" = ?");
}

} // namespace Orvane
