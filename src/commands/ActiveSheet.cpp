/*
 * Turns the stored active page number into a page index, then into the sheet that toolbar commands
 * (a missing page taken as 0) and Print (a missing page gives none) act on.
 */
#include "commands/ActiveSheet.h"

#include "data/settings/ActivePage.h"
#include "sheets/SheetWindows.h"
#include "sheets/Workspace.h"

namespace Orvane {

std::optional<int> activePage(Workspace& main)
{
    const std::optional<double> number = main.activePage().number();
    if (!number)
        return std::nullopt;
    // The number is compared for equality with each page in turn.
    const int pages = SheetWindows::of(main).pageCount();
    for (int page = 0; page < pages; ++page)
        if (*number == page)
            return page;
    // Reached for 2.5 or 7: -1 marks a number that names no page.
    return -1;
}

Sheet* commandSheet(Workspace& main)
{
    return sheetForPage(main, activePage(main).value_or(0));
}

Sheet* printSheet(Workspace& main)
{
    const std::optional<int> page = activePage(main);
    return page ? sheetForPage(main, *page) : nullptr;
}

} // namespace Orvane
