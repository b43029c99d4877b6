#pragma once

#include "data/engines/Dialect.h"

#include <QString>
#include <QVariant>

namespace Orvane {

// The French wording of every failure a sheet tells in its notice panel, in
// one place. Plain words for the desk; the engine's own text goes to the log.
namespace Notices {

// What was being done when the database refused.
enum class Action { Save, Delete, Read, Chase };

// A write or read the database refused, by what the engine said of it.
QString refused(Action action, Dialect::ErrorClass kind);
// No database is at `where` (a file gone, moved, never there).
QString notFound(const QString& where);
// Something is at `where`, but not a database this program can read.
QString unreadable(const QString& where);
// Another desk or the administrator's tool is upgrading the database at
// `where`: nothing is read until it is done; the next opening tries again.
QString upgradeUnderWay(const QString& where);
// The database lacks a register's table or one of its fields.
QString missingTable(const QString& where);
// Another desk changed `field` since the sheet read it, to `theirs`; the user's text was kept.
QString changedElsewhere(const QString& field, const QVariant& theirs);

// A save refused because `field` holds a character the database cannot store (U+0000).
QString unstorableCharacter(const QString& field);

// The database at `where` was written by a newer program: shown, never written.
QString newerSchema(const QString& where);
// The database at `where` refuses every write (read only for this desk): shown, never written.
QString readOnly(const QString& where);
// A move refused because the edit of the record can never be stored (`why`:
// the refusal's notice); told beside the offer to abandon the edit.
QString editStuck(const QString& why);
// A save or delete refused because the database is of a newer program.
QString refusedNewerSchema(Action action);
// The database at `where` is of an older version that this login or file
// cannot upgrade (`kind`: why); the desk works on it as it is.
QString notUpgraded(const QString& where, Dialect::ErrorClass kind);
// The version of the database at `where` cannot be read (`kind`: why; `table`:
// where it is kept, whose SELECT grant this login may lack): shown, never written.
QString unreadableSchema(const QString& where, const QString& table, Dialect::ErrorClass kind);
// A save or delete refused because the database's version cannot be read.
QString refusedUnreadableSchema(Action action, const QString& table, Dialect::ErrorClass kind);

// Why a desk cannot add lines to the change history.
enum class HistoryLack { Missing, Refused };
// A save or delete stored without its history lines.
QString withoutHistory(Action action, HistoryLack lack);

} // namespace Notices

} // namespace Orvane
