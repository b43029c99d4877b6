/*
 * Splits a file dialog filter text on "|" and pairs each description with the pattern that follows
 * it.
 */
#include "platform/Dialogs.h"

namespace Orvane {

QList<FileFilterEntry> parseFileFilter(const QString& filterText)
{
    const QStringList pieces = filterText.split(QLatin1Char('|'));
    QList<FileFilterEntry> entries;
    // An empty filter text splits into one empty piece, so it yields no entries.
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2)
        entries.append({pieces[i], pieces[i + 1]});
    return entries;
}

} // namespace Orvane
