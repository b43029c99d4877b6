/*
 * Shows one register as a filterable, read-only table that fills in as it scrolls. The constructor
 * builds the widgets and wires the filter box: typing restarts a single-shot timer and Enter
 * applies at once, both ending in applyFilter. Each load builds a RegisterReader carrying the
 * filter in force and hands it to a new RegisterListModel, which replaces the previous model. The
 * model's fetched and reset signals keep the count line under the table current. exportReader
 * builds a separate reader with the same columns and filter, so an export does not move the
 * model's reader.
 */
#include "lists/ListWindow.h"

#include "data/records/RegisterList.h"
#include "lists/RegisterListModel.h"
#include "platform/BusyCursor.h"
#include "sheets/Registers.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace Orvane {

namespace {
// Typing pauses this long before the filter reads the register again.
constexpr int kTypingPauseMs = 300;
} // namespace

// Column names come from the sheet's fields in order, so column i of the list is field i of the
// sheet; listCaptions follows the same order, keeping headers aligned.
QStringList listColumns(const RegisterView& view)
{
    QStringList columns;
    for (const FieldSpec& field : view.sheet.fields)
        columns << QLatin1String(field.field);
    return columns;
}

QStringList listCaptions(const RegisterView& view)
{
    QStringList captions;
    for (const FieldSpec& field : view.sheet.fields)
        captions << QString::fromUtf8(field.caption);
    return captions;
}

ListWindow::ListWindow(const RegisterView& view, int page)
    : m_view(view)
    , m_page(page)
    , m_filter(new QLineEdit(this))
    , m_table(new QTableView(this))
    , m_count(new QLabel(this))
    , m_typing(new QTimer(this))
{
    setObjectName(QStringLiteral("liste") + QLatin1String(view.sheet.window));
    setWindowTitle(QStringLiteral("Liste - ") + QString::fromUtf8(view.button.caption));

    auto* filterLabel = new QLabel(QStringLiteral("Filtrer sur le nom du client :"), this);
    m_filter->setObjectName(QStringLiteral("filtre"));
    m_filter->setPlaceholderText(
        QStringLiteral("une partie du nom, sans souci des majuscules ni des accents"));
    m_filter->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filter);
    m_table->setObjectName(QStringLiteral("table"));
    m_table->setAccessibleName(QStringLiteral("Fiches du registre"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    // The window opens at the size of what it lists (within the main window).
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_table->verticalHeader()->hide();
    // Rows are the font's height plus 6 pixels, so their height follows the font.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_count->setObjectName(QStringLiteral("compte"));

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(m_filter, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_count);

    m_typing->setSingleShot(true);
    m_typing->setInterval(kTypingPauseMs);
    // Each keystroke restarts the single-shot timer, so only a pause of kTypingPauseMs with no
    // typing reaches applyFilter.
    connect(m_filter, &QLineEdit::textChanged, m_typing, qOverload<>(&QTimer::start));
    connect(m_typing, &QTimer::timeout, this, &ListWindow::applyFilter);
    connect(m_filter, &QLineEdit::returnPressed, this, &ListWindow::applyFilter);
    // Enter, and a double-click, activate a row.
    connect(m_table, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        // Before the first load there is no model, so activation asks for nothing.
        if (m_model && index.isValid())
            emit openRequested(m_page, m_model->idAt(index.row()));
    });
    resize(900, 480);
}

QSize ListWindow::sizeHint() const
{
    // The table's own hint counts the scroll bar only once it shows.
    QSize hint = QWidget::sizeHint();
    // Adds the scroll bar's width up front, so the window does not grow too narrow once more rows
    // arrive and the bar appears.
    hint.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_table);
    return hint;
}

void ListWindow::load(const Location& location)
{
    m_location = location;
    // A fresh reader on each load, so a changed location takes effect; the filter already applied
    // is carried over.
    auto reader = std::make_unique<RegisterReader>(location, m_view.table, listColumns(m_view));
    reader->setFilter(m_applied);
    RegisterListModel* old = m_model;
    m_model = new RegisterListModel(std::move(reader), listCaptions(m_view), this);
    // The table is switched to the new model before the old one is deleted, so the view never
    // holds a deleted model.
    m_table->setModel(m_model);
    delete old;
    connect(m_model, &RegisterListModel::fetched, this, &ListWindow::showCount);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ListWindow::showCount);
    // The model's constructor already fetched the first rows before these connections existed, so
    // the count is shown here once.
    showCount();
}

QString ListWindow::appliedFilter() const
{
    return m_applied;
}

void ListWindow::applyFilter()
{
    // Stopping the timer keeps a pending pause from applying the same text again after Enter.
    m_typing->stop();
    // Unchanged text returns early, so Enter after the timer has fired does not read the register
    // again. With no model yet, the text is not recorded.
    if (!m_model || m_filter->text() == m_applied)
        return;
    m_applied = m_filter->text();
    // A filter that matches few rows reads far into the register.
    const BusyCursor busy;
    m_model->setFilter(m_applied);
}

std::unique_ptr<RegisterReader> ListWindow::exportReader() const
{
    auto reader = std::make_unique<RegisterReader>(m_location, m_view.table, listColumns(m_view));
    reader->setFilter(m_applied);
    return reader;
}

void ListWindow::showCount()
{
    if (!m_model)
        return;
    RegisterReader& reader = m_model->reader();
    if (!reader.errorText().isEmpty()) {
        // A read error replaces the count.
        m_count->setText(QStringLiteral("Lecture impossible : ") + reader.errorText());
        return;
    }
    const int rows = m_model->rowCount();
    // While the reader is not at its end, more rows may follow: 200 rows read so far gives "200
    // fiches affichées, d'autres suivent".
    m_count->setText(reader.atEnd() ? QStringLiteral("%1 fiche(s)").arg(rows)
                                    : QStringLiteral("%1 fiches affichées, d'autres suivent").arg(rows));
}

} // namespace Orvane
