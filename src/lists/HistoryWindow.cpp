/*
 * Shows a register's change history in two tabs: "Fiche" lists the changes of one record, and
 * "Fiches supprimées" lists the register's deleted records. load stores the location and view,
 * reads up to 1000 deleted records, then shows the given record or turns to the deleted tab.
 * showRecord reads one record's history and is also reached by activating a deleted row. Each read
 * opens its own ReadConnection, with a StatementDeadline held for the query. caption turns a
 * stored field name into the register's list caption.
 */
#include "lists/HistoryWindow.h"

#include "data/records/RegisterList.h"
#include "lists/ListWindow.h"
#include "platform/BusyCursor.h"
#include "sheets/Registers.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Orvane {

namespace {

// Each cell of a deleted row carries that record's number under this role, so activation can read
// it back.
constexpr int kRecordRole = Qt::UserRole;

// The cell is selectable but not editable, since its flags leave out ItemIsEditable.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // A long value is cut in its column: its whole text comes on hovering.
    item->setToolTip(text);
    return item;
}

QString localTime(const QDateTime& when)
{
    return QLocale().toString(when.toLocalTime(), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// Read-only tables that select one whole row at a time; the last column takes any width left over.
QTableWidget* makeTable(QWidget* parent, const char* name, const QStringList& captions)
{
    auto* table = new QTableWidget(0, int(captions.size()), parent);
    // The window opens at the size of what it lists (within the main window).
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(captions);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(false);
    return table;
}

} // namespace

HistoryWindow::HistoryWindow()
    : m_pages(new QTabWidget(this))
    , m_record(new QLabel(this))
{
    setObjectName(QStringLiteral("historique"));
    setWindowTitle(QStringLiteral("Historique de la fiche"));
    m_entries = makeTable(this, "historiqueLignes",
                          {QStringLiteral("Date et heure"), QStringLiteral("Utilisateur"),
                           QStringLiteral("Poste"), QStringLiteral("Action"), QStringLiteral("Champ"),
                           QStringLiteral("Avant"), QStringLiteral("Après")});
    m_deleted = makeTable(this, "fichesSupprimees",
                          {QStringLiteral("Supprimée le"), QStringLiteral("Par"), QStringLiteral("Client"),
                           QStringLiteral("N° de fiche")});
    m_entries->setAccessibleName(QStringLiteral("Modifications de la fiche"));
    m_deleted->setAccessibleName(QStringLiteral("Fiches supprimées"));
    m_record->setObjectName(QStringLiteral("historiqueFiche"));
    m_record->setTextFormat(Qt::PlainText);

    auto* recordPage = new QWidget(m_pages);
    recordPage->setObjectName(QStringLiteral("fiche"));
    auto* recordLayout = new QVBoxLayout(recordPage);
    recordLayout->addWidget(m_record);
    recordLayout->addWidget(m_entries, 1);
    m_pages->addTab(recordPage, QStringLiteral("Fiche"));
    m_deleted->setParent(m_pages);
    m_deleted->setObjectName(QStringLiteral("fichesSupprimees"));
    m_pages->addTab(m_deleted, QStringLiteral("Fiches supprimées"));
    m_deleted->setToolTip(QStringLiteral("Double-clic : l'historique de la fiche supprimée"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    // The record number is read from the row's first cell; if that item is missing, nothing
    // happens.
    connect(m_deleted, &QTableWidget::cellActivated, this, [this](int row, int) {
        if (const QTableWidgetItem* item = m_deleted->item(row, 0))
            showRecord(item->data(kRecordRole).toLongLong());
    });
    resize(760, 360);
}

// Needs m_view, which is set by the time entries are filled. A field not among the list columns
// gets index -1, and value(-1) yields an empty text, so the raw field name is shown. Example: a
// field whose caption is "Client" shows as "Client (field)".
QString HistoryWindow::caption(const QString& field) const
{
    if (field.isEmpty())
        return QStringLiteral("(fiche vide)");
    const QStringList fields = listColumns(*m_view);
    const QString text = listCaptions(*m_view).value(fields.indexOf(field)).trimmed();
    return text.isEmpty() ? field : text + QStringLiteral(" (") + field + QLatin1Char(')');
}

// The deleted list is read first and filled even on failure, so rows from an earlier register do
// not linger. On failure the message shows the error and the change list is emptied.
void HistoryWindow::load(const Location& location, const RegisterView& view, std::optional<qint64> record)
{
    m_location = location;
    m_view = &view;
    const BusyCursor busy;
    ReadConnection connection(location);
    QString error;
    std::optional<std::vector<DeletedRecord>> deleted;
    if (connection.open(&error)) {
        // The deadline lives only inside this block, so it bounds just the query.
        const StatementDeadline deadline = connection.bounded();
        deleted = deletedRecords(connection.database(), view.table, 1000, &error);
    }
    fillDeleted(deleted.value_or(std::vector<DeletedRecord>{}));
    if (!deleted) {
        m_record->setText(QStringLiteral("Historique illisible : ") + error);
        m_entries->setRowCount(0);
        return;
    }
    if (record) {
        showRecord(*record);
        return;
    }
    m_record->setText(QStringLiteral("Aucune fiche n'est affichée sur la feuille."));
    m_entries->setRowCount(0);
    // With no record on the sheet, the deleted tab is shown, since it is the only list with
    // content.
    m_pages->setCurrentIndex(1);
}

// Before any load there is no view, so nothing is read.
void HistoryWindow::showRecord(qint64 record)
{
    if (!m_view)
        return;
    const BusyCursor busy;
    ReadConnection connection(m_location);
    QString error;
    std::optional<std::vector<HistoryEntry>> entries;
    if (connection.open(&error)) {
        const StatementDeadline deadline = connection.bounded();
        entries = readHistory(connection.database(), m_view->table, record, &error);
    }
    // The record tab is selected before the result is known, so an error appears where the user is
    // looking.
    m_pages->setCurrentIndex(0);
    if (!entries) {
        m_record->setText(QStringLiteral("Historique illisible : ") + error);
        m_entries->setRowCount(0);
        return;
    }
    const QString about = QStringLiteral("Fiche n° %1 du registre « %2 »")
                              .arg(record)
                              .arg(QString::fromUtf8(m_view->button.caption));
    // An empty history still names the record and says that no change was saved.
    m_record->setText(entries->empty() ? about + QStringLiteral(" : aucune modification enregistrée.")
                                       : about);
    fillEntries(*entries);
}

void HistoryWindow::fillEntries(const std::vector<HistoryEntry>& entries)
{
    // Setting the row count replaces the old rows; setItem takes ownership of each new cell.
    m_entries->setRowCount(int(entries.size()));
    for (int row = 0; row < int(entries.size()); ++row) {
        const HistoryEntry& e = entries[size_t(row)];
        const QString texts[] = {localTime(e.when),    e.user,           e.workstation,
                                 historyActionText(e), caption(e.field), e.before.toString(),
                                 e.after.toString()};
        for (int column = 0; column < int(std::size(texts)); ++column)
            m_entries->setItem(row, column, cell(texts[column]));
    }
    m_entries->resizeColumnsToContents();
}

void HistoryWindow::fillDeleted(const std::vector<DeletedRecord>& records)
{
    m_deleted->setRowCount(int(records.size()));
    for (int row = 0; row < int(records.size()); ++row) {
        const DeletedRecord& r = records[size_t(row)];
        const QString texts[] = {localTime(r.when), r.user, r.name, QString::number(r.record)};
        for (int column = 0; column < int(std::size(texts)); ++column) {
            QTableWidgetItem* item = cell(texts[column]);
            // Every cell of the row carries the record number, not only the first.
            item->setData(kRecordRole, r.record);
            m_deleted->setItem(row, column, item);
        }
    }
    m_deleted->resizeColumnsToContents();
}

} // namespace Orvane
