/*
 * Opens an Access file through Jet::PageFile, reads its table catalog into a list of user tables,
 * then turns the rows of one table at a time into text cells. open() resets everything and calls
 * readCatalog(), which reads the catalog's definition on page 2, walks its rows, and keeps each
 * user table's SourceTable in m_tables and its Jet definition in File::defs at the same index.
 * read() relies on that pairing: it finds a table's definition by its position, cracks each row,
 * and formats the wanted columns through cellText(). Values that cannot be read become null cells
 * noted in m_unreadable. Damage to the pages, or fewer rows than declared, fails the whole call
 * instead.
 */
#include "access/AccessReader.h"
#include "access/JetFormat.h"

#include <QDate>
#include <QTime>
#include <QtEndian>

#include <charconv>
#include <cmath>

namespace Orvane::Access {

namespace {

// MSysObjects, the catalog of every object in the file, is defined on page 2.
constexpr quint32 kCatalogPage = 2;
constexpr int kTableObject = 1;
constexpr int kLinkedTableObject = 6; // a table of another Access file
// Catalog entries whose Flags share any bit with this mask are skipped as system objects.
constexpr quint32 kSystemFlags = 0x80000002;

// Any version other than Jet 3 or Jet 4 is named as ACE.
QString formatName(int version)
{
    switch (version) {
    case Jet::kJet3: return QStringLiteral("Access 97 (Jet 3)");
    case Jet::kJet4: return QStringLiteral("Access 2000-2003 (Jet 4)");
    default: return QStringLiteral("Access 2007 or later (ACE)");
    }
}

// std::to_chars with no precision writes the shortest text that reads back to the same value. The
// buffer is not null-terminated, so the length comes from result.ptr.
QString shortest(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, result.ptr - text);
}

// A separate float overload keeps float's own shortest form: 0.1f gives "0.1", not the digits of
// its widened double.
QString shortest(float value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, result.ptr - text);
}

// The columns whose values have a text form; pictures, attachments and other
// binary columns have none.
bool hasText(ColumnType type)
{
    switch (type) {
    case ColumnType::Bool:
    case ColumnType::Byte:
    case ColumnType::Int:
    case ColumnType::Long:
    case ColumnType::Money:
    case ColumnType::Float:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Text:
    case ColumnType::Memo:
    case ColumnType::Guid:
    case ColumnType::Numeric: return true;
    default: return false;
    }
}

// Currency: a 64-bit count of ten-thousandths, shown with its four decimals
// but at least two ("1995.50", "0.0001").
QString moneyText(qint64 value)
{
    // The magnitude is taken in unsigned arithmetic, so negating the most negative qint64 does not
    // overflow.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    QString text = QStringLiteral("%1%2.%3")
                       .arg(value < 0 ? QStringLiteral("-") : QString())
                       .arg(magnitude / 10000)
                       .arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
    // Trailing zeros are dropped while more than two decimals remain. For 19955000: "1995.5000"
    // becomes "1995.500", then "1995.50", and stops there. A value of 1 gives "0.0001", which ends
    // in 1 and keeps all four decimals.
    while (text.endsWith(QLatin1Char('0')) && text.size() - text.indexOf(QLatin1Char('.')) > 3)
        text.chop(1);
    return text;
}

// Decimal: a sign byte, then a 128-bit magnitude as four 32-bit words, the
// most significant first; `scale` of its digits are decimals, all shown.
QString numericText(const char* bytes, int scale)
{
    quint32 words[4];
    for (int w = 0; w < 4; ++w)
        words[w] = qFromLittleEndian<quint32>(bytes + 1 + 4 * w);
    QString digits;
    // Long division of the 128-bit magnitude by 10, carrying the remainder from the most
    // significant word down, yields one low digit per pass. A zero magnitude yields no digits at
    // all.
    while (words[0] || words[1] || words[2] || words[3]) {
        quint64 remainder = 0;
        for (quint32& word : words) {
            const quint64 current = remainder << 32 | word;
            word = quint32(current / 10);
            remainder = current % 10;
        }
        digits.prepend(QLatin1Char(char('0' + remainder)));
    }
    // Pads so that one digit stands before the point. With digits "5" and scale 3 this gives
    // "0005", then "0.005". A zero with scale 0 gives "0".
    if (digits.size() <= scale)
        digits.prepend(QString(scale + 1 - digits.size(), QLatin1Char('0')));
    if (scale > 0)
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    return (bytes[0] & 0x80) ? QLatin1Char('-') + digits : digits;
}

