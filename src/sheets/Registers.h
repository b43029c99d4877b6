#pragma once

#include "data/registers/Databases.h"
#include "data/registers/RegisterTables.h"
#include "data/settings/Settings.h"
#include "sheets/SheetSpec.h"

#include <span>

namespace Orvane {

// A button of the main window's toolbar strip at a fixed place, in twips from
// the strip's top-left corner. The strip holds its buttons left to right by
// their left edges.
struct ToolbarButton {
    const char* name;
    int left;
    int width;
    const char* caption;
    const char* toolTip; // nullptr: none
};

// The three pages of the options dialog, each shown by its own page button.
enum class OptionsPage { General, ReturnsLoansCalls, RentalsSales };

// One on/off option of the options dialog: the check box `Check<number>` with
// the label `Label<number>` beside it, on its page, standing for a flag (a
// register's title or use key, data/registers/RegisterTables.h). The
// dialog creates its rows and reads their flags by number; "ok" writes the
// flags by write slot. Number 1 is the picture option's; 13 and 14 would meet
// the general page's labels `Label13` and `Label14`.
struct OptionRow {
    int number;
    int writeSlot;
    const char* caption;
    OptionsPage page;
    int top; // twips
    int labelWidth;
    bool tickedAtCreation;
};

// One register as the windows know it, over its table (its data and settings);
// the toolbar, the start-up window, the sheet openers, the active-page numbers
// and the options dialog are made from a list of these. A register's page
// number is its place in the list.
struct RegisterView {
    const TableDef& table;
    const SheetSpec& sheet;
    ToolbarButton button; // opens the sheet
    OptionRow
        titleOption; // "Nom de la feuille …" (table.titleKey): the opener shows the sheet's title label by it
    OptionRow useOption; // "Utilisation de la feuille …" (table.useKey): shows or hides the toolbar button
    // Whether confirming the options while this sheet is the active one shows
    // the background picture at once; the other sheets take it at their next opening.
    bool pictureOnConfirm;
    // Whether opening the session shows or hides the button by the use flag.
    bool useAppliedAtStartup = false;

    SettingRead databasePath() const { return databasePathRead(table); }
};

// Every register in page order (their tables in registerTables() order).
// sheetPage() and findSheetSpec() (sheets/SheetSpec.h) look the sheets up in it.
std::span<const RegisterView> registerViews();

} // namespace Orvane
