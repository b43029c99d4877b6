#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace Orvane::Access {

// What an Access file holds, as the reader gives it and the page format reads it.

// The type of an Access column, numbered as the file's own type byte says.
// Other numbers may occur (types of later Access versions); they have no text.
enum class ColumnType : quint8 {
    Bool = 0x01,
    Byte = 0x02,
    Int = 0x03,
    Long = 0x04,
    Money = 0x05,
    Float = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0a,
    Ole = 0x0b,
    Memo = 0x0c,
    Guid = 0x0f,
    Numeric = 0x10,
    Complex = 0x12, // ACE: a multi-valued field or an attachment
};

// One value read from an Access row: no value (null) or its text.
using Cell = std::optional<QString>;
using Row = std::vector<Cell>;

struct SourceColumn {
    QString name;
    bool text; // false: pictures, attachments and other binary columns, which have no text form
    ColumnType type = ColumnType::Text;
};

// A value that is in the file but cannot be read; it is imported empty.
struct Unreadable {
    QString table;
    size_t row = 0; // counted from 1
    QString column; // empty when the whole row is concerned
    QString why;
};

struct SourceTable {
    QString name;
    std::vector<SourceColumn> columns;
    unsigned declaredRows = 0;

    int column(const QString& name) const; // case-insensitive; -1 when absent
};

} // namespace Orvane::Access