// A GUID as Access shows it: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, its
// first three groups stored little-endian.
QString guidText(const char* bytes)
{
    // Reverses bytes 0-3, swaps 4-5 and 6-7, and keeps the last eight in order. The dashes before
    // output bytes 4, 6, 8 and 10 make the 8-4-4-4-12 groups.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    QString text = QStringLiteral("{");
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += QLatin1Char('-');
        text +=
            QStringLiteral("%1").arg(static_cast<unsigned char>(bytes[kOrder[i]]), 2, 16, QLatin1Char('0'));
    }
    return text.toUpper() + QLatin1Char('}');
}

// Text in the file's encoding: the code page in Jet 3, (compressed) UCS-2 after.
bool decodeText(const Jet::PageFile& file, const char* bytes, int length, QString& text)
{
    // Jet 3 code-page decoding always succeeds; only the Unicode path can fail.
    if (file.layout().jet3) {
        text = Jet::codePageText(bytes, length, file.codePage());
        return true;
    }
    return Jet::unicodeText(bytes, length, text);
}

// A memo's or OLE object's bytes; nothing, with `problem` set, when they cannot be read.
std::optional<QByteArray> longValue(const Jet::PageFile& file, const char* at, int length, const char* kind,
                                    QString* problem)
{
    QByteArray bytes;
    quint32 declared = 0;
    // `declared` is used only in the CannotFollow message.
    switch (Jet::readLongValue(file, at, length, bytes, &declared)) {
    case Jet::LongValue::BadHeader:
        *problem = QStringLiteral("its %1's header is cut short").arg(QLatin1String(kind));
        return {};
    case Jet::LongValue::CannotFollow:
        *problem = QStringLiteral("its %1 of %2 bytes cannot be followed in the file")
                       .arg(QLatin1String(kind))
                       .arg(declared);
        return {};
    case Jet::LongValue::Read: break;
    }
    return bytes;
}

