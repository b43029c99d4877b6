#pragma once

#include "data/records/RegisterList.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

namespace Orvane {

// The rows of a register for a list view, read on demand a window at a time
// (RegisterReader): the view asks for more as it scrolls towards the end, or
// while it has room (a filter's window stops short at the end of the names
// that start with the text, the others come with the next).
// Read-only; the columns are the reader's, under the captions given.
class RegisterListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    RegisterListModel(std::unique_ptr<RegisterReader> reader, QStringList captions,
                      QObject* parent = nullptr);
    ~RegisterListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Shows the rows whose search field contains `text`, ignoring case and accents; the first window at once.
    void setFilter(const QString& text);
    // The hidden key of a row shown.
    qint64 idAt(int row) const;
    RegisterReader& reader() { return *m_reader; }

signals:
    // After each read, rows or none: the reader may have reached the end
    // without a row more (the names that contain the filter past those that start with it).
    void fetched();

private:
    std::unique_ptr<RegisterReader> m_reader;
    QStringList m_captions;
    std::vector<ListRow> m_rows;
};

} // namespace Orvane
