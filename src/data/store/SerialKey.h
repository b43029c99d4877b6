#pragma once

#include <QString>

namespace Orvane {

struct TableDef;

// A machine's story finds its records by serial number however it was typed:
// "SN 123-45", "sn12345" and "SN.123/45" are one machine. The folding is
// kept by the engine itself, in an index over an expression of the serial
// field (blanks and separators dropped, upper case), so every writer keeps it
// in step — this program, an older one, another tool — and no row is ever
// left to fold. The same expression in a statement seeks on that index.

// `text` folded as the index folds a serial number: blanks and the separators
// - . / _ dropped, ASCII letters in upper case (as the engines' upper() folds
// them alike); no value stays no value.
QString foldSerial(const QString& text);

// The expression over `column` (an escaped column name) that the index keeps
// and that a statement compares with foldSerial() of the number sought.
QString serialKeyExpression(const QString& column);

// The statement that makes the index of `table`'s serial field; empty for a
// register without one.
QString serialIndexStatement(const TableDef& table);

// `text` as a LIKE pattern that finds it anywhere, with '!' escaping the
// pattern's own characters: a serial number with % or _ finds exactly itself.
QString containsPattern(const QString& text);

} // namespace Orvane
