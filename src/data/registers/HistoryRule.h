#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <span>
#include <vector>

namespace Orvane {

struct TableDef;

// The change history: every record a desk adds, changes or deletes leaves one
// row per field it touched in the table `historique` of the same database,
// written in the same transaction as the record itself (TableStore). Rows
// are only ever added; a deleted record keeps its history, and its last
// values are in the rows of its deletion.

// Who writes: the name typed at the session's opening and the computer's
// account, since the typed name proves nothing.
struct HistoryAuthor {
    QString user;
    QString workstation;
    // `user` with this computer's "account@host".
    static HistoryAuthor ofSession(const QString& user);
};

// Chased: a line of its own ("Relance", the note in `nouveau`), no field
// changed. Other: a token this program does not know (a newer program's),
// shown as stored.
enum class HistoryAction { Created, Changed, Deleted, Chased, Other };

// One row of the history: one field of one record, before and after.
struct HistoryEntry {
    qint64 record = 0;
    HistoryAction action = HistoryAction::Changed;
    QString field; // empty: the record held no value at all
    QVariant before;
    QVariant after;
    QString user;
    QString workstation;
    QDateTime when; // UTC
    QString token;  // the action as stored
};

// How an action reads in the history window.
QString historyActionText(HistoryAction action);
// How a line's action reads: its action's text, or the token as stored when
// this program does not know it.
QString historyActionText(const HistoryEntry& entry);
// The action a stored token stands for; Other when unknown.
HistoryAction historyActionOf(const QString& token);
// How an action is stored.
QString historyActionToken(HistoryAction action);
// The time a write's history lines carry: now, in UTC, as stored.
QString historyTimeNow();

inline constexpr const char* kHistoryTable = "historique";
// The actions as stored, in HistoryAction's order: readable in the table itself, by any SQL tool.
inline constexpr const char* kHistoryActionTokens[] = {"création", "modification", "suppression", "relance"};

// The rule for history lines, read both by HistoryComposer (lines made here,
// written by TableStore) and by a dialect's one-statement write plan (lines
// made by the engine): a change to it is made here.
// The columns of a line, in the order every statement lists them.
inline constexpr const char* kHistoryColumns[] = {"registre", "fiche",       "action", "champ", "ancien",
                                                  "nouveau",  "utilisateur", "poste",  "moment"};
// Which field a record added or deleted without any value leaves its one line under.
inline constexpr const char* kNoValueField = "";
// The fields in the order of one write's lines: last field first, so that
// read newest first they come in the table's order.
std::vector<size_t> historyLineOrder(size_t fields);
// Whether a field written from `before` to `after` makes a line: the values
// differ as texts, no value differing from every text, the empty one included.
bool historyValuesDiffer(const QVariant& before, const QVariant& after);

// One line of the history as stored.
struct HistoryLine {
    QString table; // the register
    qint64 record = 0;
    QString action; // historyActionToken()
    QString field;
    QVariant before;
    QVariant after;
    QString user;
    QString workstation;
    QString when;
    // Its values in the order of kHistoryColumns.
    std::vector<QVariant> values() const;
};

// Makes the history lines of one register's writes by one author.
class HistoryComposer {
public:
    HistoryComposer(const TableDef& table, HistoryAuthor author);

    // What one write did to record `record`: for each field flagged in
    // `written` (none: all) whose value differs between `before` and `after`
    // (empty spans: no value at all), a line; a record added or deleted that
    // held no value at all gets one line without a field.
    std::vector<HistoryLine> lines(HistoryAction action, qint64 record, std::span<const QVariant> before,
                                   std::span<const QVariant> after,
                                   const std::vector<bool>* written = nullptr) const;
    // A chase of record `record`: one line without a field, `note` as its new value.
    HistoryLine chase(qint64 record, const QString& note) const;
    const HistoryAuthor& author() const { return m_author; }

private:
    const TableDef& m_table;
    HistoryAuthor m_author;
};

} // namespace Orvane
