#pragma once

#include "data/recovery/EditRecovery.h"
#include "data/store/SearchKeyColumn.h"
#include "platform/SingleWindow.h"
#include "sheets/Registers.h"
#include "sheets/Sheet.h"
#include "sheets/Workspace.h"

#include <QObject>

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace Orvane {

class Dialogs;

// The sheets of a main window, one single window per register, by page number:
// the register's place in the list of every register the window shows. A sheet
// is an MDI child of the main window, created hidden at its first reference;
// its title-bar close box destroys it and the next reference creates it afresh.
//
// It also sees that nothing typed is lost when a sheet closes or the program
// ends: an edit that cannot be stored then is kept in the edit recovery file
// and put back on the sheet at its next opening.
class SheetWindows final : public QObject {
    Q_OBJECT
public:
    // The sheets become MDI children of `area`; the registry is a child of
    // `owner`. The list outlives the registry. Edits that cannot be stored are
    // kept in `recoveryFolder`.
    SheetWindows(QObject* owner, QMdiArea* area, Dialogs& dialogs, std::span<const RegisterView> registers,
                 const QString& recoveryFolder);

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

    // Where the sheets' notices go (the main window's notice panel).
    void setNoticeSink(std::function<void(const QString&)> sink) { m_notice = std::move(sink); }
    void notice(const QString& text) const;
    // Where a sheet held on an edit that can never be stored is told (the
    // main window's notice panel, with its way out).
    void setStuckEditSink(std::function<void(Sheet*, const QString&)> sink) { m_stuck = std::move(sink); }

    // Stores the edit of a sheet; one that cannot be stored is kept for
    // recovery and taken off the sheet. False when it had to be kept.
    bool storeEdits(Sheet* sheet);
    // The same for every sheet that exists: what ending the program does.
    void storeAllEdits();
    // Puts back on an open sheet the oldest edit kept for its database and table.
    bool offerRecoveredEdit(Sheet* sheet);
    EditRecovery& recovery() { return m_recovery; }

private:
    Sheet* create(int page);
    // What shows an opening's fold of search keys: a dialog naming the register.
    FillProgress fillProgress();

    QMdiArea* m_area;
    Dialogs& m_dialogs;
    std::span<const RegisterView> m_registers;
    EditRecovery m_recovery;
    std::function<void(const QString&)> m_notice;
    std::function<void(Sheet*, const QString&)> m_stuck;
    std::vector<std::unique_ptr<SingleWindow<Sheet>>> m_slots;
};

// The sheet of `page` of a workspace (see SheetWindows::sheet).
Sheet* sheetForPage(Workspace& workspace, int page);

// Shows a sheet inside the main window, in front, with the focus on its first
// control; a maximized sheet is shown maximized the first time.
void showSheet(Sheet* sheet);

} // namespace Orvane
