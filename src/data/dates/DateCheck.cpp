#include "data/dates/DateCheck.h"

#include "data/dates/Locale.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace Orvane {

namespace {

enum class Order { DayMonthYear, MonthDayYear, YearMonthDay };

// The order of day, month and year in the locale's short date form.
Order orderOf(const QLocale& locale)
{
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    qsizetype day = -1, month = -1, year = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'd' && day < 0)
            day = i;
        else if (c == u'M' && month < 0)
            month = i;
        else if (c == u'y' && year < 0)
            year = i;
    }
    if (year >= 0 && (day < 0 || year < day) && (month < 0 || year < month))
        return Order::YearMonthDay;
    if (month >= 0 && day >= 0 && month < day)
        return Order::MonthDayYear;
    return Order::DayMonthYear;
}

// 00 to 29 are this century's years, 30 to 99 the last one's.
int fullYear(const QString& digits)
{
    const int year = digits.toInt();
    if (digits.size() == 4)
        return year;
    if (digits.size() == 2)
        return year < 30 ? 2000 + year : 1900 + year;
    return -1;
}

QDate numericDate(const QString& text, Order order)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,4})\\s*[/.\\- ]\\s*(\\d{1,2})\\s*[/.\\- ]\\s*(\\d{1,4})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    const QString a = match.captured(1), b = match.captured(2), c = match.captured(3);
    switch (order) {
    case Order::DayMonthYear:
        if (a.size() > 2)
            return {};
        return QDate(fullYear(c), b.toInt(), a.toInt());
    case Order::MonthDayYear:
        if (a.size() > 2)
            return {};
        return QDate(fullYear(c), a.toInt(), b.toInt());
    case Order::YearMonthDay:
        if (c.size() > 2)
            return {};
        return QDate(fullYear(a), b.toInt(), c.toInt());
    }
    return {};
}

// A date read from the whole of `text`, or an invalid date.
QDate readDate(const QString& text, const QLocale& locale)
{
    // Digits first, so that two-digit years follow one rule whatever the locale's form.
    QDate date = numericDate(text, orderOf(locale));
    if (!date.isValid())
        date = locale.toDate(text, QLocale::ShortFormat);
    if (!date.isValid())
        date = QDate::fromString(text, Qt::ISODate);
    return date;
}

// The date part of "date H:mm" or "date H:mm:ss" (the form imported date-times
// take), or an empty string when `text` does not end with such a time.
QString beforeTime(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(.*\\S)\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    const bool seconds = match.hasCaptured(4);
    if (!QTime(match.captured(2).toInt(), match.captured(3).toInt(), seconds ? match.captured(4).toInt() : 0)
             .isValid())
        return {};
    return match.captured(1);
}

} // namespace

QLocale dateLocale()
{
    return programLocale(QLocale());
}

QString dateKey(const QString& text, const QLocale& locale)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return {};
    QDate date = readDate(typed, locale);
    // A time of day after the date plays no part in the order of the dates.
    if (!date.isValid()) {
        if (const QString day = beforeTime(typed); !day.isEmpty())
            date = readDate(day, locale);
    }
    if (!date.isValid() || date.year() < 1)
        return typed;
    return date.toString(QStringLiteral("yyyyMMdd"));
}

bool datesInOrder(std::span<const DatePair> pairs, const std::function<QString(const char* box)>& textOf,
                  const QLocale& locale)
{
    const auto key = [&](const char* box, bool emptyIsMax) {
        const QString k = dateKey(textOf(box), locale);
        return k.isEmpty() && emptyIsMax ? kLatestDateKey : k;
    };
    for (const DatePair& pair : pairs) {
        // QString::compare without a locale compares code values, as the check wants.
        if (QString::compare(key(pair.earlier, pair.emptyEarlierIsMax), key(pair.later, pair.emptyLaterIsMax),
                             Qt::CaseSensitive) > 0)
            return false;
    }
    return true;
}

} // namespace Orvane
