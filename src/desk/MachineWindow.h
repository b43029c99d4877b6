#pragma once

#include "data/desk/Dossier.h"
#include "desk/CaseTable.h"

#include <QWidget>

#include <memory>
#include <span>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace Orvane {

class Dialogs;
class SettingsStore;
struct RegisterView;

// "Histoire d'un matériel" (`histoiremateriel`): one machine's story by its
// serial number, typed however (`numserie`: blanks, separators and capitals
// do not count). Its records across the registers in use (`fichesmateriel`):
// the calls, rentals and sales that keep the number, the returns and loans
// whose equipment text holds it; open cases first, then newest first. Above
// them (`ventemateriel`), when and to whom it was sold and whether it is under
// a maintenance contract today. Double-click or Enter on a record asks for it
// on its sheet; "Exporter…" and "Imprimer…" as the dossier's.
class MachineWindow final : public QWidget {
    Q_OBJECT
public:
    MachineWindow(std::span<const RegisterView> registers, SettingsStore& settings, Dialogs& dialogs);

    // Reads the story of the machine numbered `serial` afresh, from the databases the settings name.
    void search(const QString& serial);
    const MachineStory& story() const { return m_story; }

    QLineEdit* serialBox() const { return m_serial; }
    QTableWidget* recordTable() const { return m_records; }
    QLabel* saleLabel() const { return m_sale; }
    QLabel* messageLabel() const { return m_message; }

signals:
    void openRequested(int page, qint64 id);

private:
    std::pair<QString, int> registerOf(int source) const;

    std::span<const RegisterView> m_registers;
    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    std::vector<DossierSource> m_sources;
    std::vector<int> m_pages; // each source's register page
    std::unique_ptr<MachineStoryReader> m_reader;
    MachineStory m_story;
    QDate m_today;
    QLineEdit* m_serial;
    QLabel* m_sale;
    CaseTable m_cases;
    QTableWidget* m_records;
    QLabel* m_message;
    QPushButton* m_export;
    QPushButton* m_print;
};

} // namespace Orvane
