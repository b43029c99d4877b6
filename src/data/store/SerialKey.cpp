/*
 * Folds serial numbers in code and builds the SQL expression and expression index that fold them
 * the same way, so that foldSerial() of a number sought compares equal to what the index keeps.
 * containsPattern() builds an escaped LIKE pattern for a search anywhere in a value.
 */
#include "data/store/SerialKey.h"

#include "data/registers/RegisterTables.h"

namespace Orvane {

namespace {

// What a serial number's writers put between its parts.
constexpr char16_t kSeparators[] = {u' ', u'-', u'.', u'/', u'_'};

} // namespace

QString foldSerial(const QString& text)
{
    // A null input gives a null result, not an empty string.
    if (text.isNull())
        return {};
    QString folded;
    folded.reserve(text.size());
    for (const QChar c : text) {
        if (std::find(std::begin(kSeparators), std::end(kSeparators), c.unicode()) != std::end(kSeparators))
            continue;
        // Subtracting 32 maps a–z onto A–Z; every other character is kept as it is.
        folded += c.unicode() >= u'a' && c.unicode() <= u'z' ? QChar(c.unicode() - 32) : c;
    }
    return folded;
}

QString serialKeyExpression(const QString& column)
{
    QString expression = column;
    // Each separator wraps the expression in one more replace(), in kSeparators order, so the
    // outermost replace() drops '_' and upper() wraps them all.
    for (const char16_t separator : kSeparators)
        expression = QStringLiteral("replace(%1, '%2', '')").arg(expression, QChar(separator));
    return QStringLiteral("upper(%1)").arg(expression);
}

QString serialIndexStatement(const TableDef& table)
{
    if (!table.desk.serial)
        return {};
    return QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1_serie\" ON \"%1\" ((%2))")
        .arg(QLatin1String(table.name),
             serialKeyExpression(QStringLiteral("\"%1\"").arg(QLatin1String(table.desk.serial))));
}

QString containsPattern(const QString& text)
{
    QString pattern = QStringLiteral("%");
    for (const QChar c : text) {
        // For example, "5%_A" becomes "%5!%!_A%"; the statement must name '!' as its ESCAPE
        // character.
        if (c == u'%' || c == u'_' || c == u'!')
            pattern += u'!';
        pattern += c;
    }
    return pattern + u'%';
}

} // namespace Orvane
