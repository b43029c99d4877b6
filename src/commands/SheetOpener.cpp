#include "commands/SheetOpener.h"

#include "data/records/RecordSource.h"
#include "data/settings/ActivePage.h"
#include "data/settings/SettingsStore.h"
#include "platform/BusyCursor.h"
#include "platform/Pictures.h"
#include "sheets/SheetWindows.h"
#include "sheets/Workspace.h"

#include <QLabel>

namespace Orvane {

Sheet* openSheet(Workspace& main, int page)
{
    SheetWindows& sheets = SheetWindows::of(main);
    if (page < 0 || page >= sheets.pageCount())
        return nullptr;
    const RegisterView& view = sheets.registers()[size_t(page)];
    SettingsStore& settings = main.settings();
    // From here on the sheet is the active one, even if a later step fails,
    // or the store refuses the number (the notice tells; this run goes on).
    if (!main.activePage().set(page))
        main.showNotice(QStringLiteral("La fiche active n'a pas pu être notée dans les réglages : "
                                       "au prochain démarrage, les commandes agiront sur une autre fiche."));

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

} // namespace Orvane
