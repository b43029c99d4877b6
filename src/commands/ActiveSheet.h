#pragma once

#include <optional>

namespace Orvane {

class Workspace;
class Sheet;

// The active sheet is the one opened last from the toolbar, remembered as its
// page number (the register's place in the workspace's register list) by the
// workspace's ActivePage, which keeps it in the settings store: at start the
// commands act on the number the previous run left there.

// The page number, or nothing when it is absent or not a number. A
// number that names no page of the workspace's registers (7, -1, 2.5) comes
// back as -1.
std::optional<int> activePage(Workspace& main);

// The sheet a toolbar command (New, Save, Delete, Search, Open items, Whole
// base) acts on: a missing or non-numeric page counts as 0; a number naming no
// page gives nullptr and the command does nothing. The sheet is created hidden
// when it does not exist; it is not shown.
Sheet* commandSheet(Workspace& main);

// The sheet Print prints: nullptr when the page is missing, not a number or
// names no page. Created hidden like commandSheet.
Sheet* printSheet(Workspace& main);

} // namespace Orvane
