/*
 * Swaps the C/POSIX locale for French (France) and returns any other locale unchanged.
 */
#include "data/dates/Locale.h"

namespace Orvane {

QLocale programLocale(const QLocale& locale)
{
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::French, QLocale::France);
    return locale;
}

} // namespace Orvane
