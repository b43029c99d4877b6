#pragma once

#include "platform/SingleWindow.h"
#include "sheets/Sheet.h"
#include "sheets/Workspace.h"

#include <QObject>

#include <array>
#include <memory>

namespace Orvane {

class Dialogs;

// The five sheets of a main window, one single window each, by page number
// (0 retour, 1 Pretmat, 2 appels, 3 locationorv, 4 Venteorv). A sheet is an
// MDI child of the main window, created hidden at its first reference; its
// title-bar close box destroys it and the next reference creates it afresh.
class SheetWindows final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageCount = 5;

    // The sheets become MDI children of `area`; the registry is a child of `owner`.
    SheetWindows(QObject* owner, QMdiArea* area, Dialogs& dialogs);

    // The sheets of a workspace.
    static SheetWindows& of(Workspace& workspace) { return workspace.sheets(); }

    // The sheet of `page`, created hidden if it does not exist; nullptr for a
    // number that names no sheet.
    Sheet* sheet(int page);
    // The sheet of `page` if it exists, without creating it.
    Sheet* existing(int page) const;

private:
    Sheet* create(int page);

    QMdiArea* m_area;
    Dialogs& m_dialogs;
    std::array<std::unique_ptr<SingleWindow<Sheet>>, kPageCount> m_slots;
};

// The sheet of `page` of a workspace (see SheetWindows::sheet).
Sheet* sheetForPage(Workspace& workspace, int page);

// Shows a sheet inside the main window, in front; a maximized sheet is shown
// maximized the first time.
void showSheet(Sheet* sheet);

} // namespace Orvane
