#pragma once

#include "data/desk/Dossier.h"
#include "desk/CaseTable.h"

#include <QWidget>

#include <memory>
#include <span>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace Orvane {

class Dialogs;
class SettingsStore;
struct RegisterView;

// "Dossier du client" (`dossierclient`): every record of one customer across
// the registers in use. The name box `nomdossier` takes the text sought;
// the names found that hold it, without regard to case or accents, are listed
// with their counts in `orthographes`, those written alike ticked; the
// records of the ticked names fill `fichesdossier`, open cases first, then
// newest first, with register, opening date, equipment, serial number and
// state (the overdue list's rules and its number of days). Above them, the
// customer's latest contact details (`coordonnees`) and the sales'
// maintenance contracts (`contrats`). Double-click or Enter on a record asks
// for it on its sheet; "Exporter…" writes the records shown as CSV,
// "Imprimer…" prints them through the print dialog.
class DossierWindow final : public QWidget {
    Q_OBJECT
public:
    DossierWindow(std::span<const RegisterView> registers, SettingsStore& settings, Dialogs& dialogs);
    ~DossierWindow() override;

    // Reads the records of the customers named like `name` afresh, from the
    // databases the settings name: first the names that start with it, then,
    // once the window shows them, those that contain it.
    void search(const QString& name);
    // Reads the names that only contain the text now, rather than after the window shows.
    void finishSearch();

    // The records of the ticked names, as shown.
    const std::vector<DossierRecord>& shown() const { return m_shown; }

    QLineEdit* nameBox() const { return m_name; }
    QListWidget* spellingList() const { return m_spellings; }
    QTableWidget* recordTable() const { return m_records; }
    QLabel* contactLabel() const { return m_contact; }
    QLabel* contractsLabel() const { return m_contracts; }
    QLabel* messageLabel() const { return m_message; }

signals:
    void openRequested(int page, qint64 id);

private:
    void showSpellings();
    void showChosen();
    QStringList chosenNames() const;
    void exportShown();
    void printShown();
    QString registerName(int source) const;

    std::span<const RegisterView> m_registers;
    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    std::unique_ptr<DossierReader> m_reader;
    std::vector<int> m_pages; // each source's register page
    QStringList m_leftOut;    // the registers not in use
    std::vector<DossierRecord> m_shown;
    QDate m_today;
    bool m_sought = false;  // the text asked for a search (it has a letter or a digit)
    bool m_pending = false; // the names that contain the text are still to read
    QLineEdit* m_name;
    QListWidget* m_spellings;
    CaseTable m_cases;
    QTableWidget* m_records;
    QLabel* m_contact;
    QLabel* m_contracts;
    QLabel* m_message;
    QPushButton* m_export;
    QPushButton* m_print;
};

} // namespace Orvane
