/*
 * Turns settings text into numbers and into flag states for the readers.
 */
#include "data/settings/Settings.h"

#include <cmath>

namespace Orvane {

std::optional<double> numberFromText(const QString& text)
{
    bool ok = false;
    // Surrounding spaces are ignored, so " 1 " reads as 1; infinities and NaN count as no number.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

Flag flagFromText(const QString& text)
{
    const std::optional<double> number = numberFromText(text);
    if (!number)
        return Flag::NotANumber;
    // "1.0" is On like "1", while "2" or "0.5" leave the element Unchanged.
    if (*number == 1)
        return Flag::On;
    if (*number == 0)
        return Flag::Off;
    return Flag::Unchanged;
}

std::optional<bool> flagValue(Flag flag, NotANumberMeans notANumber)
{
    switch (flag) {
    case Flag::On: return true;
    case Flag::Off: return false;
    case Flag::NotANumber:
        if (notANumber == NotANumberMeans::Off)
            return false;
        return std::nullopt;
    case Flag::Unchanged: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace Orvane
