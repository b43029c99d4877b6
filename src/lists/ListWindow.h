#pragma once

#include "data/engines/Location.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

namespace Orvane {

class RegisterListModel;
class RegisterReader;
struct RegisterView;

// The list of one register (`liste` + the sheet's window name): a read-only
// table of its records, the sheet's fields as columns in the sheet's order,
// read on demand as one scrolls; above it the filter box `filtre` keeps the
// records whose customer name contains the text typed, ignoring case and
// accents: those whose name starts with it first, in name order, then the
// others (RegisterReader). Double-click or Enter on a row asks for that record on its sheet.
class ListWindow final : public QWidget {
    Q_OBJECT
public:
    ListWindow(const RegisterView& view, int page);

    const RegisterView& view() const { return m_view; }
    int page() const { return m_page; }
    // Reads the register afresh from `location`, the filter kept.
    void load(const Location& location);
    // The filter in force (the box's text once applied).
    QString appliedFilter() const;
    // Applies the box's text now, without waiting for typing to pause.
    void applyFilter();
    // A reader over the same rows, columns and filter, for the export.
    std::unique_ptr<RegisterReader> exportReader() const;

    QTableView* table() const { return m_table; }
    RegisterListModel* model() const { return m_model; }

    // Its content's size, with room for the scroll bar the rows still to
    // come will need: the list reads its register a window at a time.
    QSize sizeHint() const override;

signals:
    void openRequested(int page, qint64 id);

private:
    void showCount();

    const RegisterView& m_view;
    int m_page;
    Location m_location;
    QString m_applied;
    QLineEdit* m_filter;
    QTableView* m_table;
    QLabel* m_count;
    QTimer* m_typing;
    RegisterListModel* m_model = nullptr;
};

// The fields a register's list shows, in the sheet's order, and their captions.
QStringList listColumns(const RegisterView& view);
QStringList listCaptions(const RegisterView& view);

} // namespace Orvane
