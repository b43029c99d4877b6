#pragma once

#include "data/Settings.h"

#include <span>

namespace Orvane {

class Workspace;
class Sheet;

// One sheet button of the toolbar and what its opener reads: the sheet it
// opens (whose place among the sheets is the page number it writes), where the
// database path comes from and which flag shows the sheet's title label. The
// sheet's own description says how it carries its background picture and which
// label is its title.
struct SheetOpenerRow {
    const char* button;
    const char* sheet;
    SettingRead databasePath;
    const SettingKey* titleFlag;
};

// Retour, Prêt, Appels, Location, Vente.
std::span<const SheetOpenerRow> sheetOpeners();

// Opens a sheet from its row: writes the page number first, so that the sheet
// is the active one whatever happens next; then gives its record source the
// database path, applies the background picture and title label flags, loads
// the background picture and shows the sheet in the main window. No step after
// the first can keep the sheet from showing. Returns the sheet.
Sheet* openSheet(Workspace& main, const SheetOpenerRow& row);

// Connects the five sheet buttons of the main window to their openers.
void installSheetOpeners(Workspace& main);

} // namespace Orvane
