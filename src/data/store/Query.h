#pragma once

#include <QString>

#include <optional>

namespace Orvane {

// The one condition a register query may carry: a field equal to a value, or
// a field without value. The value is always bound as a parameter.
// Equal on a table's search field means equal once both are folded, without
// regard to case or accents (data/registers/SearchKey.h).
struct Filter {
    enum class Kind { Equals, IsNull };
    Kind kind = Kind::Equals;
    QString field;
    QString value; // Equals only

    static Filter equals(QString field, QString value)
    {
        return {Kind::Equals, std::move(field), std::move(value)};
    }
    static Filter isNull(QString field) { return {Kind::IsNull, std::move(field), {}}; }
    bool operator==(const Filter&) const = default;
};

// What a record source shows: the rows of one table, optionally filtered, in
// insertion order. Never a string of SQL: the record source renders it with
// bound values and with names taken from the schema only, which also decides
// whether the table and field exist.
struct Query {
    QString table;
    std::optional<Filter> filter;

    // Every row of `table`.
    static Query whole(QString table) { return {std::move(table), std::nullopt}; }
    static Query where(QString table, Filter filter) { return {std::move(table), std::move(filter)}; }
    bool operator==(const Query&) const = default;

    // How the query reads, for logs and tests: "SELECT * FROM t " for the
    // whole table, "SELECT * FROM t WHERE f='v'" (apostrophes doubled) or
    // "SELECT * FROM t WHERE f IS NULL"; empty without a table. Never run.
    QString text() const;
};

} // namespace Orvane
