#include "commands/SheetOpener.h"

#include "data/RecordSource.h"
#include "data/SettingsStore.h"
#include "platform/BusyCursor.h"
#include "platform/Pictures.h"
#include "sheets/SheetWindows.h"
#include "sheets/Workspace.h"

#include <QLabel>
#include <QPushButton>

namespace Orvane {

Sheet* openSheet(Workspace& main, int page)
{
    SheetWindows& sheets = SheetWindows::of(main);
    if (page < 0 || page >= sheets.pageCount())
        return nullptr;
    const RegisterView& view = sheets.registers()[size_t(page)];
    SettingsStore& settings = main.settings();
    // From here on the sheet is the active one, even if a later step fails.
    settings.write(Keys::page, QString::number(page));

    const QString path = settings.read(view.databasePath());
    Sheet* sheet = sheets.sheet(page);
    // A sheet already open keeps its open database: the path counts at its next opening.
    sheet->recordSource().setDatabaseName(path);
    // The change history names the session's user, as New stamps it on records.
    sheet->recordSource().setHistoryAuthor(HistoryAuthor::ofSession(settings.read(Reads::sessionUser)));

    // The openers count text that is no number as 0.
    if (const std::optional<bool> on = flagValue(settings.flag(Keys::optionimage), NotANumberMeans::Off))
        sheet->setBackgroundVisible(*on);
    if (const std::optional<bool> on = flagValue(settings.flag(view.table.titleKey), NotANumberMeans::Off))
        sheet->titleLabel()->setVisible(*on);

    // A picture that does not load leaves the one in place; an empty path removes it.
    if (const std::optional<QImage> picture = loadPicture(settings.read(Reads::openerPicture)))
        sheet->setBackgroundPicture(*picture);

    {
        // A first showing opens the database, which another desk may hold for a while.
        const BusyCursor busy;
        // A sheet on screen already gets no showing to open its records: a
        // command may have brought it forward before it had a database path.
        if (sheet->isVisible())
            sheet->recordSource().open();
        showSheet(sheet);
        // An edit that could not be stored when the sheet last closed comes back.
        SheetWindows::of(main).offerRecoveredEdit(sheet);
    }
    return sheet;
}

void installSheetOpeners(Workspace& main)
{
    const int pages = SheetWindows::of(main).pageCount();
    for (int page = 0; page < pages; ++page) {
        const char* name = SheetWindows::of(main).registers()[size_t(page)].button.name;
        if (QPushButton* button = main.button(name))
            QObject::connect(button, &QPushButton::clicked, button, [&main, page] { openSheet(main, page); });
    }
}

} // namespace Orvane
