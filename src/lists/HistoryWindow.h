#pragma once

#include "data/engines/Location.h"
#include "data/store/History.h"

#include <QWidget>

#include <optional>

class QLabel;
class QTabWidget;
class QTableWidget;

namespace Orvane {

struct RegisterView;

// "Historique de la fiche" (`historique`): on its first page (`fiche`) the
// history of one record, newest first, read-only: date and time (local), user,
// workstation, action, field, value before and after. Its second page
// (`supprimees`) lists the register's deleted records, most recent first;
// double-click or Enter on one shows its history on the first page, since a
// deleted record keeps it.
class HistoryWindow final : public QWidget {
    Q_OBJECT
public:
    HistoryWindow();

    // Reads the history of record `record` (none: no record is shown on the
    // sheet) of `view`'s register at `location`, and its deleted records.
    void load(const Location& location, const RegisterView& view, std::optional<qint64> record);
    // Shows the history of record `record` of the register loaded.
    void showRecord(qint64 record);

    QTabWidget* pages() const { return m_pages; }
    QTableWidget* entriesTable() const { return m_entries; }
    QTableWidget* deletedTable() const { return m_deleted; }
    QLabel* recordLabel() const { return m_record; }

private:
    void fillEntries(const std::vector<HistoryEntry>& entries);
    void fillDeleted(const std::vector<DeletedRecord>& records);
    QString caption(const QString& field) const;

    Location m_location;
    const RegisterView* m_view = nullptr;
    QTabWidget* m_pages;
    QLabel* m_record;
    QTableWidget* m_entries;
    QTableWidget* m_deleted;
};

} // namespace Orvane
