#include "data/exchange/Csv.h"

#include "data/records/RegisterList.h"

#include <QSaveFile>

#include <algorithm>

namespace Orvane {

QByteArray csvBom()
{
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

namespace {

// What a spreadsheet trims before it looks for a formula: white space of any
// kind and the invisible marks a pasted text carries.
bool isBlank(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF) || c == QChar(0x200B) || c == QChar(0x2060);
}

// Whether a spreadsheet would take the value for a formula: a tab or carriage
// return first, or =, +, - or @ as its first character that is not blank.
bool runsAsFormula(const QString& value)
{
    if (value.startsWith(QLatin1Char('\t')) || value.startsWith(QLatin1Char('\r')))
        return true;
    const auto first = std::find_if_not(value.cbegin(), value.cend(), isBlank);
    return first != value.cend() && QStringLiteral("=+-@").contains(*first);
}

} // namespace

QString csvField(const QString& value)
{
    QString field = value;
    if (runsAsFormula(field))
        field.prepend(QLatin1Char('\''));
    static const QString special = QStringLiteral(";\"\r\n");
    if (std::any_of(field.cbegin(), field.cend(), [](QChar c) { return special.contains(c); })) {
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

QByteArray csvRecord(const QStringList& values)
{
    QStringList fields;
    fields.reserve(values.size());
    for (const QString& value : values)
        fields << csvField(value);
    return (fields.join(QLatin1Char(';')) + QStringLiteral("\r\n")).toUtf8();
}

qint64 exportCsv(RegisterReader& reader, const QString& path, bool replace, QString* error,
                 OutputCheck* refused)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return qint64(-1);
    };
    const auto refuse = [&](const OutputCheck& check) {
        if (refused)
            *refused = check;
        return fail(QString());
    };
    if (const OutputCheck check = checkOutput(path, replace); !check)
        return refuse(check);
    if (!reader.open())
        return fail(reader.errorText());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    file.write(csvBom());
    file.write(csvRecord(reader.columns()));
    reader.restart();
    qint64 written = 0;
    while (!reader.atEnd()) {
        for (const ListRow& row : reader.next(RegisterReader::kWindowRows * 5)) {
            file.write(csvRecord(row.values));
            ++written;
        }
        // The reader stops at a failure; what it read so far is no export.
        if (!reader.errorText().isEmpty())
            return fail(reader.errorText());
    }
    // Something may have taken the name while the rows were read.
    if (const OutputCheck check = checkOutput(path, replace); !check)
        return refuse(check);
    if (QString why; !commitWhole(file, &why))
        return fail(why);
    return written;
}

} // namespace Orvane
