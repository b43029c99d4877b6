#pragma once

#include <QByteArray>
#include <QString>

namespace Orvane::Testing {

// What a program wrote, as text: UTF-8, with the CR LF that Windows programs
// end their lines with read as LF.
inline QString outputText(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

} // namespace Orvane::Testing
