/*
 * Opens the tool windows from the menu commands, each placed in the main window's MDI area. The
 * constructor gives every window kind, and one list per register page, a factory that builds it
 * there and routes its openRequested signal to openRecord. The show methods take the register from
 * the active page (commandPage), read its database location from the settings or from the open
 * sheet, load or refresh the window and show it fitted. exportList picks the list in front, or a
 * reader over the whole register, writes it as CSV and reports the outcome. openRecord opens the
 * sheet for a page and moves it to a record by key.
 */
#include "lists/Lists.h"

#include "commands/ActiveSheet.h"
#include "commands/SheetOpener.h"
#include "data/exchange/Csv.h"
#include "data/records/RecordSource.h"
#include "data/records/RegisterList.h"
#include "data/settings/SettingsStore.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "sheets/SheetWindows.h"
#include "sheets/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>

namespace Orvane {

namespace {

const QString kCsvFilter = QStringLiteral("Fichiers CSV (séparateur ;)|*.csv|Tous les fichiers|*.*");

template <typename W>
W* addToArea(Workspace& main, W* window)
{
    QMdiSubWindow* frame = main.mdiArea()->addSubWindow(window);
    frame->resize(window->size());
    return window;
}

// Why the export may not be written at `path`, in the user's words.
QString notAnOutput(const QString& path, const OutputCheck& check)
{
    const QString shown = QDir::toNativeSeparators(path);
    switch (check.verdict) {
    case OutputCheck::Writable: return {};
    case OutputCheck::Exists: return QStringLiteral("%1 existe déjà.").arg(shown);
    case OutputCheck::NoFolder:
        return QStringLiteral("le dossier %1 n'existe pas.")
            .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    // Only NotAFile falls through to describe what the path is.
    case OutputCheck::NotAFile: break;
    }
    // Kinds not listed below keep this general wording.
    QString kind = QStringLiteral("ne peut pas être examiné");
    switch (check.kind) {
    case PathKind::Folder: kind = QStringLiteral("est un dossier"); break;
    case PathKind::Pipe: kind = QStringLiteral("est un tube nommé, pas un fichier"); break;
    case PathKind::Device: kind = QStringLiteral("est un périphérique, pas un fichier"); break;
    case PathKind::Socket: kind = QStringLiteral("est une prise de communication, pas un fichier"); break;
    case PathKind::LinkLoop: kind = QStringLiteral("est un lien qui mène à lui-même"); break;
    case PathKind::BrokenLink: kind = QStringLiteral("est un lien vers un fichier qui n'existe pas"); break;
    default: break;
    }
    return QStringLiteral("%1 %2 : rien n'y a été écrit.").arg(shown, kind);
}

} // namespace

ListWindows::ListWindows(Workspace& main)
    : QObject(main.dialogParent())
    , m_main(main)
    , m_overdue([this] {
        auto* window =
            addToArea(m_main, new OverdueWindow(SheetWindows::of(m_main).registers(), m_main.settings()));
        connect(window, &OverdueWindow::openRequested, this, &ListWindows::openRecord);
        return window;
    })
    , m_history([this] { return addToArea(m_main, new HistoryWindow); })
    , m_dossier([this] {
        auto* window = addToArea(m_main, new DossierWindow(SheetWindows::of(m_main).registers(),
                                                           m_main.settings(), m_main.dialogs()));
        connect(window, &DossierWindow::openRequested, this, &ListWindows::openRecord);
        return window;
    })
    , m_machine([this] {
        auto* window = addToArea(m_main, new MachineWindow(SheetWindows::of(m_main).registers(),
                                                           m_main.settings(), m_main.dialogs()));
        connect(window, &MachineWindow::openRequested, this, &ListWindows::openRecord);
        return window;
    })
    , m_chases([this] {
        auto* window = addToArea(m_main, new ChaseWindow(SheetWindows::of(m_main).registers(),
                                                         m_main.settings(), m_main.dialogs()));
        connect(window, &ChaseWindow::openRequested, this, &ListWindows::openRecord);
        return window;
    })
{
    setObjectName(QStringLiteral("listWindows"));
    const std::span<const RegisterView> registers = SheetWindows::of(main).registers();
    for (int page = 0; page < int(registers.size()); ++page) {
        // One factory per register page. The view is looked up again inside the lambda, so only
        // the page index is captured.
        m_lists.push_back(std::make_unique<SingleWindow<ListWindow>>([this, page] {
            const RegisterView& view = SheetWindows::of(m_main).registers()[size_t(page)];
            auto* window = addToArea(m_main, new ListWindow(view, page));
            connect(window, &ListWindow::openRequested, this, &ListWindows::openRecord);
            return window;
        }));
    }
}

ListWindows::~ListWindows() = default;

int ListWindows::commandPage() const
{
    // As the record commands: a missing or non-numeric page counts as the first.
    return activePage(m_main).value_or(0);
}

ListWindow* ListWindows::showList()
{
    const int page = commandPage();
    // A page outside the registers gives no window.
    if (page < 0 || page >= int(m_lists.size()))
        return nullptr;
    ListWindow* window = m_lists[size_t(page)]->get();
    const RegisterView& view = window->view();
    {
        // The busy cursor covers only the read, and goes before the window is shown.
        const BusyCursor busy;
        // The location is read from the settings on every show, so a changed database path takes
        // effect.
        window->load(Location::fromSetting(m_main.settings().read(view.databasePath())));
    }
    showFitted(window);
    return window;
}

OverdueWindow* ListWindows::showOverdue()
{
    OverdueWindow* window = m_overdue.get();
    window->refresh();
    showFitted(window);
    return window;
}

HistoryWindow* ListWindows::showHistory()
{
    const int page = commandPage();
    SheetWindows& sheets = SheetWindows::of(m_main);
    if (page < 0 || page >= sheets.pageCount())
        return nullptr;
    const RegisterView& view = sheets.registers()[size_t(page)];
    // The sheet's own database and record; without an open sheet, the register's deletions.
    Location location = Location::fromSetting(m_main.settings().read(view.databasePath()));
    std::optional<qint64> record;
    if (Sheet* sheet = sheets.existing(page); sheet && sheet->recordSource().isOpen()) {
        location = sheet->recordSource().location();
        record = sheet->recordSource().recordKey();
    }
    HistoryWindow* window = m_history.get();
    window->load(location, view, record);
    showFitted(window);
    return window;
}

DossierWindow* ListWindows::showDossier()
{
    // The customer of the record on the active sheet, when there is one.
    QString customer;
    SheetWindows& sheets = SheetWindows::of(m_main);
    const int page = commandPage();
    // The customer comes from the register's search field on the open sheet; an out-of-range page
    // or no open sheet leaves it empty.
    if (page >= 0 && page < sheets.pageCount())
        if (Sheet* sheet = sheets.existing(page); sheet && sheet->recordSource().isOpen())
            customer =
                sheet->recordSource().text(QLatin1String(sheets.registers()[size_t(page)].table.searchField));
    DossierWindow* window = m_dossier.get();
    // A blank or all-space customer starts no search.
    if (!customer.trimmed().isEmpty())
        window->search(customer.trimmed());
    showFitted(window);
    // Focus and selection go to the name box, so typing replaces its text at once.
    window->nameBox()->setFocus();
    window->nameBox()->selectAll();
    return window;
}

MachineWindow* ListWindows::showMachine()
{
    // The serial number of the record on the active sheet, where its register keeps one.
    QString serial;
    SheetWindows& sheets = SheetWindows::of(m_main);
    const int page = commandPage();
    if (page >= 0 && page < sheets.pageCount())
        if (const char* field = sheets.registers()[size_t(page)].table.desk.serial)
            if (Sheet* sheet = sheets.existing(page); sheet && sheet->recordSource().isOpen())
                serial = sheet->recordSource().text(QLatin1String(field));
    MachineWindow* window = m_machine.get();
    if (!serial.trimmed().isEmpty())
        window->search(serial.trimmed());
    showFitted(window);
    // Focus and a full selection go to the serial box, so a new number can be typed straight over
    // the old one.
    window->serialBox()->setFocus();
    window->serialBox()->selectAll();
    return window;
}

ChaseWindow* ListWindows::showChases()
{
    ChaseWindow* window = m_chases.get();
    window->refresh();
    showFitted(window);
    // Focus goes to the case table, so the keyboard can move through the cases straight away.
    window->caseTable()->setFocus();
    return window;
}

ListWindow* ListWindows::existingList(int page) const
{
    // Returns only a list already built; nothing is created for an unopened page.
    return page >= 0 && page < int(m_lists.size()) ? m_lists[size_t(page)]->existing() : nullptr;
}

ListWindow* ListWindows::listInFront() const
{
    const QMdiSubWindow* front = m_main.mdiArea()->activeSubWindow();
    // The active MDI child wins when it is a list; otherwise the active page's list, if one
    // exists.
    if (auto* list = qobject_cast<ListWindow*>(front ? front->widget() : nullptr))
        return list;
    return existingList(commandPage());
}

bool ListWindows::exportList()
{
    std::unique_ptr<RegisterReader> reader;
    if (ListWindow* list = listInFront()) {
        // The list's own reader keeps its applied filter, so the export matches what is listed.
        reader = list->exportReader();
    } else {
        const int page = commandPage();
        if (page < 0 || page >= int(m_lists.size()))
            return false;
        const RegisterView& view = SheetWindows::of(m_main).registers()[size_t(page)];
        // No list is open: the whole register, unfiltered, with the list's columns.
        reader = std::make_unique<RegisterReader>(
            Location::fromSetting(m_main.settings().read(view.databasePath())), view.table,
            listColumns(view));
    }
    // The suggested file name is the table's name plus ".csv": table "clients" gives
    // "clients.csv".
    const QString name = QLatin1String(reader->table().name) + QStringLiteral(".csv");
    const std::optional<QString> path =
        m_main.dialogs().saveFile(m_main.dialogParent(), {kCsvFilter, 1, name});
    // Cancelling the dialog writes nothing.
    if (!path)
        return false;
    QString error;
    OutputCheck refused;
    qint64 rows = 0;
    {
        const BusyCursor busy;
        // The save dialog asked before a file is replaced.
        rows = exportCsv(*reader, *path, true, &error, &refused);
    }
    // A negative count means nothing was written.
    if (rows < 0) {
        m_main.dialogs().message(m_main.dialogParent(), QStringLiteral("Exportation impossible :\n") +
                                                            (refused ? error : notAnOutput(*path, refused)));
        return false;
    }
    m_main.showNotice(
        QStringLiteral("%1 fiche(s) exportée(s) dans %2").arg(rows).arg(QDir::toNativeSeparators(*path)));
    return true;
}

bool ListWindows::openRecord(int page, qint64 id)
{
    // No sheet for the page means nothing to show.
    Sheet* sheet = openSheet(m_main, page);
    if (!sheet)
        return false;
    // The record is found by its key. A NotFound error means it was deleted, and it gets its own
    // notice.
    const Status shown = sheet->recordSource().setBookmark(Bookmark{id});
    if (!shown)
        m_main.showNotice(shown.error() == RecordError::NotFound
                              ? QStringLiteral("Cette fiche n'existe plus : elle a été supprimée.")
                              : QStringLiteral("Cette fiche ne peut pas être affichée pour le moment."));
    return shown.ok();
}

} // namespace Orvane
