#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Orvane::Testing {

// Reads CSV text strictly as RFC 4180 with ";" between fields, apart from the
// code that writes it: a quoted field may hold anything, its quotes doubled; an
// unquoted one holds no quote, CR or LF; every record ends with CRLF. Nothing
// when the text breaks a rule.
inline std::optional<QList<QStringList>> readStrictCsv(const QString& text)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text[i] == u'"') {
            for (++i;; ++i) {
                if (i >= n)
                    return std::nullopt; // unterminated
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            while (i < n && text[i] != u';' && text[i] != u'\r' && text[i] != u'\n') {
                if (text[i] == u'"')
                    return std::nullopt;
                field += text[i++];
            }
        }
        record << field;
        field.clear();
        if (i < n && text[i] == u';') {
            ++i;
            continue;
        }
        if (i + 1 < n && text[i] == u'\r' && text[i + 1] == u'\n') {
            i += 2;
            records << record;
            record.clear();
            continue;
        }
        return std::nullopt; // a bare CR or LF, or text after a closing quote, or no CRLF at the end
    }
    if (!record.isEmpty())
        return std::nullopt;
    return records;
}

// The file's bytes after the UTF-8 byte-order mark, read strictly; nothing without the mark.
inline std::optional<QList<QStringList>> readCsvFile(const QByteArray& bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    return readStrictCsv(QString::fromUtf8(bytes.mid(3)));
}

} // namespace Orvane::Testing