// The text of one value; `problem` says why a value that is there cannot be
// read (the cell is then null). Binary values, which have no text form, come
// in hexadecimal; an ACE complex column gives the number that ties the row
// to its values in a hidden table.
Cell cellText(const Jet::PageFile& file, const Jet::ColumnDef& column, const QByteArray& page,
              const Jet::Field& field, QString* problem)
{
    // Tested before the null check because the null bit is the value itself, so a Bool cell is
    // never null.
    if (column.type == ColumnType::Bool) // its value is its bit in the null mask
        return field.null ? QStringLiteral("Non") : QStringLiteral("Oui");
    if (field.null)
        return {};
    // Reported as a problem and left null, so the row still keeps its place.
    if (field.outside) {
        *problem = QStringLiteral("its value lies outside its row");
        return {};
    }
    const char* at = page.constData() + field.start;
    switch (column.type) {
    case ColumnType::Byte: return QString::number(static_cast<unsigned char>(*at));
    case ColumnType::Int: return QString::number(qFromLittleEndian<qint16>(at));
    case ColumnType::Long: return QString::number(qFromLittleEndian<qint32>(at));
    case ColumnType::Money: return moneyText(qFromLittleEndian<qint64>(at));
    case ColumnType::Float: return shortest(qFromLittleEndian<float>(at));
    case ColumnType::Double: return shortest(qFromLittleEndian<double>(at));
    case ColumnType::DateTime: return AccessReader::dateText(qFromLittleEndian<double>(at));
    case ColumnType::Guid: return guidText(at);
    case ColumnType::Numeric:
        // A declared scale above 38 is reported as a problem and the cell is left null.
        if (column.scale > 38) {
            *problem = QStringLiteral("its column declares %1 decimals").arg(column.scale);
            return {};
        }
        return numericText(at, column.scale);
    case ColumnType::Text: {
        QString text;
        if (!decodeText(file, at, field.length, text)) {
            *problem = QStringLiteral("its text of %1 bytes cannot be decoded").arg(field.length);
            return {};
        }
        return text;
    }
    case ColumnType::Memo: {
        // An empty memo field is a null cell with no problem set.
        if (field.length == 0)
            return {};
        const std::optional<QByteArray> bytes = longValue(file, at, field.length, "long text", problem);
        QString text;
        if (!bytes)
            return {};
        if (!decodeText(file, bytes->constData(), int(bytes->size()), text)) {
            *problem = QStringLiteral("its long text of %1 bytes cannot be decoded").arg(bytes->size());
            return {};
        }
        return text;
    }
    case ColumnType::Binary: return QString::fromLatin1(QByteArray(at, field.length).toHex().toUpper());
    case ColumnType::Ole: {
        // An empty OLE field is likewise a null cell with no problem.
        if (field.length == 0)
            return {};
        const std::optional<QByteArray> bytes =
            longValue(file, at, field.length, "long binary value", problem);
        return bytes ? Cell(QString::fromLatin1(bytes->toHex().toUpper())) : Cell();
    }
    case ColumnType::Complex: return QString::number(qFromLittleEndian<quint32>(at));
    default: return {};
    }
}

} // namespace

// defs[i] is the definition behind m_tables[i]; readCatalog() pushes to both together.
struct AccessReader::File {
    Jet::PageFile pages;
    std::vector<Jet::TableDef> defs; // parallel to m_tables
};

