#include "commands/ActiveSheet.h"

#include "sheets/Workspace.h"
#include "data/SettingsStore.h"
#include "sheets/SheetWindows.h"

namespace Orvane {

std::optional<int> activePage(SettingsStore& settings) {
    const std::optional<double> number = numberFromText(settings.read(Reads::activePage));
    if (!number) return std::nullopt;
    // The number is compared for equality with each page in turn.
    for (int page = 0; page < SheetWindows::kPageCount; ++page)
        if (*number == page) return page;
    return -1;
}

Sheet* commandSheet(Workspace& main) {
    return sheetForPage(main, activePage(main.settings()).value_or(0));
}

Sheet* printSheet(Workspace& main) {
    const std::optional<int> page = activePage(main.settings());
    return page ? sheetForPage(main, *page) : nullptr;
}

} // namespace Orvane
