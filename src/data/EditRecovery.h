#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

namespace Orvane {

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
class EditRecovery {
public:
    explicit EditRecovery(QString folder);

    QString filePath() const;
    // Adds an edit; false when the file cannot be written.
    bool keep(const RecoveredEdit& edit);
    // The oldest edit kept for this database and table.
    std::optional<RecoveredEdit> find(const QString& database, const QString& table) const;
    // Removes and returns it.
    std::optional<RecoveredEdit> take(const QString& database, const QString& table);
    QList<RecoveredEdit> all() const;

private:
    bool write(const QList<RecoveredEdit>& edits) const;

    QString m_folder;
};

} // namespace Orvane
