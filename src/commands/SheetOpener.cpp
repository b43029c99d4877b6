#include "commands/SheetOpener.h"

#include "sheets/Workspace.h"
#include "data/SettingsStore.h"
#include "sheets/SheetWindows.h"
#include "platform/BusyCursor.h"
#include "platform/Pictures.h"
#include "data/RecordSource.h"
#include "sheets/SheetSpec.h"

#include <QLabel>
#include <QPushButton>

namespace Orvane {

namespace {

const SheetOpenerRow kOpeners[] = {
    {"Command3", "retour", Reads::returnsDatabase, &Keys::nomfeuilleretour},
    {"Command2", "Pretmat", Reads::firstDatabase, &Keys::nomfeuillepret},
    {"Gestionappels", "appels", Reads::firstDatabase, &Keys::nomappels},
    {"location", "locationorv", Reads::secondDatabase, &Keys::nomfeuillelocation},
    {"vente", "Venteorv", Reads::secondDatabase, &Keys::nomfeuillevente},
};

} // namespace

std::span<const SheetOpenerRow> sheetOpeners()
{
    return kOpeners;
}

Sheet* openSheet(Workspace& main, const SheetOpenerRow& row)
{
    SettingsStore& settings = main.settings();
    // From here on the sheet is the active one, even if a later step fails.
    const int page = sheetPage(row.sheet);
    settings.write(Keys::page, QString::number(page));

    const QString path = settings.read(row.databasePath);
    Sheet* sheet = SheetWindows::of(main).sheet(page);
    if (!sheet)
        return nullptr;
    // A sheet already open keeps its open database: the path counts at its next opening.
    sheet->recordSource().setDatabaseName(path);

    // The openers count text that is no number as 0.
    if (const std::optional<bool> on = flagValue(settings.flag(Keys::optionimage), NotANumberMeans::Off))
        sheet->setBackgroundVisible(*on);
    if (const std::optional<bool> on = flagValue(settings.flag(*row.titleFlag), NotANumberMeans::Off))
        sheet->titleLabel()->setVisible(*on);

    // A picture that does not load leaves the one in place; an empty path removes it.
    if (const std::optional<QImage> picture = loadPicture(settings.read(Reads::openerPicture)))
        sheet->setBackgroundPicture(*picture);

    {
        // A first showing opens the database, which another desk may hold for a while.
        const BusyCursor busy;
        showSheet(sheet);
        // An edit that could not be stored when the sheet last closed comes back.
        SheetWindows::of(main).offerRecoveredEdit(sheet);
    }
    return sheet;
}

void installSheetOpeners(Workspace& main)
{
    for (const SheetOpenerRow& row : kOpeners)
        if (QPushButton* button = main.button(row.button))
            QObject::connect(button, &QPushButton::clicked, button, [&main, &row] { openSheet(main, row); });
}

} // namespace Orvane
