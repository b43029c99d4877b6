#pragma once

#include "data/engines/Dialect.h"
#include "data/engines/Location.h"
#include "data/store/History.h"
#include "data/store/Notices.h"
#include "data/store/Query.h"
#include "data/store/Schema.h"
#include "data/store/SearchKeyColumn.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSqlError;

namespace Orvane {

struct TableDef;

// Why an operation of the record source failed. Callers may ignore it; the
// record source is then left as it was before the call.
enum class RecordError {
    None,
    NoDatabase,      // no location given
    CannotOpen,      // missing file (none is created), not a database, no access
    BadQuery,        // a table or field the schema does not know
    MissingTable,    // the database lacks the table or one of its fields
    NotOpen,         // the source has not been opened successfully yet
    NoCurrentRecord, // nothing to edit, save or delete here
    PastEnd,         // a move the same way beyond before-first / after-last
    EmptySet,        // the query selects no row
    NotFound,        // the bookmarked record no longer exists
    NoBookmark,      // nothing was added or changed yet
    UnknownField,    // value() / setValue() with a name the table does not have
    WriteFailed,     // the database refused the write (busy, read-only, ...)
    RecordGone,      // the edited record was deleted meanwhile (by another desk)
    Conflict,        // another desk changed a field this edit changes; see conflicts()
    Database,        // any other engine error; see lastErrorText()
};

// The outcome of an operation: success, or the reason it failed. No exception
// ever leaves the record source and it never shows anything.
class Status {
public:
    Status() = default;
    Status(RecordError error) // NOLINT: implicit on purpose, `return RecordError::PastEnd;`
        : m_error(error)
    {
    }
    bool ok() const { return m_error == RecordError::None; }
    explicit operator bool() const { return ok(); }
    RecordError error() const { return m_error; }
    bool operator==(const Status&) const = default;

private:
    RecordError m_error = RecordError::None;
};

// A field another desk changed since the record was read, left as that desk
// wrote it (`theirs`) instead of being overwritten by this edit.
struct FieldConflict {
    QString field;
    QVariant theirs;
};

// Position of a record, as kept by LastModified and Bookmark.
struct Bookmark {
    qint64 id = 0;
    bool operator==(const Bookmark&) const = default;
};

// A sheet's hidden data-bound component: one database file, one query, one
// current record whose fields the sheet's boxes show and edit.
//
// Rows are visited through the table's hidden integer key `id` (never shown,
// never bound): each move is one indexed seek for the next larger or smaller
// id that matches the query, so opening and moving cost the same on ten rows
// and on ten million, and nothing but the current row is held in memory. A
// key is never given twice in a table (files made by createSchema), so a
// record deleted at one desk while shown at another can never be overwritten
// or deleted through the stale one: its writes find no row.
//
// Positions: on a record; before the first or after the last (no current
// record, every value empty); a pending new record (AddNew, not yet written).
// A move past an end succeeds once and leaves no current record; a further
// move the same way fails; every move fails on an empty set.
//
// Editing: setValue() changes the current record in memory only and marks the
// field changed; an empty text is stored as no value (NULL), and a text is cut
// to the field's maximum. updateRecord() writes the changed fields only, so two
// desks editing different fields of one record both keep their edit; when it
// fails it keeps the edit and says why (WriteFailed). Each changed field is
// written only where the file still holds the value this source read (one
// statement): a field another desk changed meanwhile keeps that desk's value,
// the save fails with Conflict, and the typed text stays as an edit over the
// other desk's value, so that the next save overwrites it on purpose.
//
// Every move, refresh, AddNew and setBookmark first saves an edited record
// silently (a pending new record in which nothing changed is dropped
// instead), then goes on. When that save fails:
//  - the file is busy, read-only, gone, or refuses for any other reason, or
//    another desk changed a field of the edit: the edit stays in the record
//    source and the operation fails; a later one saves it. Nothing typed is
//    ever dropped but by revert() (the user's "Abandonner la saisie").
//  - the edited record was deleted meanwhile (by another desk): the record,
//    all its values, typed or not, is written back as a new row (a new key,
//    so at the end of the table), which becomes current and LastModified; the
//    operation then goes on from there. updateRecord() does the same.
//
// Reconnecting: before every move and write the source checks that the
// database at its location is still the one it opened (for a file, the same
// device and inode: a restore renames a copy into place, a file is deleted or
// moved back); when not, it reopens the location, keeping its position and
// edits. A write the engine refuses in a way a fresh connection may mend
// (Dialect::isWorthReconnecting: connection lost, file read-only or unusable)
// is retried once on a reopened connection.
//
// Notices: every operation that fails in a way the user should know of (a
// refused save or delete, a database not found, a conflicting field) emits
// noticeChanged() with a sentence in French (data/store/Notices.h) and logs the
// engine's text under `orvane.records`; the next operation that succeeds
// emits an empty text. Expected outcomes (past an end, an empty set, no
// current record) are no failures.
//
// Decisions of our own:
//  - updateRecord() on a pending new record adds it, even when nothing was typed
//    into it (only moves drop an untouched one), and makes the record that
//    was current before AddNew current again; setBookmark(*lastModified())
//    then shows the new record (this is what Save does).
//  - A move while a new record is pending starts from the record that was
//    current before AddNew, after the new record was saved or dropped.
//  - addNew() while a new record is pending saves it (or drops it when nothing
//    changed), then starts another.
//  - deleteCurrent() on a pending new record drops it: the record that was
//    current before AddNew becomes current again.
//  - The rows of a read-only file are shown; only writes fail.
//
// Schema versions (data/store/SchemaVersion.h): opening a database of an older
// version runs its upgrade steps first, when the file or login may; when not,
// the notice panel says so and the source works on the database as it is. A
// database of a newer version is shown and never written (no upgrade, no
// save, no history line): its saves and deletes fail with a notice, and
// between failures the panel says why.
//
// The database is shared: several record sources, in this and other running
// copies, may use one file at once. A busy file is retried for a few seconds.
// On a server, an operation that finds the connection lost fails (within the
// connect timeout); the next one connects anew and goes on from the same place.
class RecordSource : public QObject {
    Q_OBJECT
public:
    explicit RecordSource(QObject* parent = nullptr);
    ~RecordSource() override;

