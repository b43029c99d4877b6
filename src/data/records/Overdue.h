#pragma once

#include "data/engines/Location.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

namespace Orvane {

struct TableDef;

// A register to search for overdue cases: its table and the database holding it.
struct OverdueSource {
    const TableDef* table;
    Location location;
};

// One open case: where it is, whom it concerns, when it opened.
struct OpenCase {
    int source = 0; // its place in the sources given
    qint64 id = 0;
    QString customer;   // the search field
    QString openedText; // the opening date as typed
    QDate opened;       // invalid when the text reads as no date
    qint64 age = 0;     // days from the opening date to today
};

struct OverdueReport {
    std::vector<OpenCase> overdue;    // oldest first
    std::vector<OpenCase> unreadable; // opening date empty or no date, in source and key order
    QStringList failures;             // "table: engine message" for each register that could not be read
};

// The date a date box's text stands for, read by the sheets' own rules
// (dateKey); none for blank text or text that is no date.
std::optional<QDate> readSheetDate(const QString& text);

// The open cases (open-items field without value) of every source whose table
// names an opening field, whose opening date lies more than `days` days
// before `today`, oldest first; those whose date cannot be read are listed apart.
OverdueReport findOverdue(std::span<const OverdueSource> sources, int days, QDate today);

} // namespace Orvane
