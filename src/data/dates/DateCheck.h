#pragma once

#include <QLocale>
#include <QString>

#include <functional>
#include <span>

namespace Orvane {

// Two date boxes whose dates must be in order before a move; an empty box
// marked here counts as "99999999", after every date.
struct DatePair {
    const char* earlier;
    const char* later;
    bool emptyEarlierIsMax;
    bool emptyLaterIsMax;
};

// The locale dates are typed in: the user's, or the French one where the
// system has none (C/POSIX), since the program speaks French.
QLocale dateLocale();

// A date box's text rewritten as "yyyymmdd" so that dates compare as text.
//
// Read as a date in `locale`: its short form (dd/MM/yyyy in French) and the
// same order of day, month and year with one- or two-digit days and months,
// a two- or four-digit year and any of "/", ".", "-" or a blank between them.
// A two-digit year 30 to 99 is 1930 to 1999, 00 to 29 is 2000 to 2029.
// An ISO date (yyyy-MM-dd) reads too. A date followed by a blank and a time
// "H:mm" or "H:mm:ss" (as imported date-times are written) reads as its date:
// the time is left out. Blank text gives empty text; text that
// is no real date (31/02/2001, "demain") is kept as typed, trimmed, and
// compares as that text.
QString dateKey(const QString& text, const QLocale& locale = dateLocale());

// "99999999": an empty date that counts as after every date.
inline const QString kLatestDateKey = QStringLiteral("99999999");

// Whether every pair is in order, tested in the given order: the earlier
// date's key must not be greater, character by character, than the later
// one's. `textOf` gives the text shown in a date box.
bool datesInOrder(std::span<const DatePair> pairs, const std::function<QString(const char* box)>& textOf,
                  const QLocale& locale = dateLocale());

} // namespace Orvane
