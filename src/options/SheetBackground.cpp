#include "options/SheetBackground.h"

#include "commands/ActiveSheet.h"
#include "data/settings/SettingsStore.h"
#include "platform/Pictures.h"
#include "sheets/SheetWindows.h"
#include "sheets/Workspace.h"

namespace Orvane {

void updateActiveSheetBackground(Workspace& main, bool pictureShown)
{
    SettingsStore& settings = main.settings();
    // A missing or non-numeric page names the first register's sheet.
    const int page = activePage(main).value_or(0);
    const QString path = settings.read(Reads::optionsConfirmedPicture);
    // Only some sheets take the picture at once; the others take it when they
    // are next opened through their buttons.
    SheetWindows& sheets = SheetWindows::of(main);
    if (page < 0 || page >= sheets.pageCount() || !sheets.registers()[size_t(page)].pictureOnConfirm)
        return;
    // Addressing the sheet creates it, hidden, when it does not exist; it is not shown here.
    Sheet* sheet = sheets.sheet(page);
    if (!sheet)
        return;
    sheet->setBackgroundVisible(pictureShown);
    if (!pictureShown)
        return;
    if (const std::optional<QImage> picture = loadPicture(path))
        sheet->setBackgroundPicture(*picture);
}

} // namespace Orvane
