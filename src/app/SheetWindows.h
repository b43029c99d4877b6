#pragma once

#include "app/SingleWindow.h"
#include "sheets/Sheet.h"

#include <QObject>

#include <array>
#include <memory>

namespace Orvane {

class MainWindow;

// The five sheets of a main window, one single window each, by page number
// (0 retour, 1 Pretmat, 2 appels, 3 locationorv, 4 Venteorv). A sheet is an
// MDI child of the main window, created hidden at its first reference; its
// title-bar close box destroys it and the next reference creates it afresh.
class SheetWindows final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageCount = 5;

    // The registry of `main`, made on first use; it lives as long as the main window.
    static SheetWindows& of(MainWindow& main);

    // The sheet of `page`, created hidden if it does not exist; nullptr for a
    // number that names no sheet.
    Sheet* sheet(int page);
    // The sheet of `page` if it exists, without creating it.
    Sheet* existing(int page) const;

private:
    explicit SheetWindows(MainWindow& main);
    Sheet* create(int page);

    MainWindow& m_main;
    std::array<std::unique_ptr<SingleWindow<Sheet>>, kPageCount> m_slots;
};

// The sheet of `page` of the main window (see SheetWindows::sheet).
Sheet* sheetForPage(MainWindow& main, int page);

// Shows a sheet inside the main window, in front; a maximized sheet is shown
// maximized the first time.
void showSheet(Sheet* sheet);

} // namespace Orvane
