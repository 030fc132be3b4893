/*
 * Presents a borrowed palette array as a read-only Qt table model. The column titles serve both as
 * header text and as the keys by which data asks tableViewObjectValue for a cell's text.
 * setPalette changes the pointer and count between the model's reset calls, so attached views drop
 * their old indexes and read the new entries.
 */
#include "ui/common/TablePalette.h"

#include <QColor>

#include <cstdio>

namespace
{

// A title changed here must change in tableViewObjectValue and in the "Color" test in data too, or
// its cells go blank.
const char* const kColumns[] = {"#", "Red", "Green", "Blue", "Color"};

} // namespace

TablePalette::TablePalette(QObject* parent) : QAbstractTableModel(parent)
{
    awakeFromNib();
}

void TablePalette::awakeFromNib()
{
    // No reset is signalled, which is enough in the constructor, where no view is attached yet.
    pPalette = nullptr;
    nPaletteSize = 0;
}

void TablePalette::setPalette(const tagINVRGBQUAD* palette, unsigned int size)
{
    beginResetModel();
    pPalette = palette;
    nPaletteSize = palette != nullptr ? size : 0;
    endResetModel();
}

void TablePalette::reloadData()
{
    // The empty reset makes views read the cells again after the caller has altered entries in
    // place.
    beginResetModel();
    endResetModel();
}

std::optional<std::string> TablePalette::tableViewObjectValue(const std::string& column, int row) const
{
    if (pPalette == nullptr || row < 0 || static_cast<unsigned int>(row) >= nPaletteSize)
        return std::nullopt;
    const tagINVRGBQUAD& entry = pPalette[row];
    char text[32];
    if (column == "#")
        std::snprintf(text, sizeof text, "%4ld", static_cast<long>(row) + 1);
    else if (column == "Red")
        std::snprintf(text, sizeof text, "%4d", entry.rgbRed);
    else if (column == "Green")
        std::snprintf(text, sizeof text, "%4d", entry.rgbGreen);
    else if (column == "Blue")
        std::snprintf(text, sizeof text, "%4d", entry.rgbBlue);
    else
        return std::nullopt;
    return std::string(text);
}

int TablePalette::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a flat table have no rows below them.
    return parent.isValid() ? 0 : numberOfRowsInTableView();
}

int TablePalette::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(std::size(kColumns));
}

QVariant TablePalette::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= columnCount() || index.row() >= rowCount())
        return QVariant();
    const std::string column = kColumns[index.column()];
    if (role == Qt::DisplayRole)
    {
        const std::optional<std::string> text = tableViewObjectValue(column, index.row());
        return text ? QVariant(QString::fromStdString(*text)) : QVariant();
    }
    // The "Color" cell shows the entry's colour.
    if (role == Qt::BackgroundRole && column == "Color")
    {
        // The row test above has already ruled out a null palette, because setPalette stores a
        // count of 0 with it.
        const tagINVRGBQUAD& entry = pPalette[index.row()];
        return QColor(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
    }
    return QVariant();
}

QVariant TablePalette::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString(kColumns[section]);
}