    // The database opened by the next open() or refresh().
    void setLocation(const Location& location) { m_location = location; }
    const Location& location() const { return m_location; }
    // The same as the path text the settings hold (`DatabaseName`).
    void setDatabaseName(const QString& path) { m_location = Location::fromSetting(path); }
    QString databaseName() const { return m_location.settingText(); }

    // The query run at the next opening. Any query is accepted here; one
    // naming a table or field the schema does not know makes it fail.
    void setQuery(const Query& query) { m_query = query; }
    const Query& query() const { return m_query; }
    // How the query reads (`RecordSource`), for logs and tests.
    QString recordSource() const { return m_query.text(); }
    // The tables a query may name: every register's unless given; they outlive the source.
    void setTables(std::span<const TableDef> tables) { m_tables = tables; }
    // Who the change history names for every record added, changed or deleted
    // through this source (data/store/History.h), from now on.
    void setHistoryAuthor(const HistoryAuthor& author);

    // How long a write waits for a file that another desk is writing (3 s), from the next opening.
    void setBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }
    // Told how far an opening has come folding a register's search keys (an
    // upgrade, or rows an older program wrote), between its short transactions.
    void setFillProgress(FillProgress progress) { m_fillProgress = std::move(progress); }

    // Opens with the location and query held now, unless already open; the first
    // matching row becomes current. A sheet calls this when it is first shown.
    Status open();
    // Saves an edited record, then reopens with the location and query held
    // now (the database stays open when the location is unchanged and the
    // database there is still the one opened); the first matching row
    // becomes current. On failure (the save included) the source stays as it
    // was: open on its former file and query, same record, same edits.
    Status refresh();
    bool isOpen() const;

