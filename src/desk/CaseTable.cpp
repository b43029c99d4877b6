/*
 * Shows dossier records in a read-only, single-selection table of six columns and keeps each row's
 * register page and key in its first cell, where caseAt reads them back. print renders the table
 * as it stands (headers and cell texts) to HTML for a chosen printer. exportCsv writes the records
 * it is given, not the table's cells, through QSaveFile and commitWhole. show must have filled the
 * table before caseAt and print have any rows to work on.
 */
#include "desk/CaseTable.h"

#include "data/exchange/Csv.h"
#include "data/system/OutputFile.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QHeaderView>
#include <QPrinter>
#include <QSaveFile>
#include <QTableWidget>
#include <QTextDocument>

namespace Orvane {

namespace {

// Where a row's record is: its register's page and its key.
constexpr int kPageRole = Qt::UserRole;
// Both roles are stored on the column-0 item only.
constexpr int kIdRole = Qt::UserRole + 1;

// Cells can be selected but not edited, because ItemIsEditable is left out of the flags.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

CaseTable::CaseTable(QWidget* parent, const char* name, const QString& accessibleName)
    : m_table(new QTableWidget(0, 6, parent))
{
    m_table->setObjectName(QLatin1String(name));
    // The window opens at the size of what it lists (within the main window).
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_table->setAccessibleName(accessibleName);
    // The columns are register, customer, opening date, equipment, serial number and state; only
    // equipment (column 3) stretches.
    m_table->setHorizontalHeaderLabels({QStringLiteral("Registre"), QStringLiteral("Client"),
                                        QStringLiteral("Ouvert le"), QStringLiteral("Matériel"),
                                        QStringLiteral("N° de série"), QStringLiteral("État")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    // Rows are one line of text plus 6 pixels high: a 16-pixel font gives 22.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
}

void CaseTable::show(const std::vector<DossierRecord>& records, const RegisterOf& registerOf)
{
    // Dropping to zero rows first discards the old items, so every cell is new.
    m_table->setRowCount(0);
    m_table->setRowCount(int(records.size()));
    for (int row = 0; row < int(records.size()); ++row) {
        const DossierRecord& r = records[size_t(row)];
        // registerOf turns the record's source into the caption shown and the page stored.
        const auto [caption, page] = registerOf(r.source);
        QTableWidgetItem* reg = cell(caption);
        reg->setData(kPageRole, page);
        reg->setData(kIdRole, r.id);
        m_table->setItem(row, 0, reg);
        m_table->setItem(row, 1, cell(r.customer));
        m_table->setItem(row, 2, cell(r.openedText));
        m_table->setItem(row, 3, cell(r.equipment));
        m_table->setItem(row, 4, cell(r.serial));
        QTableWidgetItem* state = cell(caseStateText(r.state));
        // Every state other than Closed is bold, and Overdue is also dark red.
        if (r.state != CaseState::Closed) {
            QFont bold = state->font();
            bold.setBold(true);
            state->setFont(bold);
        }
        if (r.state == CaseState::Overdue)
            state->setForeground(QColor(0xa0, 0x10, 0x10));
        m_table->setItem(row, 5, state);
    }
    // Widths are computed after filling, so they fit the new texts.
    m_table->resizeColumnsToContents();
}

std::pair<int, qint64> CaseTable::caseAt(int row) const
{
    const QTableWidgetItem* first = m_table->item(row, 0);
    // {-1, 0} when the row has no first item (out of range or not yet filled), which callers can
    // tell apart from page 0.
    return first ? std::pair{first->data(kPageRole).toInt(), first->data(kIdRole).toLongLong()}
                 : std::pair{-1, qint64(0)};
}

QString CaseTable::printable(const QString& title, const QStringList& paragraphs) const
{
    // Every text is HTML-escaped, and the newlines inside a paragraph become <br>.
    QString html = QStringLiteral("<html><body><h2>%1</h2>").arg(title.toHtmlEscaped());
    for (const QString& paragraph : paragraphs)
        html +=
            QStringLiteral("<p>%1</p>").arg(paragraph.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>");
    for (int column = 0; column < m_table->columnCount(); ++column)
        html += QStringLiteral("<th align=\"left\">%1</th>")
                    .arg(m_table->horizontalHeaderItem(column)->text().toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (int row = 0; row < m_table->rowCount(); ++row) {
        html += QStringLiteral("<tr>");
        for (int column = 0; column < m_table->columnCount(); ++column)
            html += QStringLiteral("<td>%1</td>").arg(m_table->item(row, column)->text().toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table></body></html>");
}

void CaseTable::print(Dialogs& dialogs, const QString& title, const QStringList& paragraphs) const
{
    QPrinter printer;
    // A cancelled printer dialog prints nothing.
    if (!dialogs.choosePrinter(m_table->window(), printer))
        return;
    QTextDocument page;
    page.setHtml(printable(title, paragraphs));
    page.print(&printer);
}

QString CaseTable::exportCsv(Dialogs& dialogs, const std::vector<DossierRecord>& records,
                             const RegisterOf& registerOf, const QString& name, QDate today) const
{
    // Returns the path written, or an empty string when the user cancelled or writing failed, in
    // which case a message has been shown.
    const std::optional<QString> path = dialogs.saveFile(
        m_table->window(),
        {QStringLiteral("Fichiers CSV (séparateur ;)|*.csv|Tous les fichiers|*.*"), 1, name});
    if (!path)
        return {};
    QSaveFile file(*path);
    QString error;
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        // The BOM comes before the header record; the filter text announces ";" as the separator.
        file.write(csvBom() + csvRecord(dossierColumns()));
        for (const DossierRecord& r : records)
            file.write(csvRecord(dossierRow(r, registerOf(r.source).first, today)));
        // Write errors from the loop are caught here, since commitWhole checks the file's error
        // state before committing; on failure any file already at that name is left untouched.
        written = commitWhole(file, &error);
    } else {
        // The file could not be opened, so nothing was written.
        error = file.errorString();
    }
    if (!written) {
        dialogs.message(
            m_table->window(),
            QStringLiteral("Exportation impossible :\n%1 : %2").arg(QDir::toNativeSeparators(*path), error));
        return {};
    }
    return *path;
}

} // namespace Orvane
