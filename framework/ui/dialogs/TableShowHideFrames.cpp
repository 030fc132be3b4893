/*
 * Lists the frames of a borrowed series with their visibility, reading the series anew for a
 * requested cell. The row is the position handed to the series, and the column index picks the
 * identifier that objectValue answers to. After setSeries or a change of visibility, reloadData
 * has to be called for views to follow.
 */
#include "ui/dialogs/TableShowHideFrames.h"

#include "series/CDicomSeries.h"

#include <array>

namespace
{
const std::array<const char*, 3> kShowHideColumns = {"#", "Frame", "Status"};
} // namespace

TableShowHideFrames::TableShowHideFrames(QObject* parent) : QAbstractTableModel(parent) {}

void TableShowHideFrames::setSeries(CDicomSeries* series)
{
    pSeries = series;
}

void TableShowHideFrames::reloadData()
{
    beginResetModel();
    endResetModel();
}

long TableShowHideFrames::numberOfRowsInTableView() const
{
    return pSeries != nullptr ? static_cast<long>(pSeries->GetActualFrameCount()) : 0;
}

QString TableShowHideFrames::objectValue(const QString& identifier, long row) const
{
    // Without a series the row count is 0, so this check also keeps the code below from using a
    // null pSeries.
    if (row < 0 || row >= numberOfRowsInTableView())
        return {};
    const unsigned long p = static_cast<unsigned long>(row);
    if (identifier == "#")
        return QString::number(row);
    if (identifier == "Frame")
        return QString::number(static_cast<qulonglong>(pSeries->GetFrameName(p)));
    if (identifier == "Status")
        return pSeries->IsVisibleFrame(p) ? "Visible" : "Hidden";
    return {};
}

int TableShowHideFrames::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(numberOfRowsInTableView());
}

int TableShowHideFrames::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(kShowHideColumns.size());
}

QVariant TableShowHideFrames::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.column() >= static_cast<int>(kShowHideColumns.size()))
        return {};
    return objectValue(kShowHideColumns[static_cast<size_t>(index.column())], index.row());
}

QVariant TableShowHideFrames::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Other requests go to the base class, whose default numbers rows from 1, while the "#" column
    // starts at 0.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(kShowHideColumns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString(kShowHideColumns[static_cast<size_t>(section)]);
}