    Status moveFirst();
    Status moveLast();
    Status moveNext();
    Status movePrevious();

    // Starts a blank new record, written by updateRecord() or by the next move.
    Status addNew();
    // Deletes the current record (`Delete`); no record is current afterwards
    // until a move. movePrevious() then goes to the record before it, or
    // before the first record when it was the first.
    Status deleteCurrent();
    // Writes the changed fields of the current or new record.
    Status updateRecord();
    // Saves an edited record as every move does before leaving it: an untouched
    // new record is dropped, a record deleted meanwhile comes back as a new row,
    // an edit the database refuses stays. What a closing sheet calls.
    Status saveEdits();
    // Discards the edits of the current record (and a pending new record):
    // the one way an edit the database refuses leaves the record source.
    void revert();
    // Destroying the record source closes its file; an edit not yet written is
    // dropped (a sheet that wants it kept calls updateRecord() first).

    // The record last added or changed through this source (`LastModified`).
    std::optional<Bookmark> lastModified() const { return m_lastModified; }
    // The current record (`Bookmark`), none when no stored record is current.
    std::optional<Bookmark> bookmark() const;
    // The key of the record shown, or of the one just deleted from it: whose
    // history to show. None before the first, after the last and on a new record.
    std::optional<qint64> recordKey() const;
    // Makes the record at `bookmark` current, whether or not it matches the query.
    Status setBookmark(Bookmark bookmark);

    bool hasCurrent() const;
    bool isBeforeFirst() const;
    bool isAfterLast() const;
    bool isNewPending() const { return m_newPending; }
    bool isModified() const;

    // The fields of the open query's table, in the order of the sheet.
    QStringList fieldNames() const;
    // The most characters `field` takes (0: unknown field or no limit). Known
    // from the query alone, before opening.
    int maxLength(const QString& field) const;
    // The field's value: null for no value (and with no current record).
    QVariant value(const QString& field) const;
    // The same as text, empty for no value.
    QString text(const QString& field) const { return value(field).toString(); }
    // Changes a field of the current or new record, in memory only.
    Status setValue(const QString& field, const QString& text);

    // The fields of the current or new record changed since it was read, with
    // their values (null: emptied); every field given a value on a new record.
    QList<std::pair<QString, QVariant>> edits() const;

    // The engine's message for the last failure, for logs and tests; never shown.
    QString lastErrorText() const { return m_lastErrorText; }
    // Whether the last save or delete was refused for a reason no retry
    // removes: the database is read only here, or of a newer program.
    bool writesRefusedForGood() const;
    // The sentence for the user about the last operation's failure; empty after a success.
    QString notice() const { return m_notice; }
    // The fields the last save left to another desk's value (RecordError::Conflict).
    const QList<FieldConflict>& conflicts() const { return m_conflicts; }
    // The statement that finds the first row of the open query, for logs and
    // tests (its plan shows whether it seeks); empty when not open.
    QString firstRowStatement() const;

signals:
    // Another record (or none) became current, or the current one was reloaded:
    // every bound control shows its field again.
    void currentChanged();
    // One field of the current record changed through setValue().
    void valueChanged(const QString& field);
    // The notice changed: a failure to tell in plain words, or empty once an operation succeeds.
    void noticeChanged(const QString& text);

private:
    struct Connection;
    struct Cursor;
    struct Row;
    enum class Position { BeforeFirst, OnRecord, AfterLast };
    enum class Seek { First, Last, Next, Previous };

    enum class Doing { Saving, Deleting, Reading };

