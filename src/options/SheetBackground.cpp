#include "options/SheetBackground.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/SettingsStore.h"
#include "app/SheetWindows.h"
#include "commands/ActiveSheet.h"
#include "platform/Pictures.h"

namespace Orvane {

namespace {
// Only the returns and the loans sheets take the picture at once; the others
// take it when they are next opened through their buttons.
constexpr int kReturnsPage = 0;
constexpr int kLoansPage = 1;
} // namespace

void updateActiveSheetBackground(MainWindow& main, bool pictureShown)
{
    SettingsStore& settings = main.app().settings();
    const int page = activePage(settings).value_or(kReturnsPage);
    const QString path = settings.read(Reads::optionsConfirmedPicture);
    if (page != kReturnsPage && page != kLoansPage)
        return;
    // Addressing the sheet creates it, hidden, when it does not exist; it is not shown here.
    Sheet* sheet = sheetForPage(main, page);
    if (!sheet)
        return;
    sheet->setBackgroundVisible(pictureShown);
    if (!pictureShown)
        return;
    if (const std::optional<QImage> picture = loadPicture(path))
        sheet->setBackgroundPicture(*picture);
}

} // namespace Orvane
