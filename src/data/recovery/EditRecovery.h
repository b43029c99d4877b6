#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

namespace Orvane {

Q_DECLARE_LOGGING_CATEGORY(lcRecovery)

// An edit the program could not store when a sheet closed or the program
// ended (the file was read-only, gone or busy): what was typed, where it
// belongs, kept so that it can be put back on the sheet later.
struct RecoveredEdit {
    QString database; // the database path the sheet had
    QString table;
    std::optional<qint64> key;                  // the record edited; none for a new record
    QList<std::pair<QString, QVariant>> values; // field and value typed (null: emptied)
    QString savedAt;                            // ISO date and time, UTC
};

// The edits kept for recovery, in one small JSON file beside the settings,
// readable by its owner only. Every call reads or rewrites the file whole
// (it holds a handful of edits at most); the file goes once it is empty.
//
// Only a regular file of at most kMaxBytes is read, and never through a link:
// anything else found under its name (a named pipe, a device, a link, a
// folder) is renamed aside unread, with a notice, and a new file is written in
// its place.
class EditRecovery {
public:
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

    explicit EditRecovery(QString folder);

    // Where a file put aside is told, in French (a sheet's notice panel).
    void setNoticeSink(std::function<void(const QString&)> sink) { m_notice = std::move(sink); }

    QString filePath() const;
    // Adds an edit; false when the file cannot be written.
    bool keep(const RecoveredEdit& edit);
    // The oldest edit kept for this database and table.
    std::optional<RecoveredEdit> find(const QString& database, const QString& table) const;
    // Removes and returns it.
    std::optional<RecoveredEdit> take(const QString& database, const QString& table);
    QList<RecoveredEdit> all() const;

private:
    enum class Found { Nothing, Edits, Damaged, NotAFile };
    struct Contents {
        Found found = Found::Nothing;
        QList<RecoveredEdit> edits;
    };
    // The file's edits; whatever stands at its name and is no regular file
    // of a sane size is put aside first.
    Contents read() const;
    // Renames what stands at the file's name to NAME<infix><time>; false when it stays.
    bool putAside(const QString& infix, QString* asideName) const;
    // Puts aside what is no file, and tells why.
    void setAside(const QString& why) const;
    // Whether nothing but a regular file stands at the file's name now.
    bool clearForWriting() const;
    bool write(const QList<RecoveredEdit>& edits) const;

    QString m_folder;
    std::function<void(const QString&)> m_notice;
    // A thing that could not be renamed aside is told once.
    mutable bool m_toldStuck = false;
};

} // namespace Orvane
