/*
 * Table model over a RegisterReader that grows as the view scrolls. The constructor opens the
 * reader and fetches the first window of rows. canFetchMore and fetchMore let the view pull
 * further windows until the reader is at its end. setFilter empties the rows, refilters the reader
 * and fetches again. Each fetch emits fetched, even when no rows came.
 */
#include "lists/RegisterListModel.h"

namespace Orvane {

RegisterListModel::RegisterListModel(std::unique_ptr<RegisterReader> reader, QStringList captions,
                                     QObject* parent)
    : QAbstractTableModel(parent)
    , m_reader(std::move(reader))
    , m_captions(std::move(captions))
{
    m_reader->open();
    fetchMore({});
}

RegisterListModel::~RegisterListModel() = default;

int RegisterListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RegisterListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_reader->columns().size());
}

QVariant RegisterListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    // A row with fewer values than columns gives an empty cell; the tooltip repeats the text.
    return m_rows[size_t(index.row())].values.value(index.column());
}

QVariant RegisterListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_captions.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool RegisterListModel::canFetchMore(const QModelIndex& parent) const
{
    // Only the flat top level fetches, and never once the reader is at its end.
    return !parent.isValid() && !m_reader->atEnd();
}

void RegisterListModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        return;
    std::vector<ListRow> rows = m_reader->next();
    if (!rows.empty()) {
        const int first = int(m_rows.size());
        // Appends after the rows held: 100 rows plus a window of 50 inserts rows 100 to 149.
        beginInsertRows({}, first, first + int(rows.size()) - 1);
        std::move(rows.begin(), rows.end(), std::back_inserter(m_rows));
        endInsertRows();
    }
    // Emitted even for an empty window, so the count can switch to its final form.
    emit fetched();
}

void RegisterListModel::setFilter(const QString& text)
{
    beginResetModel();
    m_rows.clear();
    m_reader->setFilter(text);
    endResetModel();
    // After the reset, the first window under the new filter is fetched at once.
    fetchMore({});
}

qint64 RegisterListModel::idAt(int row) const
{
    // Outside the rows held, the key is 0.
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].id : 0;
}

} // namespace Orvane
