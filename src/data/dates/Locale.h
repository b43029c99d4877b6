#pragma once

#include <QLocale>

namespace Orvane {

// The locale the program works in: `locale`, or the French one where there is
// no real locale (C/POSIX), since the program speaks French.
QLocale programLocale(const QLocale& locale);

} // namespace Orvane
