#pragma once

#include "data/engines/Location.h"
#include "data/registers/HistoryRule.h"
#include "data/settings/Settings.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

namespace Orvane {

struct TableDef;

// A register to chase cases in: its table, the database holding it, and how
// many days past its chase date a case may wait (the register's own setting).
// A register whose use flag is off is not given, but named by the caller.
struct ChaseSource {
    const TableDef* table;
    Location location;
    int days = 0;
};

// The days a register's cases may wait, as the settings keep them.
SettingRead chaseDaysRead(const TableDef& table);

// The last chase of a case, from its history.
struct LastChase {
    QDateTime when; // UTC
    QString user;
    QString note;
};

// One case to act on.
struct ChaseCase {
    int source = 0; // its place in the sources given
    qint64 id = 0;
    QString customer;
    QString equipment;
    QString fromText;          // the date it counts from, as typed
    std::optional<QDate> from; // none when that text is no date
    qint64 late = 0;           // days past the register's days
    QString phone;             // the record's own, or the newest of the same name elsewhere
    std::optional<LastChase> last;
    // Where the records keep one (for a letter): the customer's address and town.
    QString address, town;
};

struct ChaseReport {
    std::vector<ChaseCase> due;     // most days late first
    std::vector<ChaseCase> undated; // their date is no date: listed apart, in source and key order
    QStringList failures;           // "table: message" for each register that could not be read
};

// The open cases of every source whose register is chased (DeskFields.chaseFrom)
// that are due on `today`: their date more than the source's days before it.
// A case chased on `today` is left out until the next day. Each database is
// read through one connection, each statement bounded; the open cases through
// the open-items index. The telephone of a register that keeps none is looked
// up by the folded customer name in the sources that keep one, one indexed seek
// per name and register.
ChaseReport findChases(std::span<const ChaseSource> sources, QDate today);

// Records a chase of record `id` of `table` at `location`: one "relance" line
// of its history with `note`, by `author`, in a transaction of its own. Empty
// once committed; otherwise why, in French (the engine's text goes to the log).
QString recordChase(const Location& location, const TableDef& table, qint64 id, const QString& note,
                    const HistoryAuthor& author);

// The columns of the list as exported, and one case's values in them.
QStringList chaseColumns();
QStringList chaseRow(const ChaseCase& c, const QString& registerName);

// "12/03/2025 14:05, Marie : message laissé"; empty when never chased.
QString lastChaseText(const std::optional<LastChase>& last);

} // namespace Orvane
