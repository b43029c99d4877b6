/*
 * Looks up a sheet by its window name with a linear scan of registerViews(); the index found is
 * the register's page number, and -1 or nullptr mean no match.
 */
#include "sheets/Registers.h"

namespace Orvane {

int sheetPage(QAnyStringView window)
{
    const std::span<const RegisterView> views = registerViews();
    for (size_t page = 0; page < views.size(); ++page)
        if (window == QLatin1String(views[page].sheet.window))
            return int(page);
    return -1;
}

const SheetSpec* findSheetSpec(QAnyStringView window)
{
    const int page = sheetPage(window);
    return page < 0 ? nullptr : &registerViews()[size_t(page)].sheet;
}

} // namespace Orvane
