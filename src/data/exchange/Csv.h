#pragma once

#include "data/system/OutputFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Orvane {

class RegisterReader;

// CSV as French spreadsheets open it: UTF-8 with a byte-order mark, fields
// separated by ";", records ended by CRLF, RFC 4180 quoting.

// The UTF-8 byte-order mark that starts every file.
QByteArray csvBom();
// One field: a value a spreadsheet would run as a formula (starting with a
// tab or a carriage return, or with =, +, - or @ after any blanks: spaces,
// line breaks, U+FEFF and other white space) gets a leading apostrophe; a
// field holding ;, ", CR or LF is quoted, its quotes doubled.
QString csvField(const QString& value);
// One record with its CRLF, in UTF-8.
QByteArray csvRecord(const QStringList& values);

// Writes a header of the reader's column names, then every row the reader
// gives from its first one (its filter kept), to `path`: a new name in an
// existing folder, or with `replace` a regular file, replaced only once
// complete. The number of rows written; -1 on failure, with `error` set to
// the reader's or the file system's text, or with `refused` saying why
// `path` takes no output (checked before writing and again before the file
// takes its name) and `error` empty.
qint64 exportCsv(RegisterReader& reader, const QString& path, bool replace, QString* error,
                 OutputCheck* refused);

} // namespace Orvane
