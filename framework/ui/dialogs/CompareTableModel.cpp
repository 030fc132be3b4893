/*
 * Answers Qt's model calls for a flat table out of theArray and the subclass's identifiers. Both
 * data and headerData turn a column number into its identifier, so the order of that list is the
 * order of the columns. A cell's text then comes from objectValue, and its background from the
 * row's result.
 */
#include "ui/dialogs/CompareTableModel.h"

#include "ui/dialogs/TableCompareFiles.h"

std::optional<QString> CompareTableModel::CellText(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    return QString::fromStdString(*value);
}

int CompareTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children here.
    return parent.isValid() ? 0 : static_cast<int>(theArray.size());
}

int CompareTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(identifiers().size());
}

QVariant CompareTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= columnCount() || index.row() >= rowCount())
        return {};
    const QString& identifier = identifiers()[static_cast<size_t>(index.column())];
    if (role == Qt::BackgroundRole)
        return TableCompareFiles::cellColor(theArray[static_cast<size_t>(index.row())].result, colourColumn(identifier),
                                            TableCompareFiles::isDarkAppearance());
    if (role != Qt::DisplayRole)
        return {};
    // A missing value becomes an empty text, not an invalid variant.
    return objectValue(identifier, index.row()).value_or(QString());
}

QVariant CompareTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return identifiers()[static_cast<size_t>(section)];
}
