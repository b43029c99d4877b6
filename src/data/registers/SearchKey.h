#pragma once

#include <QString>

namespace Orvane {

struct TableDef;

// The customer search compares names without regard to case or accents:
// "dupont" finds "Dupont", "Helene" finds "Hélène", "CAFE" finds "Café". Each
// table keeps, beside its search field, a hidden column with the field's
// folded value, indexed with the key, so a search stays one indexed seek.
// The table store writes it with every value of the search field; files made
// before the column existed get it from a numbered upgrade step
// (data/store/SchemaVersion.h).

// The folded form of `text`: compatibility decomposition, combining marks
// dropped, then case folded. No value stays no value. The one folding, used
// both to write the hidden column and to search it.
QString foldForSearch(const QString& text);

// The name of the hidden column that keeps the folded search field ("client_key").
QString searchKeyColumn(const TableDef& table);

} // namespace Orvane
