/*
 * Folds names for the case- and accent-blind customer search, and names the column that keeps the
 * folded value.
 */
#include "data/registers/SearchKey.h"

#include "data/registers/RegisterTables.h"

namespace Orvane {

QString foldForSearch(const QString& text)
{
    if (text.isNull())
        return {};
    // NFKD splits "é" into "e" and a combining accent, which the loop drops, so "Hélène" folds to
    // "helene".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept = QStringLiteral("");
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
            category != QChar::Mark_Enclosing)
            kept.append(c);
    }
    QString folded = kept.toCaseFolded();
    // An empty name is the empty text, never "no value".
    return folded.isNull() ? QStringLiteral("") : folded;
}

QString searchKeyColumn(const TableDef& table)
{
    return QLatin1String(table.searchField) + QStringLiteral("_key");
}

} // namespace Orvane
