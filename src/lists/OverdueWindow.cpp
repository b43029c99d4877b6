/*
 * Lists the open cases older than a number of days across all registers, with a second table for
 * cases whose opening date cannot be read. refresh builds one source per register, in register
 * order, with the database the settings name, and passes them to findOverdue with the box's day
 * count and today's date. fill then writes the report's two case lists into the two tables. The
 * first cell of each row stores the case's page and key, which the activation handler emits as
 * openRequested. Finishing an edit in the days box saves the value to the settings and refreshes.
 */
#include "lists/OverdueWindow.h"

#include "data/dates/DateCheck.h"
#include "data/settings/SettingsStore.h"
#include "platform/BusyCursor.h"
#include "sheets/Registers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <vector>

namespace Orvane {

namespace {

// The upper limit of the days box.
constexpr int kMostDays = 36500;

// Where a row's case is: its register's page and its key.
constexpr int kPageRole = Qt::UserRole;
// Both roles are stored on column 0's item only. Activation reads that cell whatever column was
// clicked.
constexpr int kIdRole = Qt::UserRole + 1;

QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    // Selectable and enabled but not editable.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(align);
    return item;
}

} // namespace

OverdueWindow::OverdueWindow(std::span<const RegisterView> registers, SettingsStore& settings)
    : m_registers(registers)
    , m_settings(settings)
    , m_days(new QSpinBox(this))
    , m_unreadableTitle(new QLabel(QStringLiteral("Dates illisibles"), this))
    , m_failures(new QLabel(this))
{
    setObjectName(QStringLiteral("enretardorv"));
    setWindowTitle(QStringLiteral("En retard"));
    // The overdue table has four columns; the unreadable table has three and no age.
    m_overdue = makeTable("retards", {QStringLiteral("Registre"), QStringLiteral("Client"),
                                      QStringLiteral("Ouvert le"), QStringLiteral("Âge (jours)")});
    m_unreadable = makeTable(
        "illisibles", {QStringLiteral("Registre"), QStringLiteral("Client"), QStringLiteral("Date saisie")});

    m_overdue->setAccessibleName(QStringLiteral("Dossiers en retard"));
    m_unreadable->setAccessibleName(QStringLiteral("Dates illisibles"));
    m_days->setObjectName(QStringLiteral("joursretard"));
    m_days->setAccessibleName(QStringLiteral("Dossiers ouverts depuis plus de (jours)"));
    m_days->setRange(0, kMostDays);
    m_days->setValue(m_settings.read(Reads::overdueDays).toInt());
    auto* daysRow = new QHBoxLayout;
    daysRow->addWidget(new QLabel(QStringLiteral("Dossiers ouverts depuis plus de"), this));
    daysRow->addWidget(m_days);
    daysRow->addWidget(new QLabel(QStringLiteral("jours, les plus anciens d'abord"), this));
    daysRow->addStretch(1);

    QFont bold = m_unreadableTitle->font();
    bold.setBold(true);
    m_unreadableTitle->setFont(bold);
    m_unreadableTitle->setObjectName(QStringLiteral("titreillisibles"));
    m_failures->setObjectName(QStringLiteral("erreurs"));
    m_failures->setWordWrap(true);
    // Hidden until a refresh finds registers that could not be read.
    m_failures->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(daysRow);
    layout->addWidget(m_overdue, 3);
    layout->addWidget(m_unreadableTitle);
    layout->addWidget(m_unreadable, 1);
    layout->addWidget(m_failures);

    connect(m_days, &QSpinBox::editingFinished, this, [this] {
        // The new value is saved before the refresh, so it is also used the next time the window
        // is built.
        m_settings.write(Keys::joursretard, QString::number(m_days->value()));
        refresh();
    });
    resize(760, 520);
}

QTableWidget* OverdueWindow::makeTable(const char* name, const QStringList& captions)
{
    auto* table = new QTableWidget(0, int(captions.size()), this);
    // The window opens at the size of what it lists (within the main window).
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(captions);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    // Column 1, the customer, takes the spare width.
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Enter, and a double-click, activate a row.
    connect(table, &QAbstractItemView::activated, this, [this, table](const QModelIndex& index) {
        // A row with no first cell emits nothing.
        if (const QTableWidgetItem* first = table->item(index.row(), 0))
            emit openRequested(first->data(kPageRole).toInt(), first->data(kIdRole).toLongLong());
    });
    return table;
}

void OverdueWindow::refresh()
{
    const BusyCursor busy;
    std::vector<OverdueSource> sources;
    // One source per register, in page order, so a case's source index is also its page in
    // m_registers.
    for (const RegisterView& view : m_registers)
        sources.push_back({&view.table, Location::fromSetting(m_settings.read(view.databasePath()))});
    m_report = findOverdue(sources, m_days->value(), QDate::currentDate());
    fill(m_overdue, m_report.overdue, true);
    fill(m_unreadable, m_report.unreadable, false);
    // The count shows in the title even when the table is empty: "Dates illisibles (0)".
    m_unreadableTitle->setText(QStringLiteral("Dates illisibles (%1)").arg(m_report.unreadable.size()));
    m_failures->setText(QStringLiteral("Registres illisibles :\n") +
                        m_report.failures.join(QLatin1Char('\n')));
    // The failures label shows only when at least one register failed.
    m_failures->setVisible(!m_report.failures.isEmpty());
}

void OverdueWindow::fill(QTableWidget* table, const std::vector<OpenCase>& cases, bool withAge)
{
    // Clearing to zero rows first removes the previous refresh's items before the new count is
    // set.
    table->setRowCount(0);
    table->setRowCount(int(cases.size()));
    const QLocale locale = dateLocale();
    for (int row = 0; row < int(cases.size()); ++row) {
        const OpenCase& open = cases[size_t(row)];
        // The register column shows the toolbar caption of the case's page, and its item stores
        // that page and the key.
        QTableWidgetItem* name = cell(QString::fromUtf8(m_registers[size_t(open.source)].button.caption));
        name->setData(kPageRole, open.source);
        name->setData(kIdRole, open.id);
        table->setItem(row, 0, name);
        table->setItem(row, 1, cell(open.customer));
        if (!withAge) {
            // Unreadable cases show the date as it was entered, and have no age.
            table->setItem(row, 2, cell(open.openedText));
            continue;
        }
        // Readable dates use the date locale's short format; the age in days is right-aligned.
        table->setItem(row, 2, cell(locale.toString(open.opened, QLocale::ShortFormat)));
        table->setItem(row, 3, cell(QString::number(open.age), Qt::AlignRight | Qt::AlignVCenter));
    }
    table->resizeColumnToContents(0);
}

} // namespace Orvane