// Compares case-insensitively and returns the first match, or -1.
int SourceTable::column(const QString& wanted) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (wanted.compare(columns[i].name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

AccessReader::AccessReader() = default;
AccessReader::~AccessReader() = default;

// The pointer is into m_tables, so it lasts only until the next open().
const SourceTable* AccessReader::table(QStringView name) const
{
    for (const SourceTable& t : m_tables)
        if (name.compare(t.name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Always returns false, so a caller can write `return damaged(...)`.
bool AccessReader::damaged(const QString& what, QString* error) const
{
    *error = QStringLiteral("%1 is damaged: %2").arg(m_path, what);
    return false;
}

// Everything from a previous file is cleared first, so a failed open leaves no tables behind.
// m_file has to be set before readCatalog(), which reads through it. m_format is set even when the
// catalog then fails.
bool AccessReader::open(const QString& path, QString* error)
{
    m_path = path;
    m_file.reset();
    m_tables.clear();
    m_linked.clear();
    m_unreadable.clear();
    auto file = std::make_unique<File>();
    if (!file->pages.open(path, error))
        return false;
    m_format = formatName(file->pages.version());
    m_file = std::move(file);
    if (readCatalog(error))
        return true;
    m_file.reset();
    m_tables.clear();
    return false;
}

bool AccessReader::readCatalog(QString* error)
{
    const Jet::PageFile& file = m_file->pages;
    const auto unreadable = [&](const QString& why) {
        return damaged(QStringLiteral("its table catalog cannot be read: %1").arg(why), error);
    };
    Jet::TableDef catalog;
    std::vector<quint32> pages;
    QString why;
    if (!Jet::readTableDef(file, kCatalogPage, catalog, &why) ||
        !Jet::usedPages(file, catalog.usedPages, pages, &why))
        return unreadable(why);
    // The catalog's own columns, as every version of Access has them.
    const auto columnOf = [&](const char* name, ColumnType type) {
        const int c = catalog.column(QString::fromLatin1(name));
        return c >= 0 && catalog.columns[size_t(c)].type == type ? c : -1;
    };
    // A column that is present but has another type counts as missing.
    const int idColumn = columnOf("Id", ColumnType::Long);
    const int nameColumn = columnOf("Name", ColumnType::Text);
    const int typeColumn = columnOf("Type", ColumnType::Int);
    const int flagsColumn = columnOf("Flags", ColumnType::Long);
    if (idColumn < 0 || nameColumn < 0 || typeColumn < 0 || flagsColumn < 0)
        return unreadable(QStringLiteral("it lacks the columns Id, Name, Type and Flags"));

    Jet::RowWalk walk(file, kCatalogPage, std::move(pages));
    Jet::CrackedRow cracked;
    QByteArray page;
    Jet::RowSlot slot;
    quint32 entries = 0;
    // Entries are counted both for the error messages and for the final check against the declared
    // count.
    while (walk.next(page, slot)) {
        ++entries;
        if (!Jet::crackRow(file.layout(), catalog, page, slot, cracked, &why))
            return unreadable(QStringLiteral("entry %1: %2").arg(entries).arg(why));
        std::array<Cell, 4> cells;
        const int wanted[4] = {idColumn, nameColumn, typeColumn, flagsColumn};
        // Unlike read(), a problem in any of these four cells fails the whole catalog.
        for (size_t i = 0; i < cells.size(); ++i) {
            QString problem;
            cells[i] = cellText(file, catalog.columns[size_t(wanted[i])], page,
                                cracked.fields[size_t(wanted[i])], &problem);
            if (!problem.isEmpty())
                return unreadable(QStringLiteral("entry %1: %2").arg(entries).arg(problem));
        }
        const auto& [id, name, type, flags] = cells;
        // An entry with no id, name or type is passed over.
        if (!id || !name || !type)
            continue; // not an object of the file
        // Only the low seven bits of Type are compared. Linked tables are remembered by name but
        // never listed as tables.
        const int objectType = type->toInt() & 0x7f;
        if (objectType == kLinkedTableObject)
            m_linked << *name;
        if (objectType != kTableObject)
            continue;
        // A table's catalog id is the page of its definition.
        const quint32 tablePage = quint32(id->toLongLong()) & 0x00ffffff;
        // Checked before the system flags, so a system table whose page lies past the end of the
        // file also fails the open, with a truncation message.
        if (tablePage >= file.pageCount()) {
            *error = QStringLiteral(
                         "%1 is truncated: table \"%2\" starts on page %3 but the file ends after page %4")
                         .arg(m_path, *name)
                         .arg(tablePage)
                         .arg(file.pageCount() - 1);
            return false;
        }
        if (flags && (quint32(flags->toLongLong()) & kSystemFlags))
            continue;
        Jet::TableDef def;
        if (!Jet::readTableDef(file, tablePage, def, &why))
            return damaged(QStringLiteral("table \"%1\" cannot be read: %2").arg(*name, why), error);
        SourceTable table;
        table.name = *name;
        table.declaredRows = def.rows;
        for (const Jet::ColumnDef& column : def.columns)
            table.columns.push_back({column.name, hasText(column.type), column.type});
        m_tables.push_back(std::move(table));
        m_file->defs.push_back(std::move(def));
    }
    // Damage from the page walk is reported only once the walk has ended.
    if (!walk.damage().isEmpty())
        return unreadable(walk.damage());
    // An entry lost would be a table gone unnoticed.
    if (entries < catalog.rows)
        return unreadable(
            QStringLiteral("it holds %1 entries but only %2 could be read").arg(catalog.rows).arg(entries));
    return true;
}

// `source` must be one of this reader's own tables, as table() returns them. Its position in
// m_tables picks the matching definition. Rows are appended to `rows`.
bool AccessReader::read(const SourceTable& source, const std::vector<int>& wanted, std::vector<Row>& rows,
                        const Progress& progress, QString* error)
{
    const auto index = static_cast<size_t>(&source - m_tables.data());
    if (!m_file || index >= m_tables.size()) {
        *error = QStringLiteral("table \"%1\" is not open").arg(source.name);
        return false;
    }
    const auto damagedTable = [&](const QString& what) {
        return damaged(QStringLiteral("table \"%1\" %2").arg(source.name, what), error);
    };
    const Jet::PageFile& file = m_file->pages;
    const Jet::TableDef& def = m_file->defs[index];
    std::vector<quint32> pages;
    QString why;
    if (!Jet::usedPages(file, def.usedPages, pages, &why))
        return damagedTable(QStringLiteral("cannot be read: %1").arg(why));

    Jet::RowWalk walk(file, def.page, std::move(pages));
    Jet::CrackedRow cracked;
    QByteArray page;
    Jet::RowSlot slot;
    while (walk.next(page, slot)) {
        // Numbers rows from 1 by their place in `rows`. If the vector already holds rows, both the
        // numbering and the progress count carry on from them.
        const size_t number = rows.size() + 1;
        Row row;
        row.reserve(wanted.size());
        // A row that cannot be cracked is kept with every cell null, so that later row numbers
        // stay aligned with the file. Its note has an empty column name.
        if (!Jet::crackRow(file.layout(), def, page, slot, cracked, &why)) {
            row.assign(wanted.size(), Cell());
            m_unreadable.push_back(
                {source.name, number, QString(), QStringLiteral("the row cannot be read: %1").arg(why)});
        } else {
            for (int c : wanted) {
                // A wanted index outside the definition gives a null cell and no note.
                if (c < 0 || size_t(c) >= def.columns.size()) {
                    row.emplace_back();
                    continue;
                }
                QString problem;
                row.push_back(
                    cellText(file, def.columns[size_t(c)], page, cracked.fields[size_t(c)], &problem));
                if (!problem.isEmpty())
                    m_unreadable.push_back({source.name, number, source.columns[size_t(c)].name, problem});
            }
        }
        rows.push_back(std::move(row));
        // Progress is reported every 256 rows and once more at the end.
        if (progress && rows.size() % 256 == 0)
            progress(static_cast<unsigned>(rows.size()), source.declaredRows);
    }
    if (!walk.damage().isEmpty())
        return damagedTable(QStringLiteral("cannot be read: %1").arg(walk.damage()));
    // Checked after the walk, so on this failure the rows read so far stay in `rows`.
    if (rows.size() < source.declaredRows)
        return damagedTable(QStringLiteral("holds %1 rows but only %2 could be read")
                                .arg(source.declaredRows)
                                .arg(rows.size()));
    if (progress)
        progress(static_cast<unsigned>(rows.size()), source.declaredRows);
    return true;
}

// The whole days come from truncation and the time from the absolute fraction, which fits the
// backward-counting days before 1899. Example: -1.25 gives whole -1 and 21600 seconds, so
// "29/12/1899 06:00". A fraction that rounds to 86400 seconds moves on to the next day at
// midnight.
QString AccessReader::dateText(double days)
{
    // Access keeps dates as days since 30/12/1899, from 01/01/100 to 31/12/9999;
    // before 1899 the whole days count back while the fraction still runs forward.
    constexpr double kFirstDay = -657434.0;
    constexpr double kPastLastDay = 2958466.0;
    // A value that is not finite or lies outside the range is shown as a plain number.
    if (!std::isfinite(days) || days < kFirstDay || days >= kPastLastDay)
        return shortest(days);
    const double whole = std::trunc(days);
    qint64 seconds = std::llround(std::fabs(days - whole) * 86400.0);
    qint64 dayNumber = static_cast<qint64>(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        dayNumber += 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(dayNumber);
    // Midnight shows the date alone. Seconds are shown only when they are not zero.
    if (seconds == 0)
        return date.toString(QStringLiteral("dd/MM/yyyy"));
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    const QString timeText =
        time.toString(seconds % 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    // Day zero with a time shows only the time, so 0.5 gives "12:00".
    if (dayNumber == 0)
        return timeText;
    return date.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') + timeText;
}

} // namespace Orvane::Access