    Status reopen();
    Status startNew();
    Status deleteNow();
    Status writeCurrent();
    Status goTo(Bookmark bookmark);
    Status ensureCurrent();
    Status reconnect();
    template <typename Operation>
    Status retried(Operation operation);
    template <typename Operation>
    Status bounded(Operation& operation);
    Status told(Status status);
    QString noticeFor(const Status& status) const;
    void setNotice(const QString& text);
    Status openFailed(const Location& at, const QString& text);
    Status openFailed(const Connection& connection);
    Status readFailed(const QSqlError& error);
    bool writesRefused(Doing doing, Status& status);
    void wroteWithoutHistory(Doing doing);
    Status resolveQuery(const TableDef*& table, std::optional<Filter>& filter);
    Status connectionFor(std::unique_ptr<Connection>& made, Connection*& target);
    Status connectionFailed(const Connection& connection);
    Status unanswered(const Location& at);
    Status openCursor(Connection& target, const TableDef& table, std::optional<Filter> filter,
                      std::unique_ptr<Connection> connection);
    Status searchAgain(std::optional<Filter> filter);
    Status makeCursor(Connection& connection, const TableDef& table, std::optional<Filter> filter,
                      std::unique_ptr<Cursor>& cursor);
    Status adopt(std::unique_ptr<Cursor> cursor, std::unique_ptr<Connection> connection);
    Status saveIfEdited();
    Status move(Seek direction);
    Status fetch(Seek direction, qint64 anchor, Row& row);
    Status fetchById(qint64 id, Row& row);
    void showRow(Row& row);
    void showNoRow(Position position);
    void reopened(const Status& found, Row& row);
    Status writeNew();
    Status writeBack();
    Status insertValues(qint64& id);
    Status writeEdited();
    Status writeChanges();
    Status takeStored(const std::vector<bool>& changed, const std::vector<QVariant>& stored);
    Status removeCurrent();
    void restoreBeforeNew(bool reload);
    int fieldIndex(const QString& field) const;
    Status fail(RecordError error, const QString& text = {});
    bool valuesRefused(const std::vector<bool>* written, Status& status);
    Status refused(const QSqlError& error, Doing doing = Doing::Saving);

    Location m_location;
    Query m_query;
    QString m_lastErrorText;
    std::span<const TableDef> m_tables = registerTables();
    // What the last failure was, for its notice and whether to reconnect.
    Doing m_failedDoing = Doing::Saving;
    Dialect::ErrorClass m_failedClass = Dialect::ErrorClass::Other;
    // The last write was stored without its history lines: what and why, told once.
    std::optional<std::pair<Notices::Action, Notices::HistoryLack>> m_withoutHistory;
    bool m_failedNewer = false;       // the last write was refused: the database is a newer program's
    bool m_worthReconnecting = false; // the last failure may not happen on a fresh connection
    bool m_unanswered = false;        // the last operation's link was cut: the server stopped answering
    bool m_locationMissing = false;   // the last CannotOpen found nothing at the location
    QString m_unstorableField;        // the last save held a value the engine cannot store, in this field
    bool m_upgradeUnderWay = false;   // the last CannotOpen met another connection's upgrade
    FillProgress m_fillProgress;
    Location m_failedLocation;
    QString m_notice;
    QList<FieldConflict> m_conflicts;
    int m_busyTimeoutMs = 3000;
    HistoryAuthor m_historyAuthor = HistoryAuthor::ofSession({});

    // Declared in this order so that the cursor's statements go before their connection.
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<Cursor> m_cursor;
    Position m_position = Position::BeforeFirst;
    qint64 m_id = 0;           // the current row, or the anchor of relative moves
    bool m_rowDeleted = false; // the row at m_id was deleted: no current record
    std::vector<QVariant> m_values;
    std::vector<QVariant> m_original;
    bool m_newPending = false;
    // The token written with the record being added (TableStore::insert()),
    // kept from its first try until it is stored: a try whose answer was lost
    // may have stored it, and the next one looks for it first.
    QString m_newToken;
    // Where the source stood when AddNew began.
    Position m_beforeNewPosition = Position::BeforeFirst;
    qint64 m_beforeNewId = 0;
    bool m_beforeNewDeleted = false;
    std::optional<Bookmark> m_lastModified;
};

} // namespace Orvane
