/*
 * Lists a file's frames with their marks for a table view. The rows come straight from the public
 * vSelected, one entry per frame, and data and headerData both take their columns from
 * kFrameColumns. Whoever changes vSelected has to call reloadData afterwards, as the model cannot
 * notice the change itself.
 */
#include "ui/dialogs/TableSelectFrames.h"

#include <array>

namespace
{
// data passes these strings to objectValue as keys, so both places must spell them alike.
const std::array<const char*, 3> kFrameColumns = {"#", "Frame", "Status"};
} // namespace

TableSelectFrames::TableSelectFrames(QObject* parent) : QAbstractTableModel(parent) {}

void TableSelectFrames::reloadData()
{
    beginResetModel();
    endResetModel();
}

QString TableSelectFrames::objectValue(const QString& identifier, long row) const
{
    // Keeps the index into vSelected below within range.
    if (row < 0 || row >= numberOfRowsInTableView())
        return {};
    if (identifier == "#" || identifier == "Frame")
        return QString::number(row);
    // Any non-zero mark counts as selected.
    if (identifier == "Status")
        return vSelected[static_cast<size_t>(row)] != 0 ? "Selected" : "";
    return {};
}

int TableSelectFrames::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(vSelected.size());
}

int TableSelectFrames::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(kFrameColumns.size());
}

QVariant TableSelectFrames::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.column() >= columnCount())
        return {};
    return objectValue(kFrameColumns[static_cast<size_t>(index.column())], index.row());
}

QVariant TableSelectFrames::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString(kFrameColumns[static_cast<size_t>(section)]);
}
