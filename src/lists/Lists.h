#pragma once

#include "desk/ChaseWindow.h"
#include "desk/DossierWindow.h"
#include "desk/MachineWindow.h"
#include "lists/HistoryWindow.h"
#include "lists/ListWindow.h"
#include "lists/OverdueWindow.h"
#include "platform/SingleWindow.h"

#include <QObject>

#include <memory>
#include <vector>

namespace Orvane {

class Workspace;

// The windows of the "Outils" menu, owned by the main window: one list per
// register (`liste`), the history of a record (`historique`), the overdue list (`enretard`) and the export of
// a list
// (`exporter`). Each is an MDI child of the main window that exists at most once.
class ListWindows final : public QObject {
    Q_OBJECT
public:
    explicit ListWindows(Workspace& main);
    ~ListWindows() override;

    // "Liste": the list of the active sheet's register, read afresh and shown.
    ListWindow* showList();
    // "En retard": the overdue list, read afresh and shown.
    OverdueWindow* showOverdue();
    // "Historique de la fiche": the history of the record shown on the active
    // sheet (or of the one just deleted there), and the register's deleted records.
    HistoryWindow* showHistory();
    // "Dossier du client…": the dossier of the customer of the record shown on
    // the active sheet, or, without one, the window ready for a name.
    DossierWindow* showDossier();
    // "Histoire d'un matériel…": the story of the machine whose serial number
    // the record on the active sheet holds, or, without one, the window ready for a number.
    MachineWindow* showMachine();
    // "À relancer": what to chase today across the registers, read afresh and shown.
    ChaseWindow* showChases();
    // "Exporter…": the list in front (else the active register's list, else the
    // whole active register) to a CSV file chosen in a save dialog. False when
    // nothing was written.
    bool exportList();

    ListWindow* existingList(int page) const;
    OverdueWindow* existingOverdue() const { return m_overdue.existing(); }
    HistoryWindow* existingHistory() const { return m_history.existing(); }
    DossierWindow* existingDossier() const { return m_dossier.existing(); }
    MachineWindow* existingMachine() const { return m_machine.existing(); }
    ChaseWindow* existingChases() const { return m_chases.existing(); }

    // Shows record `id` of the register `page` on its sheet, opened as its
    // toolbar button opens it. False when the record cannot be shown.
    bool openRecord(int page, qint64 id);

private:
    int commandPage() const;
    ListWindow* listInFront() const;

    Workspace& m_main;
    std::vector<std::unique_ptr<SingleWindow<ListWindow>>> m_lists;
    SingleWindow<OverdueWindow> m_overdue;
    SingleWindow<HistoryWindow> m_history;
    SingleWindow<DossierWindow> m_dossier;
    SingleWindow<MachineWindow> m_machine;
    SingleWindow<ChaseWindow> m_chases;
};

} // namespace Orvane
