/*
 * Builds and interprets the rows of the change history. HistoryComposer, bound to one register
 * table and one author, compares a write's values before and after, field by field. It makes one
 * HistoryLine for each field that changed, all stamped with one UTC time and listed last field
 * first; chase makes a lone line that carries a note. The free functions map a HistoryAction to
 * its stored token and to its label, and back, reading any unknown token as Other.
 * HistoryLine::values lays a line out in kHistoryColumns order, ready for a statement to bind.
 */
#include "data/registers/HistoryRule.h"

#include "data/registers/RegisterTables.h"
#include "data/system/FileSystem.h"

#include <QSysInfo>

namespace Orvane {

namespace {

// Indexes kHistoryActionTokens by the enum's value, so the array must keep HistoryAction's order;
// Other lies past its end.
QString actionToken(HistoryAction action)
{
    // Other has no token of its own: a line keeps the one it was read with.
    return action == HistoryAction::Other ? QString() : QString::fromUtf8(kHistoryActionTokens[int(action)]);
}

// A null value stays null but typed as a string, so the column receives a text null; any other
// value is stored as its text.
QVariant textOrNull(const QVariant& value)
{
    return value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value.toString());
}

// Two nulls match, and a null never matches any text, not even the empty one; otherwise the two
// texts are compared.
bool sameValue(const QVariant& a, const QVariant& b)
{
    return a.isNull() == b.isNull() && (a.isNull() || a.toString() == b.toString());
}

} // namespace

HistoryAuthor HistoryAuthor::ofSession(const QString& user)
{
    // The account the program runs as, whatever the environment says.
    return {user, accountName() + QLatin1Char('@') + QSysInfo::machineHostName()};
}

QString historyActionToken(HistoryAction action)
{
    return actionToken(action);
}

QString historyTimeNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString historyActionText(HistoryAction action)
{
    switch (action) {
    case HistoryAction::Created: return QStringLiteral("Création");
    case HistoryAction::Changed: return QStringLiteral("Modification");
    case HistoryAction::Deleted: return QStringLiteral("Suppression");
    case HistoryAction::Chased: return QStringLiteral("Relance");
    case HistoryAction::Other: break;
    }
    return {};
}

QString historyActionText(const HistoryEntry& entry)
{
    if (entry.action != HistoryAction::Other)
        return historyActionText(entry.action);
    QString shown = entry.token;
    if (!shown.isEmpty())
        shown[0] = shown[0].toUpper();
    return shown;
}

HistoryAction historyActionOf(const QString& token)
{
    // The first token equal by exact text wins, and its position gives the action; the comparison
    // is case-sensitive.
    for (size_t i = 0; i < std::size(kHistoryActionTokens); ++i)
        if (token == QString::fromUtf8(kHistoryActionTokens[i]))
            return HistoryAction(i);
    return HistoryAction::Other;
}

std::vector<size_t> historyLineOrder(size_t fields)
{
    // With 3 fields the order is {2, 1, 0}.
    std::vector<size_t> order(fields);
    for (size_t i = 0; i < fields; ++i)
        order[i] = fields - 1 - i;
    return order;
}

bool historyValuesDiffer(const QVariant& before, const QVariant& after)
{
    return !sameValue(before, after);
}

std::vector<QVariant> HistoryLine::values() const
{
    return {table, record, action, field, textOrNull(before), textOrNull(after), user, workstation, when};
}

HistoryComposer::HistoryComposer(const TableDef& table, HistoryAuthor author)
    : m_table(table)
    , m_author(std::move(author))
{
}

std::vector<HistoryLine> HistoryComposer::lines(HistoryAction action, qint64 record,
                                                std::span<const QVariant> before,
                                                std::span<const QVariant> after,
                                                const std::vector<bool>* written) const
{
    // One time for the whole write: its lines read as one change.
    const QString when = historyTimeNow();
    const QString table = QString::fromLatin1(m_table.name);
    const QString token = actionToken(action);
    std::vector<HistoryLine> lines;
    for (const size_t i : historyLineOrder(m_table.fields.size())) {
        // An empty span stands for no values at all, as before a creation or after a deletion;
        // otherwise both spans and `written` are indexed by field position.
        const QVariant was = before.empty() ? QVariant() : before[i];
        const QVariant now = after.empty() ? QVariant() : after[i];
        if ((written && !(*written)[i]) || !historyValuesDiffer(was, now))
            continue;
        lines.push_back({table, record, token, QLatin1String(m_table.fields[i].name), was, now, m_author.user,
                         m_author.workstation, when});
    }
    // A record added or deleted without any value still leaves its trace.
    if (lines.empty() && action != HistoryAction::Changed)
        lines.push_back({table, record, token, QLatin1String(kNoValueField), QVariant(), QVariant(),
                         m_author.user, m_author.workstation, when});
    return lines;
}

HistoryLine HistoryComposer::chase(qint64 record, const QString& note) const
{
    // The note goes in `after` with `before` null, under the no-value field.
    return {QString::fromLatin1(m_table.name),
            record,
            actionToken(HistoryAction::Chased),
            QLatin1String(kNoValueField),
            QVariant(),
            note,
            m_author.user,
            m_author.workstation,
            historyTimeNow()};
}

} // namespace Orvane
