#pragma once

#include "data/desk/Chase.h"

#include <QWidget>

#include <span>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace Orvane {

class Dialogs;
class SettingsStore;
struct RegisterView;

// "À relancer" (`arelancer`): what to chase today across the registers in use
// (data/desk/Chase.h), most late first, then the cases whose date is no date.
// The days of each register are boxes of their own (`relancelocation`,
// `relancepret`, `relanceretour`, `relanceappels`), kept in the settings.
// "Relancer" records a chase with the note typed in `noterelance` for each
// selected case; one not stored keeps the note and says why. "Lettre de
// relance" prints one reminder letter per selected case (all when none is
// selected). Double-click or Enter asks for the record on its sheet. The box
// `relancesaudemarrage` has it open after the session window when a case is due.
class ChaseWindow final : public QWidget {
    Q_OBJECT
public:
    ChaseWindow(std::span<const RegisterView> registers, SettingsStore& settings, Dialogs& dialogs);
    ~ChaseWindow() override;

    // Reads the list afresh, from the databases the settings name.
    void refresh();
    // Records a chase of the selected cases with the note typed; true when every one was stored.
    bool chaseSelected();
    // The letters of the selected cases (all when none is), one page each (HTML for QTextDocument).
    QString letters() const;

    const ChaseReport& report() const { return m_report; }
    QTableWidget* caseTable() const { return m_cases; }
    QLineEdit* noteBox() const { return m_note; }
    QLabel* messageLabel() const { return m_message; }

signals:
    void openRequested(int page, qint64 id);

private:
    void show(const QString& said);
    void printLetters();
    // The cases of the selected rows, in the table's order; all when none is selected.
    std::vector<const ChaseCase*> chosen(bool allWhenNone) const;
    const ChaseCase* caseAt(int row) const;

    std::span<const RegisterView> m_registers;
    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    std::vector<int> m_pages; // each source's register page
    QStringList m_leftOut;    // the registers not in use
    std::vector<ChaseSource> m_sources;
    ChaseReport m_report;
    QDate m_today;
    std::vector<QSpinBox*> m_days; // by page; nullptr: not chased
    QTableWidget* m_cases;
    QLineEdit* m_note;
    QLabel* m_message;
    QCheckBox* m_atStart;
    QPushButton* m_chase;
    QPushButton* m_letter;
};

// Whether "À relancer" is to open after the session window: its box is ticked and a case is due.
bool chasesDueAtStart(std::span<const RegisterView> registers, const SettingsStore& settings);

} // namespace Orvane
