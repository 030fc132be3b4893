#pragma once

// The table of a palette's entries: "#", "Red", "Green", "Blue" and "Color" columns. The
// entries are the caller's and stay alive while the table shows them.

#include "image/MCImage.h"

#include <QAbstractTableModel>

#include <optional>
#include <string>

class TablePalette : public QAbstractTableModel
{
public:
    explicit TablePalette(QObject* parent = nullptr);

    // No palette.
    void awakeFromNib();
    void setPalette(const tagINVRGBQUAD* palette, unsigned int size);
    void reloadData();

    int numberOfRowsInTableView() const { return static_cast<int>(nPaletteSize); }
    // The text of a cell by its column's title: "#" the row number from 1, "Red", "Green",
    // "Blue" the entry's byte, each right-aligned in four places; nothing for other columns.
    std::optional<std::string> tableViewObjectValue(const std::string& column, int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const tagINVRGBQUAD* pPalette = nullptr;
    unsigned int nPaletteSize = 0;
};
