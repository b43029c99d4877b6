#include "commands/RecordCommands.h"

#include "commands/ActiveSheet.h"
#include "data/records/RecordSource.h"
#include "data/registers/RegisterTables.h"
#include "data/settings/SettingsStore.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/Printing.h"
#include "sheets/Sheet.h"
#include "sheets/SheetSpec.h"
#include "sheets/SheetWindows.h"
#include "sheets/Workspace.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QPushButton>

namespace Orvane {

namespace {

// Replaces the sheet's query and reopens its record source; a failure leaves
// the sheet as it was.
void showQuery(Sheet& sheet, const Query& query)
{
    const BusyCursor busy;
    sheet.recordSource().setQuery(query);
    sheet.recordSource().refresh();
}

} // namespace

void newRecord(Workspace& main)
{
    Sheet* sheet = commandSheet(main);
    if (!sheet)
        return;
    const BusyCursor busy;
    const bool started = sheet->recordSource().addNew().ok();
    // The name is stored in the new record only. When none could be started
    // (the record shown cannot be saved: the file is busy at another desk) the
    // label shows it, but the record that stays current keeps its own author.
    sheet->setAuthorName(main.settings().read(Reads::sessionUser),
                         started ? Sheet::AuthorName::Store : Sheet::AuthorName::ShowOnly);
}

void saveRecord(Workspace& main)
{
    Sheet* sheet = commandSheet(main);
    if (!sheet)
        return;
    const BusyCursor busy;
    RecordSource& source = sheet->recordSource();
    // A field another desk changed stays on screen with the user's text, for a
    // second Save to overwrite on purpose: showing the record again would
    // write it at once.
    if (source.updateRecord().error() == RecordError::Conflict)
        return;
    if (const std::optional<Bookmark> last = source.lastModified())
        source.setBookmark(*last);
}

void deleteRecord(Workspace& main)
{
    Sheet* sheet = commandSheet(main);
    if (!sheet)
        return;
    // The sheet stays as it is: hidden, closed or never opened in this run, a
    // command addresses it without showing it; only the question is seen.
    const Answer answer = main.dialogs().message(
        main.dialogParent(), QStringLiteral("Etes-vous sûr de vouloir effacer cette donnée?"),
        QStringLiteral("Confirmation de la suppression d'un donnée"), Buttons::YesNo, Answer::Yes);
    if (answer != Answer::Yes)
        return;
    const BusyCursor busy;
    RecordSource& source = sheet->recordSource();
    // With no current record the move is made all the same; a delete the file
    // refused leaves the record in view, with the notice saying why.
    const Status deleted = source.deleteCurrent();
    if (deleted || deleted.error() == RecordError::NoCurrentRecord)
        source.movePrevious();
}

void searchCustomer(Workspace& main)
{
    Sheet* sheet = commandSheet(main);
    if (!sheet)
        return;
    // Cancel gives empty text, which is searched for like any other name.
    const QString name = main.dialogs().input(main.dialogParent(), QStringLiteral("Tapez le nom du client"));
    // A name with an apostrophe is not searched for: the sheet keeps what it shows.
    if (name.contains(QLatin1Char('\'')))
        return;
    const TableDef& table = sheet->table();
    showQuery(*sheet, {QString::fromLatin1(table.name),
                       Filter::equals(QString::fromLatin1(table.searchField), name)});
}

void openItems(Workspace& main)
{
    Sheet* sheet = commandSheet(main);
    if (!sheet)
        return;
    const TableDef& table = sheet->table();
    showQuery(*sheet,
              {QString::fromLatin1(table.name), Filter::isNull(QString::fromLatin1(table.openItemsField))});
}

void wholeBase(Workspace& main)
{
    Sheet* sheet = commandSheet(main);
    if (!sheet)
        return;
    showQuery(*sheet, {QString::fromLatin1(sheet->table().name), std::nullopt});
}

void abandonEdit(Workspace& main)
{
    Sheet* sheet = commandSheet(main);
    if (!sheet)
        return;
    sheet->recordSource().revert();
    // The refusal the notice told of concerned the edit just thrown away.
    SheetWindows::of(main).notice(QString());
}

void moveRecord(Workspace& main, Sheet::Move move)
{
    const QMdiSubWindow* front = main.mdiArea()->activeSubWindow();
    Sheet* sheet = qobject_cast<Sheet*>(front ? front->widget() : nullptr);
    if (!sheet) {
        const std::optional<int> page = activePage(main);
        sheet = SheetWindows::of(main).existing(page.value_or(0));
        if (sheet && !frameOf(sheet)->isVisible())
            sheet = nullptr;
    }
    if (sheet)
        sheet->navButton(move)->click();
}

void printActiveSheet(Workspace& main)
{
    // The dialog comes first: it is shown even when nothing will be printed.
    // Nothing of the choices made in it is kept for the next printout.
    QPrinter printer(QPrinter::HighResolution);
    if (!main.dialogs().choosePrinter(main.dialogParent(), printer))
        return;
    Sheet* sheet = printSheet(main);
    if (!sheet)
        return;
    printImage(printer, sheet->image());
}

} // namespace Orvane
