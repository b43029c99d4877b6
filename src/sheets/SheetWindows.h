#pragma once

#include "platform/SingleWindow.h"
#include "sheets/Registers.h"
#include "sheets/Sheet.h"
#include "sheets/Workspace.h"

#include <QObject>

#include <memory>
#include <span>
#include <vector>

namespace Orvane {

class Dialogs;

// The sheets of a main window, one single window per register, by page number:
// the register's place in the list (for the five, 0 retour, 1 Pretmat,
// 2 appels, 3 locationorv, 4 Venteorv). A sheet is an MDI child of the main
// window, created hidden at its first reference; its title-bar close box
// destroys it and the next reference creates it afresh.
class SheetWindows final : public QObject {
    Q_OBJECT
public:
    // The sheets become MDI children of `area`; the registry is a child of
    // `owner`. The list outlives the registry.
    SheetWindows(QObject* owner, QMdiArea* area, Dialogs& dialogs, std::span<const RegisterView> registers);

    // The sheets of a workspace.
    static SheetWindows& of(Workspace& workspace) { return workspace.sheets(); }

    // The registers, in page order.
    std::span<const RegisterView> registers() const { return m_registers; }
    int pageCount() const { return int(m_registers.size()); }

    // The sheet of `page`, created hidden if it does not exist; nullptr for a
    // number that names no sheet.
    Sheet* sheet(int page);
    // The sheet of `page` if it exists, without creating it.
    Sheet* existing(int page) const;

private:
    Sheet* create(int page);

    QMdiArea* m_area;
    Dialogs& m_dialogs;
    std::span<const RegisterView> m_registers;
    std::vector<std::unique_ptr<SingleWindow<Sheet>>> m_slots;
};

// The sheet of `page` of a workspace (see SheetWindows::sheet).
Sheet* sheetForPage(Workspace& workspace, int page);

// Shows a sheet inside the main window, in front; a maximized sheet is shown
// maximized the first time.
void showSheet(Sheet* sheet);

} // namespace Orvane
