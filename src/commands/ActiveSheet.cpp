#include "commands/ActiveSheet.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/SettingsStore.h"
#include "app/SheetWindows.h"

namespace Orvane {

std::optional<int> activePage(SettingsStore& settings)
{
    const std::optional<double> number = numberFromText(settings.read(Reads::activePage));
    if (!number)
        return std::nullopt;
    // The number is compared for equality with each page in turn.
    for (int page = 0; page < SheetWindows::kPageCount; ++page)
        if (*number == page)
            return page;
    return -1;
}

Sheet* commandSheet(MainWindow& main)
{
    return sheetForPage(main, activePage(main.app().settings()).value_or(0));
}

Sheet* printSheet(MainWindow& main)
{
    const std::optional<int> page = activePage(main.app().settings());
    return page ? sheetForPage(main, *page) : nullptr;
}

} // namespace Orvane
